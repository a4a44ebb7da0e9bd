// The mixer's catalogue of insert effects: every effect that can be inserted on a strip
// or an instrument, found by a scan, probed once and kept as one module per usable
// effect, grouped into named categories for the effect menus. It also lists the effect
// program files found on disk and keeps the list of blocked plug-in libraries with the
// crash guard that fills it.
//
// What is scanned depends on where the instrument runs: inside a host (the engine's
// in-process option) only the built-in convolution effect and the effect libraries of
// the installation; otherwise the full scan (program folders, effect libraries, the
// VST search paths, the blocked list and the crash guard).
#pragma once

#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/services/fxhost/FxPluginModule.h"

class CMixer;
class CHostPortTable;
class CVstFxThread;
class CEffectsPlugin;
class CLXInstrument;
class CMixerStrip;
struct tLumoraEngine;

// One named group of modules of one kind.
struct tFxCategory
{
    char name[32];                         // at most 31 characters
    std::vector<CFxPluginModule*> modules; // owned by the module lists
    uint8_t isDefault;                     // the group of modules without a category name
};

enum : int
{
    kFxListLibraries = 0, // effect-library modules that probed successfully
    kFxListVst = 1,       // VST modules that probed successfully
    kFxListSpare = 2,     // searched by type id, filled by nobody
    kFxListFailed = 3,    // modules whose probe failed, until the next scan
    kFxListCount = 4,
};

class CFxPluginManager
{
public:
    explicit CFxPluginManager(CMixer* mixer);
    // The engine whose in-process option decides the scan (null: the full scan).
    CFxPluginManager(CMixer* mixer, tLumoraEngine* engine);
    ~CFxPluginManager();
    CFxPluginManager(const CFxPluginManager&) = delete;
    CFxPluginManager& operator=(const CFxPluginManager&) = delete;

    // The convolution effect built into this library; without it the built-in module
    // stays unusable. Set before the scan.
    void SetBuiltinEffect(const tFxBuiltinEffect* builtIn) { m_builtIn = builtIn; }
    const tFxBuiltinEffect* GetBuiltinEffect() const { return m_builtIn; }
    tLumoraEngine* GetEngine() const { return m_engine; }
    CMixer* GetMixer() const { return m_mixer; }
    bool IsInProcess() const;
    // How long a library's probe may take before it is taken as hung.
    void SetProbeTimeout(DWORD ms) { m_probeTimeout = ms; }
    DWORD GetProbeTimeout() const { return m_probeTimeout; }

    void ScanPlugins();
    // The folders a scan looks in for effect libraries ("Components" and "qfxplugins" of
    // the installation folder), with the category each files its libraries under (null:
    // the library's own sub-folder); empty when no installation folder is set.
    std::vector<std::pair<std::string, const char*>> GetLibraryFolders() const;
    // Companion modules of effect libraries: nothing in this system starts or stops
    // them; both report success.
    int StartCompanionModules();
    int StopCompanionModules();

    // Catalogue queries.
    int CountPlugins(uint32_t kind) const;
    tFxCategory* GetPluginList(int index, uint32_t kind) const;
    static int GetListSize(const tFxCategory* category);
    static CFxPluginModule* GetListEntry(const tFxCategory* category, int index);
    CFxPluginModule* GetModule(int index, int list) const;
    CFxPluginModule* FindModuleByTypeId(uint32_t typeId, int list) const;
    // Whether the module is in one of the lists (not put aside by a scan).
    bool IsListed(const CFxPluginModule* module) const;
    // The listed module of the effect in an insert slot with these flags: a ring insert's
    // in the VST list by the effect's type, another's in the library list by the engine's
    // effect type the flags index. Null when none is listed.
    CFxPluginModule* FindSlotModule(uint32_t slotFlags, const CEffectsPlugin* effect) const;
    // The category of that kind named `name` (case-sensitive, on the 31 characters a
    // name keeps; null: the default one), made when missing.
    tFxCategory* FindOrAddCategory(const char* name, uint32_t kind);

    // Blocked libraries, compared ignoring case, kept in "bfx.ini" of the installation.
    // A path of MAX_PATH characters or more is not added (null).
    const char* IsBlocked(const char* path) const;
    const char* AddBlockedPlugin(const char* path);
    int GetBlockedCount() const { return int(m_blocked.size()); }
    void ReadBlockedList();
    void WriteBlockedList() const;

    // Program files found on disk (owned here).
    const std::vector<tFxProgramEntry*>& GetProgramEntries() const { return m_programs; }
    void AddProgramEntry(tFxProgramEntry* entry) { m_programs.push_back(entry); }
    void ScanProgramFolders();

    // The sub-plug-ins of a VST shell library: their identifiers (when wanted) and
    // count; 0 for an ordinary plug-in or a library that cannot be probed. The probe is
    // guarded; *outcome tells whether it crashed or hung. A path of MAX_PATH characters
    // or more is refused unprobed (0, kFxProbeNotRun). Scans skip such libraries and
    // program files altogether.
    int CountShellPlugins(const char* path, std::vector<uint32_t>* identifiers, eFxProbeOutcome* outcome);

    // Inserted effects. Every live effect the manager made is in its effects list; a
    // hosted VST effect also runs on the VST effects thread, on the ring it shares
    // with the effect before it on its strip (or its instrument's first effect).
    CEffectsPlugin* InsertEffectOnStrip(CFxPluginModule* module, CMixerStrip* strip, uint32_t slot);
    CEffectsPlugin* InsertEffectOnInstrument(CFxPluginModule* module, CLXInstrument* instrument,
                                             void* effectRecord, uint32_t port, uint32_t channel,
                                             uint32_t key3);
    CEffectsPlugin* InsertEffect(CFxPluginModule* module, CMixerStrip* strip, uint32_t slot,
                                 CLXInstrument* instrument, void* effectRecord, uint32_t port,
                                 uint32_t channel, uint32_t key3);
    // Deletes the effect (null: nothing); always 0.
    int RemoveEffect(CEffectsPlugin* effect);
    // The instrument's effects on the port and channel (-1, -1: all) that it was the
    // last user of; whether any was removed.
    bool RemoveInstrumentEffects(CLXInstrument* instrument, int port, int channel);
    int GetEffectCount() const { return int(m_effects.size()); }
    CEffectsPlugin* GetEffect(int n) const
    {
        return n >= 0 && size_t(n) < m_effects.size() ? m_effects[size_t(n)] : nullptr;
    }
    CVstFxThread* GetVstThread() const { return m_vstThread; }
    CHostPortTable* GetHostPorts() const { return m_hostPorts; }
    // The VST effects thread asks the engine client to wake it after blocks written
    // into effect rings (on) or no longer (off).
    void SetEffectsWake(bool on);

    // Processing settings of hosted VST effects.
    void SetRewireMode(uint32_t on);
    uint32_t GetBlockSize(int mode) const;
    uint32_t GetSampleRate() const;
    uint32_t GetEffectsLoad() const;

private:
    void DeleteList(int list);
    void ScanLibraries(const std::string& folder, const char* category);
    void ScanVst(const std::string& folder, const char* category);
    // Every library below `folder` that is neither blocked nor this library's own, with
    // the category it is filed under: the given one, else the first sub-folder's name.
    void ForEachLibrary(const std::string& folder, const char* category, int depth,
                        const std::function<void(const std::string&, const char*)>& visit);
    void ScanProgramFolder(const std::string& folder, int depth);
    // Sub-folders of `folder` with the category each passes down.
    static std::vector<std::pair<std::string, std::string>> SubFolders(const std::string& folder,
                                                                       const char* category);
    static std::vector<std::string> LibrariesIn(const std::string& folder);
    // This library itself and the installer helper are never probed as effects.
    bool IsOwnModule(const std::string& path) const;
    // A library whose probe crashed or hung: reported and blocked like one that took
    // the process down.
    void BlockFaultyPlugin(const char* path);
    static bool ReadInstallFolder(int id, std::string* folder);
    std::string BlockedListPath() const;

    std::vector<CFxPluginModule*> m_lists[kFxListCount];
    // Modules dropped from their list by a new scan while live effects still use them:
    // they go with the manager, after its effects.
    std::vector<CFxPluginModule*> m_retired;
    std::vector<tFxCategory*> m_vstCategories;
    std::vector<tFxCategory*> m_libraryCategories;
    std::vector<tFxProgramEntry*> m_programs;
    std::vector<std::string> m_blocked;
    char m_vstPluginsPath[MAX_PATH];
    CVstFxThread* m_vstThread;
    CHostPortTable* m_hostPorts;
    std::vector<CEffectsPlugin*> m_effects;
    uint32_t m_rewireMode;
    CMixer* m_mixer;
    tLumoraEngine* m_engine;
    const tFxBuiltinEffect* m_builtIn;
    DWORD m_probeTimeout;
    bool m_comInitialised;
    std::string m_ownModule;
};
