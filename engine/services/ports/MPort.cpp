/*
 * Wraps one MIDI port of the engine: it sends MIDI, puts instruments on the port's channels,
 * decides which channels and stack members sound, and mirrors the port's four rule slots. Channel
 * state lives in the engine's port record, which stays null for a port number out of range, so
 * most methods test it before touching a channel. Loads and attaches pass their arguments through
 * the engine's single LoadRequest block, so that block must be filled before the engine call that
 * reads it. Rule changes go to the engine first and are then read back by RefreshRules, which
 * keeps the local copies that SaveState writes out. Mute and solo are stored as wishes here and
 * turned into engine flags by SetChannelMute and ApplySolo.
 */
#include "engine/services/ports/MPort.h"

#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineControlInstruments.h"
#include "engine/core/base/EngineControlKernel.h"
#include "engine/core/base/EngineControlRules.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/load/FileHandler.h"
#include "engine/core/midi/MidiDevices.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/services/instruments/EngineInstrumentData.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/access/MsgServer.h"
#include "engine/services/access/XSEngine.h"
#include "utils/LoadPaths.h"
#include "utils/MemoryReader.h"

namespace {

constexpr uint32_t kRuleStateHeaderBytes = 28;
// Four slots of 16 bytes each, the step used wherever a slot is packed or unpacked.
constexpr uint32_t kRuleSlotBytes = 64;
constexpr uint32_t kPortRuleWord2Max = 0x2000;
// Lies outside the 7-bit program range 0 to 127, so it cannot be mistaken for a real program.
constexpr uint8_t kProgramClear = 255;
constexpr uint32_t kMemberMuteValue = 6;
constexpr uint32_t kMemberSoloValue = 7;
constexpr uint32_t kMemberActive = 0x2;
constexpr uint32_t kReleaseChannel = 1;
constexpr uint32_t kReleaseMember = 2;

// Copying through memcpy lets the 32-bit words sit at unaligned addresses in a saved block. The
// bytes keep the machine's own order.
void Put32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}
uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

bool ValidChannel(int channel)
{
    return channel >= 0 && channel < kMidiChannels;
}

} // namespace

CMPort::CMPort(int port, CXSEngine* client)
    : m_engine(client ? client->GetEngine() : nullptr), m_port(port), m_lastResult(0),
      m_instrumentList(client ? client->GetInstrumentList() : nullptr), m_client(client),
      m_portRecord(nullptr)
{
    memset(m_solo, 0, sizeof(m_solo));
    memset(m_mute, 0, sizeof(m_mute));
    memset(&m_message, 0, sizeof(m_message));
    m_message.bPort = uint8_t(port);
    memset(m_ruleSlots, 0, sizeof(m_ruleSlots));
    // A port number out of range, or a missing engine, leaves the record null. The object can
    // still be used, with channel queries answering null, false or 0.
    if (m_engine && port >= 0 && port < kEnginePorts)
        m_portRecord = &m_engine->Ports[port];
    // Has to come last: it needs the port record, and it relies on the slots having been zeroed so
    // that their data pointers start as null.
    RefreshRules(true);
}

CMPort::~CMPort()
{
    // The slots own their data buffers, which RefreshRules allocates with new[].
    for (tPortRuleSlot& s : m_ruleSlots) {
        delete[] s.pData;
        s.pData = nullptr;
    }
}

// ---- channel state ---------------------------------------------------------------

CLXInstrument* CMPort::GetChannelInstrument(int channel)
{
    // The port record holds the engine's own instrument pointer, and the list turns it into the
    // matching wrapper object.
    if (!m_portRecord || !m_instrumentList || !ValidChannel(channel))
        return nullptr;
    return m_instrumentList->FindByEngineData(m_portRecord->pChannelInstrument[channel]);
}

bool CMPort::IsChannelFree(int channel) const
{
    // Without a port record or with a bad channel number this is false as well, so false does not
    // prove that the channel holds an instrument.
    return m_portRecord && ValidChannel(channel) && !m_portRecord->pChannelInstrument[channel];
}

bool CMPort::IsPortActive() const
{
    return m_portRecord && m_portRecord->dwOpenCount != 0;
}

void CMPort::SetChannelFlags(int channel, uint32_t bits, bool on)
{
    if (!m_portRecord || !ValidChannel(channel))
        return;
    uint32_t& f = m_portRecord->dwChannelSlotFlags[channel];
    f = on ? (f | bits) : (f & ~bits);
}

uint32_t CMPort::GetChannelFlags(int channel) const
{
    return (m_portRecord && ValidChannel(channel)) ? m_portRecord->dwChannelSlotFlags[channel] : 0;
}

void CMPort::SetChannelBank(int channel, uint32_t value)
{
    if (m_portRecord && ValidChannel(channel))
        m_portRecord->dwChannelBank[channel] = value;
}

uint8_t* CMPort::GetControllerTable()
{
    return m_portRecord ? &m_portRecord->bControllerTable[0][0] : nullptr;
}

// Returns the state left by the previous poll and stores the one for the next, so new activity
// shows one poll late. After an event, the first poll stores 0xFF, the second returns 0xFF and
// stores 0xFE, and the third returns 0xFE if nothing more came in. Each call changes the state, so
// two pollers of one channel would take events from each other.
uint8_t CMPort::PollChannelActivity(int channel)
{
    if (!m_engine || !m_portRecord || !ValidChannel(channel))
        return 0;
    uint8_t& activity = m_engine->MidiMonitor.bActivity[m_port][channel];
    uint8_t& fresh = m_engine->MidiMonitor.bNewActivity[m_port][channel];
    const uint8_t was = activity;
    if (fresh) {
        activity = 0xFF;
        fresh = 0;
    } else {
        activity = 0xFE;
    }
    return was;
}

bool CMPort::IsChannelSoloed(int channel, CLXInstrument* stack, CLXInstrument* member) const
{
    if (stack) {
        uint32_t v = 0;
        // A member whose value cannot be read counts as not soloed. When a stack is given, the
        // channel's own solo flag is not consulted.
        return stack->GetStackMemberValue(member, kMemberSoloValue, &v) && v != 0;
    }
    return ValidChannel(channel) && m_solo[channel] != 0;
}

bool CMPort::IsChannelMuted(int channel, CLXInstrument* stack, CLXInstrument* member) const
{
    if (stack) {
        uint32_t v = 0;
        return stack->GetStackMemberValue(member, kMemberMuteValue, &v) && v != 0;
    }
    return ValidChannel(channel) && m_mute[channel] != 0;
}

bool CMPort::IsAnySoloActive() const
{
    return m_client && m_client->IsSoloActive() > 0;
}

// Numbers from 120 up are rows of the port's controller table here, not plain MIDI controllers:
// SendControllerTable sends rows 121 and 122 as fine and coarse tuning, for which 64 is the centre
// of the 0 to 127 range.
float CMPort::GetControllerDefault(int controller, bool gmDefaults)
{
    if (gmDefaults) {
        switch (controller) {
        case 7:
            return 127.0f;
        case 10:
        case 121:
        case 122:
            return 64.0f;
        default:
            return 0.0f;
        }
    }
    switch (controller) {
    case 5:
    case 10:
    case 121:
    case 122:
        return 64.0f;
    case 7:
        return 90.0f;
    case 11:
        return 127.0f;
    case 12:
    case 13:
    case 80:
    case 81:
    case 82:
    case 83:
    case 94:
    case 95:
        return 120.0f;
    case 123:
        return 8191.0f;
    default:
        return 0.0f;
    }
}

// The learn words belong to the engine's MIDI monitor, which the client reads.
int32_t CMPort::LearnController(int clear)
{
    return m_client ? m_client->LearnController(clear) : -1;
}

int32_t CMPort::LearnEvent(int clear)
{
    return m_client ? m_client->LearnEvent(clear) : -1;
}

// ---- MIDI ------------------------------------------------------------------------

bool CMPort::SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2, uint32_t, uint32_t flags)
{
    // A status byte has its top bit set, so a data byte passed in its place is refused. The port
    // range is tested here because the number is narrowed to a byte below.
    if (!m_engine || !m_engine->pKernel || !m_engine->pMidiProcessor || m_port < 0 ||
        m_port >= kEnginePorts || !(status & 0x80))
        return false;
    // A record of the call's own: the port is used from UI threads and the loader.
    tMidiEventRecord rec = {};
    rec.bStatus = status;
    rec.bData1 = uint8_t(data1 & 0x7F);
    rec.bData2 = uint8_t(data2 & 0x7F);
    rec.bPort = uint8_t(m_port);
    rec.dwFlags = flags;
    m_message = rec;
    // Played by the render between two blocks while audio runs, at once otherwise.
    m_engine->pMidiProcessor->ProcessMessageNow(&rec);
    return m_lastResult == 0;
}

bool CMPort::SendProgramChange(int channel, int program, uint32_t options)
{
    if (!m_engine || !ValidChannel(channel))
        return false;
    // Must be read before the message goes out. Afterwards the channel already shows the new
    // instrument, and ReleaseChannelEffects is given both the old and the new one.
    CLXInstrument* old = GetChannelInstrument(channel);
    tMidiEventRecord rec = {};
    rec.bStatus = uint8_t(0xC0 | channel);
    // Masking would turn the clear value 255 into 127, a real program, so it is passed through
    // unchanged.
    rec.bData1 = program == kProgramClear ? kProgramClear : uint8_t(program & 0x7F);
    rec.bPort = uint8_t(m_port);
    // Maps the caller's option bits to record flags: bit 1 gives 3 instead of 1, bit 2 adds 0x8
    // and bit 4 adds 0x20. Options 5 become 0x23, and options 7 become 0x2B.
    rec.dwFlags = (options & 1) ? 3 : 1;
    if (options & 2)
        rec.dwFlags |= 0x8;
    if (options & 4)
        rec.dwFlags |= 0x20;
    m_lastResult = uint16_t(SendStrevelMidi(m_engine, &rec));
    if (m_instrumentList)
        m_instrumentList->ReleaseChannelEffects(m_port, channel, old, GetChannelInstrument(channel));
    return m_lastResult == 0;
}

void CMPort::ClearPrograms()
{
    for (int c = 0; c < kMidiChannels; ++c)
        SendProgramChange(c, kProgramClear, 7);
}

void CMPort::ApplyControllerTable(const uint8_t* table)
{
    if (!m_portRecord || !table || !m_engine || !m_engine->pKernel || !m_engine->pMidiProcessor)
        return;
    // The whole table is one piece of work for the processor: while audio runs, the
    // render plays it between two blocks rather than one tick per message.
    struct tApply
    {
        CMPort* pPort;
        const uint8_t* pTable;
    } apply{this, table};
    // The context points into this stack frame, so the code relies on RunJob having finished the
    // job before it returns.
    m_engine->pMidiProcessor->RunJob(
        [](CMidiProcessor*, void* context) {
            const auto* a = static_cast<const tApply*>(context);
            a->pPort->SendControllerTable(a->pTable);
        },
        &apply);
}

// Compares each table row with the port's live one and sends a row for all 16 channels as soon as
// one entry differs, so an unchanged table sends nothing. Rows 0 to 118 go out as controllers, row
// 120 as program changes, and 121 and 122 as tuning. Row 119 is not sent.
void CMPort::SendControllerTable(const uint8_t* table)
{
    // The table is laid out by controller first and channel second, so row 7 starts at byte 112
    // with 16 channels.
    auto row = [&](int r) { return table + r * kMidiChannels; };
    auto differs = [&](int r) {
        return memcmp(row(r), m_portRecord->bControllerTable[r], kMidiChannels) != 0;
    };
    for (int r = 0; r <= 118; ++r)
        if (differs(r))
            for (int c = 0; c < kMidiChannels; ++c)
                SendShortMessage(uint8_t(0xB0 | c), uint8_t(r), row(r)[c], 0, 0);
    if (differs(120))
        for (int c = 0; c < kMidiChannels; ++c)
            SendShortMessage(uint8_t(0xC0 | c), row(120)[c], 0, 0, 0);
    for (int r = 121; r <= 122; ++r) {
        if (!differs(r))
            continue;
        // Registered parameter 1 (fine tune) or 2 (coarse tune), then its data entry.
        for (int c = 0; c < kMidiChannels; ++c) {
            // Controllers 100 and 101 select the parameter by the low and high part of its number,
            // and controller 6 then sets its value, so the order matters. A value of 64 in row 121
            // goes out as 100=1, 101=0, 6=64.
            SendShortMessage(uint8_t(0xB0 | c), 100, uint8_t(r - 120), 0, 0);
            SendShortMessage(uint8_t(0xB0 | c), 101, 0, 0, 0);
            SendShortMessage(uint8_t(0xB0 | c), 6, row(r)[c], 0, 0);
        }
    }
}

// ---- solo and mute ---------------------------------------------------------------

void CMPort::ReleaseNotes(uint32_t kind, int channel, void* instrument)
{
    EngineCtl::PushResetEvent(m_engine, kind, uint32_t(m_port), uint32_t(channel), instrument);
}

// Handles three cases. If the member is itself a stack, the solo is passed to each of its members.
// If a stack is given, the solo is stored on that one member. Otherwise it is stored for the
// channel.
void CMPort::SetChannelSolo(bool on, int channel, CLXInstrument* stack, CLXInstrument* member)
{
    if (!ValidChannel(channel))
        return;
    if (member && member->IsStack()) {
        size_t it = 0;
        // The instrument passed as member becomes the stack of the inner calls. Those calls ask
        // the client to work out solo again, which is why this branch returns without doing so.
        for (CLXInstrument* m = member->GetFirstStackMember(&it); m; m = member->GetNextStackMember(&it))
            SetChannelSolo(on, channel, member, m);
        m_solo[channel] = on ? 1 : 0;
        return;
    }
    if (stack) {
        // Switching one member off also drops the channel's own solo, while switching one on
        // leaves the channel's flag as it was.
        if (!on)
            m_solo[channel] = 0;
        stack->SetStackMemberValue(member, kMemberSoloValue, on ? 1 : 0);
    } else {
        m_solo[channel] = on ? 1 : 0;
    }
    if (m_client)
        m_client->UpdateSolo();
}

// The last argument has two meanings: with a stack it is the member to mute, without one it is the
// instrument on the channel, used just to look for soloed members. The mute value is stored in
// both cases, even when the audible state does not change.
void CMPort::SetChannelMute(bool on, int channel, CLXInstrument* stack, CLXInstrument* x)
{
    if (!ValidChannel(channel))
        return;
    const bool soloActive = IsAnySoloActive();
    if (stack) {
        stack->SetStackMemberValue(x, kMemberMuteValue, on ? 1 : 0);
        uint32_t solo = 0;
        stack->GetStackMemberValue(x, kMemberSoloValue, &solo);
        const bool silencedBySolo = !solo && soloActive;
        // Unmuting must not make a member heard while a solo elsewhere silences it. The cleared
        // mute value is already stored, so ApplySolo can act on it once the solo ends.
        if (!on && silencedBySolo)
            return;
        stack->SetStackMemberFlags(x, kMemberActive, !on);
        // Clearing the active flag is paired with a release event for that member's notes.
        if (on && x)
            ReleaseNotes(kReleaseMember, channel, x->GetHandle());
        return;
    }
    m_mute[channel] = on ? 1 : 0;
    bool memberSoloed = false;
    if (x && x->IsStack()) {
        size_t it = 0;
        // One soloed member is enough to keep the whole channel from counting as silenced by solo,
        // even when the channel's own solo flag is off.
        for (CLXInstrument* m = x->GetFirstStackMember(&it); m; m = x->GetNextStackMember(&it))
            memberSoloed |= IsChannelSoloed(channel, x, m);
    }
    const bool silencedBySolo = !m_solo[channel] && soloActive && !memberSoloed;
    if (!on && silencedBySolo)
        return;
    SetChannelFlags(channel, kChannelSilenced, on);
    if (on) {
        ReleaseNotes(kReleaseChannel, channel, nullptr);
        if (m_engine) {
            // Clears what PollChannelActivity would report, so the next poll of a freshly muted
            // channel returns 0 rather than a leftover 0xFF or 0xFE.
            m_engine->MidiMonitor.bActivity[m_port][channel] = 0;
            m_engine->MidiMonitor.bNewActivity[m_port][channel] = 0;
        }
    }
}

// A solo can sit on the channel or on a member of the stack it holds, so both places are searched,
// and the first hit ends the search.
bool CMPort::HasSolo() const
{
    for (int c = 0; c < kMidiChannels; ++c) {
        if (m_solo[c])
            return true;
        if (!m_portRecord || !m_instrumentList)
            continue;
        CLXInstrument* held = m_instrumentList->FindLoaded(m_portRecord->pChannelInstrument[c]);
        if (!held || !held->IsStack())
            continue;
        size_t it = 0;
        for (CLXInstrument* m = held->GetFirstStackMember(&it); m; m = held->GetNextStackMember(&it))
            if (IsChannelSoloed(c, held, m))
                return true;
    }
    return false;
}

// Turns the stored solo and mute values into engine flags, first for the members of a stack and
// then for the channel. It does not alter the stored values, so calling it with soloActive 0
// brings back the plain mute state.
void CMPort::ApplySolo(int soloActive)
{
    if (!m_portRecord)
        return;
    for (int c = 0; c < kMidiChannels; ++c) {
        CLXInstrument* held =
            m_instrumentList ? m_instrumentList->FindLoaded(m_portRecord->pChannelInstrument[c]) : nullptr;
        bool soloedMember = false;
        if (held && held->IsStack()) {
            size_t it = 0;
            for (CLXInstrument* m = held->GetFirstStackMember(&it); m; m = held->GetNextStackMember(&it)) {
                const bool muted = IsChannelMuted(c, held, m);
                const bool soloed = IsChannelSoloed(c, held, m);
                // Without a solo, a member's own mute decides. With one, a member stays active if
                // it is soloed and not muted, so mute wins over solo on the same member.
                if (!soloActive) {
                    held->SetStackMemberFlags(m, kMemberActive, !muted);
                    if (muted)
                        ReleaseNotes(kReleaseMember, c, m->GetHandle());
                } else if (!soloed || muted) {
                    held->SetStackMemberFlags(m, kMemberActive, false);
                    ReleaseNotes(kReleaseMember, c, m->GetHandle());
                } else {
                    held->SetStackMemberFlags(m, kMemberActive, true);
                    // A soloed member cannot be heard through a silenced channel, so the channel
                    // is opened here. The soloedMember flag then keeps the last branch below from
                    // silencing it again.
                    SetChannelFlags(c, kChannelSilenced, false);
                    soloedMember = true;
                }
            }
        }
        if (!soloActive) {
            SetChannelFlags(c, kChannelSilenced, m_mute[c] != 0);
            if (m_mute[c])
                ReleaseNotes(kReleaseChannel, c, nullptr);
        } else if (m_solo[c]) {
            // On a soloed channel the mute still counts: soloed and muted together stay silent.
            SetChannelFlags(c, kChannelSilenced, m_mute[c] != 0);
        } else if (!m_mute[c] && !soloedMember) {
            // Reached when a solo is active elsewhere and neither this channel nor a member of its
            // stack is part of it. The mute array is left alone, so the channel comes back when
            // the solo ends.
            SetChannelFlags(c, kChannelSilenced, true);
            ReleaseNotes(kReleaseChannel, c, nullptr);
        }
    }
}

// ---- instruments on channels -----------------------------------------------------

int CMPort::AttachInstrument(CLXInstrument* instrument, int channel, int order)
{
    if (!instrument || !instrument->GetHandle() || !m_engine)
        return 0;
    // The attach call takes no order argument. The order travels through the engine's load
    // request, so it has to be written before the call.
    reinterpret_cast<tLoadRequest*>(m_engine->LoadRequest)->dwAttachOrder = uint32_t(order);
    EngineCtl::AttachToChannel(m_engine, instrument->GetHandle(), uint32_t(m_port), uint32_t(channel), true);
    EngineCtl::MarkChanged(m_engine, 3);
    if (m_client && (m_engine->dwHostFlags & kHostFlagNotify))
        m_client->NotifyWindows(kNotifyChannelInstrument, uint32_t(channel), 1);
    return 1;
}

// Returns 0 when the channel is already empty or the instrument has no engine handle, otherwise
// the engine's own result.
int CMPort::DetachInstrument(CLXInstrument* instrument, int channel)
{
    if (!instrument || !instrument->GetHandle() || !m_portRecord || !ValidChannel(channel) ||
        !m_portRecord->pChannelInstrument[channel])
        return 0;
    const int32_t result = EngineCtl::AttachToChannel(m_engine, instrument->GetHandle(), uint32_t(m_port),
                                                      uint32_t(channel), false);
    EngineCtl::MarkChanged(m_engine, 3);
    if (m_client && (m_engine->dwHostFlags & kHostFlagNotify))
        m_client->NotifyWindows(kNotifyChannelInstrument, uint32_t(channel), 1);
    return result;
}

// With stackPos -1, or on an empty channel, the instrument takes over the channel through a
// program change. In the other cases it is added next to what the channel already holds, at the
// given position.
int CMPort::AssignInstrument(CLXInstrument* instrument, int channel, int stackPos)
{
    if (!instrument)
        return 1;
    CLXInstrument* held = GetChannelInstrument(channel);
    if (stackPos == -1 || !held) {
        ApplyInstrumentEffects(instrument, channel);
        // A bank of 0xFFFFFFFF, or channel -1, means there is no bank and program to select, so
        // just the effects are applied and the call still returns 1.
        if (channel != -1 && instrument->GetBank() != 0xFFFFFFFFu) {
            // In MIDI a program change picks from the bank chosen before it, so the bank is set
            // first.
            SetChannelBank(channel, instrument->GetBank());
            SendProgramChange(channel, int(instrument->GetProgram()), 5);
            // The low byte of the stack position goes into the top eight flag bits: position 2
            // becomes 0x02000000, and -1 sets all eight.
            if (m_portRecord && ValidChannel(channel))
                m_portRecord->dwChannelSlotFlags[channel] |= uint32_t(stackPos & 0xFF) << 24;
        }
        return 1;
    }
    // Tells whether an instrument is already on the channel, alone or inside its stack, so that it
    // is not attached a second time.
    auto onChannel = [&](CLXInstrument* m) { return m == held || held->IsSameOrMember(m); };
    // A stack is not attached as a whole: its members join the channel one by one, and those
    // already present are skipped together with their effects.
    if (instrument->IsStack()) {
        size_t it = 0;
        for (CLXInstrument* m = instrument->GetFirstStackMember(&it); m;
             m = instrument->GetNextStackMember(&it)) {
            if (onChannel(m))
                continue;
            AttachInstrument(m, channel, stackPos);
            ApplyInstrumentEffects(m, channel);
        }
        return 1;
    }
    if (!onChannel(instrument))
        AttachInstrument(instrument, channel, stackPos);
    // Unlike in the stack case above, the effects are applied even if the instrument was already
    // on the channel.
    ApplyInstrumentEffects(instrument, channel);
    return 1;
}

// Removing the instrument the channel holds clears the program. Removing a member of its stack
// detaches that member and leaves the others playing. An instrument that is not on the channel
// gives 0.
int CMPort::RemoveInstrumentFromChannel(CLXInstrument* instrument, int channel)
{
    CLXInstrument* held = GetChannelInstrument(channel);
    if (!instrument || !held)
        return 0;
    if (instrument == held)
        return SendProgramChange(channel, kProgramClear, 5) ? 1 : 0;
    if (held->IsStack() && held->IsSameOrMember(instrument)) {
        // The effects are released before the detach, with null as the new instrument because
        // nothing takes the member's place.
        if (m_instrumentList)
            m_instrumentList->ReleaseChannelEffects(m_port, channel, instrument, nullptr);
        return DetachInstrument(instrument, channel);
    }
    return 0;
}

// Channel -1 means all 16. A channel that holds an instrument is left untouched, as is one whose
// insert flag is not set.
void CMPort::ClearFreeChannelFlags(int channel)
{
    if (!m_portRecord)
        return;
    for (int c = 0; c < kMidiChannels; ++c) {
        if ((channel != -1 && channel != c) || m_portRecord->pChannelInstrument[c] ||
            !(m_portRecord->dwChannelSlotFlags[c] & kChannelInsertPair))
            continue;
        // The strip byte names an effects bus while the flag is set; without the flag it
        // would name the output pair of the same number, one the user never chose. The
        // free channel goes back to the first pair.
        m_portRecord->dwChannelSlotFlags[c] &= ~kChannelInsertPair;
        m_portRecord->bChannelStrip[c] = 0;
    }
}

// Despite its name this reads: it returns the strip pair of the channel, or of one stack member,
// and reports the insert flag through the pointer. SetChannelMixerValue is the one that writes.
uint32_t CMPort::SetChannelParameter(int channel, uint32_t* insertFlagOut, CLXInstrument* member)
{
    CMixer* mixer = m_client ? m_client->GetMixer() : nullptr;
    if (!mixer) {
        if (insertFlagOut)
            *insertFlagOut = 0;
        return 0;
    }
    // The channel's instrument is looked up just when a member is asked for. A plain channel query
    // passes null for both.
    CLXInstrument* instrument = member ? GetChannelInstrument(channel) : nullptr;
    return mixer->GetChannelStripPair(m_port, channel, insertFlagOut, instrument, member);
}

bool CMPort::SetChannelMixerValue(int channel, uint32_t insertFlag, uint32_t stripPair, CLXInstrument* member)
{
    CMixer* mixer = m_client ? m_client->GetMixer() : nullptr;
    return mixer && mixer->SetChannelStripPair(m_port, channel, insertFlag != 0, stripPair,
                                               GetChannelInstrument(channel), member) != 0;
}

// ---- loading ---------------------------------------------------------------------

const char* CMPort::DescribeLoadError(uint32_t error)
{
    switch (error) {
    case kReadErrNoFile:
        return "the file could not be found or opened";
    case kPortErrPathTooLong:
        return kLoadPathTooLongReason;
    case kEngineErrNoMemory:
        return "there is not enough memory";
    case kEngineErrBudget:
        return "its samples would pass the sample-memory limit";
    default:
        // The reader refuses a file that is not an instrument file of a format it reads,
        // or one whose tables do not hold together.
        return "it is not an instrument file, or it is damaged";
    }
}

// Reuses an instrument that is already loaded if its id matches, and reads the file otherwise. The
// result tells whether an instrument was assigned or loaded.
bool CMPort::LoadOrAssign(const char* path, uint32_t bank, int channel, int index, int patch, int stackPos,
                          const uint8_t* id)
{
    bool done = false;
    // An id of zeros names no instrument (a file whose id could not be read has one, and
    // so has every stack): such a load is always a load of the file.
    static const uint8_t kNoId[16] = {};
    if (id && memcmp(id, kNoId, sizeof(kNoId)) == 0)
        id = nullptr;
    if (id && m_instrumentList && stackPos == -1) {
        if (CLXInstrument* loaded = m_instrumentList->FindByGuid(id)) {
            AssignInstrument(loaded, channel, -1);
            done = true;
        }
    }
    if (!done && id && m_instrumentList && stackPos != -1) {
        // GetNext takes no position, so the list itself holds the place of the walk. Leaving the
        // loop straight after the assignment means nothing done there can disturb it.
        for (CLXInstrument* o = m_instrumentList->GetFirst(); o; o = m_instrumentList->GetNext()) {
            if (memcmp(o->GetGuid(), id, 16) == 0) {
                AssignInstrument(o, channel, stackPos);
                done = true;
                break;
            }
        }
    }
    if (!done)
        done = LoadToChannel(path, channel, index, bank, patch, stackPos);
    // Runs whether or not the load worked. Bank 0 leaves the channel's bank as the steps above set
    // it.
    if (bank != 0 && channel != -1) {
        SetChannelBank(channel, bank);
        // Channel 9 counted from zero is MIDI channel 10, the percussion channel of General MIDI.
        if (bank == 1 && channel == 9)
            SetChannelFlags(9, kChannelDrums, true);
    }
    return done;
}

bool CMPort::LoadToChannel(const char* path, int channel, int index, uint32_t bank, int patch, int stackPos)
{
    if (!m_engine || !path)
        return false;
    const size_t length = strlen(path);
    static_assert(sizeof(tLoadRequest::szPath) == kMaxLoadPathChars + 1, "the one limit on a load's path");
    if (length > kMaxLoadPathChars) {
        // No request can carry the name; the user learns why (the editor checks it where
        // the name is given, an outside program's load ends here).
        m_lastResult = kPortErrPathTooLong;
        return false;
    }
    tLoadRequest request;
    memset(&request, 0, sizeof(request));
    request.dwSize = uint32_t(821 + length);
    // Index -1 asks for the instruments of the whole file, while another value picks one and is
    // cut to a byte.
    if (index == -1)
        request.dwLoadFlags = kLoadAll;
    else
        request.bIndex = uint8_t(index);
    request.dwPort = uint32_t(m_port);
    // Channel -1 becomes 255 here, which AttachLoaded refuses as out of range, so such a load
    // opens the instrument without putting it on a channel.
    request.bChannel = uint8_t(channel);
    request.bPatch = uint8_t(patch);
    request.bBank = uint8_t(bank);
    // Copies the terminating zero too. The length check above and the static_assert guarantee that
    // it fits.
    memcpy(request.szPath, path, length + 1);
    if (stackPos != -1) {
        request.dwLoadFlags |= kLoadStackAttach;
        request.dwAttachOrder = uint32_t(stackPos);
    }
    // Fetched before the load replaces it. When the new instrument joins a stack nothing is
    // replaced, so there are no old effects to release.
    CLXInstrument* old = stackPos == -1 ? GetChannelInstrument(channel) : nullptr;
    const uint16_t result = LoadInstrument(&request);
    // The request block stays in the engine after the load. Clearing the flags keeps a
    // stack-attach request from acting on a later attach that reads the same block.
    reinterpret_cast<tLoadRequest*>(m_engine->LoadRequest)->dwLoadFlags = 0;
    if (old && m_instrumentList)
        m_instrumentList->ReleaseChannelEffects(m_port, channel, old, GetChannelInstrument(channel));
    m_lastResult = result;
    return result == 0;
}

// Hands the request to the engine, puts the new instrument on its channel and then loads its
// effects. The effects step supplies the final result, so a non-zero value can also mean that the
// instrument is loaded but its effects are not.
uint16_t CMPort::LoadInstrument(const tLoadRequest* request)
{
    if (!m_engine || !request)
        return kMsgNoEngine;
    // Copies the full fixed size, so the caller must pass a complete tLoadRequest and not one cut
    // short after its path.
    memcpy(m_engine->LoadRequest, request, kLoadRequestBytes);
    CMsgServer server(m_engine);
    uint16_t result = server.SendCommand(kCmdOpenInstrument, 0, 0);
    if (result == 0)
        AttachLoaded(request);
    EngineCtl::MarkChanged(m_engine, (request->dwLoadFlags & kLoadStackAttach) ? 3 : 1);
    if (result == 0) {
        // The engine's block now carries the ids of what was loaded, while the caller's request
        // still holds the inputs. The code below needs both.
        const tLoadRequest* done = reinterpret_cast<const tLoadRequest*>(m_engine->LoadRequest);
        if (request->dwLoadFlags & kLoadAll) {
            result = LoadAllInstrumentEffects(request->szPath, request->bChannel);
        } else {
            void* loaded = nullptr;
            if (m_instrumentList)
                for (CLXInstrument* o = m_instrumentList->GetFirst(); o; o = m_instrumentList->GetNext())
                    if (uint32_t(uintptr_t(o->GetHandle())) == done->dwLoadedIds[0])
                        loaded = o->GetHandle();
            result = LoadInstrumentEffects(request->szPath, request->bIndex, request->bChannel, loaded, 1,
                                           nullptr);
        }
    }
    if (m_client)
        m_client->NotifyWindows(kNotifyIdsMarked, 0, 1);
    return result;
}

void CMPort::AttachLoaded(const tLoadRequest* request)
{
    // The reader attaches an instrument that was already open; one it has just made is
    // put on the channel here, while the request's flags (stack attach, order) are still
    // in the engine block for the channel-slot control to read.
    const tLoadRequest* done = reinterpret_cast<const tLoadRequest*>(m_engine->LoadRequest);
    const uint32_t channel = request->bChannel;
    if (channel >= uint32_t(kMidiChannels) || !done->dwLoadedIds[0])
        return;
    // At most 512 instruments are looked at, and at most 256 members of a stack below.
    void* handles[512];
    const uint32_t n = EngineInstrumentData::List(m_engine, handles, 512);
    void* loaded = nullptr;
    for (uint32_t i = 0; i < n && !loaded; ++i)
        if (EngineInstrumentData::IsOpenInstrument(m_engine, handles[i]) &&
            uint32_t(uintptr_t(handles[i])) == done->dwLoadedIds[0])
            loaded = handles[i];
    void* held = m_portRecord->pChannelInstrument[channel];
    // Nothing is left to do if the loaded instrument cannot be found or the channel already holds
    // it. The member search below covers the case where it already sits in the channel's stack.
    if (!loaded || held == loaded)
        return;
    void* members[256];
    const uint32_t count = EngineInstrumentData::StackMembers(m_engine, held, members, 256);
    for (uint32_t i = 0; i < count; ++i)
        if (members[i] == loaded)
            return;
    EngineCtl::SetChannelInstrument(m_engine, loaded, uint32_t(m_port), channel);
}

// ---- rules -----------------------------------------------------------------------

void CMPort::RefreshRules(bool initial)
{
    if (!m_portRecord)
        return;
    // The engine's rule read gives the four slots as they are saved; the data comes
    // through the rule-data read.
    uint8_t slots[kRuleSlotBytes] = {};
    EngineCtl::ReadRules(m_engine, m_portRecord, slots);
    for (int i = 0; i < 4; ++i) {
        tPortRuleSlot& s = m_ruleSlots[i];
        // Each packed slot has the id in the low half of its first word and the engine bits in the
        // high half, the size at byte 4 and the spare word at byte 12. Slot 2 starts at byte 32.
        const uint8_t* in = slots + 16 * i;
        const uint32_t size = Get32(in + 4);
        // A buffer is reused while its size stays the same. A new size frees it here so that one
        // of the right length is allocated below; a size of 0 leaves the slot without a buffer.
        if (!initial && size != s.dwSize) {
            delete[] s.pData;
            s.pData = nullptr;
        }
        s.wId = uint16_t(Get32(in));
        s.wEngineBits = uint16_t(Get32(in) >> 16);
        s.dwSize = size;
        // Taken at construction and kept through later refreshes, so SaveRules writes that first
        // value.
        if (initial)
            s.dwSpare = Get32(in + 12);
        if (!s.dwSize)
            continue;
        if (!s.pData)
            s.pData = new uint8_t[s.dwSize]();
        EngineCtl::RuleData(m_engine, m_portRecord, s.wId, s.pData, s.dwSize, false);
    }
}

uint32_t CMPort::RuleData(uint32_t id, void* buffer, uint32_t size, uint32_t write)
{
    const uint32_t result = EngineCtl::RuleData(m_engine, m_portRecord, id, buffer, size, write != 0);
    // A read cannot change the slots, so they are fetched again just after a write that the engine
    // accepted.
    if (write && result)
        RefreshRules(false);
    return result;
}

uint32_t CMPort::AddRule(uint32_t kind, uint32_t size, const void* data)
{
    const uint32_t result = EngineCtl::AddRule(m_engine, m_portRecord, kind, data, size);
    if (result)
        RefreshRules(false);
    return result;
}

uint32_t CMPort::RemoveRule(uint32_t id)
{
    const uint32_t result = EngineCtl::RemoveRule(m_engine, m_portRecord, id);
    if (result)
        RefreshRules(false);
    return result;
}

// The parameter is the bypass setting of one rule: id is the rule's id, cut to 16 bits, and value
// is handed to the engine.
uint32_t CMPort::SetPortParameter(uint32_t id, uint32_t value)
{
    const uint32_t result = EngineCtl::SetRuleBypass(m_engine, m_portRecord, uint16_t(id), value);
    if (result)
        RefreshRules(false);
    return result;
}

uint32_t CMPort::RuleCount() const
{
    uint32_t n = 0;
    // An id of 0 marks an empty slot.
    for (const tPortRuleSlot& s : m_ruleSlots)
        n += s.wId != 0;
    return n;
}

// The returned slot belongs to the port, and a refresh that finds a new size frees its data.
// Callers should not keep the data pointer across a rule change.
const tPortRuleSlot* CMPort::RuleSlot(int i) const
{
    return (i >= 0 && i < 4) ? &m_ruleSlots[i] : nullptr;
}

// The packed slots plus the data of each: two rules with 100 and 20 bytes give 64 + 120 = 184.
uint32_t CMPort::LocalRuleSize() const
{
    uint32_t size = kRuleSlotBytes;
    for (const tPortRuleSlot& s : m_ruleSlots)
        size += s.dwSize;
    return size;
}

uint32_t CMPort::GetRuleStateSize()
{
    return EngineCtl::RuleStorageSize(m_engine, m_portRecord, LocalRuleSize()) + kRuleStateHeaderBytes;
}

void CMPort::Reset(uint32_t flags)
{
    if (!(flags & 0x20))
        return;
    // Each successful removal reads all four slots again, so the next turn tests what the engine
    // holds at that moment.
    for (int i = 0; i < 4; ++i)
        if (m_ruleSlots[i].wId)
            RemoveRule(m_ruleSlots[i].wId);
}

// ---- state -----------------------------------------------------------------------

uint32_t CMPort::GetStateSize()
{
    return GetRuleStateSize() + kPortStateFixedBytes;
}

void CMPort::SaveState(CMemoryReader* cursor)
{
    if (!cursor || !m_portRecord)
        return;
    // The second word, 0x808, is 2056, the same number as kPortStateFixedBytes: these two words
    // plus the controller table. RestoreState does not read it back.
    const uint32_t head[2] = {kPortStateVersion, 0x808};
    cursor->Write(head, 4);
    cursor->Write(head + 1, 4);
    cursor->Write(m_portRecord->bControllerTable, sizeof(m_portRecord->bControllerTable));
    SaveRules(cursor);
}

void CMPort::SaveRules(CMemoryReader* cursor)
{
    if (!cursor)
        return;
    // The first word is the size of the whole block with this header, followed by the upper limit
    // for the second word and the magic that RuleBlockFits looks for. The remaining 16 bytes stay
    // zero.
    uint8_t ruleHeader[kRuleStateHeaderBytes] = {};
    Put32(ruleHeader, GetRuleStateSize());
    Put32(ruleHeader + 4, kPortRuleWord2Max);
    Put32(ruleHeader + 8, kPortRuleMagic);
    cursor->Write(ruleHeader, sizeof(ruleHeader));
    // The data pointer of each slot is written as 0: a restore makes its own copies.
    uint8_t slots[kRuleSlotBytes] = {};
    for (int i = 0; i < 4; ++i) {
        // Packs the id and the engine bits into one word, the reverse of RefreshRules: id 3 with
        // bits 1 becomes 0x00010003.
        Put32(slots + 16 * i, uint32_t(m_ruleSlots[i].wId) | uint32_t(m_ruleSlots[i].wEngineBits) << 16);
        Put32(slots + 16 * i + 4, m_ruleSlots[i].dwSize);
        Put32(slots + 16 * i + 12, m_ruleSlots[i].dwSpare);
    }
    cursor->Write(slots, sizeof(slots));
    // The data follows in slot order with no lengths in between, so a reader has to take them from
    // the sizes in the slots.
    for (const tPortRuleSlot& s : m_ruleSlots)
        if (s.dwSize && s.pData)
            cursor->Write(s.pData, s.dwSize);
}

// The size test comes first because the header words are read right after it. Requiring a total of
// at least 28 lets callers subtract the header size without wrapping below zero, and the upper
// bound keeps the block inside the data given.
bool CMPort::RuleBlockFits(const uint8_t* header, uint32_t size)
{
    if (size < kRuleStateHeaderBytes)
        return false;
    const uint32_t total = Get32(header);
    const uint32_t word2 = Get32(header + 4);
    return Get32(header + 8) == kPortRuleMagic && word2 >= 1 && word2 <= kPortRuleWord2Max &&
           total >= kRuleStateHeaderBytes && total <= size;
}

bool CMPort::RestoreRules(const uint8_t* data, uint32_t size, const uint16_t* channelMasks)
{
    if (!data || !m_portRecord || !RuleBlockFits(data, size))
        return false;
    // The stored total includes the header, so a total of 212 leaves 184 bytes for the slots and
    // their data.
    const uint32_t ruleBytes = Get32(data) - kRuleStateHeaderBytes;
    const uint32_t consumed = EngineCtl::RestoreRules(m_engine, m_portRecord, data + kRuleStateHeaderBytes,
                                                      ruleBytes, channelMasks, data + 12, 0);
    if (consumed)
        RefreshRules(false);
    return consumed != 0;
}

bool CMPort::RestoreState(CMemoryReader* cursor)
{
    if (!cursor || !m_portRecord || cursor->m_nRemaining < 8)
        return false;
    const uint8_t* p = cursor->m_pPosition;
    const uint32_t version = Get32(p);
    // Newer versions are refused. Older ones are accepted, but just their controller table is
    // restored and the cursor stops right after it.
    if (version > kPortStateVersion)
        return false;
    // The whole state is checked before anything is applied: a damaged state changes
    // nothing.
    const uint32_t remaining = cursor->m_nRemaining;
    if (remaining < kPortStateFixedBytes)
        return false;
    const uint8_t* table = p + 8;
    const uint8_t* header = p + kPortStateFixedBytes;
    uint32_t ruleBytes = 0;
    if (version == kPortStateVersion) {
        if (!RuleBlockFits(header, remaining - kPortStateFixedBytes))
            return false;
        ruleBytes = Get32(header) - kRuleStateHeaderBytes;
    }
    // The table and header pointers were taken from the start of the state, so they stay correct
    // while the cursor moves on.
    cursor->Skip(int32_t(kPortStateFixedBytes));
    ApplyControllerTable(table);
    if (version == kPortStateVersion) {
        cursor->Skip(int32_t(kRuleStateHeaderBytes));
        uint32_t consumed = EngineCtl::RestoreRules(m_engine, m_portRecord, cursor->m_pPosition, ruleBytes,
                                                    nullptr, header + 12, ruleBytes);
        // Keeps the cursor inside the checked block even if the engine reports more bytes than it
        // was given.
        if (consumed > ruleBytes)
            consumed = ruleBytes;
        cursor->Skip(int32_t(consumed));
        RefreshRules(false);
    }
    // True means that the state was well formed. It is returned even if the engine took no rules
    // from the block.
    return true;
}
