/*
 * Opens a render pin on a kernel-streaming device and keeps it fed with blocks the host renders.
 * The enumeration fills m_ksDevices, the thread procedure takes the device the stored setting
 * names, and the render loop opens the pin, first with the extensible format and then with plain
 * PCM. One wait covers the packet events and the host's control events, so rendering and pin state
 * changes take turns on a single thread. The packet records and their buffer belong to the loop
 * and must outlast every queued write.
 */
#include "host/KsRender.h"

#include <ks.h>
#include <ksmedia.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/AsioDriverInfo.h"
#include "host/HostResources.h"
#include "host/StandaloneHost.h"
#include "platform/ks/KsEnumFilters.h"
#include "platform/ks/KsGuids.h"
#include "utils/Settings.h"

namespace {

// How long a stopped device gets to hand its queued packets back.
constexpr DWORD kKsPacketReturnMs = 2000;

// The sample takes exactly `bits` here, with no wider container: 16 bits at 44100 give a 4-byte
// frame and 176400 bytes a second, 24 bits a 6-byte frame.
void BuildTwoChannelPcm(WAVEFORMATEX* format, int rate, int bits)
{
    memset(format, 0, sizeof(*format));
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = 2;
    format->nSamplesPerSec = DWORD(rate);
    format->wBitsPerSample = WORD(bits);
    format->nBlockAlign = WORD(2 * bits / 8);
    format->nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
}

} // namespace

int ValidKsBitWidth(int width)
{
    // The bit-depth table shares its row type with the rate table, so `rate` holds a bit width
    // here.
    for (const tRateBit& row : BitDepthTable) {
        if (row.rate == width)
            return width;
    }
    return 16;
}

int KsContainerBits(int width)
{
    return width > 16 ? 32 : width;
}

void BuildKsWaveFormat(WAVEFORMATEXTENSIBLE* format, int channels, int rate, int width, bool extensible)
{
    memset(format, 0, sizeof(*format));
    const int container = KsContainerBits(width);
    WAVEFORMATEX& f = format->Format;
    f.nChannels = WORD(channels);
    f.nSamplesPerSec = DWORD(rate);
    // Sizes follow the container, not the valid width: two channels of 24 bits lie in 32-bit
    // containers, so a frame is 8 bytes and 48000 Hz needs 384000 bytes a second.
    f.nBlockAlign = WORD(channels * container / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = WORD(container);
    if (!extensible) {
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.cbSize = 0;
        return;
    }
    f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The 22 bytes that follow the WAVEFORMATEX part: 2 for the samples union, 4 for the channel
    // mask, 16 for the subformat GUID.
    f.cbSize = 22;
    format->Samples.wValidBitsPerSample = WORD(width);
    format->dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    format->SubFormat = kKsSubtypePcm;
}

int GetKsDeviceFormats(const IKsRenderFilter* filter)
{
    int mask = 0;
    if (filter == nullptr)
        return 0;
    for (int pin = 0; pin < filter->GetRenderPinCount(); ++pin) {
        int rate = 32000;
        int bits = 16;
        // Rates are probed at this one bit depth and depths at this one rate, so two bits in the
        // mask do not promise that the pair works together.
        filter->GetMinRange(pin, &rate, &bits);
        WAVEFORMATEX format;
        for (const tRateBit& row : SampleRateTable) {
            BuildTwoChannelPcm(&format, row.rate, bits);
            if (filter->IsFormatSupported(pin, &format))
                mask |= row.bit;
        }
        for (const tRateBit& row : BitDepthTable) {
            BuildTwoChannelPcm(&format, rate, row.rate);
            if (filter->IsFormatSupported(pin, &format))
                mask |= row.bit;
        }
    }
    return mask;
}

bool RunKsRenderLoop(CStandaloneHost* host, IKsRenderFilter* filter)
{
    const int frames = host->GetBlockSize();
    const int rate = host->GetSampleRateSetting();
    // A stored width this path cannot write (an old driver setting left -1 there) is
    // replaced by 16, so that the pin's format and the blocks written agree.
    const int width = ValidKsBitWidth(host->GetBitWidth());
    if (width != host->GetBitWidth())
        host->SetBitWidth(width);
    const int channels = 2;
    const int container = KsContainerBits(width);

    WAVEFORMATEXTENSIBLE format;
    BuildKsWaveFormat(&format, channels, rate, width, true);
    // The report names the device's answer to the last attempt.
    HRESULT result = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    // Without a filter both attempts are skipped, and the report shows the error preset above.
    IKsRenderPin* pin = filter != nullptr ? filter->CreateRenderPin(&format.Format, &result) : nullptr;
    if (pin == nullptr && filter != nullptr) {
        // Rate and container stay the same in the fallback, so the block size computed below fits
        // whichever format was accepted.
        BuildKsWaveFormat(&format, channels, rate, width, false);
        pin = filter->CreateRenderPin(&format.Format, &result);
    }
    if (pin == nullptr) {
        printf("Error: %s.  hr = 0x%08x\n\n", "No pins available for rendering", unsigned(result));
        fflush(stdout);
        PostHostErrorMessage(IDS_DEVICE_FAILED);
        return false;
    }

    pin->Reset();
    const size_t blockBytes = size_t(frames) * size_t(channels) * size_t(container) / 8;
    // The headers keep raw pointers into this buffer, so it must not be resized after they are
    // set. A block of 512 frames in 32-bit containers is 4096 bytes, the whole buffer 16384.
    std::vector<unsigned char> buffer(blockBytes * kKsPacketCount, 0);
    KSSTREAM_HEADER headers[kKsPacketCount] = {};
    OVERLAPPED overlapped[kKsPacketCount] = {};
    HANDLE waits[kKsPacketCount + kControlEventCount] = {};
    for (int i = 0; i < kKsPacketCount; ++i) {
        headers[i].Size = sizeof(KSSTREAM_HEADER);
        headers[i].PresentationTime.Numerator = 1;
        headers[i].PresentationTime.Denominator = 1;
        headers[i].FrameExtent = ULONG(blockBytes);
        headers[i].DataUsed = ULONG(blockBytes);
        headers[i].Data = buffer.data() + size_t(i) * blockBytes;
        // Auto-reset and initially unsignalled: a wait that returns for a packet clears its event,
        // and nothing is rendered until a control event primes the packets.
        overlapped[i].hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        waits[i] = overlapped[i].hEvent;
    }
    // Control events follow the packets because the wait reports the lowest signalled index;
    // subtracting kKsPacketCount gives the control event's number.
    for (int i = 0; i < kControlEventCount; ++i)
        waits[kKsPacketCount + i] = host->GetControlEvent(i);

    auto refill = [&](int i) {
        host->RenderInterleaved(headers[i].Data);
        pin->WriteData(&headers[i], &overlapped[i]);
    };

    int state = kKsStateStop;
    bool leave = false;
    while (!leave) {
        const DWORD which =
            WaitForMultipleObjects(kKsPacketCount + kControlEventCount, waits, FALSE, INFINITE);
        if (which < WAIT_OBJECT_0 + kKsPacketCount) {
            // Packets handed back by a stopped pin end here; refilling them would queue new data
            // on it.
            if (state == kKsStateStop)
                continue;
            const int i = int(which - WAIT_OBJECT_0);
            refill(i);
            // Packets that came back while this one was rendered go out at once.
            for (int j = i + 1; j < kKsPacketCount; ++j) {
                // A packet never written still has Internal 0, not STATUS_PENDING, so after
                // priming the wake for packet 0 also sends 1, 2 and 3, in order.
                if (overlapped[j].Internal != STATUS_PENDING)
                    refill(j);
            }
            continue;
        }
        switch (int(which - WAIT_OBJECT_0) - kKsPacketCount) {
        case kEventQuit:
            leave = true;
            break;
        case kEventStop:
            state = kKsStateStop;
            pin->SetState(kKsStateStop);
            break;
        case kEventPause:
        case kEventRun: {
            // From stop, all four packets are primed at once.
            if (state == kKsStateStop) {
                // The set events look like completions and take the ordinary refill branch. From
                // pause to run the packets are already in circulation and need no priming.
                for (int i = 0; i < kKsPacketCount; ++i)
                    SetEvent(overlapped[i].hEvent);
            }
            state = which - WAIT_OBJECT_0 - kKsPacketCount == DWORD(kEventRun) ? kKsStateRun : kKsStatePause;
            pin->SetState(state);
            break;
        }
        case kEventSpare:
            break;
        default:
            // A failed wait lands here too: WAIT_FAILED turns into -1, less 4 gives -5, and the
            // loop ends instead of spinning.
            leave = true;
            break;
        }
    }

    pin->SetState(kKsStatePause);
    pin->SetState(kKsStateStop);
    // A stopped device hands every queued packet back, and writes each one's status into
    // its record as it does: the records and the buffer must outlive the writes.
    HANDLE pending[kKsPacketCount];
    DWORD pendingCount = 0;
    for (const OVERLAPPED& o : overlapped) {
        // Only packets still in flight are waited for. The event of a finished one may already
        // have been cleared by the main wait, and waiting for all would then run into the timeout.
        if (o.Internal == STATUS_PENDING)
            pending[pendingCount++] = o.hEvent;
    }
    if (pendingCount > 0)
        WaitForMultipleObjects(pendingCount, pending, TRUE, kKsPacketReturnMs);
    pin->ClosePin();
    filter->RemovePin(pin);
    for (OVERLAPPED& o : overlapped)
        CloseHandle(o.hEvent);
    return true;
}

DWORD WINAPI KsRenderThreadProc(LPVOID param)
{
    auto* host = static_cast<CStandaloneHost*>(param);
    // With no device the loop reports that no pin could be opened, and the thread ends.
    RunKsRenderLoop(host, host->FindWaveOutDevice());
    return 0;
}

// ---- The host's kernel-streaming devices ------------------------------------------------

void CStandaloneHost::EnumerateKsRenderDevices()
{
    // These pointers came from the enumerator that the next line replaces, so they are dropped
    // first.
    m_ksDevices.clear();
    m_ksFilters = std::make_unique<CKsEnumFilters>();
    m_ksFilters->EnumFilters(kKsCategoryAudio, &kKsCategoryRender, 1);
    for (int i = 0; i < m_ksFilters->GetCount(); ++i)
        m_ksDevices.push_back(m_ksFilters->GetFilter(i));
}

void CStandaloneHost::SetKsRenderDevices(const std::vector<IKsRenderFilter*>& devices)
{
    // Only pointers are copied: the caller's devices must live as long as the host may use them.
    m_ksDevices = devices;
}

IKsRenderFilter* CStandaloneHost::FindWaveOutDevice() const
{
    if (m_ksDevices.empty())
        return nullptr;
    char name[MAX_PATH] = {};
    // One byte is held back so that the zero-filled name stays terminated even when the value
    // fills the rest.
    DWORD size = sizeof(name) - 1;
    if (ReadSettingValue(SettingId::WaveOutDrv132, name, &size) && name[0] != 0) {
        for (IKsRenderFilter* device : m_ksDevices) {
            if (lstrcmpiA(device->GetFriendlyName(), name) == 0)
                return device;
        }
    }
    // Used when no name is stored and also when no present device bears the stored one.
    return m_ksDevices.front();
}
