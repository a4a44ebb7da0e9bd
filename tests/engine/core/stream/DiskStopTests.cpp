// The disk worker's stop cannot be lost: the render's refill requests share the command
// word, but the stop is a word of its own, and a request only ever sets its bit. The
// voice words both threads change take interlocked updates.
#include <gtest/gtest.h>

#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/SharedVoiceWords.h"
#include "engine/core/stream/StreamAccess.h"
#include "tests/engine/core/EngineBlockFixture.h"

namespace {

class CDiskStopTest : public CEngineBlockTest
{
protected:
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        if (HasFatalFailure())
            return;
        e->dwHostOptions |= kHostOptInProcess;
    }
};

} // namespace

TEST_F(CDiskStopTest, ARefillRequestBetweenTheStopAndItsWaitDoesNotLoseTheStop)
{
    // What a render may write into the command word after the stopper wrote its stop:
    // a request as it is made now, and a plain overwrite of the whole word.
    const struct
    {
        const char* what;
        bool overwrite;
    } writers[] = {{"interlocked request", false}, {"whole-word overwrite", true}};
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        ASSERT_TRUE(CStreamAccess(e).StartDiskEngine());
        HANDLE thread = e->hDiskEngineThread;
        // The stopper's writes, then the render's, then the stopper's signal.
        InterlockedExchange(&e->lDiskStop, 1);
        e->dwDiskCommand = 1;
        if (w.overwrite)
            e->dwDiskCommand = 0x80000000u;
        else
            RequestDiskRefill(e);
        SetEvent(e->hDiskCmdEvent);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000)) << "the worker did not stop";
        // What StopDiskEngine does after its wait.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        e->hDiskEngineThread = nullptr;
        e->dwDiskEngineThreadId = 0;
        e->dwDiskCommand = 0;
        InterlockedExchange(&e->lDiskStop, 0);
        e->dwStateFlags &= ~kStateDiskWorker;
    }
}

TEST_F(CDiskStopTest, ARefillRequestKeepsACommandAlreadyInTheWord)
{
    e->dwDiskCommand = 1;
    RequestDiskRefill(e);
    EXPECT_EQ(0x80000001u, e->dwDiskCommand);
    e->dwDiskCommand = 0;
}

TEST_F(CDiskStopTest, AStopEndsWhileRefillRequestsKeepComing)
{
    ASSERT_TRUE(CStreamAccess(e).StartDiskEngine());
    struct tRequester
    {
        tLumoraEngine* e;
        HANDLE cmd;
        volatile LONG stop;
    } r{e, e->hDiskCmdEvent, 0};
    // The worker closes its event when it ends: the requester signals a duplicate.
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), r.cmd, GetCurrentProcess(), &dup, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    r.cmd = dup;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* q = static_cast<tRequester*>(p);
            while (!q->stop) {
                RequestDiskRefill(q->e);
                SetEvent(q->cmd);
            }
            return 0;
        },
        &r, 0, nullptr);
    Sleep(20);
    EXPECT_TRUE(CStreamAccess(e).StopDiskEngine());
    r.stop = 1;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    CloseHandle(dup);
}

// The words both the render and the disk worker change: two threads changing one word
// at once lose no update.
TEST(SharedVoiceWords, TwoThreadsChangingOneWordLoseNoUpdate)
{
    struct tWords
    {
        uint16_t count = 0;
        uint32_t flags = 0;
        uint16_t flags16 = 0;
    } w;
    constexpr int kRounds = 200000;
    struct tSide
    {
        tWords* w;
        uint32_t bit;
    } sides[2] = {{&w, 0x1}, {&w, 0x100}};
    auto run = [](void* p) -> DWORD {
        auto* s = static_cast<tSide*>(p);
        for (int i = 0; i < kRounds; ++i) {
            SharedUpdate(s->w->count, [](uint16_t n) { return uint16_t(n + 1); });
            SharedOr(s->w->flags, s->bit << (i & 7));
            SharedAnd(s->w->flags, ~(s->bit << (i & 7)));
            SharedOr(s->w->flags16, uint16_t(s->bit << (i & 7)));
        }
        return 0;
    };
    HANDLE t[2];
    for (int i = 0; i < 2; ++i)
        t[i] = CreateThread(nullptr, 0, run, &sides[i], 0, nullptr);
    WaitForMultipleObjects(2, t, TRUE, INFINITE);
    for (HANDLE h : t)
        CloseHandle(h);
    EXPECT_EQ(uint16_t(2 * kRounds), w.count);
    EXPECT_EQ(0u, w.flags) << "a cleared bit came back";
    EXPECT_EQ(0xFFFF, w.flags16) << "a set bit was lost";
}
