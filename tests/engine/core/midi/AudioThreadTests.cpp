// What other threads hand to the engine while the render runs: messages and processor
// work run on the audio thread between two ticks (or, with no tick coming, with the
// render held), instrument removal stops only that instrument's voices, and the render
// runs with flush-to-zero and gives the host's floating-point mode back.
#include <gtest/gtest.h>
#include <windows.h>
#include <xmmintrin.h>

#include "engine/core/midi/ControllerBindings.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/voice/VoiceTable.h"
#include "tests/engine/core/midi/MidiFixture.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

// Voice stages that keep every voice as it is: what a test sees is what the thread
// under test did.
uint32_t KeepVoice(tLumoraEngine*, tVoiceRecord*, uint32_t*)
{
    return 0;
}
uint32_t RenderNothing(tLumoraEngine*, uint32_t, uint32_t start, tVoiceRecord*, uint8_t*, uint32_t, int)
{
    return start;
}
void StreamNothing(tLumoraEngine*, tVoiceRecord*, uint32_t, uint32_t) {}

struct tSeen
{
    DWORD thread = 0;
    bool held = false;
    bool inBlock = false;
    unsigned mxcsr = 0;
    bool busyAtBox = false;
};
tSeen* g_seen = nullptr;

int32_t SeeNoteOn(CMidiProcessor* p, void*, uint8_t, uint8_t, tStackMember*)
{
    g_seen->thread = GetCurrentThreadId();
    g_seen->held = RenderHeld(p->pEngine);
    g_seen->inBlock = (p->pEngine->dwStateFlags & kStateRenderingBlock) != 0;
    return -1;
}

// A render thread that ticks until told to stop.
struct tTicker
{
    CEngineKernel* kernel;
    volatile LONG stop;
    volatile LONG ticks;
    DWORD id;
};
DWORD WINAPI Tick(void* p)
{
    auto* t = static_cast<tTicker*>(p);
    while (!t->stop) {
        t->kernel->RenderTick(0, 128);
        InterlockedIncrement(&t->ticks);
        Sleep(1);
    }
    return 0;
}

class CAudioThreadTest : public CMidiEngineTest
{
protected:
    void SetUp() override
    {
        CMidiEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        g_seen = &seen;
        inst = NewInstrument(0, 0);
        e->Ports[0].pChannelInstrument[0] = inst;
        proc->Hooks.pfnNoteOn = SeeNoteOn;
        kernel->Stages.pfnStepVoiceControls = KeepVoice;
        kernel->Stages.pfnRenderVoice = RenderNothing;
        kernel->Stages.pfnAdvanceStream = StreamNothing;
    }
    void TearDown() override
    {
        StopTicker();
        g_seen = nullptr;
        CMidiEngineTest::TearDown();
    }
    void StartTicker()
    {
        ticker = tTicker{kernel, 0, 0, 0};
        thread = CreateThread(nullptr, 0, Tick, &ticker, 0, &ticker.id);
        ASSERT_NE(nullptr, thread);
        while (ticker.ticks < 2)
            Sleep(1);
    }
    void StopTicker()
    {
        if (!thread)
            return;
        ticker.stop = 1;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }

    tSeen seen;
    void* inst = nullptr;
    tTicker ticker{};
    HANDLE thread = nullptr;
};

} // namespace

TEST_F(CAudioThreadTest, WhileTheRenderRunsAMessageFromAnotherThreadPlaysOnTheAudioThread)
{
    // On a busy machine the ticker may not run within the usual wait (and the tick
    // count may jump past it at once): the sender waits for the tick, within a bound.
    proc->dwTickWaitMs = 10000;
    StartTicker();
    Send(0x90, 60, 100);
    // It played before the send returned, on the render's thread, between blocks.
    EXPECT_EQ(ticker.id, seen.thread);
    EXPECT_FALSE(seen.inBlock) << "played while a block was rendering its voices";
}

TEST_F(CAudioThreadTest, WithoutTicksAMessagePlaysOnTheCallingThreadWithTheRenderHeld)
{
    // The engine runs but nobody calls the render: the sender does not wait for ever.
    const DWORD start = GetTickCount();
    Send(0x90, 60, 100);
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(GetCurrentThreadId(), seen.thread);
    EXPECT_TRUE(seen.held) << "a tick could have started while the voices changed";
    EXPECT_FALSE(RenderHeld(e)) << "the hold is given back";
    EXPECT_EQ(0, e->wRenderHold) << "the engine's own pause word is left alone";

    // A stopped engine plays at once, without holding anything.
    seen = tSeen{};
    e->dwStateFlags &= ~kStateRunning;
    Send(0x90, 61, 100);
    EXPECT_EQ(GetCurrentThreadId(), seen.thread);
    EXPECT_FALSE(seen.held);
}

TEST_F(CAudioThreadTest, RemovingAnInstrumentStopsOnlyItsOwnVoices)
{
    void* other = NewInstrument(0, 1);
    tVoiceRecord& mine = Sound(0, 0, 0);
    mine.pInstrument = inst;
    tVoiceRecord& theirs = Sound(1, 0, 0); // same port and channel, another instrument
    theirs.pInstrument = other;
    tVoiceRecord& elsewhere = Sound(2, 1, 5);
    elsewhere.pInstrument = inst;
    StartTicker();
    EngineControl(e, kCtlRemoveInstrument, nullptr, inst);
    StopTicker();
    EXPECT_EQ(int16_t(kVoiceFree), e->pVoiceTable[0].wState);
    EXPECT_EQ(int16_t(kVoiceFree), e->pVoiceTable[2].wState);
    EXPECT_EQ(0, e->pVoiceTable[1].wState) << "a note of another instrument was cut";
    EXPECT_EQ(other, e->pVoiceTable[1].pInstrument);
    EXPECT_EQ(nullptr, e->Ports[0].pChannelInstrument[0]);
}

TEST_F(CAudioThreadTest, AVoiceResetLeavesFreeVoicesAndTheirStreamLinksAlone)
{
    tVoiceRecord& idle = e->pVoiceTable[3];
    ASSERT_EQ(int16_t(kVoiceFree), idle.wState);
    idle.wPort = 0;
    idle.wChannel = 0;
    void* const ring = idle.pStreamRing;
    idle.dwRefillMark = 1234; // a field a reset would clear
    Sound(4, 0, 0).pInstrument = inst;
    EngineControl(e, kCtlPushEvent, nullptr, 0, 0, 0, 0);
    kernel->RenderTick(0, 128);
    EXPECT_EQ(1234u, idle.dwRefillMark);
    EXPECT_EQ(ring, idle.pStreamRing);
    EXPECT_EQ(int16_t(kVoiceFree), e->pVoiceTable[4].wState);
}

TEST_F(CAudioThreadTest, AResetVoiceIsNeverLiveWithoutItsRecords)
{
    // The state word turns free before the rest of the record is cleared.
    tVoiceRecord& v = Sound(5, 0, 0);
    v.pInstrument = inst;
    v.wVoiceFlags = 0x73;
    ResetVoiceRecord(e, 5, e->wBufVoiceCount);
    EXPECT_EQ(int16_t(kVoiceFree), v.wState);
    EXPECT_EQ(nullptr, v.pInstrument);
    EXPECT_EQ(0, v.wVoiceFlags);
    EXPECT_EQ(5, v.wVoiceIndex);
}

TEST_F(CAudioThreadTest, StoredControllersRunOnTheAudioThreadAndAReportWaitsUntilTheProcessorIsFree)
{
    uint8_t* stored = records.back()->data() + InstrumentFields::kStoredControllers;
    const uint8_t settings[4] = {0x80 | 7, 50, 0, 0};
    memcpy(stored, settings, 4);
    StartTicker();
    EngineControl(e, kCtlStoredControllers, nullptr, inst, 0, 3);
    EXPECT_EQ(50, e->Ports[0].bControllerTable[7][3]);

    // A refused push: the box comes once the processor is released, on the caller's
    // thread, never on the audio thread.
    CMessageBoxRecorder::Reset();
    ASSERT_TRUE(proc->PushState());
    EngineControl(e, kCtlStoredControllers, nullptr, inst, 0, 3);
    StopTicker();
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_FALSE(e->dwHostFlags & kHostFlagMidiBusy);
    proc->PopState();
}

TEST_F(CAudioThreadTest, TheRenderFlushesDenormalsAndGivesTheHostItsFloatingPointModeBack)
{
    struct tProbe
    {
        static uint32_t Step(tLumoraEngine*, tVoiceRecord*, uint32_t*)
        {
            g_seen->mxcsr = _mm_getcsr();
            return 0;
        }
    };
    kernel->Stages.pfnStepVoiceControls = tProbe::Step;
    Sound(0, 0, 0).pInstrument = inst;
    const unsigned host = _mm_getcsr();
    _mm_setcsr(host & ~(CRenderScope::kFlushToZero | CRenderScope::kDenormalsAreZero));
    const unsigned before = _mm_getcsr();
    kernel->RenderTick(0, 128);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(host);
    EXPECT_EQ(CRenderScope::kFlushToZero | CRenderScope::kDenormalsAreZero,
              seen.mxcsr & (CRenderScope::kFlushToZero | CRenderScope::kDenormalsAreZero));
    EXPECT_EQ(before, after);
}

TEST_F(CAudioThreadTest, RenderHoldsNestAndLeaveTheEnginesPauseWordAlone)
{
    // Two holders that overlap in any order: the render runs again only after both.
    e->wRenderHold = 0;
    auto* first = new CRenderHold(e);
    {
        CRenderHold second(e);
        EXPECT_TRUE(RenderHeld(e));
        delete first;
        EXPECT_TRUE(RenderHeld(e)) << "the first holder's end let the render run";
    }
    EXPECT_FALSE(RenderHeld(e));
    // The engine's pause word holds on its own and is never rewritten by a holder.
    e->wRenderHold = 1;
    {
        CRenderHold hold(e);
    }
    EXPECT_EQ(1, e->wRenderHold);
    EXPECT_TRUE(RenderHeld(e));
    e->wRenderHold = 0;
}

TEST_F(CAudioThreadTest, TheFenceCountsANestedRenderOnce)
{
    const LONG seq = e->lRenderSeq;
    {
        CRenderScope outer(e);
        EXPECT_EQ(seq + 1, e->lRenderSeq);
        kernel->RenderTick(0, 128);
        kernel->RenderTick(0, 128);
        EXPECT_EQ(seq + 1, e->lRenderSeq) << "the ticks inside the host block left the fence";
    }
    EXPECT_EQ(seq + 2, e->lRenderSeq);
}

TEST_F(CAudioThreadTest, AChainWalkIsBoundedByTheLinksMade)
{
    const LONG before = kernel->GetEngine()->lBoundLinks;
    tParamSlot& a = e->Strips[0].Fader;
    tParamSlot& b = e->Strips[1].Fader;
    ASSERT_EQ(1, BindController(e, &a, 0, 0, 7, false));
    ASSERT_EQ(1, BindController(e, &b, 0, 0, 7, false));
    EXPECT_EQ(uint32_t(before + 2), ChainWalkLimit(e));
    // A damaged chain that loops back on itself: a volume message ends all the same.
    b.dwLink =
        a.dwLink == 0 ? uint32_t(reinterpret_cast<uint8_t*>(&a) - reinterpret_cast<uint8_t*>(e)) : a.dwLink;
    Send(0xB0, 7, 99);
    EXPECT_EQ(99, a.bValue);
    b.dwLink = 0;
    EXPECT_EQ(1, UnbindController(e, &b));
    EXPECT_EQ(1, UnbindController(e, &a));
    EXPECT_EQ(uint32_t(before), ChainWalkLimit(e));
}

TEST_F(CAudioThreadTest, WorkTheRenderRunsBetweenBlocksMayWaitForTheFence)
{
    // A job on the audio thread that frees something waits for the render fence: inside
    // its own render that wait returns at once instead of waiting for ever.
    struct tProbe
    {
        static void Prepare(tLumoraEngine* e, uint32_t)
        {
            WaitForRenderFence(e);
            g_seen->inBlock = true;
        }
    };
    kernel->Stages.pfnPrepareVoiceBlock = tProbe::Prepare;
    kernel->RenderTick(0, 128);
    EXPECT_TRUE(seen.inBlock);
    EXPECT_EQ(0u, kernel->GetEngine()->dwRenderThread) << "the render's thread is forgotten when it ends";
}
