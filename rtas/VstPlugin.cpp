/*
 * Hosts one instance of the instrument for a shell process and translates the shell's calls into
 * VST dispatcher opcodes. The constructor creates and starts the instrument, then registers the
 * window class that OpenEditor needs. From then on Process carries MIDI and audio, GetChunk and
 * SetChunk carry the saved state, and the instrument's own questions come back through
 * ShellAudioMasterCallback. That callback finds its wrapper by the link in the effect's resvd1
 * field or, during creation, by g_currentWrapper. Without an instrument the wrapper still exists
 * and renders silence.
 */
#include "rtas/VstPlugin.h"

#include <cstring>

#include "plugin/VendorProtocol.h"
#include "rtas/InstrumentProductInfo.h"

namespace {

// The wrapper whose instrument is being created: the instrument asks its host questions
// from its entry, before it knows where to keep the wrapper. Main thread only.
CVstPlugin* g_currentWrapper = nullptr;

constexpr VstIntPtr kShellHostVersion = 7;
constexpr int32_t kDefaultBlockSize = 128;
constexpr double kDefaultSampleRate = 44100.0;

} // namespace

CVstPlugin::CVstPlugin(IVstProcess* process)
    : m_process(process), m_instance(process ? process->GetModuleInstanceHandle() : nullptr),
      m_parent(nullptr), m_child(nullptr), m_classAtom(0), m_class(), m_rect(), m_bypass(false),
      m_effect(nullptr), m_library(nullptr), m_outputCount(process ? process->GetTotalOutputCount() : 0),
      m_sampleRate(process ? process->GetProcessSampleRate() : kDefaultSampleRate), m_pair()
{
    const int32_t block = process ? process->GetProcessBlockSize() : kDefaultBlockSize;
    // Stands in for the second channel when the host has a single output; a block size of zero or
    // less falls back to the default of 128.
    m_scratch.assign(size_t(block > 0 ? block : kDefaultBlockSize), 0.0f);
    LoadInstrument();
    try {
        // Called on this class itself: no derived part exists yet.
        CVstPlugin::RegisterEditorClass();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the instrument opened above has to
        // be closed by hand.
        CloseInstrument();
        throw;
    }
}

CVstPlugin::~CVstPlugin()
{
    // The editor goes first, because closing it still sends effEditClose to the instrument.
    CVstPlugin::CloseEditor(); // derived parts are gone: this class's own
    CloseInstrument();
    // By now this wrapper's window is destroyed; Windows refuses to unregister a class that still
    // has windows. A zero atom means this wrapper did not register the class, so it leaves it
    // alone.
    if (m_classAtom != 0)
        UnregisterClassA(kVstEditorClass, m_instance);
}

VstIntPtr CVstPlugin::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return VstDispatch(m_effect, opcode, index, value, ptr, opt);
}

void CVstPlugin::LoadInstrument()
{
    // Borrowed, not owned: the library is freed by ReleaseInstrumentLibrary, and m_effect must be
    // closed before that, since its code lives there.
    m_library = GetInstrumentLibrary();
    if (m_library == nullptr)
        return;
    g_currentWrapper = this;
    auto entry =
        reinterpret_cast<VstPluginEntryProc>(reinterpret_cast<void (*)()>(GetProcAddress(m_library, "main")));
    AEffect* effect = entry ? entry(&ShellAudioMasterCallback) : nullptr;
    if (IsVstEffect(effect)) {
        m_effect = effect;
        // Set before effOpen, so that the callback can find this wrapper from the effect itself,
        // also after g_currentWrapper is cleared.
        effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
        const int32_t block = m_process ? m_process->GetProcessBlockSize() : kDefaultBlockSize;
        Dispatch(effOpen);
        Dispatch(effSetProgram, 0, 0);
        // Sample rate and block size are given while the instrument is still switched off;
        // effMainsChanged with 1 then starts it with both known.
        Dispatch(effSetSampleRate, 0, 0, nullptr, float(m_sampleRate));
        Dispatch(effSetBlockSize, 0, block);
        Dispatch(effMainsChanged, 0, 1);
        Dispatch(effVendorSpecific, kVendorSetHostFlag, 1);
    }
    g_currentWrapper = nullptr;
}

void CVstPlugin::CloseInstrument()
{
    if (m_effect == nullptr)
        return;
    Dispatch(effMainsChanged, 0, 0);
    // The record lives inside the instrument's object, which effClose frees: the link
    // back to this wrapper is cleared before, never after.
    m_effect->resvd1 = 0;
    Dispatch(effClose);
    // Makes a second CloseInstrument do nothing and turns later Process calls into silence.
    m_effect = nullptr;
}

VstIntPtr VSTCALLBACK CVstPlugin::ShellAudioMasterCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                           VstIntPtr value, void* ptr, float opt)
{
    if (opcode == audioMasterVersion)
        return kShellHostVersion;
    if (opcode != audioMasterVendorSpecific || ptr == nullptr)
        return 0;
    const char* text = static_cast<const char*>(ptr);
    // The answer to this question is the length of its own text, not a plain 1.
    if (strcmp(text, kAskRtasShell) == 0)
        return VstIntPtr(strlen(kAskRtasShell));
    if (strcmp(text, kAskChannelCount) == 0) {
        // During the entry call the effect may be null or not linked yet, so the wrapper being
        // created answers instead.
        const CVstPlugin* wrapper = effect != nullptr && effect->resvd1 != 0
                                        ? reinterpret_cast<const CVstPlugin*>(effect->resvd1)
                                        : g_currentWrapper;
        const int32_t count = wrapper ? wrapper->m_outputCount : 0;
        // Rounded up to an even count: 1 becomes 2, 2 stays 2. Process relies on this when it adds
        // a scratch channel for a single output.
        return VstIntPtr((count + 1) & ~1);
    }
    return 0;
}

bool CVstPlugin::RegisterEditorClass()
{
    memset(&m_class, 0, sizeof(m_class));
    m_class.style = CS_HREDRAW | CS_VREDRAW;
    m_class.lpfnWndProc = DefWindowProcA;
    m_class.hInstance = m_instance;
    m_class.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    m_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    m_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    m_class.lpszClassName = kVstEditorClass;
    m_classAtom = RegisterClassA(&m_class);
    if (m_classAtom != 0)
        return true;
    const DWORD error = GetLastError();
    // Another wrapper in the process may have registered the class already. That counts as
    // success, but m_classAtom stays 0, which keeps the destructor from unregistering it.
    if (error == ERROR_CLASS_ALREADY_EXISTS)
        return true;
    m_parent = nullptr;
    // The Win32 error code itself is thrown, as an unsigned long; OpenEditor reports a failed
    // window the same way.
    throw static_cast<unsigned long>(error);
}

bool CVstPlugin::OpenEditor(HWND parent)
{
    m_parent = parent;
    if (parent == nullptr)
        return false;
    RECT client = {};
    GetClientRect(parent, &client);
    // Centred across the parent and standing on its bottom edge.
    const int left = client.left + (client.right - client.left - kVstEditorWidth) / 2;
    // Space left above the editor. A client area 100 pixels taller than the editor gives 100, and
    // the child's height, bottom minus offset, comes out as exactly kVstEditorHeight. In a shorter
    // parent the offset is negative and the top of the editor is cut off.
    const int offset = (client.bottom - client.top) - kVstEditorHeight;
    m_child = CreateWindowExA(0, kVstEditorClass, kVstEditorWindowName, WS_CHILD | WS_VISIBLE, left,
                              client.top + offset, kVstEditorWidth, client.bottom - offset, parent, nullptr,
                              m_instance, nullptr);
    if (m_child == nullptr) {
        const DWORD error = GetLastError();
        m_instance = nullptr;
        m_parent = nullptr;
        throw static_cast<unsigned long>(error);
    }
    ShowWindow(m_child, SW_SHOWNORMAL);
    InvalidateRect(m_child, nullptr, FALSE);
    UpdateWindow(m_child);
    // The instrument gets the child as the parent for its own window, so the child must exist by
    // now.
    Dispatch(effEditOpen, 0, 0, m_child);
    return true;
}

bool CVstPlugin::CloseEditor()
{
    if (m_child == nullptr)
        return false;
    // DestroyWindow also destroys the windows inside the child, so the instrument is told to close
    // its editor while they still exist.
    Dispatch(effEditClose);
    DestroyWindow(m_child);
    m_child = nullptr;
    return true;
}

int32_t CVstPlugin::SetOption(int32_t option, int32_t value)
{
    // Bypass means silence here: Process clears the outputs instead of calling the instrument.
    // Other options are ignored.
    if (option == kVstOptionBypass)
        m_bypass = value > 0;
    return 0;
}

void CVstPlugin::EditorIdle()
{
    Dispatch(effEditIdle);
}

void CVstPlugin::Invalidate(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (m_child == nullptr)
        return;
    const RECT rect = {left, top, right, bottom};
    InvalidateRect(m_child, &rect, FALSE);
    UpdateWindow(m_child);
}

const RECT* CVstPlugin::GetEditorRect(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right)
{
    // The size is fixed. The returned pointer refers to a member, so it is valid only as long as
    // the wrapper; each out pointer may be null.
    m_rect = RECT{0, 0, kVstEditorWidth, kVstEditorHeight};
    if (top)
        *top = m_rect.top;
    if (left)
        *left = m_rect.left;
    if (bottom)
        *bottom = m_rect.bottom;
    if (right)
        *right = m_rect.right;
    return &m_rect;
}

void CVstPlugin::Process(float** inputs, float** outputs, int32_t frames, int32_t packetCount, void* packets)
{
    // Sent before the audio, so the events are there for this block, and also in bypass or with no
    // frames, so that a note-off is not lost. The count travels in the float argument, which holds
    // whole numbers exactly up to 16777216.
    if (packetCount != 0 && packets != nullptr)
        Dispatch(effVendorSpecific, kVendorMidiPackets, kMidiFormatRtas, packets, float(packetCount));
    if (frames <= 0 || outputs == nullptr)
        return;
    if (!m_bypass && m_effect != nullptr && m_effect->processReplacing != nullptr) {
        if (m_outputCount == 1) {
            // The instrument renders the even count it was told: its second channel
            // goes to scratch memory.
            m_pair[0] = outputs[0];
            m_pair[1] = size_t(frames) <= m_scratch.size() ? m_scratch.data() : nullptr;
            m_pair[2] = nullptr;
            m_effect->processReplacing(m_effect, inputs, m_pair, frames);
        } else {
            m_effect->processReplacing(m_effect, inputs, outputs, frames);
        }
        return;
    }
    // Reached in bypass or without a usable instrument: the buffers are zeroed, so the host does
    // not play what was left in them.
    for (int32_t c = 0; c < m_outputCount; ++c)
        if (outputs[c] != nullptr)
            memset(outputs[c], 0, sizeof(float) * size_t(frames));
}

void CVstPlugin::SendMidiShort(const uint8_t* bytes)
{
    if (m_bypass || bytes == nullptr)
        return;
    HostMidiShortMessage record;
    memset(&record, 0, sizeof(record));
    // Three bytes are read whatever the message, so the caller must supply three even for a
    // two-byte one.
    memcpy(&record, bytes, 3);
    record.dwFlags = 0;
    Dispatch(effVendorSpecific, kVendorMidiShortMessage, 0, &record);
}

int32_t CVstPlugin::GetChunkSize()
{
    const VstIntPtr size = Dispatch(effVendorSpecific, kVendorGetChunkSize);
    // Zero, negative and too large sizes all answer 0, so the narrowing cannot overflow.
    return size > 0 && size < VstIntPtr(INT32_MAX) ? int32_t(size) : 0;
}

bool CVstPlugin::GetChunk(void* destination, int32_t* length)
{
    if (length == nullptr)
        return false;
    void* chunk = nullptr;
    // Index 1 asks for the current program rather than the whole bank; SetChunk uses the same
    // index. The instrument keeps ownership of the memory, hence the copy below.
    const VstIntPtr n = Dispatch(effGetChunk, 1, 0, &chunk);
    if (n <= 0 || chunk == nullptr || n >= VstIntPtr(INT32_MAX)) {
        *length = 0;
        // An empty state is a success with length 0; a negative or too large size, or a missing
        // pointer, is a failure.
        return n == 0;
    }
    // On entry length is the capacity. With room for 100 bytes and a chunk of 150, nothing is
    // copied, length becomes 150 and the call fails.
    if (*length < n || destination == nullptr) {
        *length = int32_t(n);
        return false;
    }
    memcpy(destination, chunk, size_t(n));
    *length = int32_t(n);
    return true;
}

bool CVstPlugin::SetChunk(const void* data, int32_t size)
{
    // A zero answer from the instrument counts as refusal, which the process's SetChunk reports to
    // the host as a failed restore.
    return m_effect != nullptr && Dispatch(effSetChunk, 1, size, const_cast<void*>(data)) != 0;
}
