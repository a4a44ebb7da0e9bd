/*
 * Forwards the rule dialog's requests to an instrument and a port, held as two pointers that are
 * tested separately, since either may be null. Queries without their object mostly answer with an
 * empty string, zero or null, and commands do nothing. Stack members are reached by position
 * through one list walk that the name, key mask and unload checks share. For unload notices,
 * WatchInstrument registers a window and remembers the instrument's key, IsInstrumentGoing
 * compares each notice with it, and StopWatching takes the window off again.
 */
#include "ui/instedit/rules/RuleEngineLink.h"

#include "engine/services/access/XSEngine.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/rules/RXRule.h"

// The link class carries its own copy of the message number; the build stops if the two ever
// differ.
static_assert(CRuleEngineLink::kNotifyMessage == UWM_ENGINE_NOTIFY);

bool CRuleEngineLink::IsStack()
{
    return m_instrument != nullptr && m_instrument->IsStack();
}

std::string CRuleEngineLink::GetName()
{
    const char* name = m_instrument != nullptr ? m_instrument->GetName() : nullptr;
    // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
    return name != nullptr ? name : "";
}

void CRuleEngineLink::SetName(const char* name)
{
    if (m_instrument != nullptr)
        m_instrument->SetName(name);
}

void CRuleEngineLink::GetKeyMask(uint8_t* keys, uint8_t* controllers)
{
    if (m_instrument != nullptr)
        m_instrument->GetKeyMask(keys, controllers, false);
}

uint32_t CRuleEngineLink::GetMemberCount()
{
    return IsStack() ? m_instrument->GetStackMemberCount() : 0;
}

// Walks the list from the start on each call, with the position kept in a local cursor: index 2
// takes the first member and steps twice. An index past the end gives null, which callers use as
// the end of the list.
CLXInstrument* CRuleEngineLink::Member(uint32_t index)
{
    if (m_instrument == nullptr)
        return nullptr;
    size_t at = 0;
    CLXInstrument* member = m_instrument->GetFirstStackMember(&at);
    for (uint32_t i = 0; member != nullptr && i < index; ++i)
        member = m_instrument->GetNextStackMember(&at);
    return member;
}

std::string CRuleEngineLink::GetMemberName(uint32_t member)
{
    CLXInstrument* found = Member(member);
    const char* name = found != nullptr ? found->GetName() : nullptr;
    return name != nullptr ? name : "";
}

void CRuleEngineLink::GetMemberKeyMask(uint32_t member, uint8_t* keys)
{
    // For an index without a member the buffer is left as it was, so the caller has to fill it
    // beforehand.
    if (CLXInstrument* found = Member(member))
        found->GetKeyMask(keys, nullptr, false);
}

const uint8_t* CRuleEngineLink::RefreshStackInfo()
{
    return m_instrument != nullptr ? m_instrument->GetStackInfo(true) : nullptr;
}

void CRuleEngineLink::SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2)
{
    if (m_port != nullptr)
        m_port->SendShortMessage(status, data1, data2, 0, 0);
}

void CRuleEngineLink::SetPortParameter(uint32_t id, uint32_t value)
{
    if (m_port != nullptr)
        m_port->SetPortParameter(id, value);
}

const uint8_t* CRuleEngineLink::GetKeyDownFlags()
{
    return m_port != nullptr && m_port->GetClient() != nullptr ? m_port->GetClient()->GetLearnArea()
                                                               : nullptr;
}

const uint8_t* CRuleEngineLink::GetNoteEvents()
{
    return m_port != nullptr && m_port->GetClient() != nullptr ? m_port->GetClient()->GetStatusBlock()
                                                               : nullptr;
}

std::unique_ptr<CRXRule> CRuleEngineLink::MakeRule(bool stackRule)
{
    // The pointer's type selects the CRXRule constructor, which decides what the rule is attached
    // to.
    return stackRule ? std::make_unique<CRXRule>(m_instrument) : std::make_unique<CRXRule>(m_port);
}

bool CRuleEngineLink::WatchInstrument(HWND wnd)
{
    CXSEngine* client = m_port != nullptr ? m_port->GetClient() : nullptr;
    // Registration comes last in the condition, so a missing instrument or client fails before any
    // window has been added.
    if (m_instrument == nullptr || client == nullptr || client->AddNotifyWindow(wnd) == 0)
        return false;
    // The handle is cut to its low 32 bits, the same width IsInstrumentGoing uses for the notice's
    // value; both sides must be cut alike to match.
    m_watchedKey = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_instrument->GetHandle()));
    return true;
}

void CRuleEngineLink::StopWatching(HWND wnd)
{
    if (CXSEngine* client = m_port != nullptr ? m_port->GetClient() : nullptr)
        client->RemoveNotifyWindow(wnd);
}

bool CRuleEngineLink::IsInstrumentGoing(WPARAM code, LPARAM value)
{
    if (code != kNotifyBeforeUnload || m_instrument == nullptr)
        return false;
    const auto key = static_cast<uint32_t>(value);
    // A key of zero names no particular instrument and counts as this one going.
    if (key == 0 || key == m_watchedKey)
        return true;
    // A stack is unloaded as its members are, one by one, and goes with the last of them
    // without a word of its own: a member about to go is the stack going. The member told
    // of is still there to be compared.
    for (uint32_t n = 0; CLXInstrument* member = Member(n); ++n) {
        if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(member->GetHandle())) == key)
            return true;
    }
    return false;
}
