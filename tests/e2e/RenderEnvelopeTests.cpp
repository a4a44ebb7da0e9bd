// Notes heard whole through the real VXI.dll, for what the amplitude envelope and the
// voice's volume smoothing do to them: an attack rises in a straight line to full level
// in the time the envelope's rate gives, and a note sounds the same sample for sample
// whether it is the first after the instrument's load, follows a softer note, or is
// played again.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/e2e/RenderedWave.h"
#include "tests/engine/core/stream/ToneWaves.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/ToneCheck.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/Renderer.h"

namespace render_envelope_tests {

namespace {

// 441 ticks a quarter at 0.64 s a quarter: one tick is 64 samples at 44.1 kHz, so notes
// on whole ticks start at the same place within the engine's blocks and chunks.
constexpr uint16_t kDivision = 441;
constexpr uint32_t kQuarterMicroseconds = 640000;
constexpr uint32_t kTickSamples = 64;

// The tone plays 440 Hz at its root key: about 100 samples a period.
constexpr size_t kPeriodWindow = 100;

// The level of a steady sine at each sample: the RMS over the period around it, times
// the square root of 2.
std::vector<double> SineLevel(const std::vector<float>& y)
{
    std::vector<double> level(y.size(), 0.0);
    double sum = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        sum += double(y[i]) * y[i];
        if (i >= kPeriodWindow)
            sum -= double(y[i - kPeriodWindow]) * y[i - kPeriodWindow];
        if (i + 1 >= kPeriodWindow)
            level[i + 1 - kPeriodWindow / 2] = std::sqrt(std::max(0.0, 2.0 * sum / kPeriodWindow));
    }
    return level;
}

// The envelope's rate for an attack of `seconds`: 1024 per second of stage time, at most
// 0x7F00. The level climbs by (velocity level x rate / 2) a sample to a peak of
// (velocity level x 0x6FFF / 128) << 16, so at 44.1 kHz it takes 0x6FFF x 1024 / rate
// samples whatever the velocity: 0.65 of the attack time, 20.5 ms at the shortest.
double AttackSamples(double seconds)
{
    const double rate = std::min(1024.0 / seconds, double(0x7F00));
    return double(0x6FFF) * 1024.0 / rate;
}

class CRenderEnvelopeTest : public ::testing::Test
{
protected:
    // Renders `song` (ticks of kTickSamples) on the instrument at `instrument`; the left
    // output.
    std::vector<float> Render(const std::string& instrument, const CMidiFileWriter& song,
                              const std::string& name)
    {
        std::string error;
        const std::string midi = dir.File(name + ".mid");
        EXPECT_TRUE(song.Save(midi.c_str(), error)) << error;
        tRenderOptions options;
        options.pluginPath = BinaryPath("VXI.dll");
        options.instrumentPath = instrument;
        options.midiPath = midi;
        options.outputPath = dir.File(name + ".wav");
        options.tailSeconds = 0.5;
        options.blockSize = 256;
        options.format = eWavSampleFormat::Float32;
        options.maxSpeed = 2.0; // the tones stream from disk, as a host would play them
        tRenderSummary summary;
        std::vector<float> left, right;
        EXPECT_TRUE(RenderMidiToWav(options, summary, error)) << error;
        EXPECT_TRUE(ReadFloatStereo(ReadFileBytes(options.outputPath), left, right)) << name;
        return left;
    }

    static CMidiFileWriter Song()
    {
        CMidiFileWriter song(0, kDivision);
        song.AddTempo(0, 0, kQuarterMicroseconds);
        return song;
    }

    CTempDir dir;
};

} // namespace

TEST_F(CRenderEnvelopeTest, AnAttackRisesInAStraightLineToFullLevelInTheTimeItsRateGives)
{
    // The shortest attacks are held to the envelope's fastest rate: 5 ms and 20 ms rise
    // as fast as 31.5 ms does.
    const double kAttacks[] = {0.005, 0.02, 0.05, 0.19, 0.5, 1.0};
    for (double attack : kAttacks) {
        SCOPED_TRACE("attack " + std::to_string(attack) + " s");
        tTestFile plan = TonePlan(tToneWave{16, 1, 44100}, ELoop::InHead);
        plan.instruments[0].regions[0].params = FlatEnvelopeParams(attack);
        const std::string name = "Attack" + std::to_string(int(attack * 1000));
        const std::string instrument = WriteTestFiles(dir.Path(), name, plan);

        // Held for the attack and a second more, after half a second of silence.
        const uint32_t on = 345;
        const uint32_t held = uint32_t((attack + 1.0) * 44100.0 / kTickSamples);
        CMidiFileWriter song = Song();
        song.AddNote(0, on, held, 0, kToneRootKey, 100);
        const std::vector<float> y = Render(instrument, song, name);
        ASSERT_GT(y.size(), size_t(on + held) * kTickSamples);

        const size_t start = FirstAbove(y.data(), y.size(), 1e-6f);
        ASSERT_LT(start, y.size()) << "no sound";
        EXPECT_NEAR(double(start), double(on * kTickSamples), 32.0 + kKernelDelaySamples)
            << "the note's start";
        const std::vector<double> level = SineLevel(y);
        // Full level: the held tone's last half second before its note-off.
        const size_t off = size_t(on + held) * kTickSamples;
        double full = 0;
        for (size_t i = off - 22050; i < off - 100; ++i)
            full += level[i];
        full /= double(off - 100 - (off - 22050));
        ASSERT_GT(full, 0.01) << "the held tone is silent";

        // Full level once the attack's time has passed, and not before.
        const double expected = AttackSamples(attack);
        size_t reached = start;
        while (reached < off && level[reached] < 0.98 * full)
            ++reached;
        EXPECT_NEAR(double(reached - start), 0.98 * expected, 0.02 * expected + 64.0)
            << "samples to full level, against " << expected << " from the envelope's rate";
        // A straight line on the way, through a quarter, half and three quarters.
        for (double part : {0.25, 0.5, 0.75}) {
            const size_t at = start + size_t(part * expected);
            EXPECT_NEAR(level[at] / full, part, 0.04) << "the level at " << part << " of the attack";
        }
        // It holds at full level from there. The gain's step is smoothed (one eighth new,
        // seven eighths old), which carries it past the peak and back in a few swings:
        // by 0.5 dB for the fastest attack, less for slower ones. Then it holds steady.
        for (size_t i = start + size_t(expected); i < off - 100; i += 64) {
            const double bound = i < start + size_t(expected) + 2048 ? 0.08 : 0.01;
            ASSERT_NEAR(level[i] / full, 1.0, bound) << "the held level at " << i - start;
        }
    }
}

TEST_F(CRenderEnvelopeTest, ANoteSoundsTheSameFirstAfterTheLoadAfterASofterNoteAndAgain)
{
    const std::string instrument = dir.File("Demo.vxi");
    ASSERT_TRUE(MakeDemoInstrument(instrument.c_str()));
    // The same tones through the voice filter, wide open.
    const std::string filtered = dir.File("Filtered.vxi");
    ASSERT_TRUE(MakeDemoInstrument(filtered.c_str(), demo::kToneFrames, true));
    // A3 held for a second, three seconds apart: each note has ended before the next.
    constexpr uint32_t kGap = 2048, kFirst = 100, kLength = 689;
    constexpr uint8_t kKey = 57;
    // Each note is compared from just before its start to well after its release.
    const size_t noteSamples = size_t(kLength + 400) * kTickSamples;

    CMidiFileWriter alike = Song();
    for (uint32_t n = 0; n < 3; ++n)
        alike.AddNote(0, kFirst + n * kGap, kLength, 0, kKey, 100);
    // The same song, but its first note played softer, the channel volume set back to
    // its default (90) before the second.
    CMidiFileWriter softFirst = Song();
    softFirst.AddMessage(0, 0, 0xB0, 7, 30);
    softFirst.AddMessage(0, kFirst + kGap / 2, 0xB0, 7, 90);
    for (uint32_t n = 0; n < 3; ++n)
        softFirst.AddNote(0, kFirst + n * kGap, kLength, 0, kKey, 100);
    const std::vector<float> a = Render(instrument, alike, "alike");
    const std::vector<float> b = Render(instrument, softFirst, "soft-first");
    const std::vector<float> f = Render(filtered, alike, "filtered");
    ASSERT_GE(a.size(), size_t(kFirst) * kTickSamples + 3 * noteSamples);
    ASSERT_GE(b.size(), a.size());
    ASSERT_GE(f.size(), a.size());
    auto note = [&](const std::vector<float>& y, uint32_t n) {
        const size_t from = size_t(kFirst + n * kGap) * kTickSamples - 256;
        return std::vector<float>(y.begin() + long(from), y.begin() + long(from + noteSamples));
    };
    auto firstDifference = [](const std::vector<float>& x, const std::vector<float>& y) {
        return size_t(std::mismatch(x.begin(), x.end(), y.begin()).first - x.begin());
    };
    const std::vector<float> played = note(a, 1);
    ASSERT_GT(*std::max_element(played.begin(), played.end()), 0.01f) << "the note is silent";
    EXPECT_EQ(played.size(), firstDifference(note(a, 0), played)) << "the first note after the load differs";
    EXPECT_EQ(played.size(), firstDifference(note(a, 2), played)) << "the third note differs";
    EXPECT_EQ(played.size(), firstDifference(note(b, 1), played)) << "the note after a softer one differs";
    EXPECT_EQ(played.size(), firstDifference(note(b, 2), played)) << "the note played again differs";
    const std::vector<float> throughFilter = note(f, 1);
    EXPECT_EQ(throughFilter.size(), firstDifference(note(f, 0), throughFilter))
        << "through the filter, the first note after the load differs";
}

} // namespace render_envelope_tests
