// The voice mixer's insert slots, effect chains and routing operations. Control
// operations run on the caller's thread, one at a time (the control lock), while the
// render reads the same records without a lock. The rules that keep that safe:
//  - a slot is complete (instance made and initialised) before the store that lets the
//    render run it;
//  - a slot leaves the render by one store (its flags, or the link before it), and its
//    instance or node is freed or reused only after the render fence;
//  - the render takes an instance and its process callback from the mixer's own table
//    by slot number, so slot words that a caller or a restored state writes can switch
//    a slot on or off but never point the render at anything else.
#include "engine/core/voice/VoiceMixer.h"

#include <cstddef>
#include <cstring>

#include "engine/core/base/AlignedAlloc.h"
#include "engine/core/base/StackRecords.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/midi/ControllerBindings.h"

namespace {

constexpr uint32_t kOutputPairs = kHwOutputs / 2;
constexpr uint32_t kGroupPairs = kGroupStrips / 2;
constexpr uint32_t kInsertStripOffset = 32; // effect-insert strips: input strip record index + 32
constexpr uint32_t kMaxInputPairs = kInputBuffers / 2;
constexpr uint32_t kRingBlockBytes = kBlockSamples * 4;

// Callers may pass a null `result` when they do not want the answer; the store is then skipped.
void Store32(void* result, uint32_t value)
{
    if (result)
        *static_cast<uint32_t*>(result) = value;
}

// One store of a record word the render reads.
void Publish(uint32_t* word, uint32_t value)
{
    *reinterpret_cast<volatile uint32_t*>(word) = value;
}

// One volatile load, so the caller works on a single value and the compiler cannot fetch the word
// again between two tests.
uint32_t Read(const uint32_t* word)
{
    return *reinterpret_cast<const volatile uint32_t*>(word);
}

// The slot number of `a` when it is one of the four slots of one of `records` records
// of `recordBytes` that start at `first`; -1 otherwise.
int32_t SlotInRecords(uintptr_t a, const void* first, size_t recordBytes, uint32_t records, size_t slotOffset,
                      uint32_t base)
{
    // The test for `a < start` comes first because the subtraction is unsigned and would wrap for
    // an address before the array.
    const uintptr_t start = reinterpret_cast<uintptr_t>(first);
    if (a < start || a - start >= recordBytes * records)
        return -1;
    const uintptr_t record = (a - start) / recordBytes;
    const uintptr_t in = (a - start) % recordBytes;
    // An address in a record's other fields, or in the middle of a slot, is refused, so a match is
    // exactly the start of a slot.
    if (in < slotOffset || in >= slotOffset + kFixedSlotsPerRecord * sizeof(tEffectSlot) ||
        (in - slotOffset) % sizeof(tEffectSlot) != 0)
        return -1;
    // Slots are numbered record by record: with four slots per record, slot 2 of record 3 is base
    // + 3 * 4 + 2 = base + 14.
    return int32_t(base + record * kFixedSlotsPerRecord + (in - slotOffset) / sizeof(tEffectSlot));
}

// Marks records first .. first + span - 1 (at least the first) that lie below `count`.
void Spread(bool* marks, uint32_t count, uint32_t first, uint32_t span)
{
    // A span of 0 counts as 1, which SpanOf relies on. With first 4, span 3 and count 6, records 4
    // and 5 are marked and the rest is cut off. Comparing `i - first` with the span avoids an
    // overflow of first + span.
    const uint32_t n = span ? span : 1;
    for (uint32_t i = first; i < count && i - first < n; ++i)
        marks[i] = true;
}

} // namespace

// ---------------------------------------------------------------------------------
// Slot numbers

int32_t CVoiceMixer::SlotNumber(const void* p) const
{
    if (!p)
        return -1;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const tLumoraEngine* e = pEngine;
    // Input and group strips share one array but have separate number ranges, so each part is
    // searched with its own base.
    int32_t n = SlotInRecords(a, &e->Strips[0], sizeof(tStripRecord), kInputStrips,
                              offsetof(tStripRecord, Inserts), kInputSlotBase);
    if (n < 0)
        n = SlotInRecords(a, &e->Strips[kInputStrips], sizeof(tStripRecord), kGroupStrips,
                          offsetof(tStripRecord, Inserts), kGroupSlotBase);
    if (n < 0)
        n = SlotInRecords(a, &e->AuxBuses[0], sizeof(tAuxBusRecord), kAuxBuses,
                          offsetof(tAuxBusRecord, Inserts), kAuxSlotBase);
    // An address in none of the fixed records can still be a pool node; chain slots are numbered
    // from kChainSlotBase in node order.
    if (n < 0) {
        const int32_t node = SlotPool().FindNode(static_cast<const tEffectSlot*>(p));
        if (node >= 0)
            n = int32_t(kChainSlotBase) + node;
    }
    return n;
}

// The inverse of SlotNumber. The ranges are tested in ascending order: input, group, aux, chain.
// The input branch divides without subtracting a base, and `k` is taken before any base is
// removed, so the bases must stay multiples of kFixedSlotsPerRecord with the input range starting
// at 0.
tEffectSlot* CVoiceMixer::SlotAt(uint32_t number)
{
    tLumoraEngine* e = pEngine;
    const uint32_t k = number % kFixedSlotsPerRecord;
    if (number < kGroupSlotBase)
        return &e->Strips[number / kFixedSlotsPerRecord].Inserts[k];
    if (number < kAuxSlotBase)
        return &e->Strips[kInputStrips + (number - kGroupSlotBase) / kFixedSlotsPerRecord].Inserts[k];
    if (number < kChainSlotBase)
        return &e->AuxBuses[(number - kAuxSlotBase) / kFixedSlotsPerRecord].Inserts[k];
    if (number < kEffectSlotCount)
        return &SlotPool().NodeSlot(number - kChainSlotBase);
    // SetFlags uses the returned pointer without a test, so its callers must pass a number below
    // kEffectSlotCount.
    return nullptr;
}

// The interlocked exchange is a full barrier: what was written to the instance before this call is
// visible to a thread that sees the new flags. The slot record receives the same value afterwards.
void CVoiceMixer::SetFlags(uint32_t number, uint32_t flags)
{
    InterlockedExchange(&m_slotFlags[number], LONG(flags));
    SlotAt(number)->dwSlotFlags = flags;
}

// A slot's dwInstance holds its own number plus one, and 0 means none: slot 5 must hold 6. A word
// copied from another slot therefore does not match and yields null instead of a foreign instance.
void* CVoiceMixer::SlotInstance(const tEffectSlot* slot) const
{
    const int32_t n = SlotNumber(slot);
    if (n < 0 || slot->dwInstance != uint32_t(n) + 1)
        return nullptr;
    return m_instances[n].pState;
}

const tEffectType* CVoiceMixer::SlotType(const tEffectSlot* slot) const
{
    const int32_t n = SlotNumber(slot);
    if (n < 0 || slot->dwInstance != uint32_t(n) + 1 || !m_instances[n].pState)
        return nullptr;
    // The type index is checked against both the engine's count and the table size before it is
    // used as a subscript.
    const uint32_t type = m_instances[n].dwType;
    return type < pEngine->dwEffectTypeCount && type < uint32_t(kEffectTypes) ? &pEngine->EffectTypes[type]
                                                                              : nullptr;
}

// Turns an address inside an instance's state into an offset that names the slot and the place in
// its block: 64 bytes into the instance of slot 3 becomes kEffectRecordBase + 3 *
// kEffectRecordSpan + 64. A null address, or one in no instance, gives 0. EffectRecordAt does the
// reverse.
uint32_t CVoiceMixer::EffectRecordOffset(const void* record) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(record);
    for (uint32_t n = 0; n < kEffectSlotCount && a; ++n) {
        const tInstanceEntry& inst = m_instances[n];
        const uintptr_t lo = reinterpret_cast<uintptr_t>(inst.pState);
        if (!inst.pState || a < lo || a - lo >= inst.dwStateSize)
            continue;
        const uintptr_t at = a - lo;
        // The size is compared first so that the subtraction cannot wrap. The record must fit
        // wholly in the block, and its place must stay below the span, or the offset would read as
        // belonging to the next slot.
        if (inst.dwStateSize < sizeof(tParamSlot) || at > inst.dwStateSize - sizeof(tParamSlot) ||
            at >= kEffectRecordSpan)
            return 0;
        return kEffectRecordBase + n * kEffectRecordSpan + uint32_t(at);
    }
    return 0;
}

// The offset is resolved against whatever instance the slot holds now, so an offset kept after the
// instance was freed gives null while the slot is empty.
tParamSlot* CVoiceMixer::EffectRecordAt(uint32_t offset) const
{
    if (offset < kEffectRecordBase)
        return nullptr;
    const uint32_t n = (offset - kEffectRecordBase) / kEffectRecordSpan;
    const uint32_t at = (offset - kEffectRecordBase) % kEffectRecordSpan;
    if (n >= kEffectSlotCount)
        return nullptr;
    const tInstanceEntry& inst = m_instances[n];
    if (!inst.pState || inst.dwStateSize < sizeof(tParamSlot) || at > inst.dwStateSize - sizeof(tParamSlot))
        return nullptr;
    return reinterpret_cast<tParamSlot*>(static_cast<uint8_t*>(inst.pState) + at);
}

// Maps a strip kind and index to a slot, with a separate bound for each kind. Insert strips are
// the upper part of the input records, so insert strip 0 is Strips[32] and their limit is smaller
// by that offset.
tEffectSlot* CVoiceMixer::FixedSlot(uint32_t kind, uint32_t index, uint32_t slotNumber)
{
    if (slotNumber >= kFixedSlotsPerRecord)
        return nullptr;
    tLumoraEngine* e = pEngine;
    switch (kind) {
    case kStripKindInput:
        return index < uint32_t(kInputStrips) ? &e->Strips[index].Inserts[slotNumber] : nullptr;
    case kStripKindInsertStrip:
        return index < uint32_t(kInputStrips) - kInsertStripOffset
                   ? &e->Strips[index + kInsertStripOffset].Inserts[slotNumber]
                   : nullptr;
    case kStripKindGroup:
        return index < uint32_t(kGroupStrips) ? &e->Strips[kInputStrips + index].Inserts[slotNumber]
                                              : nullptr;
    case kStripKindAux:
        return index < uint32_t(kAuxBuses) ? &e->AuxBuses[index].Inserts[slotNumber] : nullptr;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------
// Insert and remove

tEffectSlot* CVoiceMixer::InsertEffect(uint32_t typeId, uint32_t* strip, uint32_t* kind, void* owner,
                                       bool create, uint32_t port, uint32_t channel, uint32_t pairOffset,
                                       uint32_t slotNumber)
{
    // Without an owner the caller names a fixed slot through `*strip` and `*kind`; with one, the
    // pool picks a chain slot and the two pointers, when given, receive where it landed. `create`
    // chooses between an effect instance and a ring insert. The lock must allow re-entry, because
    // MarkProcessingStrips takes it again below.
    CControlLock lock(&m_csControl);
    tLumoraEngine* e = pEngine;
    uint32_t typeIndex = 0;
    uint32_t bits = 0;
    const tEffectType* type = nullptr;
    if (create) {
        const uint32_t types =
            e->dwEffectTypeCount < uint32_t(kEffectTypes) ? e->dwEffectTypeCount : kEffectTypes;
        // The search does not stop at a match, so if two entries share an id the later one is
        // used.
        for (uint32_t t = 0; t < types; ++t) {
            if (e->EffectTypes[t].dwTypeId == typeId) {
                type = &e->EffectTypes[t];
                typeIndex = t;
            }
        }
        if (!type)
            return nullptr;
        if (type->dwKind & kEffectKindMultiChannel)
            bits |= kSlotMultiChannel;
    }

    tEffectSlot* slot = nullptr;
    uint32_t stripIndex = 0;
    uint32_t stripKind = 0;
    if (!owner) {
        if (!strip || !kind)
            return nullptr;
        stripIndex = *strip;
        stripKind = *kind;
        slot = FixedSlot(stripKind, stripIndex, slotNumber);
        // Flags other than 0 mean the slot is taken. A slot that was removed but kept its instance
        // has flags 0 and counts as free; that instance is released further down.
        if (!slot || Flags(uint32_t(SlotNumber(slot))) != 0)
            return nullptr;
        if (stripKind == kStripKindAux)
            bits |= kSlotOnAux;
        else if (stripKind == kStripKindGroup)
            bits |= kSlotOnGroup;
        // From here on the index is a record index, because InitEffectInstance counts the strips
        // that remain from it. The caller's `*strip` is left as it was.
        if (stripKind == kStripKindInsertStrip)
            stripIndex += kInsertStripOffset;
    } else {
        slot = SlotPool().AllocChannelSlot(owner, port, channel, pairOffset, &stripIndex, &stripKind);
        if (!slot)
            return nullptr;
        if (strip)
            *strip = stripIndex;
        if (kind)
            *kind = stripKind;
    }
    const uint32_t number = uint32_t(SlotNumber(slot));

    // An instance that an earlier remove left in place goes now: its slot has been out
    // of the render since that remove.
    FreeInstance(number);
    slot->dwInstance = 0;
    slot->dwReserved = 0;

    if (create) {
        // A type that declares a smaller state, or none, still gets 16 bytes, so a created effect
        // has a state pointer that is not null.
        const uint32_t bytes = type->dwStateSize > 16 ? type->dwStateSize : 16;
        void* state = AllocAligned("oXFQ", bytes, true);
        if (state) {
            tInstanceEntry& inst = m_instances[number];
            inst.pState = state;
            inst.pfnProcess = type->pfnProcess;
            inst.dwType = typeIndex;
            inst.dwStateSize = bytes;
            // Kept at 0 for effects that are not multichannel; MarkProcessingStrips reads it
            // through SpanOf.
            inst.dwMaxChannels = (bits & kSlotMultiChannel) ? type->dwMaxChannels : 0;
            slot->dwInstance = number + 1;
            // Not enabled yet: the render leaves the slot alone while it is set up.
            SetFlags(number, typeIndex | bits);
            // The flags had to be stored before this call, since the init reads the multichannel,
            // aux and group bits back from them to work out placement and channel count.
            InitEffectInstance(slot, typeIndex, stripIndex);
            // Makes the finished instance visible before the flag that declares the slot occupied.
            // Even then RunSlot skips it until kCtlEnableEffect sets kSlotEnabled.
            MemoryBarrier();
            SetFlags(number, typeIndex | bits | kSlotHoldsEffect);
        }
    } else {
        // A ring insert; its host port is set when it is enabled.
        SetFlags(number, kSlotRingInsert | kSlotHoldsEffect);
    }
    MarkProcessingStrips();
    return slot;
}

// Calls the type's init callback with a description of where the slot sits. The instance entry and
// the slot's flags must already be set; without an instance or with a bad type it returns quietly.
void CVoiceMixer::InitEffectInstance(tEffectSlot* slot, uint32_t type, uint32_t strip)
{
    const tLumoraEngine* e = pEngine;
    const int32_t n = SlotNumber(slot);
    if (n < 0 || type >= e->dwEffectTypeCount || type >= uint32_t(kEffectTypes) || !m_instances[n].pState)
        return;
    const tEffectType& t = e->EffectTypes[type];
    const uint32_t f = Flags(uint32_t(n));
    const bool multi = (f & kSlotMultiChannel) != 0;
    tEffectInit init{};
    // The placement is a sum of bits: 1 for a strip or group, 4 for an aux bus, plus 8 when
    // multichannel, so a multichannel effect on an aux bus gets 12.
    init.dwPlacement = ((f & kSlotOnAux) ? 4u : 1u) + (multi ? 8u : 0u);
    init.dwSampleRate = e->dwSampleRate2;
    init.dwBusStride = kBusChannelBytes;
    init.dwChannels = 2;
    if (multi) {
        const uint32_t count = (f & kSlotOnAux)     ? AuxLimit()
                               : (f & kSlotOnGroup) ? GroupLimit()
                                                    : StripLimit();
        // A multichannel effect is given no more channels than exist from its strip onward: with
        // 32 strips, strip 30 and a maximum of 8 it gets 2. A strip at or past the limit gets 0
        // rather than a wrapped difference.
        const uint32_t left = count > strip ? count - strip : 0;
        init.dwChannels = left < t.dwMaxChannels ? left : t.dwMaxChannels;
    }
    init.dwStrip = strip;
    if (t.pfnInit)
        t.pfnInit(pEngine, m_instances[n].pState, &init);
}

// A slot with no flags, no instance and no instance word is already empty, so the lock and the
// strip marking are spared. Otherwise the instance goes, but a chain slot keeps its node and its
// place in the chain.
void CVoiceMixer::ClearSlot(tEffectSlot& slot)
{
    const int32_t n = SlotNumber(&slot);
    if (n < 0 || (Flags(uint32_t(n)) == 0 && !m_instances[n].pState && slot.dwInstance == 0))
        return;
    RemoveEffect(&slot, true, true);
}

// `keep` leaves a chain slot's node in its chain; it makes no difference for fixed slots.
// `freeInstance` false leaves the state block in the mixer's table, where the next InsertEffect on
// that slot frees it.
int CVoiceMixer::RemoveEffect(tEffectSlot* slot, bool keep, bool freeInstance)
{
    CControlLock lock(&m_csControl);
    const int32_t n = SlotNumber(slot);
    if (n < 0)
        return 0;
    // Out of the render first; a chain slot that goes back to the pool also leaves its
    // chain, and the pool waits for the render before it reuses the node.
    SetFlags(uint32_t(n), 0);
    if (!keep && uint32_t(n) >= kChainSlotBase)
        SlotPool().FreeSlot(slot);
    if (freeInstance)
        FreeInstance(uint32_t(n));
    // With the word at 0, SlotInstance and SlotType return null even when the instance itself was
    // left in place.
    slot->dwInstance = 0;
    MarkProcessingStrips();
    return 1;
}

// The caller must already have taken the slot out of the render by clearing its flags. The one
// fence wait then covers both a process callback still running on the state and a controller
// handler still writing into it.
void CVoiceMixer::FreeInstance(uint32_t number)
{
    tInstanceEntry& inst = m_instances[number];
    if (!inst.pState)
        return;
    // The controller handler (inside the render) writes into bound records: they leave
    // their chains first, then a render that may still walk them ends, then they go.
    DropBindingsInBlock(inst.pState, inst.dwStateSize);
    WaitForRenderFence(pEngine);
    FreeAligned(inst.pState);
    // The cleared entry makes a second call return at once and makes EffectRecordAt answer null
    // for offsets into the old block.
    inst = tInstanceEntry{};
}

// Moves a chain slot between strip pairs; pair 3 means the chain of strip 6. The source is checked
// against all input records but the target against the strips in use, so an effect can still be
// fetched from a pair beyond the current limit. Flags and instance stay as they are.
int CVoiceMixer::MoveChainEffect(tEffectSlot* slot, uint32_t fromPair, uint32_t toPair)
{
    CControlLock lock(&m_csControl);
    const uint32_t strips = StripLimit();
    if (SlotPool().FindNode(slot) < 0 || fromPair >= uint32_t(kInputStrips) / 2 || toPair >= strips / 2)
        return 0;
    // When the unlink fails nothing has been changed, so the move can simply report 0.
    if (!SlotPool().UnlinkFromStrip(slot, 2 * fromPair))
        return 0;
    // A render walking the old chain may stand on the slot: relink it only after.
    WaitForRenderFence(pEngine);
    SlotPool().LinkToStrip(slot, 2 * toPair);
    MarkProcessingStrips();
    return 1;
}

// A record does not tell which lists still reach it, so the chain of each port, controller and
// channel is walked and the records whose address lies in the block are unbound. FreeInstance
// needs this before it releases the memory.
void CVoiceMixer::DropBindingsInBlock(const void* block, uint32_t bytes)
{
    tLumoraEngine* e = pEngine;
    const uintptr_t lo = reinterpret_cast<uintptr_t>(block);
    const uintptr_t hi = lo + bytes;
    // Bounds the walk, so a chain that loops back on itself cannot hold the control thread here.
    const uint32_t limit = ChainWalkLimit(e) + 1;
    for (uint32_t port = 0; port < uint32_t(kEnginePorts); ++port) {
        for (uint32_t cc = 0; cc < uint32_t(kBoundControllers); ++cc) {
            for (uint32_t ch = 0; ch < uint32_t(kMidiChannels); ++ch) {
                uint32_t* head = BindingChainHead(e, port, cc, ch);
                if (!head)
                    continue;
                // Each unbind changes the chain: walk it again from its head.
                uint32_t off = *head;
                for (uint32_t steps = 0; off && steps < limit; ++steps) {
                    // The leading `::` picks the free function that turns a binding offset into a
                    // record; without it the member SlotAt, which takes a slot number, would hide
                    // it.
                    tParamSlot* rec = ::SlotAt(e, off);
                    if (!rec)
                        break;
                    const uintptr_t a = reinterpret_cast<uintptr_t>(rec);
                    if (a >= lo && a < hi) {
                        UnbindController(e, rec);
                        off = *head;
                        continue;
                    }
                    // Each port, controller and channel has its own link, so the next record must
                    // be asked for with the same three values as the head.
                    const uint32_t* next = NextBindingLink(rec, port, cc, ch);
                    off = next ? *next : 0;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------
// Which strips process

uint32_t CVoiceMixer::SpanOf(uint32_t number) const
{
    // Gives 0 for an effect that is not multichannel, and Spread treats that as a span of one
    // record.
    return m_instances[number].dwMaxChannels;
}

// Rebuilds the processing marks of input and group strips from the slots, chains and routing. The
// result is gathered in local arrays first and stored at the end, so anything that changes slot
// flags, chains or destinations has to call this afterwards.
void CVoiceMixer::MarkProcessingStrips()
{
    CControlLock lock(&m_csControl);
    tLumoraEngine* e = pEngine;
    bool strips[kInputStrips] = {};
    bool groups[kGroupStrips] = {};
    bool groupActive[kGroupStrips] = {};
    auto mark = [this](bool* marks, uint32_t count, uint32_t record, uint32_t number) {
        const uint32_t f = Flags(number);
        // Whether the slot is enabled is not asked: a switched-off effect keeps its strip marked,
        // and enabling it later needs no new marking. A held-out slot does not count, in line with
        // RunSlot, which skips it.
        if ((f & kSlotHoldsEffect) && !(f & kSlotHeldOut))
            Spread(marks, count, record, (f & kSlotMultiChannel) ? SpanOf(number) : 1);
    };
    for (uint32_t i = 0; i < uint32_t(kInputStrips); ++i) {
        for (uint32_t k = 0; k < kFixedSlotsPerRecord; ++k)
            mark(strips, kInputStrips, i, kInputSlotBase + i * kFixedSlotsPerRecord + k);
        uint32_t handle = SlotPool().ChainHead(i);
        // One slot in the chain is enough to mark the strip, whatever its flags say.
        if (handle && SlotPool().ChainSlot(handle))
            strips[i] = true;
        // The step count ends the walk even if the links form a loop, since a chain cannot hold
        // more slots than the pool.
        for (uint32_t steps = 0; steps < kChainSlots; ++steps) {
            if (!SlotPool().ChainSlot(handle))
                break;
            // A chain handle is the slot number plus one, which leaves 0 for the end of the chain.
            if (Flags(handle - 1) & kSlotMultiChannel)
                Spread(strips, kInputStrips, i, SpanOf(handle - 1));
            handle = SlotPool().NextInChain(handle);
        }
    }
    for (uint32_t g = 0; g < uint32_t(kGroupStrips); ++g)
        for (uint32_t k = 0; k < kFixedSlotsPerRecord; ++k)
            mark(groups, kGroupStrips, g, kGroupSlotBase + g * kFixedSlotsPerRecord + k);
    const uint32_t count = StripLimit();
    for (uint32_t i = 0; i < count; ++i) {
        const tStripRecord& rec = e->Strips[i];
        // The destination is a pair, so pair 2 activates groups 4 and 5. The bound protects the
        // local array from a destination that is out of range.
        if ((rec.dwFlags & kStripToGroup) && rec.dwDestination < kGroupPairs)
            groupActive[2 * rec.dwDestination] = groupActive[2 * rec.dwDestination + 1] = true;
    }
    // Each flag word is written once, and only when it changes, so the render never
    // sees a strip lose its processing for a moment.
    for (uint32_t i = 0; i < uint32_t(kInputStrips + kGroupStrips); ++i) {
        tStripRecord& rec = e->Strips[i];
        const bool on = i < uint32_t(kInputStrips) ? strips[i] : groups[i - kInputStrips];
        const uint32_t old = Read(&rec.dwFlags);
        const uint32_t flags = on ? (old | kStripHasProcessing) : (old & ~kStripHasProcessing);
        if (flags != old)
            Publish(&rec.dwFlags, flags);
        // A group must run when it has processing of its own or when some strip feeds it. The
        // active byte of input strips is not touched here.
        if (i >= uint32_t(kInputStrips))
            rec.bActive = (on || groupActive[i - kInputStrips]) ? 1 : 0;
    }
}

// ---------------------------------------------------------------------------------
// Routing

void CVoiceMixer::SetDestination(uint32_t index, uint32_t kind, uint32_t value, uint32_t groupBase,
                                 void* result)
{
    // `result` is set to 0 only when the destination was accepted; a refused index or value
    // returns early and leaves both the routing and `result` unchanged.
    tLumoraEngine* e = pEngine;
    if (kind == kStripKindAux) {
        if (index >= uint32_t(kAuxBuses) || value >= kOutputPairs)
            return;
        e->AuxBuses[index].dwDestination = value;
    } else if (kind == kStripKindGroup) {
        if (index >= uint32_t(kGroupStrips))
            return;
        tStripRecord& rec = e->Strips[kInputStrips + index];
        // A group strip's destination is a group pair or an output pair depending on its current
        // flag, and the limit follows that flag.
        if (value >= ((rec.dwFlags & kStripToGroup) ? kGroupPairs : kOutputPairs))
            return;
        rec.dwDestination = value;
    } else if (kind == kStripKindInput || kind == kStripKindInsertStrip) {
        const uint32_t record = kind == kStripKindInput ? index : index + kInsertStripOffset;
        // Both values are tested because the addition can wrap: an index of 0xFFFFFFF0 plus 32
        // would come out as record 16.
        if (index >= uint32_t(kInputStrips) || record >= uint32_t(kInputStrips))
            return;
        tStripRecord& rec = e->Strips[record];
        const uint32_t old = Read(&rec.dwFlags);
        // For input strips one number covers both targets: below groupBase it is an output pair,
        // from there on a group pair. With groupBase 16, value 18 means group pair 2.
        if (value < groupBase) {
            if (value >= kOutputPairs)
                return;
            // The group flag goes before the new number is stored. In the other order the render
            // could for a moment take an output pair number as a group pair.
            Publish(&rec.dwFlags, old & ~kStripToGroup);
            Publish(&rec.dwDestination, value);
        } else {
            if (value - groupBase >= kGroupPairs)
                return;
            // Here the number goes first and the flag second, for the same reason: when the flag
            // appears, the destination is already a valid group pair.
            Publish(&rec.dwDestination, value - groupBase);
            Publish(&rec.dwFlags, old | kStripToGroup);
        }
    } else {
        return;
    }
    // A changed route can give a group its first feeding strip or take away its last, so the
    // active bytes are worked out again.
    MarkProcessingStrips();
    Store32(result, 0);
}

uint32_t CVoiceMixer::SetInputSource(uint32_t index, uint32_t kind, uint32_t type, uint32_t source)
{
    tLumoraEngine* e = pEngine;
    // A wrong kind or index is the one case that returns 0; a source that is refused further down
    // leaves the strip unchanged and still returns 1.
    if (kind != kStripKindInput || index >= uint32_t(kInputStrips))
        return 0;
    tStripRecord& rec = e->Strips[index];
    const uint32_t old = Read(&rec.dwFlags);
    if (type == 0) {
        // The input flag is cleared before the source number changes, because ReadInputs tests
        // that flag before it uses the number.
        Publish(&rec.dwFlags, (old & ~(kStripInputOther | kStripHasInput)) | kStripInputMissing);
        rec.dwInputSource = source;
    } else if (type == 3) {
        // A stereo source reads channels c and c + 1; both must exist, and the mixer has
        // input buffers for 16 pairs.
        const uint32_t pairs = e->dwInputPairs < kMaxInputPairs ? e->dwInputPairs : kMaxInputPairs;
        // The top bit selects mono and the rest is the channel: 0x80000005 is channel 5 alone,
        // while 5 is the stereo pair of channels 5 and 6.
        const uint32_t c = source & 0x7FFFFFFF;
        const bool mono = (source & 0x80000000) != 0;
        // With 4 pairs the channels are 0 to 7, so channel 7 is accepted as a mono source but
        // refused as a stereo one.
        if (c < 2 * pairs && (mono || c + 1 < 2 * pairs)) {
            // The source must be in place before the flag that lets ReadInputs use it; the barrier
            // keeps the two stores in that order.
            rec.dwInputSource = c;
            MemoryBarrier();
            Publish(&rec.dwFlags, (old & ~(kStripInputMissing | kStripInputOther | kStripMonoSource)) |
                                      kStripHasInput | (mono ? uint32_t(kStripMonoSource) : 0u));
        }
    }
    MarkProcessingStrips();
    return 1;
}

// ---------------------------------------------------------------------------------
// State reset

int CVoiceMixer::ResetState(uint32_t flags)
{
    if (!pEngine)
        return 0;
    CControlLock lock(&m_csControl);
    tLumoraEngine* e = pEngine;
    // Starts from what Reset returns and becomes 1 as soon as a fixed slot is removed below.
    int result = Reset(flags);
    if (flags & kMixStatePositions) {
        dwInputToggle = 0;
        const uint32_t pairs = e->dwInputPairs < kMaxInputPairs ? e->dwInputPairs : kMaxInputPairs;
        // Clearing the buffers also wipes the samples kept ahead of each block, so the decimation
        // filter does not start on old input.
        for (uint32_t c = 0; c < 2 * pairs; ++c)
            memset(pInputBuf[c], 0, kInputBufferBytes);
        dwPosStep = kPosStep;
        dwRingPos = 0;
        dwPosAccum = 0;
        dwBusRingMask = kBusRingMask;
        dwBlockLength = kBlockSamples;
    }
    auto removeAll = [&](uint32_t first, uint32_t count) {
        for (uint32_t n = first; n < first + count; ++n) {
            tEffectSlot* slot = SlotAt(n);
            // A slot with flags 0 can still own an instance left by an earlier remove, so both are
            // checked.
            if (Flags(n) || m_instances[n].pState) {
                RemoveEffect(slot, false, true);
                result = 1;
            }
        }
    };
    if (flags & kMixStateInputSlots)
        removeAll(kInputSlotBase, kGroupSlotBase - kInputSlotBase);
    if (flags & kMixStateAuxSlots)
        removeAll(kAuxSlotBase, kChainSlotBase - kAuxSlotBase);
    if (flags & kMixStateGroupSlots)
        removeAll(kGroupSlotBase, kAuxSlotBase - kGroupSlotBase);
    // The pool is emptied only when both bits are set; either one alone does nothing.
    if ((flags & kMixStatePoolWith) && (flags & kMixStatePool)) {
        // Emptying the pool takes the chain slots out of the render and frees their
        // instances first: nothing is left linked to a node that is free again.
        for (uint32_t node = 0; node < kChainSlots; ++node)
            if (SlotPool().NodeInUse(node))
                RemoveEffect(&SlotPool().NodeSlot(node), false, true);
        // The heads are cleared and the render is waited for before the nodes are reset, because a
        // render already inside a chain may still follow its links.
        SlotPool().ClearChainHeads();
        WaitForRenderFence(e);
        SlotPool().Reset();
        MarkProcessingStrips();
    }
    dwBlockCount = 0;
    return result;
}

// ---------------------------------------------------------------------------------
// Render side

void CVoiceMixer::RunSlot(uint32_t n, uint8_t* bus, uint32_t b)
{
    // The flags are read once, so a change made by the control thread during the call cannot make
    // the tests below disagree with each other.
    const uint32_t f = Flags(n);
    if (!(f & kSlotEnabled) || (f & kSlotHeldOut))
        return;
    const tInstanceEntry& inst = m_instances[n];
    if (inst.pState && inst.pfnProcess && !(f & kSlotRingInsert)) {
        // The effect works in place: input and output are the same samples of the bus, so each
        // slot hears the result of the one before it.
        float* s = reinterpret_cast<float*>(bus + b);
        inst.pfnProcess(nullptr, inst.pState, s, s, kBlockSamples);
    } else if ((f & kSlotRingInsert) || inst.pState) {
        // A ring insert has no type; the type bits of its flags hold the host port number that
        // kCtlEnableEffect stored there.
        RunRingInsert(b, f & kSlotTypeMask, bus, kBusChannelBytes);
    }
}

// `first` is the number of the record's first slot. The processing flag that MarkProcessingStrips
// maintains lets a strip without effects be skipped without a look at its slots.
void CVoiceMixer::RunFixedSlots(uint32_t first, uint32_t flags, uint8_t* bus, uint32_t b)
{
    if (!(flags & kStripHasProcessing) || (flags & kStripInsertsBypassed))
        return;
    for (uint32_t k = 0; k < kFixedSlotsPerRecord; ++k)
        RunSlot(first + k, bus, b);
}

void CVoiceMixer::RunChainInserts(uint32_t b)
{
    const uint32_t strips = StripLimit();
    CEffectSlotPool& pool = SlotPool();
    for (uint32_t i = 0; i < strips; ++i) {
        uint32_t handle = pool.ChainHead(i);
        // A chain never holds more slots than the pool has.
        for (uint32_t steps = 0; handle && steps < kChainSlots; ++steps) {
            if (!pool.ChainSlot(handle))
                break;
            // Chains run on the bus of the pair's left strip: the chains of strips 6 and 7 would
            // both use strip 6's bus.
            RunSlot(handle - 1, StripBus(i & ~1u), b);
            handle = pool.NextInChain(handle);
        }
    }
}

// Copies a block from the bus into the port's ring, then replaces the bus with a block from the
// ring's return position. A null channel buffer is passed over, so on the return side that channel
// keeps its signal.
void CVoiceMixer::RunRingInsert(uint32_t b, uint32_t port, uint8_t* bus, uint32_t stride)
{
    tLumoraEngine* e = pEngine;
    if (port >= uint32_t(kHostPorts) || bRingDone[port])
        return;
    tHostPortRecord& p = e->HostPorts[port];
    const uint32_t need = kPortInUse | kPortOpen | kPortEffectRing;
    if ((p.dwFlags & need) != need)
        return;
    // Marked before the ring is checked, so two slots that name the same port cannot advance its
    // positions twice while the mark stands.
    bRingDone[port] = 1;
    // The entry has two buffers; a ring must hold whole blocks.
    const uint64_t ringBytes = uint64_t(p.dwRingMask) + 1;
    // With whole blocks only, a copy that starts on a block boundary never runs over the end of
    // the ring.
    if (ringBytes < kRingBlockBytes || ringBytes % kRingBlockBytes != 0)
        return;
    const uint32_t ins = p.dwInChannels < 2 ? p.dwInChannels : 2;
    const uint32_t outs = p.dwOutChannels < 2 ? p.dwOutChannels : 2;
    uint32_t pos = p.dwPosition;
    // A stored position that leaves no room for a full block restarts at 0 instead of writing past
    // the ring.
    if (pos > ringBytes - kRingBlockBytes)
        pos = 0;
    for (uint32_t c = 0; c < ins; ++c)
        if (p.pBufferMapped[c])
            memcpy(p.pBufferMapped[c] + pos, bus + b + c * stride, kRingBlockBytes);
    // The mask wraps the position at the ring's end: in a 1024-byte ring with 128-byte blocks, 896
    // + 128 = 1024 becomes 0.
    p.dwPosition = uint32_t((pos + kRingBlockBytes) & p.dwRingMask);
    uint32_t back = p.dwValue3;
    if (back > ringBytes - kRingBlockBytes)
        back = 0;
    for (uint32_t c = 0; c < outs; ++c)
        if (p.pBufferMapped[c])
            memcpy(bus + b + c * stride, p.pBufferMapped[c] + back, kRingBlockBytes);
    p.dwValue3 = uint32_t((back + kRingBlockBytes) & p.dwRingMask);
    uint64_t ahead = uint64_t(p.dwValue4) - p.dwValue3;
    // When dwValue4 has wrapped and dwValue3 has not, the ring size is added: in a 1024-byte ring,
    // 128 against 896 gives 128 + 1024 - 896 = 256 bytes. Equal positions give 0 and so set the
    // state flag below.
    if (p.dwValue4 < p.dwValue3)
        ahead = uint64_t(p.dwValue4) + ringBytes - p.dwValue3;
    // The flag is added with an interlocked OR so that a simultaneous change to other bits of the
    // state word is not lost.
    if (ahead <= 8 * uint64_t(p.dwLatency))
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateMixer20));
}

// ---------------------------------------------------------------------------------
// Engine control

bool CVoiceMixer::InsertControl(uint32_t opcode, const uintptr_t* args, int argCount, void* result)
{
    // Arguments missing from a short list read as 0, which the operations treat as null, false or
    // index 0.
    auto arg = [&](int i) -> uintptr_t { return i < argCount ? args[i] : 0; };
    tLumoraEngine* e = pEngine;
    // InsertEffect takes the control lock itself, so none is taken here.
    if (opcode == kCtlInsertEffect) {
        tEffectSlot* slot =
            InsertEffect(uint32_t(arg(1)), reinterpret_cast<uint32_t*>(arg(2)),
                         reinterpret_cast<uint32_t*>(arg(3)), reinterpret_cast<void*>(arg(4)), arg(5) != 0,
                         uint32_t(arg(6)), uint32_t(arg(7)), uint32_t(arg(8)), uint32_t(arg(9)));
        if (void** out = reinterpret_cast<void**>(arg(0)))
            *out = slot;
        return true;
    }
    if (opcode == kCtlSetDestination) {
        CControlLock lock(&m_csControl);
        SetDestination(uint32_t(arg(0)), uint32_t(arg(1)), uint32_t(arg(2)), uint32_t(arg(3)), result);
        return true;
    }
    if (opcode == kCtlSetInputSource) {
        CControlLock lock(&m_csControl);
        Store32(result,
                SetInputSource(uint32_t(arg(0)), uint32_t(arg(1)), uint32_t(arg(2)), uint32_t(arg(3))));
        return true;
    }
    // Returning false tells the caller that the opcode does not belong to this function. The
    // remaining opcodes are recognised by range, so new ones placed between these two would be
    // accepted here as well.
    if (opcode < kCtlRemoveEffect || opcode > kCtlMoveChainEffect)
        return false;
    if (opcode == kCtlInsertNothing)
        return true;

    CControlLock lock(&m_csControl);
    tEffectSlot* slot = reinterpret_cast<tEffectSlot*>(arg(0));
    // A null slot, or an address that is no slot of this mixer, does nothing.
    const int32_t number = SlotNumber(slot);
    // The empty answer must match the width each opcode writes: a whole pointer for the instance,
    // 32 bits for the others. A move writes a single byte and only on success, so its result is
    // left alone.
    if (number < 0) {
        if (opcode == kCtlEffectInstance) {
            if (result)
                *static_cast<void**>(result) = nullptr;
        } else if (opcode != kCtlMoveChainEffect) {
            Store32(result, 0);
        }
        return true;
    }
    // A parameter record of an instance lies wholly inside its state block.
    auto record = [&]() -> tParamSlot* {
        const tInstanceEntry& inst = m_instances[number];
        const uintptr_t r = arg(1);
        const uintptr_t lo = reinterpret_cast<uintptr_t>(inst.pState);
        // If the block is smaller than a record the subtraction wraps and this comparison proves
        // nothing; the size test after it then refuses the record.
        if (!inst.pState || r < lo || r - lo > inst.dwStateSize - sizeof(tParamSlot) ||
            inst.dwStateSize < sizeof(tParamSlot))
            return nullptr;
        return reinterpret_cast<tParamSlot*>(r);
    };
    switch (opcode) {
    case kCtlRemoveEffect:
        Store32(result, uint32_t(RemoveEffect(slot, arg(1) != 0, arg(2) != 0)));
        break;
    case kCtlEffectInstance:
        if (result)
            *static_cast<void**>(result) = SlotInstance(slot);
        break;
    case kCtlBindEffectParam: {
        tParamSlot* rec = record();
        Store32(result, rec ? uint32_t(BindController(e, rec, uint32_t(arg(2)), uint32_t(arg(3)),
                                                      uint32_t(arg(4)), false))
                            : 0u);
        break;
    }
    case kCtlUnbindEffectParam: {
        tParamSlot* rec = record();
        Store32(result, rec ? uint32_t(UnbindController(e, rec)) : 0u);
        break;
    }
    case kCtlEnableEffect: {
        uint32_t f = Flags(uint32_t(number));
        if (arg(2)) {
            f |= kSlotEnabled;
            const uint32_t port = uint32_t(arg(1));
            // Port 0xFFFFFFFF means enable without changing the port. For a ring insert a valid
            // port replaces the type bits, which is where RunSlot looks for it.
            if ((f & kSlotRingInsert) && port != 0xFFFFFFFFu && port < uint32_t(kHostPorts))
                f = (f & ~kSlotTypeMask) | port;
        } else {
            f &= ~kSlotEnabled;
        }
        SetFlags(uint32_t(number), f);
        Store32(result, 1);
        break;
    }
    case kCtlRebindEffectParam: {
        tParamSlot* rec = record();
        // Binds the record again with the port, channel and controller it already stores; a record
        // not marked as bound is left alone, and the result is 1 either way.
        if (rec && (rec->bBinding & kBindBound))
            BindController(e, rec, rec->bBinding & kBindPortMask, rec->bChannel, rec->bController, false);
        Store32(result, 1);
        break;
    }
    case kCtlEffectParamBound: {
        tParamSlot* rec = record();
        const int bound = rec ? IsControllerBound(e, rec) : 0;
        // A negative answer is not stored, so the caller's value stays as it was.
        if (bound >= 0)
            Store32(result, uint32_t(bound));
        break;
    }
    case kCtlSlotFlags:
        if (arg(1)) {
            if (result) {
                // When writing, `result` is the input: it points to the new flags. They may
                // occupy, empty or hold out the slot, so the strips are marked again.
                SetFlags(uint32_t(number), *static_cast<uint32_t*>(result));
                MarkProcessingStrips();
            }
        } else {
            Store32(result, Flags(uint32_t(number)));
        }
        break;
    case kCtlMoveChainEffect:
        // The success value is one byte, unlike the 32-bit results above, and a failed move writes
        // nothing.
        if (MoveChainEffect(slot, uint32_t(arg(1)), uint32_t(arg(2))) && result)
            *static_cast<uint8_t*>(result) = 1;
        break;
    default:
        break;
    }
    return true;
}
