/*
 * Holds the values of one microphone group and keeps three places in step: the group itself, the
 * master group and the engine. SetValue is the way in; it stores a parameter, lets the linkage
 * adjust the related ones and then sends the result to the engine. A change in a group is summed
 * up into the master, and a change in the master is spread over the groups, so the two directions
 * call each other and the flags stop the loop. LoadFromEngine fills the group at the start and on
 * a reset, and Idle later picks up what changed in the engine. Changed parameters are marked in
 * the dirty set under the group's base id.
 */
#include <algorithm>
#include <climits>
#include <cstdio>

#include "fx/convolution/model/MicGroupData.h"
#include "fx/convolution/model/VPulseModelPorts.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VexaPulseData.h"

namespace {

// The engine's kind of each value family (level, perspective, wet/dry, pre-delay).
constexpr int kEngineKind[4] = {0, 1, 3, 2};

// Any non-zero byte counts as on, so callers need not normalise it first.
int SwitchValue(uint8_t byte)
{
    return byte != 0 ? kVpSwitchOn : kVpSwitchOff;
}

// Everything but kVpSwitchOn reads as off, so an unexpected engine answer never switches something
// on here.
uint8_t FromSwitch(int value)
{
    return value == kVpSwitchOn ? 1 : 0;
}

// Indexed by parameter - kGpLevel in OnControlRightClick, so the order must follow the parameter
// ids: three entries for each family, with the master first, then left and right.
const char* const kFamilyNames[12] = {
    "Level Master",     "Level Left",        "Level Right",   "Perspective Master",
    "Perspective Left", "Perspective Right", "WetDry Master", "WetDry Left",
    "WetDry Right",     "PreDelay Master",   "PreDelay Left", "PreDelay Right",
};

} // namespace

// The load with flags 0 marks nothing in the dirty set. A group whose first microphone exists
// needs a non-null engine here, because its values are read from it at once.
CMicGroupUIData::CMicGroupUIData(CVexaPulseData* owner, int kind, IVpModelEngine* engine,
                                 CParamDirtySet* dirty, int baseId)
    : CMicGroupData(owner, kind, dirty, baseId), m_engine(engine)
{
    LoadFromEngine(0);
}

const char* CMicGroupUIData::GroupText(int kind)
{
    // The order must follow the group kinds, with one text for each kind below kMicGroupKinds.
    static const char* const texts[] = {"Front Mic Group", "Wide Mic Group", "Surr Mic Group",
                                        "Center Mic Group", "Master Mic Group"};
    return kind >= 0 && kind < kMicGroupKinds ? texts[kind] : "Unknown Mic Group";
}

// The file layer is fetched on first use and kept. A null answer is not kept as final: the next
// call asks the engine again.
IVpModelFiles* CMicGroupUIData::Files()
{
    if (m_files == nullptr && m_engine != nullptr)
        m_files = m_engine->GetFileLayer();
    return m_files;
}

// Unlike Files, this replaces a pointer that is already held, and it clears the mid/side byte
// without telling the engine or the dirty set.
void CMicGroupUIData::BindFileLayer()
{
    m_files = m_engine != nullptr ? m_engine->GetFileLayer() : nullptr;
    m_midSide = 0;
}

// Translates a side into an engine channel. The master and the center have side 0 only; a pair has
// sides 1 and 2, which are microphones 0 and 1 of the group, so side 2 asks for microphone 1. Any
// other combination gives -1, which MicExists rejects.
int CMicGroupUIData::SideChannel(int side) const
{
    if (IsMaster())
        return side == 0 ? kVpMasterChannel : -1;
    if (IsCenter())
        return side == 0 ? m_owner->GetGroupMic(0, m_kind, 0) : -1;
    if (side == 1 || side == 2)
        return m_owner->GetGroupMic(0, m_kind, side - 1);
    return -1;
}

bool CMicGroupUIData::MicExists(int channel) const
{
    return channel >= 0 && channel < m_owner->GetMicCount();
}

// This is the test for an active group used throughout the linkage. It is false for the master,
// which has no microphone of its own.
bool CMicGroupUIData::FirstMicExists() const
{
    return !IsMaster() && m_kind < kMicGroupKinds && MicExists(m_owner->GetGroupMic(0, m_kind, 0));
}

// The cast is unchecked, so the owner must hold objects of this class in its groups. A null group
// stays null and callers test for it.
CMicGroupUIData* CMicGroupUIData::OwnerGroup(int kind) const
{
    return static_cast<CMicGroupUIData*>(m_owner->GetGroup(kind));
}

// --- Value families

void CMicGroupUIData::SumIntoMaster(int family, uint32_t flags)
{
    // Derives the master's value from the active groups: it shows the largest side. With sides at
    // 30, 50 and 40 and a ceiling of 100, the master becomes 50 and its extended ceiling 100 + 50
    // - 30 = 120. Moving the master from 50 to 120 adds 70, which is just what brings the lowest
    // side from 30 to 100.
    CMicGroupUIData* master = OwnerGroup(kMicGroupMaster);
    if (master == nullptr)
        return;
    int32_t largest = 0;
    int32_t smallest = INT32_MAX;
    bool any = false;
    for (int k = 0; k < kMicGroupMaster; ++k) {
        const CMicGroupUIData* g = OwnerGroup(k);
        if (g == nullptr || !g->FirstMicExists())
            continue;
        const tFamily& f = g->m_family[family];
        // The first value replaces the starting 0, so sides that are all negative still give the
        // right maximum: -5 and -9 give -5.
        auto take = [&](int32_t v) {
            largest = any ? std::max(largest, v) : v;
            smallest = std::min(smallest, v);
            any = true;
        };
        if (g->IsCenter()) {
            take(f.master);
        } else {
            if (g->MicExists(g->SideChannel(1)))
                take(f.left);
            if (g->MicExists(g->SideChannel(2)))
                take(f.right);
        }
    }
    // Without a microphone to read, the master keeps its last value and ceiling.
    if (!any)
        return;
    tFamily& mf = master->m_family[family];
    mf.master = largest;
    mf.extendedCeiling = mf.ceiling + largest - smallest;
    if (flags != 0)
        master->Mark(master->m_baseId + mf.masterParam);
}

// Stores one value of a family and adjusts its relatives. Moving a pair's master shifts both sides
// by the same amount: with left 20 and right 50, raising the master from 50 to 60 gives 30 and 60.
// Setting one side makes the master the larger of the two: left 70 against right 50 gives master
// 70 and an extended ceiling 20 above the ceiling.
void CMicGroupUIData::FamilyLinkage(int32_t value, int parameter, int family, uint32_t flags)
{
    tFamily& f = m_family[family];
    const int m = f.masterParam;
    const bool marks = (flags & (kFxMark | kFxStoreOnly)) != 0;
    if (parameter == m) {
        // The difference has to be taken before the old master value is overwritten.
        const int32_t delta = value - f.master;
        f.master = value;
        if (IsMaster()) {
            MasterFamilyLinkage(delta, parameter, family, flags);
            return;
        }
        if (IsCenter()) {
            if (marks)
                Mark(m_baseId + m);
        } else {
            f.left += delta;
            f.right += delta;
            // Only the two sides are marked here; SetValue marks the parameter it was called with.
            if (marks) {
                Mark(m_baseId + m + 1);
                Mark(m_baseId + m + 2);
            }
        }
    } else {
        (parameter == m + 1 ? f.left : f.right) = value;
        if (IsMaster()) {
            MasterFamilyLinkage(0, parameter, family, flags);
            return;
        }
        const int32_t larger = std::max(f.left, f.right);
        const int32_t smaller = std::min(f.left, f.right);
        f.master = larger;
        f.extendedCeiling = f.ceiling + larger - smaller;
        if (marks) {
            Mark(m_baseId + m);
            Mark(m_baseId + parameter);
        }
    }
    // The master sets kFxNoMasterSum while it moves the groups. Without it, each moved side would
    // sum the master again while some groups still hold their old values.
    if ((flags & kFxNoMasterSum) == 0)
        SumIntoMaster(family, flags);
}

// Moves the active groups by one common delta, which keeps the distances between them, and then
// takes the master from the values they reached. A delta of 10 on sides 30, 50 and 40 gives 40, 60
// and 50, so the master ends at 60 with an extended ceiling 20 above its ceiling.
void CMicGroupUIData::MasterFamilyLinkage(int32_t delta, int parameter, int family, uint32_t flags)
{
    tFamily& mf = m_family[family];
    const int m = mf.masterParam;
    const bool leftMoves = parameter == m || parameter == m + 1;
    const bool rightMoves = parameter == m || parameter == m + 2;
    int32_t largest = 0;
    int32_t smallest = INT32_MAX;
    auto seen = [&](int32_t v) {
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    };
    for (int k = 0; k < kMicGroupMaster; ++k) {
        CMicGroupUIData* g = OwnerGroup(k);
        if (g == nullptr || !g->FirstMicExists())
            continue;
        const tFamily& f = g->m_family[family];
        if (g->IsCenter()) {
            seen(g->AdjustValue(delta, m, flags | kFxNoMasterSum));
            continue;
        }
        // A side that does not move still counts with its stored value, otherwise the maximum and
        // the spread would miss it.
        seen(leftMoves ? g->AdjustValue(delta, m + 1, flags | kFxNoMasterSum) : f.left);
        seen(rightMoves ? g->AdjustValue(delta, m + 2, flags | kFxNoMasterSum) : f.right);
    }
    // The untouched starting value means that no group was active, so the master's value and
    // ceiling stay as they are.
    if (smallest == INT32_MAX)
        return;
    mf.master = largest;
    mf.extendedCeiling = mf.ceiling + largest - smallest;
    if (flags != 0)
        Mark(m_baseId + m);
}

// Adds delta to the stored word and returns the new value for the master's maximum. If the
// microphone exists, SetValue then runs the linkage and sends the value; if not, only the stored
// word moves.
int32_t CMicGroupUIData::AdjustValue(int32_t delta, int parameter, uint32_t flags)
{
    int32_t& word = FamilyWord(parameter);
    word += delta;
    const int32_t now = word;
    const tFamily& f = m_family[FamilyOf(parameter)];
    const bool pairMaster = IsPair() && parameter == f.masterParam;
    const int side = parameter == f.masterParam ? 0 : parameter - f.masterParam;
    if (pairMaster || MicExists(SideChannel(IsCenter() ? 0 : side)))
        SetValue(parameter, tFXValue::Int(now), flags);
    // Needed as well as the mark in SetValue, which is not reached when the microphone is missing.
    if ((flags & (kFxMark | kFxStoreOnly)) != 0)
        Mark(m_baseId + parameter);
    return now;
}

// The linkage runs first and the engine then gets the values it left behind, not the argument. A
// change of a pair's master therefore sends the two shifted sides, because the engine has channels
// for the sides and none for the pair's master.
void CMicGroupUIData::SetFamilyValue(int parameter, int masterParam, const tFXValue& value, uint32_t flags)
{
    const int family = FamilyOf(parameter);
    FamilyLinkage(FxInt(value), parameter, family, flags);
    if ((flags & kFxStoreOnly) != 0 || m_engine == nullptr)
        return;
    const bool update = (flags & kFxNoUpdate) == 0;
    const int kind = kEngineKind[family];
    const tFamily& f = m_family[family];
    if (IsCenter() || IsMaster()) {
        m_engine->SetGroupValue(SideChannel(0), f.master, update, kind);
    } else if (parameter == masterParam) {
        m_engine->SetGroupValue(SideChannel(1), f.left, update, kind);
        m_engine->SetGroupValue(SideChannel(2), f.right, update, kind);
    } else {
        const int side = parameter - masterParam;
        m_engine->SetGroupValue(SideChannel(side), side == 1 ? f.left : f.right, update, kind);
    }
    // The linkage may have changed the master's sum, so its channel is sent after each group
    // change too.
    if (!IsMaster()) {
        const CMicGroupUIData* master = OwnerGroup(kMicGroupMaster);
        if (master != nullptr)
            m_engine->SetGroupValue(kVpMasterChannel, master->m_family[family].master, update, kind);
    }
}

// --- Mute and on switches

bool CMicGroupUIData::SwitchLinkage(uint8_t value, int parameter, int base, uint32_t flags)
{
    // Links a switch with its two sides and with the master group. The base switch sets both
    // sides; a side sets the base to 1 only when both sides are on, so left 1 and right 0 give
    // base 0. The same rule joins the active groups into the master. The result is false when a
    // base switch changes nothing or when a side is set on a group that is not a pair.
    const bool marks = (flags & (kFxMark | kFxStoreOnly)) != 0;
    const uint8_t v = value != 0 ? 1 : 0;
    if (parameter == base) {
        bool changed = false;
        const int last = IsPair() ? base + 2 : base;
        for (int q = base; q <= last; ++q) {
            if (Byte(q) != v) {
                Byte(q) = v;
                changed = true;
                if (marks)
                    Mark(m_baseId + q);
            }
        }
        // Stopping here when nothing changed also ends the calls between master and groups.
        if (!changed)
            return false;
    } else {
        if (!IsPair())
            return false;
        Byte(parameter) = v;
        if (marks)
            Mark(m_baseId + parameter);
        const uint8_t both = (Byte(base + 1) != 0 && Byte(base + 2) != 0) ? 1 : 0;
        if (Byte(base) != both) {
            Byte(base) = both;
            if (marks)
                Mark(m_baseId + base);
        }
    }
    if (IsMaster()) {
        // Set when a group caused this change; the groups must then keep their own switches.
        if ((flags & kFxNoPassBack) != 0)
            return true;
        // The copy is needed because the master's byte can flip during the loop. After the first
        // of two groups is switched on, the other is still off, so the linkage writes 0 into the
        // master; reading the byte again would pass that 0 on to the second group.
        const uint8_t now = Byte(base);
        for (int k = 0; k < kMicGroupMaster; ++k) {
            CMicGroupUIData* g = OwnerGroup(k);
            if (g != nullptr && g->FirstMicExists())
                g->SetValue(base, tFXValue::Byte(now), flags != 0 ? kFxMark : 0);
        }
        return true;
    }
    CMicGroupUIData* master = OwnerGroup(kMicGroupMaster);
    if (master == nullptr)
        return true;
    // Starts at 1, and only an active group whose switch is 0 clears it.
    uint8_t all = 1;
    for (int k = 0; k < kMicGroupMaster; ++k) {
        const CMicGroupUIData* g = OwnerGroup(k);
        if (g == nullptr) {
            // For the on switches a missing group counts as on; for mutes it is skipped.
            continue;
        }
        if (g->FirstMicExists() && g->Byte(base) == 0)
            all = 0;
    }
    // Without kFxNoPassBack, one group would change the others: with all groups muted, unmuting
    // one turns the master to 0, and passing that back would unmute the rest.
    if (master->Byte(base) != all)
        master->SetValue(base, tFXValue::Byte(all), flags != 0 ? (kFxMark | kFxNoPassBack) : kFxNoPassBack);
    return true;
}

// Sends the stored bytes after the linkage has settled them. A pair's base switch goes out as its
// two sides, each with its own byte. An on switch takes two engine calls, a mute only one.
void CMicGroupUIData::SendSwitches(int parameter, int base)
{
    if (m_engine == nullptr)
        return;
    auto send = [&](int side, int byteParam) {
        const int channel = SideChannel(side);
        if (base == kGpMute) {
            m_engine->SetMute(channel, SwitchValue(Byte(byteParam)));
        } else {
            m_engine->SetMicSwitch(channel, SwitchValue(Byte(byteParam)));
            m_engine->EnableMic(channel, Byte(byteParam) != 0, true);
        }
    };
    if (!IsPair()) {
        send(0, base);
    } else if (parameter == base) {
        send(1, base + 1);
        send(2, base + 2);
    } else {
        send(parameter - base, parameter);
    }
}

// --- Store and apply

void CMicGroupUIData::SetValue(int parameter, const tFXValue& value, uint32_t flags)
{
    // Picks the handling by the parameter's range. With kFxStoreOnly set or without an engine, the
    // value and its linkage are stored but this group sends nothing.
    const bool toEngine = (flags & kFxStoreOnly) == 0 && m_engine != nullptr;
    // Mid/side, models and the mono sum are sent per group kind, and the master only stores them.
    const bool engineGroup = m_kind < kMicGroupMaster;
    if (parameter == kGpSwitch) {
        m_switch = FxByte(value);
    } else if (parameter == kGpMidSide) {
        m_midSide = FxByte(value);
        if (toEngine && engineGroup)
            m_engine->SetMidSide(m_kind, SwitchValue(m_midSide));
    } else if (parameter >= kGpMute && parameter < kGpMute + 3) {
        // The switches are sent even if the linkage reports no change, which is why Idle adds
        // kFxStoreOnly when it reads back a microphone.
        SwitchLinkage(FxByte(value), parameter, kGpMute, flags);
        if (toEngine)
            SendSwitches(parameter, kGpMute);
    } else if (parameter >= kGpOn && parameter < kGpOn + 3) {
        SwitchLinkage(FxByte(value), parameter, kGpOn, flags);
        if (toEngine)
            SendSwitches(parameter, kGpOn);
    } else if (parameter >= kGpLevel && parameter < kGpWetDryPercent) {
        SetFamilyValue(parameter, m_family[FamilyOf(parameter)].masterParam, value, flags);
    } else if (parameter >= kGpWetDryPercent && parameter < kGpOriginalModel) {
        // The whole range of percent parameters shares this one value, so all of them are marked
        // together. It is capped at 100 but not limited from below.
        m_wetDryPercent = std::min<int32_t>(FxInt(value), 100);
        if (flags != 0) {
            for (int q = kGpWetDryPercent; q < kGpOriginalModel; ++q)
                Mark(m_baseId + q);
        }
    } else if (parameter == kGpOriginalModel || parameter == kGpReplacementModel) {
        int32_t& stored = parameter == kGpOriginalModel ? m_originalModel : m_replacementModel;
        // An unchanged number is not sent, so setting the same model again does not select it
        // anew.
        if (stored != FxInt(value)) {
            stored = FxInt(value);
            if (toEngine && engineGroup)
                m_engine->SelectModel(m_kind, parameter == kGpReplacementModel, stored);
        }
    } else if (parameter == kGpOriginalModel + 1 || parameter == kGpReplacementModel + 1 ||
               parameter == kGpOriginalModel + 2 || parameter == kGpReplacementModel + 2) {
        const int side = parameter >= kGpReplacementModel ? 1 : 0;
        // The remainder is 1 for a pattern and 2 for a filter. For the replacement model this
        // holds only while its ids start a multiple of three above the original's.
        const bool pattern = (parameter - kGpOriginalModel) % 3 == 1;
        int32_t& stored = pattern ? (side ? m_replacementPattern : m_originalPattern)
                                  : (side ? m_replacementFilter : m_originalFilter);
        if (stored != FxInt(value)) {
            stored = FxInt(value);
            if (toEngine && engineGroup) {
                if (pattern)
                    m_engine->SetModelPattern(m_kind, side, stored, true);
                else
                    m_engine->SetModelFilter(m_kind, side, stored, true);
            }
        }
    } else if (parameter == kGpSumToMono) {
        if (m_sumToMono != FxByte(value))
            m_sumToMono = FxByte(value);
        if (toEngine && engineGroup)
            m_engine->SetSumToMono(m_kind, SwitchValue(m_sumToMono));
    } else {
        // An unknown parameter leaves before the mark below.
        return;
    }
    if ((flags & kFxMark) != 0)
        Mark(m_baseId + parameter);
}

// --- Engine refresh

void CMicGroupUIData::Reset(uint32_t flags)
{
    LoadFromEngine(flags);
}

// Takes the engine's state into the group. With flags 0 nothing is marked and the values also go
// back to the engine through SetValue; with other flags a microphone group stores and marks them
// only.
void CMicGroupUIData::LoadFromEngine(uint32_t flags)
{
    const bool active = m_kind < kMicGroupMaster
                            ? FirstMicExists()
                            : m_kind == kMicGroupMaster && m_owner->GetGroup(m_kind) != nullptr;
    if (!active) {
        // An inactive group gives up its models but keeps its switches and family values.
        m_originalModel = m_replacementModel = -1;
        m_originalPattern = m_replacementPattern = -1;
        m_originalFilter = m_replacementFilter = -1;
        return;
    }
    const uint32_t f = flags == 0 ? 0 : (IsMaster() ? (kFxMark | kFxNoPassBack) : (kFxMark | kFxStoreOnly));
    auto set = [&](int parameter, int32_t v) { CMicGroupUIData::SetValue(parameter, tFXValue::Int(v), f); };
    auto setByte = [&](int parameter, int v) {
        CMicGroupUIData::SetValue(parameter, tFXValue::Byte(uint8_t(v)), f);
    };
    if (IsMaster()) {
        // The master sets its own values again. For the families the difference is 0, so no group
        // moves, but the master's value and extended ceiling are worked out afresh from the
        // groups.
        for (int q : {kGpMute, kGpOn})
            setByte(q, Byte(q));
        for (int q : {kGpPerspective, kGpPreDelay, kGpLevel, kGpWetDry})
            set(q, FamilyWord(q));
    } else if (IsCenter()) {
        const int mic = SideChannel(0);
        setByte(kGpMute, FromSwitch(m_engine->GetMute(mic)));
        setByte(kGpOn, FromSwitch(m_engine->GetPresence(mic)));
        for (int q : {kGpPerspective, kGpPreDelay, kGpLevel, kGpWetDry})
            set(q, m_engine->GetGroupValue(mic, kEngineKind[FamilyOf(q)]));
    } else {
        // Only the sides are read; the linkage derives the pair's base switches and family masters
        // from them.
        const int left = SideChannel(1);
        const int right = SideChannel(2);
        setByte(kGpMidSide, FromSwitch(m_engine->GetMidSide(m_kind)));
        setByte(kGpMute + 1, FromSwitch(m_engine->GetMute(left)));
        setByte(kGpMute + 2, FromSwitch(m_engine->GetMute(right)));
        setByte(kGpOn + 1, FromSwitch(m_engine->GetPresence(left)));
        setByte(kGpOn + 2, FromSwitch(m_engine->GetPresence(right)));
        for (int q : {kGpPerspective, kGpPreDelay, kGpLevel, kGpWetDry}) {
            const int kind = kEngineKind[FamilyOf(q)];
            set(q + 1, m_engine->GetGroupValue(left, kind));
            set(q + 2, m_engine->GetGroupValue(right, kind));
        }
    }
    set(kGpWetDryPercent + 1, std::min(m_owner->GetDefaultWetDry(), 100));
    if (IsMaster()) {
        if (flags == 0)
            setByte(kGpSwitch, 1);
        return;
    }
    // SetValue skips numbers equal to the stored ones. Setting them to -1 first makes it treat any
    // other reading as new, so a load with flags 0 sends the models again.
    m_originalModel = m_replacementModel = -1;
    m_originalPattern = m_replacementPattern = -1;
    m_originalFilter = m_replacementFilter = -1;
    // The group switch has no engine reading. A load with flags 0 gives it a default, 0 here and 1
    // for the master, and a load with other flags leaves it alone.
    if (flags == 0)
        setByte(kGpSwitch, 0);
    for (int side = 0; side < 2; ++side) {
        const int first = side == 0 ? kGpOriginalModel : kGpReplacementModel;
        set(first, m_engine->GetModelSelection(m_kind, side));
        set(first + 1, m_engine->GetModelPattern(m_kind, side));
        set(first + 2, m_engine->GetModelFilter(m_kind, side));
    }
    setByte(kGpSumToMono, FromSwitch(m_engine->GetSumToMono(m_kind)));
}

// Compares the stored values with the engine's and takes over the differences, so a call without
// changes sets nothing.
void CMicGroupUIData::Idle(uint32_t flags)
{
    if (m_engine == nullptr)
        return;
    const uint32_t notify = flags & kFxMark;
    const bool firstMic = FirstMicExists();
    if (firstMic && m_kind < kMicGroupMaster) {
        // Stored directly instead of through SetValue, so the value just read is not sent back.
        // The mark is made whatever the flags say.
        const uint8_t ms = FromSwitch(m_engine->GetMidSide(m_kind));
        if (ms != m_midSide) {
            m_midSide = ms;
            Mark(m_baseId + kGpMidSide);
        }
    }
    if (!IsMaster() && !firstMic)
        return;
    // A microphone's switches are read back without being sent again: switching on a
    // microphone that is on already would, with stereo input, switch its partner off
    // (the engine keeps the pair of the two switched on last). The master's switches
    // still reach the engine, through the linkage, as the groups' switches change.
    const uint32_t readBack = IsMaster() ? notify : (notify | kFxStoreOnly);
    const int firstSide = IsPair() ? 1 : 0;
    const int lastSide = IsPair() ? 2 : 0;
    for (int side = firstSide; side <= lastSide; ++side) {
        const int channel = SideChannel(side);
        const uint8_t mute = FromSwitch(m_engine->GetMute(channel));
        if (mute != Byte(kGpMute + side))
            SetValue(kGpMute + side, tFXValue::Byte(mute), readBack);
        const uint8_t on = FromSwitch(m_engine->GetPresence(channel));
        if (on != Byte(kGpOn + side))
            SetValue(kGpOn + side, tFXValue::Byte(on), readBack);
    }
    for (int m : {kGpLevel, kGpPerspective, kGpWetDry, kGpPreDelay}) {
        for (int side = firstSide; side <= lastSide; ++side) {
            const int channel = SideChannel(side);
            if (channel < 0)
                continue;
            const int engineValue = m_engine->GetGroupValue(channel, kEngineKind[FamilyOf(m)]);
            // Passed without kFxStoreOnly, so that the master's new sum reaches the engine as
            // well.
            if (engineValue != FamilyWord(m + side))
                SetFamilyValue(m + side, m, tFXValue::Int(engineValue), notify);
        }
    }
    int wetDry = m_owner->GetDefaultWetDry();
    // A percentage outside 0 to 100 counts as 100.
    if (wetDry < 0 || wetDry > 100)
        wetDry = 100;
    if (wetDry != m_wetDryPercent) {
        m_wetDryPercent = wetDry;
        SetValue(kGpWetDryPercent + 1, tFXValue::Int(wetDry), notify);
    }
    if (IsMaster())
        return;
    for (int side = 0; side < 2; ++side) {
        const int first = side == 0 ? kGpOriginalModel : kGpReplacementModel;
        // The order must match the parameters first, first + 1 and first + 2, since the loop
        // compares by index.
        const int32_t now[3] = {m_engine->GetModelSelection(m_kind, side),
                                m_engine->GetModelPattern(m_kind, side),
                                m_engine->GetModelFilter(m_kind, side)};
        for (int i = 0; i < 3; ++i) {
            tFXValue stored;
            GetValue(first + i, stored);
            if (FxInt(stored) != now[i])
                SetValue(first + i, tFXValue::Int(now[i]), notify);
        }
    }
    const uint8_t mono = FromSwitch(m_engine->GetSumToMono(m_kind));
    if (mono != m_sumToMono)
        SetValue(kGpSumToMono, tFXValue::Byte(mono), notify);
}

// --- Controller names

void CMicGroupUIData::OnControlRightClick(int parameter, int x, int y)
{
    // Only the family values can be given a controller; other parameters are ignored.
    if (parameter < kGpLevel || parameter >= kGpWetDryPercent || m_engine == nullptr)
        return;
    // 0 is the family's master, 1 left and 2 right. Offset 7, for example, gives member 1 and the
    // name "WetDry Left". The master group accepts only member 0, the other groups only 1 and 2.
    const int member = (parameter - kGpLevel) % 3;
    if (IsMaster() != (member == 0))
        return;
    const int channel = SideChannel(IsMaster() ? 0 : member);
    char text[96];
    snprintf(text, sizeof text, "%s %s", GroupText(m_kind), kFamilyNames[parameter - kGpLevel]);
    m_engine->AssignController(channel, kEngineKind[FamilyOf(parameter)], x, y, text);
}
