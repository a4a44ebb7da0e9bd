// The real instrument library driven by the host: VXI.dll loaded as the program loads
// it, the demo instrument restored into it, notes given to the MIDI input callback and
// the host's block step run from a device thread through the audio-thread seam. Each
// note is listened to whole: silence before it, its onset in the block after its
// message, the demo tone's exact waveform at its pitch all through its sustain (no
// click, no skipped block, no dropout), and a release that dies away after the note-off.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/StandaloneHost.h"
#include "tests/host/HarmonicFit.h"
#include "tests/host/HostFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/ToneCheck.h"
#include "tools/demo/DemoInstrument.h"
#include "utils/Settings.h"

namespace {

constexpr int kBlock = 1024;
constexpr double kRate = 48000.0;

// The device: renders one block into its buffer each time a packet comes back, as the
// kernel-streaming device does, and keeps what it was given.
struct tCaptureDevice
{
    HANDLE packet = nullptr;      // the test hands a packet back
    HANDLE done = nullptr;        // the block is rendered
    std::vector<int16_t> samples; // interleaved stereo
};
tCaptureDevice g_device;

DWORD WINAPI CaptureDeviceThread(LPVOID param)
{
    auto* host = static_cast<CStandaloneHost*>(param);
    // Control events first, so that a run already signalled is seen before a packet.
    HANDLE waits[5] = {host->GetControlEvent(kEventQuit), host->GetControlEvent(kEventStop),
                       host->GetControlEvent(kEventPause), host->GetControlEvent(kEventRun), g_device.packet};
    std::vector<int16_t> buffer(size_t(host->GetBlockSize()) * 2);
    bool running = false;
    for (;;) {
        const DWORD which = WaitForMultipleObjects(5, waits, FALSE, 20000);
        if (which == WAIT_OBJECT_0)
            return 0;
        if (which == WAIT_OBJECT_0 + 1 || which == WAIT_OBJECT_0 + 2) {
            running = false;
        } else if (which == WAIT_OBJECT_0 + 3) {
            running = true;
        } else if (which == WAIT_OBJECT_0 + 4) {
            if (running) {
                host->RenderInterleaved(buffer.data());
                g_device.samples.insert(g_device.samples.end(), buffer.begin(), buffer.end());
            }
            SetEvent(g_device.done);
        } else {
            return 1;
        }
    }
}

struct tPlayedNote
{
    int key;
    int onBlock;  // the note-on is given just before this block
    int offBlock; // and the note-off just before this one
    double hz;    // the pitch it sounds at
};

} // namespace

class HostPlaybackTest : public CHostTest
{};

TEST_F(HostPlaybackTest, NotesFromTheMidiInputSoundWholeThroughTheHostsRenderLoop)
{
    CTempDir dir;
    const std::string instrument = dir.File("Demo.vxa");
    ASSERT_TRUE(MakeDemoInstrument(instrument.c_str()));
    // The host starts at its default block and rate, with 16-bit output.
    SetSettingsProductName("Instruments\\VXI");

    g_device = {};
    g_device.packet = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_device.done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetHostAudioThreadProc(kInterfaceKernelStreaming, &CaptureDeviceThread);

    const tPlayedNote notes[] = {
        {demo::kLowUnityNote, 3, 50, demo::kLowHz},
        {64, 70, 110, demo::kHighHz * std::pow(2.0, (64 - demo::kHighUnityNote) / 12.0)},
    };
    constexpr int kBlocks = 140;
    {
        CStandaloneHost host(BinaryPath("VXI.dll").c_str(), nullptr);
        ASSERT_NE(host.GetEffect(), nullptr);
        ASSERT_NE(host.GetProductInfoPointer(), nullptr);
        EXPECT_EQ(host.GetEffect()->numOutputs, 2) << "the instrument asked the host's channel count";

        ASSERT_EQ(RestoreInstrument(host, instrument), "");

        host.Run(true);
        EXPECT_EQ(host.GetBlockSize(), kBlock);
        EXPECT_EQ(host.GetSampleRate(), int(kRate));
        const DWORD_PTR instance = DWORD_PTR(host.GetEffect());
        for (int b = 0; b < kBlocks; ++b) {
            for (const tPlayedNote& n : notes) {
                if (b == n.onBlock)
                    CStandaloneHost::MidiInProc(nullptr, MIM_DATA, instance,
                                                0x90 | (DWORD(n.key) << 8) | (100u << 16), 0);
                if (b == n.offBlock)
                    CStandaloneHost::MidiInProc(nullptr, MIM_DATA, instance,
                                                0x80 | (DWORD(n.key) << 8) | (64u << 16), 0);
            }
            SetEvent(g_device.packet);
            ASSERT_EQ(WaitForSingleObject(g_device.done, 20000), WAIT_OBJECT_0) << "block " << b;
        }
        host.Run(false);
    }
    CloseHandle(g_device.packet);
    CloseHandle(g_device.done);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    ASSERT_EQ(g_device.samples.size(), size_t(kBlocks) * kBlock * 2) << "every block reached the device";
    std::vector<float> channel[2];
    for (int c = 0; c < 2; ++c) {
        channel[c].resize(size_t(kBlocks) * kBlock);
        for (size_t i = 0; i < channel[c].size(); ++i)
            channel[c][i] = float(g_device.samples[i * 2 + size_t(c)]) / 32768.0f;
    }

    for (const tPlayedNote& n : notes) {
        SCOPED_TRACE(n.key);
        const size_t on = size_t(n.onBlock) * kBlock;
        const size_t off = size_t(n.offBlock) * kBlock;
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const std::vector<float>& y = channel[c];
            // Silence from the end of the previous note's release up to this note's block.
            for (size_t i = on - kBlock; i < on; ++i)
                ASSERT_EQ(y[i], 0.0f) << "sound before the note at " << i;
            // The onset: in the first block rendered after the message.
            size_t onset = on;
            while (onset < off && std::fabs(y[onset]) < 1e-3f)
                ++onset;
            EXPECT_LT(onset, on + 64) << "the note starts late";

            // The sustain, from the end of the attack to the note-off: one steady pitch
            // within a cent of the key's, and at it the demo tone's three harmonics and
            // nothing else, sample for sample.
            const size_t from = onset + 2048;
            const tToneFit tone = FitTone(y.data(), from, off, n.hz / kRate);
            const double hz = tone.cyclesPerSample * kRate;
            EXPECT_NEAR(1200.0 * std::log2(hz / n.hz), 0.0, 1.0) << hz << " Hz";
            const tHarmonicFit fit = FitHarmonics(y, from, off, hz, kRate);
            EXPECT_GT(fit.amplitude[0], 0.05) << "the note is too quiet";
            EXPECT_NEAR(fit.amplitude[1] / fit.amplitude[0], 0.2, 0.02);
            EXPECT_NEAR(fit.amplitude[2] / fit.amplitude[0], 0.1, 0.02);
            EXPECT_LT(fit.worst, fit.amplitude[0] * 0.02)
                << "the sustain departs from the tone at sample " << fit.worstAt << " (block "
                << fit.worstAt / kBlock << ")";

            // The release: the note goes on past its note-off and dies away.
            const double sustain = Rms(y, off - 4096, off);
            EXPECT_GT(Rms(y, off + 64, off + 512), sustain * 0.5) << "the note was cut at its note-off";
            const size_t quiet = off + size_t(0.3 * kRate);
            EXPECT_LT(Rms(y, quiet, quiet + 1024), sustain * 0.01) << "the note did not end";
        }
    }
}
