// What the rule host dialog and its two editor panels read and change of the engine, as
// one small interface: they are written against it, and the dialog gives them the link
// over the instrument (or stack) and the port it was opened for (RuleEngineLink.h). The
// rule records themselves are the rule model's (CRXRule), which the link also makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CRXRule;

class IRuleEngine
{
public:
    // ---- The instrument (a stack rule's stack) -----------------------------------------
    virtual bool HasInstrument() = 0;
    virtual bool IsStack() = 0;
    // Empty without an instrument or a name.
    virtual std::string GetName() = 0;
    virtual void SetName(const char* name) = 0;
    // The keys (128 flags) and, when controllers is not null, the controllers (128 flags)
    // the instrument plays; nothing is written without an instrument.
    virtual void GetKeyMask(uint8_t* keys, uint8_t* controllers) = 0;
    // The stack's members in the stack's order: how many (0 for no stack), and each one's
    // name and keys.
    virtual uint32_t GetMemberCount() = 0;
    virtual std::string GetMemberName(uint32_t member) = 0;
    virtual void GetMemberKeyMask(uint32_t member, uint8_t* keys) = 0;
    // The stack's information read again from the engine (its first word: the member it
    // plays now); null without an instrument.
    virtual const uint8_t* RefreshStackInfo() = 0;

    // ---- The port the rule sits on -----------------------------------------------------
    virtual bool HasPort() = 0;
    virtual void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    virtual void SetPortParameter(uint32_t id, uint32_t value) = 0;
    // The engine client's key-down flags and note event counters, one byte per key, as
    // the stack editor's lights read them; null without a port or client.
    virtual const uint8_t* GetKeyDownFlags() = 0;
    virtual const uint8_t* GetNoteEvents() = 0;

    // The rule object of a stack rule (over the instrument) or of a key map (over the
    // port).
    virtual std::unique_ptr<CRXRule> MakeRule(bool stackRule) = 0;

protected:
    ~IRuleEngine() = default;
};
