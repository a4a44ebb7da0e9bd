/*
 * Keeps small heap-made items that point at instruments, and passes name requests on to the
 * instrument of the chosen item.
 */
#include "engine/services/instruments/InstrumentFileInfo.h"

#include "engine/services/instruments/LXInstrument.h"

CInstrumentFileInfo::CInstrumentFileInfo(CXSEngine* client, CLXInstrument* instrument) : m_client(client)
{
    if (instrument)
        m_items.push_back(new tItem{instrument});
}

CInstrumentFileInfo::~CInstrumentFileInfo()
{
    ClearSampleList();
}

const char* CInstrumentFileInfo::GetSampleName(int entry, int item) const
{
    if (item < 0 || item >= int(m_items.size()) || !m_items[size_t(item)] ||
        !m_items[size_t(item)]->pInstrument)
        return nullptr;
    return m_items[size_t(item)]->pInstrument->GetNameTableEntry(entry);
}

bool CInstrumentFileInfo::RemoveItem(int item)
{
    // Frees the item but not its instrument. An empty slot answers false and stays, which
    // ClearSampleList has to handle or its loop would not end.
    if (item < 0 || item >= int(m_items.size()) || !m_items[size_t(item)])
        return false;
    delete m_items[size_t(item)];
    m_items.erase(m_items.begin() + item);
    return true;
}

void CInstrumentFileInfo::ClearSampleList()
{
    while (!m_items.empty()) {
        if (!RemoveItem(0)) {
            // An empty slot cannot be removed as an item: drop the slot itself.
            m_items.erase(m_items.begin());
        }
    }
    // Swapping with an empty vector also gives back the storage, which clear would keep.
    std::vector<tItem*>().swap(m_items);
}
