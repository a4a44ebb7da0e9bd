/*
 * Answers MIDI messages for the playing rule held in an instrument's block 0. RunModeRule sends
 * the current message to a handler, which keeps its running state in the rule's own data bytes,
 * may queue timed events, and returns -1 for messages it answers itself. Queued events come back
 * through callbacks that look the rule data up again before using it. ModeRulesAfterNoteOn has to
 * follow the note-on, because it records the voice that later releases and glides work on.
 * ModeRuleValue turns the state left by the handlers into a zone value.
 */
#include "engine/core/midi/PerformanceRules.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/InstrumentFields.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/midi/RuleLayouts.h"
#include "engine/core/midi/Portamento.h"
#include "engine/core/midi/RuleStorage.h"

namespace {

// Times in rule data are the low 32 bits of the processor's millisecond clock; spans
// are taken as differences, which stay right across the wrap.
uint32_t Now(const CMidiProcessor* p)
{
    return uint32_t(p->qwTimeMs);
}

bool InRange(uint8_t key, uint8_t low, uint8_t high)
{
    return key >= low && key <= high;
}

// Sounding voices of the instrument whose key is still down (or held by the pedal).
uint32_t KeyedVoices(const CMidiProcessor* p, const void* instrument)
{
    const tLumoraEngine* e = p->pEngine;
    if (!e->pVoiceTable)
        return 0;
    uint32_t n = 0;
    // This counts voice records, not notes: one note sounding on two records adds 2, which
    // StepPattern allows for.
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
        const tVoiceRecord& v = e->pVoiceTable[i];
        if (v.wState != int16_t(kVoiceFree) && v.pInstrument == instrument && v.wKeyState != 0)
            ++n;
    }
    return n;
}

// Block 0's data when it holds `code`; callbacks find their rule this way, as the rule
// may have been changed or removed since the event was added.
uint8_t* ModeRuleData(void* instrument, uint32_t code)
{
    if (!instrument)
        return nullptr;
    CRuleStorage rules = CRuleStorage::Blocks(instrument);
    return rules.Code(0) == code ? rules.Data(0) : nullptr;
}

// A pending event kept in rule data: its node index + 1, 0 for none. It counts only
// while that node is still an active event of the instrument for the key.
int PendingEvent(CMidiProcessor* p, const uint8_t* slot, void* instrument, uint8_t key)
{
    // Storing the index + 1 lets zeroed rule data mean no event. The range check comes before the
    // node is touched, so an out-of-range number in the data never becomes an index.
    const uint32_t stored = ReadU32(slot, 0);
    if (stored == 0 || stored > uint32_t(CRuleEventPool::kNodes))
        return CRuleEventPool::kNone;
    const int node = int(stored - 1);
    if (!p->IsEventPending(node))
        return CRuleEventPool::kNone;
    // The node may have been taken by another event since its index was stored, so instrument and
    // key must still match.
    const tRuleEvent& ev = p->Events.Node(node);
    if (ev.pInstrument != instrument || ev.bData1 != key || ev.bState == kEventCancelled)
        return CRuleEventPool::kNone;
    return node;
}
void SetPending(uint8_t* slot, int node)
{
    WriteU32(slot, 0, node == CRuleEventPool::kNone ? 0 : uint32_t(node + 1));
}

// Releases the note that began at the voice kept in rule data (index + 1), when that
// voice still plays the instrument's key.
void ReleaseKeptVoice(CMidiProcessor* p, void* instrument, const uint8_t* slot, uint8_t key)
{
    const uint32_t stored = ReadU32(slot, 0);
    tLumoraEngine* e = p->pEngine;
    if (stored == 0 || stored > e->dwVoiceTableCount || !e->pVoiceTable)
        return;
    const tVoiceRecord& v = e->pVoiceTable[stored - 1];
    // The record may have passed to another note since the index was kept; without this check that
    // note would be cut off.
    if (v.wState == int16_t(kVoiceFree) || v.pInstrument != instrument || v.wKey != key)
        return;
    p->Hooks.pfnReleaseVoice(p, instrument, int32_t(stored - 1), key);
}

void RunDueNow(CMidiProcessor* p)
{
    // Running the queue handles other messages, so it happens between PushState and PopState. If
    // the push fails, nothing runs here and the events stay queued.
    if (!p->PushState())
        return;
    p->RunDueEvents();
    p->PopState();
}

// ---------------------------------------------------------------------------------
// Patterns

bool SelectPattern(CMidiProcessor* p, uint8_t* d)
{
    using namespace PatternRule;
    // Returns true when the message was a pattern selector, which RunRepetition needs to know. A
    // controller value is spread over the patterns: with 4 patterns, value 100 gives 400 >> 7 = 3.
    // A key counts up from the low select key, and a key past the last pattern gives pattern 0.
    const uint8_t flags = d[kFlags];
    const uint32_t count = std::min<uint32_t>(d[kCount], kMaxPatterns);
    const tMidiEventRecord& m = p->Message;
    uint32_t pattern;
    if ((flags & 2) && p->bIsControlChange && m.bData1 == d[kSelectController])
        pattern = (count * m.bData2) >> 7;
    else if ((flags & 1) && p->bIsNoteOn && InRange(m.bData1, d[kSelectLow], d[kSelectHigh]))
        pattern = uint32_t(m.bData1 - d[kSelectLow]) < count ? uint32_t(m.bData1 - d[kSelectLow]) : 0;
    else
        return false;
    // The zone value is left alone here; StepPattern works it out on its next run.
    d[kCurrent] = uint8_t(pattern);
    d[kStep] = 0;
    return true;
}

// Moves to the next step of the current pattern and stores the middle of the resulting zone. With
// an instrument given, it steps only while exactly one note is keyed, so a note-off among several
// keyed notes changes nothing. `patterns` is the offset of the pattern table, whose rows start
// with their length.
bool StepPattern(CMidiProcessor* p, void* instrument, uint8_t* d, uint32_t patterns, int valueMode)
{
    using namespace PatternRule;
    if (instrument) {
        uint32_t keyed = KeyedVoices(p, instrument);
        // A stereo note takes two voice records, so 2 keyed records count as one note.
        if (InstrumentFlagWord(instrument) & kInstrStereoDim)
            keyed /= 2;
        if (keyed != 1)
            return false;
    }
    const uint32_t count = std::min<uint32_t>(d[kCount], kMaxPatterns);
    uint32_t current = d[kCurrent];
    // The stored pattern number can be beyond the present pattern count, so it is checked before
    // it picks a row.
    if (current >= kMaxPatterns || (count && current >= count))
        current = 0;
    const uint8_t* pattern = d + patterns + current * kPatternBytes;
    const uint32_t length = std::min<uint32_t>(pattern[0], kMaxSteps);
    uint32_t step = d[kStep] + 1u;
    // Past the last step the pattern starts over, or with flag 4 the next pattern begins,
    // returning to pattern 0 after the last one.
    if (step >= length) {
        step = 0;
        if ((d[kFlags] & 4) && count)
            current = (current + 1) % count;
        pattern = d + patterns + current * kPatternBytes;
    }
    // The length is raised to at least 1, since the steps below are taken modulo it and an empty
    // pattern would divide by zero.
    const uint32_t len = std::max<uint32_t>(std::min<uint32_t>(pattern[0], kMaxSteps), 1);
    uint32_t c;
    if (valueMode == 1) {
        // In mode 1 the step's byte names the zone, counted from 1. A byte of 0 wraps to 255,
        // which is out of range below and ends up as zone 0.
        c = uint8_t(pattern[1 + (step % len)] - 1);
    } else {
        // In mode 0 the position of the step is the zone, and steps holding 0 are skipped. The
        // loop gives up after one round, so a pattern of nothing but zeros still ends.
        for (uint32_t n = 0; n < len && pattern[1 + (step % len)] == 0; ++n)
            step = (step + 1) % len;
        c = step;
    }
    d[kCurrent] = uint8_t(current);
    d[kStep] = uint8_t(step % kMaxSteps);
    const uint32_t zones = d[kZones];
    // With 4 zones, zone 2 gives 16 + 64 = 80, the middle of 64 to 95. No zones gives 0 instead of
    // a division by zero.
    d[kZoneValue] = zones == 0 ? 0 : uint8_t(128 / zones / 2 + (c < zones ? c : 0) * 128 / zones);
    return true;
}

// ---------------------------------------------------------------------------------
// kRuleLegato: Legato(Mono) Mode Selection

namespace Legato {
// The fields are packed: the 32-bit kTime starts at offset 7 and kOffDelay at 11, so go through
// ReadU32 and WriteU32 rather than a cast pointer.
constexpr uint32_t kZones = 0, kSource = 4, kSwitchKey = 5, kSwitchController = 6, kTime = 7, kOffDelay = 11;
constexpr uint32_t kLow = 15, kHigh = 16, kLastKey = 17, kZoneValue = 18, kZoneWidth = 19, kState = 24;
// The three keys must stay next to each other, as RunLegato reads them as kKeyA + i.
constexpr uint32_t kKeyA = 28, kKeyB = 29, kKeyC = 30, kLastOffTime = 31;
enum : uint32_t
{
    kSwitchHeld = 0x1,
    kAHeld = 0x2,
    kBHeld = 0x8,
    kCHeld = 0x10,
    kAfterSwitch = 0x20,
};
} // namespace Legato

void OnDelayedNoteOff(CMidiProcessor* p, tRuleEvent* ev);

// Chooses a sample zone from the interval between the last key and the new one. Notes that begin a
// phrase take zones above the interval zones. The state word is changed in a local copy and
// written back once at the end, so a new early return would lose changes.
int RunLegato(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace Legato;
    const tMidiEventRecord& m = p->Message;
    const uint8_t key = m.bData1;
    uint32_t state = ReadU32(d, kState);
    int result = 0;
    if (p->bIsNoteOn && InRange(key, d[kLow], d[kHigh])) {
        bool fresh = KeyedVoices(p, instrument) == 0;
        if (fresh) {
            // A note within kTime ms of the last note-off still counts as connected. The unsigned
            // difference survives the clock's wrap: 0x10 - 0xFFFFFFF0 is 32 ms.
            if (Now(p) - ReadU32(d, kLastOffTime) <= ReadU32(d, kTime))
                fresh = false;
            // The note after a switched one is connected to it even though nothing sounds. The
            // mark is used up here, so it serves a single note.
            if (state & kAfterSwitch) {
                state &= ~kAfterSwitch;
                fresh = false;
            }
        }
        // With the switch held, a key sets the starting point for the next interval and returns
        // -1.
        if (state & kSwitchHeld) {
            state |= kAfterSwitch;
            d[kLastKey] = key;
            d[kZoneValue] = uint8_t(d[kZoneValue] * d[kZoneWidth]);
            result = -1;
        } else {
            uint32_t zone;
            if (fresh) {
                // Start zones follow the interval zones, which reach at most kZones + 15. With 12
                // zones a start takes zone 29, or 30 with key B held, or 31 with key C held; B
                // wins over C.
                zone = ReadU32(d, kZones) + 17 + ((state & kBHeld) ? 1 : (state & kCHeld) ? 2 : 0);
            } else {
                const uint8_t last = d[kLastKey];
                // The interval less one is the zone, and falling intervals are moved up by 16.
                // From key 60, key 64 gives zone 3 and key 56 gives zone 19. A repeated key wraps
                // to 255 and is cut to the last rising zone.
                uint32_t step = uint8_t((key > last ? key - last : last - key) - 1);
                const uint32_t zones = ReadU32(d, kZones);
                if (step > zones - 1)
                    step = zones - 1;
                zone = step + (key < last ? 16 : 0);
                // The previous key gets its note-off kOffDelay ms from now, so the old note
                // overlaps the new one for that long.
                p->AddEvent(uint8_t(0x80 | p->bChannel), last, 0, p->dwPort, m.dwFlags, ReadU32(d, kOffDelay),
                            instrument, nullptr);
            }
            d[kZoneValue] = uint8_t(zone * d[kZoneWidth]);
            d[kLastKey] = key;
        }
    } else if (p->bIsNoteOff && InRange(key, d[kLow], d[kHigh])) {
        WriteU32(d, kLastOffTime, Now(p));
        // With key A held, the release also queues an event due at once, and OnDelayedNoteOff
        // decides whether it becomes a note or is dropped.
        if (state & kAHeld)
            p->AddEvent(m.bStatus, key, m.bData2, p->dwPort, m.dwFlags, 0, instrument, OnDelayedNoteOff);
    } else if (d[kSource] == 0 && p->bIsNoteMessage && key == d[kSwitchKey]) {
        state = p->bIsNoteOn ? state | kSwitchHeld : state & ~kSwitchHeld;
    } else if (d[kSource] != 0 && p->bIsControlChange && key == d[kSwitchController]) {
        state = m.bData2 >= 64 ? state | kSwitchHeld : state & ~kSwitchHeld;
    }
    // This stands outside the chain above, so keys A, B and C are followed even when they lie
    // inside the playing range.
    if (p->bIsNoteMessage) {
        const uint32_t bits[3] = {kAHeld, kBHeld, kCHeld};
        for (uint32_t i = 0; i < 3; ++i) {
            if (key != d[kKeyA + i])
                continue;
            state = p->bIsNoteOn ? state | bits[i] : (p->bIsNoteOff ? state & ~bits[i] : state);
        }
    }
    WriteU32(d, kState, state);
    return result;
}

// ---------------------------------------------------------------------------------
// kRuleRepetition, Repetition Mode, and kRulePattern, Pattern Alternation

int RunRepetition(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace PatternRule;
    const tMidiEventRecord& m = p->Message;
    const uint8_t key = m.bData1;
    // One 32-bit slot per key remembers the held-back note-off, in the form SetPending writes.
    uint8_t* pending = d + kPendingOff + 4u * key;
    if (p->bIsNoteOff && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        // A second note-off for a key whose release is already waiting adds no event, so the
        // pattern does not step twice for one release.
        if (PendingEvent(p, pending, instrument, key) == CRuleEventPool::kNone) {
            const uint8_t status = uint8_t(0x80 | p->bChannel);
            // The held-back note-off keeps its velocity: it chooses the release samples.
            SetPending(pending, p->AddEvent(status, key, m.bData2, p->dwPort, m.dwFlags,
                                            ReadU32(d, kOffDelay), instrument, OnDelayedNoteOff));
        }
        return -1;
    }
    if (p->bIsNoteOn && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        const int node = PendingEvent(p, pending, instrument, key);
        // A new note on a key whose release is still waiting brings that release forward. The
        // callback runs first, so the pattern has stepped before the new note is judged below, and
        // then the event itself is fired.
        if (node != CRuleEventPool::kNone) {
            tRuleEvent& ev = p->Events.Node(node);
            if (ev.pfnCallback)
                ev.pfnCallback(p, &ev);
            p->FireEvent(node, true);
            SetPending(pending, CRuleEventPool::kNone);
        }
        // On a step other than the first the note goes on at once. On step 0 it is queued again
        // kOnDelay ms later and the message itself is answered with -1.
        if (d[kStep] != 0)
            return 0;
        p->AddEvent(m.bStatus, key, m.bData2, p->dwPort, m.dwFlags, ReadU32(d, kOnDelay), instrument,
                    nullptr);
        return -1;
    }
    // Controller 123, MIDI's All Notes Off, is answered with -1 unless it is also the controller
    // that selects patterns.
    if (!SelectPattern(p, d) && p->bIsControlChange && m.bData1 == 123)
        return -1;
    return 0;
}

int RunAlternation(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace PatternRule;
    // The step is taken when a key is released, so the zone value is ready before the next
    // note-on. Flag 8 passes the instrument along, which makes StepPattern wait until just one
    // note is keyed.
    if (p->bIsNoteOff && InRange(p->Message.bData1, d[kKeyLow], d[kKeyHigh]))
        StepPattern(p, (d[kFlags] & 8) ? instrument : nullptr, d, kAlternationPatterns, 1);
    else
        SelectPattern(p, d);
    return 0;
}

// Serves two rules and tells them apart by the code in block 0. It runs before the event is
// delivered, so it can rewrite the event or stop it.
void OnDelayedNoteOff(CMidiProcessor* p, tRuleEvent* ev)
{
    if (uint8_t* d = ModeRuleData(ev->pInstrument, kRuleLegato)) {
        // When no key of the instrument is down any more, the note-off turns into a note-on of the
        // last key at zone value 127. While other notes are keyed, the event is dropped.
        if (KeyedVoices(p, ev->pInstrument) == 0) {
            ev->bStatus = uint8_t(0x90 | (ev->bStatus & 0x0F));
            ev->bData1 = d[Legato::kLastKey] & 0x7F;
            ev->bData2 = 127;
            d[Legato::kZoneValue] = 127;
        } else {
            ev->bState |= kEventNoDelivery;
        }
        return;
    }
    if (uint8_t* d = ModeRuleData(ev->pInstrument, kRuleRepetition)) {
        // The slot is cleared even when StepPattern declines to step, since this event is done
        // with and the next release needs the slot.
        StepPattern(p, ev->pInstrument, d, PatternRule::kRepetitionPatterns, 0);
        SetPending(d + PatternRule::kPendingOff + 4u * (ev->bData1 & 0x7F), CRuleEventPool::kNone);
        CRuleStorage rules = CRuleStorage::Blocks(ev->pInstrument);
        RefreshRuleLiveArea(p->pEngine, rules.Word(0), d, kRuleBlockData);
    }
}

// ---------------------------------------------------------------------------------
// kRuleTrigger: Controller Triggered

int RunTrigger(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace TriggerRule;
    const tMidiEventRecord& m = p->Message;
    if (!p->bIsControlChange || m.bData1 != d[kController])
        return 0;
    const uint8_t before = d[kPrevious], value = m.bData2;
    // Velocity depends on the time since this controller's last message, so kPreviousTime is
    // updated below for messages that fire nothing as well.
    const uint32_t elapsed = Now(p) - ReadU32(d, kPreviousTime);
    const uint32_t count = std::min<uint32_t>(ReadU32(d, kCount), kMaxTriggers);
    bool fired = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* t = d + kTriggers + i * kTriggerBytes;
        const uint8_t threshold = t[0], falling = t[1], divisor = t[2], key = t[3], noteOff = t[4],
                      fixed = t[5];
        // A trigger fires when the value crosses or lands on its threshold, coming from the other
        // side. With threshold 64, a rise from 60 to 64 fires, and so does a fall from 70 to 64,
        // but a fall from 64 to 63 does not.
        const bool fires =
            falling ? (before > threshold && threshold >= value) : (before < threshold && threshold <= value);
        if (!fires)
            continue;
        // After a pause of more than 256 ms the elapsed time says nothing about the speed of the
        // move, so a trigger without a fixed velocity takes it as 1 ms.
        uint64_t e = elapsed;
        if (e > 256 && fixed == 0xFF)
            e = 1;
        // A divisor of 0 counts as 1.
        const uint64_t slope = 100u / (divisor ? divisor : 1u);
        // Faster moves play louder. With divisor 10, 5 ms give 5 * 10 + 25 = 75 and velocity 52,
        // and 1 ms gives 92. The cut at 126 keeps the velocity at 1 or more, as MIDI reads a
        // note-on with velocity 0 as a note-off.
        uint8_t velocity = uint8_t(127 - std::min<uint64_t>(126, e * slope + 25));
        if (fixed != 0xFF) {
            // The fixed velocity applies to a jump over the full range, such as a switch going
            // from 0 to 127; smaller moves keep the velocity worked out from the time.
            const uint8_t jump = uint8_t(falling ? before - value : value - before);
            if (jump == 127)
                velocity = fixed;
            // Controller 64 is the sustain pedal. A note-on trigger that comes within 50 ms of the
            // pedal's last message is skipped.
            if (m.bData1 == 64 && elapsed <= 50 && !noteOff)
                continue;
        }
        const uint8_t status = uint8_t((noteOff ? 0x80 : 0x90) | p->bChannel);
        p->AddEvent(status, key, velocity, p->dwPort, m.dwFlags, 0, instrument, nullptr);
        fired = true;
    }
    // The queue runs once, after the loop, so all triggers crossed by this message are queued
    // before the first one plays.
    if (fired)
        RunDueNow(p);
    d[kPrevious] = value;
    WriteU32(d, kPreviousTime, Now(p));
    return 0;
}

// ---------------------------------------------------------------------------------
// kRuleBuilder: Rule Builder

bool TransformByRule(CMidiProcessor* p, const uint8_t* entry)
{
    // Rewrites the current message when it fits the entry and returns whether it did. Match type 0
    // takes note-offs; the other types compare the upper half of the status byte.
    const tMidiEventRecord& m = p->Message;
    const uint8_t matchType = entry[0], type = entry[1];
    if (matchType == 0 ? !p->bIsNoteOff : (m.bStatus & 0xF0) != type)
        return false;
    if (!InRange(m.bData1, entry[2], entry[3]) || !InRange(m.bData2, entry[4], entry[5]))
        return false;
    const uint32_t flags = ReadU32(entry, 12);
    uint8_t d1, d2;
    // Without a flag the value is moved from the input range to the output range and cut at the
    // output's top. With input from 60 and output from 36, key 65 becomes 41. Flag 0x2 wins over
    // 0x4.
    if (flags & 0x2)
        d1 = m.bData1;
    else if (flags & 0x4)
        d1 = m.bData2;
    else
        d1 = std::min<uint8_t>(entry[9], uint8_t(m.bData1 + entry[8] - entry[2]));
    // Flag 0x8 copies the first byte after its own change, so d1 has to be worked out first.
    if (flags & 0x8)
        d2 = d1;
    else if (flags & 0x10)
        d2 = m.bData2;
    else
        d2 = std::min<uint8_t>(entry[11], uint8_t(m.bData2 + entry[10] - entry[4]));
    // m refers to the processor's own message, so both bytes are ready before a new message is
    // made.
    p->MakeMessage(p->dwPort, p->bChannel, uint8_t(entry[7] & 0xF0), d1, d2, m.dwFlags);
    return true;
}

int RunBuilder(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace BuilderRule;
    const uint32_t count = std::min<uint32_t>(ReadU32(d, kCount), kMaxEntries);
    if (!p->PushState())
        return 0;
    int result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are tried in the order given by the kOrder bytes, not by their place in the
        // table, and the first one that matches ends the search. An index beyond the table is
        // skipped.
        const uint32_t index = d[kOrder + i];
        if (index >= kMaxEntries)
            continue;
        const uint8_t* entry = d + kEntries + index * kEntryBytes;
        if (!TransformByRule(p, entry))
            continue;
        // An output type of 7 makes no message, yet the result is still -1, so such an entry
        // silences what it matches.
        if (entry[6] != 7)
            p->ProcessMessage(instrument, nullptr, false);
        result = -1;
        break;
    }
    // The original message comes back here, and the early returns above this point must not skip
    // it once PushState has succeeded.
    p->PopState();
    return result;
}

// ---------------------------------------------------------------------------------
// kRuleTremolo: Mando-Tremolo

void OnTremoloRepeat(CMidiProcessor* p, tRuleEvent* ev);
void OnRepeatRelease(CMidiProcessor* p, tRuleEvent* ev);

uint8_t* PendingRepeat(uint8_t* d, uint8_t key)
{
    return d + TremoloRule::kPendingRepeat + 4u * key;
}

// A note-on schedules the key's first repeat, and OnTremoloRepeat then schedules the next one each
// time it runs. The velocity stored for a key doubles as the mark that the key is down, which the
// rate controller relies on.
int RunTremolo(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace TremoloRule;
    const tMidiEventRecord& m = p->Message;
    const uint8_t key = m.bData1;
    if (p->bIsNoteOn && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        // A repeat still waiting means the key was struck again without a note-off between, so the
        // voice of its last note is released first.
        if (PendingEvent(p, PendingRepeat(d, key), instrument, key) != CRuleEventPool::kNone)
            ReleaseKeptVoice(p, instrument, d + kLastVoice + 4u * key, key);
        // The counter runs from 0 to kNoteAlternation - 1, so 3 gives 1, 2, 0, 1. An alternation
        // of 0 or 1 keeps it at 0.
        const uint8_t next = uint8_t(d[kNoteCounter] + 1);
        d[kNoteCounter] = next >= d[kNoteAlternation] ? 0 : next;
        d[kHeldVelocity + key] = m.bData2;
        const uint32_t interval = ReadU32(d, kInterval);
        int node = CRuleEventPool::kNone;
        // An interval of 0 means no repeats; node then stays kNone and the slot is cleared below.
        if (interval)
            node = p->AddEvent(m.bStatus, key, m.bData2, p->dwPort, m.dwFlags, interval, instrument,
                               OnTremoloRepeat);
        SetPending(PendingRepeat(d, key), node);
        return 0;
    }
    if (p->bIsNoteOff && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        p->CancelKeyEvents(instrument, key);
        SetPending(PendingRepeat(d, key), CRuleEventPool::kNone);
        // Clearing the velocity stops a later rate change from starting this key again.
        d[kHeldVelocity + key] = 0;
        return 0;
    }
    if (p->bIsControlChange && key == d[kRateController]) {
        const uint32_t v = m.bData2;
        uint32_t interval = 0;
        if (v) {
            const uint32_t range = ReadU32(d, kRateRange);
            // A higher controller value shortens the interval in ms. With base 12800, range 6400
            // and value 64 the divisor is 3200 + 12800 - 6400 = 9600 and the interval 208 ms.
            const uint32_t divisor = uint32_t(uint64_t(v) * range / 128) + ReadU32(d, kRateBase) - range;
            interval = divisor ? 2000000u / divisor : 0; // no rate: no repeats
        }
        WriteU32(d, kInterval, interval);
        // Repeats already waiting are not cancelled here. Each of them runs once more, finds the
        // interval 0 and schedules no successor.
        if (!interval)
            return 0;
        for (uint32_t k = 0; k < 128; ++k) {
            if (!d[kHeldVelocity + k])
                continue;
            const int node = PendingEvent(p, PendingRepeat(d, uint8_t(k)), instrument, uint8_t(k));
            if (node != CRuleEventPool::kNone) {
                tRuleEvent& ev = p->Events.Node(node);
                // A waiting repeat is only brought forward, never put off, so speeding up is heard
                // at once and slowing down starts with the repeat after it.
                ev.qwDueMs = std::min<uint64_t>(ev.qwDueMs, p->qwTimeMs + interval);
            } else {
                // A held key with no repeat waiting, as after the rate was 0, starts again at once
                // with the velocity it was struck with.
                const uint8_t status = uint8_t(0x90 | p->bChannel);
                SetPending(PendingRepeat(d, uint8_t(k)),
                           p->AddEvent(status, uint8_t(k), d[kHeldVelocity + k], p->dwPort, m.dwFlags, 0,
                                       instrument, OnTremoloRepeat));
            }
        }
    }
    return 0;
}

void OnTremoloRepeat(CMidiProcessor* p, tRuleEvent* ev)
{
    using namespace TremoloRule;
    uint8_t* d = ModeRuleData(ev->pInstrument, kRuleTremolo);
    if (!d)
        return;
    const uint8_t key = ev->bData1 & 0x7F;
    // Repeats have their own counter for each key, apart from the note counter that all keys
    // share.
    const uint8_t next = uint8_t(d[kRepeatCounter + key] + 1);
    d[kRepeatCounter + key] = next >= d[kRepeatAlternation] ? 0 : next;
    const uint32_t interval = ReadU32(d, kInterval);
    int node = CRuleEventPool::kNone;
    if (interval) {
        const tRuleEvent copy = *ev;
        node = p->AddEvent(copy.bStatus, copy.bData1, copy.bData2, copy.bPort, copy.dwFlags, interval,
                           copy.pInstrument, OnTremoloRepeat);
    }
    SetPending(PendingRepeat(d, key), node);
    const uint32_t releaseDelay = ReadU32(d, kReleaseDelay);
    if (releaseDelay == 0) {
        // Without a delay the old voice is released now, before this event's own note is
        // delivered.
        ReleaseKeptVoice(p, ev->pInstrument, d + kLastVoice + 4u * key, key);
    } else {
        // The voice is copied because kLastVoice is overwritten when the next note starts, and the
        // delayed release has to end the older one.
        WriteU32(d, kReleaseVoice + 4u * key, ReadU32(d, kLastVoice + 4u * key));
        p->AddEvent(uint8_t(0x80 | (ev->bStatus & 0x0F)), key, 0, ev->bPort, ev->dwFlags, releaseDelay,
                    ev->pInstrument, OnRepeatRelease);
    }
}

void OnRepeatRelease(CMidiProcessor* p, tRuleEvent* ev)
{
    // The event only carries the time. Its note-off is not delivered; the voice kept in
    // kReleaseVoice is released instead, if it still plays this key.
    ev->bState |= kEventNoDelivery;
    if (uint8_t* d = ModeRuleData(ev->pInstrument, kRuleTremolo)) {
        const uint8_t key = ev->bData1 & 0x7F;
        ReleaseKeptVoice(p, ev->pInstrument, d + TremoloRule::kReleaseVoice + 4u * key, key);
    }
}

// ---------------------------------------------------------------------------------
// kRuleMono: Mono Mode

namespace Mono {
using namespace MonoRule;
// The bits can be set together. On a connected note RunMono tests kRetrigger first, then
// kPortamento, then kTransitions, and the first one found decides how the line goes on.
enum : uint16_t
{
    kRetrigger = 0x1,
    kPortamento = 0x2,
    kTransitions = 0x4,
    kChordWindowOn = 0x8,
    kChord = 0x20,
    kFiveZones = 0x40,
};
enum : uint32_t
{
    kIdle = 0,
    kHeld = 1,
    kPedal = 3,
    // Set by a note-off in RunMono and used up by MonoNoteOffFollowUp, which plays the return to
    // the previous key.
    kReturnPending = 65537,
};
// Lies outside the MIDI keys 0 to 127, since 0 is a real key and cannot mean none.
constexpr uint8_t kNoKey = 0xFF;
} // namespace Mono

void OnMonoRelease(CMidiProcessor* p, tRuleEvent* ev);

// Searches downward from the previous key first and then upward, so a lower held key wins whatever
// its distance: from 60, with 48 and 62 held, it returns 48. The previous key itself is not
// considered.
uint8_t NearestHeldKey(const uint8_t* d)
{
    using namespace Mono;
    const uint8_t prev = d[kPreviousKey];
    if (ReadU32(d, kHeldCount) == 0)
        return prev;
    const int start = prev > 127 ? 127 : prev;
    for (int k = start - 1; k >= 1; --k)
        if (d[kHeldVelocity + uint32_t(k)])
            return uint8_t(k);
    for (int k = start + 1; k <= 126; ++k)
        if (d[kHeldVelocity + uint32_t(k)])
            return uint8_t(k);
    return kNoKey;
}

// The sounding note ends at once, even under the pedal.
void ReleaseSounding(CMidiProcessor* p, void* instrument, const uint8_t* d)
{
    // The flag is set on the current message just for the release and then put back, so the rest
    // of the message's handling does not see it.
    const uint32_t saved = p->Message.dwFlags;
    p->Message.dwFlags |= kMidiReleaseAll;
    const uint32_t stored = ReadU32(d, Mono::kSoundingVoice);
    const tLumoraEngine* e = p->pEngine;
    if (stored && stored <= e->dwVoiceTableCount && e->pVoiceTable) {
        const tVoiceRecord& v = e->pVoiceTable[stored - 1];
        if (v.wState != int16_t(kVoiceFree) && v.pInstrument == instrument)
            p->Hooks.pfnReleaseVoice(p, instrument, int32_t(stored - 1), uint8_t(v.wKey));
    }
    p->Message.dwFlags = saved;
}

// The key the line's sounding voice plays: the target of its last glide, else the key
// that started it.
uint8_t LineKey(const uint8_t* d)
{
    return d[Mono::kPreviousKey] != Mono::kNoKey ? d[Mono::kPreviousKey] : d[Mono::kCurrentKey];
}

// The first voice of the mono line's sounding note, or -1 when that record no longer
// plays the line's note: a one-shot that ended frees it, a steal hands it to another
// note (of another instrument, or of this one on another key, channel or port), and
// none of those may be retuned by a glide.
int32_t SoundingVoice(const CMidiProcessor* p, void* instrument, const uint8_t* d)
{
    const uint32_t stored = ReadU32(d, Mono::kSoundingVoice);
    const tLumoraEngine* e = p->pEngine;
    if (stored == 0 || stored > e->dwVoiceTableCount || !e->pVoiceTable)
        return -1;
    const tVoiceRecord& v = e->pVoiceTable[stored - 1];
    if (v.wState == int16_t(kVoiceFree) || v.pInstrument != instrument || v.wKey != LineKey(d) ||
        v.wChannel != p->bChannel || v.wPort != p->dwPort)
        return -1;
    return int32_t(stored - 1);
}

// Turns overlapping keys into one line. flags, state and held are local copies written back at the
// end, while the key fields in `d` change at once; functions called in between therefore still
// read the old stored state and count.
int RunMono(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace Mono;
    tMidiEventRecord& m = p->Message;
    const uint8_t key = m.bData1;
    uint16_t flags = ReadU16(d, kFlags);
    uint32_t state = ReadU32(d, kState);
    uint32_t held = std::min<uint32_t>(ReadU32(d, kHeldCount), 128);
    const uint8_t* params = d + ExpressionParams::kAt;
    int result = 0;
    if (p->bIsNoteOn && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        bool legato = state == kHeld || state == kPedal;
        // held counts keys, not note-ons: a key that is already marked down does not count twice.
        if (!d[kHeldVelocity + key])
            held = std::min<uint32_t>(held + 1, 128);
        d[kHeldVelocity + key] = m.bData2;
        if ((flags & kChordWindowOn) && legato) {
            // A note soon after the previous one belongs to a chord and plays beside it instead of
            // continuing the line. With a window of 30 ms, notes at 1000 and 1020 ms form a chord.
            // Once set, kChord keeps further notes in the chord.
            if (Now(p) - ReadU32(d, kLastNoteOnTime) <= ReadU32(d, kChordWindow) || (flags & kChord)) {
                legato = false;
                flags |= kChord;
            }
        } else {
            flags &= ~kChord;
        }
        // A line whose note is gone (a one-shot that ended, a stolen voice) has nothing
        // to glide: the key starts it afresh.
        if (legato && (flags & kPortamento) && SoundingVoice(p, instrument, d) < 0)
            legato = false;
        const uint8_t current = d[kCurrentKey];
        if (legato && (flags & kPortamento)) {
            const uint32_t up = ReadU32(d, kMaxUp), down = ReadU32(d, kMaxDown);
            // A limit of 0 means any distance may glide. With kMaxUp at 12, 60 to 72 glides and 60
            // to 73 starts a new note.
            if ((key > current && up && uint32_t(key - current) > up) ||
                (key < current && down && uint32_t(current - key) > down)) {
                // The note ends now and its voices count as the oldest, taken first.
                const int32_t first = SoundingVoice(p, instrument, d);
                ReleaseSounding(p, instrument, d);
                tLumoraEngine* e = p->pEngine;
                // n bounds the walk by the size of the voice table, so voices linked in a ring
                // cannot keep it going for ever.
                for (int32_t i = first, n = 0; i >= 0 && uint32_t(i) < e->dwVoiceTableCount &&
                                               uint32_t(n) < e->dwVoiceTableCount && e->pVoiceTable;
                     ++n) {
                    tVoiceRecord& v = e->pVoiceTable[i];
                    v.dwSamplesPlayed = 0xFFFFFF;
                    i = v.lNextLinkedVoice == kNoLinkedVoice ? -1 : v.lNextLinkedVoice;
                }
                legato = false;
            }
        }
        WriteU32(d, kLastNoteOnTime, Now(p));
        WriteU32(d, kClearedAtNoteOn, 0);
        if (legato && (flags & kRetrigger)) {
            const uint32_t delay = ReadU32(d, kRetriggerDelay);
            if (delay == 0) {
                ReleaseSounding(p, instrument, d);
            } else {
                // The voice is kept apart because ModeRulesAfterNoteOn puts the new note's voice
                // in kSoundingVoice before the delay is over.
                WriteU32(d, kReleaseVoice, ReadU32(d, kSoundingVoice));
                p->AddEvent(uint8_t(0x80 | p->bChannel), 0, 0, p->dwPort, kMidiReleaseAll, delay, instrument,
                            OnMonoRelease);
            }
            d[kCurrentKey] = key;
        } else if (legato && (flags & kPortamento)) {
            // The glide starts where the line now is: at the target of the last glide, or at the
            // key that began it if there was none.
            const uint8_t origin = d[kPreviousKey] != kNoKey ? d[kPreviousKey] : d[kOriginKey];
            StartGlide(p, SoundingVoice(p, instrument, d), current, origin, key, m.bData2, params);
            d[kOriginKey] = origin;
            d[kPreviousKey] = key;
            // The sounding voice carries on at a new pitch, so no new note may start. kCurrentKey
            // is left as it is because it still names the key the voice began with.
            result = -1;
        } else if (legato && (flags & kTransitions)) {
            ReleaseSounding(p, instrument, d);
            // Phase 1 or 4 tells ModeRulesAfterNoteOn to play the transition. With five zones,
            // phase 4 marks a move downward or to the same key; otherwise it is phase 1.
            WriteU16(d, kPhase, uint16_t(((flags & kFiveZones) && current >= key) ? 4 : 1));
            d[kPreviousKey] = current;
            d[kCurrentKey] = key;
        } else if (!legato) {
            // A fresh line has no glide target yet, and its own key is the origin of the first
            // glide.
            d[kCurrentKey] = key;
            d[kPreviousKey] = kNoKey;
            d[kOriginKey] = key;
            WriteU16(d, kPhase, 0);
            state = state == kPedal ? kPedal : kHeld;
            d[kLastVelocity] = m.bData2;
        }
    } else if (p->bIsNoteOff && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        // This key is not counted as down, for instance after a reset, so its note-off must not
        // lower the count.
        if (!d[kHeldVelocity + key]) {
            result = -1;
        } else {
            held = held ? held - 1 : 0;
            d[kHeldVelocity + key] = 0;
            const tChannelRows* rows = p->Rows();
            // Without channel rows the pedal counts as up.
            const bool pedalUp = !rows || rows->bSustain[p->bChannel] < 40;
            const uint8_t current = d[kCurrentKey];
            if ((flags & kPortamento) && !(flags & kChord)) {
                if (key == d[kPreviousKey]) {
                    // The key the line had glided to is let go while others are held, so it glides
                    // back. After 60 then 64, releasing 64 returns to 60 and the voice sounds on,
                    // hence the -1.
                    if (pedalUp && held) {
                        StartGlide(p, SoundingVoice(p, instrument, d), current, key, d[kOriginKey], 255,
                                   params);
                        d[kPreviousKey] = d[kOriginKey];
                        d[kOriginKey] = current;
                        result = -1;
                    } else {
                        state = pedalUp ? kIdle : kPedal;
                    }
                } else {
                    // The key a return glide would go to is gone, so the key that started the
                    // voice takes its place.
                    if (pedalUp && key == d[kOriginKey])
                        d[kOriginKey] = current;
                    if (!held) {
                        if (!pedalUp) {
                            state = kPedal;
                        } else {
                            state = kIdle;
                            const int32_t s = SoundingVoice(p, instrument, d);
                            if (s >= 0 && p->pEngine->pVoiceTable) {
                                const tVoiceRecord& v = p->pEngine->pVoiceTable[s];
                                // The last key let go need not be the one the voice was started
                                // with. m is the processor's message itself, so changing its key
                                // makes the note-off name the key the voice plays.
                                if (v.wKeyState != 0 && v.wState != int16_t(kVoiceFree) && v.wKey != key)
                                    m.bData1 = uint8_t(v.wKey & 0x7F);
                            }
                        }
                    }
                }
            } else if ((flags & kRetrigger) && !(flags & kPortamento)) {
                // Releasing any key other than the current one leaves the line's state as it is.
                if (state == kHeld && key == current)
                    state = pedalUp ? kIdle : kPedal;
            } else if ((flags & kTransitions) && !(flags & (kPortamento | kRetrigger | kChord))) {
                // With five zones and another key still down, the line is to go back to the
                // previous key, which MonoNoteOffFollowUp does once it sees this state.
                if (state == kHeld && key == current)
                    state = pedalUp ? ((held && (flags & kFiveZones)) ? kReturnPending : kIdle) : kPedal;
                if (key != current)
                    m.dwFlags |= kMidiNoRetrigger;
                // NearestHeldKey still reads the count from before this release, but this key's
                // velocity is already 0. When the last key goes, the search therefore finds
                // nothing and gives kNoKey.
                if (key == d[kPreviousKey])
                    d[kPreviousKey] = NearestHeldKey(d);
                if (!held && pedalUp)
                    state = kIdle;
            }
            // Once a chord is down to one key, that key carries the line on. Its voice is looked
            // up so that later glides and releases work on the right note.
            if ((flags & kChord) && held <= 1) {
                flags &= ~kChord;
                if (held == 1)
                    d[kPreviousKey] = kNoKey;
                for (uint32_t k = 0; k < 128; ++k) {
                    if (!d[kHeldVelocity + k])
                        continue;
                    d[kCurrentKey] = d[kOriginKey] = uint8_t(k);
                    const tLumoraEngine* e = p->pEngine;
                    for (uint32_t i = 0; e->pVoiceTable && i < e->dwVoiceTableCount; ++i) {
                        const tVoiceRecord& v = e->pVoiceTable[i];
                        if (v.wState == 1 && v.wKey == k && v.wChannel == p->bChannel &&
                            v.wPort == p->dwPort && v.pInstrument == instrument) {
                            // Stored as index + 1, like the other voice fields of this rule, so
                            // that 0 can mean none.
                            WriteU32(d, kSoundingVoice, i + 1);
                            break;
                        }
                    }
                    break;
                }
                if (flags & kTransitions)
                    d[kPreviousKey] = d[kCurrentKey];
            }
        }
    } else if (p->bIsSustain) {
        if (m.bData2 > 64 && state == kHeld)
            state = kPedal;
        else if (m.bData2 <= 64 && state == kPedal)
            state = kIdle;
    } else if ((flags & kPortamento) && p->bIsControlChange && m.bData1 == 123) {
        // Controller 123, All Notes Off, ends the line, so the next key starts afresh instead of
        // gliding.
        state = kIdle;
        d[kPreviousKey] = kNoKey;
    }
    WriteU16(d, kFlags, flags);
    WriteU32(d, kState, state);
    WriteU32(d, kHeldCount, held);
    return result;
}

void OnMonoRelease(CMidiProcessor* p, tRuleEvent* ev)
{
    // As with the tremolo release, the event is just a timer. Its key is 0, so the real key is
    // read from the voice.
    ev->bState |= kEventNoDelivery;
    if (uint8_t* d = ModeRuleData(ev->pInstrument, kRuleMono)) {
        const uint32_t stored = ReadU32(d, Mono::kReleaseVoice);
        const tLumoraEngine* e = p->pEngine;
        if (stored && stored <= e->dwVoiceTableCount && e->pVoiceTable) {
            const tVoiceRecord& v = e->pVoiceTable[stored - 1];
            if (v.wState != int16_t(kVoiceFree) && v.pInstrument == ev->pInstrument)
                p->Hooks.pfnReleaseVoice(p, ev->pInstrument, int32_t(stored - 1), uint8_t(v.wKey));
        }
    }
}

// The expression filter's rule: always in block 3.
const uint8_t* ExpressionRule(void* instrument)
{
    CRuleStorage rules = CRuleStorage::Blocks(instrument);
    const uint32_t word = rules.Word(kExpressionBlock);
    if ((word & kRuleCodeMask) != kRuleExpression || (word & kRuleBypassed))
        return nullptr;
    return rules.Data(kExpressionBlock);
}

// Plays `key` for the instrument in `phase` (a transition or target note of a legato
// line); the first voice of the note, or -1. The transition note (phase 2) takes no
// expression filter; the notes after it take block 3's.
int32_t PlayPhase(CMidiProcessor* p, void* instrument, uint8_t* d, uint8_t key, uint8_t velocity,
                  uint16_t phase)
{
    // The phase is set before the note starts, because ModeRuleValue derives the zone value from
    // it. MakeMessage replaces the current message, so callers push the state first and read what
    // they need from it beforehand.
    WriteU16(d, MonoRule::kPhase, phase);
    p->MakeMessage(p->dwPort, p->bChannel, 0x90, key, velocity, p->Message.dwFlags);
    const int32_t voice = p->Hooks.pfnNoteOn(p, instrument, key, velocity, nullptr);
    if (voice >= 0)
        p->Hooks.pfnVoiceStart(p, voice);
    if (voice >= 0 && phase != 2)
        if (const uint8_t* x = ExpressionRule(instrument))
            SetUpExpression(p, voice, key, x + ExpressionParams::kAt);
    return voice;
}

} // namespace

// Hands the current message to the handler for `code`. `data` is changed in place, and the
// handler's 0 or -1 is passed back unchanged.
int RunModeRule(CMidiProcessor* p, void* instrument, uint32_t code, uint8_t* data)
{
    switch (code) {
    case kRuleLegato:
        return RunLegato(p, instrument, data);
    case kRuleRepetition:
        return RunRepetition(p, instrument, data);
    case kRulePattern:
        return RunAlternation(p, instrument, data);
    case kRuleTrigger:
        return RunTrigger(p, instrument, data);
    case kRuleTracking:
        if (p->bIsNoteOn) {
            // The tracking rule keeps no state here: a note-on queues an empty event due now and
            // runs the queue at once.
            p->AddEvent(0, 0, 0, p->dwPort, p->Message.dwFlags, 0, instrument, nullptr);
            RunDueNow(p);
        }
        return 0;
    case kRuleBuilder:
        return RunBuilder(p, instrument, data);
    case kRuleTremolo:
        return RunTremolo(p, instrument, data);
    case kRuleMono:
        return RunMono(p, instrument, data);
    default:
        return 0; // "Legato Mode 2" is stored only
    }
}

void ModeRulesAfterNoteOn(CMidiProcessor* p, void* instrument)
{
    const CRuleStorage rules = CRuleStorage::Blocks(instrument);
    const bool bypassed = (rules.Word(0) & kRuleBypassed) != 0;
    const uint8_t key = p->Message.bData1 & 0x7F;
    const uint8_t velocity = p->Message.bData2;
    // Read before PlayPhase can start more notes, so it stays the first voice of the note just
    // played.
    const uint16_t first = p->wVoice;
    if (uint8_t* d = ModeRuleData(instrument, kRuleTremolo); d && !bypassed)
        WriteU32(d, TremoloRule::kLastVoice + 4u * key, uint32_t(first) + 1);
    if (uint8_t* d = ModeRuleData(instrument, kRuleMono); d && !bypassed) {
        using namespace Mono;
        // A key outside the rule's range plays beside the line and never becomes its note.
        if (InRange(key, d[kKeyLow], d[kKeyHigh]))
            WriteU32(d, kSoundingVoice, uint32_t(first) + 1);
        const uint16_t flags = ReadU16(d, kFlags), phase = ReadU16(d, kPhase);
        if ((flags & kTransitions) && (phase == 1 || phase == 4)) {
            if (p->PushState()) {
                const uint8_t prev = d[kPreviousKey] & 0x7F;
                // The transition plays on the previous key: first phase 2 at the last note's
                // velocity, then phase 3 at the new one. The note already started stays the line's
                // sounding voice, since PlayPhase does not store its own.
                PlayPhase(p, instrument, d, prev, d[kLastVelocity], 2);
                PlayPhase(p, instrument, d, prev, velocity, 3);
                p->PopState();
            }
            d[kLastVelocity] = velocity;
            // Back to phase 0 even if the push failed, or the next note would play the transition
            // meant for this one.
            WriteU16(d, kPhase, 0);
        } else if (!(flags & kTransitions) && (flags & kPortamento)) {
            SetUpExpression(p, first, key, d + ExpressionParams::kAt);
        }
    }
    if (const uint8_t* x = ExpressionRule(instrument)) {
        WriteU32(rules.Data(kExpressionBlock), MonoRule::kSoundingVoice, uint32_t(first));
        SetUpExpression(p, first, key, x + ExpressionParams::kAt);
    }
}

// Plays the return to the previous key after a note-off that left kReturnPending. It has to run
// after RunMono has written its state back, and in the other cases it does nothing.
void MonoNoteOffFollowUp(CMidiProcessor* p, void* instrument)
{
    using namespace Mono;
    uint8_t* d = ModeRuleData(instrument, kRuleMono);
    if (!d || (CRuleStorage::Blocks(instrument).Word(0) & kRuleBypassed))
        return;
    if (!(ReadU16(d, kFlags) & kTransitions) || ReadU32(d, kState) != kReturnPending ||
        d[kPreviousKey] == kNoKey)
        return;
    // The state changes before the push, so one note-off is followed up once, whether or not the
    // notes can be played.
    WriteU32(d, kState, kHeld);
    if (!p->PushState())
        return;
    const uint8_t prev = d[kPreviousKey] & 0x7F;
    // Taken now, because PlayPhase replaces the message this velocity comes from.
    const uint8_t offVelocity = p->Message.bData2;
    PlayPhase(p, instrument, d, prev, d[kLastVelocity], 2);
    PlayPhase(p, instrument, d, prev, offVelocity, 3);
    const uint16_t phase = prev < d[kOriginKey] ? 1 : 4;
    // The search starts from kPreviousKey, so it has to come before that field is overwritten
    // below.
    const uint8_t nearest = NearestHeldKey(d);
    const int32_t voice = PlayPhase(p, instrument, d, prev, d[kLastVelocity], phase);
    // The last of the three notes carries the line on. If it got no voice, the old entry stays.
    if (voice >= 0)
        WriteU32(d, kSoundingVoice, uint32_t(voice) + 1);
    d[kPreviousKey] = nearest;
    d[kCurrentKey] = prev;
    WriteU16(d, kPhase, 0);
    p->PopState();
}

void ResetMonoState(uint8_t* d)
{
    using namespace Mono;
    // No key is 0xFF here, not 0. LineKey and the glide code test for that value before they use
    // kPreviousKey.
    d[kPreviousKey] = kNoKey;
    d[kOriginKey] = kNoKey;
    // The retrigger delay (offsets 2 to 5) is a setting, not state: it stays.
    d[0] = d[kCurrentKey] = 0;
    memset(d + 6, 0, 4);
    WriteU16(d, kPhase, 0);
    WriteU32(d, kState, kIdle);
    WriteU32(d, kSoundingVoice, 0);
    WriteU32(d, kLastNoteOnTime, 0);
    WriteU32(d, kClearedAtNoteOn, 0);
    // The count and the 128 velocities describe the same keys and must be cleared together, or
    // later note-offs would bring the count out of step.
    WriteU32(d, kHeldCount, 0);
    memset(d + kHeldVelocity, 0, 128);
    memset(d + kClearedWithState, 0, kClearedBytes);
    d[kLastVelocity] = 0;
}

void ResetInstrumentMonoState(void* instrument)
{
    if (!instrument)
        return;
    CRuleStorage rules = CRuleStorage::Blocks(instrument);
    // Goes through all rule slots, whereas the callbacks above look in block 0.
    for (uint32_t b = 0; b < kRuleSlots; ++b)
        if (rules.Code(b) == kRuleMono)
            ResetMonoState(rules.Data(b));
}

uint8_t ModeRuleValue(const void* instrument, uint32_t key)
{
    if (!instrument)
        return 0;
    key &= 0x7F;
    // Reads only; the storage view hands out writable data for the callbacks' sake.
    const CRuleStorage rules = CRuleStorage::Blocks(const_cast<void*>(instrument));
    // The first slot with a code from kRuleLegato to kRuleMono decides the value, and later slots
    // are not looked at. Codes in that span without a case of their own give 0.
    for (uint32_t b = 0; b < kRuleSlots; ++b) {
        const uint32_t code = rules.Code(b);
        if (code < kRuleLegato || code > kRuleMono)
            continue;
        const uint8_t* d = rules.Data(b);
        switch (code) {
        case kRuleLegato:
            return d[Legato::kZoneValue];
        case kRuleRepetition:
        case kRulePattern:
            return d[PatternRule::kZoneValue];
        case kRuleTremolo: {
            using namespace TremoloRule;
            // While repeats are on, the key's repeat counter picks a zone above those used for
            // single notes. With kNoteAlternation 2, counter 1 and width 16 the value is 3 * 16 +
            // 8 = 56, the middle of zone 3.
            const uint32_t v = ReadU32(d, kInterval) ? uint32_t(d[kRepeatCounter + key]) + d[kNoteAlternation]
                                                     : d[kNoteCounter];
            return uint8_t(v * d[kZoneWidth] + d[kZoneWidth] / 2);
        }
        case kRuleMono: {
            const uint8_t f = d[MonoRule::kFlags];
            if (!(f & 0x4))
                return 0;
            const uint8_t phase = d[MonoRule::kPhase];
            // Gives the middle of the phase's zone, of five zones 25 wide or four 32 wide: phase 2
            // is 62 or 80. Phase 4 is set on a note-on only with five zones.
            return (f & 0x40) ? uint8_t(phase * 25 + 12) : uint8_t(phase * 32 + 16);
        }
        default:
            return 0;
        }
    }
    return 0;
}
