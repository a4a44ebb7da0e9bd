/*
 * Serves reads and ranges of the convolution effect's parameters by id, and keeps the table of
 * slots that ties microphones to source placements. GetValue and GetRange hand the ids of the
 * group block to the microphone group concerned and answer the rest from the members. A slot holds
 * a placement and a mask of microphones, and an empty mask means the slot is free, whatever
 * placement it still names. Changes to the table go out through SetValue, which a derived class
 * supplies, or as marks in the changed set, and reads of placement ids look the slot up afresh.
 */
#include "fx/convolution/model/VexaPulseData.h"

#include <algorithm>

// The base is built before m_dirtySet, so at this point it may only store the address, not mark
// anything through it.
CVexaPulseData::CVexaPulseData() : CVexaFXData(&m_dirtySet) {}

CVexaPulseData::~CVexaPulseData() = default;

CMicGroupData* CVexaPulseData::GetGroup(int index) const
{
    // Null stands both for an index out of range and for an entry with no group in it, so callers
    // need one test.
    if (index < 0 || size_t(index) >= m_groups.size())
        return nullptr;
    return m_groups[size_t(index)].get();
}

int CVexaPulseData::RoutingId(int row, int column) const
{
    // Cells are numbered row by row at the current width, so a cell's id moves when the column
    // count changes: row 2, column 1 is 73 + 2 x 4 + 1 = 82 with four columns but 88 with seven.
    // Seven rows of seven end at 121, just below the input mode's id.
    if (m_routingColumns <= 0 || m_routingColumns > kVpRoutingColumnsMax || row < 0 || row >= kVpModelMics ||
        column < 0 || column >= m_routingColumns)
        return -1;
    return vpid::kRouting + row * m_routingColumns + column;
}

void CVexaPulseData::MarkRange(int first, int count, uint32_t flags)
{
    if ((flags & kFxMark) == 0)
        return;
    for (int id = first; id < first + count; ++id)
        Mark(id);
}

// Ids that match no case and no range, such as the notification ids, leave the record as the
// caller passed it.
void CVexaPulseData::GetValue(int id, tFXValue& value) const
{
    using namespace vpid;
    // The quotient picks the group and the remainder its own parameter: with 34 ids a group, id
    // 200 is 73 past the start, so group 2, parameter 5.
    if (id >= kGroups && id < kGroupsEnd) {
        const CMicGroupData* group = GetGroup((id - kGroups) / kGpCount);
        if (group != nullptr)
            group->GetValue((id - kGroups) % kGpCount, value);
        else
            value.value.i = 0;
        return;
    }
    switch (id) {
    case kBankForm:
    case kImpulseSetForm:
    case kPresetForm:
    case kInstrumentForm:
        value.value.i = m_caption[id - kBankForm];
        return;
    case kPlacementTitleMode:
        value.value.b = m_titleMode;
        return;
    case kCurrentPreset:
        value.value.i = m_currentPreset;
        return;
    case kCascade:
        value.value.b = m_cascade;
        return;
    case kTurbo:
        value.value.b = m_turbo;
        return;
    case kBypass:
        value.value.b = m_bypass;
        return;
    case kInputMaster:
        value.value.i = m_inputMaster;
        return;
    case kInputLeft:
        value.value.i = m_inputLeft;
        return;
    case kInputRight:
        value.value.i = m_inputRight;
        return;
    case kMeterLeft:
        value.value.i = m_meterLeft;
        return;
    case kMeterRight:
        value.value.i = m_meterRight;
        return;
    case kHoldLeft:
        value.value.b = m_holdLeft;
        return;
    case kHoldRight:
        value.value.b = m_holdRight;
        return;
    case kTailEnable:
        value.value.b = m_tailEnable;
        return;
    case kTailOverlap:
    case kTailLevel:
    case kTailCutoff:
        value.value.i = m_tail[id - kTailOverlap];
        return;
    case kInputMode:
        value.value.i = m_inputMode;
        return;
    case kFirstBus:
        value.value.i = m_firstBus;
        return;
    case kBusCount:
        value.value.i = m_busCount;
        return;
    case kStereoWidth:
        value.value.i = m_stereoWidth;
        return;
    case kStereoImage:
        value.value.i = m_stereoImage;
        return;
    case kGridShown:
        value.value.b = m_gridShown;
        return;
    case kMultiPlacement:
        value.value.b = m_multiPlacement;
        return;
    default:
        break;
    }
    // The column count is checked because it divides below and must keep the column inside the
    // seven-wide array. With four columns, id 82 is cell 9, so row 2, column 1.
    if (id >= kRouting && id < kRouting + kVpModelMics * m_routingColumns && m_routingColumns > 0 &&
        m_routingColumns <= kVpRoutingColumnsMax) {
        const int cell = id - kRouting;
        value.value.b = m_routing[cell / m_routingColumns][cell % m_routingColumns];
    } else if (id >= kSourcePlacement && id < kSourcePlacement + kVpModelPlacements) {
        // Placement and microphone ids both read as a slot index, not as each other's number; -1
        // means no slot.
        value.value.i = GetPlacementSlot(id - kSourcePlacement);
    } else if (id >= kMicPlacement && id < kMicPlacement + kVpModelMics) {
        value.value.i = GetMicSlot(id - kMicPlacement);
    } else if (id >= kSourcePosition && id < kSourcePosition + kVpModelPlacements) {
        value.value.f = m_sourcePos[id - kSourcePosition][0];
        value.y = m_sourcePos[id - kSourcePosition][1];
    } else if (id >= kMicPosition && id < kMicPosition + kVpModelMics) {
        value.value.f = m_micPos[id - kMicPosition][0];
        value.y = m_micPos[id - kMicPosition][1];
    }
}

void CVexaPulseData::GetRange(int id, tFXValue& minimum, tFXValue& maximum) const
{
    using namespace vpid;
    if (id >= kGroups && id < kGroupsEnd) {
        const CMicGroupData* group = GetGroup((id - kGroups) / kGpCount);
        // Without a group the caller's minimum and maximum stay as they were.
        if (group != nullptr)
            group->GetRange((id - kGroups) % kGpCount, minimum, maximum);
        return;
    }
    const bool routing = m_routingColumns > 0 && m_routingColumns <= kVpRoutingColumnsMax && id >= kRouting &&
                         id < kRouting + kVpModelMics * m_routingColumns;
    if (routing || id == kCascade || id == kTurbo || id == kGridShown || id == kMultiPlacement ||
        id == kBypass || id == kHoldLeft || id == kHoldRight || id == kTailEnable) {
        minimum.value.b = 0;
        maximum.value.b = 1;
    } else if ((id >= kInputMaster && id <= kInputRight) || id == kMeterLeft || id == kMeterRight ||
               (id >= kTailOverlap && id < kTailOverlap + kTailValues) || id == kStereoWidth ||
               id == kStereoImage) {
        minimum.value.f = 0.0f;
        maximum.value.f = 127.0f;
    } else if (id == kInputMode || id == kFirstBus || id == kBusCount) {
        minimum.value.i = 0;
        maximum.value.i = id == kInputMode ? 2 : id == kFirstBus ? 1024 : 6;
    }
}

void CVexaPulseData::Reset(uint32_t flags)
{
    // The set is sized first, so that it covers every id before the bank and the groups are reset.
    m_dirtySet.Assign(vpid::kCount, false);
    m_inputMaster = m_inputLeft = m_inputRight = kVpInputReset;
    m_inputCeiling = m_inputExtendedCeiling = kVpInputCeiling;
    m_currentBank = SelectStartupBank(&m_currentPreset, kFxStoreOnly);
    m_reserved = 0;
    for (auto& group : m_groups) {
        if (group)
            group->Reset(kFxStoreOnly);
    }
    // Flag 1 wins when both are given. With neither, marks made during the steps above remain.
    if ((flags & 1) != 0)
        m_dirtySet.Assign(vpid::kCount, false);
    else if ((flags & 2) != 0)
        m_dirtySet.Assign(vpid::kCount, true);
    // Cleared last, so a load in progress still shows as loading while the groups reset.
    m_loading = 0;
}

// --- Placement slots

void CVexaPulseData::ClearPlacementSlots()
{
    // Slots are emptied but not removed, so SlotCount and the slot indices stay the same.
    for (auto& slot : m_slots) {
        slot.mics = 0;
        slot.placement = -1;
    }
}

// Moves a microphone to a placement and returns the slot used, or -1 for a bad microphone. It
// leaves its old slot first, so it sits in one slot at a time. Example: microphone 2 alone in slot
// 0 on placement 3 goes to placement 5; slot 0 empties, id 12 is set to -1, slot 0 is the first
// free one, takes placement 5 and gets mask 4.
int CVexaPulseData::AssignMicToPlacement(int mic, int placement, uint32_t flags)
{
    if (mic < 0 || mic >= kVpModelMics)
        return -1;
    // Any nonzero flag asks for a mark, and of the others only store-only passes: 4 becomes 1, 2
    // becomes 3, 0 stays 0.
    const uint32_t f = (flags != 0 ? kFxMark : 0) | (flags & kFxStoreOnly);
    const uint8_t bit = uint8_t(1u << mic);
    const int old = GetMicSlot(mic);
    if (old >= 0) {
        tPlacementSlot& slot = m_slots[size_t(old)];
        slot.mics = uint8_t(slot.mics & ~bit);
        // Only the last microphone to leave frees the placement. The mask is already cleared here,
        // so a lookup made during SetValue no longer finds this slot.
        if (slot.mics == 0 && slot.placement >= 0 && slot.placement < kVpModelPlacements)
            SetValue(vpid::kSourcePlacement + slot.placement, tFXValue::Int(-1), f);
    }
    int target = GetPlacementSlot(placement);
    if (target < 0) {
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i].mics == 0) {
                target = int(i);
                break;
            }
        }
        if (target < 0) {
            // Every slot is in use: a new one is added rather than writing past the array.
            m_slots.push_back({int32_t(m_slots.size()), placement, 0});
            target = int(m_slots.size()) - 1;
        }
        m_slots[size_t(target)].placement = placement;
    }
    m_slots[size_t(target)].mics = uint8_t(m_slots[size_t(target)].mics | bit);
    if (placement >= 0 && placement < kVpModelPlacements)
        SetValue(vpid::kSourcePlacement + placement, tFXValue::Int(mic), f);
    return target;
}

void CVexaPulseData::RemoveMicFromPlacement(int mic, int placement)
{
    // Clears the bit without SetValue or a mark, so telling anyone is left to the caller. A
    // microphone listening elsewhere is not affected.
    const int slot = GetPlacementSlot(placement);
    if (slot >= 0 && mic >= 0 && mic < kVpModelMics)
        m_slots[size_t(slot)].mics = uint8_t(m_slots[size_t(slot)].mics & ~(1u << mic));
}

int CVexaPulseData::GetMicSlot(int mic) const
{
    if (mic < 0 || mic >= kVpModelMics)
        return -1;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if ((m_slots[i].mics >> mic) & 1u)
            return int(i);
    }
    return -1;
}

int CVexaPulseData::GetMicPlacement(int mic) const
{
    const int slot = GetMicSlot(mic);
    return slot < 0 ? -1 : m_slots[size_t(slot)].placement;
}

int CVexaPulseData::GetPlacementSlot(int placement) const
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        // An emptied slot keeps its old placement number, so without the mask test it would still
        // be found.
        if (m_slots[i].mics != 0 && m_slots[i].placement == placement)
            return int(i);
    }
    return -1;
}

int CVexaPulseData::GetCurrentPlacement() const
{
    // Slot 0 speaks for the whole effect, even when no microphone listens to it.
    return m_slots.empty() ? -1 : m_slots[0].placement;
}

bool CVexaPulseData::IsMicEnabled(int mic)
{
    const CMicGroupData* group = GetGroup(GetMicGroupOfMic(mic));
    if (group == nullptr)
        return false;
    tFXValue v;
    // A centre group has one switch; other groups have one per side, chosen by the microphone's
    // parity, so microphone 3 reads kGpOn + 2.
    group->GetValue(group->IsCenter() ? kGpOn : kGpOn + 1 + mic % 2, v);
    return FxByte(v) != 0;
}

void CVexaPulseData::SelectPlacement(int placement, uint32_t notify, bool perMic, bool force)
{
    (void)force;
    // Rebuilds the table with one slot per microphone. Assigning searches from slot 0, so the
    // enabled ones gather there: with 0 off and 1 and 2 on, slot 0 ends with mask 6 and slots 1
    // and 2 stay free.
    if (perMic) {
        m_slots.clear();
        if (notify != 0) {
            for (int id = vpid::kSourcePlacement; id < vpid::kMicPlacement + kVpModelMics; ++id)
                Mark(id);
        }
        const int mics = UsesSevenMics() ? kVpModelMics : std::min(GetMicCount(), kVpModelMics);
        for (int i = 0; i < mics; ++i) {
            if (IsMicEnabled(i)) {
                m_slots.push_back({int32_t(i), placement, 0});
                AssignMicToPlacement(i, placement, notify);
            } else {
                m_slots.push_back({int32_t(i), -1, 0});
            }
        }
        SetValue(vpid::kMultiPlacement, tFXValue::Byte(0), notify);
        return;
    }
    if (m_slots.empty())
        m_slots.push_back({0, -1, 0});
    const int previous = m_slots[0].placement;
    if (previous == placement)
        return;
    // Only the number changes, so the microphones in slot 0 move along with it. It is stored
    // before the old placement is reported, so lookups already see the new state.
    m_slots[0].placement = placement;
    if (previous >= 0 && previous < kVpModelPlacements)
        SetValue(vpid::kSourcePlacement + previous, tFXValue::Int(-1), notify);
    // A mark is enough for the new placement, since its value is looked up in the table when read.
    if ((notify & kFxMark) != 0 && placement >= 0 && placement < kVpModelPlacements)
        Mark(vpid::kSourcePlacement + placement);
}
