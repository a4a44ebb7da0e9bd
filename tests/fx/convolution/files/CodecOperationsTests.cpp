// The codec's file operations through the convolution folder's utility class.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "fx/convolution/files/UtilsFIOVXAIIS.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveFiles.h"

// Encodes a two-channel 16-bit wave file, decodes it under another name and expects the same bytes
// back, then makes a 24-bit copy, which lands beside the source as "tone!.wav".
TEST(UtilsCodecOperations, AcceleratedSixteenBitFilesRoundTripThroughTheUtilityClass)
{
    CTempDir dir;
    std::vector<int16_t> s(98304 * 2);
    // The unsigned difference wraps and the cast brings it back: i = 0 gives -1000, i = 1 gives
    // -963.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t((i * 37) % 2000 - 1000);
    tTestWave w;
    w.channels = 2;
    w.data = Pcm16(s);
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(WriteBytesToFile(path, BuildWaveFile(w)));
    EXPECT_EQ(kCodecFileUnsupported, CUtilsFIOVXAIIS::Convert24To16(path.c_str(), "0"));
    ASSERT_EQ(0, CUtilsFIOVXAIIS::EncodeAccelerated16(path.c_str()));
    // Decoding names its output after its input, so without the rename it would write over
    // "tone.wav".
    ASSERT_TRUE(MoveFileA(dir.File("tone.DXL").c_str(), dir.File("coded.DXL").c_str()));
    ASSERT_EQ(0, CUtilsFIOVXAIIS::DecodeAccelerated16(dir.File("coded.DXL").c_str()));
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(dir.File("coded.Wav")));
    ASSERT_EQ(0, CUtilsFIOVXAIIS::Convert16To24(path.c_str()));
    EXPECT_TRUE(FileExists(dir.File("tone!.wav")));
}
