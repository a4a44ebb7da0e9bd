// The impulse sets of an instrument file's effect records: items of the data-object pool
// under each record's set key. Removing the last set of an effect takes its record out
// of the instruments' tables.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "instfile/DataObjPool.h"
#include "instfile/InstrFile.h"
#include "instfile/Instrument.h"

namespace {

// Scans the whole table instead of stopping at the first entry with this key, so an entry without
// live items does not hide a live one under a second entry with the same key.
bool HasLiveItem(const CDataObjPool& pool, const uint8_t key[16])
{
    for (const tKeyedEntry& entry : pool.GetTable(0).entries)
        if (memcmp(entry.key, key, sizeof(entry.key)) == 0)
            for (const tDataObjItem& item : entry.items)
                if (pool.IsItemLive(item))
                    return true;
    return false;
}

} // namespace

// Sets are looked up in the pool, so the methods below call this before they touch it. A pool that
// is already loaded, or a model without a path, is left as it is.
void CInstrFile::LoadDataObjectsOnce()
{
    if (!m_doPool->IsLoaded() && !m_path.empty())
        LoadDataObjects(m_path.c_str(), nullptr, nullptr);
}

int CInstrFile::RemoveEffectSets(int instrumentIndex)
{
    const CInstrument* instrument = GetInstrument(instrumentIndex);
    const InstrEffectTable* table = instrument ? instrument->GetEffectTable() : nullptr;
    if (!table)
        return 0;
    LoadDataObjectsOnce();
    int removed = 0;
    for (uint32_t r = 0; r < std::min(table->count, uint32_t(kMaxEffectEntries)); ++r)
        removed += m_doPool->RemoveItems(table->entries[r].setKey, nullptr);
    return removed;
}

void CInstrFile::DropEffectRecordsWithoutSets(const uint8_t effectId[16])
{
    for (int i = 0; i < GetInstrumentCount(); ++i) {
        InstrEffectTable* table = GetInstrument(i)->GetEffectTable();
        if (table == nullptr)
            continue;
        uint32_t count = std::min(table->count, uint32_t(kMaxEffectEntries));
        // The index advances past a record that stays, but not after a removal, which moves the
        // next record into the same slot. With three records and the second dropped, the third
        // moves to index 1, slot 2 is zeroed, count becomes 2 and index 1 is tested again.
        for (uint32_t r = 0; r < count;) {
            const InstrEffectEntry& record = table->entries[r];
            if (memcmp(record.effectId, effectId, sizeof(record.effectId)) != 0 ||
                HasLiveItem(*m_doPool, record.setKey)) {
                ++r;
                continue;
            }
            memmove(&table->entries[r], &table->entries[r + 1], (count - r - 1) * sizeof(InstrEffectEntry));
            --count;
            memset(&table->entries[count], 0, sizeof(InstrEffectEntry));
        }
        table->count = count;
    }
}

// An instrument index takes precedence over the effect and setId. Without it the effect's key
// limits the removal, and with both pointers null the sets of every instrument are removed.
int CInstrFile::RemoveSets(const int* instrument, const InstrEffectEntry* effect, const uint8_t* setId)
{
    if (instrument)
        return RemoveEffectSets(*instrument);
    if (effect) {
        LoadDataObjectsOnce();
        const int removed = m_doPool->RemoveItems(effect->setKey, setId);
        if (removed)
            DropEffectRecordsWithoutSets(effect->effectId);
        return removed;
    }
    int removed = 0;
    for (int i = 0; i < GetInstrumentCount(); ++i)
        removed += RemoveEffectSets(i);
    return removed;
}

// The flags decide how the untyped pointers are read: selecting takes an InstrEffectEntry and
// bytes, renaming takes plain bytes and a text. A caller must pass pointers that match its flags.
int CInstrFile::ChangeSet(const void* record, uint32_t flags, const void* argument)
{
    const bool select = (flags & kChangeSelectSet) != 0, rename = (flags & kChangeRenameSet) != 0;
    if (!(flags & kChangeSets) || (!select && !rename) || record == nullptr || argument == nullptr)
        return ERROR_INVALID_DATA;
    LoadDataObjectsOnce();
    int result = ERROR_INVALID_DATA;
    if (select)
        result = m_doPool->SelectSet(static_cast<const InstrEffectEntry*>(record)->setKey,
                                     static_cast<const uint8_t*>(argument));
    if (rename)
        result = m_doPool->RenameSet(static_cast<const uint8_t*>(record), static_cast<const char*>(argument));
    return result;
}
