// Impulses imported from WAV files: the sample formats and their scaling, the channel
// operations, and files that are refused without changing the microphone.
#include <gtest/gtest.h>

#include <cstring>

#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaveFiles.h"

namespace {

// The set has three microphones, and the middle one starts with four known bytes. A test can
// therefore tell whether an import wrote to that slot or left it alone.
class WaveImport : public ::testing::Test
{
protected:
    // StereoOperations also calls this between its cases. It rewrites microphone 1 but does not
    // clear the samples an earlier import left in microphone 0.
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        set.mics.resize(3);
        set.mics[1].samples = {1, 2, 3, 4};
        set.mics[1].attribs.dataBytes = 4;
    }
    std::string Put(const char* name, const tTestWave& wave)
    {
        const std::string path = dir.File(name);
        WriteAllBytes(path, BuildWaveFile(wave));
        return path;
    }
    CTempDir dir;
    CUtilsFIOIIS utils;
    _tagIIS_ImpulseSet set;
};

TEST_F(WaveImport, SampleFormatsAreScaledToFullScale)
{
    tTestWave w16;
    // 16-bit samples are divided by 32768, so 16384 gives 0.5 and -32768 gives exactly -1, while
    // the largest positive value stays just below 1.
    w16.data = Pcm16({16384, -32768, 32767, 0});
    tTestWave w24;
    w24.bitsPerSample = 24;
    w24.sampleRate = 48000;
    // 24-bit samples are divided by 8388608: 4194304 gives 0.5, and the smallest step, 1, must
    // survive the conversion.
    w24.data = Pcm24({4194304, -8388608, 1, 0});
    tTestWave w32;
    // Format tag 3 is IEEE float. These samples are taken over unscaled and unclipped, which the
    // -1.5 checks.
    w32.formatTag = 3;
    w32.bitsPerSample = 32;
    const float floats[] = {0.25f, -1.5f, 0.0f, 1e-3f};
    w32.data.assign(reinterpret_cast<const uint8_t*>(floats), reinterpret_cast<const uint8_t*>(floats) + 16);
    tTestWave w8;
    w8.bitsPerSample = 8;
    // 8-bit WAV samples are unsigned with silence at 128, so 192 becomes (192 - 128) / 128 = 0.5
    // and 0 becomes -1.
    w8.data = {128, 0, 255, 192};
    struct tCase
    {
        const char* name;
        const tTestWave* wave;
        std::vector<float> expected;
    };
    const tCase cases[] = {
        {"16.wav", &w16, {0.5f, -1.0f, 32767.0f / 32768.0f, 0.0f}},
        {"24.wav", &w24, {0.5f, -1.0f, 1.0f / 8388608.0f, 0.0f}},
        {"32.wav", &w32, {0.25f, -1.5f, 0.0f, 1e-3f}},
        {"8.wav", &w8, {0.0f, -1.0f, 127.0f / 128.0f, 0.5f}},
    };
    for (const tCase& c : cases) {
        const std::string path = Put(c.name, *c.wave);
        ASSERT_EQ(utils.ConvertWav2Imp(path.c_str(), 3, 0, set, 1), 0) << c.name;
        const tIisMicSlot& mic = set.mics[0];
        EXPECT_EQ(AsFloats(mic.samples), c.expected) << c.name;
        // Four frames of one channel become four floats, so 16 bytes are expected whatever the
        // sample width in the file.
        EXPECT_EQ(mic.attribs.dataBytes, 16u);
        // The padded size is far larger than the data: 8192 samples of four bytes, 32768 bytes,
        // for an impulse of four samples.
        EXPECT_EQ(mic.attribs.paddedBytes, 8192u * 4);
        EXPECT_EQ(mic.attribs.sampleRate, c.wave->sampleRate);
        EXPECT_EQ(mic.attribs.placementNumber, 3);
        EXPECT_EQ(mic.attribs.scramble, kMicStatePlain);
        _tagMicFaderAttribs a = {};
        // GetWaveChans returns the channel count and fills the attributes without importing. It
        // too reports the size after conversion to float: 16 bytes even for the 8-bit file, which
        // holds four.
        EXPECT_EQ(utils.GetWaveChans(path.c_str(), nullptr, &a, 3, 0), 1);
        EXPECT_EQ(a.dataBytes, 16u);
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Operation 1 takes the left channel, 2 the right, 3 the average of both, and 4 splits the file
// over the given microphone and the next. For 3 the frames give (0.5 - 0.5) / 2 = 0 and (0.25 + 0)
// / 2 = 0.125.
TEST_F(WaveImport, StereoOperations)
{
    tTestWave stereo;
    stereo.channels = 2;
    stereo.data = Pcm16({16384, -16384, 8192, 0}); // frames (0.5, -0.5), (0.25, 0)
    const std::string path = Put("stereo.wav", stereo);
    const struct
    {
        int operation;
        std::vector<float> first, second;
    } cases[] = {
        {1, {0.5f, 0.25f}, {}},
        {2, {-0.5f, 0.0f}, {}},
        {3, {0.0f, 0.125f}, {}},
        {4, {0.5f, 0.25f}, {-0.5f, 0.0f}},
    };
    for (const auto& c : cases) {
        // Puts the known bytes back into microphone 1, which the split overwrites.
        SetUp();
        ASSERT_EQ(utils.ConvertWav2Imp(path.c_str(), 0, 0, set, c.operation), 0);
        EXPECT_EQ(AsFloats(set.mics[0].samples), c.first) << c.operation;
        // An empty second list means the operation writes one microphone only, so the neighbour
        // must still hold its starting bytes.
        if (!c.second.empty()) {
            EXPECT_EQ(AsFloats(set.mics[1].samples), c.second);
            EXPECT_EQ(set.mics[1].attribs.micNumber, 1);
        } else
            EXPECT_EQ(set.mics[1].samples, tIisBlock({1, 2, 3, 4}));
    }
    // Both output pointers may be null when only the channel count is wanted.
    EXPECT_EQ(utils.GetWaveChans(path.c_str(), nullptr, nullptr, 0, 0), 2);
    // A split into the last microphone has no second one.
    EXPECT_EQ(utils.ConvertWav2Imp(path.c_str(), 0, 2, set, 4), 13);
}

// Each case imports into microphone 1, the slot with known bytes, and expects return code 13,
// unchanged samples and exactly one message box.
TEST_F(WaveImport, RefusedFilesLeaveTheMicrophoneAsItWas)
{
    tTestWave noData;
    noData.withData = false;
    tTestWave noFmt;
    noFmt.withFmt = false;
    noFmt.data = Pcm16({1, 2});
    // The format tag is not set to 3 here, so the data counts as 32-bit integers, which are
    // refused; only float is accepted at that width.
    tTestWave int32;
    int32.bitsPerSample = 32;
    int32.data = Pcm16({1, 2, 3, 4});
    tTestWave odd;
    odd.bitsPerSample = 12;
    odd.data = Pcm16({1});
    tTestWave noChannels;
    // A format chunk with zero channels is reported with the same text as a missing one.
    noChannels.channels = 0;
    noChannels.blockAlign = 2;
    noChannels.data = Pcm16({1, 2});
    struct tCase
    {
        const char* name;
        const tTestWave* wave;
        int operation;
        const char* message;
    };
    // The cases for operations 7 and 6 use a file without a format chunk, yet expect the message
    // about the operation. The operation therefore has to be checked before the chunks are.
    const tCase cases[] = {
        {"nodata.wav", &noData, 1, "SourcePlacement 2,  Mic 1:  Couldn't find DATA chunk in file\n    "},
        {"nofmt.wav", &noFmt, 1, "SourcePlacement 2,  Mic 1:  Couldn't find FMT chunk in file\n    "},
        {"int32.wav", &int32, 1,
         "SourcePlacement 2,  Mic 1:  32 bit input .Wav file Format must be (IEEE 0.24) 32 bit float type 3."},
        {"odd.wav", &odd, 1,
         "SourcePlacement 2,  Mic 1:  Unsupported Wave File Format: 12 bit\r\n(only 8,16,20,24,32 bit waves are "
         "supported)"},
        {"nochannels.wav", &noChannels, 1,
         "SourcePlacement 2,  Mic 1:  Couldn't find FMT chunk in file\n    "},
        {"ok.wav", &noFmt, 7, "SourcePlacement 2,  Mic 1:  Invalid OP CODE 7\n    "},
        {"ok.wav", &noFmt, 6, "Can't convert MapsPCM with Wav Converter\r\n    "},
        {"missing.wav", nullptr, 1, "SourcePlacement 2,  Mic 1:  Cannot open .Wav file\n    "},
    };
    for (const tCase& c : cases) {
        CMessageBoxRecorder::Reset();
        // A case without a wave writes no file, so the import has nothing to open.
        const std::string path = c.wave ? Put(c.name, *c.wave) : dir.File(c.name);
        EXPECT_EQ(utils.ConvertWav2Imp(path.c_str(), 2, 1, set, c.operation), 13) << c.name;
        EXPECT_EQ(set.mics[1].samples, tIisBlock({1, 2, 3, 4})) << c.name;
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u) << c.name;
        // Position 0 means the box text starts with the expected message; whatever follows it is
        // not compared.
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text.find(c.message), 0u)
            << c.name << ": " << CMessageBoxRecorder::Boxes()[0].text;
    }
    CMessageBoxRecorder::Reset();
    // Operation 0 does nothing and counts as success: no file of this name was written, and still
    // no message appears.
    EXPECT_EQ(utils.ConvertWav2Imp("x.wav", 2, 1, set, 0), 0);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // GetWaveChans reports failure as zero channels and puts its reason in the string; its wording
    // is shorter than that of the import.
    std::string error;
    EXPECT_EQ(utils.GetWaveChans("", &error, nullptr, 0, 0), 0);
    EXPECT_EQ(error, "No Wave File Specified");
    EXPECT_EQ(utils.GetWaveChans(Put("nodata.wav", noData).c_str(), &error, nullptr, 0, 0), 0);
    EXPECT_EQ(error, "Couldn't find DATA chunk");
}

TEST_F(WaveImport, ADataChunkLongerThanTheFileGivesTheFramesThere)
{
    tTestWave wave;
    wave.data = Pcm16({16384, 16384, 16384});
    std::vector<uint8_t> bytes = BuildWaveFile(wave);
    // Three mono 16-bit frames take the last 6 bytes of the file, and the 4 bytes before them are
    // the chunk's size field. This relies on the data chunk coming last with nothing after it.
    const size_t data = bytes.size() - 6;
    const uint32_t huge = 0x7FFFFFF0;
    memcpy(bytes.data() + data - 4, &huge, 4);
    WriteAllBytes(dir.File("long.wav"), bytes);
    ASSERT_EQ(utils.ConvertWav2Imp(dir.File("long.wav").c_str(), 0, 0, set, 1), 0);
    EXPECT_EQ(AsFloats(set.mics[0].samples), std::vector<float>({0.5f, 0.5f, 0.5f}));
}

} // namespace

namespace {

// Exports two microphones to raw impulse files, checks the stored bytes, then imports one into
// another set and compares it with the original impulse.
TEST(RawImpulseFiles, WrittenScrambledAndReadBackPlain)
{
    CTempDir dir;
    CUtilsFIOIIS utils;
    _tagIISFile_ image = MakeTestSet();
    _tagIIS_ImpulseSet& set = *image.ImpulseSet(1);
    const std::string path = dir.File("enc0.MAPSPCM");
    // The numbers 4 and 9 are only stored in the record; the 0 after them selects the microphone
    // of the set that is written.
    ASSERT_EQ(utils.ConvertImp2PCM(path.c_str(), 4, 9, 0, set), 0);
    ASSERT_EQ(utils.ConvertImp2PCM(dir.File("enc1.MAPSPCM").c_str(), 4, 10, 1, set), 0);
    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    // A 28-byte attribute record comes first, then 600 samples of four bytes.
    ASSERT_EQ(bytes.size(), 28u + 2400);
    _tagMicFaderAttribs stored;
    memcpy(&stored, bytes.data(), 28);
    EXPECT_EQ(stored.scramble, kMicStateScrambled);
    EXPECT_EQ(stored.placementNumber, 4);
    EXPECT_EQ(stored.micNumber, 9);
    EXPECT_NE(tIisBlock(bytes.begin() + 28, bytes.end()), set.mics[0].samples);
    // Exporting microphone 0 also writes a 48-byte companion file with "hdr" added to the name.
    // For microphone 1 no such content is found.
    EXPECT_EQ(ReadAllBytes(path + "hdr").size(), 48u);
    EXPECT_EQ(ReadAllBytes(dir.File("enc1.MAPSPCMhdr")).size(), 0u);
    _tagMicFaderAttribs chans = {};
    // For a raw impulse file the result is 999 instead of a channel count, and the attributes come
    // from the stored record.
    EXPECT_EQ(utils.GetWaveChans(path.c_str(), nullptr, &chans, 0, 0), 999);
    EXPECT_EQ(chans.micNumber, 9);

    _tagIIS_ImpulseSet back;
    back.header.sampleRate = 44100;
    back.mics.resize(2);
    _tagMicFaderAttribs attribs = {};
    ASSERT_EQ(utils.ConvertPCM2Imp(path.c_str(), 6, 1, back, &attribs), 0);
    EXPECT_EQ(AsFloats(back.mics[1].samples), TestImpulse(1, 0, 600));
    EXPECT_EQ(back.mics[1].attribs.scramble, kMicStatePlain);
    EXPECT_EQ(attribs.sampleRate, 44100);
    // Placement and microphone number come from the arguments of the import, 6 and 1, and replace
    // the stored 4 and 9.
    EXPECT_EQ(attribs.placementNumber, 6);
    EXPECT_EQ(attribs.micNumber, 1);
    EXPECT_EQ(attribs.dataBytes, 2400u);

    // A record that claims more samples than the file holds changes nothing.
    std::vector<uint8_t> damaged = bytes;
    const uint32_t huge = 400000;
    memcpy(damaged.data() + 8, &huge, 4);
    WriteAllBytes(dir.File("bad.MAPSPCM"), damaged);
    // A damaged file gives 13 and a missing one gives 2, so callers can tell them apart.
    EXPECT_EQ(utils.ConvertPCM2Imp(dir.File("bad.MAPSPCM").c_str(), 6, 0, back, nullptr), 13);
    EXPECT_TRUE(back.mics[0].samples.empty());
    EXPECT_EQ(utils.ConvertPCM2Imp(dir.File("none.MAPSPCM").c_str(), 6, 0, back, nullptr), 2);
    EXPECT_EQ(utils.ConvertImp2PCM(path.c_str(), 0, 0, 5, set), 13);
}

} // namespace
