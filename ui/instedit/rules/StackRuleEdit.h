// The stack rule editor's edits of the stack rule record (rule 260) without a window:
// the member-selection mode and its menus, the keyswitch key fields, and learning a
// controller or a keyswitch range from what the engine's learn slots report on each
// timer tick. The panel shows the results and writes the record when told to.
#pragma once

#include <cstdint>

class CStackRuleEdit
{
public:
    enum Learn
    {
        kIdle,
        kWaitController,
        kWaitFirstKey,
        kWaitSecondKey
    };

    // `record` is the working record; `memberCount` the stack's members (capped at 255).
    CStackRuleEdit(uint8_t* record, uint32_t memberCount);

    uint32_t Mode() const;
    uint32_t MembersUsed() const;
    uint32_t Controller() const;
    int SwitchLow() const;
    int SwitchHigh() const;
    Learn LearnState() const { return m_learn; }
    const char* Status() const { return m_status; }

    // The mode menu's choice: 1 all members, 2 by controller, 3 by keyswitch. Leaving
    // mode 0 makes every member take part; the controller mode needs a controller, 1 by
    // default. Ends learning.
    void ChooseMode(int choice);
    // The members-used menu: 1 to the member count.
    bool ChooseMembersUsed(uint32_t count);
    // A typed note name for the keyswitch's low or high key; false (nothing changed)
    // when the text names no note. The other key follows so that low <= high.
    bool CommitSwitchKey(bool high, const char* text, int middleCOctave);

    // The Learn button: in the keyswitch mode wait for the range's first key, in the
    // controller mode for a controller; nothing in mode 0. `freeKeys` (128 bytes, may
    // be null in the controller mode) marks the keys a keyswitch may use.
    void StartLearn(const uint8_t* freeKeys);
    void StopLearn();

    // What one tick of the learn machine asks of the panel.
    struct Tick
    {
        bool write = false;          // write the record to the engine
        bool resetNoteSlot = false;  // clear the engine's note learn slot
        bool learnButtonOff = false; // learning ended
    };
    // One timer tick with the learn slots as the engine reports them: the controller
    // slot as (controller << 8) | value, the note slot as (key << 8) | velocity with bit
    // 15 set while it is empty.
    Tick OnTick(int32_t controllerSlot, int32_t noteSlot);

private:
    void SetMode(uint32_t mode);
    void SetSwitch(int low, int high);

    uint8_t* m_record;
    uint32_t m_memberCount;
    Learn m_learn = kIdle;
    const char* m_status = "";
    uint8_t m_free[128] = {};
};
