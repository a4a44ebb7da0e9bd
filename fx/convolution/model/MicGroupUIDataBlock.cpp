// The microphone groups' blocks of the state record: written from the group's values,
// applied back through SetValue so that the linkage and the engine follow.
#include <cstdio>
#include <cstring>

#include "fx/convolution/model/MicGroupData.h"
#include "fx/convolution/model/VPulseModelPorts.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VexaPulseData.h"

namespace {

int32_t IntOf(const CMicGroupData& group, int parameter)
{
    tFXValue v;
    group.GetValue(parameter, v);
    return FxInt(v);
}

uint8_t ByteOf(const CMicGroupData& group, int parameter)
{
    tFXValue v;
    group.GetValue(parameter, v);
    return FxByte(v);
}

} // namespace

// Leaves the block untouched when it is null, when the kind lies above the master or when the
// owner does not hold this group.
void CMicGroupUIData::SaveToBlock(tMicGroupBlock* block)
{
    if (block == nullptr || m_kind > kMicGroupMaster || m_owner->GetGroup(m_kind) == nullptr)
        return;
    block->groupSwitch = ByteOf(*this, kGpSwitch);
    block->midSide = ByteOf(*this, kGpMidSide);
    for (int i = 0; i < 3; ++i) {
        block->mute[i] = ByteOf(*this, kGpMute + i);
        block->on[i] = ByteOf(*this, kGpOn + i);
        block->perspective[i] = IntOf(*this, kGpPerspective + i);
        block->preDelay[i] = IntOf(*this, kGpPreDelay + i);
        block->level[i] = IntOf(*this, kGpLevel + i);
        block->wetDry[i] = IntOf(*this, kGpWetDry + i);
    }
    IVpModelFiles* files = Files();
    auto model = [&](int parameter, bool replacement, int32_t* number, uint16_t(&file)[kVpTextUnits]) {
        // A positive number is saved with its file path and the number the file layer reports in
        // found. If no path comes back, 0 is saved; a number of 0 or below is saved unchanged with
        // an empty file text.
        const int32_t global = IntOf(*this, parameter);
        std::string path;
        int found = global;
        if (files != nullptr && global > 0)
            path = files->GetMicModelFile(global, replacement, &found);
        *number = path.empty() ? (global > 0 ? 0 : global) : found;
        PutRecordText(file, path);
    };
    model(kGpOriginalModel, false, &block->originalNumber, block->originalFile);
    block->originalPattern = IntOf(*this, kGpOriginalModel + 1);
    block->originalFilter = IntOf(*this, kGpOriginalModel + 2);
    model(kGpReplacementModel, true, &block->replacementNumber, block->replacementFile);
    block->replacementPattern = IntOf(*this, kGpReplacementModel + 1);
    block->replacementFilter = IntOf(*this, kGpReplacementModel + 2);
}

// Applies one group's block and returns 0, or 13 with a text in error when the record is null or
// the kind is illegal. The error pointer may be null. Values go through SetValue with notify as
// the flags, so notify decides about marks and engine calls.
int CMicGroupUIData::RestoreFromBlock(const void* record, std::string* error, uint32_t notify,
                                      const char* caller)
{
    (void)caller;
    if (notify == 0)
        BindFileLayer();
    char text[64];
    if (record == nullptr) {
        snprintf(text, sizeof text, "Internal Error: MicGrp%d Restore", m_kind);
        if (error != nullptr)
            *error = text;
        return 13;
    }
    // The file layer gets the record before FindMicModel looks up the models further down.
    IVpModelFiles* files = Files();
    if (files != nullptr)
        files->SetCurrentRecord(record);
    const int savedGroup = m_owner->GetCurrentGroup();
    m_owner->ChooseGroup(m_kind);
    // The destructor chooses the previous group again on every return below, including the error
    // return.
    struct tRestoreCurrent
    {
        CVexaPulseData* owner;
        int group;
        ~tRestoreCurrent() { owner->ChooseGroup(group); }
    } restoreCurrent{m_owner, savedGroup};

    // The master's switches start from 0 with the front group, and the linkage raises them as
    // groups are restored. The front group should come first: a master switch that goes from 1 to
    // 0 also clears that switch in the active groups, including those already restored.
    if (m_kind == kMicGroupFront) {
        CMicGroupData* master = m_owner->GetGroup(kMicGroupMaster);
        if (master != nullptr) {
            master->SetValue(kGpMute, tFXValue::Byte(0), notify);
            master->SetValue(kGpOn, tFXValue::Byte(0), notify);
        }
    }
    if (m_kind > kMicGroupMaster || m_kind < 0) {
        snprintf(text, sizeof text, "Internal Error: Illegal MicGrp%d Restore", m_kind);
        if (error != nullptr)
            *error = text;
        return 13;
    }
    // The master's block is not applied, because its values follow from the groups through the
    // linkage.
    if (IsMaster())
        return 0;
    // The kind was checked above, so it is a valid index here.
    const tMicGroupBlock& b = static_cast<const VPulsePresetRecord*>(record)->groups[m_kind];
    auto setByte = [&](int parameter, uint8_t v) { SetValue(parameter, tFXValue::Byte(v), notify); };
    auto setInt = [&](int parameter, int32_t v) { SetValue(parameter, tFXValue::Int(v), notify); };
    setByte(kGpSwitch, b.groupSwitch);
    if (IsCenter()) {
        setByte(kGpMute, b.mute[0]);
        setByte(kGpOn, b.on[0]);
        setInt(kGpPerspective, b.perspective[0]);
        setInt(kGpPreDelay, b.preDelay[0]);
        setInt(kGpLevel, b.level[0]);
        setInt(kGpWetDry, b.wetDry[0]);
    } else {
        // Only elements 1 and 2 are applied for a pair. Element 0 is the linked value, and setting
        // it as well would move or overwrite both sides.
        setByte(kGpMidSide, b.midSide);
        setByte(kGpMute + 1, b.mute[1]);
        setByte(kGpMute + 2, b.mute[2]);
        setByte(kGpOn + 1, b.on[1]);
        setByte(kGpOn + 2, b.on[2]);
        for (int i = 1; i < 3; ++i)
            setInt(kGpPerspective + i, b.perspective[i]);
        for (int i = 1; i < 3; ++i)
            setInt(kGpPreDelay + i, b.preDelay[i]);
        for (int i = 1; i < 3; ++i)
            setInt(kGpLevel + i, b.level[i]);
        for (int i = 1; i < 3; ++i)
            setInt(kGpWetDry + i, b.wetDry[i]);
    }
    // Not taken from the block: the center gets 1 and a pair gets 0.
    setByte(kGpSumToMono, IsCenter() ? 1 : 0);
    auto model = [&](int32_t number, const uint16_t(&file)[kVpTextUnits], bool replacement) {
        // A block that names no model file was saved without a model: it comes back
        // without one (the first model would change the sound).
        if (file[0] == 0)
            return kVpModelNone;
        // A lookup needs a positive number, a file layer and a path with a colon as its second
        // character, as in a path that starts with a drive letter. Otherwise the result is 0,
        // which differs from having no model.
        if (number <= 0 || file[1] != ':' || files == nullptr)
            return 0;
        return files->FindMicModel(GetRecordText(file), number, replacement);
    };
    // The number stored is the one FindMicModel returns, not the one in the block.
    setInt(kGpOriginalModel, model(b.originalNumber, b.originalFile, false));
    setInt(kGpOriginalModel + 1, b.originalPattern);
    setInt(kGpOriginalModel + 2, b.originalFilter);
    setInt(kGpReplacementModel, model(b.replacementNumber, b.replacementFile, true));
    setInt(kGpReplacementModel + 1, b.replacementPattern);
    setInt(kGpReplacementModel + 2, b.replacementFilter);
    return 0;
}
