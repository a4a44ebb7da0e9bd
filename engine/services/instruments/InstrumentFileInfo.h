// The instrument editor's list of the instruments it edits: today one instrument, the
// one on the edit page. The editor asks it for the per-key names of that instrument and
// empties it when the edited instrument changes or the editor closes. The items only
// point at the instruments; the instruments stay loaded when items leave the list.
#pragma once

#include <vector>

class CXSEngine;
class CLXInstrument;

class CInstrumentFileInfo
{
public:
    // An empty list; with an instrument, one item that holds it.
    CInstrumentFileInfo(CXSEngine* client, CLXInstrument* instrument);
    ~CInstrumentFileInfo();
    CInstrumentFileInfo(const CInstrumentFileInfo&) = delete;
    CInstrumentFileInfo& operator=(const CInstrumentFileInfo&) = delete;

    // Entry `entry` of the name table of the item's instrument; null when the item
    // index is outside the list (or the instrument has no such entry).
    const char* GetSampleName(int entry, int item) const;
    // Takes the item out of the list (those behind it move down, keeping their order).
    // False when the index is outside the list or the slot holds no item.
    bool RemoveItem(int item);
    // Removes every item; the list stays usable.
    void ClearSampleList();

    int GetItemCount() const { return int(m_items.size()); }
    CXSEngine* GetClient() const { return m_client; }

private:
    struct tItem
    {
        CLXInstrument* pInstrument; // not owned
    };

    CXSEngine* m_client; // not owned
    std::vector<tItem*> m_items;
};
