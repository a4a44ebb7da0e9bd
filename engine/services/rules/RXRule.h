// The MIDI rules of one target (an engine instrument or stack, or a MIDI port) as the
// rule editors and the rule templates work with them: adding a rule with its default
// data after checking that it may join the target, reading and writing its data,
// removing it, walking the target's rules by name, and saving and restoring them all.
#pragma once

#include <cstdint>

class CLXInstrument;
class CMPort;
class CMemoryReader;

// Last errors of CRXRule::AddRule.
enum : uint32_t
{
    kRuleErrorNone = 0,
    kRuleErrorNoDimension = 256, // the instrument lacks the dimension the rule plays
    kRuleErrorCannotJoin = 257,  // the target has rules and this type may not join them
};

class CRXRule
{
public:
    explicit CRXRule(CLXInstrument* instrument);
    explicit CRXRule(CMPort* port);
    virtual ~CRXRule() {}

    CLXInstrument* GetInstrument() const { return m_instrument; }
    CMPort* GetPort() const { return m_port; }
    uint32_t GetLastError() const { return m_lastError; }

    // The type's data length; 0 for a code outside the type table.
    static uint32_t GetRuleDataLength(uint32_t code);
    // What is sent for a type: its data length, up to what the engine holds per rule.
    static uint32_t GetSentDataLength(uint32_t code);

    uint32_t GetRuleCount() const;
    // 1 when added. A code outside the type table is refused; errors 256 and 257 are
    // left in the last error.
    uint32_t AddRule(uint32_t code);
    // Reads the rule's data into `data` (GetSentDataLength bytes) or writes it from there.
    uint32_t SendRuleData(uint32_t code, void* data, bool write);
    uint32_t RemoveRule(uint32_t code);
    int32_t GetLearnValue(int reset) const;
    int32_t GetLearnValue2(int reset) const;

    uint32_t GetRuleStateSize();
    void SaveRules(CMemoryReader* cursor);
    bool RestoreRules(const uint8_t* data, uint32_t size, const uint16_t* channelMasks);

    // The target's rules one by one: the type name into `name` (64 bytes) and the code;
    // 1 while rules remain.
    int GetFirstRule(char* name, uint32_t* code);
    int GetNextRule(char* name, uint32_t* code);

    // The applicability bits all of the target's rules share; 0x38 without rules.
    uint32_t GetTargetFlags() const;
    // For the performance rules that pick a zone of the "Smart MIDI processor"
    // dimension: -1 when the instrument has none (0 for Mono Mode, which works
    // without), else the zone count of the first key that has one; 0 for other codes
    // and targets.
    int CheckRuleDimension(uint32_t code);
    // Zeros, with the defaults of the stack rule (on a stack) and the key map (on a
    // port).
    void MakeDefaultRuleData(uint8_t* buffer, uint32_t code, uint32_t length) const;
    void UpdateStackRule();

private:
    uint32_t RuleCodeAt(uint32_t n) const;

    CLXInstrument* m_instrument = nullptr;
    void* m_reserved = nullptr;
    CMPort* m_port = nullptr;
    uint32_t m_iterator = 0;
    uint32_t m_spare[3] = {};
    uint32_t m_lastError = kRuleErrorNone;
};
