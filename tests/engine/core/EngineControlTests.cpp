/*
 * Drives a live engine block through its two entry points, EngineControl and the command
 * dispatcher, and then through its window notifications. The control tests read the result word
 * and the engine's own tables after each call, because the return value is 1 whether or not
 * anything was done. The command tests go through a manager that builds the engine and read
 * dwCommandResult, where 0x10000 marks a handled command and the low bits carry an error. State
 * carries over from one call to the next inside a test, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/core/voice/VoiceMixer.h"
#include "engine/core/kernel/EngineKernel.h"
#include "tests/engine/core/EngineBlockFixture.h"

namespace {

class CEngineControlTest : public CEngineBlockTest
{
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the stage is already in place
    // when the base SetUp runs.
    CEngineControlTest() { stage = EStage::Created; }
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // next line could read through an engine pointer that was not set.
        if (HasFatalFailure())
            return;
        ASSERT_NE(nullptr, e->pVoiceMixer);
    }
};

// Preset for result words. No row expects a handler to produce this value, so finding it
// afterwards shows that the call wrote nothing.
constexpr uint32_t kUntouched = 0xDEADBEEF;

TEST_F(CEngineControlTest, ResultStaysAsPresetWhenAConditionFails)
{
    // Each row runs on the state the rows before it left.
    struct Row
    {
        uint32_t opcode;
        uintptr_t a0, a1;
        // Expected result word after the call; kUntouched means the preset must survive.
        uint32_t want;
        const char* what;
    } rows[] = {
        {kCtlAllocItem, 16, 0, 0x100000, "16 bytes: first small item"},
        {kCtlAllocItem, 17, 0, 0x800000, "17 bytes: first large item"},
        {kCtlAllocItem, 129, 0, kUntouched, "129 bytes: no pool"},
        {kCtlNonNull, 0, 0, kUntouched, "null argument"},
        {kCtlNonNull, 5, 0, 1, "argument given"},
        {kCtlRenderHold, 1, 0, 1, "hold"},
        {kCtlRenderHold, 1, 0, 1, "hold again stays 1"},
        {kCtlRenderHold, 0, 0, 0, "release"},
        {kCtlKernelAddress, 0x1000, 0, kUntouched, "second argument missing"},
        {0x108, 1, 1, kUntouched, "no handler"},
        {0x10E, 1, 1, kUntouched, "no handler"},
        {kCtlNothing114, 1, 1, kUntouched, "does nothing"},
        {0x500D, 1, 1, kUntouched, "no family"},
        {0x7777, 1, 1, kUntouched, "unknown"},
        {kCtlClearIdBits, 200, 0, kUntouched, "id out of range"},
    };
    for (const Row& r : rows) {
        // Preset again for each row, so a result left by the row before cannot pass as this row's.
        uint32_t out = kUntouched;
        // The return value is 1 even for unknown opcodes, so the result word is what tells a
        // handled call from an ignored one.
        EXPECT_EQ(1, EngineControl(e, r.opcode, &out, r.a0, r.a1));
        EXPECT_EQ(r.want, out) << std::hex << r.opcode << " " << r.what;
    }
    // A null result pointer is never written through.
    EXPECT_EQ(1, EngineControl(e, kCtlRenderHold, nullptr, 1));
    // The table's last hold row released the hold, so a 1 here shows that the call took effect
    // even without a place for its result.
    EXPECT_EQ(1, e->wRenderHold);
    // A block without a kernel changes nothing and still returns 1.
    CEngineKernel* saved = e->pKernel;
    e->pKernel = nullptr;
    uint32_t out = kUntouched;
    EXPECT_EQ(1, EngineControl(e, kCtlNonNull, &out, 1));
    EXPECT_EQ(kUntouched, out);
    // Put back before tear-down, which then meets the block as SetUp left it.
    e->pKernel = saved;
}

TEST_F(CEngineControlTest, ItemPoolsHandOutFreeItemsOnly)
{
    // Handles carry the item size from bit 16 up and the index below: 128 << 16 is 0x800000, so
    // the four large items run from 0x800000 to 0x800003.
    std::vector<int32_t> large;
    for (int i = 0; i < 4; ++i)
        large.push_back(AllocEngineItem(e, 100));
    EXPECT_EQ((std::vector<int32_t>{0x800000, 0x800001, 0x800002, 0x800003}), large);
    // A fifth large item is refused and counted; the small pool is no fallback for 100 bytes.
    EXPECT_EQ(-1, AllocEngineItem(e, 100));
    EXPECT_EQ(-1, AllocEngineItem(e, 200));
    // 32 one-byte requests use up the small pool, handles 0x100000 to 0x10001F. The 16-byte
    // request after them is the second counted refusal.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(0x100000 | i, AllocEngineItem(e, 1));
    EXPECT_EQ(-1, AllocEngineItem(e, 16));
    EXPECT_EQ(2, e->lItemPoolRefused); // 200 bytes fits no pool: not a refusal

    // Freeing through engine control makes exactly that item free again; -1 and a
    // handle of a size no pool has change nothing.
    EngineControl(e, kCtlFreeItem, nullptr, 0x800002);
    EngineControl(e, kCtlFreeItem, nullptr, -1);
    FreeEngineItem(e, 0x400001);
    // The size fits the large pool, but index 9 lies past its four items.
    FreeEngineItem(e, 0x800009);
    // Index 2 is the one free large item, so it must come back first. The refusal after it shows
    // that the stray frees above released nothing.
    EXPECT_EQ(0x800002, AllocEngineItem(e, 128));
    EXPECT_EQ(-1, AllocEngineItem(e, 128));

    // Lookups at both ends of each pool and one step past: 0x10001F is small item 31, while
    // 0x100020 would be item 32 and gives null. 0x200000 means 32-byte items, which no pool holds.
    struct
    {
        int32_t handle;
        uint8_t* want;
    } lookups[] = {
        {-1, nullptr},       {0x100000, e->SmallItems[0]}, {0x10001F, e->SmallItems[31]},
        {0x100020, nullptr}, {0x800003, e->LargeItems[3]}, {0x800004, nullptr},
        {0x200000, nullptr},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(l.want, GetEngineItem(e, l.handle)) << std::hex << l.handle;
}

TEST_F(CEngineControlTest, InstrumentIdsAreTakenAndReleased)
{
    uint32_t id = kUntouched;
    // Argument 1 takes the lowest free id and writes it to the result word; argument 0, used
    // further down, releases one.
    EngineControl(e, kCtlTakeInstrumentId, &id, 1);
    EXPECT_EQ(0u, id);
    // Bit 0x80 marks the id as taken; the low bits are flags that the next calls change.
    EXPECT_EQ(0x83, e->bInstrumentIds[0]);
    EngineControl(e, kCtlTakeInstrumentId, &id, 1);
    EXPECT_EQ(1u, id);

    EngineControl(e, kCtlClearIdBits, nullptr, 1);
    // 0x83 becomes 0x80: the flag bits go, but the id stays taken.
    EXPECT_EQ(0x80, e->bInstrumentIds[1]);
    // The bits are ORed into taken ids only: 0x83 becomes 0x93 and 0x80 becomes 0x90, while id 2,
    // which is free, stays 0.
    EngineControl(e, kCtlOrIdBits, nullptr, 0x10);
    EXPECT_EQ(0x93, e->bInstrumentIds[0]);
    EXPECT_EQ(0x90, e->bInstrumentIds[1]);
    EXPECT_EQ(0x00, e->bInstrumentIds[2]);

    id = 0; // release reads the id from the result word
    EngineControl(e, kCtlTakeInstrumentId, &id, 0);
    EXPECT_EQ(0, e->bInstrumentIds[0]);
    EngineControl(e, kCtlTakeInstrumentId, &id, 1);
    EXPECT_EQ(0u, id);

    // With all ids marked as taken the call still writes its result: 128, which callers must read
    // as no id and not use as an index.
    memset(e->bInstrumentIds, 0x80, sizeof(e->bInstrumentIds));
    EngineControl(e, kCtlTakeInstrumentId, &id, 1);
    EXPECT_EQ(128u, id);
}

TEST_F(CEngineControlTest, HostPortsLinkAtTheTailOfTheirList)
{
    // The walk stops at 70 entries, more than the 64 ports of the table, so a list that loops
    // fails the comparison instead of hanging the test.
    auto list = [](tHostPortRecord* p) {
        std::vector<tHostPortRecord*> v;
        for (; p && v.size() < 70; p = p->pNextPort)
            v.push_back(p);
        return v;
    };
    tHostPortRecord* hp = e->HostPorts;
    hp[1].dwFlags = kPortOutput;
    hp[2].dwFlags = kPortOutput;
    hp[3].dwFlags = kPortOutput;
    hp[4].dwFlags = kPortEffectRing;
    hp[5].dwFlags = kPortDriverSide | kPortOutput; // the tap list wins
    // A last argument of 4 links the port and 5 takes it out again. Port 2 goes in before port 1,
    // so the expected order 2, 1, 3 can come only from linking at the tail, not from sorting by
    // index.
    for (int i : {2, 1, 3, 4, 5})
        EngineControl(e, kCtlHostPortLink, nullptr, i, 4);
    EngineControl(e, kCtlHostPortLink, nullptr, 6, 4);  // free entry: no list
    EngineControl(e, kCtlHostPortLink, nullptr, 64, 4); // beyond the table
    EXPECT_EQ((std::vector<tHostPortRecord*>{&hp[2], &hp[1], &hp[3]}), list(e->pHostOutList));
    EXPECT_EQ((std::vector<tHostPortRecord*>{&hp[4]}), list(e->pFxRingList));
    EXPECT_EQ((std::vector<tHostPortRecord*>{&hp[5]}), list(e->pTapList));

    // Linking a linked port again moves it to the tail instead of making a loop.
    EngineControl(e, kCtlHostPortLink, nullptr, 2, 4);
    EXPECT_EQ((std::vector<tHostPortRecord*>{&hp[1], &hp[3], &hp[2]}), list(e->pHostOutList));
    // After the relink the order is 1, 3, 2, so these two calls remove the head and then the tail,
    // leaving port 3 alone.
    EngineControl(e, kCtlHostPortLink, nullptr, 1, 5);
    EngineControl(e, kCtlHostPortLink, nullptr, 2, 5);
    EXPECT_EQ((std::vector<tHostPortRecord*>{&hp[3]}), list(e->pHostOutList));
    EXPECT_EQ(nullptr, hp[2].pNextPort);
}

TEST_F(CEngineControlTest, KernelResetRestoresTheMixerAndClearsTheCounters)
{
    EngineControl(e, kCtlInitialise, nullptr);
    // Values that differ from the defaults, spread over strips, buses and outputs, so the checks
    // below can tell a reset field from one left alone.
    e->dwPeakVoices = 9;
    e->Strips[3].Fader.dwValue = 100;
    e->Strips[130].Pan.dwValue = 77;
    e->AuxBuses[2].Left.dwValue = 5;
    e->HwOutputs[7].Fader.dwValue = 9;
    e->dwStripCount = 128;

    EngineControl(e, kCtlKernelReset, nullptr, 1); // low bits only: the mixer keeps its state
    EXPECT_EQ(0u, e->dwPeakVoices);
    EXPECT_EQ(100u, e->Strips[3].Fader.dwValue);

    // With all bits set the mixer is restored too; compare strip 3's fader, which kept its 100
    // through the call with 1.
    EngineControl(e, kCtlKernelReset, nullptr, 0xFFFFFFFFu);
    EXPECT_EQ(kDefaultFader, e->Strips[3].Fader.dwValue);
    // Pan defaults alternate by strip number: 0 on even strips and 16383 on odd ones. Strip 130
    // had been set to 77.
    EXPECT_EQ(0u, e->Strips[130].Pan.dwValue); // group 2: even
    EXPECT_EQ(16383u, e->Strips[131].Pan.dwValue);
    EXPECT_EQ(kDefaultFader, e->AuxBuses[2].Left.dwValue);
    EXPECT_EQ(16383u, e->HwOutputs[7].Fader.dwValue);
    EXPECT_EQ(64u, e->dwStripCount);
    EXPECT_EQ(32u, e->dwOutputPairs);
    EXPECT_EQ(0u, e->dwGroupCount);
    EXPECT_EQ(0u, e->dwAuxCount);
    EXPECT_EQ(8191u, e->dwOutputPosMask);
    EXPECT_EQ(8u, e->dwRenderCountdown);
    EXPECT_EQ(kParamSlotFull, e->Strips[3].Fader.bBinding);
    EXPECT_EQ(kSendFromFader, e->Strips[3].bSendFlags[7]);
    EXPECT_EQ(58, e->Strips[3].bMode);
}

// ---------------------------------------------------------------------------------
// Commands

class CEngineCommandTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        tProductInfo info{};
        strcpy(info.szShortName, "Abc");
        // A failure here ends SetUp with e still null, and GoogleTest then skips the test body but
        // still calls TearDown.
        ASSERT_TRUE(manager.InitLumoraManager(1, 0, &info));
        e = manager.GetEngine();
    }
    void TearDown() override
    {
        // Tear-down runs in reverse of SetUp: the manager shuts its engine down while the registry
        // fixture is still in place.
        manager.Shutdown();
        CKorvelRegistryTest::TearDown();
    }
    // As the command channel runs a command: result cleared, then the dispatcher.
    uint32_t Run(uint16_t command, uint16_t a, uint32_t b)
    {
        // A command without a handler leaves this word alone, so a stale value from the previous
        // command would look like success.
        e->dwCommandResult = 0;
        e->pfnDispatch(e, command, a, b);
        return e->dwCommandResult;
    }

    CLumoraManager manager;
    // Borrowed from the manager, which owns the engine; the tests do not free it.
    tLumoraEngine* e = nullptr;
};

TEST_F(CEngineCommandTest, CommandsReportThroughTheResultWord)
{
    ASSERT_EQ(DispatchEngineCommand, e->pfnDispatch);
    ASSERT_EQ(256u, e->dwVoiceTableCount);
    // The first argument becomes the voice count and the second the table size, which drops from
    // 256 to 128.
    EXPECT_EQ(0x10000u, Run(kCmdVoices, 64, 128));
    EXPECT_EQ(128u, e->dwVoiceTableCount);
    EXPECT_EQ(64, e->wVoiceCount);

    // The streams start paused; resuming twice and pausing twice are each one change.
    ASSERT_TRUE(e->dwThreadFlags & kThreadFlagStreamsPaused);
    // An argument of 1 resumes and 0 pauses; the flag is set while the streams are paused.
    EXPECT_EQ(0x10000u, Run(kCmdStreams, 0, 1));
    EXPECT_FALSE(e->dwThreadFlags & kThreadFlagStreamsPaused);
    EXPECT_EQ(0x10000u, Run(kCmdStreams, 0, 1));
    EXPECT_FALSE(e->dwThreadFlags & kThreadFlagStreamsPaused);
    EXPECT_EQ(0x10000u, Run(kCmdStreams, 0, 0));
    EXPECT_TRUE(e->dwThreadFlags & kThreadFlagStreamsPaused);

    // The heap command passes the memory manager's error on.
    e->wInstrumentCount = 1;
    // The error is ORed in below the handled bit, so 0x10000 alone does not mean that the command
    // succeeded; the low bits must be zero as well.
    EXPECT_EQ(0x10000u | kEngineErrHeap, Run(kCmdObjectHeap, 1, 0));
    e->wInstrumentCount = 0;
    EXPECT_EQ(0x10000u, Run(kCmdObjectHeap, 0, 4096));

    // Commands without a handler leave the word as the caller set it.
    for (const uint16_t cmd : std::initializer_list<uint16_t>{0x800A, 0x800B, 0x800E, 0x8012, 0x1234})
        EXPECT_EQ(0u, Run(cmd, 1, 1)) << std::hex << cmd;
    // This command does no work but has a handler, so the handled bit is set, unlike for the
    // unknown commands above.
    EXPECT_EQ(0x10000u, Run(kCmdNothing, 0, 0));
}

TEST_F(CEngineCommandTest, ItemCommandsReadOnlyTheItemTheyAreGiven)
{
    // Wave lookup: -1 touches no item; a lookup without an open wave pool clears both
    // words.
    const int32_t h = AllocEngineItem(e, 16);
    uint8_t* item = GetEngineItem(e, h);
    // A non-zero fill, so that both leaving the item alone and clearing it can be seen.
    memset(item, 0x5A, 16);
    EXPECT_EQ(0x10000u, Run(kCmdWaveLookup, 0, 0xFFFFFFFFu));
    EXPECT_EQ(0x5A, item[0]);
    EXPECT_EQ(0x10000u, Run(kCmdWaveLookup, 0, uint32_t(h)));
    // Two pointer-sized words: 8 bytes on a 32-bit build and 16 on a 64-bit one, which just fits a
    // small item.
    const uintptr_t zero[2] = {0, 0};
    EXPECT_EQ(0, memcmp(item, zero, sizeof(zero)));

    // Debug request: types 3 to 8 set one debug word and write the settings back.
    const int32_t d = AllocEngineItem(e, 128);
    tDebugRequest req{};
    struct
    {
        uint32_t type;
        int setting;
        uint32_t* word;
    } rows[] = {
        {3, SettingId::TraceLevelUserMode, &e->dwTraceLevelUser},
        {6, SettingId::BreakpointsKernel, &e->dwBreakpointsKernel},
        {7, SettingId::DebugFlags, &e->dwDebugFlags},
        {8, SettingId::LoggingEnabledFlags, &e->dwLoggingFlags},
    };
    // The rows write 41, 42, 43 and 44, so neither a zero nor the value of an earlier row can
    // pass.
    uint32_t value = 40;
    for (const auto& r : rows) {
        req.dwType = r.type;
        req.dwValue = ++value;
        memcpy(GetEngineItem(e, d), &req, sizeof(req));
        EXPECT_EQ(0x10000u, Run(kCmdDebugRequest, 0, uint32_t(d)));
        EXPECT_EQ(value, *r.word);
        // The value is read back from the stored settings as well, since the debug word alone
        // would not show that it was saved.
        EXPECT_EQ(value, ReadSettingDword(r.setting, 0)) << r.type;
    }
    // The tagged-block report and the address-space walk run to their end.
    req.dwType = 0;
    req.dwObject = 1;
    memset(req.szText, 'x', sizeof(req.szText)); // not terminated
    req.dwValue = 8;
    memcpy(GetEngineItem(e, d), &req, sizeof(req));
    EXPECT_EQ(0x10000u, Run(kCmdDebugRequest, 0, uint32_t(d)));
    // The same request is reused, so its text is still unterminated here.
    req.dwType = 2;
    req.dwValue = 0x10000002;
    memcpy(GetEngineItem(e, d), &req, sizeof(req));
    EXPECT_EQ(0x10000u, Run(kCmdDebugRequest, 0, uint32_t(d)));
}

// ---------------------------------------------------------------------------------
// Notifications

struct tSeen
{
    UINT msg;
    WPARAM w;
    LPARAM l;
};
// A window procedure gets no pointer to the test, so it collects into a global; the test clears it
// before use.
std::vector<tSeen> g_seen;

LRESULT CALLBACK CollectProc(HWND wnd, UINT msg, WPARAM w, LPARAM l)
{
    // Creating and destroying the window also sends messages here; the filter keeps them out of
    // the count.
    if (msg == kEngineNotifyMessage)
        g_seen.push_back({msg, w, l});
    // The default handling is needed for creation too: if WM_NCCREATE were answered with 0,
    // CreateWindowA would fail.
    return DefWindowProcA(wnd, msg, w, l);
}

TEST_F(CEngineControlTest, NotificationsReachRegisteredWindows)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = CollectProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VxiNotifyCollector";
    RegisterClassA(&wc);
    HWND wnd =
        CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, wnd);
    g_seen.clear();
    // A later slot than the first, so delivery shows that the search goes past slot 0.
    e->hNotifyWnd[2] = wnd;

    NotifyEngineWindows(e, 7, 99, 0); // flag 0x10 clear: nothing
    e->dwHostFlags |= kHostFlagNotify;
    // The window belongs to this thread, so a sent message runs CollectProc before the call
    // returns. The count of 1 also proves that the call without the flag delivered nothing.
    NotifyEngineWindows(e, 0x2345, 0xABCDEF, 0); // sent: arrives at once
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ(WPARAM(0x2345), g_seen[0].w);
    EXPECT_EQ(LPARAM(0xABCDEF), g_seen[0].l);

    NotifyEngineWindows(e, 3, 4, 1); // posted: arrives with the message loop
    EXPECT_EQ(1u, g_seen.size());
    MSG msg;
    // PeekMessageA returns false once the queue is empty, so the loop ends by itself, where
    // GetMessageA would block.
    while (PeekMessageA(&msg, wnd, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    ASSERT_EQ(2u, g_seen.size());
    EXPECT_EQ(WPARAM(3), g_seen[1].w);
    EXPECT_EQ(LPARAM(4), g_seen[1].l);

    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(wnd);
    UnregisterClassA(wc.lpszClassName, wc.hInstance);
    EXPECT_EQ(1, IsNTOsRunning());
}

} // namespace
