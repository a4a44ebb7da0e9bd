/*
 * Runs a client object against the engine block `e`, checking what its calls return and what they
 * leave in the block. The tests also write the block's fields directly, playing the engine's side:
 * ring records, load progress, memory figures, MIDI slots. A client attaches in its constructor
 * and lets go in its destructor, so a test that checks the release keeps the client in an inner
 * scope. Boxes the client would show are recorded and can be counted and compared. The last test
 * hands over no block and pins the answers of an unattached client.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/kernel/EngineKernel.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/ports/MPort.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "utils/Settings.h"

namespace {

using CXSEngineTest = CStartedEngineTest;

TEST_F(CXSEngineTest, AttachMakesPortsAndListAndPutsThePluginEngineInHostMode)
{
    const LONG clients = CXSEngine::ClientCount();
    // Both rates start away from 44100, so the checks below pass only if attaching wrote them.
    e->dwSampleRate = e->dwSampleRate2 = 22050;
    // 128 is the first value outside the slot range. The real slot is copied out before the scope
    // ends, because the list that knows it goes away with the client.
    uint32_t slotTaken = 128;
    {
        CXSEngine client(kClientPlugin, e);
        ASSERT_TRUE(client.IsAttached());
        EXPECT_EQ(clients + 1, CXSEngine::ClientCount());
        for (int p = 0; p < kEnginePorts; ++p) {
            ASSERT_NE(nullptr, client.GetPort(p));
            EXPECT_EQ(p, client.GetPort(p)->GetPortIndex());
            EXPECT_EQ(&client, client.GetPort(p)->GetClient());
        }
        EXPECT_EQ(nullptr, client.GetPort(8));
        ASSERT_NE(nullptr, client.GetInstrumentList());
        const uint32_t slot = client.GetInstrumentList()->GetChangeSlot();
        ASSERT_LT(slot, 128u);
        // Only the top bit is checked while the list holds the slot; once the client is destroyed
        // the whole byte must be 0.
        EXPECT_EQ(0x80, e->bInstrumentIds[slot] & 0x80);
        EXPECT_EQ(1, client.IsPluginMode());
        EXPECT_EQ(44100u, e->dwSampleRate);
        EXPECT_EQ(44100u, e->dwSampleRate2);
        EXPECT_EQ(0, e->wRenderHold) << "the reset paused and resumed the engine";
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        slotTaken = slot;
    }
    EXPECT_EQ(clients, CXSEngine::ClientCount());
    EXPECT_EQ(0, e->bInstrumentIds[slotTaken]) << "the list gave its change slot back";
}

TEST_F(CXSEngineTest, BlockOfAnotherLayoutIsRefusedOnce)
{
    const LONG clients = CXSEngine::ClientCount();
    // Four bytes too many is enough for the client to refuse the block. The size is put back only
    // after the inner scope, so the destructor also runs against the mismatched block.
    e->dwSize += 4;
    {
        CXSEngine client(kClientPlugin, e);
        EXPECT_FALSE(client.IsAttached());
        for (int p = 0; p < kEnginePorts; ++p)
            EXPECT_EQ(nullptr, client.GetPort(p));
        EXPECT_EQ(nullptr, client.GetInstrumentList());
        // A refused client is not counted, so neither its constructor nor its destructor may move
        // the counter.
        EXPECT_EQ(CXSEngine::ClientCount(), clients);
        EXPECT_EQ(0, client.AddNotifyWindow(HWND(1))) << "nothing reaches the foreign block";
        // 272 is also the answer of a client that was given no block at all, as the last test
        // shows.
        EXPECT_EQ(272u, client.GetEngineError());
    }
    e->dwSize -= 4;
    // One box for the whole life of the client: the calls made after the refusal fail quietly.
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("DAZOV32 is out of synch with low-level technology.\r\n Please rebuild.",
              CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ("Fatal error", CMessageBoxRecorder::Boxes()[0].caption);
    EXPECT_EQ(0u, e->dwStateFlags & kStateDiskWorker);
    EXPECT_EQ(0u, e->dwHostFlags & kHostFlagNotify);
}

TEST_F(CXSEngineTest, FiveNotificationSlots)
{
    CXSEngine client(kClientApplication, e);
    // The handles are plain distinct numbers, which is enough here because nothing is delivered to
    // them.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(1, client.AddNotifyWindow(HWND(uintptr_t(i))));
    EXPECT_EQ(kHostFlagNotify, e->dwHostFlags & kHostFlagNotify);
    EXPECT_EQ(0, client.AddNotifyWindow(HWND(6)));
    EXPECT_EQ(-1, client.GetLastError());

    // Removing a handle that was never registered fails like a sixth add: result 0, last error -1,
    // and the five slots stay as they are.
    EXPECT_EQ(0, client.RemoveNotifyWindow(HWND(9)));
    EXPECT_EQ(-1, client.GetLastError());
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(1, client.RemoveNotifyWindow(HWND(uintptr_t(i))));
    // A successful call clears the -1 left by the failed removal.
    EXPECT_EQ(0, client.GetLastError());
    EXPECT_EQ(kHostFlagNotify, e->dwHostFlags & kHostFlagNotify) << "one window is left";
    EXPECT_EQ(1, client.RemoveNotifyWindow(HWND(5)));
    // The flag follows the slots: it stays up while handle 5 is registered and drops with the last
    // removal.
    EXPECT_EQ(0u, e->dwHostFlags & kHostFlagNotify);
    for (HWND w : e->hNotifyWnd)
        EXPECT_EQ(nullptr, w);
}

TEST_F(CXSEngineTest, NotificationsAreSentOrPostedToTheRegisteredWindows)
{
    CXSEngine client(kClientPlugin, e);
    CNotifyCollector a, b;
    client.NotifyWindows(1, 1, 0);
    EXPECT_TRUE(a.notices.empty()) << "nothing without a registered window";

    ASSERT_EQ(1, client.AddNotifyWindow(a.Window()));
    ASSERT_EQ(1, client.AddNotifyWindow(b.Window()));
    // The third argument picks the delivery, and only its low 16 bits count. With 0 the notice has
    // arrived when the call returns, so no pump is needed before the checks.
    client.NotifyWindows(kNotifyHostReady, 5, 0); // sent: there at once
    EXPECT_EQ((std::vector<tNotice>{{12, 5}}), a.notices);
    EXPECT_EQ((std::vector<tNotice>{{12, 5}}), b.notices);
    client.NotifyWindows(kNotifyUnloaded, 0xFFFFFFFFu, 0x10001); // low 16 bits 1: posted
    // The posted notice is still waiting in the message queue, so the collector holds only the
    // first one until it pumps.
    EXPECT_EQ(1u, a.notices.size());
    a.Pump();
    b.Pump();
    EXPECT_EQ((std::vector<tNotice>{{12, 5}, {7, 0xFFFFFFFFu}}), a.notices);
    EXPECT_EQ(a.notices, b.notices);
}

TEST_F(CXSEngineTest, FlushDeliversTheQueuedNotificationsInOrderAcrossTheRingEnd)
{
    CXSEngine client(kClientPlugin, e);
    CNotifyCollector collector;
    ASSERT_EQ(1, client.AddNotifyWindow(collector.Window()));
    tNotifyRing& ring = e->NotifyRing;
    std::vector<tNotice> expected;
    // Seven records starting at 1020 take places 1020 to 1023 and then 0 to 2, so the write
    // position becomes 3. The flush has to step over the ring's end without losing or reordering a
    // record.
    for (uint32_t k = 0; k < 7; ++k) {
        tNotifyRecord& rec = ring.Records[(1020 + k) & kRingMask];
        // The record with k = 3 sits in the last place before the wrap and carries code 0. It is
        // expected like the others, so a zero code must not be taken for an empty record or an end
        // mark.
        rec.wCode = uint16_t(k == 3 ? 0 : 10);
        rec.dwValue = 0xC0 + k;
        rec.wPost = 1;
        expected.push_back({rec.wCode, rec.dwValue});
    }
    ring.dwRead = 1020;
    ring.dwWrite = 3;
    client.FlushNotifyQueue();
    // The read position has caught up with the write position, which is what marks the ring as
    // empty for the second flush.
    EXPECT_EQ(3u, ring.dwRead);
    collector.Pump();
    EXPECT_EQ(expected, collector.notices);

    client.FlushNotifyQueue();
    collector.Pump();
    EXPECT_EQ(7u, collector.notices.size()) << "an empty ring delivers nothing";
}

TEST_F(CXSEngineTest, LoadStatusWord)
{
    struct tCase
    {
        uint32_t start;
        uint32_t word;
        uint32_t expected;
    };
    // The rule behind the rows: a stop replaces a pause, a pause never replaces a stop, and any
    // word that is neither resets the status to 0. So stop followed by pause stays stop, while
    // pause followed by 5 gives 0.
    const tCase cases[] = {
        {0, kLoadPaused, kLoadPaused},
        {kLoadPaused, kLoadStop, kLoadStop},
        {kLoadStop, kLoadPaused, kLoadStop},
        {kLoadPaused, kLoadPaused, kLoadPaused},
        {kLoadPaused, 5, 0},
        {kLoadStop, 0, 0},
        {0, 5, 0},
    };
    CXSEngine client(kClientPlugin, e);
    for (const tCase& c : cases) {
        // Needed between rows because a stop is sticky. The third row ends in stop, and without
        // the clear the fourth could not start from pause.
        client.ClearLoadStatus();
        client.SetLoadStatus(c.start);
        ASSERT_EQ(c.start, client.GetLoadStatus());
        client.SetLoadStatus(c.word);
        EXPECT_EQ(c.expected, client.GetLoadStatus()) << std::hex << c.start << " " << c.word;
    }
    client.RequestLoadStop();
    EXPECT_TRUE(client.IsLoadStopRequested());
    EXPECT_FALSE(client.IsLoadPaused());
}

TEST_F(CXSEngineTest, LoadProgressIsReportedOncePerChange)
{
    CXSEngine client(kClientPlugin, e);
    // The caller keeps the last value it saw. The call compares the block's progress with it,
    // returns 1 and updates it on a difference, and returns 0 when they agree.
    uint32_t seen = 0;
    // The progress is the 32-bit word at byte 296 of the load request; memcpy writes it without
    // assuming anything about alignment.
    auto setProgress = [&](uint32_t v) { memcpy(e->LoadRequest + 296, &v, 4); };
    EXPECT_EQ(0u, client.GetLoadProgress(&seen));
    setProgress(40);
    EXPECT_EQ(1u, client.GetLoadProgress(&seen));
    EXPECT_EQ(40u, seen);
    EXPECT_EQ(0u, client.GetLoadProgress(&seen));
    setProgress(150);
    client.SetLoadStatus(kLoadPaused);
    // Progress went from 40 to 150 and the load is paused. The status takes the place of the 1 in
    // the result, but the new value is still handed over.
    EXPECT_EQ(kLoadPaused, client.GetLoadProgress(&seen)) << "a paused load reports its status";
    EXPECT_EQ(150u, seen);
    client.ClearLoadProgress();
    client.ClearLoadStatus();
    // Clearing is a change too: 0 differs from the 150 last seen, so it is reported once.
    EXPECT_EQ(1u, client.GetLoadProgress(&seen));
    EXPECT_EQ(0u, seen);
}

TEST_F(CXSEngineTest, StatusTextByHostMode)
{
    CXSEngine client(kClientPlugin, e);
    char text[80];
    memset(text, 'x', sizeof(text));
    // The size goes both ways. 63 is one byte short of what is served, so the text stays untouched
    // and the size comes back as 64, while the result is still 1.
    uint32_t size = 63;
    EXPECT_EQ(1, client.GetStatusText(text, &size));
    EXPECT_EQ(64u, size) << "the size that is served";
    EXPECT_EQ('x', text[0]);

    // No driver chosen yet (a first start before its configuration is confirmed): no
    // text of a driver without a name, on either interface.
    client.SetHostMode(kHostModeStandAlone);
    for (DWORD type : {0u, 1u}) {
        WriteSettingDword(SettingId::InterfaceType, type);
        memset(text, 'x', sizeof(text));
        // Set again before each call, because the call may overwrite it.
        size = sizeof(text);
        EXPECT_EQ(1, client.GetStatusText(text, &size));
        EXPECT_STREQ("", text) << "interface " << type;
    }
    // Back to interface 0, whose text uses the wave-out driver's name; interface 1 takes the ASIO
    // driver's name further down.
    WriteSettingDword(SettingId::InterfaceType, 0);

    WriteSettingString(SettingId::WaveOutDrv132, "Line Out");
    WriteSettingDword(SettingId::BitWidth138, 24);
    WriteSettingDword(SettingId::OutputSampleRate135, 48000);
    struct tCase
    {
        uint32_t mode;
        const char* text;
    };
    // Only the stand-alone row is built from the settings, with 48000 shown as 48 kHz. The other
    // modes give fixed texts.
    const tCase cases[] = {
        {kHostModeRewire, "Rewire Mode"},
        {kHostModeStandAlone, "Line Out, 24 bit, 48 kHz"},
        {kHostModeVst, "VST Plugin Mode"},
        {kHostModeRtas, "RTAS Plugin Mode"},
    };
    for (const tCase& c : cases) {
        client.SetHostMode(c.mode);
        size = sizeof(text);
        EXPECT_EQ(1, client.GetStatusText(text, &size));
        EXPECT_STREQ(c.text, text);
    }
    WriteSettingDword(SettingId::InterfaceType, 1);
    WriteSettingString(SettingId::ActiveASIODriver, std::string(60, 'A').c_str());
    client.SetHostMode(kHostModeStandAlone);
    // 60 letters and ",44" make 63 characters, and the terminator fills the 64th byte.
    size = 64;
    client.GetStatusText(text, &size);
    EXPECT_EQ(std::string(60, 'A') + ",44", text) << "cut to the buffer and terminated";
}

TEST_F(CXSEngineTest, PauseHoldsTheRenderAndLoadingPausesTheEngine)
{
    CXSEngine client(kClientPlugin, e);
    // Counted relative to what is already waiting, since attaching may have queued events of its
    // own.
    const uint32_t events = RingWaiting(e->EventRing.dwWrite, e->EventRing.dwRead);
    EXPECT_EQ(1u, client.PauseEngine());
    EXPECT_TRUE(client.IsRenderHeld());
    EXPECT_EQ(events + 1, RingWaiting(e->EventRing.dwWrite, e->EventRing.dwRead))
        << "the sounding notes are released";
    EXPECT_EQ(0u, client.ResumeEngine());
    EXPECT_FALSE(client.IsRenderHeld());

    client.SetLoading(true);
    EXPECT_TRUE(client.IsRenderHeld());
    // This answer follows the loading flag, not the render: it is 1 while loading holds the render
    // and 0 once loading ends.
    EXPECT_EQ(1, client.IsAudioRunning());
    client.SetLoading(false);
    EXPECT_FALSE(client.IsRenderHeld());
    EXPECT_EQ(0, client.IsAudioRunning());

    // A reset of a held engine leaves it held.
    client.PauseEngine();
    // A reset pauses and resumes the engine itself, and that pair must not release the caller's
    // own hold.
    client.Reset(0x1);
    EXPECT_TRUE(client.IsRenderHeld());
}

TEST_F(CXSEngineTest, DiskEngineWorkerStartsThroughTheCommandChannel)
{
    // The events have to be in the block before the start; the next test shows what happens
    // without them.
    GiveDiskWorkerEvents();
    CXSEngine client(kClientPlugin, e);
    EXPECT_TRUE(client.StartDiskEngine());
    EXPECT_TRUE(client.StopDiskEngine());
    // Zero means no command is left pending after the start and the stop.
    EXPECT_EQ(0u, e->dwCommand);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(CXSEngineTest, DiskEngineWorkerWithoutEventsFailsForGood)
{
    CXSEngine client(kClientPlugin, e);
    EXPECT_FALSE(client.StartDiskEngine());
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("Unable to prperly initialize DiskEngine Worker Thread", CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ("Fatal Error", CMessageBoxRecorder::Boxes()[0].caption);
    // Supplying the events now changes nothing. Start and stop both keep failing, and no second
    // box appears.
    GiveDiskWorkerEvents();
    EXPECT_FALSE(client.StartDiskEngine()) << "the failure sticks";
    EXPECT_FALSE(client.StopDiskEngine());
    EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
}

TEST_F(CXSEngineTest, MemoryAndLoadFigures)
{
    CXSEngine client(kClientPlugin, e);
    // The total and the limit both have the top bit set, so the figures come out right only with
    // unsigned arithmetic: 0xC0000000 bytes are 3072 MB and 0x90000000 are 2304 MB.
    e->dwTotalPhys = 0xC0000000u;
    e->dwMemLimit = 0x90000000u;
    e->dwMemUsed = 0x01400000u;
    e->bMemFreePct = 93;
    e->dwStreamRingBytes = 0x20000;
    tEngineMemoryStats m{};
    ASSERT_TRUE(client.GetMemoryStats(&m));
    EXPECT_EQ(3072u, m.dwTotalMB);
    EXPECT_EQ(2304u, m.dwLimitMB);
    // The ring of 0x20000 bytes is 128 KB; the voice stream figure lies 5 KB above that and the
    // whole voice 6 KB above.
    EXPECT_EQ(133u, m.dwVoiceStreamKB);
    EXPECT_EQ(134u, m.dwPerVoiceKB);
    // 0x48000000 is half of the limit. Divided by 134 KB per voice and rounded down, that gives
    // 8803 voices.
    EXPECT_EQ(0x48000000u / (134u * 1024u), m.dwVoicesThatFit);
    EXPECT_EQ(20u, m.dwUsedMB);
    // Derived from the free share: 100 - 93.
    EXPECT_EQ(7u, m.dwUsedPercent);

    e->dwPeakVoices = 9;
    e->wActiveVoices = 4;
    e->dwRenderCyclesAvg = 1000;
    e->dwRenderSamples = 128;
    tEngineCpuLoad load{};
    EXPECT_EQ(0, client.GetCpuLoad(&load));
    EXPECT_EQ(9u, load.dwPeakVoices);
    EXPECT_EQ(4u, load.dwActiveVoices);
    EXPECT_GE(load.fLoad, 0.0f);
    EXPECT_EQ(256, client.GetPolyphony());
}

TEST_F(CXSEngineTest, LearnAndActivityAreTheMidiProcessorsMonitor)
{
    CXSEngine client(kClientPlugin, e);
    tMidiMonitor& m = e->MidiMonitor;
    // The getters return addresses inside the block's monitor, not copies, so a caller sees later
    // changes without asking again.
    EXPECT_EQ(m.bLastStatus, client.GetPortActivityFlags());
    EXPECT_EQ(m.bKeyVelocity, client.GetLearnArea());
    EXPECT_EQ(m.bKeyNoteOns, client.GetStatusBlock());

    m.dwLastController = 0x02030740;
    m.dwLastNoteOn = 0x00003C64;
    // Argument 0 reads the word and leaves it in place; argument 1 clears it to all ones and
    // returns -1. All ones read as a signed number is the same -1, so an empty word needs no
    // separate check.
    EXPECT_EQ(0x02030740, client.LearnController(0));
    EXPECT_EQ(0x00003C64, client.LearnEvent(0));
    EXPECT_EQ(-1, client.LearnController(1));
    EXPECT_EQ(0xFFFFFFFFu, m.dwLastController);
    EXPECT_EQ(-1, client.LearnController(0));
    EXPECT_EQ(0x00003C64, client.LearnEvent(0)) << "each word is cleared on its own";
    EXPECT_EQ(-1, client.LearnEvent(1));
    EXPECT_EQ(0xFFFFFFFFu, m.dwLastNoteOn);
}

TEST_F(CXSEngineTest, MidiInputsThatCannotOpenReportTheDeviceError)
{
    CXSEngine client(kClientPlugin, e);
    tMidiDeviceConfig& in = e->MidiInConfig;
    in.bClosed = 0;
    in.dwCount = 0;
    EXPECT_TRUE(client.AreMidiInputsOpen()) << "no inputs count as open";
    EXPECT_TRUE(client.SetMidiInputsOpen(true));

    // No device has this id, so the open fails and the slot is marked failed.
    in.dwCount = 1;
    in.dwDeviceId[0] = 77;
    in.bSlotState[0] = 0;
    // State 0 is a closed slot, and one closed slot is enough for the inputs not to count as open.
    EXPECT_FALSE(client.AreMidiInputsOpen());
    EXPECT_FALSE(client.SetMidiInputsOpen(true));
    EXPECT_EQ(18, client.GetLastError());
    EXPECT_EQ(0xFF, in.bSlotState[0]);
    EXPECT_FALSE(client.AreMidiInputsOpen());

    // Nothing open: closing has nothing to do and clears the error.
    EXPECT_TRUE(client.SetMidiInputsOpen(false));
    EXPECT_EQ(0, client.GetLastError());
    // Closing leaves the 0xFF mark alone; only an open slot is set back to 0.
    EXPECT_EQ(0xFF, in.bSlotState[0]);

    // An open slot is closed through the device command.
    in.bSlotState[0] = 1;
    EXPECT_TRUE(client.AreMidiInputsOpen());
    EXPECT_TRUE(client.SetMidiInputsOpen(false));
    EXPECT_EQ(0, in.bSlotState[0]);
}

TEST(CXSEngineWithoutEngine, AnswersAsUnattached)
{
    // Without a block each call answers in its own way: -1 for numbers and states, false for
    // actions, null for pointers. The engine error is 272, as for a refused block.
    CXSEngine client(kClientPlugin, nullptr);
    EXPECT_FALSE(client.IsAttached());
    EXPECT_EQ(-1, client.GetPolyphony());
    EXPECT_EQ(-1, client.IsPluginMode());
    EXPECT_EQ(272u, client.GetEngineError());
    EXPECT_EQ(-1, client.RequestRemoteState(0));
    uint8_t map[8];
    EXPECT_FALSE(client.GetPortMap(map));
    EXPECT_FALSE(client.StartDiskEngine());
    EXPECT_EQ(nullptr, client.GetPortActivityFlags());
    EXPECT_EQ(nullptr, client.GetLearnArea());
    EXPECT_EQ(nullptr, client.GetStatusBlock());
    // An attached client also returns -1 for a clear or an empty word, so this result alone does
    // not tell whether an engine is there.
    EXPECT_EQ(-1, client.LearnController(1));
    EXPECT_EQ(-1, client.LearnEvent(0));
    EXPECT_FALSE(client.AreMidiInputsOpen());
    EXPECT_FALSE(client.SetMidiInputsOpen(true));
}

} // namespace
