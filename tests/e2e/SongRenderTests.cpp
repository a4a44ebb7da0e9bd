// A song, not a held note, through the real VXI.dll: one region of a long 24-bit stereo
// sine, and a phrase of many overlapping notes on fourteen keys up to two octaves above
// the root, one every 93 ms, each streaming from disk at up to four times the wave's
// speed. An export must not depend on the machine's speed: rendered offline again and
// again while every core is busy and the plug-in's disk worker is slowed, the song comes
// out the same to the sample every time, it is the sum of its notes each rendered alone
// (no note cut short, none missing, none late), and it is what a render paced in real
// time gives when the disk keeps up.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/RenderedWave.h"
#include "tests/engine/core/stream/ToneWaves.h"
#include "tests/support/BusyCores.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/ToneCheck.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/Renderer.h"

namespace song_render_tests {

namespace {

// 441 ticks a quarter at 320,000 us a quarter: a tick is 32 samples at 44.1 kHz, the
// engine's block, so that every note starts on a block of its own and a note rendered
// alone can be moved to any other note's place by whole samples.
constexpr uint16_t kTicksPerQuarter = 441;
constexpr uint32_t kTempo = 320000;
constexpr size_t kSamplesPerTick = 32;

// The keys the song plays, from the root (the wave's own speed) to two octaves above
// it, and how long each key's notes are held (ticks); a key comes back every 14 notes,
// after its last note has ended, so that at most 14 notes sound at once.
constexpr uint8_t kKeys[14] = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 84};
constexpr uint32_t kHeld[14] = {1200, 900,  1500, 1000, 1700, 800,  1300,
                                1100, 1600, 950,  1400, 850,  1250, 1050};
constexpr uint32_t kStep = 128;  // ticks between two note-ons: 4,096 samples, 93 ms
constexpr uint32_t kFirst = 128; // the first note-on, past the plug-in's gain ramps
constexpr uint32_t kNotes = 70;

// Every visit of the plug-in's disk worker waits this long first (its test hook).
constexpr const char* kSlowWorkerMs = "10";

struct tSongNote
{
    uint32_t on;   // tick
    uint32_t held; // ticks
    uint8_t key;
    size_t kind; // index into kKeys
};

std::vector<tSongNote> SongNotes()
{
    std::vector<tSongNote> notes;
    for (uint32_t i = 0; i < kNotes; ++i)
        notes.push_back({kFirst + i * kStep, kHeld[i % 14], kKeys[i % 14], i % 14});
    return notes;
}

class CSongRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const tToneWave wave{24, 2, 44100 * 6};
        instrument = WriteTestFiles(dir.Path(), "Song", TonePlan(wave, ELoop::None));
        SetEnvironmentVariableA("VXI_TEST_DISK_DELAY_MS", kSlowWorkerMs);
    }
    void TearDown() override { SetEnvironmentVariableA("VXI_TEST_DISK_DELAY_MS", nullptr); }

    std::string WriteSong(const std::string& name, const std::vector<tSongNote>& notes)
    {
        CMidiFileWriter writer(0, kTicksPerQuarter);
        writer.AddTempo(0, 0, kTempo);
        for (const tSongNote& n : notes)
            writer.AddNote(0, n.on, n.held, 0, n.key, 100);
        const std::string path = dir.File(name + ".mid");
        std::string error;
        EXPECT_TRUE(writer.Save(path.c_str(), error)) << error;
        return path;
    }

    // Renders the song into float samples, offline as an export (or paced at real time
    // as a host playing live); false after a reported failure.
    bool Render(const std::string& name, const std::string& song, bool paced, std::vector<float>& left,
                std::vector<float>& right, tRenderSummary& summary)
    {
        tRenderOptions options;
        options.pluginPath = BinaryPath("VXI.dll");
        options.instrumentPath = instrument;
        options.midiPath = song;
        options.outputPath = dir.File(name + ".wav");
        options.tailSeconds = 0.5;
        options.format = eWavSampleFormat::Float32;
        if (paced) {
            options.realTime = true;
            options.maxSpeed = 1.0;
        }
        std::string error;
        if (!RenderMidiToWav(options, summary, error)) {
            ADD_FAILURE() << name << ": " << error;
            return false;
        }
        const bool read = ReadFloatStereo(ReadFileBytes(options.outputPath), left, right);
        EXPECT_TRUE(read) << name;
        return read;
    }

    // The song as the sum of its notes: each key's note rendered alone at the first
    // note's place, moved to every place that key plays.
    bool SumOfNotes(const std::vector<tSongNote>& notes, size_t length, std::vector<float>& left,
                    std::vector<float>& right)
    {
        left.assign(length, 0.0f);
        right.assign(length, 0.0f);
        for (size_t k = 0; k < 14; ++k) {
            const tSongNote alone{kFirst, kHeld[k], kKeys[k], k};
            std::vector<float> l, r;
            tRenderSummary summary;
            const std::string name = "alone" + std::to_string(kKeys[k]);
            if (!Render(name, WriteSong(name, {alone}), false, l, r, summary))
                return false;
            EXPECT_EQ(0u, summary.streamUnderruns) << name;
            for (const tSongNote& n : notes) {
                if (n.kind != k)
                    continue;
                const size_t shift = size_t(n.on - kFirst) * kSamplesPerTick;
                for (size_t i = 0; i < l.size() && i + shift < length; ++i) {
                    left[i + shift] += l[i];
                    right[i + shift] += r[i];
                }
            }
        }
        return true;
    }

    CTempDir dir;
    std::string instrument;
};

// Where two renders differ by more than `tolerance`: "" when nowhere, else the first
// place, in seconds, and both values.
std::string FirstDifference(const std::vector<float>& a, const std::vector<float>& b, float tolerance)
{
    if (a.size() != b.size())
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i] - b[i]) > tolerance)
            return "sample " + std::to_string(i) + " (" + std::to_string(double(i) / 44100.0) +
                   " s): " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
    }
    return "";
}

} // namespace

TEST_F(CSongRenderTest, AnOfflineRenderIsTheSameEveryTimeAndIsTheSumOfItsNotes)
{
    const std::vector<tSongNote> notes = SongNotes();
    const std::string song = WriteSong("song", notes);

    std::vector<float> firstL, firstR;
    {
        CBusyCores busy(1);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE("offline render " + std::to_string(run + 1));
            std::vector<float> l, r;
            tRenderSummary summary;
            if (!Render("offline" + std::to_string(run), song, false, l, r, summary))
                return;
            EXPECT_EQ(0u, summary.streamUnderruns) << "an offline block played silence";
            EXPECT_EQ(0u, summary.offlineWaitTimeouts) << "an offline block gave up on the disk";
            EXPECT_TRUE(summary.noteStats) << "the plug-in did not say what of the song it played";
            EXPECT_EQ(0u, summary.voicesCut) << "notes were cut short to make room";
            EXPECT_EQ(0u, summary.notesNotStarted) << "notes found no voice";
            EXPECT_EQ(0u, summary.voicesEndedWithoutData);
            if (run == 0) {
                firstL = l;
                firstR = r;
                continue;
            }
            EXPECT_EQ("", FirstDifference(firstL, l, 0.0f)) << "left differs from the first render";
            EXPECT_EQ("", FirstDifference(firstR, r, 0.0f)) << "right differs from the first render";
        }
    }
    ASSERT_GT(LastAbove(firstL.data(), firstL.size(), 1e-3f),
              size_t(kFirst + kNotes * kStep) * kSamplesPerTick)
        << "the song is silent before its last note";

    // The sum of the notes, each alone: a note cut short, dropped, started late or
    // played from stale data shows as a difference far above the rounding of the mix.
    std::vector<float> sumL, sumR;
    if (!SumOfNotes(notes, firstL.size(), sumL, sumR))
        return;
    EXPECT_EQ("", FirstDifference(sumL, firstL, 1e-5f)) << "left is not the sum of its notes";
    EXPECT_EQ("", FirstDifference(sumR, firstR, 1e-5f)) << "right is not the sum of its notes";

    // Paced at real time, with the disk worker at its own speed, a host playing live
    // hears the same song, as long as the disk keeps up (which a machine too busy to
    // keep real time may not: then the plug-in says so and the render is not compared).
    SetEnvironmentVariableA("VXI_TEST_DISK_DELAY_MS", nullptr);
    std::vector<float> liveL, liveR;
    tRenderSummary live;
    if (!Render("paced", song, true, liveL, liveR, live))
        return;
    EXPECT_EQ(0u, live.voicesCut);
    EXPECT_EQ(0u, live.notesNotStarted);
    if (live.streamUnderruns == 0) {
        EXPECT_EQ("", FirstDifference(firstL, liveL, 0.0f)) << "the paced render's left differs";
        EXPECT_EQ("", FirstDifference(firstR, liveR, 0.0f)) << "the paced render's right differs";
    } else {
        std::printf("the paced render fell behind the disk (%u voice blocks silent): not compared\n",
                    live.streamUnderruns);
    }
}

} // namespace song_render_tests
