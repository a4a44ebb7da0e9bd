// The content manager of one engine client: the content library installed under the
// content folder, read from the library's index files into the content tree, and the
// mapping of stale instrument paths onto that library for the loader; and the presets,
// preset files in a folder tree per product under the common application data folder.
//
// Preset tree: <root>\<group>\[<bank>\]<name>. The group "User presets" holds the user's
// presets, every other group factory presets; a group's sub-folders are its banks. Every
// name that becomes part of a preset path is checked first: a name that could leave its
// folder (a separator, ":" or "..") is refused, never cleaned, and a path that would not
// fit is refused, never cut. A preset file is written beside its place and moved there
// only when complete, so a failed save leaves the old preset as it was.
//
// The content folder comes from the machine's settings. Without it the content
// features are off: the tree stays empty and nothing resolves. Making the manager shows
// no message box: it is made inside a host, where a box at creation would stop the
// host's own start-up; what is missing is written to the system log instead. Only the
// preset operations the user starts tell the user what went wrong.
#pragma once

#include "engine/services/content/ContentTree.h"
#include "engine/services/content/Preset.h"

#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

class CXSEngine;
class CMemoryReader;
class CPresetPerformance;
struct tProductInfo;

// The editor's UI-state callback: operation kUiStateSize answers the size of the editor's
// UI state, kUiStateSave writes it into the cursor and kUiStateRestore restores it from
// the cursor (both 1 on success). Every operation answers 0 while no editor is open.
typedef int (*PFN_UI_STATE_CALLBACK)(int operation, void* context, CMemoryReader* cursor);
enum : int
{
    kUiStateSize = 0,
    kUiStateSave = 1,
    kUiStateRestore = 2,
};

// What ApplyPreset did with the editor's records of a preset.
enum PresetEditorResult : int
{
    kPresetEditorNone = 0,     // the preset has none, or no editor takes them
    kPresetEditorRestored = 1, // the editor took them
    kPresetEditorRefused = 2,  // the editor refused them
};

// The group folder of the user's presets.
constexpr char kUserPresetGroup[] = "User presets";

class CContentManager
{
public:
    // Reads the content folder setting and, when it is set, the index files of the
    // installation folder.
    explicit CContentManager(CXSEngine* engine);
    virtual ~CContentManager();
    CContentManager(const CContentManager&) = delete;
    CContentManager& operator=(const CContentManager&) = delete;

    // The content folder with its trailing backslash; empty when the content features
    // are off.
    const char* GetContentFolder() const { return m_contentFolder; }
    bool IsContentEnabled() const { return m_contentFolder[0] != 0; }

    // Rebuilds the content tree from every "*.vxk" file of the installation folder.
    void ScanContentIndexes();
    // Adds one index file's folders and instruments to the tree; nothing when the file
    // cannot be opened. Instruments whose files are missing are left out, and folders
    // left empty are pruned.
    void ReadContentIndex(const char* path);

    CContentFolder* GetContentRoot() { return &m_contentRoot; }
    int GetContentCount() const { return int(m_contentInsts.size()); }
    // Full path / in-file index of content instrument n; null / 0 when n is outside
    // the list.
    const char* GetContentPath(int n) const;
    int32_t GetContentIndex(int n) const;

    // Finds the content instrument whose path relative to the content folder ends
    // path, ignoring case and the three extension letters, and copies its full path
    // into result (which may be path itself). FALSE, result untouched, when none
    // matches or when the full path and its zero would not fit resultSize bytes.
    BOOL ResolveContentPath(const char* path, char* result, size_t resultSize) const;

    // ----- Presets

    // The product information of the running instrument; null without an engine.
    const tProductInfo* GetProductInfo() const;
    // The preset root; empty when the presets are off (no common application data
    // folder, or a root that would not fit).
    const char* GetPresetRoot() const { return m_presetRoot; }
    // The object that writes and restores the performance state a preset carries (not
    // owned). Without one no preset can be built or applied.
    void SetPerformance(CPresetPerformance* performance) { m_performance = performance; }
    void RegisterUIStateCallback(PFN_UI_STATE_CALLBACK callback, void* context);

    // Rebuilds every preset and bank list from the preset folders.
    void Rescan();
    // The preset image of the current state: magic, product information, performance
    // state (with the editor's UI state when an editor supplies one). False, `buffer`
    // empty, when it cannot be made.
    bool BuildPresetBuffer(std::vector<uint8_t>& buffer);
    // Restores a preset image made for this instrument. Answers 1 when the performance
    // was restored and 0 when the preset was refused (the user is told why; nothing
    // changed). What became of the editor's part goes into `editor`, apart from that.
    int ApplyPreset(const void* buffer, uint32_t size, PresetEditorResult* editor = nullptr);
    // Writes the current state as user preset `name` of `bank` (empty: no bank); an
    // existing preset is replaced only with `overwrite` or when the user agrees. 1 when
    // written.
    int SavePreset(const char* name, const char* bank, bool overwrite);
    // Reads the preset file and applies it (group null: "User presets"); 1 when the
    // performance was restored. Damaged and foreign files are refused with a message.
    int ImportPreset(const char* name, const char* bank, const char* group,
                     PresetEditorResult* editor = nullptr);
    // The same checks and apply for a preset file at any path (a bundle's or a tool's).
    int ImportPresetFile(const char* path, PresetEditorResult* editor = nullptr);
    // ImportPreset for entry `index` of the factory or the user list; 0 for a bad index.
    int LoadListEntry(int index, bool factory, PresetEditorResult* editor = nullptr);
    // The whole user preset file into `out`; 1 when all of it was read (0, `out` empty,
    // for a missing, empty or unreadable file).
    int ReadPresetFile(const char* name, const char* bank, std::vector<uint8_t>& out);
    // Writes the bytes as user preset `name` of `bank`, creating the folders; 0 for an
    // existing file unless `overwrite`, and when not every byte was written. The lists are
    // not changed.
    int WritePresetFile(const char* name, const char* bank, const void* data, uint32_t size, bool overwrite);
    // Whether user preset `name` of `bank` has a file (false for names that are not plain).
    bool HasUserPresetFile(const char* name, const char* bank) const;

    // User banks and presets. Indexes outside their list answer 0 (-1 where an index is
    // answered).
    int CreateBank(const char* name);
    int RenameBank(int index, const char* newName);
    int RenamePreset(int index, const char* newName);
    int DeletePreset(int index);
    int DeleteBank(int index);
    void DeleteAllBanks();
    int MovePreset(int index, int bankIndex);
    int CopyPreset(int index, int bankIndex);

    // Index of `name` (ignoring case) among the factory (`factory` true) or user bank
    // names; -1 when absent.
    int FindGroupOrBank(const char* name, bool factory) const;
    // The first factory / user preset after `after` (-1 to start) of bank name
    // `bankIndex` (-1: any bank); -1 at the end.
    int FindNextGroupPreset(int after, int bankIndex) const;
    int FindNextPreset(int after, int bankIndex) const;
    int GetBankPresetCount(int bankIndex) const;
    // Name of user preset n / user bank n; null outside the list.
    const char* GetPresetTitle(int n) const;
    const char* GetBankTitle(int n) const;

    int GetUserPresetCount() const { return int(m_userPresets.size()); }
    int GetFactoryPresetCount() const { return int(m_factoryPresets.size()); }
    int GetUserBankCount() const { return int(m_userBanks.size()); }
    int GetFactoryBankCount() const { return int(m_factoryBanks.size()); }
    const CPreset* GetUserPreset(int n) const;
    const CPreset* GetFactoryPreset(int n) const;
    const char* GetFactoryBankTitle(int n) const;

protected:
    void BuildPresetRoot();
    // BuildPresetBuffer's work; may throw when memory runs out.
    bool BuildPresetImage(const tProductInfo& product, std::vector<uint8_t>& buffer);
    void DeletePresets();
    // Reads the entries of one group folder (mode 0) or bank folder (mode 1).
    void ScanFolder(const std::string& folder, const std::string& group, const std::string& bank, int mode);
    void ReadPresetEntry(const std::string& path, const std::string& name, const std::string& group,
                         const std::string& bank);
    // <root>\<group>[\<bank>][\<name>]; false when a name is not plain (the bank may be
    // empty, the name empty for the folder itself) or the path would not fit.
    bool PresetPath(const char* group, const std::string& bank, const std::string& name,
                    std::string& out) const;
    bool UserPresetFile(const CPreset& preset, std::string& out) const;
    static int AddBankName(std::vector<std::string>& banks, const std::string& bank);

    CXSEngine* m_engine;
    char m_presetRoot[MAX_PATH];
    char m_contentFolder[MAX_PATH];
    CContentFolder m_contentRoot;
    std::vector<CContentInst*> m_contentInsts; // not owned: the tree owns them
    std::vector<CPreset*> m_factoryPresets;    // owned
    std::vector<CPreset*> m_userPresets;       // owned
    std::vector<std::string> m_factoryBanks;   // in order of first appearance
    std::vector<std::string> m_userBanks;
    CPresetPerformance* m_performance = nullptr;
    PFN_UI_STATE_CALLBACK m_uiCallback = nullptr;
    void* m_uiContext = nullptr;
};
