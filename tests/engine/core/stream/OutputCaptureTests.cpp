/*
 * Runs captures of an engine output port from start to stop and reads the WAV file back as an
 * outside program would. The fixture puts Take.vxi in the load request's path, and the expected
 * file names come from that path and the channel pair of the port. A test opens a port by hand,
 * starts the capture, may write bytes to it and stops it; the file is read after the stop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/stream/OutputCapture.h"
#include "tests/engine/core/EngineBlockFixture.h"
#include "utils/RiffFile.h"

namespace {

class COutputCaptureTest : public CEngineBlockTest
{
protected:
    COutputCaptureTest()
    {
        stage = EStage::Defaults;
        sampleRate = 44100;
    }
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the next line could use an engine block that was not set up.
        if (HasFatalFailure())
            return;
        strcpy(Req().szPath, dir.File("Take.vxi").c_str());
    }

    void OpenPort(uint32_t i, uint32_t widthBit, int32_t output)
    {
        tHostPortRecord& p = e->HostPorts[i];
        p.dwFlags = kPortOpen | kPortInUse | widthBit;
        p.dwRingMask = 0x20000 - 1;
        p.lOwner = output;
    }

    // What a plain reader sees: format, data and whether the lengths fit the file.
    struct tWaveRead
    {
        bool ok = false;
        uint16_t tag = 0, channels = 0, bits = 0, align = 0;
        uint32_t rate = 0;
        std::vector<uint8_t> data;
    };
    // Leaves ok false at the first thing that does not fit. The RIFF length must be the file size
    // less the 8 bytes of id and length before it; an empty data chunk is accepted.
    static tWaveRead ReadWave(const std::string& path)
    {
        tWaveRead r;
        HANDLE h =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return r;
        const DWORD fileSize = GetFileSize(h, nullptr);
        uint8_t head[8];
        DWORD got = 0;
        ReadFile(h, head, 8, &got, nullptr);
        CloseHandle(h);
        uint32_t riffLength;
        memcpy(&riffLength, head + 4, 4);
        CRiffFile file;
        if (riffLength != fileSize - 8 || !file.Open(path.c_str(), RIFF_FORM_WAVE, RIFF_MODE_READ))
            return r;
        uint8_t fmt[18] = {};
        uint32_t size = 0;
        if (!file.ReadChunk(MAKEFOURCC('f', 'm', 't', ' '), fmt, sizeof(fmt), TRUE) ||
            !file.Descend(MAKEFOURCC('d', 'a', 't', 'a'), FALSE, &size))
            return r;
        r.data.resize(size);
        if (size && !file.Read(r.data.data(), size))
            return r;
        memcpy(&r.tag, fmt, 2);
        memcpy(&r.channels, fmt + 2, 2);
        memcpy(&r.rate, fmt + 4, 4);
        memcpy(&r.align, fmt + 12, 2);
        memcpy(&r.bits, fmt + 14, 2);
        r.ok = true;
        return r;
    }
};

} // namespace

TEST_F(COutputCaptureTest, CapturedBytesMakeAWaveFileAPlainReaderAccepts)
{
    OpenPort(0, 0x400, 2);
    e->HwOutputs[2].bDeviceChannel = 2;
    e->dwCommandResult = 0;
    DispatchEngineCommand(e, kCmdStartCapture, 0, 0);
    ASSERT_EQ(kCommandDone | 1, e->dwCommandResult);
    ASSERT_NE(nullptr, e->pCapture);
    EXPECT_EQ(64u, e->pCapture->dwPadding); // 192 - 0x20000 mod 192

    std::vector<uint8_t> sent(300000);
    // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1, so a
    // misplaced block shows.
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i * 7 + i / 251);
    // 50 writes of 1000 six-byte frames carry more than twice the 0x20000 bytes of the port's
    // ring.
    for (size_t at = 0; at < sent.size(); at += 6000) {
        ASSERT_TRUE(CaptureWrite(e, 0, &sent[at], 6000));
        WriteCapturedQuarters(e);
    }
    DispatchEngineCommand(e, kCmdStopCapture, 0, 0);
    EXPECT_EQ(kCommandDone | 1, e->dwCommandResult);
    EXPECT_EQ(nullptr, e->pCapture);

    tWaveRead w = ReadWave(dir.File("Take3_4.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(1, w.tag);
    EXPECT_EQ(2, w.channels);
    EXPECT_EQ(44100u, w.rate);
    EXPECT_EQ(24, w.bits);
    EXPECT_EQ(6, w.align);
    EXPECT_EQ(sent, w.data);
}

TEST_F(COutputCaptureTest, StopRightAfterStartAndFloatPorts)
{
    OpenPort(1, 0x800, -1);
    EXPECT_FALSE(StartCapture(e, 0)); // not open for capture
    ASSERT_TRUE(StartCapture(e, 1));
    // Stopping the wrong port fails and leaves the running capture alone, as the next stop shows.
    EXPECT_FALSE(StopCapture(e, 0));
    ASSERT_TRUE(StopCapture(e, 1));
    tWaveRead w = ReadWave(dir.File("Take3_4.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(3, w.tag); // floats
    EXPECT_EQ(32, w.bits);
    EXPECT_TRUE(w.data.empty());
    EXPECT_FALSE(StopCapture(e, 1));
}

TEST_F(COutputCaptureTest, FileNamesFollowTheOutputsChannelNumber)
{
    OpenPort(5, 0x200, 7);
    e->HwOutputs[7].bDeviceChannel = 10;
    char name[MAX_PATH];
    // Only the last extension goes, and the dot in the directory name is not taken for one.
    // Channel 10, counted from zero, gives 11_12.
    ASSERT_TRUE(MakeOutputWaveFileName(e, "C:\\a.b\\Song.mix.vxi", name, sizeof(name), 5));
    EXPECT_STREQ("C:\\a.b\\Song.mix11_12.wav", name);
    ASSERT_TRUE(MakeOutputWaveFileName(e, "C:\\a.b\\Song", name, sizeof(name), 5));
    EXPECT_STREQ("C:\\a.b\\Song11_12.wav", name);
    // 258 characters plus the nine of 11_12.wav exceed the MAX_PATH buffer.
    EXPECT_FALSE(MakeOutputWaveFileName(e, std::string(258, 'x').c_str(), name, sizeof(name), 5));
    uint32_t position = 0;
    EXPECT_EQ(5, NextCapturePort(e, position));
    EXPECT_EQ(-1, NextCapturePort(e, position));
}
