/*
 * Keeps the editor's copy of the effect's parameters in step with the engine and the impulse-set
 * file layer. Writes enter through SetValue, which updates the model and, unless the store-only
 * flag is set, passes them on to the engine; changes made in the engine come back when Idle polls
 * it, compares and marks the ids that differ. RefreshFromEngine takes the engine's state over in
 * one go, and ApplyBankPlacements does the same for a bank's positions and placements. Reset binds
 * the file layer, without which the set queries answer fixed defaults. Placements count from 0
 * here and from 1 in the engine, so calls between the two add or subtract 1.
 */
#include "fx/convolution/model/VPulseUIData.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "utils/MessageBox.h"

namespace {

// The input level ids' engine channels (kind 4): left 0, right 1, master 7.
int InputChannel(int id)
{
    // Any id other than left or right falls through to the master channel, so callers must pass
    // only the three input level ids.
    return id == vpid::kInputLeft ? 0 : id == vpid::kInputRight ? 1 : kVpMasterChannel;
}

constexpr int kEngineInputKind = 4;

} // namespace

CVPulseUIData::CVPulseUIData(IVpModelEngine* engine) : m_engine(engine)
{
    // The groups are created in kind order, each with the base id of its kind, and all write their
    // marks into the dirty set owned here.
    for (int kind = 0; kind < kMicGroupKinds; ++kind)
        m_groups.push_back(
            std::make_unique<CMicGroupUIData>(this, kind, engine, &m_dirtySet, MicGroupBaseId(kind)));
    // A provisional count, replaced by the engine's own answer in Reset and RefreshFromEngine.
    m_busCount = 7;
}

CVPulseUIData::~CVPulseUIData()
{
    // The groups hold pointers to this object and to m_dirtySet, so they are destroyed here while
    // both still exist.
    m_groups.clear();
}

void CVPulseUIData::BindFileManager()
{
    // Without an engine the layer pointer is cleared as well, which sends the queries below to
    // their null answers.
    m_files = m_engine != nullptr ? m_engine->GetFileLayer() : nullptr;
}

// --- Parameters

void CVPulseUIData::SetValue(int id, const tFXValue& value, uint32_t flags)
{
    using namespace vpid;
    const bool toEngine = (flags & kFxStoreOnly) == 0 && m_engine != nullptr;
    // A group id splits into the group (offset divided by kGpCount) and the parameter within it
    // (the remainder). The group receives the flags and does its own storing and marking, so the
    // common tail of this method is skipped.
    if (id >= kGroups && id < kGroupsEnd) {
        CMicGroupData* group = GetGroup((id - kGroups) / kGpCount);
        if (group != nullptr)
            group->SetValue((id - kGroups) % kGpCount, value, flags);
        return;
    }
    // The id range is reserved for the widest matrix, while the rows are packed with the column
    // count in use, so ids past the last packed row are rejected further down.
    const int routingEnd = kRouting + kVpModelMics * kVpRoutingColumnsMax;
    if (id >= kRouting && id < routingEnd) {
        const int n = m_routingColumns;
        if (n > kVpRoutingColumnsMax) {
            char text[80];
            snprintf(text, sizeof text, "SCV: MIN=%X, CID=0x%X, COL=%X", unsigned(kRouting), unsigned(id),
                     unsigned(n));
            ShowMessageBox(text, "VexaPulse", MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
            return;
        }
        // Before the engine has told the model how many columns it routes to there is
        // no routing matrix: the write is dropped.
        if (n <= 0 || id >= kRouting + kVpModelMics * n)
            return;
        // The column count is the stride: with 4 columns, kRouting + 9 is row 2, column 1. Idle
        // builds the ids it marks with the same formula.
        const int row = (id - kRouting) / n;
        const int column = (id - kRouting) % n;
        // A row behaves like a set of radio buttons. Choosing a column clears the others, while
        // writing 0 or choosing the column already set does nothing, which also avoids toggling
        // the engine's bus back off.
        if (FxByte(value) != 0 && m_routing[row][column] != 1) {
            for (int j = 0; j < n; ++j) {
                m_routing[row][j] = j == column ? 1 : 0;
                if (flags != 0)
                    Mark(kRouting + row * n + j);
            }
            if (toEngine)
                m_engine->ToggleRouting(GetMicChannel(row), column);
        }
    } else if (id == kTailEnable) {
        m_tailEnable = FxByte(value);
        if (toEngine) {
            // The stored switch follows the engine's answer rather than the request; an answer
            // above 64 counts as on. The engine is called only when its switch differs, since the
            // call also marks the setting as made by the user.
            const int target = m_tailEnable != 0 ? kVpSwitchOn : kVpSwitchOff;
            if (target != m_engine->GetTailExtension())
                m_tailEnable = m_engine->SetTailExtension(target, 1) > 64 ? 1 : 0;
        }
        if (flags != 0)
            Mark(id);
    } else if (id >= kTailOverlap && id < kTailOverlap + kTailValues) {
        const int index = id - kTailOverlap;
        m_tail[index] = FxInt(value);
        // A value outside 0 to 127 is stored but not sent, and an unchanged one is not sent
        // either, so that it does not become a user setting in the engine.
        if (toEngine && m_tail[index] >= 0 && m_tail[index] <= 127 &&
            m_tail[index] != m_engine->GetTailExtensionValue(index))
            m_engine->SetTailExtensionValue(index, m_tail[index], 1);
        if (flags != 0)
            Mark(id);
    } else if (id == kBypass) {
        m_bypass = FxByte(value);
        if (toEngine)
            m_engine->SetBypass(m_bypass != 0);
    } else if (id >= kInputMaster && id <= kInputRight) {
        // The engine gets the level the user moved here; the linkage then updates the levels that
        // depend on it and sends those.
        if (toEngine)
            m_engine->SetGroupValue(InputChannel(id), FxInt(value), (flags & kFxNoUpdate) == 0,
                                    kEngineInputKind);
        InputLevelLinkage(id, value, flags);
    } else if (id == kGridShown) {
        m_gridShown = FxByte(value);
    } else if (id == kMultiPlacement) {
        m_multiPlacement = FxByte(value);
    } else if (id >= kSourcePlacement && id < kSourcePlacement + kVpModelPlacements) {
        // The id names the placement and the value the microphone. Microphone 2 dropped on the
        // first placement sends mask 4 and placement 1. The placement slots are not changed in
        // this branch.
        const int mic = FxInt(value);
        if (mic >= 0 && mic < kVpModelMics && toEngine)
            m_engine->MoveMicsToPlacement(1u << mic, id - kSourcePlacement + 1);
    } else if (id >= kSourcePosition && id < kSourcePosition + kVpModelPlacements) {
        m_sourcePos[id - kSourcePosition][0] = value.value.f;
        m_sourcePos[id - kSourcePosition][1] = value.y;
    } else if (id >= kMicPosition && id < kMicPosition + kVpModelMics) {
        m_micPos[id - kMicPosition][0] = value.value.f;
        m_micPos[id - kMicPosition][1] = value.y;
    } else if (id == kInputMode) {
        // The model and the engine number the first two modes the other way round: 0 here is the
        // engine's stereo (1), 1 its simulated stereo (0), and other values become seven channels
        // (2).
        m_inputMode = FxInt(value);
        if (toEngine)
            m_engine->SetInputMode(m_inputMode == 0 ? 1 : m_inputMode == 1 ? 0 : 2);
    } else if (id == kStereoWidth || id == kStereoImage) {
        (id == kStereoWidth ? m_stereoWidth : m_stereoImage) = FxInt(value);
        if (toEngine) {
            if (id == kStereoWidth)
                m_engine->SetStereoWidth(m_stereoWidth);
            else
                m_engine->SetStereoImage(m_stereoImage);
        }
        if (flags != 0)
            Mark(id);
    } else if (id >= kBankForm && id < kBankForm + kCaptionForms) {
        m_caption[id - kBankForm] = FxInt(value);
    } else if (id == kPlacementTitleMode) {
        m_titleMode = FxByte(value);
    } else if (id == kStoredWord) {
        m_storedWord = FxInt(value);
    } else if (id == kCurrentPreset) {
        m_currentPreset = FxInt(value);
    } else if (id == kCascade) {
        // A store-only write leaves the cascade untouched. Modes 1 and 2 are both stored as 1 and
        // sent as on; only mode 2 sets the stereo argument, so the stored value does not tell them
        // apart.
        if ((flags & kFxStoreOnly) != 0)
            return;
        const int mode = FxInt(value);
        if (mode < 0 || mode > 2)
            return;
        m_cascade = mode != 0 ? 1 : 0;
        if (m_engine != nullptr)
            m_engine->SetCascade(mode != 0 ? kVpSwitchOn : kVpSwitchOff, mode == 2);
    } else if (id == kTurbo) {
        m_turbo = FxByte(value);
        if (toEngine)
            m_engine->SetTurbo(m_turbo != 0);
    } else {
        // An unknown id leaves before the common mark, so it is never reported as changed.
        return;
    }
    if ((flags & kFxMark) != 0)
        Mark(id);
}

// Keeps the master equal to the larger of the two sides. Moving the master shifts both sides by
// the same amount and so keeps their balance; moving a side recomputes the master. A store-only
// call changes nothing, so callers that must store silently assign the levels themselves, as
// RefreshFromEngine does.
void CVPulseUIData::InputLevelLinkage(int id, const tFXValue& value, uint32_t flags)
{
    using namespace vpid;
    if ((flags & kFxStoreOnly) != 0)
        return;
    if (id == kInputMaster) {
        // With left 80, right 60 and master 80, setting the master to 90 gives a delta of 10,
        // hence left 90, right 70 and master 90 again after the derivation.
        const int32_t delta = FxInt(value) - m_inputMaster;
        m_inputLeft += delta;
        m_inputRight += delta;
        if (flags != 0) {
            Mark(kInputLeft);
            Mark(kInputRight);
        }
    } else {
        (id == kInputLeft ? m_inputLeft : m_inputRight) = FxInt(value);
        if (flags != 0)
            Mark(kInputMaster);
    }
    DeriveInputMaster();
    // The moved id is marked even with flags of 0; only the marks for the dependent levels hang on
    // the flags.
    Mark(id);
    if (m_engine == nullptr)
        return;
    const bool update = (flags & kFxNoUpdate) == 0;
    if (id == kInputMaster) {
        // The left side is sent without an update so that the pair causes at most one, with the
        // right side.
        m_engine->SetGroupValue(0, m_inputLeft, false, kEngineInputKind);
        m_engine->SetGroupValue(1, m_inputRight, update, kEngineInputKind);
    } else {
        // Only the derived master is sent; the moved side is already in the engine, written by
        // SetValue or just read from there by SyncInputLevel.
        m_engine->SetGroupValue(kVpMasterChannel, m_inputMaster, update, kEngineInputKind);
    }
}

void CVPulseUIData::DeriveInputMaster()
{
    const int32_t larger = std::max(m_inputLeft, m_inputRight);
    const int32_t smaller = std::min(m_inputLeft, m_inputRight);
    m_inputMaster = larger;
    // The ceiling grows by the gap between the sides: for 90 and 70 it lies 20 above
    // m_inputCeiling, which is the master value at which the quieter side would reach
    // m_inputCeiling.
    m_inputExtendedCeiling = m_inputCeiling + larger - smaller;
}

int CVPulseUIData::SyncInputLevel(int id, uint32_t flags)
{
    // Callers check the engine pointer first. A level that differs goes through the linkage, so a
    // change made in the engine moves the dependent levels just as an edit does.
    const int level = m_engine->GetGroupValue(InputChannel(id), kEngineInputKind);
    tFXValue stored;
    GetValue(id, stored);
    if (FxInt(stored) != level)
        InputLevelLinkage(id, tFXValue::Int(level), flags);
    return level;
}

int CVPulseUIData::SyncStereo(int id)
{
    if (id != vpid::kStereoWidth && id != vpid::kStereoImage)
        return 0;
    const int now = id == vpid::kStereoWidth ? m_engine->GetStereoWidth() : m_engine->GetStereoImage();
    int32_t& stored = id == vpid::kStereoWidth ? m_stereoWidth : m_stereoImage;
    if (stored != now) {
        stored = now;
        Mark(id);
    }
    return 0;
}

int CVPulseUIData::SyncTail(int id)
{
    if (id < vpid::kTailOverlap || id >= vpid::kTailOverlap + vpid::kTailValues)
        return 0;
    const int now = m_engine->GetTailExtensionValue(id - vpid::kTailOverlap);
    if (m_tail[id - vpid::kTailOverlap] != now) {
        m_tail[id - vpid::kTailOverlap] = now;
        Mark(id);
    }
    return 0;
}

// --- Lifecycle and engine refresh

void CVPulseUIData::Reset(uint32_t flags)
{
    // Binding comes first because the grid state below is read from the file layer.
    BindFileManager();
    if (m_engine != nullptr) {
        m_firstBus = m_engine->GetFirstEffectBus();
        m_busCount = m_engine->GetEffectBusCount();
    }
    m_multiPlacement = 0;
    m_gridShown = 0;
    if (m_files != nullptr)
        m_gridShown = m_files->GetGridShown() ? 1 : 0;
    CVexaPulseData::Reset(flags);
}

// The inverse of the swap SetValue makes when it writes the mode; both must change together.
int CVPulseUIData::EngineToInputMode(int engineMode) const
{
    return engineMode == 1 ? 0 : engineMode == 0 ? 1 : 2;
}

void CVPulseUIData::RefreshFromEngine(uint32_t flags)
{
    using namespace vpid;
    if (m_engine == nullptr)
        return;
    m_firstBus = m_engine->GetFirstEffectBus();
    m_busCount = m_engine->GetEffectBusCount();
    // The column count is read before the groups and the matrix because it sets the width of the
    // routing rows and the stride of their ids.
    m_routingColumns = m_engine->GetRoutingColumns();
    GetMicModelCount(false);
    GetMicModelCount(true);
    for (auto& group : m_groups)
        group->Reset(flags != 0 ? 1 : 0);
    m_inputMode = EngineToInputMode(m_engine->GetInputMode());
    // Clamped so that an engine reporting more columns than the matrix holds cannot push the loop
    // past the end of a row. Bit j of a mask is column j, so mask 5 sets columns 0 and 2.
    const int n = std::clamp(m_routingColumns, 0, kVpRoutingColumnsMax);
    for (int row = 0; row < kVpModelMics; ++row) {
        const int mask = m_engine->GetRouting(row);
        for (int j = 0; j < n; ++j)
            m_routing[row][j] = uint8_t((mask >> j) & 1);
    }
    m_stereoWidth = m_engine->GetStereoWidth();
    m_stereoImage = m_engine->GetStereoImage();
    m_tailEnable = m_engine->GetTailExtension() == kVpSwitchOn ? 1 : 0;
    for (int i = 0; i < 3; ++i)
        m_tail[i] = m_engine->GetTailExtensionValue(i);
    m_bypass = m_engine->GetBypass() ? 1 : 0;
    if ((flags & kFxStoreOnly) != 0) {
        // Stored without the linkage's engine writes: a state saved before the first
        // poll must carry the levels that play, not the reset ones.
        m_inputLeft = m_engine->GetGroupValue(InputChannel(kInputLeft), kEngineInputKind);
        m_inputRight = m_engine->GetGroupValue(InputChannel(kInputRight), kEngineInputKind);
        DeriveInputMaster();
    }
    // After a store-only refresh these find no difference and write nothing. Otherwise they run
    // the linkage, which also derives the master.
    SyncInputLevel(kInputLeft, flags);
    SyncInputLevel(kInputRight, flags);
    m_cascade = m_engine->GetCascade() == kVpSwitchOn ? 1 : 0;
    // Turbo is read here too: a state saved before the first poll must not carry a
    // stale mode that its restore would then force on the engine.
    m_turbo = m_engine->GetTurbo() ? 1 : 0;
    m_titleMode = 0;
    for (int32_t& caption : m_caption)
        caption = 1;
}

int CVPulseUIData::SelectStartupBank(int32_t* preset, uint32_t notify)
{
    const int bank = m_files != nullptr ? m_files->GetCurrentBank() : -1;
    if (preset != nullptr)
        *preset = 0;
    m_currentBank = bank;
    // Passing false keeps the placements the engine already has for its microphones instead of
    // moving them to the set's default.
    ApplyBankPlacements(notify, false);
    if (notify != 0) {
        Mark(vpid::kBankChanged);
        Mark(vpid::kPlacementsReloaded);
    }
    RefreshFromEngine(notify);
    return bank;
}

void CVPulseUIData::Idle(uint32_t flags)
{
    using namespace vpid;
    // Nothing is compared while either counter is non-zero, so differences wait for the first poll
    // after both are back at 0.
    if (m_uiBusy != 0 || m_rendering != 0 || m_engine == nullptr)
        return;
    const uint32_t notify = flags & kFxMark;
    for (auto& group : m_groups)
        group->Idle(flags);
    const int mode = EngineToInputMode(m_engine->GetInputMode());
    if (mode != m_inputMode) {
        m_inputMode = mode;
        Mark(kInputMode);
    }
    const int n = std::clamp(m_routingColumns, 0, kVpRoutingColumnsMax);
    const int mics = std::min(GetMicCount(), kVpModelMics);
    for (int i = 0; i < mics; ++i) {
        const int channel = GetMicChannel(i);
        // The channel indexes both the engine and the matrix, so a microphone without one (-1) is
        // passed over.
        if (channel < 0 || channel >= kVpModelMics)
            continue;
        const int mask = m_engine->GetRouting(channel);
        for (int j = 0; j < n; ++j) {
            const uint8_t bit = uint8_t((mask >> j) & 1);
            if (m_routing[channel][j] != bit) {
                m_routing[channel][j] = bit;
                Mark(kRouting + n * channel + j);
            }
        }
    }
    // Width and image are followed only in mode 1, the engine's simulated stereo.
    if (m_inputMode == 1) {
        SyncStereo(kStereoWidth);
        SyncStereo(kStereoImage);
    }
    auto sync = [&](uint8_t& stored, uint8_t now, int id) {
        if (stored != now) {
            stored = now;
            Mark(id);
        }
    };
    sync(m_tailEnable, m_engine->GetTailExtension() == kVpSwitchOn ? 1 : 0, kTailEnable);
    for (int id = kTailOverlap; id < kTailOverlap + kTailValues; ++id)
        SyncTail(id);
    sync(m_bypass, m_engine->GetBypass() ? 1 : 0, kBypass);
    // The sides come before the master: a changed side first derives and sends a new master, which
    // the third call then compares with the engine's.
    SyncInputLevel(kInputLeft, notify);
    SyncInputLevel(kInputRight, notify);
    SyncInputLevel(kInputMaster, notify);
    sync(m_cascade, m_engine->GetCascade() == kVpSwitchOn ? 1 : 0, kCascade);
    sync(m_turbo, m_engine->GetTurbo() ? 1 : 0, kTurbo);
    if (m_files != nullptr) {
        // m_storedWord holds the bank index last reported, so a bank changed elsewhere shows up
        // here as a difference.
        const int bank = m_files->GetCurrentBank();
        if (bank != m_storedWord)
            SetValue(kStoredWord, tFXValue::Int(bank), notify);
        const int preset = m_files->GetCurrentPreset();
        if (preset != m_currentPreset)
            SetValue(kCurrentPreset, tFXValue::Int(preset), notify);
    }
    for (int i = 0; i < mics; ++i) {
        const int p = GetMicPlacement(i);
        // The engine's 0 for no placement becomes -1, the same value the model uses, so the two
        // can be compared directly.
        const int e = m_engine->GetMicPlacement(i) - 1;
        auto report = [&] {
            m_remembered[i] = p;
            if (p >= 0 && p < kVpModelPlacements)
                Mark(kSourcePlacement + p);
            Mark(kMicPlacement + i);
        };
        if (e != p) {
            report();
            // The engine no longer places this microphone, so it is taken out of its slot here
            // too. If the engine merely has another placement, the difference is only reported.
            if (p != -1 && e < 0) {
                RemoveMicFromPlacement(i, p);
                // The removal is part of this report: the next poll finds nothing new.
                m_remembered[i] = GetMicPlacement(i);
            }
        }
        // Model and engine agree, but the placement is not the one last reported: a move both
        // already know of is announced once.
        if (m_remembered[i] != p && e == p)
            report();
    }
    // These two values belong to the model, not the engine, so they are compared with the copies
    // last reported.
    sync(m_reportedGrid, m_gridShown, kGridShown);
    sync(m_reportedMulti, m_multiPlacement, kMultiPlacement);
}

// --- Placements

void CVPulseUIData::SelectPlacement(int placement, uint32_t notify, bool perMic, bool force)
{
    CVexaPulseData::SelectPlacement(placement, notify, perMic, force);
    // A placement of -1 becomes 0, the engine's number for none.
    if (m_engine != nullptr)
        m_engine->SelectPlacementAll(placement + 1, force);
}

int CVPulseUIData::GetCurrentPlacement() const
{
    // -1 stands both for no engine and for an engine with no placement selected.
    return m_engine != nullptr ? m_engine->GetCurrentPlacement() - 1 : -1;
}

int CVPulseUIData::GetDefaultPlacement()
{
    if (m_files == nullptr)
        return 0;
    const int placement = m_files->GetDefaultPlacement();
    // A set that names no default gets its middle placement: 2, counted from 0, for a set of five.
    return placement == -1 ? m_files->GetPlacementCount() / 2 : placement;
}

void CVPulseUIData::ApplyBankPlacements(uint32_t notify, bool useDefault)
{
    // The editor has room for 18 source placements: a set with more keeps the first 18
    // positions rather than writing over the microphones'.
    const int placements = std::min(GetPlacementCount(), kVpModelPlacements);
    // Without a file layer the counts are 0, so neither this loop nor the microphone loop below
    // reaches m_files.
    for (int i = 0; i < placements; ++i) {
        float x = 0.0f, y = 0.0f;
        if (m_files->GetPlacementPosition(i, &x, &y))
            SetValue(vpid::kSourcePosition + i, tFXValue::Float(x, y), notify);
    }
    if (useDefault) {
        SelectPlacement(GetDefaultPlacement(), notify, true, true);
    } else if (GetPlacementCount() > 0) {
        // The slots are emptied first so that only the placements the engine reports remain in
        // them.
        ClearPlacementSlots();
        bool any = false;
        const int mics = std::min(GetMicCount(), kVpModelMics);
        for (int mic = 0; mic < mics; ++mic) {
            const int placement = m_engine != nullptr ? m_engine->GetMicPlacement(mic) : 0;
            if (placement > 0) {
                AssignMicToPlacement(mic, placement - 1, notify);
                any = true;
            }
        }
        // The engine has placed no microphone. If it has no current placement either, the default
        // is forced first, and the current one is then applied to the microphones.
        if (!any) {
            if (GetCurrentPlacement() == -1)
                SelectPlacement(GetDefaultPlacement(), notify, true, true);
            SelectPlacement(GetCurrentPlacement(), notify, true, false);
        }
    }
    const int mics = std::min(GetMicCount(), kVpModelMics);
    for (int mic = 0; mic < mics; ++mic) {
        float x = 0.0f, y = 0.0f;
        if (m_files->GetMicPosition(mic, &x, &y))
            SetValue(vpid::kMicPosition + mic, tFXValue::Float(x, y), notify);
    }
    m_gridShown = 1;
    if (m_files != nullptr)
        m_gridShown = m_files->GetGridShown() ? 1 : 0;
    const int wetDry = GetDefaultWetDry();
    for (auto& group : m_groups)
        group->SetValue(kGpWetDryPercent + 1, tFXValue::Int(wetDry), notify);
}

// --- The impulse set's answers

int CVPulseUIData::GetMicCount()
{
    return m_files != nullptr ? m_files->GetMicCount() : 0;
}

int CVPulseUIData::GetPlacementCount()
{
    return m_files != nullptr ? m_files->GetPlacementCount() : 0;
}

int CVPulseUIData::GetDefaultWetDry()
{
    // A set's percentage above 100 is capped; without a set the answer is 100.
    return m_files != nullptr ? std::min(m_files->GetWetDryPercent(), 100) : 100;
}

bool CVPulseUIData::IsMicEnabled(int mic)
{
    return CVexaPulseData::IsMicEnabled(mic);
}

int CVPulseUIData::GetMicGroupOfMic(int mic)
{
    return m_files != nullptr ? m_files->GetMicGroupOfMic(mic) : 0;
}

int CVPulseUIData::GetGroupMic(int kind, int group, int side)
{
    return m_files != nullptr ? m_files->GetGroupMic(kind, group, side) : 0;
}

bool CVPulseUIData::HasGroupMic(int group, int side)
{
    // The master belongs to no set, so it counts as present even without a file layer.
    if (group == kMicGroupMaster)
        return true;
    return m_files != nullptr && m_files->HasGroupMic(group, side);
}

int CVPulseUIData::GetMicChannel(int mic)
{
    return m_files != nullptr ? m_files->GetMicChannel(mic) : -1;
}

int CVPulseUIData::GetChannelMic(int channel)
{
    return m_files != nullptr ? m_files->GetChannelMic(channel) : -1;
}

std::string CVPulseUIData::GetMicGroupName(int group, int kind)
{
    return m_files != nullptr ? m_files->GetMicGroupName(group, kind) : "??";
}

int CVPulseUIData::GetMicModelCount(bool replacement)
{
    return m_files != nullptr ? m_files->GetMicModelCount(replacement) : 0;
}

// --- Groups

bool CVPulseUIData::IsGroupActive(int group)
{
    if (group < 0)
        return false;
    // Relies on the order of the group kinds: those up to surround have two sides and need one of
    // them, the centre has only side 0, and what lies above, the master included, is active
    // regardless of the set.
    if (group <= kMicGroupSurround)
        return HasGroupMic(group, 0) || HasGroupMic(group, 1);
    if (group == kMicGroupCenter)
        return HasGroupMic(kMicGroupCenter, 0);
    return true;
}

std::string CVPulseUIData::GetGroupMenuText(int group, bool* active, bool* current)
{
    if (active != nullptr)
        *active = IsGroupActive(group);
    if (current != nullptr)
        *current = group == m_currentGroup;
    if (group == kMicGroupMaster)
        return "MASTER MIC GROUP";
    // Menus take a single ampersand as the mark of a shortcut key, so "L&R" is returned as "L&&R"
    // to show one.
    std::string text;
    for (char c : GetMicGroupName(group, 1)) {
        text += c;
        if (c == '&')
            text += '&';
    }
    return text;
}

void CVPulseUIData::ChooseGroup(int group)
{
    SelectGroup(group, kFxMark);
    // SelectGroup returns without a mark when the group is already current and active; this mark
    // reports the choice in that case too.
    Mark(vpid::kGroupChanged);
}

void CVPulseUIData::SelectGroup(int group, uint32_t notify)
{
    if (group == m_currentGroup && IsGroupActive(group))
        return;
    if (IsGroupActive(group)) {
        m_currentGroup = group;
    } else {
        // The loop does not stop at a match, so an inactive choice ends at the highest active
        // slot; with none active the current group stays.
        for (int g = 0; g < GetGroupSlotCount(); ++g) {
            if (IsGroupActive(g))
                m_currentGroup = g;
        }
    }
    if ((notify & kFxMark) != 0)
        Mark(vpid::kGroupChanged);
}

void CVPulseUIData::SyncGroupHighlight(int group, uint32_t notify)
{
    if (IsGroupActive(group))
        m_currentGroup = group;
    // Here the first active slot is taken, and only when no group has been current yet; an
    // inactive request otherwise leaves the highlight where it was.
    if (m_currentGroup == -1) {
        for (int g = 0; g < GetGroupSlotCount(); ++g) {
            if (IsGroupActive(g)) {
                m_currentGroup = g;
                break;
            }
        }
    }
    if ((notify & kFxMark) != 0)
        Mark(vpid::kGroupChanged);
}

// Unlike IsGroupActive, which asks what the set contains, this looks for a microphone switched on
// in the engine. The answer 0 can therefore also mean that none is on.
int CVPulseUIData::GetFirstActiveGroup()
{
    if (m_files == nullptr || m_engine == nullptr)
        return 0;
    for (int g = 0; g < GetGroupSlotCount() && g < kMicGroupMaster; ++g) {
        const int sides = g == kMicGroupCenter ? 1 : 2;
        for (int side = 0; side < sides; ++side) {
            const int mic = m_files->GetGroupMic(0, g, side);
            if (mic >= 0 && m_engine->GetPresence(mic) == kVpSwitchOn)
                return g;
        }
    }
    return 0;
}

bool CVPulseUIData::IsMicInCurrentGroup(int mic)
{
    return GetMicGroupOfMic(mic) == m_currentGroup;
}

// --- Banks

int CVPulseUIData::LoadBankImpulses(int bank, uint32_t notify)
{
    // A bank whose kind is outside 0 to 3 is refused before any file is opened or the engine is
    // touched.
    if (m_files == nullptr || m_engine == nullptr || m_files->GetBankKind(bank) < 0 ||
        m_files->GetBankKind(bank) > 3)
        return ERROR_NOT_FOUND;
    const std::string path = m_files->GetBankImpulsePath(bank);
    m_files->OpenPlacementSets(path);
    const int result = m_engine->LoadImpulseSetFile(path.c_str());
    // Placements change only once the engine has accepted the set; the new set then starts at its
    // default placement.
    if (result == 0) {
        ApplyBankPlacements(notify, true);
        if (notify != 0) {
            Mark(vpid::kBankChanged);
            Mark(vpid::kPlacementsReloaded);
            // Polling at once brings the model in line with the newly loaded engine without
            // waiting for the next regular poll.
            Idle(notify);
        }
    }
    return result;
}
