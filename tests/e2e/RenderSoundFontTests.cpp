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
#include "tests/tools/PitchMeasure.h"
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

// The 441 Hz sine at middle C, looped over whole cycles.
tSfTestSample LoopedSine(const char* name)
{
    tSfTestSample sine;
    sine.name = name;
    sine.points = SinePoints(4000);
    sine.loopStart = 1000;
    sine.loopEnd = 3000;
    sine.originalPitch = 60;
    return sine;
}

// A drum: 8000 points of a sine of `pointsPerCycle` points a cycle, played once.
tSfTestSample OneShotSine(const char* name, int pointsPerCycle)
{
    tSfTestSample drum;
    drum.name = name;
    for (size_t i = 0; i < 8000; ++i)
        drum.points.push_back(
            int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * double(i) / double(pointsPerCycle)))));
    return drum;
}

// A bank of one preset: the looped sine.
std::string WriteSineBank(const CTempDir& dir)
{
    CSoundFontBuilder b;
    b.AddSample(LoopedSine("Sine"));
    b.AddInstrument({"Sine", {{{kSfSampleModes, 1}, {kSfSampleId, 0}}}});
    b.AddPreset({"Sine", {{{kSfInstrument, 0}}}});
    const std::string bank = dir.File("sine.sf2");
    EXPECT_TRUE(WriteBytesToFile(bank, b.Build()));
    return bank;
}

// The song written by `writer` (1 tick = 1 ms) rendered from the bank, as mono samples at
// 44100 Hz; empty when either step failed.
std::vector<float> RenderSong(const CTempDir& dir, const std::string& bank, const CMidiFileWriter& writer)
{
    const std::string song = dir.File("song.mid");
    std::string error;
    std::vector<float> mono;
    uint32_t rate = 0;
    EXPECT_TRUE(writer.Save(song.c_str(), error)) << error;
    EXPECT_TRUE(ReadWavMono(Render(dir, bank, song, 0.3), mono, rate, error)) << error;
    EXPECT_EQ(kRate, rate);
    return mono;
}

// An empty song of one track at 1 tick = 1 ms.
CMidiFileWriter MillisecondSong()
{
    CMidiFileWriter writer(0, 500);
    writer.AddTrack();
    writer.AddTempo(0, 0, 500000);
    return writer;
}

} // namespace

TEST(RenderSoundFont, TinyBankPlaysEachWholeNoteInTuneWithoutAGap)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    const std::string bank = WriteSineBank(dir);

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

// The pitch wheel bends a SoundFont preset by the channel's bend sensitivity, as the bank
// format's default pitch-wheel modulator does: two semitones each way until the song
// sets another sensitivity (registered parameter 0), then that many. The whole note
// sounds at the bent pitch, and the wheel's centre brings the key's pitch back.
TEST(RenderSoundFont, PitchWheelBendsByTheChannelsSensitivity)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    const std::string bank = WriteSineBank(dir);
    constexpr uint8_t kUnchanged = 255;
    struct tBend
    {
        uint8_t sensitivity; // semitones the song sets before the wheel moves
        uint16_t wheel;
        double semitones;
    };
    const tBend bends[] = {
        {kUnchanged, 16383, 2.0 * 8191 / 8192}, {kUnchanged, 0, -2.0}, {kUnchanged, 8192, 0.0},
        {12, 16383, 12.0 * 8191 / 8192},        {7, 0, -7.0},          {kUnchanged, 8192, 0.0},
    };
    CMidiFileWriter writer = MillisecondSong();
    constexpr uint32_t kSlot = 700, kHeld = 500;
    for (size_t i = 0; i < std::size(bends); ++i) {
        const uint32_t tick = 100 + uint32_t(i) * kSlot;
        if (bends[i].sensitivity != kUnchanged) {
            writer.AddMessage(0, tick - 80, 0xB0, 101, 0);
            writer.AddMessage(0, tick - 79, 0xB0, 100, 0);
            writer.AddMessage(0, tick - 78, 0xB0, 6, bends[i].sensitivity);
        }
        // The wheel moves while the note sounds, as a player bends a held note.
        writer.AddNote(0, tick, kHeld, 0, 60, 127);
        writer.AddMessage(0, tick + 20, 0xE0, bends[i].wheel & 0x7F,
                          static_cast<uint8_t>(bends[i].wheel >> 7));
    }
    const std::vector<float> mono = RenderSong(dir, bank, writer);
    for (size_t i = 0; i < std::size(bends); ++i) {
        SCOPED_TRACE("wheel " + std::to_string(bends[i].wheel) + ", sensitivity " +
                     std::to_string(bends[i].sensitivity));
        const size_t place = size_t(100 + i * kSlot) * kRate / 1000;
        const size_t release = place + size_t(kHeld) * kRate / 1000;
        ASSERT_LT(release, mono.size());
        const double want = kSampleHz * std::pow(2.0, bends[i].semitones / 12.0) / kRate;
        // Measured over the whole held note once the wheel has moved (after 20 ms) and
        // the attack is over; the engine's bend steps come within a few cents of the
        // wheel's.
        const size_t bent = place + 3000;
        const double heard = MeasureFrequency(mono.data() + bent, release - 10 - bent, kRate) / kRate;
        EXPECT_NEAR(0.0, 1200.0 * std::log2(heard / want), 3.0)
            << "heard " << heard * kRate << " Hz, want " << want * kRate << " Hz";
        // One steady sine at that pitch all through: no gap, click or wobble.
        const tToneFit fit = FitTone(mono.data(), bent, release - 10, heard);
        EXPECT_GT(fit.amplitude, 0.05);
        EXPECT_LT(fit.worstError, 0.01 * fit.amplitude) << "at " << fit.worstAt;
    }
}

// A General MIDI song's channel 10 plays the bank's percussion kit (bank 128) with no
// bank or program change of its own: a one-shot drum sounds at its own pitch to the end
// of its sample and no longer, and the drums of one exclusive class (an open hi-hat and
// the closed one) cut each other off.
TEST(RenderSoundFont, DrumChannelPlaysThePercussionKit)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    CSoundFontBuilder b;
    b.AddSample(LoopedSine("Sine"));
    // The drum: 882 Hz (50 points a cycle), 181 ms.
    b.AddSample(OneShotSine("Drum", 50));
    // The open hi-hat: looped, it would ring for as long as its key is held.
    b.AddSample(LoopedSine("Open"));
    b.AddInstrument({"Sine", {{{kSfSampleModes, 1}, {kSfSampleId, 0}}}});
    b.AddInstrument({"Kit",
                     {{{kSfKeyRange, SfRange(36, 36)}, {kSfOverridingRootKey, 36}, {kSfSampleId, 1}},
                      {{kSfKeyRange, SfRange(42, 42)},
                       {kSfExclusiveClass, 1},
                       {kSfOverridingRootKey, 42},
                       {kSfSampleId, 1}},
                      {{kSfKeyRange, SfRange(46, 46)},
                       {kSfExclusiveClass, 1},
                       {kSfSampleModes, 1},
                       {kSfOverridingRootKey, 46},
                       {kSfSampleId, 2}}}});
    b.AddPreset({"Sine", {{{kSfInstrument, 0}}}, 0, 0});
    b.AddPreset({"Kit", {{{kSfInstrument, 1}}}, 0, 128});
    const std::string bank = dir.File("kit.sf2");
    ASSERT_TRUE(WriteBytesToFile(bank, b.Build()));

    constexpr uint8_t kDrums = 9;
    CMidiFileWriter writer = MillisecondSong();
    writer.AddNote(0, 100, 300, kDrums, 36, 127);
    writer.AddNote(0, 600, 800, kDrums, 46, 127); // held to 1400 ms...
    writer.AddNote(0, 900, 100, kDrums, 42, 127); // ...but closed at 900 ms
    const std::vector<float> mono = RenderSong(dir, bank, writer);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    const auto at = [](uint32_t ms) { return size_t(ms) * kRate / 1000; };
    ASSERT_LT(at(1600), mono.size());

    // The drum: 882 Hz from after its attack to near its sample's end, then silence
    // well before the key is let go (its 8000 points last 181 ms).
    const double drumCps = 882.0 / kRate;
    const tToneFit fit = FitTone(mono.data(), at(100) + 2000, at(100) + 7500, drumCps);
    EXPECT_GT(fit.amplitude, 0.05);
    EXPECT_LT(fit.worstError, 0.02 * fit.amplitude) << "at " << fit.worstAt;
    const float quiet = 1e-3f * float(fit.amplitude);
    const size_t drumEnd = at(100) + LastAbove(mono.data() + at(100), at(500) - at(100), quiet);
    EXPECT_LT(drumEnd, at(100) + 8000 + at(25)) << "the drum sounds on after its sample";
    EXPECT_GT(drumEnd, at(100) + 7500) << "the drum ends before its sample";

    // The open hi-hat sounds until the closed one starts, and not after the closed
    // one's own sample has ended.
    const tToneFit openFit = FitTone(mono.data(), at(600) + 2000, at(890), kSampleHz / kRate);
    EXPECT_GT(openFit.amplitude, 0.05);
    const size_t lastSound = at(900) + LastAbove(mono.data() + at(900), at(1600) - at(900), quiet);
    EXPECT_LT(lastSound, at(900) + 8000 + at(25)) << "the open hi-hat rings on under the closed one";
}

// General MIDI songs commonly select bank 0 and a program on every channel, the drum
// channel too: channel 10 still plays the percussion bank's kits, the one the song's
// program change names (the standard kit at 0, the room kit at 8), never the melodic
// preset of bank 0.
TEST(RenderSoundFont, DrumChannelIgnoresTheSongsBankSelect)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    CSoundFontBuilder b;
    b.AddSample(LoopedSine("Sine"));
    b.AddSample(OneShotSine("Standard", 50)); // 882 Hz
    b.AddSample(OneShotSine("Room", 30));     // 1470 Hz
    b.AddInstrument({"Sine", {{{kSfSampleModes, 1}, {kSfSampleId, 0}}}});
    b.AddInstrument({"Standard", {{{kSfOverridingRootKey, 36}, {kSfSampleId, 1}}}});
    b.AddInstrument({"Room", {{{kSfOverridingRootKey, 36}, {kSfSampleId, 2}}}});
    b.AddPreset({"Sine", {{{kSfInstrument, 0}}}, 0, 0});
    b.AddPreset({"Standard", {{{kSfInstrument, 1}}}, 0, 128});
    b.AddPreset({"Room", {{{kSfInstrument, 2}}}, 8, 128});
    const std::string bank = dir.File("kits.sf2");
    ASSERT_TRUE(WriteBytesToFile(bank, b.Build()));

    constexpr uint8_t kDrums = 9;
    struct tCase
    {
        const char* what;
        uint8_t bankHigh, bankLow, program; // a low bank of 128 leaves its message out
        double hz;                          // the kit's drum at key 36
    };
    const tCase cases[] = {
        {"bank 0 and program 0", 0, 0, 0, 882.0},
        {"bank 0 and the room kit", 0, 128, 8, 1470.0},
        {"bank 0 only, back to program 0", 0, 128, 0, 882.0},
    };
    constexpr uint32_t kSlot = 500;
    CMidiFileWriter writer = MillisecondSong();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t tick = 100 + uint32_t(i) * kSlot;
        writer.AddMessage(0, tick - 60, 0xB0 | kDrums, 0, cases[i].bankHigh);
        if (cases[i].bankLow < 128)
            writer.AddMessage(0, tick - 50, 0xB0 | kDrums, 32, cases[i].bankLow);
        writer.AddMessage(0, tick - 40, 0xC0 | kDrums, cases[i].program);
        writer.AddNote(0, tick, 300, kDrums, 36, 127); // held past its sample's end
    }
    const std::vector<float> mono = RenderSong(dir, bank, writer);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    const auto at = [](uint32_t ms) { return size_t(ms) * kRate / 1000; };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const uint32_t tick = 100 + uint32_t(i) * kSlot;
        ASSERT_LT(at(tick) + 8000, mono.size());
        // The kit's drum from after its attack to near its sample's end.
        const tToneFit fit = FitTone(mono.data(), at(tick) + 2000, at(tick) + 7500, cases[i].hz / kRate);
        EXPECT_GT(fit.amplitude, 0.05) << "heard no " << cases[i].hz << " Hz drum";
        EXPECT_LT(fit.worstError, 0.02 * fit.amplitude) << "at " << fit.worstAt;
    }
}

// A program change to a bank the SoundFont lacks plays bank 0 of that program, as
// General MIDI players do; a bank the SoundFont has still plays its own preset, also for a
// later program change that names no bank again. Each note held long enough to be heard
// at one pitch over its whole length.
TEST(RenderSoundFont, AMissingBankFallsBackToBankZeroOfTheProgram)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    // Looped sines at middle C of `pointsPerCycle` points a cycle, looped over whole cycles.
    const auto looped = [](const char* name, int pointsPerCycle) {
        tSfTestSample tone = OneShotSine(name, pointsPerCycle);
        tone.loopStart = 1000;
        tone.loopEnd = 1000 + uint32_t(6000 / pointsPerCycle * pointsPerCycle);
        tone.originalPitch = 60;
        return tone;
    };
    CSoundFontBuilder b;
    b.AddSample(looped("Low", 100));   // 441 Hz
    b.AddSample(looped("High", 50));   // 882 Hz
    b.AddSample(looped("Varied", 30)); // 1470 Hz
    for (int i = 0; i < 3; ++i)
        b.AddInstrument({i == 0   ? "Low"
                         : i == 1 ? "High"
                                  : "Varied",
                         {{{kSfSampleModes, 1}, {kSfSampleId, i}}}});
    b.AddPreset({"Low", {{{kSfInstrument, 0}}}, 0, 0});
    b.AddPreset({"High", {{{kSfInstrument, 1}}}, 1, 0});
    b.AddPreset({"Varied", {{{kSfInstrument, 2}}}, 0, 8});
    const std::string bank = dir.File("banks.sf2");
    ASSERT_TRUE(WriteBytesToFile(bank, b.Build()));

    struct tCase
    {
        const char* what;
        int bank; // -1: no bank select before the program change
        uint8_t program;
        double hz;
    };
    const tCase cases[] = {
        {"bank 0, program 0", 0, 0, 441.0},
        {"bank 5 is missing: bank 0 of program 1", 5, 1, 882.0},
        {"bank 8 has program 0", 8, 0, 1470.0},
        {"bank 8 lacks program 1: bank 0 of it", -1, 1, 882.0},
        {"still bank 8: its program 0", -1, 0, 1470.0},
    };
    constexpr uint32_t kSlot = 500;
    CMidiFileWriter writer = MillisecondSong();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t tick = 100 + uint32_t(i) * kSlot;
        if (cases[i].bank >= 0) {
            writer.AddMessage(0, tick - 60, 0xB0, 0, uint8_t(cases[i].bank >> 7));
            writer.AddMessage(0, tick - 50, 0xB0, 32, uint8_t(cases[i].bank & 0x7F));
        }
        writer.AddMessage(0, tick - 40, 0xC0, cases[i].program);
        writer.AddNote(0, tick, 400, 0, 60, 110);
    }
    const std::vector<float> mono = RenderSong(dir, bank, writer);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    const auto at = [](uint32_t ms) { return size_t(ms) * kRate / 1000; };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const uint32_t tick = 100 + uint32_t(i) * kSlot;
        ASSERT_LT(at(tick + 400), mono.size());
        // From after the attack to the key's release: one tone at the preset's pitch.
        const tToneFit fit = FitTone(mono.data(), at(tick + 50), at(tick + 395), cases[i].hz / kRate);
        EXPECT_GT(fit.amplitude, 0.05) << "heard no " << cases[i].hz << " Hz tone";
        EXPECT_LT(fit.worstError, 0.02 * fit.amplitude) << "at " << fit.worstAt;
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
