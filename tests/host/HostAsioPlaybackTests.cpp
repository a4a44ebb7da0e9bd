// The real instrument library played through the test driver: VXI.dll with the demo
// instrument, the driver switching buffers from its own thread, notes given to the MIDI
// input callback while it runs. The blocks the driver captured are listened to whole:
// silence before the note, its onset, the demo tone's exact waveform all through the
// sustain (a skipped, repeated or unwritten block breaks it), and the release dying away.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/StandaloneHost.h"
#include "tests/host/HarmonicFit.h"
#include "tests/host/HostAsioFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/demo/DemoInstrument.h"
#include "utils/Settings.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace host_asio_playback_tests {

namespace {

constexpr size_t kBlock = 256;
constexpr double kRate = 48000.0;

bool WaitForCaptured(const CTestAsioLibrary& asio, long count)
{
    for (int i = 0; i < 30000; ++i) {
        if (asio.State().captured >= count)
            return true;
        Sleep(1);
    }
    return false;
}

} // namespace

class HostAsioPlaybackTest : public CHostAsioTest
{};

TEST_F(HostAsioPlaybackTest, ANoteOfTheDemoInstrumentSoundsWholeInTheDriversBuffers)
{
    CTempDir dir;
    const std::string instrument = dir.File("Demo.vxa");
    ASSERT_TRUE(MakeDemoInstrument(instrument.c_str()));
    SetSettingsProductName("Instruments\\VXI");
    WriteSettingDword(SettingId::InterfaceType, kInterfaceAsio);
    WriteSettingDword(SettingId::NumChannelsASIO, 2);
    WriteSettingDword(SettingId::OutputSampleRateASIO, DWORD(kRate));
    WriteSettingString(SettingId::ActiveASIODriver, kTestAsioDriverName);
    tTestAsioSetup setup = TestAsioDefaultSetup();
    setup.periodMs = 2;
    m_asio.Setup(setup);

    long onAt = 0;
    long offAt = 0;
    {
        CStandaloneHost host(BinaryPath("VXI.dll").c_str(), nullptr);
        ASSERT_NE(host.GetEffect(), nullptr);
        ASSERT_EQ(RestoreInstrument(host, instrument), "");

        host.Run(true);
        EXPECT_EQ(host.GetSampleRate(), int(kRate));
        const DWORD_PTR instance = DWORD_PTR(host.GetEffect());
        ASSERT_TRUE(WaitForCaptured(m_asio, 8));
        onAt = m_asio.State().captured;
        CStandaloneHost::MidiInProc(nullptr, MIM_DATA, instance,
                                    0x90 | (DWORD(demo::kLowUnityNote) << 8) | (100u << 16), 0);
        ASSERT_TRUE(WaitForCaptured(m_asio, onAt + 150));
        offAt = m_asio.State().captured;
        CStandaloneHost::MidiInProc(nullptr, MIM_DATA, instance,
                                    0x80 | (DWORD(demo::kLowUnityNote) << 8) | (64u << 16), 0);
        ASSERT_TRUE(WaitForCaptured(m_asio, offAt + 100));
        host.Run(false);
        EXPECT_EQ(host.GetBlockSize(), int(kBlock));
    }
    const tTestAsioState state = m_asio.State();
    EXPECT_EQ(state.missed, 0);
    EXPECT_EQ(state.rate, kRate);

    std::vector<float> channel[2];
    for (int c = 0; c < 2; ++c) {
        const std::vector<unsigned char> bytes = m_asio.Capture(c);
        ASSERT_EQ(bytes.size(), size_t(state.captured) * kBlock * 4);
        channel[c].resize(bytes.size() / 4);
        for (size_t i = 0; i < channel[c].size(); ++i) {
            int32_t v;
            memcpy(&v, bytes.data() + i * 4, 4);
            ASSERT_NE(uint32_t(v), kTestAsioMarker32) << "block " << i / kBlock << " was never written";
            channel[c][i] = float(double(v) / 2147483648.0);
        }
    }

    const size_t on = size_t(onAt) * kBlock;
    const size_t off = size_t(offAt) * kBlock;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // The host renders at most a block or two ahead of what the driver captured.
        ExpectDemoNoteWhole(channel[c], on, off, 3 * kBlock, off + 3 * kBlock + size_t(0.3 * kRate), kBlock,
                            kRate);
    }
}

} // namespace host_asio_playback_tests
