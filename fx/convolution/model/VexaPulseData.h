// The convolution effect's parameters: every value its editor shows or a preset stores,
// numbered 0 to 302, with the five microphone groups at 127 + 34 x kind, and the
// bookkeeping of which source placement each of the seven microphones listens to.
//
// Ids: 0-3 caption forms, 4 placement title mode, 5 stored word, 6 current preset,
// 7 cascade, 8 turbo, 9-26 slot of source placement id-9, 27-33 slot of microphone id-27,
// 34-51 source positions, 52-58 microphone positions, 59 grid shown, 60 multi-placement,
// 61 bypass, 62-64 input levels master/left/right, 65-68 input meters, 69-72 tail
// extension, 73.. routing cells (7 rows of n columns), 122 input mode, 123 first effect
// bus, 124 bus count, 125/126 simulated stereo width and image, 127-296 groups,
// 298-301 notifications (placements reloaded, bank, group, preset changed).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fx/convolution/model/MicGroupData.h"

namespace vpid {
constexpr int kCount = 303;
// The caption forms of the space selection's four names.
constexpr int kBankForm = 0;
constexpr int kImpulseSetForm = 1;
constexpr int kPresetForm = 2;
constexpr int kInstrumentForm = 3; // bit 0 with channels, form in the bits above
constexpr int kCaptionForms = 4;
constexpr int kPlacementTitleMode = 4;
constexpr int kStoredWord = 5;
constexpr int kCurrentPreset = 6;
constexpr int kCascade = 7;
constexpr int kTurbo = 8;
constexpr int kSourcePlacement = 9; // 18 ids
constexpr int kMicPlacement = 27;   // 7 ids
constexpr int kSourcePosition = 34; // 18 ids
constexpr int kMicPosition = 52;    // 7 ids
constexpr int kGridShown = 59;
constexpr int kMultiPlacement = 60;
constexpr int kBypass = 61;
constexpr int kInputMaster = 62;
constexpr int kInputLeft = 63;
constexpr int kInputRight = 64;
constexpr int kMeterLeft = 65;
constexpr int kHoldLeft = 66;
constexpr int kMeterRight = 67;
constexpr int kHoldRight = 68;
constexpr int kTailEnable = 69;
constexpr int kTailOverlap = 70;
constexpr int kTailLevel = 71;
constexpr int kTailCutoff = 72;
constexpr int kTailValues = 3; // overlap, level, cutoff
constexpr int kRouting = 73;
constexpr int kInputMode = 122;
constexpr int kFirstBus = 123;
// kFirstBus is the engine's strip index of the effect's first channel; an instrument's
// effects buses are the strips from this one on, two channels a bus.
constexpr int kEffectsBusFirstStrip = 32;
constexpr int kBusCount = 124;
constexpr int kStereoWidth = 125;
constexpr int kStereoImage = 126;
constexpr int kGroups = 127;
constexpr int kGroupsEnd = 297;
constexpr int kPlacementsReloaded = 298;
constexpr int kBankChanged = 299;
constexpr int kGroupChanged = 300;
constexpr int kPresetChanged = 301;
} // namespace vpid

constexpr int kVpModelMics = 7;
// A bank or placement value that none has: the next poll reports the one that is current.
constexpr int32_t kNeverReported = INT32_MIN;
constexpr int kVpModelPlacements = 18;
constexpr int kVpRoutingColumnsMax = 7;
constexpr int kVpInputCeiling = 127;
constexpr int kVpInputReset = 95;

class CVexaPulseData : public CVexaFXData
{
public:
    CVexaPulseData();
    ~CVexaPulseData() override;

    void GetValue(int id, tFXValue& value) const override;
    void GetRange(int id, tFXValue& minimum, tFXValue& maximum) const override;
    int GetParameterCount() const override { return vpid::kCount; }

    // Sizes the changed set, resets the input levels, takes the startup bank, resets the
    // groups; flags 1 clears every mark, 2 marks every id.
    virtual void Reset(uint32_t flags);
    virtual int SelectStartupBank(int32_t* preset, uint32_t notify) = 0;

    // --- Placement slots: which microphones listen to which source placement
    void ClearPlacementSlots();
    int AssignMicToPlacement(int mic, int placement, uint32_t flags);
    void RemoveMicFromPlacement(int mic, int placement);
    int GetMicPlacement(int mic) const;
    int GetMicSlot(int mic) const;
    int GetPlacementSlot(int placement) const;
    virtual void SelectPlacement(int placement, uint32_t notify, bool perMic, bool force);
    virtual int GetCurrentPlacement() const;
    virtual int GetDefaultPlacement() = 0;
    int SlotCount() const { return int(m_slots.size()); }

    // --- What the groups and slots ask of the impulse set
    virtual int GetMicCount() = 0;
    virtual int GetPlacementCount() = 0;
    virtual int GetDefaultWetDry() { return -1; }
    virtual bool IsMicEnabled(int mic);
    virtual int GetMicGroupOfMic(int mic) = 0;
    virtual int GetGroupMic(int kind, int group, int side) = 0;
    virtual bool HasGroupMic(int group, int side) = 0;
    virtual bool UsesSevenMics() const { return true; }
    virtual int GetMicChannel(int mic) { return mic; }
    virtual int GetChannelMic(int channel) { return channel; }

    // --- Groups
    CMicGroupData* GetGroup(int index) const;
    int GetGroupSlotCount() const { return int(m_groups.size()); }
    virtual int GetCurrentGroup() const { return 0; }
    virtual void ChooseGroup(int group) { (void)group; }
    virtual void SelectGroup(int group, uint32_t notify) { (void)group, (void)notify; }

    int GetCurrentBank() const { return m_currentBank; }
    int GetCurrentPreset() const { return m_currentPreset; }
    bool IsLoading() const { return m_loading != 0; }
    void SetLoading(bool on) { m_loading = on ? 1 : 0; }
    int RoutingColumns() const { return m_routingColumns; }
    // The input ceiling widened by the spread of left and right.
    int InputExtendedCeiling() const { return m_inputExtendedCeiling; }
    CParamDirtySet& Dirty() { return m_dirtySet; }

protected:
    struct tPlacementSlot
    {
        int32_t slot;
        int32_t placement; // -1 none
        uint8_t mics;      // bit m: microphone m listens here
    };
    void MarkRange(int first, int count, uint32_t flags);
    // The id of a routing cell, or -1.
    int RoutingId(int row, int column) const;

    std::vector<std::unique_ptr<CMicGroupData>> m_groups;
    std::vector<tPlacementSlot> m_slots;
    int32_t m_reserved = 0;
    int32_t m_currentBank = -1;
    int32_t m_storedWord = 0; // id 5
    int32_t m_remembered[kVpModelMics] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t m_currentPreset = 0;
    int32_t m_instrumentContext = 0;
    float m_micPos[kVpModelMics][2] = {};
    float m_sourcePos[kVpModelPlacements][2] = {};
    int32_t m_inputMaster = kVpInputReset;
    int32_t m_inputLeft = kVpInputReset;
    int32_t m_inputRight = kVpInputReset;
    int32_t m_inputCeiling = kVpInputCeiling;
    int32_t m_inputExtendedCeiling = kVpInputCeiling;
    int32_t m_meterLeft = 0;
    int32_t m_meterRight = 0;
    int32_t m_tail[3] = {};
    int32_t m_firstBus = 0;
    int32_t m_busCount = 0;
    int32_t m_routingColumns = 0;
    int32_t m_inputMode = 0;
    int32_t m_stereoWidth = 0;
    int32_t m_stereoImage = 0;
    uint8_t m_holdLeft = 0;
    uint8_t m_holdRight = 0;
    uint8_t m_routing[kVpModelMics][kVpRoutingColumnsMax] = {};
    uint8_t m_gridShown = 0;
    uint8_t m_multiPlacement = 0;
    int32_t m_caption[vpid::kCaptionForms] = {}; // by id, kBankForm first
    uint8_t m_titleMode = 0;                     // id 4
    uint8_t m_cascade = 0;                       // id 7
    uint8_t m_turbo = 0;                         // id 8
    uint8_t m_tailEnable = 0;                    // id 69
    uint8_t m_bypass = 0;                        // id 61
    uint8_t m_loading = 0;
    uint8_t m_uiBusy = 0;
    CParamDirtySet m_dirtySet;
};
