/*
 * Turns MIDI records into channel state, instrument choice and the gain, pan and pitch of sounding
 * voices. Records enter through TryProcessMessageNow or wait in the ring until DrainMidiRings
 * takes them; both lead to Deliver, which decodes the record into members and lets ProcessMessage
 * dispatch it by status. The handlers read port, channel and data from those members, so
 * LoadMessage or MakeMessage must run before them. A busy bit in the host flags keeps two threads
 * from delivering at once. Controller values are kept in channel rows and in a controller table,
 * and the update methods fold them into each voice of the channel. Notes and rules go through
 * hooks that do nothing until replaced.
 */
#include "engine/core/midi/MidiProcessor.h"

#include <windows.h>
#include <cmath>
#include <cstring>

#include "engine/core/midi/ControllerBindings.h"
#include "engine/core/base/InstrumentFields.h"
#include "utils/MessageBox.h"

namespace {

// ---------------------------------------------------------------------------------
// Tables, built once when the library loads and only read afterwards.

const uint16_t kVolumeCurve[128] = {
    0,     15,    37,    45,    52,    60,    64,    67,    71,    75,    90,    97,    105,   112,   120,
    127,   135,   150,   169,   187,   206,   225,   244,   262,   281,   300,   319,   337,   356,   375,
    394,   412,   450,   487,   525,   562,   600,   637,   675,   712,   750,   787,   825,   862,   900,
    937,   1012,  1087,  1162,  1237,  1312,  1387,  1462,  1537,  1612,  1725,  1875,  2025,  2175,  2325,
    2475,  2625,  2775,  2925,  3075,  3300,  3600,  3900,  4200,  4500,  4800,  5100,  5400,  5700,  6000,
    6154,  6285,  6415,  6546,  6676,  6807,  6937,  7068,  7198,  7329,  7459,  7590,  7720,  7851,  7981,
    8112,  8242,  8373,  8708,  9043,  9379,  9714,  10049, 10384, 10720, 11055, 11390, 11725, 12061, 12396,
    12731, 13066, 13402, 13737, 14072, 14407, 14743, 15078, 15413, 15748, 16148, 16548, 16948, 17398, 17798,
    18198, 18348, 18498, 18498, 18498, 18498, 18750, 19000};

const uint16_t kPanTable[128] = {
    0,     549,   915,   1281,  1647,  2013,  2379,  2745,  3111,  3477,  3843,  4209,  4575,  4941,  5307,
    5673,  6039,  6405,  6771,  7137,  7503,  7869,  8235,  8601,  8967,  9333,  9699,  10065, 10431, 10797,
    11163, 11529, 11712, 11895, 12078, 12261, 12444, 12535, 12627, 12718, 12810, 12901, 12993, 13176, 13267,
    13359, 13542, 13725, 13908, 14091, 14182, 14274, 14457, 14640, 14823, 15006, 15189, 15372, 15555, 15738,
    15921, 16104, 16287, 16470, 16653, 16836, 17019, 17202, 17385, 17568, 17751, 17934, 18117, 18300, 18483,
    18574, 18666, 18757, 18849, 18940, 19032, 19123, 19215, 19306, 19398, 19489, 19581, 19672, 19764, 19855,
    19947, 20038, 20130, 20221, 20313, 20404, 20496, 20587, 20679, 20770, 20862, 20953, 21045, 21136, 21228,
    21319, 21411, 21502, 21594, 21685, 21777, 21868, 21960, 22051, 22143, 22234, 22326, 22417, 22509, 22600,
    22692, 22783, 22875, 22966, 23058, 23119, 23178, 23241};

struct tFactorTables
{
    uint16_t Octave[129];      // 16384 x 2^((k - 64) / 64), at most 32767
    uint16_t Semitone[109];    // 8192 x 2^((i - 72) / 12), at most 65535
    // Steps of 0.8 dB with 16384 as unity: entry 7 is 5.6 dB down, 8598. The last entry is 94.4 dB
    // down, and users of the table take anything beyond it as silence.
    uint16_t Attenuation[119]; // 16384 x 10^(-0.8 s / 20)
    // Applied with a shift of 15, so entry 1 is unity, entry 0 nearly doubles the gain and entry 7
    // is 6 dB down, 16423.
    uint16_t Headroom[17];     // 65535, then 32768 x 10^(-(n - 1) / 20)

    tFactorTables()
    {
        for (int k = 0; k <= 128; ++k)
            Octave[k] = uint16_t(std::min(32767.0, std::round(16384.0 * std::pow(2.0, (k - 64) / 64.0))));
        for (int i = 0; i <= 108; ++i)
            Semitone[i] = uint16_t(std::min(65535.0, std::round(8192.0 * std::pow(2.0, (i - 72) / 12.0))));
        for (int s = 0; s < 119; ++s)
            Attenuation[s] = uint16_t(std::round(16384.0 * std::pow(10.0, -0.8 * s / 20.0)));
        Headroom[0] = 65535;
        for (int n = 1; n <= 16; ++n)
            Headroom[n] = uint16_t(std::round(32768.0 * std::pow(10.0, -(n - 1) / 20.0)));
    }
};
const tFactorTables g_tables;

// Stand-ins of the hooks.
int32_t NoNoteOn(CMidiProcessor*, void*, uint8_t, uint8_t, tStackMember*)
{
    // A negative voice number tells NoteOn that nothing started, so it skips the later hooks and
    // the monitor counts.
    return -1;
}
void NoNoteOff(CMidiProcessor*, void*, uint8_t, uint8_t, tStackMember*) {}
void NoVoiceStart(CMidiProcessor*, int32_t) {}
int PassRules(CMidiProcessor*, void*)
{
    // Zero lets the message through; the callers stop on -1.
    return 0;
}
int PassPortRule(CMidiProcessor*, uint32_t)
{
    return 0;
}
bool NoStackBlock(CMidiProcessor*, tStackHead*, uint32_t)
{
    return false;
}
void NoInstrumentStep(CMidiProcessor*, void*) {}
void NoOnChannel(CMidiProcessor*, void*, uint32_t, uint32_t) {}
void NoRelease(CMidiProcessor*, tRuleHeader*) {}
void NoVoiceController(CMidiProcessor*, tVoiceRecord*, uint32_t) {}
int32_t NoAttenuation(CMidiProcessor*, tVoiceRecord*)
{
    return 0;
}
uint8_t CentrePan(CMidiProcessor*, tVoiceRecord*)
{
    return 64;
}
void NoVoiceRelease(CMidiProcessor*, void*, int32_t, uint8_t) {}

volatile LONG* HostFlagsWord(tLumoraEngine* e)
{
    return reinterpret_cast<volatile LONG*>(&e->dwHostFlags);
}

uint8_t Clamp127(int32_t v)
{
    return uint8_t(v < 0 ? 0 : v > 127 ? 127 : v);
}

// The reset values of the channel rows and of the port's controller table.
void ResetChannelRows(tChannelRows* r, uint32_t ch)
{
    r->bSustain[ch] = r->bModWheel[ch] = r->bBreath[ch] = r->bFoot[ch] = 0;
    r->bSoftPedal[ch] = r->bPortaTime[ch] = 0;
    r->bEffectCtl[0][ch] = r->bEffectCtl[1][ch] = 120;
    for (int i = 0; i < 4; ++i) {
        r->bGeneral1[i][ch] = 0;
        r->bGeneral5[i][ch] = 120;
    }
    r->bPortaOn[ch] = r->bSostenuto[ch] = 0;
    const uint8_t depth[5] = {0, 0, 0, 120, 120};
    for (int i = 0; i < 5; ++i)
        r->bEffectDepth[i][ch] = depth[i];
    r->bPressure[ch] = r->bKeyswitch[ch] = 0;
    // 16384 is unity for the pitch factors here: products of two of them are shifted right by 14.
    r->wBendFactor[ch] = 16384;
    r->sBendPosition[ch] = 0;
    r->wReserved27[ch] = 0;
    r->bPan[ch] = 64;
    r->bRenderGate[ch] = 64;
    r->wVolume[ch] = 90;
    r->wReserved31[ch] = 0;
    // 127 matches no case in DataEntry, so data entry does nothing until controllers 100 and 101
    // have chosen a parameter.
    r->wRpn[ch] = 127;
    // The factor DataEntry works out for the bend range of 2 set below: (2 x 128 + 3) / 6 = 43.
    // The two must change together.
    r->wBendRangeFactor[ch] = 43;
    r->wReserved34[ch] = 0;
    r->wExpression[ch] = 127;
    r->wTuningFactor[ch] = 16384;
    r->bBendRange[ch] = 2;
    r->bFineTune[ch] = r->bCoarseTune[ch] = 64;
    r->wFineFactor[ch] = r->wCoarseFactor[ch] = 16384;
    r->bProgramChanged[ch] = 1;
    r->bReserved43[ch] = 1;
}

void ResetControllerTable(tEnginePort& port, uint32_t ch)
{
    for (int c = 0; c < kControllerRows; ++c)
        port.bControllerTable[c][ch] = 0;
    // Rows 121 and 122 hold the fine and coarse tuning, not the MIDI controllers of those numbers.
    // Likewise row 120 takes the program and row 123 the pitch wheel.
    const uint8_t sixtyFour[] = {5, 10, 121, 122};
    for (uint8_t c : sixtyFour)
        port.bControllerTable[c][ch] = 64;
    const uint8_t oneTwenty[] = {12, 13, 80, 81, 82, 83, 94, 95};
    for (uint8_t c : oneTwenty)
        port.bControllerTable[c][ch] = 120;
    port.bControllerTable[7][ch] = 90;
    port.bControllerTable[11][ch] = 127;
    port.bControllerTable[123][ch] = 63; // the wheel's centre 8191 >> 7
}

} // namespace

// ---------------------------------------------------------------------------------

CMidiProcessor::CMidiProcessor(tLumoraEngine* engine)
    : pEngine(engine), Message{}, wVoice(0), bChannel(0), dwPort(0), pChannelBlock(nullptr), pPort(nullptr),
      pInstrument(nullptr), qwTimeMs(0), bIsControlChange(false), bIsNoteMessage(false), bIsNoteOn(false),
      bIsSustain(false), bIsNoteOff(false), bIsActiveSensing(false), bIsSystem(false), Recent{},
      dwRecentWrite(0), m_saved{}, m_busyThread(0), m_jobs{}
{
    Hooks = tMidiHooks{NoNoteOn,     NoNoteOff,         NoVoiceStart,     PassRules,   PassPortRule,
                       NoStackBlock, NoInstrumentStep,  NoInstrumentStep, NoOnChannel, NoInstrumentStep,
                       NoRelease,    NoVoiceController, NoAttenuation,    CentrePan,   NoVoiceRelease};
    SelectPort(0);
}

// Gives 2 to the power f / 2097152, scaled so that f = 0 returns 16384. The bits from 15 up pick a
// table entry 1/64 octave wide, and the next 8 bits interpolate towards its neighbour. Values
// beyond an octave either way are held at the table's ends, which also keeps k + 1 inside the
// table.
uint32_t CMidiProcessor::Pitch(int32_t f)
{
    int32_t k = (f >> 15) + 64;
    if (k < 0)
        return g_tables.Octave[0];
    if (k >= 128)
        return g_tables.Octave[128];
    const int32_t fraction = (f & 0x7FFF) >> 7;
    const int32_t a = g_tables.Octave[k];
    const int32_t b = g_tables.Octave[k + 1];
    return uint32_t(a + (((b - a) * fraction) >> 8));
}

// 72 is unity, 8192. Callers add 8 to a tuning value centred on 64 to reach it.
uint32_t CMidiProcessor::Semitone(uint32_t i)
{
    return g_tables.Semitone[i > 108 ? 108 : i];
}

// Brings a coarse tuning into 52..76, an octave either side of 64. Values just outside are moved
// an octave inwards, so 77 becomes 65, and those from 88 up or 40 down land on the nearest limit.
// Values already inside stay as they are, so folding twice does no harm.
uint8_t CMidiProcessor::FoldCoarse(uint32_t v)
{
    if (v >= 88)
        return 76;
    if (v >= 77)
        return uint8_t(v - 12);
    if (v <= 40)
        return 52;
    if (v <= 51)
        return uint8_t(v + 12);
    return uint8_t(v);
}

uint16_t CMidiProcessor::VolumeCurve(uint32_t level)
{
    return kVolumeCurve[level > 127 ? 127 : level];
}
uint16_t CMidiProcessor::PanGain(uint32_t p)
{
    return kPanTable[p > 127 ? 127 : p];
}
uint16_t CMidiProcessor::AttenuationGain(uint32_t s)
{
    return s >= 119 ? 0 : g_tables.Attenuation[s];
}
uint16_t CMidiProcessor::HeadroomGain(uint32_t n)
{
    return g_tables.Headroom[n > 16 ? 16 : n];
}

// Adds a record under the writers' lock; the reader takes no lock and owns dwRead. One place in
// the ring stays empty, because equal indices mean an empty ring. A full ring refuses the record
// and counts it, and a lost note-on is counted separately.
bool PushMidiRecord(tLumoraEngine* e, tMidiRing& ring, volatile LONG* lock, const tMidiEventRecord& record)
{
    if (!e || record.bPort >= kEnginePorts)
        return false;
    tMidiEventRecord rec = record;
    if (!((rec.bStatus & 0xF0) == 0xC0 && rec.bData1 == kProgramNone))
        rec.bData1 &= 0x7F;
    rec.bData2 &= 0x7F;
    while (InterlockedCompareExchange(lock, 1, 0) != 0)
        Sleep(0);
    const uint32_t write = ring.dwWrite & kRingMask;
    const uint32_t next = (write + 1) & kRingMask;
    bool queued = false;
    if (next == (ring.dwRead & kRingMask)) {
        InterlockedIncrement(&e->lMidiRingDropped);
        CountDroppedNoteOn(e, rec);
    } else {
        ring.Records[write] = rec;
        // The record is complete before the reader can see it.
        MemoryBarrier();
        ring.dwWrite = next;
        queued = true;
    }
    InterlockedExchange(lock, 0);
    return queued;
}

// A note-on with velocity 0 is a note-off in MIDI and is not counted as a lost note.
void CountDroppedNoteOn(tLumoraEngine* engine, const tMidiEventRecord& record)
{
    if (engine && engine->pKernel && (record.bStatus & 0xF0) == 0x90 && record.bData2 != 0)
        InterlockedIncrement(&engine->lNoteOnsDropped);
}

CMidiProcessor* GetMidiProcessor(tLumoraEngine* engine)
{
    return engine && engine->pKernel ? engine->pMidiProcessor : nullptr;
}

// ---------------------------------------------------------------------------------
// State

void CMidiProcessor::Reset(uint32_t flags)
{
    // Enter returns false when this thread already holds the processor, so a reset from inside its
    // own work neither waits for itself nor releases the outer hold.
    const bool entered = Enter();
    ResetState(flags);
    Leave(entered);
}

// Without flags this clears the message state and the pending events. Bit 0x10 also empties the
// rings and the monitor, and bit 0x4 returns every channel's controllers and bank to their
// defaults while leaving its instrument in place.
void CMidiProcessor::ResetState(uint32_t flags)
{
    tLumoraEngine* e = pEngine;
    m_saved = tSaved{};
    Events.Reset();
    Message = tMidiEventRecord{};
    wVoice = 0;
    pInstrument = nullptr;
    if (flags & 0x10) {
        for (tMidiRing* ring : {&e->ExportMidiRing, &e->HostMidiRing, &e->MessageRing}) {
            const uint32_t write = ring->dwWrite & kRingMask;
            // Waiting note-ons are counted as lost before the read index jumps to the write index,
            // which discards them.
            for (uint32_t i = ring->dwRead & kRingMask; i != write; i = (i + 1) & kRingMask)
                CountDroppedNoteOn(e, ring->Records[i]);
            ring->dwRead = write;
        }
        tMidiMonitor& m = e->MidiMonitor;
        memset(m.bNotesHeld, 0, sizeof(m.bNotesHeld));
        memset(m.bLoudest, 0, sizeof(m.bLoudest));
        memset(m.bAllReleased, 0, sizeof(m.bAllReleased));
        memset(m.bActivity, 0, sizeof(m.bActivity));
        memset(m.bNewActivity, 0, sizeof(m.bNewActivity));
        e->dwHostMidiTaken = 0;
    }
    if (flags & 0x4) {
        for (uint32_t p = 0; p < uint32_t(kEnginePorts); ++p) {
            tEnginePort& port = e->Ports[p];
            for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch) {
                // The stack bit must survive because the channel's pointer does: the bit tells
                // ProcessMessage that the pointer is a stack head and not an instrument.
                port.dwChannelSlotFlags[ch] &= kSlotHoldsStack;
                port.dwChannelBank[ch] = 0;
                ResetControllerTable(port, ch);
                if (port.pChannelBlock)
                    ResetChannelRows(reinterpret_cast<tChannelRows*>(port.pChannelBlock), ch);
            }
        }
    }
    SelectPort(0);
}

// An invalid port falls back to port 0, so pPort stays valid. pChannelBlock may still be null, and
// handlers that use the rows test for it.
void CMidiProcessor::SelectPort(uint32_t port)
{
    dwPort = port < uint32_t(kEnginePorts) ? port : 0;
    pPort = &pEngine->Ports[dwPort];
    pChannelBlock = pPort->pChannelBlock;
}

// Decodes a record into the members the handlers share. It also selects the record's port and
// clears wVoice, so code that restores a voice must do so after this call. pInstrument is left
// alone.
void CMidiProcessor::LoadMessage(const tMidiEventRecord* record)
{
    Message = *record;
    // Data bytes are 7 bits wherever they come from; the one exception is the program
    // number 255 that empties a channel.
    const bool programNone = (Message.bStatus & 0xF0) == 0xC0 && Message.bData1 == kProgramNone;
    if (!programNone)
        Message.bData1 &= 0x7F;
    Message.bData2 &= 0x7F;
    Message.bPort &= 0x7;
    wVoice = 0;
    const uint8_t s = Message.bStatus;
    bChannel = s & 0x0F;
    bIsControlChange = (s & 0xF0) == 0xB0;
    bIsNoteMessage = s >= 0x80 && s <= 0x9F;
    // A note-on with velocity 0 counts as a note-off: 0x93 with data 2 of 0 sets bIsNoteOff on
    // channel 3.
    bIsNoteOn = (s & 0xF0) == 0x90 && Message.bData2 > 0;
    bIsSustain = bIsControlChange && Message.bData1 == 64;
    bIsNoteOff = (s & 0xF0) == 0x80 || ((s & 0xF0) == 0x90 && Message.bData2 == 0);
    bIsActiveSensing = s == 0xFE;
    bIsSystem = s >= 0xF0;
    SelectPort(Message.bPort);
}

// Takes the kind from the high half of the status and the channel from its own argument, so low
// status bits passed in have no effect.
void CMidiProcessor::MakeMessage(uint32_t port, uint32_t channel, uint8_t status, uint8_t data1,
                                 uint8_t data2, uint32_t flags)
{
    tMidiEventRecord rec{};
    rec.bStatus = uint8_t((status & 0xF0) | (channel & 0x0F));
    rec.bData1 = data1;
    rec.bData2 = data2;
    rec.bPort = uint8_t(port);
    rec.dwFlags = flags;
    LoadMessage(&rec);
}

bool CMidiProcessor::PushState()
{
    if (TryPushState())
        return true;
    ReportRefusedPush();
    return false;
}

void CMidiProcessor::ReportRefusedPush()
{
    // No path pushes twice; if one ever does, say so and keep the first copy.
    char text[96];
    wsprintfA(text, "Assertion Line %d, File %s", 240, "engine\\MidiProcessor");
    ShowMessageBox(text, "XS4ENGINE.dll", MB_OK | MB_ICONSTOP);
}

// There is room for one saved state. A second push before PopState is refused and the first copy
// stays.
bool CMidiProcessor::TryPushState()
{
    if (m_saved.bHeld)
        return false;
    m_saved = tSaved{Message, pInstrument, qwTimeMs, wVoice, dwPort, true};
    return true;
}

void CMidiProcessor::PopState()
{
    if (!m_saved.bHeld)
        return;
    Message = m_saved.Message;
    pInstrument = m_saved.pInstrument;
    qwTimeMs = m_saved.qwTimeMs;
    wVoice = m_saved.wVoice;
    // LoadMessage works out the flags and channel again from the restored message, but also clears
    // wVoice and selects the port by the record. Both are therefore set from the saved state
    // afterwards.
    const tMidiEventRecord copy = Message;
    LoadMessage(&copy);
    wVoice = m_saved.wVoice;
    SelectPort(m_saved.dwPort);
    m_saved.bHeld = false;
}

void CMidiProcessor::UpdateTime()
{
    // The multiplication is done in 64 bits, as 32 bits would overflow after about 89 seconds at
    // 48000 Hz. A clock of 96000 at that rate gives 2000 ms. With no sample rate the last time
    // stays.
    if (pEngine->dwSampleRate)
        qwTimeMs = uint64_t(pEngine->dwSampleClock) * 1000 / pEngine->dwSampleRate;
}

uint32_t CMidiProcessor::PackMessage() const
{
    // Port, channel, data 1 and data 2 from the top byte down: port 2, channel 3, key 60, velocity
    // 100 gives 0x02033C64.
    return dwPort << 24 | uint32_t(bChannel) << 16 | uint32_t(Message.bData1) << 8 | Message.bData2;
}

// ---------------------------------------------------------------------------------
// Entry points

bool CMidiProcessor::TakeBusy()
{
    volatile LONG* w = HostFlagsWord(pEngine);
    for (;;) {
        const LONG old = *w;
        if (old & LONG(kHostFlagMidiBusy))
            return false;
        // The exchange fails if any flag in the word changed since it was read, so the loop reads
        // again and gives up only when the busy bit itself is set.
        if (InterlockedCompareExchange(w, old | LONG(kHostFlagMidiBusy), old) == old) {
            m_busyThread = GetCurrentThreadId();
            return true;
        }
    }
}

void CMidiProcessor::ReleaseBusy()
{
    // The owner is cleared before the bit. In the other order, the next holder could write its id
    // first and have it erased here.
    m_busyThread = 0;
    InterlockedAnd(HostFlagsWord(pEngine), ~LONG(kHostFlagMidiBusy));
}

// Only this thread ever writes its own id there, so the comparison needs no lock.
bool CMidiProcessor::HeldByThisThread() const
{
    return m_busyThread == GetCurrentThreadId();
}

// Waits for the processor unless this thread has it already. The result says whether this call
// took it and must be handed to Leave, so that only the outermost caller releases.
bool CMidiProcessor::Enter()
{
    if (HeldByThisThread())
        return false;
    while (!TakeBusy())
        Sleep(0);
    return true;
}

void CMidiProcessor::Leave(bool entered)
{
    if (entered)
        ReleaseBusy();
}

void CMidiProcessor::Deliver(const tMidiEventRecord* record)
{
    LoadMessage(record);
    // The monitors' lights: the port's (the status bar) and, for a channel message, the
    // channel's (its strip), both set where the message arrives. Plain byte stores: this
    // runs on the render thread too. The port object's poll marks the channel's bytes
    // read (activity 0xFF, then 0xFE); any other activity value is a message seen.
    tMidiMonitor& monitor = pEngine->MidiMonitor;
    monitor.bLastStatus[dwPort] = Message.bStatus;
    if (!bIsSystem) {
        monitor.bActivity[dwPort][bChannel] = 1;
        monitor.bNewActivity[dwPort][bChannel] = 1;
    }
    const bool skipRule = (record->dwFlags & kMidiSkipPortRule) != 0;
    // The port rule runs after the monitor has noted the message, so a blocked message still shows
    // as activity.
    if (!skipRule && Hooks.pfnPortRule(this, dwPort) == -1)
        return;
    ProcessMessage(nullptr, nullptr, !skipRule);
}

// Returns false just when another thread holds the processor, and the caller still has the record.
// True means it was dealt with, which includes being dropped.
bool CMidiProcessor::TryProcessMessageNow(const tMidiEventRecord* record)
{
    // A paused engine takes the record and drops it (unless it is marked to pass).
    if ((pEngine->dwHostFlags & kHostFlagMidiPause) && !(record->dwFlags & kMidiEvenPaused)) {
        CountDroppedNoteOn(pEngine, *record);
        return true;
    }
    if (record->bPort >= kEnginePorts)
        return true; // no such port: refused where it enters
    // A record sent from inside the processor's own work is skipped, as a busy
    // processor skips it, rather than waiting for itself.
    if (HeldByThisThread())
        return true;
    if (!TakeBusy())
        return false;
    Deliver(record);
    ReleaseBusy();
    return true;
}

void CMidiProcessor::DrainMidiRings()
{
    tLumoraEngine* e = pEngine;
    // If the processor is busy the records stay in the ring for a later call, so this does not
    // wait.
    if (HeldByThisThread() || !TakeBusy())
        return;
    // The clock is set first because delivered records are stamped with it.
    UpdateTime();
    RunDueEvents();
    tMidiRing& ring = e->ExportMidiRing;
    // The number waiting is read once, so records added during the drain are left for the next
    // call and the loop cannot be kept running by a fast sender.
    uint32_t waiting = RingWaiting(ring.dwWrite, ring.dwRead);
    MemoryBarrier();
    while (waiting--) {
        const tMidiEventRecord rec = ring.Records[ring.dwRead & kRingMask];
        // The record must be copied out before the read index moves, since a writer may then reuse
        // its place.
        MemoryBarrier();
        ring.dwRead = (ring.dwRead + 1) & kRingMask;
        if (rec.bPort >= kEnginePorts)
            continue;
        // A port whose routing was never set up still receives its own records.
        uint32_t mask = (rec.dwFlags & kMidiOnlyNamedPort) ? 0 : e->bPortRouting[rec.bPort];
        // With a routing mask of 5, a record for port 0 is delivered to ports 0 and 2, each time
        // as a fresh copy with its own port number.
        mask |= 1u << rec.bPort;
        for (uint32_t p = 0; p < uint32_t(kEnginePorts); ++p) {
            if (!(mask & (1u << p)))
                continue;
            tMidiEventRecord copy = rec;
            copy.bPort = uint8_t(p);
            copy.dwTime = uint32_t(qwTimeMs);
            copy.dwTimeHigh = 0;
            Deliver(&copy);
        }
    }
    ReleaseBusy();
}

// ---------------------------------------------------------------------------------
// Dispatch

int32_t CMidiProcessor::ProcessMessage(void* instrument, tStackMember* layer, bool applyRules)
{
    tLumoraEngine* e = pEngine;
    if (!bIsActiveSensing)
        e->MidiMonitor.bLastStatus[dwPort] = Message.bStatus;
    // A null instrument means the message came for the channel and not for a stack member.
    // RouteThroughStack calls back with each member's instrument, so the stack is not expanded
    // again.
    if (!instrument) {
        if (pPort->dwChannelSlotFlags[bChannel] & kSlotHoldsStack) {
            tStackHead* head = static_cast<tStackHead*>(pPort->pChannelInstrument[bChannel]);
            if (head && IsStackHead(e, head)) {
                RouteThroughStack(head);
                return 0;
            }
        }
        instrument = pPort->pChannelInstrument[bChannel];
    }
    pInstrument = instrument;
    // Rules see the message before it is logged or acted on, and -1 stops it here. For a stack
    // this is asked per member, so one member's refusal does not stop the others.
    if (applyRules && instrument && Hooks.pfnInstrumentRules(this, instrument) == -1)
        return -1;
    if (!bIsSystem) {
        // Keeps the last 128 channel messages; system messages would crowd them out. A message
        // sent to a stack is entered once for each member that passes its rules.
        Recent[dwRecentWrite & 127] = Message;
        dwRecentWrite = (dwRecentWrite + 1) & 127;
    }
    // Muting stops notes in both directions, but controllers, programs and bends still reach the
    // channel.
    const bool muted = (pPort->dwChannelSlotFlags[bChannel] & kSlotNotesMuted) != 0;
    switch (Message.bStatus & 0xF0) {
    case 0x80:
        if (instrument && !muted)
            NoteOff(instrument, layer);
        break;
    case 0x90:
        if (Message.bData1 == 0)
            Message.bData1 = 12;
        e->MidiMonitor.dwLastNoteOn = PackMessage();
        if (instrument && !muted) {
            if (Message.bData2 == 0)
                NoteOff(instrument, layer);
            else
                NoteOn(instrument, layer);
        }
        break;
    case 0xB0:
        ControlChange();
        break;
    case 0xC0:
        ProgramChange();
        break;
    case 0xD0:
        if (pChannelBlock)
            ChannelPressure();
        break;
    case 0xE0:
        if (pChannelBlock)
            PitchBend();
        break;
    case 0xF0:
        SystemMessage();
        break;
    default:
        break;
    }
    return 0;
}

// Plays one channel message through the members of a stack in list order, skipping members that
// are disabled, have no instrument or are blocked by a stack rule.
void CMidiProcessor::RouteThroughStack(tStackHead* head)
{
    tStackMember* node = head->pFirst;
    if (!node)
        return;
    // Going through the first member is enough, because a system message acts on the engine and
    // not on single instruments.
    if (bIsSystem) {
        ProcessMessage(node->pInstrument, node, true);
        return;
    }
    const tMidiEventRecord saved = Message;
    const uint32_t port = dwPort;
    // The message is loaded anew for each member, since handling may change it, as a note-on for
    // key 0 does. The index also counts skipped members, so the rule hook gets the position in the
    // list.
    for (uint32_t index = 0; node; node = node->pNext, ++index) {
        LoadMessage(&saved);
        SelectPort(port);
        if (!(node->dwValues[kMemberFlags] & kMemberEnabled) || !node->pInstrument)
            continue;
        if (Hooks.pfnStackRuleBlocks(this, head, index))
            continue;
        ProcessMessage(node->pInstrument, node, true);
    }
}

void CMidiProcessor::NoteOff(void* instrument, tStackMember* layer)
{
    // The key's own release is done before the mono step, and both run even when no voice was
    // playing the key.
    Hooks.pfnNoteOff(this, instrument, Message.bData1, Message.bData2, layer);
    Hooks.pfnMonoNoteOff(this, instrument);
}

// A refused note leaves the monitor counts alone. wVoice is set before the voice-start and
// after-note hooks so that they can read it from the processor.
void CMidiProcessor::NoteOn(void* instrument, tStackMember* layer)
{
    const uint8_t key = Message.bData1;
    const uint8_t velocity = Message.bData2;
    const int32_t voice = Hooks.pfnNoteOn(this, instrument, key, velocity, layer);
    if (voice < 0)
        return;
    wVoice = uint16_t(voice);
    Hooks.pfnVoiceStart(this, voice);
    Hooks.pfnAfterNoteOn(this, instrument);
    tMidiMonitor& m = pEngine->MidiMonitor;
    ++m.bNotesHeld[dwPort][bChannel];
    m.bKeyVelocity[key] = velocity;
    ++m.bKeyNoteOns[key];
    uint8_t& loudest = m.bLoudest[dwPort][bChannel];
    // 254 and 255 are marks rather than velocities, so a new note replaces them even though its
    // velocity is lower.
    if (velocity > loudest || loudest >= 254)
        loudest = velocity;
    m.bAllReleased[dwPort][bChannel] = 0;
}

// Visits the voices in use on the current port and channel, whichever instrument they belong to.
// The update methods therefore depend on the right message or port being loaded.
template <typename F> void CMidiProcessor::ForChannelVoices(F f)
{
    tVoiceRecord* table = pEngine->pVoiceTable;
    if (!table)
        return;
    for (uint32_t i = 0; i < pEngine->dwVoiceTableCount; ++i) {
        tVoiceRecord& v = table[i];
        if (v.wState != int16_t(kVoiceFree) && v.wPort == dwPort && v.wChannel == bChannel)
            f(v);
    }
}

// ---------------------------------------------------------------------------------
// Controllers

void CMidiProcessor::WalkChain(uint32_t c, uint32_t v)
{
    tLumoraEngine* e = pEngine;
    const uint32_t ch = bChannel;
    // Each slot on the chain takes the new value in its own form. The limit ends the walk if the
    // links run in a circle.
    uint32_t* link = BindingChainHead(e, dwPort, c, ch);
    const uint32_t limit = ChainWalkLimit(e);
    for (uint32_t n = 0; link && *link && n < limit; ++n) {
        tParamSlot* s = SlotAt(e, *link);
        if (!s)
            break;
        // bValue means two things: in a plain slot it is the position itself, in a full slot it
        // holds the flags that say how to work out dwValue.
        if (!(s->bBinding & kParamSlotFull)) {
            s->bValue = uint8_t(v);
        } else {
            const uint8_t flags = s->bValue;
            const bool invert = (flags & 0x40) != 0;
            const uint32_t lo = s->dwMinimum, hi = s->dwMaximum;
            // Low bits of 1 mark a slot that works in 0..127; other full slots work in 0..16384.
            // In both, 0x40 inverts, 0x10 limits the value to the range and 0x20 spreads it over
            // the range.
            if ((flags & 7) == 1) {
                uint32_t x = v > 127 ? 127 : v;
                if (invert)
                    x = 127 - x;
                if (flags & 0x10)
                    x = x < lo ? lo : x > hi ? hi : x;
                else if (flags & 0x20)
                    x = lo + uint32_t((int64_t(hi) - lo) * x / 128);
                s->dwValue = x;
            } else {
                uint32_t x;
                bool fromSeven = false;
                // Row 123 is the pitch wheel, whose full 14 bits are in the message; v carries
                // just the upper 7.
                if (c == 123) {
                    x = uint32_t(Message.bData1) + uint32_t(Message.bData2) * 128;
                } else if (flags & kBindSecondKey) {
                    // The arriving half is joined with the stored value of the other controller.
                    // If the high half was last 64 and the low one arrives as 10, the result is 64
                    // x 128 + 10 = 8202.
                    const uint32_t msb = s->bController, lsb = s->bSecondController;
                    x = (c == lsb && c != msb) ? uint32_t(pPort->bControllerTable[msb & 0x7F][ch]) * 128 + v
                                               : v * 128 + pPort->bControllerTable[lsb & 0x7F][ch];
                } else {
                    x = v * 128;
                    fromSeven = true;
                }
                if (invert)
                    x = 16384 - x;
                if (flags & 0x10) {
                    x = x < lo ? lo : x > hi ? hi : x;
                } else if (flags & 0x20) {
                    // The top of a 7-bit controller reaches the top of the range.
                    const uint32_t full = (fromSeven && x == 16384 - 128) ? 16384 : x;
                    // For a range of 0..1000, a 7-bit value of 64 gives 500 and 127 gives 1000.
                    // The signed 64-bit difference lets a minimum above the maximum run the range
                    // backwards.
                    x = lo + uint32_t((int64_t(hi) - lo) * full / 16384);
                }
                s->dwValue = x;
            }
        }
        link = NextBindingLink(s, dwPort, c, ch);
    }
    // Stored even when no slot is bound, because slots with two controllers and the tuning refresh
    // read values back from this table.
    if (c < uint32_t(kControllerRows))
        pPort->bControllerTable[c][ch] = uint8_t(v);
}

void CMidiProcessor::VoiceControllerUpdate(uint32_t controller)
{
    ForChannelVoices([&](tVoiceRecord& v) { Hooks.pfnVoiceController(this, &v, controller); });
}

// Bound slots are served first and do not need the channel rows; everything after the null test
// does. VolumeUpdate follows the voice hook, so a resonance gain changed by the hook goes into the
// voice gain at once.
void CMidiProcessor::ControlChange()
{
    tLumoraEngine* e = pEngine;
    tChannelRows* r = Rows();
    const uint32_t ch = bChannel;
    const uint8_t c = Message.bData1;
    const uint8_t v = Message.bData2;
    e->MidiMonitor.dwLastController = PackMessage();
    // Numbers from 120 up are kept out, since those rows hold the program, the tuning and the
    // wheel.
    if (c < 120)
        WalkChain(c, v);
    if (!r)
        return;
    const bool filterOption = (e->wOptions & kOptionNoControllerFilter) != 0;
    uint32_t& bank = pPort->dwChannelBank[ch];
    const bool bankLocked = (pPort->dwChannelSlotFlags[ch] & kSlotBankLocked) != 0;
    switch (c) {
    case 0:
        // Controller 0 sets the upper 7 bits and 32 the lower: values 1 and 3 make bank 131. The
        // bank takes effect at the next program change.
        if (!bankLocked)
            bank = uint32_t(v) * 128 + (bank & 0x7F);
        break;
    case 32:
        if (!bankLocked)
            bank = (bank & ~0x7Fu) + v;
        break;
    case 1:
    case 2:
    case 4:
        (c == 1 ? r->bModWheel : c == 2 ? r->bBreath : r->bFoot)[ch] = v;
        VoiceControllerUpdate(c);
        VolumeUpdate();
        break;
    case 5:
        r->bPortaTime[ch] = v;
        VolumeUpdate();
        break;
    case 16:
        r->bGeneral1[0][ch] = v;
        VolumeUpdate();
        break;
    case 17:
        r->bGeneral1[1][ch] = v;
        VolumeUpdate();
        break;
    case 65:
        r->bPortaOn[ch] = v;
        VolumeUpdate();
        break;
    case 66:
        r->bSostenuto[ch] = v;
        VolumeUpdate();
        break;
    case 92:
    case 93:
    case 94:
    case 95:
        r->bEffectDepth[c - 91][ch] = v;
        VolumeUpdate();
        break;
    case 6:
        DataEntry(v);
        break;
    case 7:
        r->wVolume[ch] = v;
        VolumeUpdate();
        break;
    case 10:
        r->bPan[ch] = v;
        PanUpdate();
        break;
    case 11:
        r->wExpression[ch] = v;
        VolumeUpdate();
        break;
    case 12:
    case 13:
    case 67:
    case 82:
    case 83:
        (c == 12   ? r->bEffectCtl[0]
         : c == 13 ? r->bEffectCtl[1]
         : c == 67 ? r->bSoftPedal
                   : r->bGeneral5[c - 80])[ch] = v;
        // With the option set these five are still stored, but the voices are not told.
        if (!filterOption)
            VoiceControllerUpdate(c);
        VolumeUpdate();
        break;
    case 18:
    case 19:
    case 80:
    case 81:
        // 80 and 81 reach the voices whatever the option says, while 18 and 19 are neither stored
        // nor passed on when it is set.
        if (c >= 80) {
            r->bGeneral5[c - 80][ch] = v;
            VoiceControllerUpdate(c);
        } else if (!filterOption) {
            r->bGeneral1[c - 16][ch] = v;
            VoiceControllerUpdate(c);
        }
        VolumeUpdate();
        break;
    case 64: {
        r->bSustain[ch] = v;
        ForChannelVoices([&](tVoiceRecord& voice) {
            // State 2 marks a voice held by the pedal and 0 a released one. Pressing the pedal
            // catches released voices that are still sounding if their instrument has piano
            // release; lifting it frees the held ones.
            if (v >= 64) {
                if (voice.wKeyState == 0 && voice.pInstrument && InstrumentPianoRelease(voice.pInstrument))
                    voice.wKeyState = 2;
            } else if (voice.wKeyState == 2) {
                voice.wKeyState = 0;
            }
        });
        VoiceControllerUpdate(64);
        VolumeUpdate();
        break;
    }
    case 91: {
        r->bEffectDepth[0][ch] = v;
        r->bRenderGate[ch] = v;
        r->bProgramChanged[ch] = 0;
        bool sounding = false;
        ForChannelVoices([&](tVoiceRecord&) { sounding = true; });
        if (sounding)
            pPort->bChannelNoteInfo[ch][0] = v;
        VolumeUpdate();
        break;
    }
    case 100:
        // Controller 100 replaces the low 7 bits and 101 the high ones, so 101 = 0 and 100 = 2
        // select coarse tuning in DataEntry.
        r->wRpn[ch] = uint16_t((r->wRpn[ch] & 0x3F80) + v);
        break;
    case 101:
        r->wRpn[ch] = uint16_t(v * 128 + (r->wRpn[ch] & 0x7F));
        break;
    case 121:
        ResetControllers(dwPort, ch);
        break;
    case 123:
        AllNotesOff();
        break;
    default:
        break;
    }
}

// Applies a data value to the parameter chosen in wRpn: 0 bend range, 1 fine tuning, 2 coarse
// tuning. Others are ignored. The channel rows must exist, as there is no test here.
void CMidiProcessor::DataEntry(uint8_t value)
{
    tChannelRows* r = Rows();
    const uint32_t ch = bChannel;
    switch (r->wRpn[ch]) {
    case 0:
        // Twelve semitones is as far as the pitch table reaches. At 12 the factor is 256, and a
        // full downward bend of -8192 x 256 = -2097152 lands exactly on its first entry. Larger
        // values leave the old range in force.
        if (value > 12)
            return;
        r->bBendRange[ch] = value;
        r->wBendRangeFactor[ch] = uint16_t((value * 128 + 3) / 6);
        Rebend();
        return;
    case 1:
        pPort->bControllerTable[121][ch] = value;
        r->bFineTune[ch] = value;
        // The centre lies between 63 and 64, as 63.5 x 2688 = 170688. The value 127 gives +170688,
        // which is about 98 cents when an octave is 2097152.
        r->wFineFactor[ch] = uint16_t(Pitch(int32_t(value) * 2688 - 170688));
        break;
    case 2: {
        const uint8_t v = FoldCoarse(value);
        pPort->bControllerTable[122][ch] = v;
        r->bCoarseTune[ch] = v;
        // Semitone has 8192 as unity, so doubling brings it to the 16384 scale: a value of 64
        // looks up 72 and gives 16384, and 76 gives 32768, an octave up.
        r->wCoarseFactor[ch] = uint16_t(2 * Semitone(v + 8u));
        break;
    }
    default:
        return;
    }
    // Bend is kept apart from tuning so that either can change without working out the other
    // again; the two are multiplied just before the voices are updated.
    r->wTuningFactor[ch] = uint16_t((uint32_t(r->wFineFactor[ch]) * r->wCoarseFactor[ch]) >> 14);
    PitchUpdate((uint32_t(r->wBendFactor[ch]) * r->wTuningFactor[ch]) >> 14);
}

// Volume and pan go back to 90 and 64 along with the other controllers. This writes stored values
// alone and does not itself update sounding voices.
void CMidiProcessor::ResetControllers(uint32_t port, uint32_t ch)
{
    tEnginePort& p = pEngine->Ports[port];
    if (p.pChannelBlock)
        ResetChannelRows(reinterpret_cast<tChannelRows*>(p.pChannelBlock), ch);
    ResetControllerTable(p, ch);
}

void CMidiProcessor::AllNotesOff()
{
    tChannelRows* r = Rows();
    // With sustain at 40 or more the voices pass to the pedal and end when it is lifted; otherwise
    // they are released now, apart from release-trigger voices.
    const bool hold = r->bSustain[bChannel] > 39;
    ForChannelVoices([&](tVoiceRecord& v) {
        if (hold)
            v.wKeyState = 2;
        else if (v.wVelocity >= 0) // release-trigger voices carry a negative velocity
            v.wKeyState = 0;
    });
    tMidiMonitor& m = pEngine->MidiMonitor;
    // The key display has no channel, so it is cleared for all of them, while the counts below are
    // per channel.
    memset(m.bKeyVelocity, 0, sizeof(m.bKeyVelocity));
    m.bNotesHeld[dwPort][bChannel] = 0;
    if (m.bLoudest[dwPort][bChannel] == 254)
        m.bLoudest[dwPort][bChannel] = 255;
    else
        m.bAllReleased[dwPort][bChannel] = 1;
}

void CMidiProcessor::ChannelPressure()
{
    tChannelRows* r = Rows();
    r->bPressure[bChannel] = Message.bData1;
    VoiceControllerUpdate(kPressureController);
    VolumeUpdate();
}

void CMidiProcessor::PitchBend()
{
    tChannelRows* r = Rows();
    const uint32_t ch = bChannel;
    // Slots that work in 14 bits take the whole wheel position from the message; the table row
    // keeps just the upper 7 bits.
    WalkChain(123, Message.bData2);
    // The centre, data 2 of 64 with data 1 of 0, becomes 0, and the range is -8192..8191.
    r->sBendPosition[ch] = int16_t(int32_t(Message.bData2) * 128 + Message.bData1 - 8192);
    Rebend();
}

// Works out the bend again from the stored position, so it serves a moved wheel and a changed
// range alike. With range 2, a full upward bend is 8191 x 43 = 352213, about 2.02 semitones.
void CMidiProcessor::Rebend()
{
    tChannelRows* r = Rows();
    if (!r)
        return;
    const uint32_t ch = bChannel;
    const int32_t f = int32_t(r->sBendPosition[ch]) * int32_t(r->wBendRangeFactor[ch]);
    r->wBendFactor[ch] = uint16_t(Pitch(f));
    PitchUpdate((uint32_t(r->wBendFactor[ch]) * r->wTuningFactor[ch]) >> 14);
}

void CMidiProcessor::SystemMessage()
{
    const uint8_t s = Message.bStatus;
    // Only start (0xFA) and stop (0xFC) matter here. They set or clear bit 0x8 on the host ports
    // that have bit 0x10; other system messages are ignored.
    if (s != 0xFA && s != 0xFC)
        return;
    for (tHostPortRecord& port : pEngine->HostPorts) {
        if (!(port.dwFlags & 0x10))
            continue;
        if (s == 0xFA)
            port.dwFlags |= 0x8;
        else
            port.dwFlags &= ~0x8u;
    }
}

// Chooses the channel's instrument by bank and program. Program 255 empties the channel, the
// stacked bank picks a stack, and any other bank searches the instrument list. When nothing
// matches, the channel keeps what it had.
void CMidiProcessor::ProgramChange()
{
    tLumoraEngine* e = pEngine;
    const uint32_t ch = bChannel;
    uint32_t& flags = pPort->dwChannelSlotFlags[ch];
    if (flags & kSlotProgramLocked)
        return;
    const uint8_t program = Message.bData1;
    WalkChain(120, program);
    void* before = pPort->pChannelInstrument[ch];
    if (program == kProgramNone) {
        pPort->pChannelInstrument[ch] = nullptr;
        flags &= ~kSlotHoldsStack;
    } else if (pPort->dwChannelBank[ch] == e->dwStackedBank) {
        tStackHead* head = &e->pStackHeads[program & 0x7F];
        // An empty stack is not selected. The pointer and the stack bit change together here and
        // below, because ProcessMessage reads the one by the other.
        if (head->pFirst) {
            pPort->pChannelInstrument[ch] = head;
            flags |= kSlotHoldsStack;
        }
    } else {
        void* found = nullptr;
        uint32_t guard = 0;
        // The first match in list order wins, and the count ends the search if the list runs in a
        // circle. A hidden instrument is passed over unless the message carries the flag that lets
        // it through a paused engine.
        for (void* r = e->pFirstInstrumentK; r && guard < 0x10000; r = InstrumentNextKernel(r), ++guard) {
            if (InstrumentProgram(r) != program ||
                (InstrumentBank(r) & 0x7FFFFFFF) != pPort->dwChannelBank[ch])
                continue;
            if ((InstrumentFlagWord(r) & InstrumentFields::kInstrHidden) &&
                !(Message.dwFlags & kMidiEvenPaused))
                continue;
            found = r;
            break;
        }
        if (found) {
            pPort->pChannelInstrument[ch] = found;
            flags &= ~kSlotHoldsStack;
            InstrumentOnChannel(found, dwPort, ch);
        }
    }
    if (Rows())
        Rows()->bProgramChanged[ch] = 1;
    // The channel's voices are released even when the program was not found or is the same as
    // before.
    ForChannelVoices([](tVoiceRecord& v) { v.wKeyState = 0; });
    if (pPort->pChannelInstrument[ch] != before)
        QueueNotify(uint32_t(Message.bStatus) + uint32_t(Message.bData1) * 256 +
                    uint32_t(Message.bData2) * 65536);
}

// Adds a notice for the windows. No lock is taken, so two threads must not be in here at once; a
// full ring loses the notice without a count.
void CMidiProcessor::QueueNotify(uint32_t value)
{
    tNotifyRing& ring = pEngine->NotifyRing;
    const uint32_t write = ring.dwWrite & kRingMask;
    const uint32_t next = (write + 1) & kRingMask;
    if (next == ring.dwRead)
        return;
    tNotifyRecord& rec = ring.Records[write];
    memset(&rec, 0, sizeof(rec));
    rec.wCode = 0;
    rec.dwValue = value;
    rec.wPost = 1;
    MemoryBarrier();
    ring.dwWrite = next;
}

// ---------------------------------------------------------------------------------
// Voice updates

void CMidiProcessor::VolumeUpdate()
{
    tChannelRows* r = Rows();
    const uint32_t ch = bChannel;
    // Adding 1 makes full expression neutral: volume 90 stays 90 at expression 127 and becomes 45
    // at 63.
    const int32_t level = Clamp127(int32_t((uint32_t(r->wExpression[ch]) + 1) * r->wVolume[ch] / 128));
    const uint32_t headroom = g_tables.Headroom[pEngine->wMasterAttn > 16 ? 16 : pEngine->wMasterAttn];
    ForChannelVoices([&](tVoiceRecord& v) {
        int32_t l = level;
        if (v.pLayer)
            l = Clamp127(level * int32_t(static_cast<tStackMember*>(v.pLayer)->dwValues[kMemberVolume]) /
                         128);
        uint32_t g = kVolumeCurve[l];
        // Attenuation is in tenths of a decibel with 16 fraction bits: 0xA0000 is 1 dB per
        // instrument unit, and 0x3C0000 takes a fixed 6 dB off. Shifting by 19 divides by 0.8 dB,
        // so with nothing else added the step is 7. Level 90, curve value 8112, then becomes 8112
        // x 8598 >> 14 = 4257.
        const int64_t atten = (v.pInstrument ? int64_t(InstrumentAttenuation(v.pInstrument)) * 0xA0000 : 0) +
                              Hooks.pfnVoiceAttenuation(this, &v) + 0x3C0000;
        const int64_t s = atten >> 19;
        // From step 119 the voice is silent. A negative step, a boost that outweighs the fixed 6
        // dB, leaves the curve value unchanged.
        if (s >= 119)
            g = 0;
        else if (s >= 0)
            g = (g * g_tables.Attenuation[s]) >> 14;
        g = (g * headroom) >> 15;
        // A voice of a channel pair has its pan side multiplied into the gain, with the unpanned
        // gain kept in wVolumeGain. Pan gains go up to 23241, above the unity of 16384, hence the
        // upper limit.
        if (v.dwVoiceFlags2 & kVf2ChannelPair) {
            v.wVolumeGain = uint16_t(g);
            const uint32_t side = (v.wVoiceFlags & kVfRightChannel) ? v.wPanRight : v.wPanLeft;
            g = (g * side) >> 14;
            if (g > 0x7FFF)
                g = 0x7FFF;
        }
        v.wGainBase = uint16_t(g);
        v.wGain = uint16_t((g * v.wResonanceGain) >> 16);
    });
}

void CMidiProcessor::PanUpdate()
{
    tChannelRows* r = Rows();
    bool anyFollows = false;
    ForChannelVoices([&](tVoiceRecord& v) {
        int32_t p = r->bPan[bChannel];
        if (v.pLayer)
            p = Clamp127(p + int32_t(static_cast<tStackMember*>(v.pLayer)->dwValues[kMemberPan]) - 64);
        // The parameter shifts the channel's pan: below 63 it is added, and from 64 to 126 its
        // excess over 64 is subtracted. With pan 64, a value of 10 gives 74 and a value of 74
        // gives 54. 63 doubles the pan, and 127 doubles it and takes off 127.
        const int32_t q = Hooks.pfnVoicePanParam(this, &v) & 0x7F;
        if (q < 63)
            p = p + q > 127 ? 127 : p + q;
        else if (q == 63)
            p = 2 * p > 127 ? 127 : 2 * p;
        else if (q < 127)
            p = p - (q - 64) < 0 ? 0 : p - (q - 64);
        else
            p = Clamp127(2 * p - 127);
        v.wPanRight = kPanTable[p];
        // The left side reads the same table from the other end, so pan 64 gives 16653 on the
        // right and 16470 on the left.
        v.wPanLeft = kPanTable[127 - p];
        if (v.dwVoiceFlags2 & kVf2ChannelPair)
            anyFollows = true;
    });
    // Paired voices carry their pan inside the gain, so the new pan reaches them through a volume
    // update.
    if (anyFollows)
        VolumeUpdate();
}

// Sets each voice's rate to its base rate times the channel factor, where 16384 leaves it
// unchanged. Voices of a stack member also get that member's tuning.
void CMidiProcessor::PitchUpdate(uint32_t factor)
{
    ForChannelVoices([&](tVoiceRecord& v) {
        uint64_t f = factor;
        if (v.pLayer) {
            const tStackMember* layer = static_cast<tStackMember*>(v.pLayer);
            f = (f * Pitch(int32_t(layer->dwValues[kMemberFine] & 0x7F) * 2688 - 170688)) >> 14;
            // The shift is 13 because Semitone's unity is 8192; a transpose of 64 looks up 72 and
            // changes nothing.
            f = (f * Semitone(FoldCoarse(layer->dwValues[kMemberTranspose] & 0x7F) + 8u)) >> 13;
        }
        const uint32_t rate = uint32_t((uint64_t(v.wBasePitchRate) * f) >> 14);
        v.dwPitchRate = rate;
        v.dwPitchRateOut = rate;
    });
}

// ---------------------------------------------------------------------------------
// Calls from the kernel

void CMidiProcessor::InstrumentOnChannel(void* instrument, uint32_t port, uint32_t channel)
{
    Hooks.pfnInstrumentOnChannel(this, instrument, port, channel);
}

void CMidiProcessor::DropInstrument(void* instrument)
{
    // Waits for a message in progress on another thread to finish with it.
    const bool entered = Enter();
    // Held just long enough for that message to end. If this thread is the one processing it,
    // Enter does not wait.
    Leave(entered);
    if (pInstrument == instrument)
        pInstrument = nullptr;
    if (m_saved.pInstrument == instrument)
        m_saved.pInstrument = nullptr;
    Hooks.pfnDropInstrument(this, instrument);
}

void CMidiProcessor::ReleaseRule(tRuleHeader* rule)
{
    Hooks.pfnReleaseRule(this, rule);
}

namespace {
struct tRefreshJob
{
    void* pInstrument;
    uint8_t bStatus;
    uint32_t dwKind;
};
} // namespace

void CMidiProcessor::RefreshChannelOfInstrument(void* instrument, uint8_t status, uint32_t kind)
{
    tRefreshJob job{instrument, status, kind};
    // The job is a local variable, so RunJob must have finished with it before it returns.
    RunJob(
        [](CMidiProcessor* p, void* context) {
            const auto* j = static_cast<const tRefreshJob*>(context);
            // The message in hand stays as it was for whoever called.
            const tMidiEventRecord message = p->Message;
            void* const instrumentBefore = p->pInstrument;
            const uint32_t port = p->dwPort;
            const uint16_t voice = p->wVoice;
            p->Refresh(j->pInstrument, j->bStatus, j->dwKind);
            // LoadMessage resets the port and wVoice, so these are put back after it.
            p->LoadMessage(&message);
            p->SelectPort(port);
            p->pInstrument = instrumentBefore;
            p->wVoice = voice;
        },
        &job);
}

void CMidiProcessor::Refresh(void* instrument, uint8_t status, uint32_t kind)
{
    for (uint32_t p = 0; p < uint32_t(kEnginePorts); ++p) {
        for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch) {
            tEnginePort& port = pEngine->Ports[p];
            if (port.pChannelInstrument[ch] != instrument || !port.pChannelBlock)
                continue;
            // Loads an empty controller message so that the update methods address this port and
            // channel; it is not dispatched.
            MakeMessage(p, ch, uint8_t(0xB0 | (status & 0x0F)), 0, 0, 0);
            tChannelRows* r = Rows();
            switch (kind) {
            case 1:
                VolumeUpdate();
                break;
            case 2:
                PanUpdate();
                break;
            case 3:
                // Tuning is refreshed by entering the stored value again as if by data entry. The
                // channel's parameter choice stays at the one used here.
                r->wRpn[ch] = 1;
                DataEntry(port.bControllerTable[121][ch]);
                break;
            case 5:
                r->wRpn[ch] = 2;
                DataEntry(port.bControllerTable[122][ch]);
                break;
            default:
                break;
            }
            return;
        }
    }
}

// Brings a newly started note of a stack member up to the channel's present pan, volume and
// tuning. `first` is the first of its voices; the rest are reached through their links.
void CMidiProcessor::RefreshLayerNote(uint16_t first)
{
    tChannelRows* r = Rows();
    tVoiceRecord* table = pEngine->pVoiceTable;
    if (!r || !table)
        return;
    // Pan comes before volume because a paired voice's gain is worked out from its pan values.
    PanUpdate();
    VolumeUpdate();
    const uint32_t count = pEngine->dwVoiceTableCount;
    // Follows the linked voices. The index test ends on a link outside the table, and the count
    // stops links that form a circle.
    for (uint32_t i = first, n = 0; i < count && n < count; ++n) {
        tVoiceRecord& v = table[i];
        // The current values are set straight to their targets, so the note does not glide in from
        // older pan or gain values.
        v.wPanLeftNow = v.wPanLeft;
        v.wPanRightNow = v.wPanRight;
        // The note started in this chunk: its smoothing heads for the refreshed gain.
        v.wVolume = v.wVolumeTarget = v.wGain;
        if (v.lNextLinkedVoice == kNoLinkedVoice)
            break;
        i = uint32_t(v.lNextLinkedVoice);
    }
    const uint32_t ch = bChannel;
    r->wRpn[ch] = 1;
    DataEntry(pPort->bControllerTable[121][ch]);
    r->wRpn[ch] = 2;
    DataEntry(pPort->bControllerTable[122][ch]);
}

namespace {
struct tStoredControllersJob
{
    void* pInstrument;
    uint32_t dwPort;
    uint32_t dwChannel;
};
} // namespace

// Applies the two controller settings stored with an instrument to a channel, then reports the
// instrument as being on that channel. The message in hand is saved around the work, because
// MakeMessage overwrites it.
void CMidiProcessor::ApplyStoredControllers(void* instrument, uint32_t port, uint32_t channel)
{
    if (!instrument || port >= uint32_t(kEnginePorts) || channel >= uint32_t(kMidiChannels))
        return;
    tStoredControllersJob job{instrument, port, channel};
    // Cleared before the job and read after it, so the job must have run by the time RunJob
    // returns.
    m_pushRefused = false;
    RunJob(
        [](CMidiProcessor* p, void* context) {
            const auto* j = static_cast<const tStoredControllersJob*>(context);
            // A refused push is reported once the processor is free again: a box
            // waits for the user.
            if (!p->TryPushState()) {
                p->m_pushRefused = true;
                return;
            }
            const uint8_t* stored = InstrumentBytes(j->pInstrument) + InstrumentFields::kStoredControllers;
            for (int i = 0; i < 2; ++i) {
                const uint8_t controller = stored[2 * i];
                // Each setting is two bytes, and bit 7 of the first marks it as used: 0x87, 0x50
                // sets controller 7 to 80.
                if (!(controller & 0x80))
                    continue;
                p->MakeMessage(j->dwPort, j->dwChannel, 0xB0, controller & 0x7F, stored[2 * i + 1] & 0x7F, 0);
                // Writes the table here as well, so the value is kept for a port without channel
                // rows, where ControlChange is not called.
                if (p->Message.bData1 < 119)
                    p->pPort->bControllerTable[p->Message.bData1][j->dwChannel] = p->Message.bData2;
                if (p->Rows())
                    p->ControlChange();
            }
            p->PopState();
        },
        &job);
    if (m_pushRefused) {
        m_pushRefused = false;
        ReportRefusedPush();
        return;
    }
    InstrumentOnChannel(instrument, port, channel);
}
