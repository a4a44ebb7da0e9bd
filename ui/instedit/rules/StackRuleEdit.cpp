/*
 * Edits the stack rule record in place: each setter writes straight into the caller's bytes, so
 * the caller only has to send the record on. Learning is a small state machine: StartLearn picks
 * the waiting state from the mode, OnTick advances it from the slot values it is given, and
 * StopLearn returns it to idle. Mode, keys and controller are read back from the record each time
 * and have no second copy here.
 */
#include "ui/instedit/rules/StackRuleEdit.h"

#include "ui/instedit/rules/RuleRecords.h"
#include "utils/NoteNames.h"

#include <algorithm>
#include <cstring>

using namespace RuleRecords;

namespace {

constexpr char kTextFirstKey[] = "Waiting for 1st range key...";
constexpr char kTextSecondKey[] = "Waiting for 2nd range key...";
constexpr char kTextController[] = "Waiting for controller...";
constexpr char kTextUnusedKey[] = "Must be an unused key!";

// The key a note slot holds, or -1 while it is empty.
int SlotKey(int32_t noteSlot)
{
    // A slot of 0x3C64 gives key 60. The 7-bit mask keeps the result within 0 to 127, so it can
    // index m_free directly.
    const auto slot = static_cast<uint32_t>(noteSlot);
    return (slot & 0x8000) != 0 ? -1 : static_cast<int>((slot >> 8) & 0x7F);
}

} // namespace

CStackRuleEdit::CStackRuleEdit(uint8_t* record, uint32_t memberCount)
    : m_record(record), m_memberCount(std::min(memberCount, kMaxMembers))
{}

uint32_t CStackRuleEdit::Mode() const
{
    return ReadU32(m_record, kStackMode);
}

uint32_t CStackRuleEdit::MembersUsed() const
{
    return ReadU32(m_record, kStackMembersUsed);
}

uint32_t CStackRuleEdit::Controller() const
{
    return ReadU32(m_record, kStackController);
}

int CStackRuleEdit::SwitchLow() const
{
    return m_record[kStackSwitchLow];
}

int CStackRuleEdit::SwitchHigh() const
{
    return m_record[kStackSwitchHigh];
}

void CStackRuleEdit::SetMode(uint32_t mode)
{
    // Entering or leaving mode 0 resets the count; a change between modes 1 and 2 keeps it. The
    // old mode must be read before it is overwritten below.
    if (Mode() == 0 || mode == 0)
        WriteU32(m_record, kStackMembersUsed, m_memberCount);
    WriteU32(m_record, kStackMode, mode);
}

void CStackRuleEdit::ChooseMode(int choice)
{
    StopLearn();
    if (choice == 1) {
        SetMode(0);
    } else if (choice == 2) {
        SetMode(1);
        const uint32_t controller = Controller();
        if (controller < 1 || controller > 119)
            WriteU32(m_record, kStackController, 1);
    } else if (choice == 3) {
        SetMode(2);
    }
}

bool CStackRuleEdit::ChooseMembersUsed(uint32_t count)
{
    if (count < 1 || count > m_memberCount)
        return false;
    WriteU32(m_record, kStackMembersUsed, count);
    return true;
}

void CStackRuleEdit::SetSwitch(int low, int high)
{
    m_record[kStackSwitchLow] = static_cast<uint8_t>(low);
    m_record[kStackSwitchHigh] = static_cast<uint8_t>(high);
}

bool CStackRuleEdit::CommitSwitchKey(bool high, const char* text, int middleCOctave)
{
    const int note = ParseNoteName(text, middleCOctave);
    if (note < 0 || note > 127)
        return false;
    // With a range of 36 to 40, a low key of 45 gives 45 to 45 and a high key of 30 gives 30 to
    // 30.
    if (high)
        SetSwitch(std::min(SwitchLow(), note), note);
    else
        SetSwitch(note, std::max(SwitchHigh(), note));
    return true;
}

void CStackRuleEdit::StartLearn(const uint8_t* freeKeys)
{
    // Without a table every key counts as unusable, so a key learn would refuse them all.
    if (freeKeys != nullptr)
        std::memcpy(m_free, freeKeys, sizeof(m_free));
    else
        std::memset(m_free, 0, sizeof(m_free));
    if (Mode() == 2) {
        m_learn = kWaitFirstKey;
        m_status = kTextFirstKey;
    } else if (Mode() == 1) {
        m_learn = kWaitController;
        m_status = kTextController;
    } else {
        StopLearn();
    }
}

void CStackRuleEdit::StopLearn()
{
    m_learn = kIdle;
    m_status = "";
}

CStackRuleEdit::Tick CStackRuleEdit::OnTick(int32_t controllerSlot, int32_t noteSlot)
{
    Tick tick;
    switch (m_learn) {
    case kWaitController: {
        const uint32_t controller = (static_cast<uint32_t>(controllerSlot) >> 8) & 0xFF;
        // The sign is tested on the whole slot because the 8-bit mask hides it. 0x4A7F gives
        // controller 74.
        if (controllerSlot >= 0 && controller >= 1 && controller <= 119) {
            WriteU32(m_record, kStackController, controller);
            StopLearn();
            tick.write = tick.learnButtonOff = true;
        }
        break;
    }
    case kWaitFirstKey: {
        const int key = SlotKey(noteSlot);
        if (key < 0)
            break;
        if (m_free[key] == 0) {
            m_status = kTextUnusedKey;
            break;
        }
        // The range shrinks to the first key, and SwitchLow then remembers that key for the next
        // state.
        SetSwitch(key, key);
        m_learn = kWaitSecondKey;
        m_status = kTextSecondKey;
        tick.write = tick.resetNoteSlot = true;
        break;
    }
    case kWaitSecondKey: {
        const int key = SlotKey(noteSlot);
        // The first key reported again does not finish the range, so a learned range spans at
        // least two keys.
        if (key < 0 || key == SwitchLow())
            break;
        if (m_free[key] == 0) {
            m_status = kTextUnusedKey;
            break;
        }
        // The keys may come in either order: 48 then 36 stores 36 to 48.
        if (key > SwitchLow())
            SetSwitch(SwitchLow(), key);
        else
            SetSwitch(key, SwitchLow());
        StopLearn();
        tick.write = tick.learnButtonOff = true;
        break;
    }
    case kIdle:
        break;
    }
    return tick;
}
