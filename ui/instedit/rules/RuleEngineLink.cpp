#include "ui/instedit/rules/RuleEngineLink.h"

#include "engine/services/access/XSEngine.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/rules/RXRule.h"

bool CRuleEngineLink::IsStack()
{
    return m_instrument != nullptr && m_instrument->IsStack();
}

std::string CRuleEngineLink::GetName()
{
    const char* name = m_instrument != nullptr ? m_instrument->GetName() : nullptr;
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
    return stackRule ? std::make_unique<CRXRule>(m_instrument) : std::make_unique<CRXRule>(m_port);
}
