// Long pure tones through the real VXI.dll: instrument files of one region with a sine
// wave at its root key, played by the renderer from a MIDI file as a host plays the
// plug-in, and every rendered sample of the note compared with the sine the wave holds.
// Waves shorter than the sample head, waves that stream for several rings, 16-bit and
// 24-bit, mono and stereo, main and extension file, format 2, each loop regime and a
// transposed note: each sounds whole, with no click, and ends where its last sample
// lands.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/RenderedWave.h"
#include "tests/engine/core/stream/ToneWaves.h"
#include "tests/support/BusyCores.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/ToneCheck.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/Renderer.h"

namespace {

// The plug-in's output gains ramp up over the first few hundred samples after it
// starts: the level is checked from here on.
constexpr size_t kSettle = 2048;

// Every visit of the plug-in's disk worker waits this long first (its test hook), so
// that a render that runs as fast as it can outruns the worker by far.
constexpr const char* kSlowWorkerMs = "40";

// For the live render, paced at real time as a host playing live is: a visit every three
// seconds or more brings a voice at most three 32 KB segments, a second of a 16-bit mono
// wave, while the voice plays 2.7 segments a second. The worker cannot keep up however
// fast or slow the machine is, short of a render that falls three times behind real time.
constexpr const char* kStarvedWorkerMs = "3000";

class CStreamedToneRenderTest : public ::testing::Test
{
protected:
    void SetUp() override { SetEnvironmentVariableA("VXI_TEST_DISK_DELAY_MS", kSlowWorkerMs); }
    void TearDown() override { SetEnvironmentVariableA("VXI_TEST_DISK_DELAY_MS", nullptr); }

    // Writes the case's instrument and a song of one note of its key held `seconds`, and
    // renders it as fast as it goes (offline, as an export, unless `realTime`).
    bool Render(const tToneCase& c, double seconds, bool realTime, std::vector<float>& left,
                std::vector<float>& right, tRenderSummary& summary)
    {
        const std::string base = "Tone" + std::to_string(++renders);
        tTestFile plan = TonePlan(c.wave, c.loop, c.version);
        if (c.wave.file)
            plan.extensions = {base + ".vx01"};
        const std::string instrument = WriteTestFiles(dir.Path(), base, plan);

        CMidiFileWriter writer(0, 480);
        writer.AddTempo(0, 0, 500000);
        const uint32_t ticks = uint32_t(seconds * 960); // 960 ticks a second
        writer.AddNote(0, 0, ticks, 0, c.key, 127);
        const std::string song = dir.File(base + ".mid");
        std::string error;
        EXPECT_TRUE(writer.Save(song.c_str(), error)) << error;

        tRenderOptions options;
        options.pluginPath = BinaryPath("VXI.dll");
        options.instrumentPath = instrument;
        options.midiPath = song;
        options.outputPath = dir.File(base + ".wav");
        options.tailSeconds = 0.5;
        options.format = eWavSampleFormat::Float32;
        options.realTime = realTime;
        if (realTime)
            options.maxSpeed = 1.0; // as a host that plays live
        if (!RenderMidiToWav(options, summary, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        const bool read = ReadFloatStereo(ReadFileBytes(options.outputPath), left, right);
        EXPECT_TRUE(read);
        return read;
    }

    // Renders one note of the case's key, held `seconds`, and checks each channel.
    void RenderAndCheck(const tToneCase& c, double seconds)
    {
        SCOPED_TRACE(c.Describe());
        std::vector<float> left, right;
        tRenderSummary summary;
        if (!Render(c, seconds, false, left, right, summary))
            return;
        EXPECT_TRUE(summary.streamStats);
        EXPECT_EQ(0u, summary.streamUnderruns) << "an offline render played silence for want of data";
        EXPECT_EQ(0u, summary.offlineWaitTimeouts);

        const double ratio = c.Ratio();
        const size_t start = FirstAbove(left.data(), left.size(), 1e-4f);
        ASSERT_LT(start, left.size()) << "no sound";
        const size_t release = c.loop == ELoop::None ? 0 : start + size_t(seconds * 44100.0) - 64;
        if (c.wave.channels == 1) {
            CheckToneNote(left, start, release, 0, c.wave.frames, ratio, "mono, left output", kSettle);
            CheckToneNote(right, start, release, 0, c.wave.frames, ratio, "mono, right output", kSettle);
        } else {
            CheckToneNote(left, start, release, 0, c.wave.frames, ratio, "left", kSettle);
            CheckToneNote(right, start, release, 1, c.wave.frames, ratio, "right", kSettle);
        }
    }

    CTempDir dir;
    uint32_t renders = 0;
};

} // namespace

// Rendered as fast as the renderer goes, as an export is, with the plug-in's disk worker
// slowed down far below the render's pace: the plug-in waits for its disk, and every
// note is whole.
TEST_F(CStreamedToneRenderTest, OneShotWavesOfEveryLengthAndFormatPlayWholeAndClean)
{
    CMessageBoxRecorder::Reset();
    for (const tToneCase& c : OneShotToneCases()) {
        RenderAndCheck(c, c.wave.frames / 44100.0 / c.Ratio() + 0.5);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(CStreamedToneRenderTest, LoopedWavesSoundWithoutASeamToTheirNoteOff)
{
    for (const tToneCase& c : LoopedToneCases()) {
        RenderAndCheck(c, 2.5);
        if (HasFatalFailure())
            return;
    }
}

// The same with every core of the machine kept busy beside the render and its worker,
// as on a machine that runs other programs: each kind of note that streams is whole.
TEST_F(CStreamedToneRenderTest, StreamedNotesPlayWholeWhileEveryCoreIsBusy)
{
    CBusyCores busy(1);
    for (const tToneCase& c : StreamingToneCases()) {
        RenderAndCheck(c, c.loop == ELoop::None ? c.wave.frames / 44100.0 / c.Ratio() + 0.5 : 2.5);
        if (HasFatalFailure())
            return;
    }
}

// A host playing live never waits: when the plug-in's disk falls behind (here its worker
// is slowed far below the stream's pace and the render keeps real time), a voice plays silence where its data are
// missing and moves on. Beside the same note rendered offline, every sample is the
// offline render's or silence (never what a ring held before), the note comes back where
// it has got to and ends where its wave ends, and the plug-in counts what it missed.
TEST_F(CStreamedToneRenderTest, LiveAVoiceWhoseDiskIsLatePlaysSilenceThenComesBackInPlace)
{
    const tToneCase cases[] = {
        {"16-bit", {16, 1, 44100 * 6}, ELoop::None, 0x00030000, 60},
        {"24-bit stereo", {24, 2, 44100 * 4}, ELoop::None, 0x00030000, 60},
    };
    for (const tToneCase& c : cases) {
        SCOPED_TRACE(c.Describe());
        const double seconds = c.wave.frames / 44100.0 + 0.5;
        std::vector<float> wantL, wantR, gotL, gotR;
        tRenderSummary offline, live;
        if (!Render(c, seconds, false, wantL, wantR, offline))
            return;
        SetEnvironmentVariableA("VXI_TEST_DISK_DELAY_MS", kStarvedWorkerMs);
        const bool rendered = Render(c, seconds, true, gotL, gotR, live);
        SetEnvironmentVariableA("VXI_TEST_DISK_DELAY_MS", kSlowWorkerMs);
        if (!rendered)
            return;
        EXPECT_EQ(0u, offline.streamUnderruns);
        EXPECT_GT(live.streamUnderruns, 0u) << "the live render never fell behind: the test shows nothing";
        ASSERT_EQ(wantL.size(), gotL.size());
        for (const auto& [want, got] : {std::pair(&wantL, &gotL), std::pair(&wantR, &gotR)}) {
            size_t silent = 0, heard = 0;
            for (size_t i = 0; i < want->size(); ++i) {
                const float w = (*want)[i], g = (*got)[i];
                if (std::fabs(g - w) <= 1e-6f) {
                    heard += std::fabs(w) > 1e-3f;
                    continue;
                }
                ASSERT_LE(std::fabs(g), 1e-6f)
                    << "sample " << i << " (" << g << ") is neither the note's (" << w << ") nor silence";
                ++silent;
            }
            EXPECT_GT(silent, 0u);
            EXPECT_GT(heard, 44100u / 5) << "hardly anything of the note was heard";
            EXPECT_LE(LastAbove(got->data(), got->size(), 1e-4f),
                      LastAbove(want->data(), want->size(), 1e-4f))
                << "the note sounds past its wave's end";
        }
    }
}
