#include "MidiFixture.h"

#include <windows.h>

#include "engine/core/midi/ControllerBindings.h"
#include "engine/core/midi/MidiDevices.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

class CMidiProcessorTest : public CMidiEngineTest
{
protected:
    // A host record due at once (clock 0 has passed by the first block's end).
    void HostMidi(uint8_t status, uint8_t d1, uint8_t d2, uint8_t port = 0)
    {
        tMidiRing& ring = e->HostMidiRing;
        tMidiEventRecord& rec = ring.Records[ring.dwWrite];
        rec = Record(status, d1, d2, port);
        rec.dwTime = 0;
        rec.dwTimeHigh = 0;
        ring.dwWrite = (ring.dwWrite + 1) & kRingMask;
    }
};

TEST_F(CMidiProcessorTest, ScriptedHostMidiGivesChannelStateAndControllerRows)
{
    const uint8_t script[]
                        [4] = {
                            {0xB3, 7, 100, 0},  {0xB3, 11, 80, 0}, {0xB3, 10, 20, 0}, {0xB3, 1, 55, 0},
                            {0xB3, 64, 127, 0}, {0xB3, 91, 10, 0}, {0xB3, 0, 5, 0},   {0xB3, 32, 7, 0},
                            {0xD3, 33, 0, 0},   {0xB3, 93, 99, 0}, {0xB3, 12, 1, 0},  {0xB3, 2, 0xFF, 0},
                            {0xB3, 4, 0xC8, 0}, {0xB3, 7, 1, 9}, // a port out of range changes nothing
                            {0xB5, 7, 64, 2},
                        };
    for (const auto& m : script)
        HostMidi(m[0], m[1], m[2], m[3]);
    kernel->RenderTick(0, 128);
    EXPECT_EQ(0u, RingWaiting(e->HostMidiRing.dwWrite, e->HostMidiRing.dwRead));

    const tChannelRows& r = Rows();
    const tEnginePort& p = e->Ports[0];
    struct
    {
        const char* what;
        uint32_t got, want;
    } rows[] = {
        {"volume", r.wVolume[3], 100},
        {"expression", r.wExpression[3], 80},
        {"pan", r.bPan[3], 20},
        {"mod wheel", r.bModWheel[3], 55},
        {"sustain", r.bSustain[3], 127},
        {"effects 1", r.bEffectDepth[0][3], 10},
        {"render gate", r.bRenderGate[3], 10},
        {"program changed", r.bProgramChanged[3], 0},
        {"bank", p.dwChannelBank[3], 5 * 128 + 7},
        {"pressure", r.bPressure[3], 33},
        {"chorus", r.bEffectDepth[2][3], 99},
        {"effect control 1", r.bEffectCtl[0][3], 1},
        {"breath (masked)", r.bBreath[3], 127},
        {"foot (masked)", r.bFoot[3], 0x48},
        {"table volume", p.bControllerTable[7][3], 100},
        {"table bank MSB", p.bControllerTable[0][3], 5},
        {"table bank LSB", p.bControllerTable[32][3], 7},
        {"table breath", p.bControllerTable[2][3], 127},
        {"other channel", r.wVolume[4], 90},
        {"other channel gate", r.bRenderGate[4], 64},
        {"port 2 volume", Rows(2).wVolume[5], 64},
        {"last status port 0", e->MidiMonitor.bLastStatus[0], 0xB3},
        {"last controller", e->MidiMonitor.dwLastController, 0x02050740u},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.want, row.got) << row.what;

    // Reset all controllers brings the channel back to its start values.
    Send(0xB3, 121, 0);
    struct
    {
        const char* what;
        uint32_t got, want;
    } reset[] = {
        {"volume", r.wVolume[3], 90},
        {"expression", r.wExpression[3], 127},
        {"pan", r.bPan[3], 64},
        {"sustain", r.bSustain[3], 0},
        {"effects 4", r.bEffectDepth[3][3], 120},
        {"rpn", r.wRpn[3], 127},
        {"bend", r.wBendFactor[3], 16384},
        {"bend range", r.bBendRange[3], 2},
        {"table volume", p.bControllerTable[7][3], 90},
        {"table wheel", p.bControllerTable[123][3], 63},
        {"table fine", p.bControllerTable[121][3], 64},
        {"table GP8", p.bControllerTable[83][3], 120},
        {"table breath", p.bControllerTable[2][3], 0},
    };
    for (const auto& row : reset)
        EXPECT_EQ(row.want, row.got) << row.what;
}

TEST_F(CMidiProcessorTest, RegisteredParametersSetRangeAndTuning)
{
    struct
    {
        uint8_t rpn, data;
        uint32_t range, rangeFactor, fine, coarse, tuning;
    } cases[] = {
        {0, 12, 12, 256, 16384, 16384, 16384}, {0, 13, 2, 43, 16384, 16384, 16384}, // above 12: ignored
        {0, 1, 1, 21, 16384, 16384, 16384},    {0, 5, 5, 107, 16384, 16384, 16384},
        {1, 0, 2, 43, 15484, 16384, 15484},    {1, 127, 2, 43, 17334, 16384, 17334},
        {2, 100, 2, 43, 16384, 32768, 32768}, // folds to 76
        {2, 45, 2, 43, 16384, 10936, 10936},  // folds to 57
        {2, 30, 2, 43, 16384, 8192, 8192},    // folds to 52
    };
    const tChannelRows& r = Rows();
    for (const auto& c : cases) {
        Send(0xB0, 121, 0);
        Send(0xB0, 101, 0);
        Send(0xB0, 100, c.rpn);
        Send(0xB0, 6, c.data);
        EXPECT_EQ(c.rpn, r.wRpn[0]);
        EXPECT_EQ(c.range, r.bBendRange[0]) << int(c.rpn) << "/" << int(c.data);
        EXPECT_EQ(c.rangeFactor, r.wBendRangeFactor[0]) << int(c.rpn) << "/" << int(c.data);
        EXPECT_EQ(c.fine, r.wFineFactor[0]) << int(c.rpn) << "/" << int(c.data);
        EXPECT_EQ(c.coarse, r.wCoarseFactor[0]) << int(c.rpn) << "/" << int(c.data);
        EXPECT_EQ(c.tuning, r.wTuningFactor[0]) << int(c.rpn) << "/" << int(c.data);
    }
    EXPECT_EQ(52, r.bCoarseTune[0]);
    EXPECT_EQ(52, e->Ports[0].bControllerTable[122][0]);
    // Another number selected by MSB 1: data entry does nothing.
    Send(0xB0, 101, 1);
    EXPECT_EQ(128 + 2, r.wRpn[0]);
    Send(0xB0, 6, 3);
    EXPECT_EQ(8192, r.wCoarseFactor[0]);
}

TEST_F(CMidiProcessorTest, PitchBendAndTuningSetTheVoicesRates)
{
    tVoiceRecord& v = Sound(0, 0, 2);
    v.wBasePitchRate = 8192;
    tVoiceRecord& other = Sound(1, 0, 3);
    other.wBasePitchRate = 8192;
    other.dwPitchRate = 77;
    struct
    {
        uint8_t d1, d2;
        uint32_t bend, rate;
    } cases[] = {
        {0, 64, 16384, 8192},
        {127, 127, 18406, 9203},
        {0, 0, 14583, 7291},
    };
    for (const auto& c : cases) {
        Send(0xE2, c.d1, c.d2);
        EXPECT_EQ(c.bend, Rows().wBendFactor[2]);
        EXPECT_EQ(c.rate, v.dwPitchRate);
        EXPECT_EQ(c.rate, v.dwPitchRateOut);
        EXPECT_EQ(c.d2, e->Ports[0].bControllerTable[123][2]);
    }
    EXPECT_EQ(77u, other.dwPitchRate);
    // Coarse tuning up an octave doubles the rate at the centre of the wheel.
    Send(0xE2, 0, 64);
    Send(0xB2, 101, 0);
    Send(0xB2, 100, 2);
    Send(0xB2, 6, 76);
    EXPECT_EQ(16384u, v.dwPitchRate);
    // A stack layer adds its fine tune and transpose (64 and 64: fine's centre factor).
    tStackMember layer{};
    layer.dwValues[kMemberFine] = 64;
    layer.dwValues[kMemberTranspose] = 64;
    v.pLayer = &layer;
    Send(0xE2, 0, 64);
    EXPECT_EQ((16384u * 16390u) >> 14, v.dwPitchRate);
}

TEST_F(CMidiProcessorTest, VolumePanAndSustainReachTheChannelsVoices)
{
    e->wMasterAttn = 1;
    tVoiceRecord& v = Sound(0, 1, 0);
    v.wResonanceGain = 0x8000;
    Send(0xB0, 7, 127, 1);
    Send(0xB0, 11, 127, 1);
    // level 127: curve 19000, a = 0x3C0000 gives step 7 (x 8598 / 16384), headroom 1.0.
    EXPECT_EQ(9970, v.wGainBase);
    EXPECT_EQ(9970 / 2, v.wGain);
    proc->Hooks.pfnVoiceAttenuation = [](CMidiProcessor*, tVoiceRecord*) { return int32_t(119 << 19); };
    Send(0xB0, 7, 127, 1);
    EXPECT_EQ(0, v.wGainBase);

    struct
    {
        uint8_t pan;
        uint16_t right, left;
    } pans[] = {{0, 0, 23241}, {127, 23241, 0}, {64, 16653, 16470}};
    for (const auto& p : pans) {
        Send(0xB0, 10, p.pan, 1);
        EXPECT_EQ(p.right, v.wPanRight) << int(p.pan);
        EXPECT_EQ(p.left, v.wPanLeft) << int(p.pan);
    }
    // The dimension region's pan parameter 63 doubles the position.
    proc->Hooks.pfnVoicePanParam = [](CMidiProcessor*, tVoiceRecord*) { return uint8_t(63); };
    Send(0xB0, 10, 40, 1);
    EXPECT_EQ(CMidiProcessor::PanGain(80), v.wPanRight);

    // The pedal holds released voices only for an instrument with piano release.
    void* piano = NewInstrument(0, 0);
    records.back()->at(InstrumentFields::kKeyRangeWord) = 1;
    v.pInstrument = piano;
    v.wKeyState = 0;
    tVoiceRecord& plain = Sound(1, 1, 0);
    plain.pInstrument = NewInstrument(0, 1);
    plain.wKeyState = 0;
    Send(0xB0, 64, 100, 1);
    EXPECT_EQ(2, v.wKeyState);
    EXPECT_EQ(0, plain.wKeyState);
    Send(0xB0, 64, 10, 1);
    EXPECT_EQ(0, v.wKeyState);
}

TEST_F(CMidiProcessorTest, NotesGoToTheChannelsInstrument)
{
    void* inst = NewInstrument(0, 0);
    e->Ports[0].pChannelInstrument[1] = inst;
    Send(0x91, 0, 100); // key 0 sounds key 12
    Send(0x91, 60, 0);  // velocity 0 is a note-off
    Send(0x81, 61, 5);
    Send(0x92, 60, 100); // channel without instrument: nothing
    e->Ports[0].dwChannelSlotFlags[1] |= kSlotNotesMuted;
    Send(0x91, 62, 100); // muted: dropped
    ASSERT_EQ(3u, calls.size());
    EXPECT_TRUE(calls[0].on);
    EXPECT_EQ(12, calls[0].key);
    EXPECT_EQ(inst, calls[0].instrument);
    EXPECT_FALSE(calls[1].on);
    EXPECT_EQ(60, calls[1].key);
    EXPECT_FALSE(calls[2].on);
    EXPECT_EQ(61, calls[2].key);

    const tMidiMonitor& m = e->MidiMonitor;
    EXPECT_EQ(1, m.bNotesHeld[0][1]); // the velocity-0 note-on counted nothing
    EXPECT_EQ(100, m.bKeyVelocity[12]);
    EXPECT_EQ(1, m.bKeyNoteOns[12]);
    EXPECT_EQ(0, m.bKeyNoteOns[60]);
    EXPECT_EQ(100, m.bLoudest[0][1]);
    EXPECT_EQ(0x00013E64u, m.dwLastNoteOn); // the muted note-on is still the last seen

    // All notes off: held below a sustain of 40, released voices; a release-trigger
    // voice (negative velocity) keeps its key state.
    tVoiceRecord& a = Sound(0, 0, 1);
    tVoiceRecord& rt = Sound(1, 0, 1);
    rt.wVelocity = int16_t(0x8000 | 30);
    Send(0xB1, 123, 0);
    EXPECT_EQ(0, a.wKeyState);
    EXPECT_EQ(1, rt.wKeyState);
    EXPECT_EQ(0, m.bNotesHeld[0][1]);
    EXPECT_EQ(0, m.bKeyVelocity[12]);
    EXPECT_EQ(1, m.bAllReleased[0][1]);
    Send(0xB1, 64, 40);
    Send(0xB1, 123, 0);
    EXPECT_EQ(2, a.wKeyState);
}

TEST_F(CMidiProcessorTest, ProgramChangesSelectInstrumentsAndStackSlots)
{
    void* a = NewInstrument(3, 10);
    void* hidden = NewInstrument(3, 11, 0x1000);
    void* b = NewInstrument(0x80000003u, 11); // drum flag does not count
    // Select bank 3, program 11: the hidden one is passed over.
    Send(0xB0, 0, 0);
    Send(0xB0, 32, 3);
    Send(0xC0, 11, 0);
    EXPECT_EQ(b, e->Ports[0].pChannelInstrument[0]);
    EXPECT_EQ(11, e->Ports[0].bControllerTable[120][0]);
    EXPECT_EQ(1, Rows().bProgramChanged[0]);
    // A record that allows it may take the hidden instrument.
    Send(0xC0, 11, 0, 0, kMidiEvenPaused);
    EXPECT_EQ(hidden, e->Ports[0].pChannelInstrument[0]);
    Send(0xC0, 10, 0);
    EXPECT_EQ(a, e->Ports[0].pChannelInstrument[0]);
    // Every change was told to the engine client through the notification ring.
    EXPECT_EQ(3u, RingWaiting(e->NotifyRing.dwWrite, e->NotifyRing.dwRead));
    EXPECT_EQ(0xC0u + 10 * 256, e->NotifyRing.Records[2].dwValue);
    EXPECT_EQ(1, e->NotifyRing.Records[2].wPost);

    // Locked programs change nothing.
    e->Ports[0].dwChannelSlotFlags[0] |= kSlotProgramLocked;
    Send(0xC0, 11, 0);
    EXPECT_EQ(a, e->Ports[0].pChannelInstrument[0]);
    e->Ports[0].dwChannelSlotFlags[0] &= ~kSlotProgramLocked;

    // The stacked bank selects the kernel's stack of that number.
    void* c = NewInstrument(0, 1);
    EXPECT_EQ(-1, kernel->AttachToChannel(a, 3, 9, true)); // empty slot: a alone
    EXPECT_EQ(0, kernel->AttachToChannel(c, 3, 9, true));  // a second one: a stack
    tStackHead* head = static_cast<tStackHead*>(e->Ports[3].pChannelInstrument[9]);
    ASSERT_TRUE(kernel->IsStackHead(head));
    Send(0xB5, 0, uint8_t(e->dwStackedBank >> 7), 1);
    Send(0xB5, 32, uint8_t(e->dwStackedBank & 0x7F), 1);
    Send(0xC5, uint8_t(head->dwNumber), 0, 1);
    EXPECT_EQ(head, e->Ports[1].pChannelInstrument[5]);
    EXPECT_TRUE(e->Ports[1].dwChannelSlotFlags[5] & kSlotHoldsStack);
    // A note reaches every enabled member with its layer.
    calls.clear();
    head->pFirst->pNext->dwValues[kMemberFlags] &= ~kMemberEnabled;
    Send(0x95, 64, 90, 1);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(head->pFirst->pInstrument, calls[0].instrument);
    EXPECT_EQ(head->pFirst, calls[0].layer);
    head->pFirst->pNext->dwValues[kMemberFlags] |= kMemberEnabled;
    calls.clear();
    Send(0x85, 64, 0, 1);
    EXPECT_EQ(2u, calls.size());

    // Program 255 leaves the channel without instrument.
    Send(0xC5, kProgramNone, 0, 1);
    EXPECT_EQ(nullptr, e->Ports[1].pChannelInstrument[5]);
    EXPECT_FALSE(e->Ports[1].dwChannelSlotFlags[5] & kSlotHoldsStack);
}

TEST_F(CMidiProcessorTest, ControllersDriveTheirBoundParameterSlots)
{
    tParamSlot& fader = e->Strips[4].Fader;
    tParamSlot& pan = e->Strips[4].Pan;
    tParamSlot& plain = e->Strips[5].Fader;
    tParamSlot& fine = e->Strips[6].Fader;
    ASSERT_EQ(1, BindController(e, &fader, 0, 2, 7, true));
    fader.bValue = 0x1 | 0x20; // 7-bit, scaled into the range
    fader.dwMinimum = 100;
    fader.dwMaximum = 228;
    ASSERT_EQ(1, BindController(e, &pan, 0, 2, 7, true));
    pan.bValue = 0x2 | 0x40 | 0x10; // 14-bit, inverted, clamped
    pan.dwMinimum = 0;
    pan.dwMaximum = 10000;
    ASSERT_EQ(1, BindController(e, &plain, 0, 2, 7, false));
    // A 14-bit pair on controllers 1 (MSB) and 33 (LSB).
    ASSERT_EQ(1, BindController(e, &fine, 0, 2, 1, true, true, 0, 2, 33));
    fine.bValue = 0x2 | kBindSecondKey;
    fine.dwMinimum = 0;
    fine.dwMaximum = 16384;

    Send(0xB2, 7, 64);
    EXPECT_EQ(100u + 64, fader.dwValue);
    EXPECT_EQ(8192u, pan.dwValue); // 16384 - 8192, inside the range
    EXPECT_EQ(64, plain.bValue);   // a plain slot keeps the raw value
    Send(0xB2, 7, 127);
    EXPECT_EQ(100u + 127, fader.dwValue);
    EXPECT_EQ(128u, pan.dwValue);
    Send(0xB2, 1, 10);
    Send(0xB2, 33, 5);
    EXPECT_EQ(10u * 128 + 5, fine.dwValue);
    Send(0xB2, 1, 11);
    EXPECT_EQ(11u * 128 + 5, fine.dwValue);
}

TEST_F(CMidiProcessorTest, StoredControllersAndRefreshesApplyOnTheInstrumentsChannel)
{
    void* inst = NewInstrument(0, 0);
    uint8_t* stored = records.back()->data() + InstrumentFields::kStoredControllers;
    const uint8_t settings[4] = {0x80 | 7, 50, 10, 99}; // the second is not valid
    memcpy(stored, settings, 4);
    Send(0xB6, 11, 77, 2); // the message in hand
    EngineControl(e, kCtlStoredControllers, nullptr, inst, 2, 6);
    EXPECT_EQ(50, Rows(2).wVolume[6]);
    EXPECT_EQ(50, e->Ports[2].bControllerTable[7][6]);
    EXPECT_EQ(64, e->Ports[2].bControllerTable[10][6]); // still its default
    EXPECT_EQ(0xB6, proc->Message.bStatus);             // restored afterwards
    EXPECT_EQ(77, proc->Message.bData2);

    // A refresh of the tuning re-applies the stored value and leaves that parameter
    // selected on the channel.
    e->Ports[2].pChannelInstrument[6] = inst;
    e->Ports[2].bControllerTable[122][6] = 76;
    proc->RefreshChannelOfInstrument(inst, 0xB6, 5);
    EXPECT_EQ(2, Rows(2).wRpn[6]);
    EXPECT_EQ(32768, Rows(2).wCoarseFactor[6]);
    proc->RefreshChannelOfInstrument(inst, 0xB6, 3);
    EXPECT_EQ(1, Rows(2).wRpn[6]);
    EXPECT_EQ(0xB6, proc->Message.bStatus);
    EXPECT_FALSE(e->dwHostFlags & kHostFlagMidiBusy);

    // A second push while a copy is held is reported and keeps the first copy.
    CMessageBoxRecorder::Reset();
    EXPECT_TRUE(proc->PushState());
    EXPECT_FALSE(proc->PushState());
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("XS4ENGINE.dll", CMessageBoxRecorder::Boxes()[0].caption);
    EXPECT_EQ(0u, CMessageBoxRecorder::Boxes()[0].text.find("Assertion Line 240, File "));
    proc->PopState();
    EXPECT_EQ(0xB6, proc->Message.bStatus);
}

// ---------------------------------------------------------------------------------
// Concurrent senders

struct tSender
{
    tLumoraEngine* engine;
    uint8_t status;
    int count;
    bool viaExport;
};

DWORD WINAPI SendMany(void* p)
{
    const tSender* s = static_cast<const tSender*>(p);
    for (int i = 0; i < s->count; ++i) {
        tMidiEventRecord rec{};
        rec.bStatus = s->status;
        rec.bData1 = uint8_t(i & 0x7F);
        if (s->viaExport) {
            while (SendStrevelMidi(s->engine, &rec) != 0)
                Sleep(0); // a full ring refuses; the sender tries again
        } else {
            uint32_t out = 1;
            EngineControl(s->engine, kCtlProcessMidi, &out, &rec);
        }
    }
    return 0;
}

volatile LONG g_noteOffs = 0;
void CountNoteOff(CMidiProcessor*, void*, uint8_t, uint8_t, tStackMember*)
{
    InterlockedIncrement(&g_noteOffs);
}

TEST_F(CMidiProcessorTest, ConcurrentSendersLoseNoNoteOff)
{
    e->Ports[0].pChannelInstrument[0] = NewInstrument(0, 0);
    e->Ports[0].pChannelInstrument[1] = e->Ports[0].pChannelInstrument[0];
    proc->Hooks.pfnNoteOff = CountNoteOff;
    g_noteOffs = 0;
    ASSERT_EQ(e, OpenStrevelMidiOn(e, 0));

    // Two threads send straight to the processor, two into the export ring, while this
    // thread renders; host MIDI waits in its ring whenever the processor is busy.
    const int n = 3000;
    tSender senders[] = {{e, 0x80, n, false}, {e, 0x81, n, false}, {e, 0x80, n, true}, {e, 0x81, n, true}};
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = CreateThread(nullptr, 0, SendMany, &senders[i], 0, nullptr);
    int hostSent = 0;
    while (WaitForMultipleObjects(4, threads, TRUE, 0) == WAIT_TIMEOUT) {
        tMidiRing& ring = e->HostMidiRing;
        if (RingWaiting(ring.dwWrite, ring.dwRead) < 1000) {
            tMidiEventRecord& rec = ring.Records[ring.dwWrite];
            rec = Record(0x81, 1, 0);
            MemoryBarrier();
            ring.dwWrite = (ring.dwWrite + 1) & kRingMask;
            ++hostSent;
        }
        kernel->RenderTick(0, 128);
    }
    for (HANDLE h : threads)
        CloseHandle(h);
    while (RingWaiting(e->HostMidiRing.dwWrite, e->HostMidiRing.dwRead) ||
           RingWaiting(e->ExportMidiRing.dwWrite, e->ExportMidiRing.dwRead))
        kernel->RenderTick(0, 128);
    EXPECT_EQ(4 * n + hostSent, g_noteOffs);
    EXPECT_FALSE(e->dwHostFlags & kHostFlagMidiBusy);
}

TEST_F(CMidiProcessorTest, BusyProcessorLeavesRecordsInTheirRings)
{
    e->Ports[0].pChannelInstrument[0] = NewInstrument(0, 0);
    e->dwHostFlags |= kHostFlagMidiBusy;
    const tMidiEventRecord off = Record(0x80, 60, 0);
    e->HostMidiRing.Records[0] = off;
    e->HostMidiRing.dwWrite = 1;
    e->MessageRing.Records[0] = off;
    e->MessageRing.dwWrite = 1;
    kernel->RenderTick(0, 128);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(1u, RingWaiting(e->HostMidiRing.dwWrite, e->HostMidiRing.dwRead));
    EXPECT_EQ(1u, RingWaiting(e->MessageRing.dwWrite, e->MessageRing.dwRead));
    e->dwHostFlags &= ~kHostFlagMidiBusy;
    kernel->RenderTick(0, 128);
    EXPECT_EQ(2u, calls.size());

    // Untimed records are masked and checked where they enter.
    calls.clear();
    EXPECT_FALSE(QueueUntimedMidi(e, Record(0x80, 60, 0, 8)));
    EXPECT_TRUE(QueueUntimedMidi(e, Record(0x80, 0xBC, 0xFF)));
    kernel->RenderTick(0, 128);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0x3C, calls[0].key);
    EXPECT_EQ(0x7F, calls[0].velocity);

    // A paused engine drops records unless they are marked to pass.
    calls.clear();
    e->dwHostFlags |= kHostFlagMidiPause;
    Send(0x80, 61, 0);
    Send(0x80, 62, 0, 0, kMidiEvenPaused);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(62, calls[0].key);
}

} // namespace
