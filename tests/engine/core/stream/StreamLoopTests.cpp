// Looped streams: packed waves crossing their loop end, and short loops of 16/24-bit
// waves kept in the voice's ring.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/stream/SampleDecoder.h"
#include "tests/engine/core/EngineBlockFixture.h"

namespace {

class CStreamLoopTest : public CEngineBlockTest
{
protected:
    void TearDown() override
    {
        RestoreRing();
        CEngineBlockTest::TearDown();
    }

    tWaveRecord* LoadWave(const tTestWave& w, const std::string& base)
    {
        tTestFile plan;
        plan.waves = {w};
        plan.instruments[0].id[0] = uint8_t(++loads);
        plan.instruments[0].program = loads;
        tInstrumentRecord* last = Load(plan, base);
        return last ? last->pKeyRegions[0]->Slots[0].pUser->pWave : nullptr;
    }

    // Gives the engine a ring size and a voice table of our own for the capture tests.
    void UseRing(uint32_t ringBytes, tVoiceRecord* voices, uint32_t count)
    {
        savedVoices = std::make_unique<tSaved>(
            tSaved{e->pVoiceTableUser, e->dwVoiceTableCount, e->dwBufRingBytes, e->dwBufRingMask});
        e->pVoiceTableUser = voices;
        e->dwVoiceTableCount = count;
        e->dwBufRingBytes = ringBytes;
        e->dwBufRingMask = ringBytes - 1;
    }

    void RestoreRing()
    {
        if (!savedVoices)
            return;
        e->pVoiceTableUser = savedVoices->table;
        e->dwVoiceTableCount = savedVoices->count;
        e->dwBufRingBytes = savedVoices->ringBytes;
        e->dwBufRingMask = savedVoices->ringMask;
        savedVoices.reset();
    }

    struct tSaved
    {
        tVoiceRecord* table;
        uint32_t count, ringBytes, ringMask;
    };
    std::unique_ptr<tSaved> savedVoices;
};

// A packed wave of random blocks (float types 2, 3 and 5 with a fill shift, or the
// 16-bit types 0 and 1), and its samples decoded from the first block to the last.
struct tPackedFixture
{
    tTestWave wave;
    uint32_t a = 0, blocks = 0, b = 0;
    bool stereo = false;
    std::vector<uint8_t> left, right; // the decoded wave, memory format
};

tPackedFixture MakePackedWave(uint32_t a, uint32_t blocks, bool wide, bool stereo, uint32_t seed)
{
    tPackedFixture f;
    f.a = a;
    f.blocks = blocks;
    f.b = wide ? 4 : 2;
    f.stereo = stereo;
    std::mt19937 rng(seed);
    const uint8_t floatTypes[] = {2, 3, 5};
    auto pick = [&]() -> uint8_t { return wide ? floatTypes[rng() % 3] : uint8_t(rng() % 2); };
    const uint32_t channels = stereo ? 2 : 1;
    std::vector<std::vector<uint8_t>> types(blocks + 1, std::vector<uint8_t>(channels));
    for (auto& t : types)
        for (auto& c : t)
            c = pick();
    CByteWriter data;
    for (uint32_t c = 0; c < channels; ++c)
        data.U8(types[0][c]);
    for (uint32_t blk = 0; blk < blocks; ++blk) {
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t n = FrameTypeBytes(types[blk][c], a);
            for (uint32_t i = 0; i < n; ++i)
                data.U8(rng() & 0xFF);
        }
        if (blk + 1 < blocks)
            for (uint32_t c = 0; c < channels; ++c)
                data.U8(types[blk + 1][c]);
    }
    std::vector<uint8_t> lxav(88, 0);
    WriteU32(lxav.data(), 0, 1);
    WriteU32(lxav.data(), 4, seed & 1); // add mode
    WriteU32(lxav.data(), 8, a);
    WriteU32(lxav.data(), 12, blocks * channels);
    WriteU32(lxav.data(), stereo ? 84 : 64, wide ? 4 : 0);
    f.wave.channels = uint16_t(channels);
    f.wave.bits = wide ? 24 : 16;
    f.wave.data = data.Data();
    f.wave.lxav = lxav;

    // The reference: every block decoded in order.
    tDecoderState st = {};
    st.bLeftType = types[0][0];
    st.bRightType = stereo ? types[0][1] : 0;
    st.dwAddMode = seed & 1;
    st.dwFillShift = wide ? 4 : 0;
    f.left.resize(size_t(a) * blocks * f.b);
    f.right.resize(f.left.size());
    uint8_t* l = f.left.data();
    uint8_t* r = f.right.data();
    const std::vector<uint8_t>& bytes = f.wave.data;
    size_t pos = channels;
    for (uint32_t blk = 0; blk < blocks; ++blk) {
        const bool last = blk + 1 == blocks;
        const uint32_t flags = kDecodeHeaders | (stereo ? kDecodeStereo : 0u) | (last ? kDecodeLast : 0u);
        const uint32_t size = FrameBytes(st.bLeftType, st.bRightType, a, stereo);
        EXPECT_NE(0u, DecodeSamples(st, bytes.data() + pos, l, r, a, uint32_t(bytes.size() - pos), flags));
        pos += size;
    }
    return f;
}

// A stream record where a note start puts it: at the head's read position, with the
// loop start given as its place in plain data.
tStreamRecord PackedStream(tWaveRecord* w, bool loops, uint32_t loopStart, uint32_t loopLength)
{
    tStreamRecord s = {};
    const bool wide = w->wFlags & kWave24Bit;
    const uint32_t frame = (wide ? 3 : 2) * ((w->wFlags & kWaveStereo) ? 2 : 1);
    s.pWave = w;
    s.hFile = w->hFile;
    s.dwDataOffset = w->dwDataOffset;
    s.dwFilePos = w->dwReadPos;
    s.dwBytesLeft = w->dwDataOffset + w->dwDataBytes - w->dwReadPos;
    s.dwBlocksLeft = s.dwBlocksLeft2 = w->dwBlocksLeft;
    memcpy(s.bDecoder, &w->Decoder, sizeof(w->Decoder));
    s.dwStreamFlags = kStreamRepositioned | (wide ? kStreamWide : 0u);
    if (loops) {
        s.dwStreamFlags |= kStreamLoops;
        s.dwLoopLength = loopLength;
        s.dwLoopStartPos = w->dwDataOffset + loopStart * frame;
    }
    return s;
}

// Sample j of a stream that plays up to the loop end and then repeats the loop.
uint32_t Unrolled(uint64_t j, uint32_t start, uint32_t length)
{
    if (!length || j < uint64_t(start) + length)
        return uint32_t(j);
    return uint32_t(start + (j - start) % length);
}

} // namespace

TEST_F(CStreamLoopTest, PackedLoopedStreamInPiecesEqualsTheUnrolledDecodedWave)
{
    struct
    {
        const char* name;
        bool wide, stereo;
        uint32_t a, blocks, start, length, piece;
    } cases[] = {
        {"long loop, start inside a block", true, false, 256, 200, 20000 + 77, 25000, 0x8000},
        {"short loop, many passes per read", true, false, 256, 120, 17000 + 5, 300, 0x8000},
        {"loop start before the stream's start", true, false, 256, 150, 1000 + 3, 30000, 0x8000},
        // A loop starting on a block's first sample decodes it from the low-bit state
        // the wave had there.
        {"loop start on a block boundary", true, false, 256, 200, 80 * 256, 9000, 0x8000},
        {"block-boundary loop start before the stream's start", true, true, 256, 150, 40 * 256, 25000,
         0x8000},
        {"loop up to the wave's end, odd pieces", false, false, 512, 100, 5000 + 1, 100 * 512 - 5001,
         0x3000 + 6},
        {"stereo, loop inside one block", true, true, 128, 200, 18000 + 10, 50, 0x8000},
        {"16-bit stereo", false, true, 256, 200, 30001, 7000, 0x4000},
    };
    uint32_t n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tPackedFixture f = MakePackedWave(c.a, c.blocks, c.wide, c.stereo, 11 + n);
        tWaveRecord* w = LoadWave(f.wave, "Packed" + std::to_string(n++));
        ASSERT_NE(nullptr, w);
        // The head agrees with the reference, which checks the reference itself.
        ASSERT_EQ(0, memcmp(w->pHeadLeft, f.left.data(), w->dwHeadBytes));
        tStreamRecord s = PackedStream(w, true, c.start, c.length);
        const uint32_t streamStart = (c.blocks - w->dwBlocksLeft) * c.a;
        const uint32_t pieces = 3 * (c.a * c.blocks * f.b) / c.piece + 2;
        std::vector<uint8_t> left(size_t(pieces) * c.piece, 0xAA), right(left.size(), 0xAA);
        CStreamReader reader(e);
        for (uint32_t p = 0; p < pieces; ++p)
            ASSERT_GE(reader.ReadStream(&s, &left[size_t(p) * c.piece], &right[size_t(p) * c.piece], c.piece),
                      0)
                << p;
        const uint32_t samples = uint32_t(left.size() / f.b);
        for (uint32_t i = 0; i < samples; ++i) {
            const uint32_t j = Unrolled(uint64_t(streamStart) + i, c.start, c.length);
            ASSERT_EQ(0, memcmp(&left[size_t(i) * f.b], &f.left[size_t(j) * f.b], f.b)) << "left " << i;
            if (c.stereo) {
                ASSERT_EQ(0, memcmp(&right[size_t(i) * f.b], &f.right[size_t(j) * f.b], f.b))
                    << "right " << i;
            }
        }
        EXPECT_TRUE(s.dwStreamFlags & kStreamLoops);
    }
}

TEST_F(CStreamLoopTest, PackedStreamWithoutAPlayableLoopEndsCleanly)
{
    const tPackedFixture f = MakePackedWave(256, 100, true, false, 5);
    tWaveRecord* w = LoadWave(f.wave, "NoLoop");
    ASSERT_NE(nullptr, w);
    const uint32_t total = 256 * 100;
    struct
    {
        const char* name;
        uint32_t start, length;
    } cases[] = {
        {"loop of length 0", 20000, 0},
        {"loop past the wave's end", 20000, total},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        tStreamRecord s = PackedStream(w, true, c.start, c.length);
        const uint32_t streamStart = (100 - w->dwBlocksLeft) * 256;
        std::vector<float> out(total, 1.0f);
        CStreamReader reader(e);
        ASSERT_GE(reader.ReadStream(&s, reinterpret_cast<uint8_t*>(out.data()), nullptr, total * 4), 0);
        for (uint32_t i = 0; i < total; ++i) {
            if (streamStart + i < total) {
                // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the stored float's bits, exactly
                ASSERT_EQ(0, memcmp(&out[i], &f.left[(streamStart + size_t(i)) * 4], 4)) << i;
            } else {
                ASSERT_EQ(0.0f, out[i]) << i;
            }
        }
        EXPECT_EQ(0u, s.dwBytesLeft);
        EXPECT_FALSE(s.dwStreamFlags & kStreamLoops);
    }
}

TEST_F(CStreamLoopTest, DamagedPackedBlockEndsTheLoopedStreamInSilence)
{
    // Past the head: the type byte after block 200 names no frame type.
    tPackedFixture f = MakePackedWave(256, 300, false, false, 8);
    size_t pos = 1;
    for (uint32_t blk = 0; blk <= 200; ++blk)
        pos += FrameTypeBytes(f.wave.data[pos - 1], 256) + 1;
    f.wave.data[pos - 1] = 9;
    tWaveRecord* w = LoadWave(f.wave, "Damaged");
    ASSERT_NE(nullptr, w);
    tStreamRecord s = PackedStream(w, true, 250 * 256, 20 * 256);
    const uint32_t streamStart = (300 - w->dwBlocksLeft) * 256;
    std::vector<int16_t> out(0x10000, 7);
    CStreamReader reader(e);
    for (uint32_t p = 0; p < 4; ++p)
        ASSERT_GE(reader.ReadStream(&s, reinterpret_cast<uint8_t*>(&out[p * 0x4000]), nullptr, 0x8000), 0);
    const uint32_t good = 201 * 256 - streamStart;
    ASSERT_LT(good, out.size());
    for (uint32_t i = 0; i < out.size(); ++i) {
        if (i < good) {
            ASSERT_EQ(0, memcmp(&out[i], &f.left[(streamStart + size_t(i)) * 2], 2)) << i;
        } else {
            ASSERT_EQ(0, out[i]) << i;
        }
    }
    EXPECT_EQ(0u, s.dwBytesLeft);
    EXPECT_FALSE(s.dwStreamFlags & kStreamLoops);
}

// ---------------------------------------------------------------------------------
// Short loops kept in the ring

namespace {

// Plays a voice through its ring the way the render does: the loop in the ring is on
// once the voice has reached the loop start, and an offset at or past the loop end
// goes back by whole loops.
struct tRingPlayer
{
    const uint8_t* ring;
    uint32_t ringBytes, b;
    uint32_t offset = 0;
    uint64_t played = 0;

    void Play(const tVoiceRecord& v, uint32_t loopStart, uint32_t samples, std::vector<int16_t>& out)
    {
        for (uint32_t i = 0; i < samples; ++i) {
            if (played >= loopStart && v.lLoopLength && offset >= uint32_t(v.lLoopEnd2))
                offset = (offset - uint32_t(v.lLoopLength)) & (ringBytes - 1);
            int16_t x;
            memcpy(&x, ring + offset, 2);
            out.push_back(x);
            offset = (offset + b) & (ringBytes - 1);
            ++played;
        }
    }
};

} // namespace

TEST_F(CStreamLoopTest, ShortLoopIsKeptInTheRingAndPlaysTheUnrolledLoop)
{
    const uint32_t ringBytes = 0x20000, seg = 0x8000, segSamples = seg / 2;
    // A loop is placed in the ring for the voice unless its first pass was read during
    // the voice's first fill or runs across the ring's end; then the refills repeat it
    // from memory. Either way the file is not read once the pass is in the ring.
    struct
    {
        const char* name;
        uint32_t frames, start, length;
        bool stereo, placed;
    } cases[] = {
        {"captured in the first fill", 100000, 5000, 100, false, false},
        {"captured in a later fill", 100000, 40000, 1000, false, true},
        {"loop spanning two fills", 100000, 10000, 20000, false, true},
        {"first pass across the ring's end", 200000, 60000, 8000, false, false},
        {"stereo", 100000, 30000, 777, true, true},
    };
    uint32_t n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        tTestWave tw;
        tw.channels = c.stereo ? 2 : 1;
        tw.data = RampData(c.frames, tw.channels);
        tWaveRecord* w = LoadWave(tw, "Short" + std::to_string(n++));
        ASSERT_NE(nullptr, w);
        std::vector<uint8_t> ring(ringBytes + kStreamRingGuard), ring2(ring.size());
        std::vector<tVoiceRecord> voices(2);
        memset(voices.data(), 0, sizeof(tVoiceRecord) * voices.size());
        UseRing(ringBytes, voices.data(), 2);

        const uint32_t frame = c.stereo ? 4 : 2;
        tStreamRecord s = {}, p = {};
        s.pWave = w;
        s.hFile = w->hFile;
        s.dwDataOffset = w->dwDataOffset;
        s.dwFilePos = w->dwDataOffset;
        s.dwBytesLeft = w->dwDataBytes;
        s.pRingUser = ring.data();
        s.wVoiceIndex = 0;
        s.dwStreamFlags = kStreamLoops | kStreamShortLoop | kStreamFirstFill;
        s.dwLoopLength = c.length;
        s.dwLoopCount = c.start;
        s.dwLoopStartPos = w->dwDataOffset + c.start * frame;
        if (c.stereo) {
            p.pRingUser = ring2.data();
            p.wVoiceIndex = 1;
            p.pPartner = &s;
            s.pPartner = &p;
        }
        CStreamReader reader(e);
        auto fill = [&](uint32_t amount) {
            while (amount) {
                const uint32_t at = s.dwFilled & (ringBytes - 1);
                const uint32_t k = amount < ringBytes - at ? amount : ringBytes - at;
                ASSERT_GE(reader.ReadStream(&s, ring.data() + at, ring2.data() + at, k), 0);
                s.dwFilled = p.dwFilled = (at + k) & (ringBytes - 1);
                amount -= k;
            }
        };
        // The first fill, then the rest of the ring.
        fill(seg);
        s.dwStreamFlags &= ~kStreamFirstFill;
        fill(3 * seg);
        tRingPlayer left{ring.data(), ringBytes, 2}, right{ring2.data(), ringBytes, 2};
        std::vector<int16_t> outLeft, outRight;
        bool captured = false;
        const uint32_t rounds = 2 * c.frames / segSamples + 8;
        for (uint32_t r = 0; r < rounds; ++r) {
            left.Play(voices[0], c.start, segSamples, outLeft);
            if (c.stereo)
                right.Play(voices[1], c.start, segSamples, outRight);
            if (s.dwStreamFlags & kStreamLoopPending)
                reader.FinishLoopCapture(&s, s.pPartner);
            if (s.dwStreamFlags & kStreamNoFileData) {
                // From here on the file is never read: a read would fail.
                captured = true;
                s.hFile = nullptr;
            }
            // The refill visit: a capture placed in the ring needs no more reads.
            if ((s.dwStreamFlags & kStreamNoFileData) && !(s.dwStreamFlags & kStreamCapturing))
                continue;
            fill(seg);
        }
        ASSERT_TRUE(captured);
        EXPECT_EQ(c.placed, !(s.dwStreamFlags & kStreamCapturing));
        EXPECT_EQ(c.placed ? int32_t(c.length * 2) : 0, voices[0].lLoopLength);
        if (c.stereo) {
            EXPECT_EQ(voices[0].lLoopLength, voices[1].lLoopLength);
            EXPECT_EQ(voices[0].lLoopEnd2, voices[1].lLoopEnd2);
        }
        for (uint32_t i = 0; i < outLeft.size(); ++i) {
            const uint32_t j = Unrolled(i, c.start, c.length);
            ASSERT_EQ(int16_t(j), outLeft[i]) << i;
            if (c.stereo) {
                ASSERT_EQ(int16_t(-int32_t(j)), outRight[i]) << i;
            }
        }
        if (c.placed) {
            // A refill of a placed capture neither reads nor writes.
            std::vector<uint8_t> before = ring;
            ASSERT_EQ(0, reader.ReadStream(&s, ring.data(), ring2.data(), seg));
            EXPECT_EQ(before, ring);
        }
        RestoreRing();
    }
}

// A pending loop adjustment, applied once the voices have moved on: either the stored
// loop end, or a loop rotated to the ring's start, unrolled there.
TEST_F(CStreamLoopTest, PendingLoopAdjustmentReachesBothVoices)
{
    const uint32_t ringBytes = 0x20000, L = 100;
    std::vector<tVoiceRecord> voices(2);
    memset(voices.data(), 0, sizeof(tVoiceRecord) * voices.size());
    UseRing(ringBytes, voices.data(), 2);
    std::vector<uint8_t> ring(ringBytes + kStreamRingGuard), ring2(ring.size());
    tStreamRecord s = {}, p = {};
    s.pRingUser = ring.data();
    p.pRingUser = ring2.data();
    p.wVoiceIndex = 1;
    s.pPartner = &p;
    p.pPartner = &s;
    s.dwLoopLength = p.dwLoopLength = L;
    CStreamReader reader(e);

    s.dwStreamFlags = kStreamLoopPending | kStreamLoopEndPending;
    p.dwStreamFlags = kStreamLoopEndPending;
    s.dwLoopMark = p.dwLoopMark = 6000;
    voices[0].wEmptySegments = voices[1].wEmptySegments = 2;
    reader.FinishLoopCapture(&s, &p);
    for (const tVoiceRecord& v : voices) {
        EXPECT_EQ(6000, v.lLoopEnd2);
        EXPECT_EQ(int32_t(L * 2), v.lLoopLength);
        EXPECT_EQ(0, v.wEmptySegments);
    }
    EXPECT_EQ(0u, s.dwStreamFlags);
    EXPECT_EQ(0u, p.dwStreamFlags);

    // The rotated form: the loop's samples at the ring's start repeat after it.
    for (uint32_t i = 0; i < L; ++i) {
        const int16_t x = int16_t(1000 + i), y = int16_t(-1000 - int32_t(i));
        memcpy(&ring[i * 2], &x, 2);
        memcpy(&ring2[i * 2], &y, 2);
    }
    s.dwStreamFlags = kStreamLoopPending;
    s.dwLoopMark = 0;
    reader.FinishLoopCapture(&s, &p);
    for (uint32_t i = 0; i < 3 * L + 256; ++i) {
        int16_t x, y;
        memcpy(&x, &ring[i * 2], 2);
        memcpy(&y, &ring2[i * 2], 2);
        ASSERT_EQ(int16_t(1000 + i % L), x) << i;
        ASSERT_EQ(int16_t(-1000 - int32_t(i % L)), y) << i;
    }
    EXPECT_EQ(int32_t(L * 2), voices[0].lLoopEnd2);
    EXPECT_EQ(int32_t(L * 2), voices[1].lLoopLength);
}

// A 16-bit stream whose loop has no samples or runs past the data plays to its end
// instead of looping (or hanging).
TEST_F(CStreamLoopTest, PcmStreamWithoutAPlayableLoopPlaysToItsEnd)
{
    tWaveRecord* w = LoadWave(RampWave(5000), "PcmNoLoop");
    ASSERT_NE(nullptr, w);
    struct
    {
        const char* name;
        uint32_t start, length;
        bool shortLoop;
    } cases[] = {
        {"loop of length 0", 1000, 0, false},
        {"short loop of length 0", 1000, 0, true},
        {"loop past the data", 4000, 1001, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        tStreamRecord s = {};
        s.pWave = w;
        s.hFile = w->hFile;
        s.dwDataOffset = w->dwDataOffset;
        s.dwFilePos = w->dwDataOffset;
        s.dwBytesLeft = w->dwDataBytes;
        s.dwStreamFlags = kStreamLoops | (c.shortLoop ? kStreamShortLoop : 0u);
        s.dwLoopLength = c.length;
        s.dwLoopCount = c.start;
        s.dwLoopStartPos = w->dwDataOffset + c.start * 2;
        std::vector<int16_t> out(8000, 7);
        CStreamReader reader(e);
        ASSERT_EQ(10000, reader.ReadStream(&s, reinterpret_cast<uint8_t*>(out.data()), nullptr, 16000));
        for (uint32_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(i < 5000 ? int16_t(i) : 0, out[i]) << i;
        EXPECT_FALSE(s.dwStreamFlags & kStreamLoops);
    }
}
