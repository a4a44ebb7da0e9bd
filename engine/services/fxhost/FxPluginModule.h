// One insertable effect type: an effect of an effect library, the convolution effect
// built into this library, or a VST 2 effect (one per member of a VST shell). A module
// probes its library once and keeps what it learned; it loads the library again while
// effect instances exist and offers one set of operations over both kinds, so that the
// inserted effect never looks at the kind.
#pragma once

#include <windows.h>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/services/fxhost/FxProbeGuard.h"
#include "engine/services/fxhost/QfxInterface.h"
#include "platform/vst2/VstAbi.h"

class CEffectsPlugin;
class CFxInstance;
class CFxPluginManager;
class CLXInstrument;
class CMixerStrip;
struct tLumoraEngine;

enum : uint32_t
{
    kFxModuleLibrary = 0, // effect library (or the built-in convolution effect)
    kFxModuleVst = 1,
};

// One effect program file found on disk.
struct tFxProgramEntry
{
    char path[MAX_PATH];
    char name[32]; // as stored in the file (at most 27 characters)
    uint32_t typeId;
};

#pragma pack(push, 1)
// A VST module's probe result, cached in the registry so that the next scan does not
// run the plug-in again.
struct tFxPrescanRecord
{
    int32_t status; // 0 usable, -1 not
    uint32_t zero;
    int32_t inputs;
    uint32_t outputs;
    int32_t vstFlags;
    uint32_t shellId;
    FXDescriptor descriptor;
    char vendor[64];
};
#pragma pack(pop)
static_assert(sizeof(tFxPrescanRecord) == 696 && offsetof(tFxPrescanRecord, descriptor) == 24 &&
              offsetof(tFxPrescanRecord, vendor) == 632);

// The convolution effect built into this library, reached through these calls (the
// effect itself lives elsewhere). Register fills the descriptor and adds the effect
// type to the engine's table (nonzero on success); Unregister removes it again.
struct tFxBuiltinEffect
{
    int (*Register)(tLumoraEngine* engine, FXDescriptor* descriptor);
    void (*Unregister)(tLumoraEngine* engine);
    CQFXInterface* (*Create)(void* effect, QFXHostCallback callback);
    void (*Release)(CQFXInterface* instance);
};

class CFxPluginModule
{
public:
    // Builds and probes. A null path makes the built-in convolution module. For a VST
    // module `index` is the shell identifier, for a library module the effect index.
    CFxPluginModule(CFxPluginManager* manager, const char* path, uint32_t kind, int32_t index);
    ~CFxPluginModule();
    CFxPluginModule(const CFxPluginModule&) = delete;
    CFxPluginModule& operator=(const CFxPluginModule&) = delete;

    int32_t GetStatus() const { return m_status; }
    uint32_t GetKind() const { return m_kind; }
    bool IsBuiltIn() const { return m_builtIn != 0; }
    uint32_t GetTypeId() const { return m_descriptor.typeId; }
    uint32_t GetVersion() const { return m_descriptor.version; }
    const char* GetVendor() const { return m_vendor; }
    const char* GetPath() const { return m_path; }
    const FXDescriptor& GetDescriptor() const { return m_descriptor; }
    uint32_t HasEditor() const { return m_descriptor.hasEditor; }
    int GetEditorSize(int& width, int& height) const;
    int32_t GetInputs() const { return m_inputs; }
    uint32_t GetOutputs() const { return m_outputs; }
    int32_t GetVstFlags() const { return m_vstFlags; }
    uint32_t GetShellId() const { return m_shellId; }
    int32_t GetEffectIndex() const { return m_effectIndex; }
    bool NeedsCompanion() const { return m_needsCompanion != 0; }
    int32_t GetInstanceCount() const { return m_instanceCount; }
    HMODULE GetLibrary() const { return m_library; }
    CFxPluginManager* GetManager() const { return m_manager; }
    // How the guarded probe of the library ended (finished unless it crashed or hung).
    eFxProbeOutcome GetProbeOutcome() const { return m_probeOutcome; }
    const std::vector<tFxProgramEntry*>& GetProgramEntries() const { return m_programs; }

    // The effect name of a usable module, else the library's file name. 0 and the
    // length in size when the buffer (size bytes) is too small; else 1.
    int GetProgramName(char* buffer, uint32_t& size) const;

    // One effect instance for the inserted effect `effect` (its host context); null on
    // failure. The host holds every instance through CFxInstance, whatever its kind;
    // Release ends and deletes it.
    CFxInstance* Instantiate(void* effect);
    void Release(CFxInstance* instance);

    // An inserted effect of this module: the engine's slot on `strip` (or on the
    // instrument's channel), the effect object and its started instance; null when the
    // engine or the plug-in refuses. A stereo effect on the right strip of an input pair
    // is refused with a message.
    CEffectsPlugin* CreateEffect(CMixerStrip* strip, uint32_t slot, CLXInstrument* instrument,
                                 void* effectRecord, uint32_t port, uint32_t channel, uint32_t key3);
    // Releases the instance and gives the engine's slot back; the engine's answer (1 for
    // null). The caller deletes the effect.
    uint32_t DestroyEffect(CEffectsPlugin* effect);

    // The operations on an instance of this module; a null instance answers 0 (or what
    // each names) and calls nothing.
    int OpenEditor(HWND parent, CFxInstance* instance);
    int CloseEditor(CFxInstance* instance);
    int EditorIdle(CFxInstance* instance);
    // VST: the dispatcher. Library: opcodes with bit 31 pass unchanged; the program and
    // parameter queries are translated and every other opcode is not sent (0).
    VstIntPtr Dispatch(CFxInstance* instance, int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                       float opt);
    int32_t GetParameterCount(CFxInstance* instance);
    float GetParameter(CFxInstance* instance, int32_t index);
    void SetParameter(CFxInstance* instance, int32_t index, float value);
    int ProgramsAreChunks(const CFxInstance* instance) const;
    // A library effect's state has its descriptor's size, with or without an instance.
    uint32_t GetChunkSize(CFxInstance* instance);
    // Writes the state (GetChunkSize bytes) and answers the end; a state larger than
    // capacity is not written (null).
    uint8_t* GetState(CFxInstance* instance, uint8_t* destination, uint32_t capacity);
    const uint8_t* SetState(CFxInstance* instance, const uint8_t* source, uint32_t size, int isPreset);

    // Writes the instance's current program as "<preset folder>\<effect>\<name>.fxp" and
    // lists it; 1 when listed.
    int SaveProgramFile(CFxInstance* instance, const char* name, const void* data);
    // After an effect library's editor opened: saves the programs the effect offers
    // from its older settings, then tells it the import is done.
    void ExportFactoryPrograms(CFxInstance* instance);

    // The library's file name after its last backslash, cut at its first '.'.
    static void FileStem(const char* path, char* out, size_t size);

private:
    void ProbeLibrary(int32_t index);
    void ProbeVst();
    bool ReadPrescan();
    void WritePrescan() const;
    void LocateCompanion();
    bool LoadForInstance();
    void CollectProgramEntries();

    uint32_t m_kind;
    HMODULE m_library;
    int32_t m_instanceCount;
    int32_t m_inputs;
    uint32_t m_outputs;
    void (*m_entry)(); // the create export, as its kind's function type when called
    int32_t m_vstFlags;
    uint32_t m_shellId;
    FXDescriptor m_descriptor;
    int32_t m_needsCompanion;
    int32_t m_effectIndex;
    char m_vendor[65];
    char m_path[MAX_PATH];
    int32_t m_status;
    int32_t m_prescanDirty;
    CFxPluginManager* m_manager;
    std::vector<tFxProgramEntry*> m_programs;
    // Entries this module wrote while it has no manager to own them.
    std::vector<std::unique_ptr<tFxProgramEntry>> m_ownedPrograms;
    uint8_t m_builtIn;
    // The built-in module whose registration added the engine's table entry (another
    // module of the same engine may have added it first): only it takes the entry out.
    uint8_t m_ownsTypeEntry = 0;
    eFxProbeOutcome m_probeOutcome;
};
