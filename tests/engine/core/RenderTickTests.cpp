#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/voice/VoiceMixer.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/voice/LiveVoices.h"
#include "engine/core/voice/VoiceTable.h"
#include "tests/engine/core/EngineBlockFixture.h"

namespace {

// What the voice stages saw, recorded by the test's own stage functions.
struct tTrace
{
    struct tMessage
    {
        uint8_t status, data1;
        uint32_t block;
    };
    std::vector<tMessage> messages;
    std::vector<uint32_t> steps;      // voice index per control step
    std::vector<uint16_t> countsSeen; // the engine's count of active voices at each step
    struct tRender
    {
        uint32_t voice;
        int mode;
        uint32_t busOffset;
    };
    std::vector<tRender> renders;
    std::vector<uint32_t> prepares;
    uint32_t freeOnStep = 0xFFFF; // the control step frees this voice
    uint32_t tickClock = 0;       // sample clock the block numbers count from
    uint8_t* stripBus = nullptr;
};
tTrace* g_trace = nullptr;

void TracePrepare(tLumoraEngine*, uint32_t blocks)
{
    g_trace->prepares.push_back(blocks);
}
uint32_t TraceStep(tLumoraEngine* e, tVoiceRecord* v, uint32_t*)
{
    g_trace->steps.push_back(v->wVoiceIndex);
    g_trace->countsSeen.push_back(e->wActiveVoices);
    if (v->wVoiceIndex == g_trace->freeOnStep)
        v->wState = int16_t(kVoiceFree);
    return 0;
}
uint32_t TraceRender(tLumoraEngine*, uint32_t ringPos, uint32_t start, tVoiceRecord* v, uint8_t* bus,
                     uint32_t, int mode)
{
    g_trace->renders.push_back({v->wVoiceIndex, mode, uint32_t(bus - g_trace->stripBus)});
    int32_t* s = reinterpret_cast<int32_t*>(bus + ringPos);
    for (uint32_t i = 0; i < kBlockSamples; ++i)
        s[i] += 1 << 27; // 0.5 in fixed point
    return start + 64;
}
bool TraceMessage(tLumoraEngine* e, const tMidiEventRecord* rec)
{
    g_trace->messages.push_back(
        {rec->bStatus, rec->bData1, (e->dwSampleClock - g_trace->tickClock) / kBlockSamples});
    return true;
}

class CRenderTickTest : public CEngineBlockTest
{
protected:
    CRenderTickTest() { stage = EStage::Running; }
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(8u, e->dwVoiceTableCount);
        g_trace = &trace;
        trace.stripBus = kernel->GetEngine()->pVoiceMixer->pStripBus;
        kernel->Stages.pfnPrepareVoiceBlock = TracePrepare;
        kernel->Stages.pfnStepVoiceControls = TraceStep;
        kernel->Stages.pfnRenderVoice = TraceRender;
        kernel->Stages.pfnProcessMessageNow = TraceMessage;
    }
    void TearDown() override
    {
        g_trace = nullptr;
        CEngineBlockTest::TearDown();
    }

    // A host record due at `time` on the engine's sample clock.
    void HostMidi(uint8_t status, uint8_t data1, uint32_t time)
    {
        tMidiRing& ring = e->HostMidiRing;
        tMidiEventRecord& rec = ring.Records[ring.dwWrite];
        rec.bStatus = status;
        rec.bData1 = data1;
        rec.dwTime = time;
        rec.dwTimeHigh = 0;
        ring.dwWrite = (ring.dwWrite + 1) & kRingMask;
    }
    tVoiceRecord& Play(uint32_t i, uint16_t code, uint32_t strip)
    {
        tVoiceRecord& v = e->pVoiceTable[i];
        v.wState = 0;
        MarkVoiceLive(e, i); // as a voice start marks it for the render's walk
        v.wRenderCode = code;
        v.dwBusOffset = strip * kBusChannelBytes;
        v.pStrip = &e->Strips[strip];
        return v;
    }

    tTrace trace;
};

TEST_F(CRenderTickTest, HostMidiIsTakenInTheBlockItFallsIn)
{
    // Times on the engine's sample clock, which starts at 0; a time already passed
    // (clock -5) is due at once.
    const uint32_t times[] = {uint32_t(-5), 0, 31, 32, 63, 64, 127, 128, 300};
    for (size_t i = 0; i < sizeof(times) / sizeof(times[0]); ++i)
        HostMidi(0x90, uint8_t(i), times[i]);
    tMidiRing& untimed = e->MessageRing;
    untimed.Records[0].bStatus = 0xB0;
    untimed.dwWrite = 1;

    kernel->RenderTick(0, 128);
    struct
    {
        uint8_t status, data1;
        uint32_t block;
    } want[] = {
        {0x90, 0, 0}, {0x90, 1, 0}, {0x90, 2, 0}, {0xB0, 0, 0}, // untimed after block 0's due
        {0x90, 3, 1}, {0x90, 4, 1}, {0x90, 5, 2}, {0x90, 6, 3},
    };
    ASSERT_EQ(sizeof(want) / sizeof(want[0]), trace.messages.size());
    for (size_t i = 0; i < trace.messages.size(); ++i) {
        EXPECT_EQ(want[i].status, trace.messages[i].status) << i;
        EXPECT_EQ(want[i].data1, trace.messages[i].data1) << i;
        EXPECT_EQ(want[i].block, trace.messages[i].block) << i;
    }
    EXPECT_EQ(7u, e->dwHostMidiTaken);
    EXPECT_EQ(128u, e->dwSampleClock);
    EXPECT_EQ((std::vector<uint32_t>{4}), trace.prepares);

    // 128 falls in the next tick's first block; 300 waits.
    trace.messages.clear();
    kernel->RenderTick(0, 128);
    ASSERT_EQ(1u, trace.messages.size());
    EXPECT_EQ(7, trace.messages[0].data1);
    EXPECT_EQ(4u, trace.messages[0].block);
    EXPECT_EQ(1u, RingWaiting(e->HostMidiRing.dwWrite, e->HostMidiRing.dwRead));
}

TEST_F(CRenderTickTest, HostMidiTimesStayInOrderWhereTheClockWraps)
{
    e->dwSampleClock = 0xFFFFFFC0u; // two blocks before the wrap
    trace.tickClock = e->dwSampleClock;
    const uint32_t times[] = {0xFFFFFFC0u, 0xFFFFFFE0u, 0xFFFFFFFFu, 0, 31, 32, 0x7FFFFFF0u};
    for (size_t i = 0; i < sizeof(times) / sizeof(times[0]); ++i)
        HostMidi(0x90, uint8_t(i), times[i]);
    kernel->RenderTick(0, 128);
    const uint32_t blocks[] = {0, 1, 1, 2, 2, 3};
    ASSERT_EQ(6u, trace.messages.size());
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(blocks[i], trace.messages[i].block) << i;
    EXPECT_EQ(64u, e->dwSampleClock);
    EXPECT_EQ(1u, RingWaiting(e->HostMidiRing.dwWrite, e->HostMidiRing.dwRead)) << "a time far ahead waits";
}

TEST_F(CRenderTickTest, VoicesStepRenderAndReport)
{
    tVoiceRecord& panned = Play(0, 240, 4);
    panned.dwPitchRate = 2048; // unison: 32 frames a block
    Play(1, 240, 6);           // its control step ends it
    trace.freeOnStep = 1;
    Play(2, 252, 8); // steps, renders nothing
    tVoiceRecord& right = Play(3, 248, 10);
    right.wEmptySegments = 2; // its stream needs data
    tVoiceRecord& stray = Play(4, 240, 0);
    stray.dwBusOffset = 127 * kBusChannelBytes; // no room for a pair: not rendered
    e->pVoiceTable[5].wState = int16_t(kVoiceFree);

    EXPECT_EQ(0u, kernel->RenderTick(0, 128)); // device output: nothing written
    std::vector<uint32_t> wantSteps;
    for (int block = 0; block < 4; ++block)
        for (uint32_t v : {0u, 1u, 2u, 3u, 4u})
            if (v != 1 || block == 0)
                wantSteps.push_back(v);
    EXPECT_EQ(wantSteps, trace.steps);
    ASSERT_EQ(8u, trace.renders.size());
    for (size_t i = 0; i < 8; i += 2) {
        EXPECT_EQ(0u, trace.renders[i].voice);
        EXPECT_EQ(1, trace.renders[i].mode);
        EXPECT_EQ(4 * kBusChannelBytes, trace.renders[i].busOffset);
        EXPECT_EQ(3u, trace.renders[i + 1].voice);
        EXPECT_EQ(0, trace.renders[i + 1].mode);
        EXPECT_EQ(11 * kBusChannelBytes, trace.renders[i + 1].busOffset);
    }
    EXPECT_EQ(4, e->wActiveVoices);
    EXPECT_EQ(4u, e->dwPeakVoices);
    EXPECT_EQ(128u, panned.dwSamplesPlayed);
    EXPECT_EQ(4u, panned.dwMeterCount);
    EXPECT_EQ(4u * ((1u << 27) >> 10), panned.dwMeterSum);
    EXPECT_TRUE(e->dwStateFlags & kStateNeedStreamData);
    EXPECT_FALSE(e->dwStateFlags & kStateRenderingBlock);
    for (int s : {4, 5, 8, 9, 10, 11})
        EXPECT_EQ(1, e->Strips[s].bActive) << s;
    EXPECT_EQ(0, e->Strips[6].bActive);
    EXPECT_EQ(2, e->lRenderSeq); // entered and left once: no tick running
}

// The count of active voices changes once per block, when the walk has counted them
// all: a voice start or a status read while the walk runs sees the whole count of the
// block before, never a count the walk is still making (and the walk writes the engine
// block once instead of once for every voice).
TEST_F(CRenderTickTest, TheActiveVoiceCountChangesOncePerBlock)
{
    for (uint32_t i : {0u, 2u, 5u})
        Play(i, 240, 2 * i);
    kernel->RenderTick(0, 64);
    const std::vector<uint16_t> want = {0, 0, 0, 3, 3, 3};
    EXPECT_EQ(want, trace.countsSeen);
    EXPECT_EQ(3, e->wActiveVoices);

    // A block in which one voice ends in its control step counts the others.
    trace.countsSeen.clear();
    trace.freeOnStep = 2;
    kernel->RenderTick(0, 64);
    const std::vector<uint16_t> after = {3, 3, 3, 2, 2};
    EXPECT_EQ(after, trace.countsSeen);
    EXPECT_EQ(2, e->wActiveVoices);
    EXPECT_EQ(3u, e->dwPeakVoices);
}

// The walk visits the records voice starts marked, in table order, and the marks follow
// the voices: a voice its control step ends, or a record reset free, loses its mark at
// the next walk; a start racing with the drop of its record's mark keeps it; a new table
// starts with none.
TEST_F(CRenderTickTest, TheWalkFollowsTheMarkedVoices)
{
    auto marks = [this]() { return uint32_t(e->pLiveVoices->lBits[0]); };
    ASSERT_NE(nullptr, e->pLiveVoices);
    EXPECT_EQ(0u, marks());
    Play(6, 240, 0);
    Play(1, 240, 2);
    Play(3, 240, 4);
    trace.freeOnStep = 3;
    kernel->RenderTick(0, 128);
    const std::vector<uint32_t> want = {1, 3, 6, 1, 6, 1, 6, 1, 6};
    EXPECT_EQ(want, trace.steps);
    EXPECT_EQ((1u << 1) | (1u << 6), marks());

    trace.steps.clear();
    ResetVoiceRecord(e, 6);
    kernel->RenderTick(0, 32);
    EXPECT_EQ(std::vector<uint32_t>{1}, trace.steps);
    EXPECT_EQ(1u << 1, marks());

    // The drop looks at the record again: a live record keeps its mark, a free one not.
    MarkVoiceLive(e, 5);
    DropFreeVoice(e, 5);
    EXPECT_EQ(1u << 1, marks());
    DropFreeVoice(e, 1);
    EXPECT_EQ(1u << 1, marks());

    ASSERT_EQ(16u, CMemMgr(e).SetVoiceCount(16));
    EXPECT_EQ(0u, marks());
    trace.steps.clear();
    kernel->RenderTick(0, 32);
    EXPECT_TRUE(trace.steps.empty());
}

TEST_F(CRenderTickTest, AHeldOrStoppedEngineOnlyRunsItsEvents)
{
    Play(0, 240, 0).wPort = 1;
    e->pVoiceTable[0].wChannel = 2;
    Play(1, 240, 2);
    EngineControl(e, kCtlPushEvent, nullptr, 0, 1, 2);
    EngineControl(e, kCtlRenderHold, nullptr, 1);
    EXPECT_EQ(77u, kernel->RenderTick(77, 128));
    EXPECT_EQ(kVoiceFree, uint16_t(e->pVoiceTable[0].wState));
    EXPECT_EQ(0, e->pVoiceTable[1].wState);
    EXPECT_TRUE(trace.steps.empty());
    EXPECT_EQ(0u, e->dwSampleClock);

    // Not running: not even the events run.
    EngineControl(e, kCtlRenderHold, nullptr, 0);
    e->dwStateFlags &= ~kStateRunning;
    EngineControl(e, kCtlPushEvent, nullptr, 0, 0, 0);
    EXPECT_EQ(55u, kernel->RenderTick(55, 128));
    EXPECT_EQ(0, e->pVoiceTable[1].wState);
    EXPECT_EQ(1u, RingWaiting(e->EventRing.dwWrite, e->EventRing.dwRead));

    // Running again, the port 0 channel 0 event resets every record of a zeroed table.
    e->dwStateFlags |= kStateRunning;
    memset(e->pVoiceTable, 0, e->dwVoiceTableCount * sizeof(tVoiceRecord));
    kernel->RenderTick(0, 128);
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
        EXPECT_EQ(kVoiceFree, uint16_t(e->pVoiceTable[i].wState)) << i;
        EXPECT_EQ(i, e->pVoiceTable[i].wVoiceIndex);
    }
}

TEST_F(CRenderTickTest, ARenderedVoiceReachesTheHostRing)
{
    std::vector<float> ring(4096, -9.0f);
    tHostPortRecord& port = e->HostPorts[0];
    port.dwFlags = kPortOutput | kPortOpen | kPortInUse | kPortFloat;
    port.dwRingMask = uint32_t(ring.size() * 4 - 1);
    port.lOwner = 0;
    port.pBufferMapped[0] = reinterpret_cast<uint8_t*>(ring.data());
    EngineControl(e, kCtlHostPortLink, nullptr, 0, 4);
    e->dwStateFlags |= kStateDiskWorker;

    Play(0, 244, 0); // left channel of strip pair 0, which feeds output pair 0
    EXPECT_EQ(512u, kernel->RenderTick(0, 128));
    // 0.5 through the default strip gain (16422 in Q14), then the host's 0.5.
    const float want = 0.5f * 16422.0f / 16384.0f * 0.5f;
    for (uint32_t i = 0; i < 128; ++i)
        ASSERT_FLOAT_EQ(want, ring[i]) << i;
    EXPECT_EQ(-9.0f, ring[128]);
    EXPECT_EQ(512u, port.dwPosition);
}

} // namespace
