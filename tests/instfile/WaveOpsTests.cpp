/*
 * Exercises a wave's life from import to save, temporary copy, mono copy and refresh, and the way
 * an instrument file model passes a wave's tuning and loops on to its regions. Tests mostly
 * describe a wave, have the fixture write it into a temporary folder, import it and compare
 * samples, format and loops with the description. Failures are judged by the return code together
 * with the text of the recorded message boxes. That record is shared by the whole program, so it
 * is emptied before each test and again wherever an earlier message could satisfy a later check.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instfile/Crc32.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaveFiles.h"
#include "utils/RiffFile.h"

// Names of its own: the sources of this program are compiled in batches.
namespace waveopstest {

namespace {
typedef std::vector<uint8_t> Bytes;

// Looks for the text as a part of any box recorded since the last Reset, so a message left by an
// earlier step would match as well.
bool HasBox(const std::string& text)
{
    for (const tRecordedBox& box : CMessageBoxRecorder::Boxes())
        if (box.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Successive samples differ by 37, so a shifted frame or swapped channel shows up in a comparison.
// Channels are interleaved: the ramp runs on from left to right within a frame. Past sample 993
// (993 * 37 - 4000 = 32741) the cast wraps to negative values, which does no harm here.
Bytes Ramp16(int frames, int channels)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < frames * channels; ++i)
        samples.push_back(int16_t(i * 37 - 4000));
    return Pcm16(samples);
}

class WaveOps : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }

    // Writing the same name again replaces the file, which the refresh tests use to alter a source
    // in place. The check is EXPECT because ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    std::string Put(const std::string& name, const tTestWave& wave)
    {
        std::string path = dir.File(name);
        EXPECT_TRUE(WriteBytesToFile(path, BuildWaveFile(wave)));
        return path;
    }

    CTempDir dir;
};
}

TEST_F(WaveOps, ImportAcceptsPcmAndRefusesWhatItCannotPlay)
{
    // Every case starts from the same valid 16-bit mono description, and make changes just what
    // the case is about. The result is ImportWavFile's return value: 1 for accepted, 0 for
    // refused.
    struct tCase
    {
        const char* what;
        std::function<void(tTestWave&)> make;
        int result;
        const char* box; // part of the one message, null for none
    } cases[] = {
        {"16-bit mono", [](tTestWave&) {}, 1, nullptr},
        {"24-bit stereo, block align 6",
         [](tTestWave& w) { w.bitsPerSample = 24, w.channels = 2, w.data = Bytes(60, 1); }, 1, nullptr},
        {"18-byte format chunk", [](tTestWave& w) { w.fmtSize = 18; }, 1, nullptr},
        {"32-bit", [](tTestWave& w) { w.bitsPerSample = 32, w.formatTag = 3; }, 0,
         "Sorry, 32-bit samples are not supported ("},
        {"24-bit stereo, block align 8",
         [](tTestWave& w) { w.bitsPerSample = 24, w.channels = 2, w.blockAlign = 8; }, 0,
         "Sorry, floating-point samples are not supported ("},
        {"24-bit mono, block align 4", [](tTestWave& w) { w.bitsPerSample = 24, w.blockAlign = 4; }, 0,
         "Sorry, floating-point samples are not supported ("},
        {"no data", [](tTestWave& w) { w.withData = false; }, 0, "The .wav file has an invalid format."},
        {"no format", [](tTestWave& w) { w.withFmt = false; }, 0, "The .wav file has an invalid format."},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tTestWave desc;
        // Set before make runs, so that a case can replace the data, as the 24-bit stereo one does
        // with 60 bytes, or 10 frames of 6 bytes.
        desc.data = Ramp16(100, 1);
        c.make(desc);
        std::string path = Put("case.wav", desc);
        // SetUp runs once for the whole table, so the record has to be emptied for each case;
        // otherwise the count of exactly one box would fail after the first refusal.
        CMessageBoxRecorder::Reset();
        CInstrWave wave;
        EXPECT_EQ(c.result, wave.ImportWavFile(path.c_str(), false, false));
        if (c.box) {
            ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
            EXPECT_NE(std::string::npos, CMessageBoxRecorder::Boxes()[0].text.find(c.box));
        } else {
            EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
            // The name is the file's name without folder and extension.
            EXPECT_EQ("case", wave.GetName());
            EXPECT_EQ(path, wave.GetSourcePath());
            EXPECT_FALSE(wave.OwnsSource());
            // Without a 'smpl' chunk the wave has no unity note, told by -1 and not by a default
            // note.
            EXPECT_EQ(-1, wave.GetUnityNote());
            EXPECT_TRUE(wave.IsCrcValid());
            // The checksum covers the sample bytes alone, not the headers, so it can be compared
            // with one made straight from the description.
            EXPECT_EQ(CCrc32().Compute(desc.data.data(), desc.data.size()), wave.GetCrc());
            ASSERT_NE(nullptr, wave.LoadData());
            EXPECT_EQ(desc.data, *wave.LoadData());
        }
        // Quiet imports refuse the same files without a word.
        CMessageBoxRecorder::Reset();
        CInstrWave quiet;
        EXPECT_EQ(c.result, quiet.ImportWavFile(path.c_str(), true, true));
        // box is null for the accepted cases. Testing the result first keeps strncmp from being
        // handed that null pointer.
        if (c.result == 0 && strncmp(c.box, "Sorry", 5) == 0) {
            EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        }
    }

    // A file that is no RIFF WAVE, and one whose data runs past the file.
    std::string junk = dir.File("junk.wav");
    WriteBytesToFile(junk, Bytes(64, 'x'));
    CMessageBoxRecorder::Reset();
    CInstrWave wave;
    EXPECT_EQ(0, wave.ImportWavFile(junk.c_str(), false, false));
    EXPECT_TRUE(HasBox(junk + " could not be opened, or is not a valid WAV file."));
    tTestWave desc;
    desc.data = Ramp16(10, 1);
    Bytes bytes = BuildWaveFile(desc);
    // The data chunk comes last in this file, so its samples end the file and the four bytes
    // before them are its size field. The size is little-endian: its low byte goes from 20 to 0xF0
    // = 240, far more than the 20 bytes that follow.
    size_t dataAt = bytes.size() - desc.data.size() - 4;
    bytes[dataAt] = 0xF0; // 'data' size far beyond the form
    std::string cut = dir.File("cut.wav");
    WriteBytesToFile(cut, bytes);
    CInstrWave damaged;
    EXPECT_EQ(0, damaged.ImportWavFile(cut.c_str(), false, false));
    EXPECT_TRUE(HasBox("The .wav file has an invalid format."));
}

TEST_F(WaveOps, ImportTakesTuningAndTheLoopsThatFit)
{
    tTestWave desc;
    desc.data = Ramp16(1000, 1);
    desc.withSmpl = true;
    desc.unityNote = 200;            // clamped
    // The fraction is in units of 1/2^32 semitone: 0x80000000 is one half, which reads back as 50
    // cents.
    desc.pitchFraction = 0x80000000; // half a semitone
    // Pairs of first and last frame, the last one included, so {10, 109} becomes a length of 100.
    // Of these, {500, 1200} runs past the 1000 frames and {50, 40} ends before it starts; both are
    // dropped. {0, 999} spans the whole wave and just fits.
    desc.loops = {{10, 109}, {500, 1200}, {50, 40}, {0, 999}};
    desc.name = "Inner Name";
    std::string path = Put("Tuned Wave.wav", desc);
    CInstrWave wave;
    ASSERT_EQ(1, wave.ImportWavFile(path.c_str(), false, false));
    EXPECT_EQ("Tuned Wave", wave.GetName()); // an import takes the file's name
    EXPECT_EQ(127, wave.GetUnityNote());
    EXPECT_EQ(50, wave.GetFineTuneCents());
    ASSERT_EQ(2u, wave.GetLoops().size());
    EXPECT_EQ(10u, wave.GetLoops()[0].firstFrame);
    EXPECT_EQ(100u, wave.GetLoops()[0].length);
    EXPECT_EQ(1000u, wave.GetLoops()[1].length);
    EXPECT_NE(0u, wave.GetSourceTime());
    // The import noted the file's time, so an untouched file does not count as changed.
    EXPECT_EQ(0, wave.SourceChanged());
}

TEST_F(WaveOps, WavFileRoundTripKeepsEveryLoop)
{
    tTestWave desc;
    desc.sampleRate = 48000;
    desc.channels = 2;
    desc.data = Ramp16(400, 2);
    std::string path = Put("in.wav", desc);
    CInstrWave wave;
    ASSERT_EQ(1, wave.ImportWavFile(path.c_str(), false, false));
    // The fields are type, first frame and length, unlike the first and last frame of the test
    // description.
    wave.AddLoop(WaveLoop{0, 10, 100});
    wave.AddLoop(WaveLoop{1, 200, 150});
    wave.AddLoop(WaveLoop{}); // no frames: not stored

    std::string out = dir.File("out.wav");
    // The return value is the offset of the first sample byte in the new file, and 0 means
    // failure. No valid offset can be 0, since the RIFF header comes first.
    uint32_t position = wave.SaveAsWavFile(out.c_str(), 0);
    ASSERT_NE(0u, position);
    uint32_t size = 0;
    uint8_t* raw = ReadWholeFile(out.c_str(), &size);
    // ReadWholeFile hands over an array made with new[]. Copying it into a vector at once lets it
    // be freed before any check can leave the test.
    Bytes written(raw, raw + size);
    delete[] raw;
    EXPECT_EQ(0, memcmp(&written[position], desc.data.data(), desc.data.size()));

    CInstrWave back;
    ASSERT_EQ(1, back.ImportWavFile(out.c_str(), false, false));
    EXPECT_EQ(desc.data, *back.LoadData());
    EXPECT_EQ(2, back.GetFormat().channels);
    // A wave imported without 'smpl' is stored as middle C.
    EXPECT_EQ(60, back.GetUnityNote());
    ASSERT_EQ(2u, back.GetLoops().size());
    EXPECT_EQ(200u, back.GetLoops()[1].firstFrame);
    EXPECT_EQ(150u, back.GetLoops()[1].length);
    EXPECT_EQ(1u, back.GetLoops()[1].type);
    // Sample period in nanoseconds, rounded: 10^9 / 48000 = 20833.3.
    size_t smpl = 0;
    // Offset 0 can stand for not found, because the file begins with its RIFF header. The
    // condition i + 4 <= size keeps memcmp inside the buffer.
    for (size_t i = 0; i + 4 <= written.size(); ++i)
        if (memcmp(&written[i], "smpl", 4) == 0)
            smpl = i;
    ASSERT_NE(0u, smpl);
    uint32_t period;
    // The first 8 skips the chunk's id and size, the second 8 the manufacturer and product fields;
    // the sample period is the third field.
    memcpy(&period, &written[smpl + 8 + 8], 4);
    EXPECT_EQ(20833u, period);
}

TEST_F(WaveOps, WaveWrittenIntoAnInstrumentFileReadsBack)
{
    tTestWave desc;
    desc.data = Ramp16(300, 1);
    desc.withSmpl = true;
    desc.unityNote = 67;
    desc.loops = {{20, 119}, {150, 249}};
    CInstrWave wave;
    ASSERT_EQ(1, wave.ImportWavFile(Put("src.wav", desc).c_str(), false, false));
    wave.SetGroup(3);

    std::string path = dir.File("pool.vxa");
    uint32_t position = 0;
    {
        // The block ends the writer's life, and Close is checked, before the same path is opened
        // for reading below.
        CRiffFile file;
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_CREATE));
        ASSERT_TRUE(file.CreateList(kIdWvpl));
        ASSERT_TRUE(file.CreateList(kIdWave));
        position = wave.Write(file, true, 0);
        ASSERT_NE(0u, position);
        ASSERT_TRUE(file.Close());
    }
    // Write also records the offset in the wave itself, so the wave now knows where its samples
    // lie in the new file.
    EXPECT_EQ(position, wave.GetDataOffset());

    CInstrWave back;
    // The offset is that of the wave's own list: 12 bytes of RIFF header (id, size, form) and 12
    // of the 'wvpl' list header come before it.
    ASSERT_EQ(1, back.ReadFromInstrFile(path.c_str(), 12 + 12));
    EXPECT_EQ("src", back.GetName());
    EXPECT_EQ(67, back.GetUnityNote());
    EXPECT_EQ(3u, back.GetGroup());
    EXPECT_EQ(position, back.GetDataOffset());
    EXPECT_EQ(path, back.GetFilePath());
    // An instrument file holds only the first loop.
    ASSERT_EQ(1u, back.GetLoops().size());
    EXPECT_EQ(20u, back.GetLoops()[0].firstFrame);
    EXPECT_EQ(100u, back.GetLoops()[0].length);
    EXPECT_EQ(wave.GetCrc(), back.GetCrc());
    EXPECT_EQ(desc.data, *back.LoadData());

    CMessageBoxRecorder::Reset();
    CInstrWave missing;
    // This position is where the samples start, not where a wave list starts, so the read has to
    // fail with a message instead of taking samples for a header.
    EXPECT_EQ(0, missing.ReadFromInstrFile(path.c_str(), position));
    EXPECT_TRUE(HasBox("Wave not found in " + path));
}

TEST_F(WaveOps, MonoMixOfStereoWaves)
{
    // The mix is the average rounded down, not towards zero: 100 and -301 sum to -201, half of
    // which is -100.5 and gives -101; 5 and -8 give -2. The extreme values check that the sum is
    // formed in a wider type, since 32767 + 32767 = 65534 does not fit in 16 bits.
    struct tCase
    {
        int bits;
        int32_t left, right;
        int32_t mixed, leftOnly, rightOnly;
    } cases[] = {
        {16, 32767, 32767, 32767, 32767, 32767},
        {16, -32768, -32767, -32768, -32768, -32767},
        {16, 100, -301, -101, 100, -301},
        {24, 0x7FFFFF, 0x7FFFFF, 0x7FFFFF, 0x7FFFFF, 0x7FFFFF},
        {24, -0x800000, -0x7FFFFF, -0x800000, -0x800000, -0x7FFFFF},
        {24, 5, -8, -2, 5, -8},
    };
    for (const tCase& c : cases) {
        // Choice 0 mixes both channels, 1 keeps the left and 2 the right.
        for (int choice : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.left) + "/" +
                         std::to_string(c.right) + ", choice " + std::to_string(choice));
            tTestWave desc;
            desc.channels = 2;
            desc.bitsPerSample = uint16_t(c.bits);
            std::vector<int32_t> frames;
            for (int i = 0; i < 3; ++i) {
                frames.push_back(c.left);
                frames.push_back(c.right);
            }
            if (c.bits == 16) {
                std::vector<int16_t> s(frames.begin(), frames.end());
                desc.data = Pcm16(s);
            } else
                desc.data = Pcm24(frames);
            CInstrWave wave;
            ASSERT_EQ(1, wave.ImportWavFile(Put("stereo.wav", desc).c_str(), false, false));
            ASSERT_EQ(1, wave.MakeMonoCopy(choice));
            EXPECT_TRUE(wave.OwnsSource());
            EXPECT_EQ(1, wave.GetFormat().channels);
            EXPECT_EQ(c.bits / 8, wave.GetFormat().blockAlign);
            EXPECT_EQ(3u, wave.GetFrameCount());
            int32_t expected = choice == 1 ? c.leftOnly : (choice == 2 ? c.rightOnly : c.mixed);
            std::vector<int32_t> mono(3, expected);
            Bytes want = c.bits == 16 ? Pcm16(std::vector<int16_t>(mono.begin(), mono.end())) : Pcm24(mono);
            ASSERT_NE(nullptr, wave.LoadData());
            EXPECT_EQ(want, *wave.LoadData());
            EXPECT_EQ(CCrc32().Compute(want.data(), want.size()), wave.GetCrc());
            // Copied before DeleteTempFile, so that the check for the vanished file does not
            // depend on what path the wave holds afterwards.
            std::string temp = wave.GetSourcePath();
            wave.DeleteTempFile();
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(temp.c_str()));
        }
    }
    tTestWave monoDesc;
    monoDesc.data = Ramp16(10, 1);
    CInstrWave mono;
    ASSERT_EQ(1, mono.ImportWavFile(Put("mono.wav", monoDesc).c_str(), false, false));
    // A wave with one channel has nothing to mix; the answer is 0.
    EXPECT_EQ(0, mono.MakeMonoCopy(0));
}

TEST_F(WaveOps, TemporaryCopyOfAWaveInAnInstrumentFile)
{
    std::string path = dir.File("golden.vxa");
    ASSERT_TRUE(WriteBytesToFile(path, BuildGoldenInstrumentFile()));
    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
    CInstrWave* wave = model.GetWave(1);
    Bytes data = *wave->LoadData();
    // The bytes were copied out first, as LoadData returns a pointer into the wave. Freeing them
    // here means the later comparison does not rest on what was loaded from the instrument file.
    wave->FreeData();

    ASSERT_EQ(1, wave->MakeTempCopy());
    std::string temp = wave->GetSourcePath();
    EXPECT_TRUE(wave->OwnsSource());
    // A wave's samples come either from an instrument file or from a source file. After the copy
    // the source path names the temporary file and the instrument file's path is cleared.
    EXPECT_TRUE(wave->GetFilePath().empty());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(temp.c_str()));
    EXPECT_EQ(data, *wave->LoadData());
    EXPECT_EQ(1, wave->MakeTempCopy()); // already owned
    EXPECT_EQ(temp, wave->GetSourcePath());

    // A copy of a copy, then the owned files go with the wave.
    CInstrWave other;
    // Importing does not take ownership of the file. So other owns just the copy it makes next,
    // and deleting that one must leave the first wave's file in place.
    ASSERT_EQ(1, other.ImportWavFile(temp.c_str(), false, false));
    ASSERT_EQ(1, other.MakeTempCopy());
    std::string second = other.GetSourcePath();
    EXPECT_NE(temp, second);
    other.DeleteTempFile();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(second.c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(temp.c_str()));
}

TEST_F(WaveOps, RefreshFollowsTheSourceAndDropsAVanishedOne)
{
    tTestWave desc;
    desc.data = Ramp16(100, 1);
    std::string path = Put("source.wav", desc);
    CInstrWave wave;
    ASSERT_EQ(1, wave.ImportWavFile(path.c_str(), false, false));
    // Starts as true to prove that RefreshFromSource clears the flag itself when nothing has
    // changed.
    bool changed = true;
    EXPECT_EQ(0, wave.RefreshFromSource(&changed));
    EXPECT_FALSE(changed);

    // Longer data under a new time.
    desc.data = Ramp16(250, 1);
    desc.withSmpl = true;
    desc.unityNote = 50;
    path = Put("source.wav", desc);
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // An explicit time makes the change certain. The file is rewritten so soon after the import
    // that its own new time might not differ.
    FILETIME later = {0x12345678, 0x01D00000};
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    EXPECT_EQ(1, wave.SourceChanged());
    EXPECT_EQ(1, wave.RefreshFromSource(&changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(wave.IsStructureChanged());
    EXPECT_EQ(250u, wave.GetFrameCount());
    EXPECT_EQ(50, wave.GetUnityNote());
    EXPECT_EQ(desc.data, *wave.LoadData());
    // The refresh takes over the new time too, so the same change is not reported twice.
    EXPECT_EQ(0, wave.SourceChanged());

    DeleteFileA(path.c_str());
    CMessageBoxRecorder::Reset();
    // A vanished source also answers 1, like a changed one. What tells them apart is the message
    // and the wave being left without data.
    EXPECT_EQ(1, wave.RefreshFromSource(&changed));
    EXPECT_TRUE(HasBox("source was written to the file " + path +
                       ", but cannot now be opened.  It will be omitted from the output file."));
    EXPECT_TRUE(wave.HasNoData());
}

TEST_F(WaveOps, DataOutsideItsFileIsNotLoaded)
{
    tTestWave desc;
    desc.data = Ramp16(100, 1);
    std::string path = Put("small.wav", desc);
    CInstrWave wave;
    ASSERT_EQ(1, wave.ImportWavFile(path.c_str(), false, false));
    // The data as if stored in another file at the same place, with a size from a
    // damaged file.
    wave.SetSourcePath("", false);
    wave.SetFilePath(path);
    // Nearly 2 GB claimed for a file with 200 bytes of samples. The size must be held against the
    // file before it is used, and LoadData answers null.
    wave.SetDataSize(0x7FFFFFF0);
    CMessageBoxRecorder::Reset();
    EXPECT_EQ(nullptr, wave.LoadData());
    EXPECT_TRUE(HasBox(" could not be opened, or is not a valid .wav file."));
    EXPECT_EQ(0, wave.ComputeCrcFromFile());
    EXPECT_EQ(0u, wave.SaveAsWavFile(dir.File("never.wav").c_str(), 0));
    EXPECT_TRUE(HasBox("Seek error in source file."));
    // A failed save must not leave a partly written file behind.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.File("never.wav").c_str()));
}

TEST_F(WaveOps, DimensionRegionsFollowTheWavesTuningAndLoops)
{
    CInstrFile model;
    CInstrWave* wave = new CInstrWave();
    // In order: format tag, channels, sample rate, bytes per second, block align and bits. At 2
    // bytes a frame, the 2000 bytes set next make 1000 frames.
    wave->SetFormat({1, 1, 44100, 88200, 2, 16});
    wave->SetDataSize(2000); // 1000 frames
    wave->SetTuning(60, 60);
    wave->AddLoop(WaveLoop{0, 100, 500});
    model.AddWave(wave);
    CInstrument* instrument = new CInstrument();
    CInstrRegion* region = new CInstrRegion();
    // One bit of velocity splits the region in two. The first half plays wave 0 and the second no
    // wave (-1), which makes it the control that must stay unchanged.
    region->SetDimension(0, kDimVelocity, 1, 0);
    region->SetWaveIndex(0, 0);
    region->SetWaveIndex(1, -1);
    // Starts at 900 and runs for 200 frames, to 1100, past the wave's 1000 frames; FixLoopsForWave
    // has to replace it with the wave's own loop.
    region->GetDimRegion(0)->SetLoop(900, 200, 0);
    region->GetDimRegion(1)->SetLoop(900, 200, 0);
    instrument->InsertRegion(region);
    model.AddInstrument(instrument, true);

    EXPECT_TRUE(model.FixLoopsForWave(0));
    EXPECT_EQ(100u, region->GetDimRegion(0)->loop.firstFrame);
    EXPECT_EQ(500u, region->GetDimRegion(0)->loop.length);
    EXPECT_EQ(900u, region->GetDimRegion(1)->loop.firstFrame); // plays no wave of this pool index
    // The result tells whether anything was altered, so a second run over repaired loops answers
    // false.
    EXPECT_FALSE(model.FixLoopsForWave(0));

    // 60 cents sharp: the next note, 40 cents down.
    model.ApplyWaveTuning(wave, 3);
    EXPECT_EQ(61, region->GetDimRegion(0)->unityNote);
    EXPECT_EQ(40, region->GetDimRegion(0)->fineTune);
    EXPECT_EQ(60, region->GetDimRegion(1)->unityNote);
    wave->SetLoops({});
    // With the wave's loops gone, applying them takes the loop off the region as well.
    model.ApplyWaveTuning(wave, 4);
    EXPECT_FALSE(region->GetDimRegion(0)->HasLoop());

    // Tuning by notes and cents.
    wave->SetTuning(0, -20);
    // Negative cents borrow from the note: 64 less 20 cents is 6380 cents, stored as note 63 plus
    // 80. Note 0 has nothing below it to borrow from, so the tuning stops at 0 and 0.
    EXPECT_EQ(0, wave->GetUnityNote());
    EXPECT_EQ(0, wave->GetFineTuneCents());
    wave->SetTuning(64, -20);
    EXPECT_EQ(63, wave->GetUnityNote());
    EXPECT_EQ(80, wave->GetFineTuneCents());
}

TEST_F(WaveOps, RefreshBeforeASaveRetunesAndMarksTheModel)
{
    tTestWave desc;
    desc.data = Ramp16(100, 1);
    desc.withSmpl = true;
    desc.unityNote = 48;
    std::string path = Put("retune.wav", desc);
    CInstrFile model;
    CInstrWave* wave = new CInstrWave();
    ASSERT_EQ(1, wave->ImportWavFile(path.c_str(), false, false));
    model.AddWave(wave);
    CInstrument* instrument = new CInstrument();
    CInstrRegion* region = new CInstrRegion();
    region->SetDimRegionCount(1);
    region->SetWaveIndex(0, 0);
    instrument->InsertRegion(region);
    model.AddInstrument(instrument, true);
    // Clears what building the model may have set, so that the flags checked below come from
    // RefreshWaves.
    model.ClearModified();

    // Unchanged source: only the never-stored wave asks for a full save.
    model.RefreshWaves(nullptr, nullptr);
    EXPECT_FALSE(model.IsModified());
    EXPECT_TRUE(model.IsFullSaveRequired());

    model.ClearModified();
    // The samples stay the same; just the unity note and, below, the file's time change.
    desc.unityNote = 50;
    Put("retune.wav", desc);
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME later = {0x12345678, 0x01D00000};
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    // Marks the wave so that the refresh hands its new unity note on to the regions that play it.
    // The mark is used up by this: the last check finds it cleared.
    wave->SetRetunePending(true);
    std::vector<int> percents;
    model.RefreshWaves(
        [](int percent, const char* text, void* context) {
            EXPECT_STREQ("Gathering wave pool info", text);
            static_cast<std::vector<int>*>(context)->push_back(percent);
            return 1; // a save cannot be cancelled here
        },
        &percents);
    // One wave in the pool gives one report, made at 0 percent; no closing report of 100 follows.
    EXPECT_EQ(std::vector<int>{0}, percents);
    EXPECT_TRUE(model.IsModified());
    EXPECT_EQ(50, region->GetDimRegion(0)->unityNote);
    EXPECT_FALSE(wave->IsRetunePending());
}

} // namespace waveopstest
