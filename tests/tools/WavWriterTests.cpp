// The WAV writer: header and sample bytes of both formats, and the rule that the named
// file is only ever replaced by a complete one.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"
#include "tools/render/WavWriter.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace wav_writer_tests {

namespace {

// The tests here drive CWavWriter through Open, WriteFrames and then Commit or Abort, and compare
// the file it leaves in a temporary folder byte for byte with an image built by hand. Id and Le
// assemble that image, tag by tag and number by number, so a wrong size field or sample shows as a
// difference. Samples go in as one array per channel. Until Commit the data sits in a ".tmp" file
// beside the target, which the last test watches.
typedef std::vector<uint8_t> Bytes;

// The ASSERT leaves just this helper when it fails: the calling test is marked failed but runs on.
void WriteAll(const std::string& path, const Bytes& bytes)
{
    ASSERT_TRUE(WriteBytesToFile(path, bytes));
}

// Low byte first, whatever the machine's own order: Le(b, 48000, 4) appends 80 BB 00 00 in hex.
// `n` may be at most 4, since a shift by 32 would be undefined.
void Le(Bytes& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Takes exactly four characters and no terminator, so "fmt " needs its trailing space.
void Id(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

} // namespace

TEST(WavWriter, Pcm16StereoIsClippedAndRounded)
{
    CTempDir dir;
    const std::string path = dir.File("out.wav");
    // Scaled by 32767 after clipping to ±1: 1.5 gives 32767, -2 gives -32767, 0.25 gives 8191.75
    // and so 8192, 1e-6 gives 0.
    const float left[] = {0.0f, 1.5f, -1.0f, 0.5f};
    const float right[] = {-2.0f, 0.25f, 1e-6f, -0.5f};
    const float* channels[] = {left, right};
    CWavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open(path.c_str(), 48000, 2, eWavSampleFormat::Pcm16, error)) << error;
    ASSERT_TRUE(wav.WriteFrames(channels, 3, error)) << error;
    // A write of no frames must succeed and add nothing; the next one goes on with the fourth
    // frame.
    ASSERT_TRUE(wav.WriteFrames(channels, 0, error)) << error;
    const float* rest[] = {left + 3, right + 3};
    ASSERT_TRUE(wav.WriteFrames(rest, 1, error)) << error;
    ASSERT_TRUE(wav.Commit(error)) << error;

    Bytes expected;
    Id(expected, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data header, then 4 frames of 4 bytes.
    Le(expected, 36 + 16, 4);
    Id(expected, "WAVE");
    Id(expected, "fmt ");
    Le(expected, 16, 4);
    Le(expected, 1, 2);
    Le(expected, 2, 2);
    Le(expected, 48000, 4);
    Le(expected, 48000 * 4, 4);
    Le(expected, 4, 2);
    Le(expected, 16, 2);
    Id(expected, "data");
    Le(expected, 16, 4);
    const int16_t samples[] = {0, -32767, 32767, 8192, -32767, 0, 16384, -16384};
    for (int16_t s : samples)
        Le(expected, uint16_t(s), 2);
    EXPECT_EQ(expected, ReadFileBytes(path));
    EXPECT_FALSE(FileExists(path + ".tmp"));
}

TEST(WavWriter, FloatKeepsTheSamplesAndCountsFrames)
{
    CTempDir dir;
    const std::string path = dir.File("out.wav");
    const float mono[] = {0.0f, 1.5f, -0.125f};
    const float* channels[] = {mono};
    CWavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open(path.c_str(), 44100, 1, eWavSampleFormat::Float32, error)) << error;
    ASSERT_TRUE(wav.WriteFrames(channels, 3, error)) << error;
    ASSERT_TRUE(wav.Commit(error)) << error;

    Bytes expected;
    Id(expected, "RIFF");
    // 4 + 26 + 12 + 8 = 50 bytes around the samples: the format chunk is two bytes longer here and
    // a fact chunk follows it.
    Le(expected, 50 + 12, 4);
    Id(expected, "WAVE");
    Id(expected, "fmt ");
    Le(expected, 18, 4);
    Le(expected, 3, 2);
    Le(expected, 1, 2);
    Le(expected, 44100, 4);
    Le(expected, 44100 * 4, 4);
    Le(expected, 4, 2);
    Le(expected, 32, 2);
    Le(expected, 0, 2);
    Id(expected, "fact");
    Le(expected, 4, 4);
    Le(expected, 3, 4);
    Id(expected, "data");
    Le(expected, 12, 4);
    // Compared as bit patterns, so 1.5 must come back unclipped.
    for (float f : mono) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        Le(expected, bits, 4);
    }
    EXPECT_EQ(expected, ReadFileBytes(path));
}

TEST(WavWriter, AnUnfinishedFileNeverReplacesTheNamedOne)
{
    CTempDir dir;
    const std::string path = dir.File("out.wav");
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteAll(path, earlier);
    const float mono[] = {0.5f, 0.5f};
    const float* channels[] = {mono};
    std::string error;
    {
        CWavWriter aborted;
        ASSERT_TRUE(aborted.Open(path.c_str(), 44100, 1, eWavSampleFormat::Pcm16, error));
        ASSERT_TRUE(aborted.WriteFrames(channels, 2, error));
        EXPECT_TRUE(FileExists(path + ".tmp"));
        aborted.Abort();
        EXPECT_FALSE(FileExists(path + ".tmp"));
    }
    {
        // Leaving the scope runs the destructor, which must remove the temporary file as Abort
        // does.
        CWavWriter dropped; // never committed
        ASSERT_TRUE(dropped.Open(path.c_str(), 44100, 1, eWavSampleFormat::Pcm16, error));
        ASSERT_TRUE(dropped.WriteFrames(channels, 2, error));
    }
    EXPECT_FALSE(FileExists(path + ".tmp"));
    EXPECT_EQ(earlier, ReadFileBytes(path));

    // A folder that does not exist: nothing is created anywhere.
    CWavWriter nowhere;
    const std::string lost = dir.File("missing\\out.wav");
    EXPECT_FALSE(nowhere.Open(lost.c_str(), 44100, 1, eWavSampleFormat::Pcm16, error));
    EXPECT_NE(std::string::npos, error.find("cannot create")) << error;
    // After a failed Open the writer must refuse further calls with false.
    EXPECT_FALSE(nowhere.WriteFrames(channels, 2, error));
    EXPECT_FALSE(nowhere.Commit(error));
    EXPECT_FALSE(FileExists(lost));
}

} // namespace wav_writer_tests
