// The kernel-streaming render loop against a fake render device: the pin opened with
// the extensible format or the plain PCM fallback, four packets primed at once when
// audio runs, each packet refilled with a fresh block when the device hands it back,
// completions ignored while stopped, the error reported when no pin takes either
// format, and the device's format mask asked from each pin's smallest data range; then
// the program's own path: the device chosen by its stored name, played through the
// host's audio thread, and the error when no device exists.
#include <gtest/gtest.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/HostResources.h"
#include "host/KsRender.h"
#include "host/StandaloneHost.h"
#include "tests/host/FakeKsDevice.h"
#include "tests/host/HostErrorWindow.h"
#include "tests/host/HostFixture.h"
#include "utils/Settings.h"

namespace {

constexpr int kFrames = 1024;

struct tLoopRun
{
    CStandaloneHost* host = nullptr;
    IKsRenderFilter* filter = nullptr;
    bool result = false;
};

DWORD WINAPI LoopThread(LPVOID param)
{
    auto* run = static_cast<tLoopRun*>(param);
    run->result = RunKsRenderLoop(run->host, run->filter);
    return 0;
}

// What the process writes to its standard output while it lives, read back by Take.
class CConsoleCapture
{
public:
    CConsoleCapture()
    {
        char folder[MAX_PATH];
        GetTempPathA(sizeof folder, folder);
        GetTempFileNameA(folder, "out", 0, m_path);
        fflush(stdout);
        m_saved = _dup(1);
        const int file = _open(m_path, _O_WRONLY | _O_TRUNC | _O_BINARY);
        _dup2(file, 1);
        _close(file);
    }
    ~CConsoleCapture()
    {
        Restore();
        DeleteFileA(m_path);
    }
    CConsoleCapture(const CConsoleCapture&) = delete;
    CConsoleCapture& operator=(const CConsoleCapture&) = delete;
    std::string Take()
    {
        Restore();
        std::string text;
        if (FILE* in = fopen(m_path, "rb")) {
            char buffer[512];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
                text.append(buffer, n);
            fclose(in);
        }
        return text;
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        fflush(stdout);
        _dup2(m_saved, 1);
        _close(m_saved);
        m_saved = -1;
    }
    char m_path[MAX_PATH] = {};
    int m_saved = -1;
};

} // namespace

class HostKsTest : public CHostTest
{
protected:
    void SetUp() override
    {
        CHostTest::SetUp();
        ASSERT_TRUE(m_errors.Open());
        m_log = LoadFake();
        ASSERT_NE(m_log, nullptr);
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kFakePatternFrames; ++i)
                m_log->pattern[c][i] = float(i - 32) / 40.0f * (c == 0 ? 1.0f : -0.5f);
        }
    }
    void TearDown() override
    {
        m_errors.Close();
        CHostTest::TearDown();
    }

    // Starts audio with the render loop on its own thread over `filter` (the host
    // starts none of its own).
    void Start(CStandaloneHost& host, CFakeKsFilter& filter)
    {
        SetHostAudioThreadProc(kInterfaceKernelStreaming, nullptr);
        host.Run(true);
        m_run = {&host, &filter, false};
        m_thread = CreateThread(nullptr, 0, &LoopThread, &m_run, 0, nullptr);
        ASSERT_NE(m_thread, nullptr);
    }
    void Quit(CStandaloneHost& host)
    {
        SetEvent(host.GetControlEvent(kEventQuit));
        ASSERT_EQ(WaitForSingleObject(m_thread, 20000), WAIT_OBJECT_0);
        CloseHandle(m_thread);
        m_thread = nullptr;
        host.Run(false);
    }
    static int Writes(const CFakeKsFilter& filter)
    {
        EnterCriticalSection(const_cast<CRITICAL_SECTION*>(&filter.m_lock));
        const int n = int(filter.m_pin.m_writes.size());
        LeaveCriticalSection(const_cast<CRITICAL_SECTION*>(&filter.m_lock));
        return n;
    }

    // Whether the loop has put the pin into the stop state last.
    static bool Stopped(const CFakeKsFilter& filter)
    {
        EnterCriticalSection(const_cast<CRITICAL_SECTION*>(&filter.m_lock));
        const bool stopped = !filter.m_pin.m_states.empty() && filter.m_pin.m_states.back() == kKsStateStop;
        LeaveCriticalSection(const_cast<CRITICAL_SECTION*>(&filter.m_lock));
        return stopped;
    }
    // `blocks` whole blocks of the instrument's samples, 16-bit interleaved.
    void ExpectPlayedBlocks(const std::vector<unsigned char>& played, size_t blocks) const
    {
        ASSERT_EQ(played.size(), blocks * kFrames * 4);
        for (size_t i = 0; i < played.size() / 4; ++i) {
            int16_t pair[2];
            memcpy(pair, played.data() + i * 4, 4);
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(pair[c], int16_t(ConvertedSample(m_log->pattern[c][i % kFakePatternFrames]) >> 16))
                    << "frame " << i << " channel " << c;
        }
    }

    CHostErrorWindow m_errors;
    tLoopRun m_run;
    HANDLE m_thread = nullptr;
};

TEST_F(HostKsTest, RunPrimesFourPacketsAndEachReturnedPacketIsRefilled)
{
    CFakeKsFilter filter;
    CStandaloneHost host(FakePath().c_str(), nullptr);
    Start(host, filter);
    SetEvent(host.GetControlEvent(kEventRun));
    ASSERT_TRUE(WaitUntil([&] { return Writes(filter) == 4; }));
    const WAVEFORMATEXTENSIBLE& f = filter.m_pin.m_format;
    EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(f.Format.nChannels, 2);
    EXPECT_EQ(f.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(f.Format.wBitsPerSample, 16);
    EXPECT_EQ(f.Format.nBlockAlign, 4);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 48000u * 4);
    EXPECT_EQ(f.Format.cbSize, 22);
    EXPECT_EQ(f.Samples.wValidBitsPerSample, 16);
    EXPECT_EQ(f.dwChannelMask, 3u);
    EXPECT_EQ(filter.m_pin.m_resets, 1);
    // The four quarters of one buffer, in order.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(static_cast<const unsigned char*>(filter.m_pin.m_writes[size_t(i)]) -
                      static_cast<const unsigned char*>(filter.m_pin.m_writes[0]),
                  i * kFrames * 4);

    // Each packet handed back goes out again with the next block.
    for (int n = 0; n < 8; ++n) {
        ASSERT_TRUE(filter.m_pin.CompleteOldest());
        ASSERT_TRUE(WaitUntil([&] { return Writes(filter) == 5 + n; })) << n;
        EXPECT_EQ(filter.m_pin.m_writes[size_t(4 + n)], filter.m_pin.m_writes[size_t(n % 4)]);
    }
    Quit(host);
    EXPECT_TRUE(m_run.result);
    EXPECT_EQ(m_log->processCount, 12) << "one block per packet written";
    const std::vector<int> states = filter.m_pin.m_states;
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), kKsStateRun);
    EXPECT_EQ(states[states.size() - 2], kKsStatePause);
    EXPECT_EQ(states.back(), kKsStateStop);
    EXPECT_TRUE(filter.m_pin.m_closed);
    EXPECT_EQ(filter.m_removed, 1);
    EXPECT_TRUE(m_errors.Take().empty());

    // What the device played: the instrument's samples, 16-bit interleaved, block after block.
    ExpectPlayedBlocks(filter.m_pin.m_played, 8);
}

TEST_F(HostKsTest, StopIgnoresReturnedPacketsAndRunPrimesAllFourAgain)
{
    CFakeKsFilter filter;
    CStandaloneHost host(FakePath().c_str(), nullptr);
    Start(host, filter);
    SetEvent(host.GetControlEvent(kEventRun));
    ASSERT_TRUE(WaitUntil([&] { return Writes(filter) == 4; }));
    SetEvent(host.GetControlEvent(kEventStop));
    ASSERT_TRUE(WaitUntil([&] { return Stopped(filter); }));
    while (filter.m_pin.CompleteOldest()) {
    }
    // Nothing to wait for: a refill would come at once, and the pause that follows is
    // only seen after every packet event before it.
    SetEvent(host.GetControlEvent(kEventSpare));
    Sleep(50);
    EXPECT_EQ(Writes(filter), 4) << "a packet returned while stopped was refilled";
    SetEvent(host.GetControlEvent(kEventRun));
    ASSERT_TRUE(WaitUntil([&] { return Writes(filter) == 8; }));
    Quit(host);
    EXPECT_EQ(m_log->processCount, 8);
}

TEST_F(HostKsTest, ThePinIsClosedOnlyOnceEveryPacketIsBack)
{
    CFakeKsFilter filter;
    filter.m_pin.m_returnOnStop = false;
    CStandaloneHost host(FakePath().c_str(), nullptr);
    Start(host, filter);
    SetEvent(host.GetControlEvent(kEventRun));
    ASSERT_TRUE(WaitUntil([&] { return Writes(filter) == 4; }));
    SetEvent(host.GetControlEvent(kEventQuit));
    ASSERT_TRUE(WaitUntil([&] { return Stopped(filter); }));
    // The device hands the packets back late; only then may their records go.
    while (filter.m_pin.CompleteOldest()) {
    }
    Quit(host);
    EXPECT_TRUE(filter.m_pin.m_closed);
    EXPECT_EQ(filter.m_pin.m_pendingAtClose, 0);
    EXPECT_EQ(Writes(filter), 4);
}

TEST_F(HostKsTest, PinFormatsNameTheContainerTheBuffersHave)
{
    struct tCase
    {
        int width; // row 138
        bool extensible;
        WORD tag;
        WORD container;
        WORD valid;
    };
    const tCase cases[] = {
        {16, true, WAVE_FORMAT_EXTENSIBLE, 16, 16},
        {20, true, WAVE_FORMAT_EXTENSIBLE, 32, 20},
        {24, true, WAVE_FORMAT_EXTENSIBLE, 32, 24},
        {32, true, WAVE_FORMAT_EXTENSIBLE, 32, 32},
        {16, false, WAVE_FORMAT_PCM, 16, 0},
        {20, false, WAVE_FORMAT_PCM, 32, 0},
        {24, false, WAVE_FORMAT_PCM, 32, 0},
        {32, false, WAVE_FORMAT_PCM, 32, 0},
        // A width the path does not write is taken as 16, and stored so.
        {-1, true, WAVE_FORMAT_EXTENSIBLE, 16, 16},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.extensible ? " extensible" : " pcm"));
        WriteSettingDword(SettingId::BitWidth138, DWORD(c.width));
        CFakeKsFilter filter;
        filter.m_acceptExtensible = c.extensible;
        CStandaloneHost host(FakePath().c_str(), nullptr);
        Start(host, filter);
        SetEvent(host.GetControlEvent(kEventRun));
        ASSERT_TRUE(WaitUntil([&] { return Writes(filter) == 4; }));
        ASSERT_TRUE(filter.m_pin.CompleteOldest());
        ASSERT_TRUE(WaitUntil([&] { return Writes(filter) == 5; }));
        Quit(host);
        EXPECT_EQ(ReadSettingDword(SettingId::BitWidth138, 0), DWORD(c.width < 0 ? 16 : c.width));
        EXPECT_EQ(filter.m_createAttempts, c.extensible ? 1 : 2);
        const WAVEFORMATEXTENSIBLE& f = filter.m_pin.m_format;
        EXPECT_EQ(f.Format.wFormatTag, c.tag);
        EXPECT_EQ(f.Format.wBitsPerSample, c.container);
        EXPECT_EQ(f.Format.nBlockAlign, 2 * c.container / 8);
        EXPECT_EQ(f.Format.nAvgBytesPerSec, 48000u * f.Format.nBlockAlign);
        EXPECT_EQ(f.Format.cbSize, c.extensible ? 22 : 0);
        if (c.extensible) {
            EXPECT_EQ(f.Samples.wValidBitsPerSample, c.valid);
        }
        // One block of frames in each packet, in the container the format names.
        const std::vector<unsigned char>& played = filter.m_pin.m_played;
        ASSERT_EQ(played.size(), size_t(kFrames) * f.Format.nBlockAlign);
        for (size_t i = 0; i < kFrames; ++i) {
            const float left = m_log->pattern[0][i % kFakePatternFrames];
            if (c.container == 32) {
                int32_t v;
                memcpy(&v, played.data() + i * 8, 4);
                ASSERT_EQ(v, ConvertedSample(left)) << "frame " << i;
            } else {
                int16_t v;
                memcpy(&v, played.data() + i * 4, 2);
                ASSERT_EQ(v, int16_t(ConvertedSample(left) >> 16)) << "frame " << i;
            }
        }
        FreeLibrary(m_fake);
        m_log = LoadFake();
        ASSERT_NE(m_log, nullptr);
        m_log->pattern[0][1] = 0.75f;
    }
}

// The console line names the failure the device gave: the open's own result when a pin
// took the format but would not open, "not supported" when no pin takes either format.
TEST_F(HostKsTest, NoPinForEitherFormatIsReportedAndTheThreadEnds)
{
    struct tCase
    {
        bool accept;
        HRESULT openFailure;
        const char* line;
    } cases[] = {
        {false, S_OK, "Error: No pins available for rendering.  hr = 0x80070032\n\n"},
        {true, HRESULT(0x8007001F), "Error: No pins available for rendering.  hr = 0x8007001f\n\n"},
    };
    for (const tCase& c : cases) {
        CFakeKsFilter filter;
        filter.m_acceptExtensible = c.accept;
        filter.m_acceptPcm = c.accept;
        filter.m_openFailure = c.openFailure;
        CStandaloneHost host(FakePath().c_str(), nullptr);
        CConsoleCapture console;
        Start(host, filter);
        ASSERT_EQ(WaitForSingleObject(m_thread, 20000), WAIT_OBJECT_0);
        CloseHandle(m_thread);
        m_thread = nullptr;
        EXPECT_EQ(console.Take(), c.line);
        host.Run(false);
        EXPECT_FALSE(m_run.result);
        EXPECT_EQ(filter.m_createAttempts, 2);
        EXPECT_TRUE(filter.m_pin.m_states.empty());
        EXPECT_EQ(m_log->processCount, 0);
        const std::vector<LPARAM> errors = m_errors.Take();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], IDS_DEVICE_FAILED);
    }
}

TEST_F(HostKsTest, FormatMaskAsksFromThePinsSmallestDataRange)
{
    CFakeKsFilter filter;
    filter.m_minRate = 48000;
    filter.m_minBits = 24;
    filter.m_lowestRate = 48000;
    filter.m_lowestBits = 24;
    EXPECT_EQ(GetKsDeviceFormats(&filter), 4 | 8 | 16 | 1024 | 2048);
    const std::vector<std::pair<int, int>> asked = {{32000, 24}, {44100, 24}, {48000, 24},
                                                    {88200, 24}, {96000, 24}, {48000, 16},
                                                    {48000, 20}, {48000, 24}, {48000, 32}};
    EXPECT_EQ(filter.m_asked, asked);

    CFakeKsFilter plain; // no data range: asked at 32000 Hz and 16 bits
    EXPECT_EQ(GetKsDeviceFormats(&plain), 1 | 2 | 4 | 8 | 16 | 256 | 512 | 1024 | 2048);
    ASSERT_EQ(plain.m_asked.size(), 9u);
    EXPECT_EQ(plain.m_asked[0], std::make_pair(32000, 16));
    EXPECT_EQ(plain.m_asked[5], std::make_pair(32000, 16));
    EXPECT_EQ(GetKsDeviceFormats(nullptr), 0);
}

TEST_F(HostKsTest, WaveOutDeviceIsTheOneWithTheStoredNameElseTheFirst)
{
    CFakeKsFilter first;
    first.m_name = "Speakers (Onboard)";
    CFakeKsFilter second;
    second.m_name = "Speakers (USB Audio)";
    CStandaloneHost host(FakePath().c_str(), nullptr);
    EXPECT_EQ(host.GetDeviceCount(kInterfaceKernelStreaming), 0) << "no device on this system";
    EXPECT_EQ(host.FindWaveOutDevice(), nullptr);
    WriteSettingString(SettingId::WaveOutDrv132, "Gone Device");
    EXPECT_EQ(host.GetCurrentDeviceName(), "Gone Device") << "with no device, the stored name";

    EXPECT_EQ(host.GetDeviceName(0, kInterfaceKernelStreaming), nullptr);
    EXPECT_EQ(host.GetDeviceFormats(0, kInterfaceKernelStreaming), 0);
    second.m_minRate = 48000;
    second.m_minBits = 24;
    second.m_lowestRate = 48000;
    second.m_lowestBits = 24;
    host.SetKsRenderDevices({&first, &second});
    EXPECT_EQ(host.GetDeviceCount(kInterfaceKernelStreaming), 2);
    EXPECT_STREQ(host.GetDeviceName(1, kInterfaceKernelStreaming), "Speakers (USB Audio)");
    EXPECT_EQ(host.GetDeviceName(2, kInterfaceKernelStreaming), nullptr);
    EXPECT_EQ(host.GetDeviceName(-1, kInterfaceKernelStreaming), nullptr);
    EXPECT_EQ(host.GetDeviceName(0, 2), nullptr);
    EXPECT_EQ(host.GetDeviceFormats(1, kInterfaceKernelStreaming), 4 | 8 | 16 | 1024 | 2048);
    EXPECT_EQ(host.GetDeviceFormats(0, kInterfaceKernelStreaming), 31 | 256 | 512 | 1024 | 2048);
    EXPECT_EQ(host.GetDeviceFormats(2, kInterfaceKernelStreaming), 0);
    EXPECT_EQ(host.GetDeviceCount(-1), 2);
    EXPECT_EQ(host.GetDeviceCount(kInterfaceAsio), 0);
    struct tCase
    {
        const char* stored; // null: no value
        const CFakeKsFilter* found;
    };
    const tCase cases[] = {
        {nullptr, &first},
        {"", &first},
        {"speakers (usb audio)", &second},
        {"Speakers (USB Audio)", &second},
        {"Speakers (USB Audio) 2", &first},
        {"Gone Device", &first},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(none)");
        if (c.stored != nullptr)
            WriteSettingString(SettingId::WaveOutDrv132, c.stored);
        else
            DeleteSetting(SettingId::WaveOutDrv132);
        EXPECT_EQ(host.FindWaveOutDevice(), c.found);
        EXPECT_EQ(host.GetCurrentDeviceName(), c.found->GetFriendlyName());
    }
    host.SetKsRenderDevices({});
    EXPECT_EQ(host.FindWaveOutDevice(), nullptr);
}

TEST_F(HostKsTest, TheProgramPlaysThroughTheStoredDeviceOnItsAudioThread)
{
    CFakeKsFilter other;
    other.m_name = "Onboard";
    CFakeKsFilter chosen;
    chosen.m_name = "USB Audio";
    WriteSettingString(SettingId::WaveOutDrv132, "usb audio");
    CStandaloneHost host(FakePath().c_str(), nullptr);
    host.SetKsRenderDevices({&other, &chosen});

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int before = Writes(chosen);
        // The host's own thread starts and is told to run: four packets at once.
        host.Run(true);
        ASSERT_TRUE(WaitUntil([&] { return Writes(chosen) == before + 4; }));
        for (int n = 0; n < 6; ++n) {
            ASSERT_TRUE(chosen.m_pin.CompleteOldest());
            ASSERT_TRUE(WaitUntil([&] { return Writes(chosen) == before + 5 + n; })) << n;
        }
        host.Run(false);
        EXPECT_TRUE(chosen.m_pin.m_closed);
        EXPECT_EQ(chosen.m_removed, round + 1);
        EXPECT_EQ(chosen.m_pin.m_states.back(), kKsStateStop);
        EXPECT_EQ(chosen.m_pin.m_states[chosen.m_pin.m_states.size() - 2], kKsStatePause);
    }
    EXPECT_EQ(other.m_createAttempts, 0);
    EXPECT_EQ(chosen.m_pin.m_resets, 2);
    EXPECT_TRUE(m_errors.Take().empty());

    // Every packet handed back held a whole block of the instrument's output.
    ExpectPlayedBlocks(chosen.m_pin.m_played, 12);
}

TEST_F(HostKsTest, TheProgramWithNoDeviceReportsTheErrorAndKeepsRunning)
{
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_EQ(host.GetDeviceCount(kInterfaceKernelStreaming), 0);
    host.Run(true);
    std::vector<LPARAM> errors;
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<LPARAM> more = m_errors.Take();
        errors.insert(errors.end(), more.begin(), more.end());
        return !errors.empty();
    }));
    // Stopping does not wait for a thread that never ends.
    host.Run(false);
    EXPECT_EQ(errors, std::vector<LPARAM>{IDS_DEVICE_FAILED});
    EXPECT_EQ(m_log->processCount, 0);
    // And audio can be asked for again, with the same answer.
    host.Run(true);
    ASSERT_TRUE(WaitUntil([&] { return !m_errors.Take().empty(); }));
    host.Run(false);
}
