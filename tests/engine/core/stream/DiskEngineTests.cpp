#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineControl.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/base/SharedVoiceWords.h"
#include "engine/core/base/StreamWindow.h"
#include "engine/core/stream/StreamAccess.h"
#include "tests/engine/core/EngineBlockFixture.h"

namespace {

constexpr uint32_t kFrames = 400000;

class CDiskEngineTest : public CEngineBlockTest
{
protected:
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        if (HasFatalFailure())
            return;
        e->dwHostOptions |= kHostOptInProcess;
        e->wEngineFlags |= kEngineFlagStreamVisits;

        tTestFile plan;
        plan.waves = {RampWave(kFrames)};
        ins = Load(plan, "Long");
        ASSERT_EQ(kCommandDone, e->dwCommandResult);
        ASSERT_NE(nullptr, ins);
        wave = ins->pKeyRegions[0]->Slots[0].pUser->pWave;
        ASSERT_NE(nullptr, wave);
        file = plan.waves[0].data;
    }
    void TearDown() override
    {
        if (e)
            CStreamAccess(e).StopDiskEngine();
        CEngineBlockTest::TearDown();
    }

    // A new streaming voice whose stream starts at `frame` of the wave.
    tStreamRecord* StartVoice(uint32_t i, uint32_t frame, uint16_t flags = kVfStreams | kVfNew)
    {
        tVoiceRecord& v = e->pVoiceTableUser[i];
        tStreamRecord* s = v.pStreamRecordUser;
        v.wVoiceFlags = flags;
        v.wState = 0;
        v.wEmptySegments = 3;
        s->dwStreamFlags = 0;
        s->pWave = wave;
        s->hFile = wave->hFile;
        s->pPartner = nullptr;
        s->dwFilled = 0;
        s->dwFedBytes = 0;
        s->dwFedTake = v.dwTakeCount;
        s->dwDataOffset = wave->dwDataOffset;
        s->dwFilePos = wave->dwDataOffset + frame * 2;
        s->dwBytesLeft = wave->dwDataBytes - frame * 2;
        return s;
    }

    // What a note-on does to a voice record it takes: it raises the set-up bit, rewrites
    // the voice and its stream for the new note (asking a visit still busy on the stream
    // to start it again), and ends with a new voice that waits for its first fill.
    void TakeForNewNote(uint32_t i)
    {
        tVoiceRecord& v = e->pVoiceTableUser[i];
        tStreamRecord* s = v.pStreamRecordUser;
        TakeVoiceRecord(v);
        v.wState = kVoiceFree;
        SharedStore(v.wEmptySegments, uint16_t(0));
        VoiceRefillCount(v) = VoiceSegmentsSinceStart(v) = 0;
        SharedStore(v.wVoiceFlags, uint16_t(kVfStreams | kVfNew | kVfSettingUp));
        s->pWave = wave;
        s->hFile = wave->hFile;
        s->pPartner = nullptr;
        s->dwFilled = 0;
        s->dwDataOffset = wave->dwDataOffset;
        s->dwFilePos = wave->dwReadPos;
        s->dwBytesLeft = wave->dwDataOffset + wave->dwDataBytes - wave->dwReadPos;
        SharedUpdate(s->dwStreamFlags, [](uint32_t old) {
            return (old & kStreamBusy) ? uint32_t(kStreamBusy | kStreamRestarted) : 0u;
        });
        SharedAnd(v.wVoiceFlags, uint16_t(~kVfSettingUp));
        v.wState = 0;
    }

    // The voice plays the new note: it is live, waits for its first fill with its stream
    // at the wave's start, and that fill brings the wave's first bytes.
    void ExpectTheNewNotePlays(uint32_t i)
    {
        tVoiceRecord& v = e->pVoiceTableUser[i];
        tStreamRecord* s = v.pStreamRecordUser;
        EXPECT_NE(kVoiceFree, v.wState);
        EXPECT_EQ(kVfStreams | kVfNew, v.wVoiceFlags);
        EXPECT_EQ(0u, s->dwStreamFlags & (kStreamExhausted | kStreamReadFailed | kStreamDataEnd |
                                          kStreamBusy | kStreamRestarted));
        EXPECT_EQ(wave->dwReadPos, s->dwFilePos);
        CStreamAccess(e).ServiceStreams();
        EXPECT_NE(kVoiceFree, v.wState);
        EXPECT_EQ(kVfStreams, v.wVoiceFlags);
        const uint32_t seg = e->dwBufSegBytes;
        ASSERT_EQ(seg, s->dwFilled);
        const size_t start = wave->dwReadPos - wave->dwDataOffset;
        ASSERT_LE(start + seg, file.size());
        EXPECT_EQ(0, memcmp(s->pRingUser, &file[start], seg)) << "the ring starts with the new note's bytes";
    }

    // One visit of the worker, as the engine client asks for it after a render call.
    void Visit()
    {
        e->dwDiskCommand = 0;
        SetEvent(e->hDiskCmdEvent);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e->hDiskAckEvent, 60000));
    }

    tWaveRecord* wave = nullptr;
    std::vector<uint8_t> file;
};

} // namespace

TEST_F(CDiskEngineTest, EightVoicesReceiveTheFilesBytesAtTheirOffsets)
{
    const uint32_t seg = e->dwBufSegBytes;
    ASSERT_TRUE(CStreamAccess(e).StartDiskEngine());
    EXPECT_EQ(0u, e->dwDiskStatus);
    uint32_t start[8];
    for (uint32_t i = 0; i < 8; ++i) {
        start[i] = i < 7 ? i * 12345 : kFrames - 40000;
        StartVoice(i, start[i]);
    }
    Visit();
    {
        const uint8_t* ring = e->pVoiceTableUser[7].pStreamRecordUser->pRingUser;
        EXPECT_EQ(0, memcmp(ring, &file[file.size() - 80000], 80000));
        for (uint32_t b = 80000; b < 3 * seg; ++b)
            ASSERT_EQ(0, ring[b]) << b;
    }
    // The fake render: every round each voice plays one segment, checks it against the
    // file and hands it back empty.
    uint32_t played[8] = {};
    for (int round = 0; round < 14; ++round) {
        for (uint32_t i = 0; i < 8; ++i) {
            tVoiceRecord& v = e->pVoiceTableUser[i];
            if ((v.pStreamRecordUser->dwStreamFlags & kStreamDataEnd) && played[i] >= 2) {
                ASSERT_EQ(7u, i) << "only the voice near the end ends";
                continue;
            }
            ASSERT_EQ(0, v.wEmptySegments) << "voice " << i << " round " << round;
            const uint8_t* ring = v.pStreamRecordUser->pRingUser + (played[i] % 4) * seg;
            const uint64_t at = uint64_t(start[i]) * 2 + uint64_t(played[i]) * seg;
            for (uint32_t b = 0; b < seg; ++b) {
                const uint8_t expected = at + b < file.size() ? file[at + b] : 0;
                ASSERT_EQ(expected, ring[b]) << "voice " << i << " segment " << played[i] << " byte " << b;
            }
            ++played[i];
            ++v.wEmptySegments;
        }
        Visit();
    }
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(14u, played[i]);
    // 80,000 bytes from the end: the ring holds them and silence, and the voice knows
    // where in its ring the data end.
    EXPECT_LT(played[7], 4u);
    const tStreamRecord* last = e->pVoiceTableUser[7].pStreamRecordUser;
    EXPECT_TRUE(last->dwStreamFlags & kStreamDataEnd);
    EXPECT_EQ(80000u, last->dwDataEnd);
    EXPECT_EQ(0u, last->dwBytesLeft);
    EXPECT_EQ(0, e->lStreamReadFailures);
    EXPECT_TRUE(CStreamAccess(e).StopDiskEngine());
    EXPECT_EQ(nullptr, e->hDiskEngineThread);
}

TEST_F(CDiskEngineTest, PicksAlternateTiesAndServeTheNeediestBeforeNewVoices)
{
    CStreamAccess streams(e);
    StartVoice(0, 0, kVfStreams)->dwStreamFlags = 0;
    StartVoice(1, 0, kVfStreams);
    e->pVoiceTableUser[0].wEmptySegments = 2;
    e->pVoiceTableUser[1].wEmptySegments = 2;
    const int32_t a = streams.PickStreamToRefill();
    const int32_t b = streams.PickStreamToRefill();
    EXPECT_NE(a, b);
    EXPECT_EQ(1, a + b);

    // A voice three segments short goes before a new voice's first fill.
    e->pVoiceTableUser[0].wEmptySegments = 3;
    e->pVoiceTableUser[1].wVoiceFlags |= kVfNew;
    EXPECT_EQ(0, streams.PickStreamToRefill());
    EXPECT_TRUE(e->pVoiceTableUser[1].wVoiceFlags & kVfNew);
    // With no voice that short, the new voice gets its first fill first (and is then
    // the neediest, three segments short).
    e->pVoiceTableUser[0].wEmptySegments = 1;
    EXPECT_EQ(1, streams.PickStreamToRefill());
    EXPECT_FALSE(e->pVoiceTableUser[1].wVoiceFlags & kVfNew);
    EXPECT_EQ(e->dwBufSegBytes, e->pVoiceTableUser[1].pStreamRecordUser->dwFilled);
}

// One visit serves every voice that is short, each with everything it consumed (in one
// read, split at the ring's end), and gives new voices their first fill; a voice that
// streams two segments at a time waits until two are consumed.
TEST_F(CDiskEngineTest, AVisitRefillsEveryConsumedSegmentOfEveryVoice)
{
    const uint32_t seg = e->dwBufSegBytes;
    const uint32_t ring = e->dwBufRingBytes;
    struct
    {
        uint16_t flags;
        uint16_t empty;
        uint32_t filled;   // the ring's write offset before the visit
        uint32_t segments; // segments the visit reads
        uint16_t emptyAfter;
    } cases[] = {
        {kVfStreams, 1, 0, 1, 0},
        {kVfStreams, 2, seg, 2, 0},
        {kVfStreams, 3, 2 * seg, 3, 0}, // across the ring's end
        {kVfStreams | kVfNew, 0, 0, 1, 0},
        {kVfStreams | kVfDoubleSegment, 1, seg, 0, 1},
        {kVfStreams | kVfDoubleSegment, 2, 3 * seg, 2, 0},
        {kVfStreams, 0, seg, 0, 0},
    };
    const uint32_t n = sizeof(cases) / sizeof(cases[0]);
    ASSERT_LE(n, e->wVoiceCount);
    for (uint32_t i = 0; i < n; ++i) {
        tStreamRecord* s = StartVoice(i, 1000 + i * 50000, cases[i].flags);
        e->pVoiceTableUser[i].wEmptySegments = cases[i].empty;
        s->dwFilled = cases[i].filled;
        memset(s->pRingUser, 0x5A, ring);
    }
    CStreamAccess(e).ServiceStreams();
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const tVoiceRecord& v = e->pVoiceTableUser[i];
        const tStreamRecord* s = v.pStreamRecordUser;
        EXPECT_EQ(cases[i].emptyAfter, v.wEmptySegments);
        EXPECT_EQ(0, v.wVoiceFlags & kVfNew);
        EXPECT_EQ((cases[i].filled + cases[i].segments * seg) & (ring - 1), s->dwFilled);
        const size_t from = (1000 + size_t(i) * 50000) * 2;
        for (uint32_t b = 0; b < cases[i].segments * seg; ++b)
            ASSERT_EQ(file[from + b], s->pRingUser[(cases[i].filled + b) & (ring - 1)]) << "byte " << b;
        if (!cases[i].segments) {
            EXPECT_EQ(0x5A, s->pRingUser[cases[i].filled]) << "nothing was read";
        }
    }
}

TEST_F(CDiskEngineTest, AVoiceStillBeingSetUpGetsNoVisitUntilItIsComplete)
{
    // A note-on writes the voice and its stream with the set-up bit raised; a first fill
    // then would read the stream's last note.
    CStreamAccess streams(e);
    StartVoice(0, 0, kVfStreams | kVfNew | kVfSettingUp);
    StartVoice(1, 0, kVfStreams | kVfSettingUp);
    EXPECT_EQ(-1, streams.PickStreamToRefill());
    EXPECT_TRUE(e->pVoiceTableUser[0].wVoiceFlags & kVfNew);
    EXPECT_EQ(0u, e->pVoiceTableUser[0].pStreamRecordUser->dwFilled);
    EXPECT_EQ(0u, e->pVoiceTableUser[0].pStreamRecordUser->dwStreamFlags);
    EXPECT_EQ(0u, e->pVoiceTableUser[1].pStreamRecordUser->dwStreamFlags);

    // Complete, the new voice has its first fill first.
    e->pVoiceTableUser[1].wEmptySegments = 1;
    e->pVoiceTableUser[0].wVoiceFlags &= ~kVfSettingUp;
    e->pVoiceTableUser[1].wVoiceFlags &= ~kVfSettingUp;
    EXPECT_EQ(0, streams.PickStreamToRefill());
    EXPECT_FALSE(e->pVoiceTableUser[0].wVoiceFlags & kVfNew);
    EXPECT_EQ(e->dwBufSegBytes, e->pVoiceTableUser[0].pStreamRecordUser->dwFilled);
}

TEST_F(CDiskEngineTest, AFirstFillSilencesWhatTheRingHeldOfTheVoicesLastNote)
{
    const uint32_t ring = e->dwBufRingBytes;
    tStreamRecord* s = StartVoice(0, 1000);
    memset(s->pRingUser, 0x5A, ring);
    e->pVoiceTableUser[0].wEmptySegments = 0;
    EXPECT_EQ(-1, CStreamAccess(e).PickStreamToRefill());
    ASSERT_FALSE(e->pVoiceTableUser[0].wVoiceFlags & kVfNew);
    const uint32_t filled = s->dwFilled;
    ASSERT_GT(filled, 0u);
    EXPECT_EQ(0, memcmp(s->pRingUser, &file[2000], filled));
    for (uint32_t b = filled; b < ring; ++b)
        ASSERT_EQ(0, s->pRingUser[b]) << "byte " << b << " of the last note is still in the ring";
}

TEST_F(CDiskEngineTest, AVoiceThatReachesItsRingBeforeTheFirstFillHearsNoOldNote)
{
    // The disk is late: the voice reaches the part of its head where it should move onto
    // its ring, while the ring still holds the last note. It plays on from its head (which
    // holds what the ring's first bytes will hold) as long as the head reaches; then it
    // moves onto the ring and plays silence there, moving on, until its data come.
    const uint32_t ring = e->dwBufRingBytes;
    StartVoice(0, 0, kVfStreams | kVfNew | kVfHeadStage);
    tVoiceRecord& v = e->pVoiceTableUser[0];
    memset(v.pStreamRing, 0x5A, ring + 128);
    std::vector<uint8_t> head(wave->dwHeadBytes);
    for (size_t i = 0; i < head.size(); ++i)
        head[i] = uint8_t(i * 7 + 1);
    v.pSampleBase = head.data();
    v.dwHeadBytes = uint32_t(head.size());
    v.dwRefillMark = v.dwHeadBytes - 1000;
    v.dwPhase = 0;
    v.dwPitchRate = 1 << 13;
    v.dwRateFactor = 1 << 23;
    v.dwVoiceFlags2 = 0;
    v.dwTakeCount = 7;
    v.pStreamRecordUser->dwFedTake = 6; // the last note's
    v.pStreamRecordUser->dwFedBytes = ring;
    CStreamAccess::AdvanceStream(e, &v, v.dwRefillMark + 4, 0);
    EXPECT_EQ(head.data(), v.pSampleBase) << "the voice left its head while the head reaches";
    EXPECT_TRUE(v.wVoiceFlags & kVfHeadStage);
    v.dwPhaseMask = ring * 4096 - 1;
    v.dwRingMask = ring - 1;
    v.dwPhase = (v.dwHeadBytes - 8) << 12;
    CStreamAccess::AdvanceStream(e, &v, v.dwHeadBytes - 8, 0);
    ASSERT_EQ(v.pStreamRing, v.pSampleBase) << "the head is played out";
    EXPECT_FALSE(v.wVoiceFlags & kVfHeadStage);
    EXPECT_EQ(0u, v.dwStreamLapBase);
    // The render reads nothing of the ring yet: none of it is this note's.
    const uint32_t offset = (v.dwPhase >> 12) & v.dwRingMask;
    EXPECT_EQ(1000u - 8, offset);
    EXPECT_FALSE(RingBlockFed(v, offset, BlockReachBytes(v)));
    // The first fill names the note and brings its bytes: from then on the block plays.
    CStreamAccess(e).ServiceStreams();
    EXPECT_EQ(7u, v.pStreamRecordUser->dwFedTake);
    const uint32_t fed = v.pStreamRecordUser->dwFedBytes;
    EXPECT_GE(fed, e->dwBufSegBytes);
    EXPECT_TRUE(RingBlockFed(v, offset, BlockReachBytes(v)));
    EXPECT_FALSE(RingBlockFed(v, fed - BlockReachBytes(v) + 2, BlockReachBytes(v)))
        << "past what was put there";
}

TEST_F(CDiskEngineTest, ARefillAcrossTheRingsEndIsSplit)
{
    const uint32_t seg = e->dwBufSegBytes;
    tStreamRecord* s = StartVoice(0, 1000, kVfStreams);
    e->pVoiceTableUser[0].wEmptySegments = 1;
    s->dwFilled = 3 * seg;
    s->dwLoopSegCount = 1;
    s->dwLoopSegBytes = 0x4000;
    CStreamAccess(e).ServiceStreams();
    EXPECT_EQ(0x4000u, s->dwFilled);
    EXPECT_EQ(0, e->pVoiceTableUser[0].wEmptySegments);
    EXPECT_EQ(0, memcmp(s->pRingUser + 3 * seg, &file[2000], seg));
    EXPECT_EQ(0, memcmp(s->pRingUser, &file[2000 + seg], 0x4000));
    EXPECT_EQ(0, memcmp(s->pRingUser + e->dwBufRingBytes, s->pRingUser, 128));
}

TEST_F(CDiskEngineTest, SegmentCountingAndVoiceLimitRecovery)
{
    // The render counts a consumed segment. A voice that runs ahead of its data counts on
    // past a whole ring (the worker then owes it every one of them, in order), and a
    // block that runs across the ring's end begins the next lap of its stream.
    tVoiceRecord& v = e->pVoiceTableUser[0];
    StartVoice(0, 0, kVfStreams);
    v.dwRingBytes = e->dwBufRingBytes;
    v.dwRingMask = e->dwBufRingBytes - 1;
    v.dwRefillMark = v.dwRingBytes / 4 - 2;
    v.dwStreamLapBase = 0;
    v.wEmptySegments = 3;
    CStreamAccess::AdvanceStream(e, &v, v.dwRingBytes / 4, (v.dwRingBytes / 4 - 100) << 12);
    EXPECT_EQ(4, v.wEmptySegments);
    EXPECT_EQ(v.dwRingBytes / 2 - 2, v.dwRefillMark);
    EXPECT_EQ(0u, v.dwStreamLapBase);
    v.dwRefillMark = 10;
    CStreamAccess::AdvanceStream(e, &v, 20, (v.dwRingBytes - 40) << 12);
    EXPECT_EQ(5, v.wEmptySegments);
    EXPECT_EQ(v.dwRingBytes, v.dwStreamLapBase);
    v.wVoiceFlags = 0;
    v.wEmptySegments = 0;

    struct
    {
        uint16_t hold;
        int visits;
    } cases[] = {{0, 1}, {2, 3}};
    for (auto& c : cases) {
        e->wVoiceCount = 64;
        e->wVoiceCountReq = 60;
        e->wVoiceLimitHold = c.hold;
        e->wTransitionVoices = 5;
        for (int i = 0; i < c.visits; ++i) {
            EXPECT_EQ(60, e->wVoiceCountReq) << "hold " << c.hold;
            CStreamAccess(e).ServiceStreams();
        }
        EXPECT_EQ(64, e->wVoiceCountReq);
        EXPECT_EQ(0, e->wTransitionVoices);
    }
    e->wVoiceCount = 8;
}

TEST_F(CDiskEngineTest, AFailedReadEndsTheVoiceCleanly)
{
    tStreamRecord* s = StartVoice(0, 0);
    s->hFile = nullptr; // every read fails
    CStreamAccess(e).ServiceStreams();
    EXPECT_EQ(1, e->lStreamReadFailures);
    EXPECT_EQ(kVoiceFree, e->pVoiceTableUser[0].wState);
    EXPECT_TRUE(s->dwStreamFlags & kStreamReadFailed);
    EXPECT_EQ(0, e->wStreamBusy);
}

// A note-on may take a voice while a refill visit for the voice's last note is under
// way. Whatever that visit found for the old note (a failed read, the wave's end), the
// new note keeps the voice and its stream starts from the new note's start.
TEST_F(CDiskEngineTest, ANoteThatTakesAVoiceDuringAVisitKeepsItWhateverTheVisitFound)
{
    struct
    {
        const char* what;
        uint32_t frame;
        bool readFails;
    } cases[] = {{"a failed read", 1000, true}, {"the wave's end", kFrames - 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStreamAccess streams(e);
        tStreamRecord* s = StartVoice(0, c.frame, kVfStreams);
        tVoiceRecord& v = e->pVoiceTableUser[0];
        v.wEmptySegments = 2;
        if (c.readFails)
            s->hFile = nullptr;
        ASSERT_EQ(0, streams.PickStreamToRefill());
        tVisitClaim claim;
        ASSERT_TRUE(streams.BeginRefill(&v, claim));
        const bool good = streams.ReadForRefill(&v, s);
        EXPECT_EQ(!c.readFails, good);
        TakeForNewNote(0);
        streams.EndRefill(&v, s, claim, good);
        ExpectTheNewNotePlays(0);
    }
}

// The take comes after the worker chose the voice but before the visit marked its
// stream busy: the visit must not read the new note's stream for the old note.
TEST_F(CDiskEngineTest, AVoiceTakenBetweenTheChoiceAndTheVisitIsLeftToTheNewNote)
{
    CStreamAccess streams(e);
    tStreamRecord* s = StartVoice(0, 1000, kVfStreams);
    e->pVoiceTableUser[0].wEmptySegments = 2;
    s->hFile = nullptr;
    ASSERT_EQ(0, streams.PickStreamToRefill());
    TakeForNewNote(0);
    tVisitClaim claim;
    EXPECT_FALSE(streams.BeginRefill(&e->pVoiceTableUser[0], claim));
    EXPECT_EQ(0u, s->dwStreamFlags & kStreamBusy);
    EXPECT_EQ(0u, e->pVoiceTableUser[0].dwVoiceFlags2 & kVf2Held);
    ExpectTheNewNotePlays(0);
}

// The worker frees a voice whose read failed only while no note-on has taken it: a take
// between its check and its store makes the store fail.
TEST_F(CDiskEngineTest, AFailedReadFreesTheVoiceItChoseButNotOneTakenSince)
{
    CStreamAccess streams(e);
    tStreamRecord* s = StartVoice(0, 1000, kVfStreams);
    tVoiceRecord& v = e->pVoiceTableUser[0];
    v.wEmptySegments = 2;
    s->hFile = nullptr;
    ASSERT_EQ(0, streams.PickStreamToRefill());
    tVisitClaim claim;
    ASSERT_TRUE(streams.BeginRefill(&v, claim));
    EXPECT_FALSE(streams.ReadForRefill(&v, s));
    // A take that has only raised the set-up bit is a take.
    SharedOr(v.wVoiceFlags, uint16_t(kVfSettingUp));
    streams.EndRefill(&v, s, claim, false);
    EXPECT_NE(kVoiceFree, v.wState);
    EXPECT_EQ(kVfStreams | kVfSettingUp, v.wVoiceFlags);
    // Without a take the voice ends.
    SharedAnd(v.wVoiceFlags, uint16_t(~kVfSettingUp));
    ASSERT_TRUE(streams.BeginRefill(&v, claim));
    streams.EndRefill(&v, s, claim, false);
    EXPECT_EQ(kVoiceFree, v.wState);
    EXPECT_EQ(0, v.wVoiceFlags);
    EXPECT_TRUE(s->dwStreamFlags & kStreamReadFailed);
}

// The visit that reads a wave's last sample records where in the ring it lies (the
// render ends the voice there); later visits read nothing more.
TEST_F(CDiskEngineTest, AVoiceWhoseDataEndLearnsWhereTheyEndInItsRing)
{
    for (uint16_t kind : {uint16_t(kVfStreams), uint16_t(kVfStreams | kVfDoubleSegment)}) {
        SCOPED_TRACE(kind);
        tStreamRecord* s = StartVoice(0, kFrames - 1000, kind);
        tVoiceRecord& v = e->pVoiceTableUser[0];
        v.wEmptySegments = 2;
        VoiceRefillCount(v) = 0;
        CStreamAccess(e).ServiceStreams();
        EXPECT_TRUE(s->dwStreamFlags & kStreamExhausted);
        EXPECT_TRUE(s->dwStreamFlags & kStreamDataEnd);
        EXPECT_EQ(2000u, s->dwDataEnd);
        EXPECT_EQ(2000u, s->dwDataEndFed);
        EXPECT_EQ(0, v.wVoiceFlags & (kVfEndOneLeft | kVfLastSegment)) << "the voice plays on";
        EXPECT_NE(kVoiceFree, v.wState);
        EXPECT_EQ(0, memcmp(s->pRingUser, &file[file.size() - 2000], 2000));
        for (uint32_t b = 2000; b < e->dwBufSegBytes; ++b)
            ASSERT_EQ(0, s->pRingUser[b]) << b;
        v.wEmptySegments = 2;
        CStreamAccess(e).ServiceStreams();
        EXPECT_EQ(0, v.wEmptySegments);
        EXPECT_EQ(1u, VoiceRefillCount(v)) << "nothing more is read";
        EXPECT_EQ(2000u, s->dwDataEnd);
    }
}

// A short loop is read from the file once: the worker keeps it in the voice's ring,
// tells the voice where to loop, and then serves the voice without reading.
TEST_F(CDiskEngineTest, ShortLoopIsReadOnceAndThenServedFromTheRing)
{
    ASSERT_TRUE(CStreamAccess(e).StartDiskEngine());
    const uint32_t loopStart = 40000, loopLength = 1000;
    tStreamRecord* s = StartVoice(0, 0);
    s->dwStreamFlags = kStreamLoops | kStreamShortLoop;
    s->dwLoopLength = loopLength;
    s->dwLoopCount = loopStart;
    s->dwLoopStartPos = wave->dwDataOffset + loopStart * 2;
    Visit();
    tVoiceRecord& v = e->pVoiceTableUser[0];
    ASSERT_TRUE(s->dwStreamFlags & kStreamNoFileData);
    ASSERT_FALSE(s->dwStreamFlags & kStreamCapturing);
    const uint32_t end = (loopStart + loopLength) * 2;
    EXPECT_EQ(int32_t(end), v.lLoopEnd2);
    EXPECT_EQ(int32_t(loopLength * 2), v.lLoopLength);
    // The ring: the sample up to the loop end, then the loop again from its start.
    EXPECT_EQ(0, memcmp(s->pRingUser, file.data(), end));
    EXPECT_EQ(0, memcmp(s->pRingUser + end, &file[loopStart * 2], 512));

    // No more reads: a read would fail and end the voice.
    const std::vector<uint8_t> ring(s->pRingUser, s->pRingUser + e->dwBufRingBytes);
    s->hFile = nullptr;
    for (int round = 0; round < 3; ++round) {
        v.wEmptySegments = 3;
        Visit();
        EXPECT_EQ(0, v.wEmptySegments);
    }
    EXPECT_EQ(0, e->lStreamReadFailures);
    EXPECT_NE(kVoiceFree, v.wState);
    EXPECT_EQ(0, memcmp(ring.data(), s->pRingUser, ring.size()));
}

// The render asks for a refill visit (no acknowledge) after every tick that left a voice
// short. Each visit walks the whole voice table, reading lines of the records the render
// is writing, so the worker serves such requests no closer together than 10 ms: a voice
// made short again right after a visit is filled by the next request's visit, but not
// sooner than 10 ms after the first request. A visit that is acknowledged still follows.
TEST_F(CDiskEngineTest, RefillRequestsCloseTogetherAreServedTenMillisecondsApart)
{
    ASSERT_TRUE(CStreamAccess(e).StartDiskEngine());
    StartVoice(0, 0, kVfStreams);
    tVoiceRecord& v = e->pVoiceTableUser[0];
    VoiceRefillCount(v) = 0;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const auto now = [&frequency] {
        LARGE_INTEGER c;
        QueryPerformanceCounter(&c);
        return double(c.QuadPart) / double(frequency.QuadPart);
    };
    // One segment consumed, a refill request, and the wait until the worker filled it.
    const auto refill = [&] {
        SharedStore(v.wEmptySegments, uint16_t(1));
        RequestDiskRefill(e);
        SetEvent(e->hDiskCmdEvent);
        for (const double until = now() + 30.0; SharedLoad(v.wEmptySegments) != 0 && now() < until;)
            Sleep(1);
        return SharedLoad(v.wEmptySegments) == 0;
    };
    const double first = now();
    ASSERT_TRUE(refill());
    ASSERT_TRUE(refill());
    EXPECT_GE(now() - first, 0.010) << "the second visit followed the first within 10 ms";
    EXPECT_EQ(2u, VoiceRefillCount(v));

    v.wEmptySegments = 1;
    Visit();
    EXPECT_EQ(0, v.wEmptySegments);
    EXPECT_EQ(0, e->lStreamReadFailures);
}

// An engine starts with its streams paused and its stream manager suspended. The worker
// makes the refill visits once it runs, so its start lifts the pause; a pause and resume
// while it runs (a load, an unload) leave the visits on; its stop pauses them again; and
// shut-down ends even when a pause is still in force.
class CDiskEngineStartUpTest : public CKorvelRegistryTest
{};

TEST_F(CDiskEngineStartUpTest, TheWorkerLiftsTheStartUpPauseAndShutDownStillEnds)
{
    tProductInfo info{};
    strcpy(info.szShortName, "Abc");
    CLumoraManager manager;
    ASSERT_TRUE(manager.InitLumoraManager(1, 0, &info));
    tLumoraEngine* e = manager.GetEngine();
    e->dwHostOptions |= kHostOptInProcess;
    EXPECT_NE(0u, e->dwThreadFlags & kThreadFlagStreamsPaused);

    CStreamAccess streams(e);
    ASSERT_TRUE(streams.StartDiskEngine());
    EXPECT_EQ(0u, e->dwThreadFlags & kThreadFlagStreamsPaused) << "the worker's visits would all be skipped";
    EXPECT_TRUE(streams.PauseStreams());
    streams.ResumeStreams();
    EXPECT_EQ(0u, e->dwThreadFlags & kThreadFlagStreamsPaused);

    EXPECT_TRUE(streams.StopDiskEngine());
    EXPECT_NE(0u, e->dwThreadFlags & kThreadFlagStreamsPaused);
    ASSERT_TRUE(streams.StartDiskEngine());
    EXPECT_TRUE(streams.PauseStreams());
    EXPECT_TRUE(manager.Shutdown());
}

// A pause suspends the stream manager only where it holds nothing. Right after its first
// resume the thread is still inside the system's thread start-up, holding the heap's
// lock: suspended there, the next allocation anywhere in the process waits for ever. A
// load pauses the streams at once after an engine starts them.
TEST_F(CDiskEngineStartUpTest, APauseRightAfterTheFirstResumeWaitsForTheStreamManagersLoop)
{
    tProductInfo info{};
    strcpy(info.szShortName, "Abc");
    for (int engine = 0; engine < 8; ++engine) {
        CLumoraManager manager;
        ASSERT_TRUE(manager.InitLumoraManager(1, 0, &info));
        tLumoraEngine* e = manager.GetEngine();
        EXPECT_EQ(0, e->lStreamMgrLooping) << "created suspended, it has not run";
        CStreamAccess streams(e);
        for (int cycle = 0; cycle < 20; ++cycle) {
            streams.ResumeStreams();
            ASSERT_TRUE(streams.PauseStreams());
            EXPECT_EQ(1, e->lStreamMgrLooping) << "suspended in its start-up (engine " << engine << ")";
            EXPECT_EQ(0, e->wStreamBusy) << "suspended inside a visit";
            void* block = HeapAlloc(GetProcessHeap(), 0, 64);
            EXPECT_NE(nullptr, block);
            HeapFree(GetProcessHeap(), 0, block);
        }
        EXPECT_TRUE(manager.Shutdown());
    }
}
