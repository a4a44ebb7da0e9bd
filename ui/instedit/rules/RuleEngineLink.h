// The rule editors' engine (RuleEngine.h) over the engine client's objects: the
// instrument or stack and the port the rule host dialog was opened for, either of them
// possibly null. The one file of the rule editors that reads the engine's objects.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/instedit/rules/RuleEngine.h"

class CLXInstrument;
class CMPort;

class CRuleEngineLink final : public IRuleEngine
{
public:
    CRuleEngineLink(CLXInstrument* instrument, CMPort* port) : m_instrument(instrument), m_port(port) {}

    bool HasInstrument() override { return m_instrument != nullptr; }
    bool IsStack() override;
    std::string GetName() override;
    void SetName(const char* name) override;
    void GetKeyMask(uint8_t* keys, uint8_t* controllers) override;
    uint32_t GetMemberCount() override;
    std::string GetMemberName(uint32_t member) override;
    void GetMemberKeyMask(uint32_t member, uint8_t* keys) override;
    const uint8_t* RefreshStackInfo() override;
    bool HasPort() override { return m_port != nullptr; }
    void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
    void SetPortParameter(uint32_t id, uint32_t value) override;
    const uint8_t* GetKeyDownFlags() override;
    const uint8_t* GetNoteEvents() override;
    std::unique_ptr<CRXRule> MakeRule(bool stackRule) override;

    // The message the engine's notifications come as (its UWM_ENGINE_NOTIFY).
    static constexpr UINT kNotifyMessage = 15033;
    // Engine notifications (kNotifyMessage) go to `wnd` as well while it watches, so
    // that it learns when the instrument is about to be unloaded (a host restoring its
    // project unloads every instrument); false when there is nothing to watch or the
    // engine has no room for another window.
    bool WatchInstrument(HWND wnd);
    void StopWatching(HWND wnd);
    // Whether a notification tells that the instrument is about to go: alone, with every
    // instrument, or (a stack) with one of its members.
    bool IsInstrumentGoing(WPARAM code, LPARAM value);
    // The instrument is going: nothing reads it from here on.
    void ForgetInstrument() { m_instrument = nullptr; }

private:
    // The member at `index` in the stack's order, or null.
    CLXInstrument* Member(uint32_t index);

    CLXInstrument* m_instrument;
    CMPort* m_port;
    uint32_t m_watchedKey = 0; // the instrument's key in the engine's notifications
};
