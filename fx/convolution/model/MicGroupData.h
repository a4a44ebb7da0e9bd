// The convolution effect's microphone groups: front, wide and surround pairs, the
// centre microphone and the master group (the effect's summed output). Each carries 34
// parameters reached through the model's ids 127 + 34 x kind + parameter:
//    0 group switch            5 mid/side decode        6-8 mute master, left, right
//    9-11 on centre/left, right 12-14 level             15-17 perspective
//    18-20 wet/dry             21-23 pre-delay          24-26 wet/dry percentage
//    27-29 original model, pattern, filter  30-32 replacement model, pattern, filter
//    33 sum to mono
// CMicGroupData keeps the values; CMicGroupUIData links them and binds them to the
// engine.
#pragma once

#include <cstdint>
#include <string>

#include "fx/convolution/model/VexaFXData.h"

class CVexaPulseData;
class IVpModelEngine;
class IVpModelFiles;
struct tMicGroupBlock;

enum eMicGroupKind
{
    kMicGroupFront,
    kMicGroupWide,
    kMicGroupSurround,
    kMicGroupCenter,
    kMicGroupMaster,
    kMicGroupKinds
};

// Group parameters.
enum eMicGroupParam
{
    kGpSwitch = 0,
    kGpMidSide = 5,
    kGpMute = 6, // master, left, right
    kGpOn = 9,   // centre or both, left, right
    kGpLevel = 12,
    kGpPerspective = 15,
    kGpWetDry = 18,
    kGpPreDelay = 21,
    kGpWetDryPercent = 24, // 24 to 26 share it
    kGpOriginalModel = 27, // model, pattern, filter
    kGpReplacementModel = 30,
    kGpSumToMono = 33,
    kGpCount = 34
};

constexpr int kMicGroupBaseId = 127;
constexpr int MicGroupBaseId(int kind)
{
    return kMicGroupBaseId + kGpCount * kind;
}

class CMicGroupData : public CVexaFXData
{
public:
    CMicGroupData(CVexaPulseData* owner, int kind, CParamDirtySet* dirty, int baseId);

    void GetValue(int parameter, tFXValue& value) const override;
    void GetRange(int parameter, tFXValue& minimum, tFXValue& maximum) const override;
    int GetParameterCount() const override { return kGpCount; }

    // Loads the group's values from the engine.
    virtual void Reset(uint32_t flags) = 0;
    // Writes the group's block of a state record.
    virtual void SaveToBlock(tMicGroupBlock* block) = 0;
    // Applies the group's block of a state record. 0, or 13 with the text in *error.
    virtual int RestoreFromBlock(const void* record, std::string* error, uint32_t notify,
                                 const char* caller) = 0;
    virtual void OnControlRightClick(int parameter, int x, int y) = 0;
    virtual void BindFileLayer() = 0;

    int Kind() const { return m_kind; }
    int BaseId() const { return m_baseId; }
    bool IsPair() const { return m_kind <= kMicGroupSurround; }
    bool IsCenter() const { return m_kind == kMicGroupCenter; }
    bool IsMaster() const { return m_kind == kMicGroupMaster; }
    // A family's ceiling widened by the spread of its left and right values (family 0
    // level, 1 perspective, 2 wet/dry, 3 pre-delay).
    int ExtendedCeiling(int family) const { return m_family[family & 3].extendedCeiling; }

protected:
    // A value family: the master, left and right values, the master's group parameter,
    // the ceiling and the ceiling widened by the spread of left and right.
    struct tFamily
    {
        int32_t master;
        int32_t left;
        int32_t right;
        int32_t masterParam;
        int32_t ceiling;
        int32_t extendedCeiling;
    };
    static int FamilyOf(int parameter) { return (parameter - kGpLevel) / 3; }
    int32_t& FamilyWord(int parameter);
    int32_t FamilyWord(int parameter) const;
    uint8_t& Byte(int parameter);
    uint8_t Byte(int parameter) const;

    CVexaPulseData* m_owner;
    int32_t m_kind;
    int32_t m_baseId;
    // Original model, replacement model, their patterns and filters; -1 while unknown.
    int32_t m_originalModel = -1;
    int32_t m_replacementModel = -1;
    int32_t m_originalPattern = -1;
    int32_t m_replacementPattern = -1;
    int32_t m_originalFilter = -1;
    int32_t m_replacementFilter = -1;
    uint8_t m_sumToMono = 0;
    tFamily m_family[4];
    uint8_t m_mute[3] = {};
    uint8_t m_on[3] = {};
    uint8_t m_midSide = 0;
    uint8_t m_switch = 0;
    int32_t m_wetDryPercent = 100;
};

class CMicGroupUIData : public CMicGroupData
{
public:
    CMicGroupUIData(CVexaPulseData* owner, int kind, IVpModelEngine* engine, CParamDirtySet* dirty,
                    int baseId);

    void SetValue(int parameter, const tFXValue& value, uint32_t flags) override;
    void Idle(uint32_t flags) override;
    void Reset(uint32_t flags) override;
    void SaveToBlock(tMicGroupBlock* block) override;
    int RestoreFromBlock(const void* record, std::string* error, uint32_t notify,
                         const char* caller) override;
    void OnControlRightClick(int parameter, int x, int y) override;
    void BindFileLayer() override;

    // The group's text in controller names ("Front Mic Group", ...).
    static const char* GroupText(int kind);
    // The engine channel of a side (0 master or centre, 1 left, 2 right); -1 for none.
    int SideChannel(int side) const;
    // Whether the group's first (left or centre) microphone is one of the set's.
    bool FirstMicExists() const;

private:
    // Reset's work, also run by the constructor.
    void LoadFromEngine(uint32_t flags);
    bool MicExists(int channel) const;
    void SetFamilyValue(int parameter, int masterParam, const tFXValue& value, uint32_t flags);
    void FamilyLinkage(int32_t value, int parameter, int family, uint32_t flags);
    void MasterFamilyLinkage(int32_t delta, int parameter, int family, uint32_t flags);
    // Recomputes the master group's family from the groups that have microphones.
    void SumIntoMaster(int family, uint32_t flags);
    int32_t AdjustValue(int32_t delta, int parameter, uint32_t flags);
    // Mute (base 6) and on (base 9) switches; false when nothing changed.
    bool SwitchLinkage(uint8_t value, int parameter, int base, uint32_t flags);
    void SendSwitches(int parameter, int base);
    CMicGroupUIData* OwnerGroup(int kind) const;
    IVpModelFiles* Files();

    IVpModelEngine* m_engine;
    IVpModelFiles* m_files = nullptr;
};
