/*
 * Hosts one VST 2 instrument library: loads it, keeps its effect record and turns start, stop,
 * editor and settings requests into dispatcher calls. The constructor reads the settings, creates
 * the control events, builds the device lists and then loads the instrument. Run rereads the
 * settings, allocates channel buffers, configures the instrument and starts the audio thread and
 * MIDI input. That thread shares the effect, buffers and events with the host object, so stopping
 * waits for the thread to end before any of them is released. Destroy relies on this order:
 * thread, effect, library, then lists, events and buffers.
 */
#include "host/StandaloneHost.h"

#include <cstring>
#include <memory>

#include "host/AsioDriverInfo.h"
#include "host/KsRender.h"
#include "platform/ks/KsEnumFilters.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "plugin/VendorProtocol.h"
#include "utils/Settings.h"

namespace {

CStandaloneHost* g_host = nullptr;
// Indexed by interface type, so the order must follow eHostInterfaceType: kernel streaming at 0,
// ASIO at 1.
LPTHREAD_START_ROUTINE g_audioThreadProcs[2] = {&KsRenderThreadProc, &AsioThreadProc};

// A block size from the settings or a driver, held to what the channel buffers hold.
int ClampBlock(DWORD frames)
{
    // The count is unsigned, so only 0 fails here. A negative number cast to DWORD, such as -1 as
    // 4294967295, ends at the upper limit instead.
    if (frames < 1)
        return 1;
    if (frames > DWORD(kChannelBufferFrames))
        return kChannelBufferFrames;
    return int(frames);
}

int ClampChannels(DWORD count)
{
    if (count < 1)
        return 1;
    if (count > DWORD(kMaxHostChannels))
        return kMaxHostChannels;
    return int(count);
}

// A path longer than MAX_PATH less the terminator leaves the buffer empty: cut, it would
// name another file.
void CopyPath(char* dst, const char* src)
{
    dst[0] = 0;
    if (src == nullptr)
        return;
    // MAX_PATH is 260: a path of 259 characters still fits with its zero, one of 260 is refused.
    const size_t n = strnlen(src, MAX_PATH);
    if (n >= MAX_PATH)
        return;
    memcpy(dst, src, n);
    dst[n] = 0;
}

bool IsExistingFile(const char* path)
{
    // Paths that CopyPath left empty stop here, so an absent path and an overlong one are treated
    // alike.
    if (path == nullptr || path[0] == 0)
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    // Directories have attributes too, so a successful query alone does not prove that the path
    // names a file.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

void SetHostAudioThreadProc(int interfaceType, LPTHREAD_START_ROUTINE proc)
{
    // Other types are dropped, which keeps the index inside the table. A running thread keeps its
    // old procedure; the new one counts from the next StartAudioThread, and a null one starts
    // nothing.
    if (interfaceType == kInterfaceKernelStreaming || interfaceType == kInterfaceAsio)
        g_audioThreadProcs[interfaceType] = proc;
}

CStandaloneHost* GetStandaloneHost()
{
    return g_host;
}

void PostHostErrorMessage(UINT stringId)
{
    // The message is posted because the audio thread calls this too. A send would wait for the
    // window's thread, and the two would lock up if that thread were waiting in StopAudioThread.
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main->GetSafeHwnd() != nullptr)
        PostMessageA(main->GetSafeHwnd(), WM_HOST_ERROR, 0, LPARAM(stringId));
}

CStandaloneHost::CStandaloneHost(const char* libraryPath, const char* loadPath)
{
    m_bitWidth = int(ReadSettingDword(SettingId::BitWidth138, kDefaultBitWidth));
    m_blockSize = ClampBlock(ReadSettingDword(SettingId::UserModePluginLatency, kDefaultBlockFrames));
    m_interfaceType = int(ReadSettingDword(SettingId::InterfaceType, kInterfaceKernelStreaming));
    // Kernel streaming has a fixed count of two; the stored count applies to the other interface
    // only.
    m_channelCount = m_interfaceType != kInterfaceKernelStreaming
                         ? ClampChannels(ReadSettingDword(SettingId::NumChannelsASIO, kDefaultChannelCount))
                         : int(kDefaultChannelCount);

    CopyPath(m_libraryPath, libraryPath);
    CopyPath(m_loadPath, loadPath);

    // Set before LoadInstrument, so that code called back from the library's entry can already
    // find the host.
    g_host = this;
    // Auto-reset and unsignalled: a signal stays pending until one wait takes it, then clears
    // itself.
    for (HANDLE& event : m_events)
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    EnumerateKsRenderDevices();
    EnumerateMidiInputs();
    ResetAsioDriverList();
    LoadInstrument();
}

CStandaloneHost::~CStandaloneHost()
{
    Destroy();
}

void CStandaloneHost::LoadInstrument()
{
    // Each early return below leaves m_effect null, the state Run and the editor methods test for.
    // A library that loaded but gave no usable effect stays loaded until Destroy.
    if (!IsExistingFile(m_libraryPath))
        return;
    // With this flag, DLLs the instrument depends on are searched for in the instrument's own
    // directory instead of the program's.
    m_library = LoadLibraryExA(m_libraryPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_library == nullptr)
        return;
    // "main" is the entry name of older VST 2 plug-ins.
    FARPROC proc = GetProcAddress(m_library, "VSTPluginMain");
    if (proc == nullptr)
        proc = GetProcAddress(m_library, "main");
    if (proc == nullptr)
        return;
    // Through void(*)() so that the cast from FARPROC is accepted.
    auto entry = reinterpret_cast<VstPluginEntryProc>(reinterpret_cast<void (*)()>(proc));
    // The instrument may call the callback before this returns, while m_effect is still null.
    AEffect* effect = entry(&CStandaloneHost::HostAudioMasterCallback);
    // A record without the magic or without a dispatcher is no instrument.
    if (!IsVstEffect(effect) || effect->dispatcher == nullptr)
        return;
    m_effect = effect;
    // The instrument stores a pointer through &info. It stays null when the request goes
    // unanswered, and so does m_productInfo.
    const void* info = nullptr;
    VstDispatch(m_effect, effVendorSpecific, kVendorGetProductInfo, 0, &info);
    m_productInfo = static_cast<const tProductInfo*>(info);
}

void CStandaloneHost::Destroy()
{
    if (m_effect != nullptr) {
        // Must come while m_effect is still set, since Run returns at once without it. It ends the
        // thread that renders through the effect before the effect is closed.
        Run(false);
        // The members are cleared first, so that a callback made during effClose finds no effect
        // in the host.
        AEffect* effect = m_effect;
        m_effect = nullptr;
        m_productInfo = nullptr;
        VstDispatch(effect, effClose);
    }
    if (m_library != nullptr) {
        // The dispatcher's code lives in this library, so it can be unloaded only after effClose
        // has returned.
        FreeLibrary(m_library);
        m_library = nullptr;
    }
    m_midiInputs.clear();
    m_asioDrivers.reset();
    m_ksDevices.clear();
    m_ksFilters.reset();
    for (HANDLE& event : m_events) {
        if (event != nullptr)
            CloseHandle(event);
        event = nullptr;
    }
    m_buffers.Free();
    // A host created later may have taken the pointer; it then stays registered.
    if (g_host == this)
        g_host = nullptr;
}

// ---- Start and stop --------------------------------------------------------------------

void CStandaloneHost::Run(bool start)
{
    if (m_effect == nullptr)
        return;
    if (!start) {
        // New input ends first, then the thread, and only then are the buffers it renders into
        // freed.
        CloseMidiInput();
        StopAudioThread();
        m_buffers.Free();
        return;
    }

    // Read before the sample rate, because GetSampleRateSetting picks its settings row by
    // m_interfaceType.
    m_interfaceType = int(ReadSettingDword(SettingId::InterfaceType, kInterfaceKernelStreaming));
    m_sampleRate = GetSampleRateSetting();
    m_bitWidth = GetBitWidthSetting();
    m_blockSize = ClampBlock(ReadSettingDword(SettingId::UserModePluginLatency, kDefaultBlockFrames));

    // Interleaved output reads two channels, and the instrument renders into as many
    // outputs as it reports: a buffer for each, so that none is written through a
    // pointer that is not there.
    int count = m_channelCount < 2 ? 2 : m_channelCount;
    // With 2 channels and an instrument of 8 outputs, 8 buffers are made; with 16 channels and 8
    // outputs, 16.
    if (m_effect->numOutputs > count)
        count = m_effect->numOutputs;
    m_buffers.Allocate(count);

    VstDispatch(m_effect, effSetBlockSize, 0, m_blockSize);
    VstDispatch(m_effect, effSetSampleRate, 0, 0, nullptr, float(m_sampleRate));
    // The chunk passed is the path text itself in its fixed MAX_PATH array, not the file's
    // contents.
    if (IsExistingFile(m_loadPath))
        VstDispatch(m_effect, effSetChunk, 0, MAX_PATH, m_loadPath);

    // StopAudioThread signals both Stop and Quit, and a thread that leaves on Quit can leave Stop
    // pending. Without this reset the next thread would take that old signal.
    for (HANDLE event : m_events)
        ResetEvent(event);
    StartAudioThread(m_interfaceType);
    OpenMidiInput();
}

void CStandaloneHost::StartAudioThread(int type)
{
    if (type != kInterfaceKernelStreaming && type != kInterfaceAsio)
        return;
    LPTHREAD_START_ROUTINE proc = g_audioThreadProcs[type];
    // While a thread handle is held a second start does nothing; StopAudioThread has to clear it
    // first.
    if (proc == nullptr || m_audioThread != nullptr)
        return;
    // Created suspended, so that the handle is stored and the priority set before the procedure
    // runs its first line.
    m_audioThread = CreateThread(nullptr, 0, proc, this, CREATE_SUSPENDED, nullptr);
    if (m_audioThread == nullptr)
        return;
    SetThreadPriority(m_audioThread,
                      type == kInterfaceAsio ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_NORMAL);
    ResumeThread(m_audioThread);
    // The signal stays pending until the thread has finished its set-up and begins to wait.
    SetEvent(m_events[kEventRun]);
}

void CStandaloneHost::StopAudioThread()
{
    if (m_audioThread == nullptr)
        return;
    SetEvent(m_events[kEventStop]);
    SetEvent(m_events[kEventQuit]);
    // Returns only after the thread procedure has ended, so the audio thread itself must not call
    // this.
    WaitForSingleObject(m_audioThread, INFINITE);
    CloseHandle(m_audioThread);
    m_audioThread = nullptr;
}

HANDLE CStandaloneHost::GetControlEvent(int which) const
{
    return which >= 0 && which < kControlEventCount ? m_events[which] : nullptr;
}

// ---- Devices and settings ----------------------------------------------------------------

int CStandaloneHost::GetDeviceCount(int type) const
{
    if (type == -1)
        type = m_interfaceType;
    if (type == kInterfaceAsio)
        return m_asioDrivers != nullptr ? m_asioDrivers->GetCount() : 0;
    if (type == kInterfaceKernelStreaming)
        return int(m_ksDevices.size());
    return 0;
}

const char* CStandaloneHost::GetDeviceName(int index, int type)
{
    if (index < 0 || index >= GetDeviceCount(type))
        return nullptr;
    if (type == kInterfaceKernelStreaming)
        return m_ksDevices[size_t(index)]->GetFriendlyName();
    // The index check has already ruled out a null driver list, whose count is 0. The returned
    // text lies in m_deviceName and lasts until the next driver name is fetched.
    if (type != kInterfaceAsio || !m_asioDrivers->GetDriverName(index, m_deviceName, sizeof(m_deviceName)))
        return nullptr;
    return m_deviceName;
}

int CStandaloneHost::GetDeviceFormats(int index, int type)
{
    if (index < 0 || index >= GetDeviceCount(type))
        return 0;
    if (type == kInterfaceKernelStreaming)
        return GetKsDeviceFormats(m_ksDevices[size_t(index)]);
    if (type != kInterfaceAsio)
        return 0;
    auto info = std::make_unique<AsioDriverInfo>();
    // The driver is loaded and unloaded again within this call; only its rate bits are kept.
    return LoadAsioDriver(index, info.get()) ? info->supportedRates : 0;
}

std::string CStandaloneHost::GetCurrentDeviceName() const
{
    if (m_interfaceType == kInterfaceKernelStreaming) {
        const IKsRenderFilter* device = FindWaveOutDevice();
        if (device != nullptr)
            return device->GetFriendlyName();
    }
    char name[MAX_PATH] = {};
    // One byte less than the buffer, so the last byte stays zero whatever the setting holds.
    DWORD size = sizeof(name) - 1;
    const int row =
        m_interfaceType == kInterfaceAsio ? SettingId::ActiveASIODriver : SettingId::WaveOutDrv132;
    if (!ReadSettingValue(row, name, &size))
        return std::string();
    return std::string(name, strnlen(name, sizeof(name)));
}

int CStandaloneHost::GetInterfaceType() const
{
    return int(ReadSettingDword(SettingId::InterfaceType, kInterfaceKernelStreaming));
}

void CStandaloneHost::SetInterfaceType(int type)
{
    m_interfaceType = type > kInterfaceAsio ? int(kInterfaceAsio) : type;
    WriteSettingDword(SettingId::InterfaceType, DWORD(m_interfaceType));
    if (m_interfaceType == kInterfaceKernelStreaming) {
        // Only the member changes; the stored ASIO count is left alone and comes back when ASIO is
        // chosen again.
        m_channelCount = int(kDefaultChannelCount);
    } else {
        m_channelCount = ClampChannels(ReadSettingDword(SettingId::NumChannelsASIO, kDefaultChannelCount));
        WriteSettingDword(SettingId::NumChannelsASIO, DWORD(m_channelCount));
    }
}

void CStandaloneHost::SetChannelCount(int count)
{
    if (m_interfaceType != kInterfaceAsio)
        return;
    // A negative count goes through 0 and becomes 1; cast directly, it would become the maximum.
    m_channelCount = ClampChannels(DWORD(count < 0 ? 0 : count));
    WriteSettingDword(SettingId::NumChannelsASIO, DWORD(m_channelCount));
}

void CStandaloneHost::SetBitWidth(int bits)
{
    m_bitWidth = bits;
    WriteSettingDword(SettingId::BitWidth138, DWORD(bits));
}

int CStandaloneHost::GetBitWidthSetting() const
{
    return int(ReadSettingDword(SettingId::BitWidth138, kDefaultBitWidth));
}

int CStandaloneHost::GetSampleRateSetting() const
{
    const int row = m_interfaceType == kInterfaceKernelStreaming ? SettingId::OutputSampleRate135
                                                                 : SettingId::OutputSampleRateASIO;
    return int(ReadSettingDword(row, kDefaultHostSampleRate));
}

void CStandaloneHost::SetBlockSize(int frames)
{
    m_blockSize = ClampBlock(DWORD(frames < 0 ? 0 : frames));
    // AsioThreadProc also comes through here with the driver's block size, so the instrument hears
    // of each change.
    VstDispatch(m_effect, effSetBlockSize, 0, m_blockSize);
}

// ---- Requests to the instrument -------------------------------------------------------

void CStandaloneHost::ApplyVoiceSettings()
{
    VstDispatch(m_effect, effVendorSpecific, kVendorApplyVoiceSettings);
}

void CStandaloneHost::GetMemoryStats(uint32_t* words7)
{
    if (words7 != nullptr)
        VstDispatch(m_effect, effVendorSpecific, kVendorGetMemoryStats, 0, words7);
}

bool CStandaloneHost::CanClose()
{
    if (m_effect == nullptr)
        return false;
    // Any nonzero answer from the instrument permits closing.
    return VstDispatch(m_effect, effVendorSpecific, kVendorQueryCloseEditor) != 0;
}

bool CStandaloneHost::GetEditorRect(RECT* rect)
{
    if (m_effect == nullptr || rect == nullptr || (m_effect->flags & effFlagsHasEditor) == 0)
        return false;
    // The instrument hands back a pointer to its own rectangle. ERect has 16-bit fields in another
    // order than RECT, so the fields are copied one by one.
    ERect* editorRect = nullptr;
    VstDispatch(m_effect, effEditGetRect, 0, 0, &editorRect);
    if (editorRect == nullptr)
        return false;
    rect->left = editorRect->left;
    rect->top = editorRect->top;
    rect->right = editorRect->right;
    rect->bottom = editorRect->bottom;
    return true;
}

bool CStandaloneHost::OpenEditor(HWND parent)
{
    if (m_effect == nullptr || (m_effect->flags & effFlagsHasEditor) == 0)
        return false;
    // The editor's thread gives way to the audio and MIDI threads of this
    // high-priority process.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    VstDispatch(m_effect, effEditOpen, 0, 0, parent);
    return true;
}

void CStandaloneHost::CloseEditor()
{
    if (m_effect != nullptr && (m_effect->flags & effFlagsHasEditor) != 0)
        VstDispatch(m_effect, effEditClose);
}

void CStandaloneHost::SendEditorIdle()
{
    VstDispatch(m_effect, effEditIdle);
}
