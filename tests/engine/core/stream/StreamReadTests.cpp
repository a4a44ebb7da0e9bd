/*
 * Checks the stream reader on waves whose samples count their own frames, so a frame skipped,
 * repeated or misplaced shows at the exact sample where it happens. Each test loads a small
 * instrument through the fixture, takes the wave record behind its first key region and fills a
 * stream record from it by hand. The same record then goes to every ReadStream call, since it
 * carries the position from one piece to the next. The last test also compares the decoded head
 * and checks that the stream picks up inside it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/stream/SampleDecoder.h"
#include "tests/engine/core/EngineBlockFixture.h"

namespace {

class CStreamReadTest : public CEngineBlockTest
{};

// A stream record at the start of a wave's data, as a note start sets it up.
tStreamRecord StreamAt(tWaveRecord* w, uint32_t startSample, bool loops, uint32_t loopStart,
                       uint32_t loopLength)
{
    tStreamRecord s = {};
    // Bytes per 16-bit frame: 2 for mono, 4 for stereo. Every file offset below is scaled by it.
    const uint32_t frame = 2 * ((w->wFlags & kWaveStereo) ? 2 : 1);
    s.pWave = w;
    s.hFile = w->hFile;
    s.dwDataOffset = w->dwDataOffset;
    s.dwFilePos = w->dwDataOffset + startSample * frame;
    s.dwBytesLeft = w->dwDataBytes - startSample * frame;
    if (loops) {
        s.dwStreamFlags |= kStreamLoops;
        s.dwLoopLength = loopLength;
        // Counted in frames from the starting point, while the loop start position below is a byte
        // offset in the file. The subtraction is unsigned, so startSample must not lie past
        // loopStart.
        s.dwLoopCount = loopStart - startSample;
        s.dwLoopStartPos = w->dwDataOffset + loopStart * frame;
    }
    return s;
}

} // namespace

TEST_F(CStreamReadTest, LoopedPcmReadInPiecesEqualsTheUnrolledLoop)
{
    // The piece is in bytes per channel. 0x8000 bytes are 16384 frames, so the third case ends its
    // first read exactly on the loop's end, and the 100-frame loop passes over 160 times within
    // one read.
    struct
    {
        const char* name;
        uint32_t frames, start, length, piece;
        bool stereo;
    } cases[] = {
        {"long loop", 100000, 1000, 40000, 0x8000, false},
        {"short loop, many passes per read", 20000, 5000, 100, 0x8000, false},
        {"loop ending on a read boundary", 40000, 0, 16384, 0x8000, false},
        {"odd pieces", 30000, 777, 12345, 0x4000 + 6, false},
        {"stereo", 50000, 2000, 3000, 0x8000, true},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTestFile plan;
        tStoredWave w;
        w.channels = c.stereo ? 2 : 1;
        w.data = RampData(c.frames, w.channels);
        plan.waves = {w};
        // Each case gets its own id, program and name, so it cannot be confused with an instrument
        // loaded by an earlier case.
        plan.instruments[0].id[0] = uint8_t(n + 1);
        plan.instruments[0].program = uint32_t(n);
        tInstrumentRecord* loaded = Load(plan, ("Loop" + std::to_string(n++)).c_str());
        ASSERT_NE(nullptr, loaded);
        tWaveRecord* wave = loaded->pKeyRegions[0]->Slots[0].pUser->pWave;
        tStreamRecord s = StreamAt(wave, 0, true, c.start, c.length);
        CStreamReader reader(e);
        const uint32_t pieces = 12;
        std::vector<uint8_t> left(pieces * c.piece), right(pieces * c.piece);
        for (uint32_t p = 0; p < pieces; ++p)
            ASSERT_GE(reader.ReadStream(&s, &left[p * c.piece], &right[p * c.piece], c.piece), 0);
        for (uint32_t i = 0; i < pieces * c.piece / 2; ++i) {
            // For the loop at 5000 of length 100, output 5250 expects frame 5000 + 250 % 100 =
            // 5050.
            const uint32_t frame = i < c.start + c.length ? i : c.start + (i - c.start) % c.length;
            int16_t l, r;
            memcpy(&l, &left[i * 2], 2);
            memcpy(&r, &right[i * 2], 2);
            // The ramp wraps at 16 bits: frame 40000 is stored as -25536, hence the cast.
            ASSERT_EQ(int16_t(frame), l) << i;
            if (c.stereo) {
                ASSERT_EQ(int16_t(-int32_t(frame)), r) << i;
            }
        }
    }
}

TEST_F(CStreamReadTest, UnloopedStreamEndsInSilence)
{
    tTestFile plan;
    plan.waves = {RampWave(1000)};
    tInstrumentRecord* loaded = Load(plan, "End");
    tWaveRecord* wave = loaded->pKeyRegions[0]->Slots[0].pUser->pWave;
    tStreamRecord s = StreamAt(wave, 200, false, 0, 0);
    // The 77s prove that the reader writes the silence itself instead of leaving the tail
    // untouched.
    std::vector<int16_t> out(2000, 77);
    CStreamReader reader(e);
    // The result counts only the bytes of real data, 1600 of the 4000 asked for.
    EXPECT_EQ(800 * 2, reader.ReadStream(&s, reinterpret_cast<uint8_t*>(out.data()), nullptr, 4000));
    for (uint32_t i = 0; i < 2000; ++i)
        ASSERT_EQ(i < 800 ? int16_t(200 + i) : 0, out[i]) << i;
    EXPECT_EQ(0u, s.dwBytesLeft);
}

// A packed wave: the head holds its first blocks, the last of them decoded on trial;
// the stream starts again at the block where the head's last 4 KB begin, and a stream
// started from the head's read position continues without a break.
TEST_F(CStreamReadTest, PackedWaveHeadAndStreamJoinExactly)
{
    const uint32_t a = 256, blocks = 300, total = a * blocks;
    CByteWriter data;
    data.U8(1); // the first block's type
    for (uint32_t b = 0; b < blocks; ++b) {
        // Types run 1, 1, 0, so both kinds of block and the changes between them are decoded.
        const uint8_t type = (b % 3 == 2) ? 0 : 1;
        const uint32_t first = b * a;
        if (type == 1) {
            // V then D: each sample is the previous plus 1.
            data.I16(int32_t(int16_t(first - 1))).I16(-1);
            data.Zeros(a);
        } else {
            for (uint32_t i = 0; i < a; ++i)
                data.I16(int16_t(first + i));
        }
        // A block's type byte is stored at the end of the block before it.
        if (b + 1 < blocks)
            data.U8(((b + 1) % 3 == 2) ? 0 : 1); // the next block's type; none after the last
    }
    std::vector<uint8_t> lxav(88, 0);
    WriteU32(lxav.data(), 0, 1);
    WriteU32(lxav.data(), 8, a);
    WriteU32(lxav.data(), 12, blocks);
    tStoredWave w;
    w.data = data.Data();
    w.lxav = lxav;
    tTestFile plan;
    plan.waves = {w};
    tInstrumentRecord* loaded = Load(plan, "Packed");
    ASSERT_NE(nullptr, loaded);
    tWaveRecord* wave = loaded->pKeyRegions[0]->Slots[0].pUser->pWave;
    ASSERT_NE(nullptr, wave);
    EXPECT_EQ(e->dwSampleHeadBytes, wave->dwHeadBytes);
    const uint32_t headSamples = wave->dwHeadBytes / 2;
    for (uint32_t i = 0; i < headSamples; ++i) {
        int16_t v;
        memcpy(&v, wave->pHeadLeft + i * 2, 2);
        ASSERT_EQ(int16_t(i), v) << i;
    }
    // The stream starts again the stream overlap before the head's end, at a block.
    const uint32_t overlap = a * 2 > kStreamOverlapBytes ? a * 2 : kStreamOverlapBytes;
    EXPECT_EQ(overlap, wave->dwOverlapBytes);
    // The overlap is in bytes of decoded 16-bit mono, so half of it is the sample count.
    const uint32_t streamStart = headSamples - overlap / 2;
    EXPECT_EQ(blocks - streamStart / a, wave->dwBlocksLeft);

    tStreamRecord s = {};
    s.pWave = wave;
    s.hFile = wave->hFile;
    s.dwFilePos = wave->dwReadPos;
    // Counted in packed bytes from the read position, not in decoded samples.
    s.dwBytesLeft = wave->dwDataOffset + wave->dwDataBytes - wave->dwReadPos;
    s.dwBlocksLeft = wave->dwBlocksLeft;
    // The decoder state must go along with the read position, because the stream resumes partway
    // through the packed data.
    memcpy(s.bDecoder, &wave->Decoder, sizeof(wave->Decoder));
    CStreamReader reader(e);
    const uint32_t piece = 0x8000;
    std::vector<int16_t> out;
    // Runs 65536 samples past the wave's end, so four whole reads start with no data left and must
    // still succeed and return silence.
    while (out.size() < total - streamStart + 2 * piece) {
        std::vector<int16_t> chunk(piece / 2, 99);
        ASSERT_GE(reader.ReadStream(&s, reinterpret_cast<uint8_t*>(chunk.data()), nullptr, piece), 0);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    for (uint32_t i = 0; i < out.size(); ++i) {
        const uint32_t frame = streamStart + i;
        ASSERT_EQ(frame < total ? int16_t(frame) : 0, out[i]) << i;
    }
}
