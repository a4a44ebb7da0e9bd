#include "engine/services/fxhost/FxPluginModule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxHostCallbacks.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxProgramFile.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "utils/Folders.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

// The library's opcodes 1 to 7 stand for these plug-in opcodes.
static_assert(kQfxHostOpcodes[1] == effGetProgramNameIndexed && kQfxHostOpcodes[2] == effGetProgram &&
              kQfxHostOpcodes[3] == effSetProgram && kQfxHostOpcodes[4] == effGetParamName &&
              kQfxHostOpcodes[5] == effGetParamLabel && kQfxHostOpcodes[6] == effGetParamDisplay &&
              kQfxHostOpcodes[7] == effCanBeAutomated);

const char* const kChannelCanDos[] = {"1in1out", "1in2out", "2in1out", "2in2out", "2in4out",
                                      "4in2out", "4in4out", "4in8out", "8in4out", "8in8out"};

// More programs than this from a library's older settings are taken as damage.
constexpr int32_t kMaxFactoryPrograms = 1024;

void CopyText(char* out, size_t size, const char* text)
{
    if (size == 0)
        return;
    const char* from = text ? text : "";
    size_t n = strnlen(from, size - 1);
    memmove(out, from, n);
    out[n] = 0;
}

// What a probe thread fills; it may outlive the module when the probe hangs.
struct tVstProbeJob
{
    char path[MAX_PATH];
    uint32_t shellId;
    tFxPrescanRecord result;
};

struct tLibraryProbeJob
{
    char path[MAX_PATH];
    int32_t index;
    int32_t effectIndex;
    int32_t ok;
    FXDescriptor descriptor;
};

VstPluginEntryProc VstEntryOf(HMODULE library)
{
    auto entry = LibraryExport<VstPluginEntryProc>(library, "VSTPluginMain");
    return entry ? entry : LibraryExport<VstPluginEntryProc>(library, "main");
}

void RunVstProbe(void* context)
{
    auto* job = static_cast<tVstProbeJob*>(context);
    tFxPrescanRecord& r = job->result;
    HMODULE library = LoadLibraryA(job->path);
    if (!library)
        return;
    VstPluginEntryProc entry = VstEntryOf(library);
    AEffect* effect = nullptr;
    if (entry) {
        SetCurrentFxShellId(job->shellId);
        effect = entry(HostedEffectCallback);
        SetCurrentFxShellId(0);
    }
    if (IsVstEffect(effect)) {
        r.vstFlags = effect->flags;
        r.descriptor.version = uint32_t(VstDispatch(effect, effGetVstVersion));
        r.descriptor.typeId = uint32_t(effect->uniqueID);
        if (r.descriptor.version > 1)
            for (const char* canDo : kChannelCanDos)
                VstDispatch(effect, effCanDo, 0, 0, const_cast<char*>(canDo));
        // Plug-ins write names of their own length: room to spare, then cut.
        char text[256] = {};
        char stem[MAX_PATH];
        CFxPluginModule::FileStem(job->path, stem, sizeof(stem));
        if (!VstDispatch(effect, effGetEffectName, 0, 0, text) || !text[0])
            CopyText(text, sizeof(text), stem);
        text[sizeof(text) - 1] = 0;
        memset(r.descriptor.name, 0, sizeof(r.descriptor.name));
        CopyText(r.descriptor.name, sizeof(r.descriptor.name), text);
        memset(text, 0, sizeof(text));
        if (!VstDispatch(effect, effGetVendorString, 0, 0, text))
            CopyText(text, sizeof(text), stem);
        text[sizeof(text) - 1] = 0;
        CopyText(r.vendor, sizeof(r.vendor), text);
        if (!(effect->flags & effFlagsIsSynth)) {
            r.inputs = effect->numInputs;
            r.outputs = uint32_t(effect->numOutputs);
            r.descriptor.inputs = uint32_t(effect->numInputs);
            r.descriptor.outputs = uint32_t(effect->numOutputs);
            r.descriptor.hasEditor = (effect->flags & effFlagsHasEditor) ? 1 : 0;
            ERect* rect = nullptr;
            if (r.descriptor.hasEditor && VstDispatch(effect, effEditGetRect, 0, 0, &rect) && rect) {
                r.descriptor.editorWidth = rect->right - rect->left;
                r.descriptor.editorHeight = rect->bottom - rect->top;
            }
            r.status = 0;
        }
        VstDispatch(effect, effMainsChanged, 0, 0);
        VstDispatch(effect, effClose);
    }
    FreeLibrary(library);
}

void RunLibraryProbe(void* context)
{
    auto* job = static_cast<tLibraryProbeJob*>(context);
    HMODULE library = LoadLibraryExA(job->path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return;
    auto getEx = LibraryExport<PFN_QFX_GET_INTERFACE_EX>(library, kQfxGetInterfaceEx);
    auto releaseEx = LibraryExport<PFN_QFX_RELEASE_INTERFACE_EX>(library, kQfxReleaseInterfaceEx);
    CQFXInterface* effect = nullptr;
    if (getEx && releaseEx) {
        job->effectIndex = job->index;
        effect = getEx(nullptr, nullptr, uint32_t(job->index));
        if (effect) {
            effect->GetDescriptor(&job->descriptor);
            releaseEx(effect, uint32_t(job->index));
        }
    } else {
        job->effectIndex = -1;
        auto get = LibraryExport<PFN_QFX_GET_INTERFACE>(library, kQfxGetInterface);
        auto release = LibraryExport<PFN_QFX_RELEASE_INTERFACE>(library, kQfxReleaseInterface);
        if (job->index == 0 && get && release) {
            effect = get(nullptr, nullptr);
            if (effect) {
                effect->GetDescriptor(&job->descriptor);
                release(effect);
            }
        }
    }
    job->ok = effect != nullptr;
    FreeLibrary(library);
}

DWORD ProbeTimeout(const CFxPluginManager* manager)
{
    return manager ? manager->GetProbeTimeout() : kFxProbeTimeoutDefault;
}

// A name that becomes one part of a path: no separators, no drive, not "." or "..".
void MakeFileNamePart(char* text)
{
    for (char* p = text; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            *p = '-';
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
    if (strspn(text, ".") == n)
        CopyText(text, n + 2, "-");
}
} // namespace

void CFxPluginModule::FileStem(const char* path, char* out, size_t size)
{
    const char* slash = strrchr(path, '\\');
    CopyText(out, size, slash ? slash + 1 : path);
    char* dot = strchr(out, '.');
    if (dot)
        *dot = 0;
}

namespace {
// The ids of the engine's effect-type table.
std::vector<uint32_t> TypeIdsOf(const tLumoraEngine* engine)
{
    std::vector<uint32_t> ids;
    const uint32_t count = engine ? std::min(engine->dwEffectTypeCount, uint32_t(kEffectTypes)) : 0;
    for (uint32_t t = 0; t < count; ++t)
        ids.push_back(engine->EffectTypes[t].dwTypeId);
    return ids;
}
} // namespace

CFxPluginModule::CFxPluginModule(CFxPluginManager* manager, const char* path, uint32_t kind, int32_t index)
    : m_kind(kind), m_library(nullptr), m_instanceCount(0), m_inputs(1), m_outputs(1), m_entry(nullptr),
      m_vstFlags(0), m_shellId(kind == kFxModuleVst ? uint32_t(index) : 0), m_descriptor(),
      m_needsCompanion(0), m_effectIndex(-1), m_vendor(), m_path(), m_status(-1), m_prescanDirty(0),
      m_manager(manager), m_builtIn(0), m_probeOutcome(kFxProbeFinished)
{
    CopyText(m_vendor, sizeof(m_vendor), "Unknown");
    CopyText(m_path, sizeof(m_path), path);
    // The breadcrumb: left behind only when the process dies inside the probe.
    WriteSettingString(SettingId::LastPluginProcessed, m_path);
    if (!path) {
        // Decided by the missing path alone: a library deleted since the scan found it
        // must not register a second convolution type.
        m_builtIn = 1;
        const tFxBuiltinEffect* builtIn = manager ? manager->GetBuiltinEffect() : nullptr;
        const std::vector<uint32_t> typesBefore = TypeIdsOf(manager ? manager->GetEngine() : nullptr);
        if (builtIn && builtIn->Register && builtIn->Register(manager->GetEngine(), &m_descriptor)) {
            m_ownsTypeEntry =
                std::find(typesBefore.begin(), typesBefore.end(), m_descriptor.typeId) == typesBefore.end()
                    ? 1
                    : 0;
            m_inputs = int32_t(m_descriptor.inputs);
            m_outputs = m_descriptor.outputs;
            m_status = 0;
            CopyText(m_vendor, sizeof(m_vendor), "Korvel");
        }
    } else if (kind == kFxModuleVst) {
        if (!ReadPrescan()) {
            m_prescanDirty = 1;
            ProbeVst();
        }
    } else
        ProbeLibrary(index);
    if (!m_builtIn)
        CollectProgramEntries();
    WriteSettingString(SettingId::LastPluginProcessed, "");
}

CFxPluginModule::~CFxPluginModule()
{
    m_programs.clear();
    if (m_builtIn) {
        const tFxBuiltinEffect* builtIn = m_manager ? m_manager->GetBuiltinEffect() : nullptr;
        if (m_status == 0 && m_ownsTypeEntry && builtIn && builtIn->Unregister)
            builtIn->Unregister(m_manager->GetEngine());
    } else if (m_prescanDirty)
        WritePrescan();
}

void CFxPluginModule::ProbeVst()
{
    auto* job = new tVstProbeJob();
    CopyText(job->path, sizeof(job->path), m_path);
    job->shellId = m_shellId;
    job->result.status = -1;
    job->result.inputs = 1;
    job->result.outputs = 1;
    job->result.shellId = m_shellId;
    CopyText(job->result.vendor, sizeof(job->result.vendor), "Unknown");
    m_probeOutcome = RunGuardedProbe(RunVstProbe, job, ProbeTimeout(m_manager));
    if (m_probeOutcome == kFxProbeHung)
        return; // the job stays with the thread that may still write to it
    if (m_probeOutcome == kFxProbeFinished) {
        const tFxPrescanRecord& r = job->result;
        m_status = r.status;
        m_inputs = r.inputs;
        m_outputs = r.outputs;
        m_vstFlags = r.vstFlags;
        m_descriptor = r.descriptor;
        CopyText(m_vendor, sizeof(m_vendor), r.vendor);
    }
    delete job;
}

void CFxPluginModule::ProbeLibrary(int32_t index)
{
    auto* job = new tLibraryProbeJob();
    CopyText(job->path, sizeof(job->path), m_path);
    job->index = index;
    job->effectIndex = -1;
    m_probeOutcome = RunGuardedProbe(RunLibraryProbe, job, ProbeTimeout(m_manager));
    if (m_probeOutcome == kFxProbeHung)
        return;
    if (m_probeOutcome == kFxProbeFinished) {
        m_effectIndex = job->effectIndex;
        if (job->ok) {
            m_descriptor = job->descriptor;
            m_descriptor.companion[sizeof(m_descriptor.companion) - 1] = 0;
            m_descriptor.name[sizeof(m_descriptor.name) - 1] = 0;
            LocateCompanion();
            m_inputs = int32_t(m_descriptor.inputs);
            m_outputs = m_descriptor.outputs;
            m_needsCompanion = (m_descriptor.kind & kFxKindHasCompanion) ? 0 : 1;
            m_status = 0;
            CopyText(m_vendor, sizeof(m_vendor), "Korvel");
        }
    }
    delete job;
}

void CFxPluginModule::LocateCompanion()
{
    const char* slash = strrchr(m_path, '\\');
    // Only a plain file name beside the library is looked for.
    if (!slash || !m_descriptor.companion[0] || strpbrk(m_descriptor.companion, "\\/:") ||
        strcmp(m_descriptor.companion, "..") == 0)
        return;
    char full[MAX_PATH];
    int n = snprintf(full, sizeof(full), "%.*s\\%s", int(slash - m_path), m_path, m_descriptor.companion);
    if (n <= 0 || n >= int(sizeof(full)) || n >= int(sizeof(m_descriptor.companion)))
        return;
    DWORD attributes = GetFileAttributesA(full);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        CopyText(m_descriptor.companion, sizeof(m_descriptor.companion), full);
}

bool CFxPluginModule::ReadPrescan()
{
    char shell[16];
    snprintf(shell, sizeof(shell), "%d", int32_t(m_shellId));
    char name[MAX_PATH + 16];
    snprintf(name, sizeof(name), "%s%s", m_path, shell);
    tFxPrescanRecord record;
    DWORD size = sizeof(record);
    if (!ReadSetting(SettingId::PluginPrescan, &record, &size, name) || size != sizeof(record))
        return false;
    m_status = record.status == 0 ? 0 : -1;
    m_inputs = record.inputs;
    m_outputs = record.outputs;
    m_vstFlags = record.vstFlags;
    m_descriptor = record.descriptor;
    m_descriptor.name[sizeof(m_descriptor.name) - 1] = 0;
    record.vendor[sizeof(record.vendor) - 1] = 0;
    CopyText(m_vendor, sizeof(m_vendor), record.vendor);
    return true;
}

void CFxPluginModule::WritePrescan() const
{
    tFxPrescanRecord record = {};
    record.status = m_status;
    record.inputs = m_inputs;
    record.outputs = m_outputs;
    record.vstFlags = m_vstFlags;
    record.shellId = m_shellId;
    record.descriptor = m_descriptor;
    CopyText(record.vendor, sizeof(record.vendor), m_vendor);
    char name[MAX_PATH + 16];
    snprintf(name, sizeof(name), "%s%d", m_path, int32_t(m_shellId));
    WriteSetting(SettingId::PluginPrescan, &record, sizeof(record), name);
}

void CFxPluginModule::CollectProgramEntries()
{
    if (!m_manager || m_status != 0)
        return;
    for (tFxProgramEntry* entry : m_manager->GetProgramEntries())
        if (entry->typeId == GetTypeId())
            m_programs.push_back(entry);
}

int CFxPluginModule::GetEditorSize(int& width, int& height) const
{
    width = m_descriptor.editorWidth;
    height = m_descriptor.editorHeight;
    return 1;
}

int CFxPluginModule::GetProgramName(char* buffer, uint32_t& size) const
{
    const char* name = m_descriptor.name;
    if (m_status != 0) {
        const char* slash = strrchr(m_path, '\\');
        if (!slash)
            return 0;
        name = slash + 1;
    }
    uint32_t length = uint32_t(strnlen(name, m_status == 0 ? sizeof(m_descriptor.name) : sizeof(m_path)));
    if (!buffer || size <= length) {
        size = length;
        return 0;
    }
    memcpy(buffer, name, length);
    buffer[length] = 0;
    size = length;
    return 1;
}

bool CFxPluginModule::LoadForInstance()
{
    if (m_library)
        return m_entry != nullptr;
    m_library = LoadLibraryA(m_path);
    if (!m_library)
        return false;
    if (m_kind == kFxModuleVst)
        m_entry = reinterpret_cast<void (*)()>(VstEntryOf(m_library));
    else
        m_entry =
            LibraryExport<void (*)()>(m_library, m_effectIndex == -1 ? kQfxGetInterface : kQfxGetInterfaceEx);
    if (!m_entry) {
        FreeLibrary(m_library);
        m_library = nullptr;
        return false;
    }
    return true;
}

CFxInstance* CFxPluginModule::Instantiate(void* effect)
{
    if (m_builtIn) {
        const tFxBuiltinEffect* builtIn = m_manager ? m_manager->GetBuiltinEffect() : nullptr;
        if (m_status != 0 || !builtIn || !builtIn->Create)
            return nullptr;
        CQFXInterface* object = builtIn->Create(effect, BuiltInEffectCallback);
        if (!object)
            return nullptr;
        ++m_instanceCount;
        return new CLibraryFxInstance(this, object, m_descriptor.stateSize, builtIn->Release, nullptr, 0);
    }
    if (!LoadForInstance())
        return nullptr;
    CFxInstance* instance = nullptr;
    if (m_kind == kFxModuleVst) {
        SetCurrentFxShellId(m_shellId);
        AEffect* vst = reinterpret_cast<VstPluginEntryProc>(m_entry)(HostedEffectCallback);
        SetCurrentFxShellId(0);
        if (vst && vst->magic == kEffectMagic)
            instance = new CVstFxInstance(this, vst, m_vstFlags);
    } else {
        CQFXInterface* object =
            m_effectIndex == -1
                ? reinterpret_cast<PFN_QFX_GET_INTERFACE>(m_entry)(effect, BuiltInEffectCallback)
                : reinterpret_cast<PFN_QFX_GET_INTERFACE_EX>(m_entry)(effect, BuiltInEffectCallback,
                                                                      uint32_t(m_effectIndex));
        // The library stays loaded while the object lives, so its release exports are
        // taken now.
        if (object)
            instance = new CLibraryFxInstance(
                this, object, m_descriptor.stateSize,
                LibraryExport<PFN_QFX_RELEASE_INTERFACE>(m_library, kQfxReleaseInterface),
                LibraryExport<PFN_QFX_RELEASE_INTERFACE_EX>(m_library, kQfxReleaseInterfaceEx),
                uint32_t(m_effectIndex));
    }
    if (instance)
        ++m_instanceCount;
    else if (m_instanceCount == 0) {
        FreeLibrary(m_library);
        m_library = nullptr;
        m_entry = nullptr;
    }
    return instance;
}

void CFxPluginModule::Release(CFxInstance* instance)
{
    if (m_builtIn) {
        const tFxBuiltinEffect* builtIn = m_manager ? m_manager->GetBuiltinEffect() : nullptr;
        if (instance && builtIn && builtIn->Release) {
            instance->Close();
            delete instance;
            --m_instanceCount;
        }
        return;
    }
    if (instance && m_library) {
        instance->Close();
        delete instance;
        --m_instanceCount;
    }
    if (m_instanceCount <= 0 && m_library) {
        m_instanceCount = 0;
        FreeLibrary(m_library);
        m_library = nullptr;
        m_entry = nullptr;
    }
}

int CFxPluginModule::OpenEditor(HWND parent, CFxInstance* instance)
{
    if (!instance || !HasEditor())
        return 0;
    return instance->OpenEditor(parent);
}

int CFxPluginModule::CloseEditor(CFxInstance* instance)
{
    if (!instance || !HasEditor())
        return 0;
    instance->CloseEditor();
    return 1;
}

int CFxPluginModule::EditorIdle(CFxInstance* instance)
{
    if (!instance || !HasEditor())
        return 0;
    instance->EditorIdle();
    return 1;
}

VstIntPtr CFxPluginModule::Dispatch(CFxInstance* instance, int32_t opcode, int32_t index, VstIntPtr value,
                                    void* ptr, float opt)
{
    return instance ? instance->Dispatch(opcode, index, value, ptr, opt) : 0;
}

int32_t CFxPluginModule::GetParameterCount(CFxInstance* instance)
{
    return instance ? instance->GetParameterCount() : 0;
}

float CFxPluginModule::GetParameter(CFxInstance* instance, int32_t index)
{
    return instance ? instance->GetParameter(index) : 0.0f;
}

void CFxPluginModule::SetParameter(CFxInstance* instance, int32_t index, float value)
{
    if (instance)
        instance->SetParameter(index, value);
}

int CFxPluginModule::ProgramsAreChunks(const CFxInstance* instance) const
{
    if (instance)
        return instance->ProgramsAreChunks();
    return m_kind == kFxModuleVst ? ((m_vstFlags & effFlagsProgramChunks) ? 1 : 0) : 1;
}

uint32_t CFxPluginModule::GetChunkSize(CFxInstance* instance)
{
    if (!instance)
        return m_kind != kFxModuleVst ? m_descriptor.stateSize : 0;
    return instance->GetChunkSize();
}

uint8_t* CFxPluginModule::GetState(CFxInstance* instance, uint8_t* destination, uint32_t capacity)
{
    if (!instance || !destination)
        return destination;
    return instance->GetState(destination, capacity);
}

const uint8_t* CFxPluginModule::SetState(CFxInstance* instance, const uint8_t* source, uint32_t size,
                                         int isPreset)
{
    if (!instance || !source)
        return source;
    return instance->SetState(source, size, isPreset);
}

int CFxPluginModule::SaveProgramFile(CFxInstance* instance, const char* name, const void* data)
{
    char folder[MAX_PATH] = {};
    DWORD size = sizeof(folder);
    ReadSetting(SettingId::DefaultPresetPath, folder, &size);
    folder[sizeof(folder) - 1] = 0;
    if (!folder[0] || !name)
        return 0;
    char effectName[33] = {};
    uint32_t nameSize = 32;
    GetProgramName(effectName, nameSize);
    MakeFileNamePart(effectName);
    char program[MAX_PATH];
    CopyText(program, sizeof(program), name);
    MakeFileNamePart(program);
    char path[MAX_PATH];
    int n = snprintf(path, sizeof(path), "%s\\%s", folder, effectName);
    if (n <= 0 || n >= int(sizeof(path)))
        return 0;
    CreateFolderPath(path);
    n = snprintf(path, sizeof(path), "%s\\%s\\%s.fxp", folder, effectName, program);
    if (n <= 0 || n >= int(sizeof(path)))
        return 0;
    {
        CFxProgramFile file;
        if (!file.Open(path, GetChunkSize(instance), ProgramsAreChunks(instance), name, GetTypeId(),
                       GetVersion(), GetParameterCount(instance), 1))
            return 0;
        if (file.WriteData(data) != file.GetDataSize())
            return 0;
    }
    CFxProgramFile written;
    if (!written.Open(path, 0, 0, nullptr, 0, 0, 0, 0) || written.GetTypeId() == 0)
        return 0;
    auto* entry = new tFxProgramEntry();
    CopyText(entry->path, sizeof(entry->path), path);
    written.GetName(entry->name);
    entry->typeId = written.GetTypeId();
    m_programs.push_back(entry);
    if (m_manager)
        m_manager->AddProgramEntry(entry);
    else
        m_ownedPrograms.emplace_back(entry);
    return 1;
}

void CFxPluginModule::ExportFactoryPrograms(CFxInstance* instance)
{
    int32_t count = int32_t(Dispatch(instance, int32_t(kQfxOpLegacyPresetCount), 0, 0, nullptr, 0.0f));
    if (count > kMaxFactoryPrograms)
        count = kMaxFactoryPrograms;
    uint32_t chunkSize = GetChunkSize(instance);
    for (int32_t i = 0; i < count; ++i) {
        char name[33] = {};
        Dispatch(instance, int32_t(kQfxOpLegacyPresetName), i, 0, name, 0.0f);
        name[32] = 0;
        std::unique_ptr<uint8_t[]> state(new uint8_t[chunkSize ? chunkSize : 1]());
        Dispatch(instance, int32_t(kQfxOpLegacyPresetState), i, 0, state.get(), 0.0f);
        SaveProgramFile(instance, name, state.get());
    }
    Dispatch(instance, int32_t(kQfxOpLegacyImportDone), 0, 0, nullptr, 0.0f);
}

CEffectsPlugin* CFxPluginModule::CreateEffect(CMixerStrip* strip, uint32_t slot, CLXInstrument* instrument,
                                              void* effectRecord, uint32_t port, uint32_t channel,
                                              uint32_t key3)
{
    if (strip && (strip->GetIndex() & 1) && m_outputs > 1 && strip->GetKind() != kStripKindAux) {
        ShowMessageBox("This should never have happened. A stereo plugin inserted on right channel.", "Abort",
                       MB_OK);
        return nullptr;
    }
    CMixer* mixer = m_manager ? m_manager->GetMixer() : nullptr;
    tLumoraEngine* engine = m_manager ? m_manager->GetEngine() : nullptr;
    if (!engine && mixer)
        engine = mixer->GetEngine();
    if (!engine)
        return nullptr;
    uint32_t index = strip ? uint32_t(strip->GetIndex()) : 0;
    uint32_t kind = strip ? strip->GetKind() : 0;
    const uint32_t isLibrary = m_kind == kFxModuleLibrary ? 1 : 0;
    tEffectSlot* engineEffect = nullptr;
    EngineControl(engine, kCtlInsertEffect, nullptr, &engineEffect, GetTypeId(), &index, &kind,
                  instrument ? instrument->GetHandle() : nullptr, isLibrary, port, channel, key3, slot);
    if (!engineEffect)
        return nullptr;
    if (instrument && !strip && mixer) {
        if (kind == kStripKindInput)
            strip = mixer->GetInputStrip(int(index));
        else if (kind == kStripKindInsertStrip && index >= 32 && index - 32 < 32)
            strip = mixer->GetFxInsertStrip(int(index - 32));
    }

    auto* effect = new CEffectsPlugin(this, engineEffect, strip, port, channel, key3, instrument ? 0 : 1);
    effect->AddUserInstrument(instrument, effectRecord);
    CFxInstance* instance = Instantiate(effect);
    if (instance && !instance->IsUsable()) {
        Release(instance);
        instance = nullptr;
    }
    if (!instance) {
        effect->RemoveUserInstrument(instrument);
        if (instrument)
            instrument->RemoveEffect(effect);
        DestroyEffect(effect);
        delete effect;
        return nullptr;
    }
    effect->SetInstance(instance);
    instance->Start(effect, instrument, effectRecord);
    return effect;
}

uint32_t CFxPluginModule::DestroyEffect(CEffectsPlugin* effect)
{
    if (!effect)
        return 1;
    // A hung plug-in's instance stays as it is: the call it hangs in may still run. The
    // module that made the instance releases it (the effect may be bound to another
    // module of its type since).
    if (CFxInstance* instance = effect->GetInstance(); instance && !effect->IsFailed())
        (instance->GetModule() ? instance->GetModule() : this)->Release(instance);
    effect->SetInstance(nullptr);
    uint32_t result = 0;
    if (effect->GetEngine())
        EngineControl(effect->GetEngine(), kCtlRemoveEffect, &result, effect->GetEngineEffect(),
                      uint32_t(effect->IsStripEffect() ? 1 : 0),
                      uint32_t(m_kind == kFxModuleLibrary ? 1 : 0));
    return result;
}
