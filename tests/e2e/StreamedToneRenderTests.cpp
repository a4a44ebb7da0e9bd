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

class CStreamedToneRenderTest : public ::testing::Test
{
protected:
    // Renders one note of the case's key, held `seconds`, and checks each channel.
    void RenderAndCheck(const tToneCase& c, double seconds)
    {
        SCOPED_TRACE(c.Describe());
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
        ASSERT_TRUE(writer.Save(song.c_str(), error)) << error;

        tRenderOptions options;
        options.pluginPath = BinaryPath("VXI.dll");
        options.instrumentPath = instrument;
        options.midiPath = song;
        options.outputPath = dir.File(base + ".wav");
        options.tailSeconds = 0.5;
        options.format = eWavSampleFormat::Float32;
        // The plug-in streams from disk while it plays: it is played at most twice as
        // fast as real time, as a host would play it, so that its disk engine keeps up
        // even on a busy machine.
        options.maxSpeed = 2.0;
        tRenderSummary summary;
        ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
        std::vector<float> left, right;
        ASSERT_TRUE(ReadFloatStereo(ReadFileBytes(options.outputPath), left, right));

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
