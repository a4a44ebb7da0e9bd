/*
 * Carries the loaded-instruments window's questions along two paths: what the rack can answer goes
 * to the rack's adapter, while bank, program, effects and engine data come straight from the
 * instrument object. Both paths rest on the same pointer seen under different opaque types, so
 * converting an item is a cast and no table of items is kept.
 */
#include "ui/window/LoadedAdapter.h"

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/RackAdapters.h"

namespace {

tRackItem* RackItemOf(tLoadedItem* item)
{
    return reinterpret_cast<tRackItem*>(item);
}

} // namespace

bool CEditorLoadedLink::IsReady()
{
    return m_rack->IsReady();
}

std::vector<tLoadedItem*> CEditorLoadedLink::GetAll()
{
    std::vector<tLoadedItem*> items;
    for (tRackItem* item : m_rack->GetAllItems())
        items.push_back(reinterpret_cast<tLoadedItem*>(item));
    return items;
}

bool CEditorLoadedLink::Contains(tLoadedItem* item)
{
    return m_rack->Contains(RackItemOf(item));
}

int CEditorLoadedLink::GetType(tLoadedItem* item)
{
    return m_rack->GetType(RackItemOf(item));
}

std::string CEditorLoadedLink::GetName(tLoadedItem* item)
{
    return m_rack->GetName(RackItemOf(item));
}

int CEditorLoadedLink::GetBank(tLoadedItem* item)
{
    // The item is dereferenced with no null or membership test, so it must be one that is still
    // loaded; Contains is the way to ask.
    return static_cast<int>(InstrumentOf(item)->GetBank());
}

int CEditorLoadedLink::GetProgram(tLoadedItem* item)
{
    return static_cast<int>(InstrumentOf(item)->GetProgram());
}

void CEditorLoadedLink::SetBankProgram(tLoadedItem* item, int bank, int program)
{
    // The casts do not clamp: a bank of -1 would arrive as 4294967295.
    InstrumentOf(item)->SetBankProgram(static_cast<uint32_t>(bank), static_cast<uint32_t>(program));
}

uint16_t CEditorLoadedLink::GetChannelMask(tLoadedItem* item)
{
    return m_rack->GetChannelMask(RackItemOf(item));
}

bool CEditorLoadedLink::HasEffects(tLoadedItem* item)
{
    return InstrumentOf(item)->HasEffects();
}

const void* CEditorLoadedLink::GetEngineData(tLoadedItem* item)
{
    return InstrumentOf(item)->GetHandle();
}

tLoadedItem* CEditorLoadedLink::FindByEngineData(const void* data)
{
    CVexaUserInterface* client = m_editor->GetEngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    // ItemOf is only a cast, so a null from the list stays null.
    return list != nullptr ? ItemOf(list->FindByEngineData(data)) : nullptr;
}

bool CEditorLoadedLink::Unload(tLoadedItem* item)
{
    return m_rack->Unload(RackItemOf(item));
}

void CEditorLoadedLink::UnloadAll(const std::vector<tLoadedItem*>& items)
{
    // As the toolbar's "Unload all instruments": busy meanwhile, and the open effect
    // editor is forgotten before its instrument goes.
    const int wasBusy = m_editor->SetBusy(1);
    m_editor->Views().ForgetOpenEffect();
    for (tLoadedItem* item : items) {
        // Tested just before each unload because the caller's list is a snapshot: an item that has
        // gone meanwhile is skipped.
        if (Contains(item))
            Unload(item);
    }
    // Puts back the state found on entry instead of 0, so an outer busy period is not ended early.
    m_editor->SetBusy(wasBusy);
}

uintptr_t CEditorLoadedLink::GetInstanceTag()
{
    return m_rack->GetInstanceTag();
}
