// The renderer given a SoundFont 2 bank in place of an instrument file: a tiny bank of a
// looped sine heard note by note over each whole note, and Debian's General MIDI bank
// played like FluidSynth plays it (bench/sf2-compare.txt has the full comparison).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "instfile/SoundFontFormat.h"
#include "instfile/TempFiles.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/ToneCheck.h"
#include "tools/bench/SoundCompare.h"
#include "tools/render/MidiFile.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/Renderer.h"

namespace {

constexpr uint32_t kRate = 44100;
// The sample: 441 Hz at 44100 Hz, 100 points a cycle, looped over whole cycles.
constexpr double kSampleHz = 441.0;

std::vector<int16_t> SinePoints(size_t count)
{
    std::vector<int16_t> points(count);
    for (size_t i = 0; i < count; ++i)
        points[i] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * double(i) / 100.0)));
    return points;
}

// Folders the renderer's bank imports left in the temporary folder.
int LeftImportFolders()
{
    char temp[MAX_PATH];
    if (!GetTempFolder(temp, sizeof(temp)))
        return -1;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((std::string(temp) + "XS*.sf2").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do
        ++count;
    while (FindNextFileA(find, &found));
    FindClose(find);
    return count;
}

std::string Render(const CTempDir& dir, const std::string& bank, const std::string& song, double tail)
{
    tRenderOptions options;
    options.pluginPath = BinaryPath("VXI.dll");
    options.instrumentPath = bank;
    options.midiPath = song;
    options.outputPath = dir.File("out.wav");
    options.tailSeconds = tail;
    tRenderSummary summary;
    std::string error;
    EXPECT_TRUE(RenderMidiToWav(options, summary, error)) << error;
    return options.outputPath;
}

} // namespace

TEST(RenderSoundFont, TinyBankPlaysEachWholeNoteInTuneWithoutAGap)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    CSoundFontBuilder b;
    tSfTestSample sine;
    sine.name = "Sine";
    sine.points = SinePoints(4000);
    sine.loopStart = 1000;
    sine.loopEnd = 3000;
    sine.originalPitch = 60;
    b.AddSample(sine);
    b.AddInstrument({"Sine", {{{kSfSampleModes, 1}, {kSfSampleId, 0}}}});
    b.AddPreset({"Sine", {{{kSfInstrument, 0}}}});
    const std::string bank = dir.File("sine.sf2");
    ASSERT_TRUE(WriteBytesToFile(bank, b.Build()));

    // 1 tick = 1 ms; each note is held far past the sample's end, so the loop carries it.
    struct tNote
    {
        uint32_t tick;
        uint8_t key;
    };
    const tNote notes[] = {{100, 60}, {700, 67}, {1300, 72}};
    constexpr uint32_t kHeld = 400;
    CMidiFileWriter writer(0, 500);
    writer.AddTrack();
    writer.AddTempo(0, 0, 500000);
    for (const tNote& n : notes)
        writer.AddNote(0, n.tick, kHeld, 0, n.key, 127);
    const std::string song = dir.File("song.mid");
    std::string error;
    ASSERT_TRUE(writer.Save(song.c_str(), error)) << error;

    std::vector<float> mono;
    uint32_t rate = 0;
    const int leftBefore = LeftImportFolders();
    ASSERT_TRUE(ReadWavMono(Render(dir, bank, song, 0.3), mono, rate, error)) << error;
    ASSERT_EQ(kRate, rate);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // The instrument file imported from the bank went with the render.
    EXPECT_EQ(leftBefore, LeftImportFolders());
    for (const tNote& n : notes) {
        SCOPED_TRACE(int(n.key));
        const size_t place = size_t(n.tick) * kRate / 1000, release = size_t(n.tick + kHeld) * kRate / 1000;
        ASSERT_LT(release + 2000, mono.size());
        // Silence before the note, its start in the engine's 32-sample block.
        for (size_t i = place - 1000; i < place / 32 * 32; ++i)
            ASSERT_EQ(0.0f, mono[i]) << "sound at " << i;
        const size_t onset = FirstAbove(mono.data() + place / 32 * 32, release - place / 32 * 32, 1e-4f);
        EXPECT_LT(onset, 32u + 8u);
        // One sine at the key's pitch, of one level, from after the attack (45 ms) to the
        // release: a gap, a click or a step in level would leave a large error.
        const double cps = kSampleHz * std::pow(2.0, (n.key - 60) / 12.0) / kRate;
        const tToneFit fit = FitTone(mono.data(), place + 2000, release - 10, cps);
        EXPECT_NEAR(cps, fit.cyclesPerSample, cps * (std::pow(2.0, 1.0 / 1200.0) - 1.0)); // 1 cent
        EXPECT_GT(fit.amplitude, 0.05);
        EXPECT_LT(fit.worstError, 0.01 * fit.amplitude) << "at " << fit.worstAt;
        // The note ends with its release (the engine's shortest fade is about 12 ms), not
        // before and not long after.
        const size_t last =
            LastAbove(mono.data() + place, release + 2000 - place, 1e-3f * float(fit.amplitude));
        EXPECT_GT(place + last, release - 10);
        EXPECT_LT(place + last, release + kRate * 25 / 1000);
    }
}

// The comparison song on the General MIDI bank: every note sounds at the pitch FluidSynth
// plays it at (its figures from bench/sf2-compare.txt, FluidSynth 2.3.1), starts in its
// place, holds without a gap, and keeps its loudness beside the other notes as FluidSynth
// does.
TEST(RenderSoundFont, GeneralMidiBankPlaysLikeFluidSynth)
{
    const char* bank = "Z:\\usr\\share\\sounds\\sf2\\TimGM6mb.sf2";
    ASSERT_TRUE(FileExists(bank)) << "scripts/setup.sh installs the bank";
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    const std::string song = dir.File("song.mid");
    ASSERT_TRUE(WriteBytesToFile(song, BuildCompareSong()));
    std::vector<float> mono;
    uint32_t rate = 0;
    std::string error;
    ASSERT_TRUE(ReadWavMono(Render(dir, bank, song, 0.5), mono, rate, error)) << error;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // FluidSynth's pitch (Hz) and level (dBFS) of each note of the song, in order.
    const double fluid[][2] = {
        {196.89, -45.04}, {392.70, -44.42}, {785.77, -45.08}, {98.45, -37.70},  {392.63, -39.50},
        {392.65, -40.09}, {196.12, -38.84}, {392.46, -39.04}, {784.81, -41.36}, {196.24, -35.41},
        {392.63, -35.09}, {785.22, -34.94}, {195.75, -41.29}, {392.63, -39.88}, {782.59, -37.97},
        {196.92, -38.07}, {391.69, -35.34}, {784.30, -33.65},
    };
    const std::vector<tCompareNote>& notes = CompareSongNotes();
    ASSERT_EQ(sizeof(fluid) / sizeof(fluid[0]), notes.size());
    std::vector<double> levelDifference;
    for (size_t i = 0; i < notes.size(); ++i) {
        const tCompareNote& n = notes[i];
        SCOPED_TRACE(std::string(n.preset) + " " + std::to_string(n.key));
        const tNoteFigures f = MeasureNote(mono, rate, n, fluid[i][0]);
        ASSERT_TRUE(f.sounded);
        EXPECT_NEAR(0.0, CentsBetween(f.hz, fluid[i][0]), 5.0);
        EXPECT_GE(f.onsetMs, n.startMs - 1.0);
        // Soft attacks reach 1 % of their peak a few milliseconds in (FluidSynth's as well).
        EXPECT_LE(f.onsetMs, n.startMs + 12.0);
        levelDifference.push_back(f.levelDb - fluid[i][1]);
        // No gap while the key is held: every 10 ms holds sound within 60 dB of the note's
        // loudest 10 ms (a piano note decays by 40 dB in that time).
        const size_t window = rate / 100;
        const size_t from = size_t(f.onsetMs * rate / 1000.0),
                     to = size_t((n.startMs + n.lengthMs) * rate / 1000.0);
        std::vector<double> rms;
        for (size_t at = from; at + window <= to; at += window) {
            double e = 0.0;
            for (size_t k = at; k < at + window; ++k)
                e += double(mono[k]) * mono[k];
            rms.push_back(std::sqrt(e / double(window)));
        }
        ASSERT_FALSE(rms.empty());
        const double loudest = *std::max_element(rms.begin(), rms.end());
        for (size_t w = 0; w < rms.size(); ++w)
            EXPECT_GT(rms[w], loudest * 0.001) << "quiet 10 ms at " << w * 10 << " ms into the note";
    }
    double mean = 0.0;
    for (double d : levelDifference)
        mean += d / double(levelDifference.size());
    for (size_t i = 0; i < levelDifference.size(); ++i)
        EXPECT_NEAR(mean, levelDifference[i], 4.5) << notes[i].preset << " " << notes[i].key;
}
