// The renderer end to end with the real instrument library: the demo instrument played
// from a MIDI file through the built VXI.dll. Every host block size gives the same file,
// each note starts at its place in the song and sounds at the pitch of its key.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/core/TestInstrumentFiles.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/PitchMeasure.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/MidiFile.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/Renderer.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace render_instrument_tests {

namespace {

typedef std::vector<uint8_t> Bytes;

// The left channel of a 16-bit stereo file as the renderer writes it (44-byte header).
bool ReadLeft16(const Bytes& file, std::vector<float>& left)
{
    if (file.size() < 44 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 36, "data", 4) != 0 ||
        file[22] != 2 || file[34] != 16)
        return false;
    for (size_t i = 44; i + 3 < file.size(); i += 4) {
        int16_t l;
        memcpy(&l, &file[i], 2);
        left.push_back(float(l) / 32767.0f);
    }
    return true;
}

struct tNote
{
    uint32_t tick;
    uint8_t key;
};

// One note after the other, none on a multiple of the engine's block in samples; the
// tempo changes between the second and the third. Keys 57 and 69 play the two tones at
// their own pitch, 64 and 81 play the upper tone transposed.
const tNote kSong[] = {{100, 57}, {1100, 64}, {2100, 69}, {3100, 81}};
constexpr uint32_t kNoteTicks = 600;
constexpr uint32_t kTempoChangeTick = 1920;

} // namespace

TEST(RenderInstrument, EveryBlockSizeGivesTheSameFileWithNotesInPlaceAndInTune)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    const std::string instrument = dir.File("Demo.vxi");
    ASSERT_TRUE(MakeDemoInstrument(instrument.c_str()));

    CMidiFileWriter writer(1, 480);
    writer.AddTrack();
    writer.AddTempo(0, 0, 500000);
    writer.AddTempo(0, kTempoChangeTick, 400000);
    for (const tNote& n : kSong)
        writer.AddNote(1, n.tick, kNoteTicks, 0, n.key, 100);
    const std::string song = dir.File("song.mid");
    std::string error;
    ASSERT_TRUE(writer.Save(song.c_str(), error)) << error;
    CMidiFile midi;
    ASSERT_TRUE(midi.Load(song.c_str(), error)) << error;

    tRenderOptions options;
    options.pluginPath = BinaryPath("VXI.dll");
    options.instrumentPath = instrument;
    options.midiPath = song;
    options.tailSeconds = 0.5;

    Bytes first;
    for (int block : {1, 32, 100, 4096}) {
        SCOPED_TRACE(block);
        options.blockSize = block;
        options.outputPath = dir.File("song-" + std::to_string(block) + ".wav");
        tRenderSummary summary;
        ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
        const Bytes file = ReadFileBytes(options.outputPath);
        ASSERT_GT(file.size(), 44u);
        if (first.empty())
            first = file;
        else
            EXPECT_TRUE(file == first) << "the file differs from the one rendered in blocks of 1";
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    std::vector<float> left;
    ASSERT_TRUE(ReadLeft16(first, left));
    for (const tNote& n : kSong) {
        SCOPED_TRACE(int(n.key));
        const uint64_t place = midi.TickToSample(n.tick, options.sampleRate);
        const uint64_t end = midi.TickToSample(n.tick + kNoteTicks, options.sampleRate);
        ASSERT_LT(end, left.size());
        // Silence before the note: the previous one has died away.
        const uint64_t quiet = place - 2000;
        for (uint64_t i = quiet; i < quiet + 100; ++i)
            ASSERT_EQ(0.0f, left[i]) << "sound at " << i;
        uint64_t onset = quiet + 100;
        while (onset < end && left[onset] == 0.0f)
            ++onset;
        // The engine takes the events due in a block before it renders the block, so a
        // note starts in the engine's 32-sample block that holds its place: at most 31
        // samples early (the block's first sample may still be 0 as the wave starts).
        const uint64_t grid = place / 32 * 32;
        EXPECT_GE(onset, grid) << "place " << place;
        EXPECT_LT(onset, grid + 32) << "place " << place;
        // The pitch of a stretch inside the note, away from its start and its release.
        const double hz =
            MeasureFrequency(left.data() + onset + 2000, size_t(end - onset - 3000), options.sampleRate);
        EXPECT_NEAR(0.0, CentsFromKey(hz, n.key), 3.0) << hz << " Hz";
    }
}

// A wave far longer than the sample head the engine keeps in memory: everything after
// the head reaches the voice through the disk engine while the note sounds. The note
// must sound to its end with the wave's own level, not fall silent when the head runs
// out.
TEST(RenderInstrument, ALongWaveKeepsSoundingFromDisk)
{
    CTempDir dir;
    constexpr uint32_t kFrames = 44100 * 3;
    tStoredWave wave;
    wave.data.resize(size_t(kFrames) * 2);
    for (uint32_t i = 0; i < kFrames; ++i) {
        const int16_t s = int16_t(std::lround(12000.0 * std::sin(6.283185307179586 * i / 100.0)));
        memcpy(&wave.data[size_t(i) * 2], &s, 2);
    }
    tTestFile plan;
    plan.waves = {wave};
    const std::string instrument = WriteTestFiles(dir.Path(), "Long", plan);

    CMidiFileWriter writer(0, 480);
    writer.AddTempo(0, 0, 500000);
    writer.AddNote(0, 0, 480 * 5, 0, 60, 100); // 2.5 s
    const std::string song = dir.File("long.mid");
    std::string error;
    ASSERT_TRUE(writer.Save(song.c_str(), error)) << error;

    tRenderOptions options;
    options.pluginPath = BinaryPath("VXI.dll");
    options.instrumentPath = instrument;
    options.midiPath = song;
    options.outputPath = dir.File("long.wav");
    options.tailSeconds = 0.1;
    tRenderSummary summary;
    ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
    std::vector<float> left;
    ASSERT_TRUE(ReadLeft16(ReadFileBytes(options.outputPath), left));

    // Level of each tenth of a second. The file's envelope rises for about 0.6 s and then
    // decays to silence by about 1.3 s; the head holds the first 0.74 s, so the tenths
    // from 0.8 s on come from the disk and must follow the envelope down, not drop out.
    const size_t window = 4410;
    ASSERT_GE(left.size(), 25 * window);
    std::vector<double> level;
    for (size_t w = 0; w < 24; ++w) {
        double sum = 0.0;
        for (size_t i = w * window; i < (w + 1) * window; ++i)
            sum += double(left[i]) * left[i];
        level.push_back(std::sqrt(sum / window));
    }
    const double loudest = *std::max_element(level.begin(), level.end());
    ASSERT_GT(loudest, 0.002);
    for (size_t w = 1; w <= 10; ++w)
        EXPECT_GT(level[w], loudest * 0.1) << "at " << double(w) / 10.0 << " s";
}

} // namespace render_instrument_tests
