// The kinds of slot panel and where their controls keep their values: every value is one
// unsigned byte, 0 to 127, in the effect's parameter block (the value byte of one of the
// block's 8-byte parameter records), which the effect's processing reads while it
// renders.
#pragma once

#include <windows.h>

#include <cstdint>

enum EFxSlotKind : int
{
    kFxSlotReverb = 0,
    kFxSlotChorus = 1,
    kFxSlotDelay = 2,
    kFxSlotEq = 3,
    kFxSlotVPulse = 4,
    kFxSlotKindCount = 5,
};

// Control ids of a panel.
enum : UINT
{
    kFxSlotOnOffId = 100,
    kFxSlotRemoveId = 101,
    kFxSlotFirstSliderId = 102, // 102 to 105
    kFxSlotEffectKnobId = 106,
    kFxSlotDryKnobId = 107,
    kFxSlotFirstTapId = 108, // 108 to 111
    kFxSlotGraphId = 112,
    kFxSlotListId = 113,
    kFxSlotEditId = 114,
};
constexpr int kFxSlotSliderCount = 4;
constexpr int kFxSlotTapCount = 4;

struct tFxSlotKindInfo
{
    uint32_t typeId;
    const wchar_t* title;
    const wchar_t* sliders[kFxSlotSliderCount]; // null for none
    bool knobs;                                 // "Effect" and "Dry"
};

// The kind of a panel for an effect type; -1 for a type that has none.
int FxSlotKindOfType(uint32_t typeId);
const tFxSlotKindInfo& FxSlotKindInfo(int kind);
// The byte offset in the parameter block of the value a control of a panel kind shows
// (the delay's sliders: of tap `tap`); -1 for a control the kind does not have.
int FxSlotParamOffset(int kind, UINT control, int tap);
// Whether the control's field holds 127 minus what the control shows (the EQ's split
// frequency).
bool FxSlotParamInverted(int kind, UINT control);
