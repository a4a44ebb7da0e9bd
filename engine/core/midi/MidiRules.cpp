// The message rules the MIDI processor runs: a port's key map, an instrument's
// transpose, split and filter rules, a stack's member selection; the rule presets of the
// port controller table; and the scheduled-event pool through which rules send messages
// later. Everything here runs on the thread that holds the processor: no allocation, no
// lock, and every loop bounded by a table size. Rule data may be rewritten by a rule
// control while a message runs, so each read stays inside the data it checks.
#include "engine/core/midi/MidiRules.h"

#include "engine/core/base/InstrumentFields.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/midi/PerformanceRules.h"
#include "engine/core/midi/RuleStorage.h"

namespace {

// The rule in `slot` when it holds `code`, is not bypassed and has `need` data bytes.
uint8_t* RunnableRule(const CRuleStorage& rules, uint32_t slot, uint32_t code, uint32_t need)
{
    // The word is read once, so the code and the bypass bit tested below belong to the same state
    // even if a rule control rewrites the slot meanwhile.
    const uint32_t word = rules.Word(slot);
    if ((word & kRuleCodeMask) != code || (word & kRuleBypassed) || rules.Capacity(slot) < need)
        return nullptr;
    return rules.Data(slot);
}

// Returns -1 to drop the message and 0 to let it go on. Only slot 0 of the port is looked at, and
// a remapped key is written back into the current message, so whatever handles it next sees the
// new key.
int RunPortKeyMap(CMidiProcessor* p, uint32_t port)
{
    if (port >= uint32_t(kEnginePorts))
        return 0;
    CRuleStorage rules = CRuleStorage::Headers(p->pEngine->Ports[port].RuleHeaders);
    const uint8_t* d = RunnableRule(rules, 0, kRuleKeyMap, KeyMapRule::kBytes);
    if (!d)
        return 0;
    tMidiEventRecord& m = p->Message;
    bool drop;
    if (p->bIsControlChange) {
        // Masking the controller number to 7 bits keeps the index inside its 128 entries.
        drop = d[KeyMapRule::kControllerDrop + (m.bData1 & 0x7F)] != 0;
    } else {
        const uint32_t row = p->bIsNoteOff ? 0 : (m.bStatus & 0x7Fu);
        drop = d[KeyMapRule::kStatusDrop + row] != 0;
        if (!drop && p->bIsNoteMessage) {
            // Each channel has its own row of 128 keys: key 60 on channel 2 is read at 128 * 2 +
            // 60 = 316. An entry above 127 drops the note just as the drop mark does, so bData1
            // never receives a value that is no key.
            const uint8_t key = d[KeyMapRule::kKeyMaps + 128 * p->bChannel + (m.bData1 & 0x7F)];
            if (key == KeyMapRule::kDrop || key > 127)
                drop = true;
            else
                m.bData1 = key;
        }
    }
    RefreshRuleLiveArea(p->pEngine, rules.Word(0), d, rules.Capacity(0));
    return drop ? -1 : 0;
}

// "Split MIDI": the note plays at its key and two above, and goes on four above. A key
// pushed past 127 plays nothing.
int RunSplit(CMidiProcessor* p, void* instrument)
{
    if (!p->bIsNoteOn)
        return 0;
    // Playing the copies replaces the current message, so each step starts from this saved record.
    // Key 60 plays 60 and 62 here and goes on as 64; key 125 plays 125 and 127, then 129 is off
    // the keyboard and the result is -1.
    const tMidiEventRecord original = p->Message;
    for (uint32_t step = 0; step < 2; ++step) {
        tMidiEventRecord note = original;
        note.bData1 = uint8_t(original.bData1 + 2 * step);
        if (note.bData1 > 127)
            continue;
        p->LoadMessage(&note);
        // Passing false for applyRules plays the copy without the instrument rules, which would
        // otherwise split it again.
        p->ProcessMessage(instrument, nullptr, false);
    }
    tMidiEventRecord rest = original;
    rest.bData1 = uint8_t(original.bData1 + 4);
    // The last copy is only loaded, not played: with a result of 0 the caller carries on with it
    // as the current message.
    p->LoadMessage(&rest);
    return rest.bData1 > 127 ? -1 : 0;
}

// Runs the rule in slot 0 only. A result of -1 consumes the message; with 0 it goes on, possibly
// with a key changed here.
int RunInstrumentRules(CMidiProcessor* p, void* instrument)
{
    CRuleStorage rules = CRuleStorage::Blocks(instrument);
    const uint32_t word = rules.Word(0);
    const uint32_t code = word & kRuleCodeMask;
    if (code == 0 || (word & kRuleBypassed))
        return 0;
    uint8_t* d = rules.Data(0);
    tMidiEventRecord& m = p->Message;
    int result = 0;
    switch (code) {
    case kRuleTranspose:
        if (p->bIsNoteMessage) {
            // The 8-bit sum lets one byte shift both ways: 244 acts as -12, so key 60 gives 304,
            // which wraps to 48. Key 5 gives 249, and the test for more than 127 catches a shift
            // below 0 as well as one above the top.
            const uint8_t key = uint8_t(m.bData1 + d[0]);
            if (key > 127)
                result = -1; // transposed off the keyboard
            else
                m.bData1 = key;
        }
        break;
    case kRuleSplit:
        result = RunSplit(p, instrument);
        break;
    // Controllers are looked up by number, other messages by status without its top bit: 0xE2
    // reads row 0x62. A note-off uses its channel as the row, the same row that status 0x8n would
    // give, so the flag decides and not the status byte.
    case kRuleFilter:
        if (p->bIsControlChange)
            result = d[FilterRule::kControllerDrop + (m.bData1 & 0x7F)] ? -1 : 0;
        else
            result =
                d[FilterRule::kStatusDrop + (p->bIsNoteOff ? p->bChannel : (m.bStatus & 0x7Fu))] ? -1 : 0;
        break;
    default:
        if (code >= kRuleLegato && code <= kRuleMono)
            result = RunModeRule(p, instrument, code, d);
        break;
    }
    RefreshRuleLiveArea(p->pEngine, word, d, kRuleBlockData);
    return result;
}

// Decides for one member whether the current message is kept from it, and also updates the
// selected member that the rule data holds. A missing, bypassed or too short rule blocks nothing.
bool StackRuleBlocks(CMidiProcessor* p, tStackHead* head, uint32_t member)
{
    CRuleStorage rules = CRuleStorage::Headers(head->RuleHeaders);
    const int slot = rules.FindRuleHeader(kRuleStack);
    if (slot < 0)
        return false;
    const uint32_t size = rules.Capacity(uint32_t(slot));
    uint8_t* d = RunnableRule(rules, uint32_t(slot), kRuleStack, StackRule::kHeadBytes);
    if (!d)
        return false;
    const uint32_t count = ReadU32(d, StackRule::kCount);
    const uint32_t mode = ReadU32(d, StackRule::kMode);
    const tMidiEventRecord& m = p->Message;
    bool blocks = false;
    if (!p->bIsNoteMessage) {
        // The selecting controller is not blocked; it only changes which member the following
        // note-ons reach.
        if ((mode & 1) && p->bIsControlChange && m.bData1 == (ReadU32(d, StackRule::kController) & 0x7F)) {
            uint32_t selected = 0;
            if (count) {
                // The 128 controller values are cut into equal zones. With 3 members the width is
                // 42, so value 50 selects member 1, while 127 / 42 = 3 is past the end and is held
                // to member 2. More than 128 members would give width 0 and a division by zero,
                // hence the minimum of 1.
                const uint32_t width = 128 / count ? 128 / count : 1;
                selected = m.bData2 / width;
                if (selected >= count)
                    selected = count - 1;
            }
            WriteU32(d, StackRule::kSelected, selected);
        }
    } else {
        const uint8_t key = m.bData1;
        // A member whose range is not inside the rule's data answers to the whole keyboard.
        uint8_t low = 0, high = 127;
        if (member < StackRule::kMaxMembers && StackRule::BytesFor(member + 1) <= size) {
            low = d[StackRule::kRanges + 2 * member];
            high = d[StackRule::kRanges + 2 * member + 1];
        }
        if (key >= low && key <= high) {
            // Only note-ons depend on the selection. A note-off inside the range passes even for a
            // member no longer selected, so a note begun before the switch can still end.
            blocks = p->bIsNoteOn && mode != 0 && member != ReadU32(d, StackRule::kSelected);
        } else {
            blocks = true;
            if (p->bIsNoteOn) {
                const uint8_t swLow = d[StackRule::kSwitchLow], swHigh = d[StackRule::kSwitchHigh];
                // A switch key takes effect only where it lies outside the member's own range.
                // With swLow 24, key 26 selects member 2, or the last member if there are fewer;
                // the switch note itself stays blocked for this member.
                if ((mode & 2) && key >= swLow && key <= swHigh) {
                    uint32_t selected = uint32_t(key - swLow);
                    if (count && selected > count - 1)
                        selected = count - 1;
                    if (!count)
                        selected = 0;
                    WriteU32(d, StackRule::kSelected, selected);
                }
                p->pEngine->MidiMonitor.dwLastNoteOn = p->PackMessage();
            }
        }
    }
    RefreshRuleLiveArea(p->pEngine, rules.Word(uint32_t(slot)), d, size);
    return blocks;
}

void RulesOnChannel(CMidiProcessor* p, void* instrument, uint32_t port, uint32_t channel)
{
    p->ApplyRulePresets(instrument, port, channel, false);
}

// Events still waiting for the instrument are cancelled so that none is delivered to it after it
// closes.
void RulesDropInstrument(CMidiProcessor* p, void* instrument)
{
    p->CancelInstrumentEvents(instrument);
}

} // namespace

// Replaces only the rule entries of the hook table; the note handler's and voice entries stay as
// they are. It has to run after the processor is constructed, because construction fills every
// entry.
void InstallRuleHooks(CMidiProcessor* p)
{
    p->Hooks.pfnPortRule = RunPortKeyMap;
    p->Hooks.pfnInstrumentRules = RunInstrumentRules;
    p->Hooks.pfnStackRuleBlocks = StackRuleBlocks;
    p->Hooks.pfnInstrumentOnChannel = RulesOnChannel;
    p->Hooks.pfnDropInstrument = RulesDropInstrument;
    p->Hooks.pfnAfterNoteOn = ModeRulesAfterNoteOn;
    p->Hooks.pfnMonoNoteOff = MonoNoteOffFollowUp;
}

// ---------------------------------------------------------------------------------
// Rule presets

void CMidiProcessor::ApplyRulePresets(void* instrument, uint32_t port, uint32_t channel, bool all)
{
    // The pointer must name an open instrument before its rule blocks are read.
    if (!instrument || !IsOpenInstrument(pEngine, instrument))
        return;
    CRuleStorage rules = CRuleStorage::Blocks(instrument);
    // Every slot is examined, so if two mono rules preset the same controller, the later slot's
    // value stays.
    for (uint32_t b = 0; b < kRuleSlots; ++b) {
        if (rules.Code(b) != kRuleMono)
            continue;
        const uint8_t* d = rules.Data(b);
        const uint8_t* x = d + ExpressionParams::kAt;
        if (!(ReadU16(d, MonoRule::kFlags) & 0x2) || !(ReadU32(x, ExpressionParams::kFlags) & 1))
            continue;
        // Both numbers are cut to 7 bits: the controller indexes the port's table, and the value
        // must be a valid controller value.
        const uint8_t controller = uint8_t(ReadU32(x, ExpressionParams::kTimeController) & 0x7F);
        const uint8_t value = uint8_t(ReadU16(x, ExpressionParams::kFixedTime) & 0x7F);
        if (!all) {
            if (port < uint32_t(kEnginePorts) && channel < uint32_t(kMidiChannels))
                pEngine->Ports[port].bControllerTable[controller][channel] = value;
            continue;
        }
        const uint32_t ports =
            pEngine->dwPortCount < uint32_t(kEnginePorts) ? pEngine->dwPortCount : kEnginePorts;
        for (uint32_t pi = 0; pi < ports; ++pi) {
            tEnginePort& ep = pEngine->Ports[pi];
            for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch) {
                void* slot = ep.pChannelInstrument[ch];
                // A channel slot may hold the instrument itself or a stack containing it. The cast
                // to a stack head is made only after IsStackHead has confirmed the slot.
                const bool plays =
                    slot == instrument || (IsStackHead(pEngine, slot) &&
                                           FindStackMember(static_cast<tStackHead*>(slot), instrument));
                if (plays)
                    ep.bControllerTable[controller][ch] = value;
            }
        }
    }
}

bool CMidiProcessor::HasTrackingRule(const void* instrument)
{
    if (!instrument)
        return false;
    const CRuleStorage rules = CRuleStorage::Blocks(const_cast<void*>(instrument));
    return rules.FindRuleHeader(kRuleTracking) >= 0;
}

// ---------------------------------------------------------------------------------
// Scheduled events

int CMidiProcessor::AddEvent(uint8_t status, uint8_t data1, uint8_t data2, uint32_t port, uint32_t flags,
                             uint32_t delayMs, void* instrument, tRuleEventFn callback)
{
    tRuleEvent ev{};
    ev.bStatus = status;
    ev.bData1 = data1 & 0x7F;
    ev.bData2 = data2 & 0x7F;
    // The mask keeps the port within 0 to 7, so port 9 would become 1.
    ev.bPort = uint8_t(port & 7);
    ev.bState = kEventAdded;
    ev.dwFlags = flags | kMidiFromRule;
    ev.pfnCallback = callback;
    ev.pInstrument = instrument;
    // The due time is counted from the processor clock at this call. With a delay of 0 the event
    // is already due for the next walk that reaches it.
    ev.qwDueMs = qwTimeMs + delayMs;
    return Events.Add(ev);
}

namespace {
// Reads the node whole, frees it, then delivers the copy: the node may be taken again
// by whatever the delivery schedules.
void DeliverEvent(CMidiProcessor* p, const tRuleEvent& ev)
{
    // The channel comes from the low four bits of the status: 0x93 goes to channel 3. The message
    // is then played on the event's own instrument with rules off, so it does not pass through the
    // instrument rules that may have scheduled it.
    p->MakeMessage(ev.bPort, ev.bStatus & 0x0Fu, ev.bStatus, ev.bData1, ev.bData2, ev.dwFlags);
    p->ProcessMessage(ev.pInstrument, nullptr, false);
}
} // namespace

// The visit count bounds one call to the pool size, so events that keep scheduling further events
// cannot hold the thread in this loop.
void CMidiProcessor::RunDueEvents()
{
    int node = Events.First();
    for (int visited = 0; node != CRuleEventPool::kNone && visited < CRuleEventPool::kNodes; ++visited) {
        // The successor is taken first because the node may be freed below.
        const int next = Events.NextAfter(node);
        tRuleEvent& ev = Events.Node(node);
        if (ev.bState == kEventCancelled) {
            Events.Free(node);
        } else if (ev.qwDueMs <= qwTimeMs) {
            // The callback gets the node itself and runs before the copy is made, so what it
            // changes there is what gets delivered; by setting kEventNoDelivery it can suppress
            // the message.
            if (ev.pfnCallback)
                ev.pfnCallback(this, &ev);
            const tRuleEvent copy = ev;
            Events.Free(node);
            if (!(copy.bState & kEventNoDelivery))
                DeliverEvent(this, copy);
        }
        node = next;
    }
}

// Ignores the due time and does not run the callback.
void CMidiProcessor::FireEvent(int node, bool save)
{
    if (!Events.IsActive(node))
        return;
    const bool saved = save && PushState();
    const tRuleEvent copy = Events.Node(node);
    Events.Free(node);
    if (!(copy.bState & kEventNoDelivery) && copy.bState != kEventCancelled)
        DeliverEvent(this, copy);
    // Restores only what this call saved. If PushState refused because a copy was already held,
    // that copy is left for whoever made it.
    if (saved)
        PopState();
}

// Nodes are only marked here and keep their place in the chain, so a walk in progress is not
// disturbed; RunDueEvents frees them when it meets them, due or not.
void CMidiProcessor::CancelInstrumentEvents(void* instrument)
{
    for (int i = 0; i < CRuleEventPool::kNodes; ++i)
        if (Events.IsActive(i) && Events.Node(i).pInstrument == instrument)
            Events.Node(i).bState = kEventCancelled;
}

void CMidiProcessor::CancelKeyEvents(void* instrument, uint8_t key)
{
    // The key is compared with the first data byte as AddEvent stored it, cut to 7 bits.
    for (int i = 0; i < CRuleEventPool::kNodes; ++i)
        if (Events.IsActive(i) && Events.Node(i).pInstrument == instrument && Events.Node(i).bData1 == key)
            Events.Node(i).bState = kEventCancelled;
}
