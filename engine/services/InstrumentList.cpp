#include "engine/services/InstrumentList.h"

#include "engine/core/EngineKernel.h"
#include "engine/services/XSEngine.h"

namespace {
constexpr uint32_t kNoChangeSlot = 128;
}

CInstrumentList::CInstrumentList(CXSEngine* client)
    : m_client(client), m_changeSlot(kNoChangeSlot), m_count(0)
{
    if (client && client->GetEngine())
        EngineControl(client->GetEngine(), kCtlTakeInstrumentId, &m_changeSlot, 1);
}

CInstrumentList::~CInstrumentList()
{
    if (m_client && m_client->GetEngine() && m_changeSlot < kNoChangeSlot)
        EngineControl(m_client->GetEngine(), kCtlTakeInstrumentId, &m_changeSlot, 0);
}

uint16_t CInstrumentList::UnloadAll(uint32_t flags)
{
    // Instrument objects join the list as the engine reports them; an empty list has
    // nothing to unload.
    return 0;
}
