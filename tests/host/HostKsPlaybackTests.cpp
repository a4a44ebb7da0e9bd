// The real instrument library played by the program's kernel-streaming audio thread
// into a stand-in render device: VXI.dll with the demo instrument, at bit width 24 (so
// 32-bit containers, written with full 32-bit samples), the test handing packets back one at a time as a device's clock
// would and giving a note to the MIDI input callback while it plays. Every packet the
// device got is listened to whole: silence before the note, its onset, the demo tone's
// exact waveform all through the sustain (a skipped, repeated or unwritten block breaks
// it), and the release dying away.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/StandaloneHost.h"
#include "tests/host/FakeKsDevice.h"
#include "tests/host/HarmonicFit.h"
#include "tests/host/HostFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/demo/DemoInstrument.h"
#include "utils/Settings.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace host_ks_playback_tests {

namespace {

constexpr size_t kBlock = 256;
constexpr double kRate = 48000.0;
constexpr size_t kFrameBytes = 8; // two 32-bit samples

int Writes(CFakeKsFilter& filter)
{
    EnterCriticalSection(&filter.m_lock);
    const int n = int(filter.m_pin.m_writes.size());
    LeaveCriticalSection(&filter.m_lock);
    return n;
}

// The device plays `count` more packets, each handed back only once the one before it
// has been refilled.
bool Play(CFakeKsFilter& filter, int count)
{
    for (int i = 0; i < count; ++i) {
        const int before = Writes(filter);
        if (!filter.m_pin.CompleteOldest() || !WaitUntil([&] { return Writes(filter) == before + 1; }))
            return false;
    }
    return true;
}

} // namespace

class HostKsPlaybackTest : public CHostTest
{};

TEST_F(HostKsPlaybackTest, ANoteOfTheDemoInstrumentSoundsWholeInTheDevicesPackets)
{
    CTempDir dir;
    const std::string instrument = dir.File("Demo.vxa");
    ASSERT_TRUE(MakeDemoInstrument(instrument.c_str()));
    SetSettingsProductName("Instruments\\VXI");
    WriteSettingDword(SettingId::InterfaceType, kInterfaceKernelStreaming);
    WriteSettingDword(SettingId::OutputSampleRate135, DWORD(kRate));
    WriteSettingDword(SettingId::BitWidth138, 24);
    WriteSettingDword(SettingId::UserModePluginLatency, DWORD(kBlock));
    CFakeKsFilter filter;

    int onAt = 0;
    int offAt = 0;
    {
        CStandaloneHost host(BinaryPath("VXI.dll").c_str(), nullptr);
        ASSERT_NE(host.GetEffect(), nullptr);
        ASSERT_EQ(RestoreInstrument(host, instrument), "");
        host.SetKsRenderDevices({&filter});

        host.Run(true);
        ASSERT_TRUE(WaitUntil([&] { return Writes(filter) == 4; }));
        const WAVEFORMATEXTENSIBLE& f = filter.m_pin.m_format;
        EXPECT_EQ(f.Format.nSamplesPerSec, DWORD(kRate));
        EXPECT_EQ(f.Format.wBitsPerSample, 32);
        EXPECT_EQ(f.Samples.wValidBitsPerSample, 24);
        const DWORD_PTR instance = DWORD_PTR(host.GetEffect());
        ASSERT_TRUE(Play(filter, 8));
        onAt = 8;
        CStandaloneHost::MidiInProc(nullptr, MIM_DATA, instance,
                                    0x90 | (DWORD(demo::kLowUnityNote) << 8) | (100u << 16), 0);
        ASSERT_TRUE(Play(filter, 150));
        offAt = onAt + 150;
        CStandaloneHost::MidiInProc(nullptr, MIM_DATA, instance,
                                    0x80 | (DWORD(demo::kLowUnityNote) << 8) | (64u << 16), 0);
        ASSERT_TRUE(Play(filter, 100));
        host.Run(false);
    }
    EXPECT_TRUE(filter.m_pin.m_closed);

    // Four packets were in flight: the note-on reaches the block rendered after them.
    const std::vector<unsigned char>& played = filter.m_pin.m_played;
    ASSERT_EQ(played.size(), size_t(offAt + 100) * kBlock * kFrameBytes);
    std::vector<float> channel[2];
    for (int c = 0; c < 2; ++c) {
        channel[c].resize(played.size() / kFrameBytes);
        for (size_t i = 0; i < channel[c].size(); ++i) {
            int32_t v;
            memcpy(&v, played.data() + i * kFrameBytes + size_t(c) * 4, 4);
            channel[c][i] = float(double(v) / 2147483648.0);
        }
    }
    const size_t on = size_t(onAt + 4) * kBlock;
    const size_t off = size_t(offAt + 4) * kBlock;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        ExpectDemoNoteWhole(channel[c], on, off, kBlock, off + kBlock + size_t(0.3 * kRate), kBlock, kRate);
    }
}

} // namespace host_ks_playback_tests
