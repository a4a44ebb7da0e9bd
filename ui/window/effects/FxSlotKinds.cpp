/*
 * Turns a panel control into the byte offset of its value in an effect's parameter block. A type
 * id is looked up in a constant table whose row number is the kind; the kind, control id and delay
 * tap then give a record number, and the effect's layout turns that into an offset. No block is
 * touched here: callers add the offset to their own block pointer and take -1 as "no field".
 */
#include "ui/window/effects/FxSlotKinds.h"

#include "engine/core/effects/BuiltinEffects.h"
#include "engine/core/effects/QfxFrame.h"
#include "ui/window/effects/FxEngine.h"

namespace {

// Rows stand in EFxSlotKind order, because FxSlotKindOfType returns the row number as the kind.
const tFxSlotKindInfo kKinds[kFxSlotKindCount] = {
    {kQfxReverbTypeId, L"REVERB", {L"Room size", L"Predelay", L"Damping", L"Decay"}, true},
    {kQfxChorusTypeId, L"CHORUS", {L"Speed", L"Depth", L"Feedback", L"Delay"}, true},
    {kQfxTapDelayTypeId, L"DELAY", {L"Delay", L"Feedback", L"Pan", L"Volume"}, true},
    {kQfxEqTypeId, L"EQ", {L"High", L"Mid", L"Freq", L"Low"}, false},
    {kQfxConvolutionTypeId, L"VexaPulse", {nullptr, nullptr, nullptr, nullptr}, false},
};

// The parameter record a control of a built-in kind writes, counted from the block's
// first record; -1 for none.
int RecordOf(int kind, UINT control, int tap)
{
    const int r = kind == kFxSlotDelay ? int(kTapCommon) : 0; // where the common records start
    if (control == kFxSlotEffectKnobId && kind <= kFxSlotDelay)
        return r + int(kFxWetLevel);
    if (control == kFxSlotDryKnobId && kind <= kFxSlotDelay)
        return r + int(kFxDryLevel);
    // The EQ's knob ids also end here: 106 is already past the slider ids 102 to 105.
    if (control < kFxSlotFirstSliderId || control >= kFxSlotFirstSliderId + kFxSlotSliderCount)
        return -1;
    const int slider = int(control - kFxSlotFirstSliderId);
    switch (kind) {
    case kFxSlotReverb: { // room size, pre-delay, damping, decay
        static const int records[4] = {int(kRvSize), int(kRvPreDelay), int(kRvDamping), int(kRvDecay)};
        return records[slider];
    }
    case kFxSlotChorus: { // speed, depth, feedback, delay
        static const int records[4] = {int(kFxLfoRate), int(kFxLfoDepth), int(kChIntensity),
                                       int(kChRightScale)};
        return records[slider];
    }
    case kFxSlotDelay: {
        if (tap < 0 || tap >= kFxSlotTapCount)
            return -1;
        static const int fields[4] = {int(kTapTime), int(kTapFeedback), int(kTapPan), int(kTapLevel)};
        // Control 103 at tap 2 is slider 1, which gives kTapFirstTap + 2 * kTapRecordsPerTap +
        // kTapFeedback.
        return int(kTapFirstTap) + tap * int(kTapRecordsPerTap) + fields[slider];
    }
    case kFxSlotEq: { // high, mid, split frequency, low
        static const int records[4] = {int(kFxEqHigh), int(kFxEqMid), int(kFxEqCorner), int(kFxEqLow)};
        return records[slider];
    }
    default:
        return -1;
    }
}

} // namespace

int FxSlotKindOfType(uint32_t typeId)
{
    for (int k = 0; k < kFxSlotKindCount; ++k)
        if (kKinds[k].typeId == typeId)
            return k;
    return -1;
}

const tFxSlotKindInfo& FxSlotKindInfo(int kind)
{
    // A kind outside the table gets the row without sliders and knobs, so the reference is valid
    // for every number.
    return kKinds[kind >= 0 && kind < kFxSlotKindCount ? kind : kFxSlotVPulse];
}

int FxSlotParamOffset(int kind, UINT control, int tap)
{
    if (kind < kFxSlotReverb || kind > kFxSlotEq)
        return -1;
    const int record = RecordOf(kind, control, tap);
    // The kind number is passed on as the layout number, so the four kinds let through above must
    // keep their values.
    const tQfxLayout* layout = BuiltinQfxLayout(uint32_t(kind));
    if (record < 0 || layout == nullptr)
        return -1;
    // With 8-byte records, record 3 starts 24 bytes past dwParamOffset; the value byte lies at
    // bValue within it.
    return int(layout->dwParamOffset) + record * int(sizeof(tEffectParam)) +
           int(offsetof(tEffectParam, bValue));
}

bool FxSlotParamInverted(int kind, UINT control)
{
    return kind == kFxSlotEq && control == kFxSlotFirstSliderId + 2;
}
