/*
 * Answers both lookups by searching the instrument list by GUID; without a list each answer is
 * false.
 */
#include "ui/window/InstrumentListLookup.h"

#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"

namespace {

constexpr int32_t kFileInstrumentType = 2;

} // namespace

bool CInstrumentListLookup::IsFileInstrumentLoaded(const uint8_t* id)
{
    CLXInstrument* instrument = m_list != nullptr ? m_list->FindByGuid(id) : nullptr;
    return instrument != nullptr && instrument->GetType() == kFileInstrumentType;
}

bool CInstrumentListLookup::IsStackMemberLoaded(int channel, const uint8_t* id)
{
    // The leading 0 is the port, so stacks on other ports are not searched.
    return m_list != nullptr && m_list->FindStackMemberByGuid(0, channel, id) != nullptr;
}
