/*
 * Runs one VST 2 effect from load to close. Both Load overloads drop the effect held before, store
 * the sample rate and block size, and end in StartEntry, which calls the plug-in's entry and
 * checks the effect it returns. The effect's questions come back through the static AudioMaster,
 * which finds the host object and passes them to Answer. Start then switches the effect on,
 * Process feeds it blocks, and Unload undoes everything in reverse order, closing the effect
 * before its library is freed.
 */
#include "tools/render/VstHost.h"

#include "plugin/VendorProtocol.h"

#include <cstring>

namespace {

// The host whose plug-in entry is running: the effect does not exist yet during that
// call, so its callbacks cannot name their host through it. The renderer loads one
// plug-in at a time on one thread.
CVstHost* g_loadingHost = nullptr;

typedef int(__cdecl* ProductInfoProc)(void* block4096);

// A null library gives null, so an effect linked into the host program simply has no exports to
// find.
FARPROC Export(HMODULE library, const char* name)
{
    return library ? GetProcAddress(library, name) : nullptr;
}

} // namespace

// The effect keeps this object's address in resvd1, so it has to be closed before the object goes.
CVstHost::~CVstHost()
{
    Unload();
}

VstIntPtr VSTCALLBACK CVstHost::AudioMaster(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt)
{
    // resvd1 holds the host only once StartEntry has stored it there. Until then, with no effect
    // or a zero field, the host being loaded answers instead.
    CVstHost* host = effect ? reinterpret_cast<CVstHost*>(effect->resvd1) : nullptr;
    if (host == nullptr)
        host = g_loadingHost;
    // The version is answered even with no host to ask, since it depends on no instance; other
    // questions get 0.
    if (host == nullptr)
        return opcode == audioMasterVersion ? kVstVersion : 0;
    return host->Answer(opcode, index, value, ptr, opt);
}

VstIntPtr CVstHost::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterCurrentId:
        return 0; // no shell plug-in is being asked for
    case audioMasterWantMidi:
        return 1;
    // Load stores the rate and block size before the entry runs, so these answers already hold for
    // callbacks made inside it.
    case audioMasterGetSampleRate:
        return VstIntPtr(m_sampleRate);
    case audioMasterGetBlockSize:
        return VstIntPtr(m_blockSize);
    case audioMasterGetCurrentProcessLevel:
        return VstIntPtr(m_processLevel);
    // For audioMasterGetTime the 0 is read as a null pointer: there is no time information.
    case audioMasterGetTime:
    case audioMasterCanDo:
    case audioMasterVendorSpecific:
    default:
        return 0; // a plain host: no transport, no extensions, no private protocol
    }
}

bool CVstHost::Load(const char* dllPath, uint32_t sampleRate, int32_t blockSize, std::string& error)
{
    Unload();
    m_sampleRate = sampleRate;
    m_blockSize = blockSize;
    char full[MAX_PATH];
    const DWORD length = dllPath ? GetFullPathNameA(dllPath, MAX_PATH, full, nullptr) : 0;
    // GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too small, so
    // a length of MAX_PATH or more means `full` was not filled.
    if (length == 0 || length >= MAX_PATH) {
        error = "the plug-in path is empty or too long";
        return false;
    }
    const DWORD attributes = GetFileAttributesA(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = std::string("plug-in not found: ") + dllPath;
        return false;
    }
    // The library's own folder is searched for the libraries it needs.
    m_library = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_library == nullptr) {
        error = std::string("cannot load the plug-in ") + dllPath + " (Windows error " +
                std::to_string(GetLastError()) + ")";
        return false;
    }
    // "main" is the older name of the same entry and is tried only when the newer one is missing.
    FARPROC proc = Export(m_library, "VSTPluginMain");
    if (proc == nullptr)
        proc = Export(m_library, "main");
    if (proc == nullptr) {
        error = std::string(dllPath) + " is not a VST 2 plug-in (no \"VSTPluginMain\" or \"main\" export)";
        Unload();
        return false;
    }
    // Through void(*)() so that the cast from FARPROC is accepted.
    auto entry = reinterpret_cast<VstPluginEntryProc>(reinterpret_cast<void (*)()>(proc));
    return StartEntry(entry, dllPath, error);
}

bool CVstHost::Load(VstPluginEntryProc entry, uint32_t sampleRate, int32_t blockSize, std::string& error)
{
    Unload();
    m_sampleRate = sampleRate;
    m_blockSize = blockSize;
    if (entry == nullptr) {
        error = "no plug-in entry";
        return false;
    }
    return StartEntry(entry, "linked into the host", error);
}

// Expects m_effect to be null and m_library to be either the entry's library or null. On failure
// it unloads both, so a caller has nothing left to clean up.
bool CVstHost::StartEntry(VstPluginEntryProc entry, const std::string& name, std::string& error)
{
    g_loadingHost = this;
    AEffect* effect = entry(&CVstHost::AudioMaster);
    g_loadingHost = nullptr;
    if (!IsVstEffect(effect)) {
        error = "the plug-in " + name + " did not start (its entry handed out no effect)";
        Unload();
        return false;
    }
    // Stored before the checks below, so that the Unload after a failed check also sends effClose
    // to the effect.
    m_effect = effect;
    m_effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
    // An instrument with 0 inputs and 2 outputs passes; 0 outputs, or 257 of either, is refused.
    if (m_effect->processReplacing == nullptr || (m_effect->flags & effFlagsCanReplacing) == 0)
        error = "the plug-in cannot process in replacing mode";
    else if (m_effect->numOutputs < 1 || m_effect->numOutputs > kMaxChannels || m_effect->numInputs < 0 ||
             m_effect->numInputs > kMaxChannels)
        error = "the plug-in reports an unusable number of inputs or outputs (" +
                std::to_string(m_effect->numInputs) + " in, " + std::to_string(m_effect->numOutputs) +
                " out)";
    else
        return true;
    Unload();
    return false;
}

// The block is cleared first because the export's own result is ignored: whatever it leaves
// unwritten reads as zero.
bool CVstHost::GetProductInfo(uint8_t* block4096) const
{
    memset(block4096, 0, 4096);
    FARPROC proc = Export(m_library, "__productInfo");
    if (proc == nullptr)
        return false;
    reinterpret_cast<ProductInfoProc>(reinterpret_cast<void (*)()>(proc))(block4096);
    return true;
}

// The plug-in writes into a zeroed local block of four words, of which the first three are handed
// on.
bool CVstHost::GetStreamStats(uint32_t words3[3]) const
{
    words3[0] = words3[1] = words3[2] = 0;
    if (m_effect == nullptr)
        return false;
    // A plug-in that does not know the question answers 0 and leaves the words alone.
    uint32_t words[4] = {};
    const VstIntPtr answer =
        m_effect->dispatcher(m_effect, effVendorSpecific, kVendorGetStreamStats, 0, words, 0.0f);
    memcpy(words3, words, 3 * sizeof(uint32_t));
    return answer != 0;
}

bool CVstHost::GetNoteStats(uint32_t words4[4]) const
{
    words4[0] = words4[1] = words4[2] = words4[3] = 0;
    if (m_effect == nullptr)
        return false;
    return m_effect->dispatcher(m_effect, effVendorSpecific, kVendorGetNoteStats, 0, words4, 0.0f) != 0;
}

// Does nothing without an effect or when already started. The rate and block size are sent before
// effMainsChanged, so the effect knows both when it is switched on.
void CVstHost::Start()
{
    if (m_effect == nullptr || m_started)
        return;
    VstDispatch(m_effect, effOpen);
    VstDispatch(m_effect, effSetSampleRate, 0, 0, nullptr, float(m_sampleRate));
    VstDispatch(m_effect, effSetBlockSize, 0, m_blockSize);
    VstDispatch(m_effect, effMainsChanged, 0, 1);
    m_started = true;
}

// The opcode takes the byte count in its value argument and the data as a plain void*, hence the
// cast that drops const.
VstIntPtr CVstHost::SetChunk(const void* data, uint32_t size)
{
    return VstDispatch(m_effect, effSetChunk, 0, VstIntPtr(size), const_cast<void*>(data));
}

void CVstHost::Process(VstEvents* events, float** inputs, float** outputs, int32_t frames)
{
    if (m_effect == nullptr || frames <= 0)
        return;
    // Events go in ahead of the audio call because they belong to the block that call renders.
    if (events != nullptr && events->numEvents > 0)
        VstDispatch(m_effect, effProcessEvents, 0, 0, events);
    m_effect->processReplacing(m_effect, inputs, outputs, frames);
}

// Switches off only what Start switched on, so a second call sends nothing.
void CVstHost::Stop()
{
    if (m_effect != nullptr && m_started)
        VstDispatch(m_effect, effMainsChanged, 0, 0);
    m_started = false;
}

void CVstHost::Unload()
{
    if (m_effect != nullptr) {
        Stop();
        // effClose ends the effect; the record is not touched afterwards.
        AEffect* effect = m_effect;
        // Cleared before effClose, so the getters report no effect while it shuts down; its
        // callbacks still reach this host through resvd1.
        m_effect = nullptr;
        VstDispatch(effect, effClose);
    }
    // Freed last, because the code that handles effClose lives in this library.
    if (m_library != nullptr) {
        FreeLibrary(m_library);
        m_library = nullptr;
    }
}
