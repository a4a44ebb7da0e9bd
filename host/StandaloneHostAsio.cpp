// The driver audio path: a thread loads the chosen audio-stream driver, sets it up,
// makes its double buffers and renders one block into the half the driver hands over at
// each buffer switch. The driver's callbacks only signal that half's event.
#include <cstdio>
#include <cstring>

#include "host/AsioDriverInfo.h"
#include "host/HostResources.h"
#include "host/StandaloneHost.h"
#include "platform/asio/AsioCalls.h"
#include "plugin/VendorProtocol.h"
#include "utils/LogFile.h"
#include "utils/Settings.h"

namespace {

// The process-wide record, and what the callbacks read.
AsioDriverInfo g_info;
// AsioThreadProc fills these before ASIOStart and clears them after the buffers are disposed of;
// the callbacks, on the driver's thread, skip a null entry.
HANDLE volatile g_halfEvents[2] = {};
// A copy of the driver's ASIOOutputReady support, published when set-up ends, so the callback need
// not read g_info.
volatile LONG g_postOutput = 0;
// Set by the first buffer switch and never cleared, so the thread details are logged once per
// process, not once per start.
volatile LONG g_callbackLogged = 0;

// The order is fixed by the ASIO structure. Static storage keeps the table valid for as long as
// the driver calls through it.
ASIOCallbacks g_callbacks = {&AsioBufferSwitch, &AsioSampleRateDidChange, &AsioMessages,
                             &AsioBufferSwitchTimeInfo};

// The sample type a width is written as: little-endian integers only.
long SampleTypeOfWidth(int width)
{
    return width == 16 ? ASIOSTInt16LSB : ASIOSTInt32LSB;
}

long Smaller(long a, long b)
{
    return a < b ? a : b;
}

} // namespace

AsioDriverInfo* GetAsioDriverInfo()
{
    // This is the record of the audio thread's driver; probes through LoadAsioDriver fill the
    // caller's record instead.
    return &g_info;
}

// ---- Set-up ------------------------------------------------------------------------------

int AsioInitStaticData(AsioDriverInfo* info)
{
    // Needs a driver that is loaded and has passed ASIOInit. Returns 0, or a negative number that
    // tells which required question failed; the fields filled before that point keep their values.
    if (ASIOGetChannels(&info->inputChannels, &info->outputChannels) != ASE_OK)
        return -1;
    printf("ASIOGetChannels (inputs: %d, outputs: %d);\n", int(info->inputChannels),
           int(info->outputChannels));

    if (ASIOGetBufferSize(&info->minSize, &info->maxSize, &info->preferredSize, &info->granularity) != ASE_OK)
        return -2;
    printf("ASIOGetBufferSize (min: %d, max: %d, preferred: %d, granularity: %d);\n", int(info->minSize),
           int(info->maxSize), int(info->preferredSize), int(info->granularity));

    // Cleared first because the loop only adds bits. ASIOCanSampleRate asks without changing the
    // rate, so the mask can be built before a rate is chosen.
    info->supportedRates = 0;
    for (const tRateBit& row : SampleRateTable) {
        if (ASIOCanSampleRate(ASIOSampleRate(row.rate)) == ASE_OK)
            info->supportedRates |= row.bit;
    }

    // The result is not tested, because the rate really in force is read back next, and that one
    // counts.
    ASIOSetSampleRate(ASIOSampleRate(info->requestedRate));
    if (ASIOGetSampleRate(&info->sampleRate) != ASE_OK)
        return -3;
    printf("ASIOGetSampleRate (sampleRate: %f);\n", info->sampleRate);
    // Written as a negation so that a NaN fails as well. A driver at 192000 is moved to 44100,
    // while one at exactly 96000 is kept.
    if (!(info->sampleRate > 0.0) || info->sampleRate > 96000.0) {
        if (ASIOSetSampleRate(44100.0) != ASE_OK)
            return -5;
        if (ASIOGetSampleRate(&info->sampleRate) != ASE_OK)
            return -6;
        printf("ASIOGetSampleRate (sampleRate: %f);\n", info->sampleRate);
    }

    ASIOGetLatencies(&info->inputLatency, &info->outputLatency);

    // The channel table has room for the first kAsioMaxChannelEntries outputs only.
    const long described = Smaller(info->outputChannels, kAsioMaxChannelEntries);
    // A probe makes no buffers, so this pass is its only source of channel names and types;
    // AsioCreateBuffers asks again for the channels it uses.
    for (long i = 0; i < described; ++i) {
        info->channelInfos[i].channel = i;
        info->channelInfos[i].isInput = ASIOFalse;
        ASIOGetChannelInfo(&info->channelInfos[i]);
    }

    // No block is pending yet: the call serves only to learn whether the driver supports the
    // notification.
    info->postOutput = ASIOOutputReady() == ASE_OK;
    printf("ASIOOutputReady(); - %s\n", info->postOutput ? "Supported" : "Not supported");
    return 0;
}

bool AsioCreateBuffers(AsioDriverInfo* info)
{
    info->inputBuffers = 0;
    // Limited to the size of bufferInfos; a negative channel count becomes 0 and is refused below.
    info->outputBuffers = info->outputChannels < 0 ? 0 : Smaller(info->outputChannels, kAsioMaxOutputBuffers);
    if (info->outputBuffers == 0 || info->preferredSize < 1)
        return false;
    // Each block is rendered into the host's channel buffers first: no longer block.
    if (info->preferredSize > kChannelBufferFrames)
        info->preferredSize = kChannelBufferFrames;
    // Only outputs are requested. The driver fills in both half pointers of each entry during
    // ASIOCreateBuffers.
    for (long i = 0; i < info->outputBuffers; ++i) {
        info->bufferInfos[i].isInput = ASIOFalse;
        info->bufferInfos[i].channelNum = i;
        info->bufferInfos[i].buffers[0] = nullptr;
        info->bufferInfos[i].buffers[1] = nullptr;
    }
    bool ok = ASIOCreateBuffers(info->bufferInfos, info->outputBuffers, info->preferredSize, &g_callbacks) ==
              ASE_OK;
    if (!ok)
        return false;
    // Rewrites channelInfos so that entry i describes the same channel as bufferInfos entry i,
    // which the width choice and the audio thread rely on. The "&& ok" stands last so that each
    // channel is still asked after one has failed.
    for (long i = 0; i < info->outputBuffers; ++i) {
        info->channelInfos[i].channel = info->bufferInfos[i].channelNum;
        info->channelInfos[i].isInput = info->bufferInfos[i].isInput;
        ok = ASIOGetChannelInfo(&info->channelInfos[i]) == ASE_OK && ok;
    }
    // Asked again because the latencies can depend on the buffer size that has just been set.
    ok = ASIOGetLatencies(&info->inputLatency, &info->outputLatency) == ASE_OK && ok;
    printf("ASIOGetLatencies (input: %d, output: %d);\n", int(info->inputLatency), int(info->outputLatency));
    return ok;
}

// ---- Callbacks (the driver's thread) -----------------------------------------------------

void AsioBufferSwitch(long index, ASIOBool processNow)
{
    // For drivers that call without time information: a time record is built here and passed on,
    // so both callbacks share one signalling path. If the position query fails, the flags stay 0
    // and mark the times as not valid.
    ASIOTime time = {};
    if (ASIOGetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) == ASE_OK)
        time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
    AsioBufferSwitchTimeInfo(&time, index, processNow);
}

ASIOTime* AsioBufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool processNow)
{
    // The exchange returns the old value, so exactly one call sees 0 and writes the log.
    if (InterlockedExchange(&g_callbackLogged, 1) == 0) {
        CLogFile log("c:\\debugVi.log");
        log.Print(
            "asio callback thread: handle: %x, id: %x, GetThreadPriority(): %d, GetPriorityClass() = %x\r\n",
            unsigned(reinterpret_cast<uintptr_t>(GetCurrentThread())), unsigned(GetCurrentThreadId()),
            GetThreadPriority(GetCurrentThread()), unsigned(GetPriorityClass(GetCurrentProcess())));
    }
    // Any other index would read past the two events.
    if (index == 0 || index == 1) {
        HANDLE event = g_halfEvents[index];
        if (event != nullptr)
            SetEvent(event);
    }
    if (g_postOutput != 0)
        ASIOOutputReady();
    return nullptr;
}

void AsioSampleRateDidChange(ASIOSampleRate) {}

long AsioMessages(long selector, long value, void*, double*)
{
    switch (selector) {
    // The selector asked about is in value; 1 tells the driver that it may send it.
    case kAsioSelectorSupported:
        return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                       value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo ||
                       value == kAsioSupportsTimeCode || value == kAsioSupportsInputMonitor
                   ? 1
                   : 0;
    // Version 2 of the ASIO host interface, the one that has the time-information callback.
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
    case kAsioLatenciesChanged:
    case kAsioResyncRequest:
    // Answering 1 here lets the driver call AsioBufferSwitchTimeInfo instead of AsioBufferSwitch.
    case kAsioSupportsTimeInfo:
        // A reset or a latency change is acknowledged; the main window has no handling
        // of its own for either.
        return 1;
    default:
        return 0;
    }
}

// ---- The audio thread ----------------------------------------------------------------------

DWORD WINAPI AsioThreadProc(LPVOID param)
{
    auto* host = static_cast<CStandaloneHost*>(param);
    // The thread loads its driver through a list of its own, since OnAsioReset below replaces the
    // host's list while this driver is in use.
    CAsioDriverList drivers;
    char name[MAX_PATH] = {};
    host->GetAsioDriverName(name);

    // After a failed set-up the counts are then 0 and the pointers null, with nothing left from an
    // earlier run.
    memset(&g_info, 0, sizeof(g_info));
    bool ready = false;
    int width = -1;
    if (drivers.LoadDriver(name) && ASIOInit(&g_info.driverInfo) == ASE_OK) {
        g_info.requestedRate = host->GetSampleRateSetting();
        if (AsioInitStaticData(&g_info) == 0) {
            // The configuration shows the rate the driver really runs at next time; the
            // instrument keeps the rate it was given until audio starts again.
            const int rate = int(g_info.sampleRate);
            if (rate != g_info.requestedRate)
                WriteSettingDword(SettingId::OutputSampleRateASIO, DWORD(rate));
            if (AsioCreateBuffers(&g_info)) {
                // Replaces the block size Run took from the settings, before the driver starts.
                // With a setting of 1024 and a driver that prefers 256, the instrument renders 256
                // frames per switch.
                host->SetBlockSize(int(g_info.preferredSize));
                // A sample type the host cannot write is refused, not played as noise,
                // and never stored as a width.
                width = host->GetAsioSampleWidth(&g_info);
                if (width > 0) {
                    // This also writes the settings row, so the stored width follows the driver.
                    host->SetBitWidth(width);
                    ready = true;
                }
            }
            // Runs even when the buffers could not be made, because the driver's channel count is
            // already known by then.
            host->OnAsioReset();
        }
    }
    InterlockedExchange(&g_postOutput, g_info.postOutput ? 1 : 0);
    // The thread does not end on failure: it enters the loop with no channels to write and waits
    // there for Quit.
    if (!ready)
        PostHostErrorMessage(IDS_DEVICE_FAILED);

    HANDLE halves[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                        CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    // Published before ASIOStart, so that the very first buffer switch finds its event.
    g_halfEvents[0] = halves[0];
    g_halfEvents[1] = halves[1];
    // The wait index follows this layout: 0 and 1 are the halves, then the control events from 2,
    // so Quit is 2, Stop 3 and Run 5.
    HANDLE waits[2 + kControlEventCount] = {halves[0], halves[1]};
    for (int i = 0; i < kControlEventCount; ++i)
        waits[2 + i] = host->GetControlEvent(i);

    if (ready)
        ASIOStart();

    // The driver's halves of each channel the host writes: only channels with a buffer
    // and of the sample type the width writes; the others stay silent.
    void* destinations[2][kMaxHostChannels] = {};
    // The smallest limit wins: a host set to 8 channels on a driver with 2 buffers writes 2. When
    // set-up failed the count is 0 and the width of -1 is never looked at.
    const long channels =
        ready ? Smaller(Smaller(host->GetChannelCount(), g_info.outputBuffers), kMaxHostChannels) : 0;
    for (long c = 0; c < channels; ++c) {
        if (g_info.channelInfos[c].type != SampleTypeOfWidth(width))
            continue;
        destinations[0][c] = g_info.bufferInfos[c].buffers[0];
        destinations[1][c] = g_info.bufferInfos[c].buffers[1];
    }

    enum
    {
        kStopped = 0,
        kPaused = 2,
        kRunning = 3,
    };
    // The driver was started above, so the Run signal left by StartAudioThread finds this mode and
    // does not start it twice.
    int mode = kRunning;
    bool leave = false;
    while (!leave) {
        const DWORD which = WaitForMultipleObjects(2 + kControlEventCount, waits, FALSE, INFINITE);
        switch (which) {
        case WAIT_OBJECT_0:
        case WAIT_OBJECT_0 + 1: {
            const int half = int(which - WAIT_OBJECT_0);
            // Reset before rendering: a switch to this half that arrives during the render sets
            // the event again and is not lost.
            ResetEvent(halves[half]);
            if (ready)
                host->RenderDeinterleaved(destinations[half]);
            break;
        }
        case WAIT_OBJECT_0 + 2 + kEventQuit:
            ASIOStop();
            mode = kStopped;
            leave = true;
            break;
        // The thread, the driver and its buffers stay, so a later Run can restart without a new
        // set-up.
        case WAIT_OBJECT_0 + 2 + kEventStop:
            ASIOStop();
            mode = kStopped;
            break;
        case WAIT_OBJECT_0 + 2 + kEventPause:
            mode = kPaused;
            break;
        case WAIT_OBJECT_0 + 2 + kEventRun:
            // Only a stopped driver is started again; a pause leaves it running.
            if (mode == kStopped && ready)
                ASIOStart();
            mode = kRunning;
            break;
        case WAIT_OBJECT_0 + 2 + kEventSpare:
            break;
        // A failed wait ends the thread; otherwise the loop would spin on the same error.
        default:
            leave = true;
            break;
        }
    }

    // The order matters: the driver gives up its buffers, then the callbacks lose the events, and
    // only then are the handles closed. Closed earlier, a late callback could signal a dead
    // handle.
    ASIODisposeBuffers();
    g_halfEvents[0] = nullptr;
    g_halfEvents[1] = nullptr;
    InterlockedExchange(&g_postOutput, 0);
    CloseHandle(halves[0]);
    CloseHandle(halves[1]);
    // Last, because the ASIO calls above need the driver still loaded.
    drivers.RemoveCurrentDriver();
    return 0;
}

// ---- The host's driver questions ---------------------------------------------------------

void CStandaloneHost::ResetAsioDriverList()
{
    // The old list is destroyed before the new one is built; the assignment alone would let both
    // exist for a moment.
    m_asioDrivers.reset();
    m_asioDrivers = std::make_unique<CAsioDriverList>();
}

bool CStandaloneHost::LoadAsioDriver(int index, AsioDriverInfo* info)
{
    if (info == nullptr)
        return false;
    memset(info, 0, sizeof(*info));
    if (m_asioDrivers == nullptr ||
        !m_asioDrivers->GetDriverName(index, info->driverName, kAsioDriverNameLen))
        return false;
    if (!m_asioDrivers->LoadDriver(info->driverName))
        return false;
    if (ASIOInit(&info->driverInfo) != ASE_OK) {
        // From a successful LoadDriver on, each way out unloads the driver again, here and after
        // the questions.
        m_asioDrivers->RemoveCurrentDriver();
        return false;
    }
    info->requestedRate = 0;
    // No buffers are made, so outputBuffers stays 0 and GetAsioSampleWidth gives -1 for a probed
    // record.
    const bool ok = AsioInitStaticData(info) == 0;
    m_asioDrivers->RemoveCurrentDriver();
    return ok;
}

void CStandaloneHost::StartAsioThread(bool start)
{
    // Handles the thread alone: settings, channel buffers and MIDI input stay as Run left them.
    if (start)
        StartAudioThread(kInterfaceAsio);
    else
        StopAudioThread();
}

int CStandaloneHost::GetAsioSampleWidth(const AsioDriverInfo* info)
{
    if (info == nullptr)
        return -1;
    // Only the buffers that were made are looked at: the rest of the table is not the
    // driver's. Big-endian types would need swapped bytes, which the conversion does not do.
    const long count = Smaller(info->outputBuffers, kAsioMaxChannelEntries);
    // The first output of a writable type decides for all. If it is 32-bit and the next one
    // 16-bit, the result is 32 and the thread leaves the 16-bit channel without a destination.
    for (long i = 0; i < count; ++i) {
        if (info->bufferInfos[i].isInput != ASIOFalse)
            continue;
        if (info->channelInfos[i].type == ASIOSTInt16LSB)
            return 16;
        if (info->channelInfos[i].type == ASIOSTInt32LSB)
            return 32;
    }
    return -1;
}

bool CStandaloneHost::ShowAsioControlPanel(int index)
{
    char name[kAsioDriverNameLen] = {};
    if (m_asioDrivers == nullptr || !m_asioDrivers->GetDriverName(index, name, sizeof(name)))
        return false;
    if (!m_asioDrivers->LoadDriver(name))
        return false;
    const bool ok = ASIOControlPanel() == ASE_OK;
    m_asioDrivers->RemoveCurrentDriver();
    return ok;
}

void CStandaloneHost::GetAsioDriverName(char* text) const
{
    if (text == nullptr)
        return;
    text[0] = 0;
    // The buffer must hold MAX_PATH bytes; one is held back for the closing zero written below.
    DWORD size = MAX_PATH - 1;
    if (!ReadSettingValue(SettingId::ActiveASIODriver, text, &size))
        text[0] = 0;
    text[MAX_PATH - 1] = 0;
}

void CStandaloneHost::OnAsioReset()
{
    // The list is rebuilt first, so it is already current if the instrument calls back during the
    // request.
    ResetAsioDriverList();
    VstDispatch(m_effect, effVendorSpecific, kVendorRequeryChannels);
}

const char* CStandaloneHost::GetAsioChannelName(int channel) const
{
    // Before the audio thread has questioned a driver the output count is 0, so the answer is an
    // empty text. Otherwise the pointer leads into g_info, which the next start clears.
    if (channel < 0 || channel >= kAsioMaxChannelEntries || channel >= g_info.outputChannels)
        return "";
    return g_info.channelInfos[channel].name;
}
