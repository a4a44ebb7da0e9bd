#include "engine/core/midi/PerformanceRules.h"

#include <algorithm>

#include "engine/core/load/InstrumentFields.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/midi/RuleLayouts.h"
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
    const uint32_t stored = ReadU32(slot, 0);
    if (stored == 0 || stored > uint32_t(CRuleEventPool::kNodes))
        return CRuleEventPool::kNone;
    const int node = int(stored - 1);
    if (!p->IsEventPending(node))
        return CRuleEventPool::kNone;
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
    if (v.wState == int16_t(kVoiceFree) || v.pInstrument != instrument || v.wKey != key)
        return;
    p->Hooks.pfnReleaseVoice(p, instrument, int32_t(stored - 1), key);
}

void RunDueNow(CMidiProcessor* p)
{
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
    d[kCurrent] = uint8_t(pattern);
    d[kStep] = 0;
    return true;
}

bool StepPattern(CMidiProcessor* p, void* instrument, uint8_t* d, uint32_t patterns, int valueMode)
{
    using namespace PatternRule;
    if (instrument) {
        uint32_t keyed = KeyedVoices(p, instrument);
        if (InstrumentFlagWord(instrument) & kInstrStereoDim)
            keyed /= 2;
        if (keyed != 1)
            return false;
    }
    const uint32_t count = std::min<uint32_t>(d[kCount], kMaxPatterns);
    uint32_t current = d[kCurrent];
    if (current >= kMaxPatterns || (count && current >= count))
        current = 0;
    const uint8_t* pattern = d + patterns + current * kPatternBytes;
    const uint32_t length = std::min<uint32_t>(pattern[0], kMaxSteps);
    uint32_t step = d[kStep] + 1u;
    if (step >= length) {
        step = 0;
        if ((d[kFlags] & 4) && count)
            current = (current + 1) % count;
        pattern = d + patterns + current * kPatternBytes;
    }
    const uint32_t len = std::max<uint32_t>(std::min<uint32_t>(pattern[0], kMaxSteps), 1);
    uint32_t c;
    if (valueMode == 1) {
        c = uint8_t(pattern[1 + (step % len)] - 1);
    } else {
        for (uint32_t n = 0; n < len && pattern[1 + (step % len)] == 0; ++n)
            step = (step + 1) % len;
        c = step;
    }
    d[kCurrent] = uint8_t(current);
    d[kStep] = uint8_t(step % kMaxSteps);
    const uint32_t zones = d[kZones];
    d[kZoneValue] = zones == 0 ? 0 : uint8_t(128 / zones / 2 + (c < zones ? c : 0) * 128 / zones);
    return true;
}

// ---------------------------------------------------------------------------------
// 4096 Legato(Mono) Mode Selection

namespace Legato {
constexpr uint32_t kZones = 0, kSource = 4, kSwitchKey = 5, kSwitchController = 6, kTime = 7, kOffDelay = 11;
constexpr uint32_t kLow = 15, kHigh = 16, kLastKey = 17, kZoneValue = 18, kZoneWidth = 19, kState = 24;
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
            if (Now(p) - ReadU32(d, kLastOffTime) <= ReadU32(d, kTime))
                fresh = false;
            if (state & kAfterSwitch) {
                state &= ~kAfterSwitch;
                fresh = false;
            }
        }
        if (state & kSwitchHeld) {
            state |= kAfterSwitch;
            d[kLastKey] = key;
            d[kZoneValue] = uint8_t(d[kZoneValue] * d[kZoneWidth]);
            result = -1;
        } else {
            uint32_t zone;
            if (fresh) {
                zone = ReadU32(d, kZones) + 17 + ((state & kBHeld) ? 1 : (state & kCHeld) ? 2 : 0);
            } else {
                const uint8_t last = d[kLastKey];
                uint32_t step = uint8_t((key > last ? key - last : last - key) - 1);
                const uint32_t zones = ReadU32(d, kZones);
                if (step > zones - 1)
                    step = zones - 1;
                zone = step + (key < last ? 16 : 0);
                p->AddEvent(uint8_t(0x80 | p->bChannel), last, 0, p->dwPort, m.dwFlags, ReadU32(d, kOffDelay),
                            instrument, nullptr);
            }
            d[kZoneValue] = uint8_t(zone * d[kZoneWidth]);
            d[kLastKey] = key;
        }
    } else if (p->bIsNoteOff && InRange(key, d[kLow], d[kHigh])) {
        WriteU32(d, kLastOffTime, Now(p));
        if (state & kAHeld)
            p->AddEvent(m.bStatus, key, m.bData2, p->dwPort, m.dwFlags, 0, instrument, OnDelayedNoteOff);
    } else if (d[kSource] == 0 && p->bIsNoteMessage && key == d[kSwitchKey]) {
        state = p->bIsNoteOn ? state | kSwitchHeld : state & ~kSwitchHeld;
    } else if (d[kSource] != 0 && p->bIsControlChange && key == d[kSwitchController]) {
        state = m.bData2 >= 64 ? state | kSwitchHeld : state & ~kSwitchHeld;
    }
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
// 4098 Repetition Mode and 4099 Pattern Alternation

int RunRepetition(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace PatternRule;
    const tMidiEventRecord& m = p->Message;
    const uint8_t key = m.bData1;
    uint8_t* pending = d + kPendingOff + 4u * key;
    if (p->bIsNoteOff && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        if (PendingEvent(p, pending, instrument, key) == CRuleEventPool::kNone) {
            const uint8_t status = uint8_t(0x80 | p->bChannel);
            SetPending(pending, p->AddEvent(status, key, 0, p->dwPort, m.dwFlags, ReadU32(d, kOffDelay),
                                            instrument, OnDelayedNoteOff));
        }
        return -1;
    }
    if (p->bIsNoteOn && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        const int node = PendingEvent(p, pending, instrument, key);
        if (node != CRuleEventPool::kNone) {
            tRuleEvent& ev = p->Events.Node(node);
            if (ev.pfnCallback)
                ev.pfnCallback(p, &ev);
            p->FireEvent(node, true);
            SetPending(pending, CRuleEventPool::kNone);
        }
        if (d[kStep] != 0)
            return 0;
        p->AddEvent(m.bStatus, key, m.bData2, p->dwPort, m.dwFlags, ReadU32(d, kOnDelay), instrument, nullptr);
        return -1;
    }
    if (!SelectPattern(p, d) && p->bIsControlChange && m.bData1 == 123)
        return -1;
    return 0;
}

int RunAlternation(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace PatternRule;
    if (p->bIsNoteOff && InRange(p->Message.bData1, d[kKeyLow], d[kKeyHigh]))
        StepPattern(p, (d[kFlags] & 8) ? instrument : nullptr, d, kAlternationPatterns, 1);
    else
        SelectPattern(p, d);
    return 0;
}

void OnDelayedNoteOff(CMidiProcessor* p, tRuleEvent* ev)
{
    if (uint8_t* d = ModeRuleData(ev->pInstrument, kRuleLegato)) {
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
        StepPattern(p, ev->pInstrument, d, PatternRule::kRepetitionPatterns, 0);
        SetPending(d + PatternRule::kPendingOff + 4u * (ev->bData1 & 0x7F), CRuleEventPool::kNone);
        CRuleStorage rules = CRuleStorage::Blocks(ev->pInstrument);
        RefreshRuleLiveArea(p->pEngine, rules.Word(0), d, kRuleBlockData);
    }
}

// ---------------------------------------------------------------------------------
// 4100 Controller Triggered

int RunTrigger(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace TriggerRule;
    const tMidiEventRecord& m = p->Message;
    if (!p->bIsControlChange || m.bData1 != d[kController])
        return 0;
    const uint8_t before = d[kPrevious], value = m.bData2;
    const uint32_t elapsed = Now(p) - ReadU32(d, kPreviousTime);
    const uint32_t count = std::min<uint32_t>(ReadU32(d, kCount), kMaxTriggers);
    bool fired = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* t = d + kTriggers + i * kTriggerBytes;
        const uint8_t threshold = t[0], falling = t[1], divisor = t[2], key = t[3], noteOff = t[4], fixed = t[5];
        const bool fires = falling ? (before > threshold && threshold >= value)
                                   : (before < threshold && threshold <= value);
        if (!fires)
            continue;
        uint64_t e = elapsed;
        if (e > 256 && fixed == 0xFF)
            e = 1;
        // A divisor of 0 counts as 1.
        const uint64_t slope = 100u / (divisor ? divisor : 1u);
        uint8_t velocity = uint8_t(127 - std::min<uint64_t>(126, e * slope + 25));
        if (fixed != 0xFF) {
            const uint8_t jump = uint8_t(falling ? before - value : value - before);
            if (jump == 127)
                velocity = fixed;
            if (m.bData1 == 64 && elapsed <= 50 && !noteOff)
                continue;
        }
        const uint8_t status = uint8_t((noteOff ? 0x80 : 0x90) | p->bChannel);
        p->AddEvent(status, key, velocity, p->dwPort, m.dwFlags, 0, instrument, nullptr);
        fired = true;
    }
    if (fired)
        RunDueNow(p);
    d[kPrevious] = value;
    WriteU32(d, kPreviousTime, Now(p));
    return 0;
}

// ---------------------------------------------------------------------------------
// 4102 Rule Builder

bool TransformByRule(CMidiProcessor* p, const uint8_t* entry)
{
    const tMidiEventRecord& m = p->Message;
    const uint8_t matchType = entry[0], type = entry[1];
    if (matchType == 0 ? !p->bIsNoteOff : (m.bStatus & 0xF0) != type)
        return false;
    if (!InRange(m.bData1, entry[2], entry[3]) || !InRange(m.bData2, entry[4], entry[5]))
        return false;
    const uint32_t flags = ReadU32(entry, 12);
    uint8_t d1, d2;
    if (flags & 0x2)
        d1 = m.bData1;
    else if (flags & 0x4)
        d1 = m.bData2;
    else
        d1 = std::min<uint8_t>(entry[9], uint8_t(m.bData1 + entry[8] - entry[2]));
    if (flags & 0x8)
        d2 = d1;
    else if (flags & 0x10)
        d2 = m.bData2;
    else
        d2 = std::min<uint8_t>(entry[11], uint8_t(m.bData2 + entry[10] - entry[4]));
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
        const uint32_t index = d[kOrder + i];
        if (index >= kMaxEntries)
            continue;
        const uint8_t* entry = d + kEntries + index * kEntryBytes;
        if (!TransformByRule(p, entry))
            continue;
        if (entry[6] != 7)
            p->ProcessMessage(instrument, nullptr, false);
        result = -1;
        break;
    }
    p->PopState();
    return result;
}

// ---------------------------------------------------------------------------------
// 4103 Mando-Tremolo

void OnTremoloRepeat(CMidiProcessor* p, tRuleEvent* ev);
void OnRepeatRelease(CMidiProcessor* p, tRuleEvent* ev);

uint8_t* PendingRepeat(uint8_t* d, uint8_t key)
{
    return d + TremoloRule::kPendingRepeat + 4u * key;
}

int RunTremolo(CMidiProcessor* p, void* instrument, uint8_t* d)
{
    using namespace TremoloRule;
    const tMidiEventRecord& m = p->Message;
    const uint8_t key = m.bData1;
    if (p->bIsNoteOn && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        if (PendingEvent(p, PendingRepeat(d, key), instrument, key) != CRuleEventPool::kNone)
            ReleaseKeptVoice(p, instrument, d + kLastVoice + 4u * key, key);
        const uint8_t next = uint8_t(d[kNoteCounter] + 1);
        d[kNoteCounter] = next >= d[kNoteAlternation] ? 0 : next;
        d[kHeldVelocity + key] = m.bData2;
        const uint32_t interval = ReadU32(d, kInterval);
        int node = CRuleEventPool::kNone;
        if (interval)
            node = p->AddEvent(m.bStatus, key, m.bData2, p->dwPort, m.dwFlags, interval, instrument, OnTremoloRepeat);
        SetPending(PendingRepeat(d, key), node);
        return 0;
    }
    if (p->bIsNoteOff && InRange(key, d[kKeyLow], d[kKeyHigh])) {
        p->CancelKeyEvents(instrument, key);
        SetPending(PendingRepeat(d, key), CRuleEventPool::kNone);
        d[kHeldVelocity + key] = 0;
        return 0;
    }
    if (p->bIsControlChange && key == d[kRateController]) {
        const uint32_t v = m.bData2;
        uint32_t interval = 0;
        if (v) {
            const uint32_t range = ReadU32(d, kRateRange);
            const uint32_t divisor = uint32_t(uint64_t(v) * range / 128) + ReadU32(d, kRateBase) - range;
            interval = divisor ? 2000000u / divisor : 0; // no rate: no repeats
        }
        WriteU32(d, kInterval, interval);
        if (!interval)
            return 0;
        for (uint32_t k = 0; k < 128; ++k) {
            if (!d[kHeldVelocity + k])
                continue;
            const int node = PendingEvent(p, PendingRepeat(d, uint8_t(k)), instrument, uint8_t(k));
            if (node != CRuleEventPool::kNone) {
                tRuleEvent& ev = p->Events.Node(node);
                ev.qwDueMs = std::min<uint64_t>(ev.qwDueMs, p->qwTimeMs + interval);
            } else {
                const uint8_t status = uint8_t(0x90 | p->bChannel);
                SetPending(PendingRepeat(d, uint8_t(k)), p->AddEvent(status, uint8_t(k), d[kHeldVelocity + k], p->dwPort,
                                                                     m.dwFlags, 0, instrument, OnTremoloRepeat));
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
    const uint8_t next = uint8_t(d[kRepeatCounter + key] + 1);
    d[kRepeatCounter + key] = next >= d[kRepeatAlternation] ? 0 : next;
    const uint32_t interval = ReadU32(d, kInterval);
    int node = CRuleEventPool::kNone;
    if (interval) {
        const tRuleEvent copy = *ev;
        node = p->AddEvent(copy.bStatus, copy.bData1, copy.bData2, copy.bPort, copy.dwFlags, interval, copy.pInstrument,
                           OnTremoloRepeat);
    }
    SetPending(PendingRepeat(d, key), node);
    const uint32_t releaseDelay = ReadU32(d, kReleaseDelay);
    if (releaseDelay == 0) {
        ReleaseKeptVoice(p, ev->pInstrument, d + kLastVoice + 4u * key, key);
    } else {
        WriteU32(d, kReleaseVoice + 4u * key, ReadU32(d, kLastVoice + 4u * key));
        p->AddEvent(uint8_t(0x80 | (ev->bStatus & 0x0F)), key, 0, ev->bPort, ev->dwFlags, releaseDelay, ev->pInstrument,
                    OnRepeatRelease);
    }
}

void OnRepeatRelease(CMidiProcessor* p, tRuleEvent* ev)
{
    ev->bState |= kEventNoDelivery;
    if (uint8_t* d = ModeRuleData(ev->pInstrument, kRuleTremolo)) {
        const uint8_t key = ev->bData1 & 0x7F;
        ReleaseKeptVoice(p, ev->pInstrument, d + TremoloRule::kReleaseVoice + 4u * key, key);
    }
}

} // namespace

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
            p->AddEvent(0, 0, 0, p->dwPort, p->Message.dwFlags, 0, instrument, nullptr);
            RunDueNow(p);
        }
        return 0;
    case kRuleBuilder:
        return RunBuilder(p, instrument, data);
    case kRuleTremolo:
        return RunTremolo(p, instrument, data);
    default:
        // "Legato Mode 2" is stored only; "Mono Mode" does not run yet.
        return 0;
    }
}

void ModeRulesAfterNoteOn(CMidiProcessor* p, void* instrument)
{
    if (uint8_t* d = ModeRuleData(instrument, kRuleTremolo)) {
        const CRuleStorage rules = CRuleStorage::Blocks(instrument);
        if (!(rules.Word(0) & kRuleBypassed))
            WriteU32(d, TremoloRule::kLastVoice + 4u * (p->Message.bData1 & 0x7F), uint32_t(p->wVoice) + 1);
    }
}
