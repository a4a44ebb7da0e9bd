/*
 * Assigns locations through the list interface and keeps the record needed to take them back.
 * Apply writes the selected instruments first and then hands the others to MoveConflicting, which
 * ResolveConflicts runs over the whole list. Locations are read from the list again for each test,
 * so a move takes the earlier ones into account. UndoAll writes back what the last Snapshot
 * stored.
 */
#include "ui/window/loaded/BankPatchModel.h"

#include <algorithm>

tBankPatch NextLocation(tBankPatch at)
{
    if (++at.patch > kMaxPatch) {
        at.patch = 0;
        if (++at.bank > kMaxBank)
            at.bank = 0;
    }
    return at;
}

tBankPatch CBankPatchModel::LocationOf(tLoadedItem* item)
{
    return {m_list->GetBank(item), m_list->GetProgram(item)};
}

void CBankPatchModel::Snapshot()
{
    m_snapshot.clear();
    // The engine's handle is stored instead of the item, so that UndoAll still finds an instrument
    // whose object was rebuilt.
    for (tLoadedItem* item : m_list->GetAll())
        m_snapshot.push_back({m_list->GetEngineData(item), LocationOf(item)});
    m_canUndo = false;
}

bool CBankPatchModel::HasConflict(tLoadedItem* item)
{
    const tBankPatch at = LocationOf(item);
    const std::vector<tLoadedItem*> all = m_list->GetAll();
    return std::any_of(all.begin(), all.end(),
                       [&](tLoadedItem* other) { return other != item && LocationOf(other) == at; });
}

bool CBankPatchModel::MoveToNextFree(tLoadedItem* item)
{
    // One bit per location (256 KB), so that a full list costs one pass, not one per step.
    std::vector<bool> taken(kLocationCount, false);
    // A location's index is bank * 128 + patch, so bank 2, patch 5 is 261. Numbers out of range
    // are skipped because they would index outside the vector.
    for (tLoadedItem* other : m_list->GetAll()) {
        const tBankPatch at = LocationOf(other);
        if (other != item && at.bank >= 0 && at.bank <= kMaxBank && at.patch >= 0 && at.patch <= kMaxPatch)
            taken[static_cast<size_t>(at.bank * (kMaxPatch + 1) + at.patch)] = true;
    }
    tBankPatch at = LocationOf(item);
    // One pass over every other location; the instrument's own would come last.
    for (int step = 1; step < kLocationCount; ++step) {
        at = NextLocation(at);
        if (!taken[static_cast<size_t>(at.bank * (kMaxPatch + 1) + at.patch)]) {
            // True says only that a free location was found. The engine may refuse it, so
            // MoveConflicting compares the locations before and after.
            m_list->SetBankProgram(item, at.bank, at.patch);
            return true;
        }
    }
    return false;
}

void CBankPatchModel::MoveConflicting(const std::vector<tLoadedItem*>& items, tBankPatchResult* result)
{
    for (tLoadedItem* item : items) {
        // The test runs just before each move: if two items share 0/5 and 0/6 is free, the first
        // goes to 0/6 and the second then stays.
        if (!HasConflict(item))
            continue;
        const tBankPatch before = LocationOf(item);
        if (!MoveToNextFree(item))
            continue;
        const tBankPatch after = LocationOf(item);
        if (after == before)
            continue; // the engine kept the numbers
        result->changed = true;
        result->moves.push_back({item, after.bank != before.bank, after.patch != before.patch});
    }
}

tBankPatchResult CBankPatchModel::Apply(const std::vector<tLoadedItem*>& selected, tBankPatch start)
{
    tBankPatchResult result;
    tBankPatch at = start;
    for (tLoadedItem* item : selected) {
        // An item that has gone uses up no location: from 0/10, three items with the second gone
        // get 0/10 and 0/11.
        if (!m_list->Contains(item))
            continue;
        if (LocationOf(item) != at) {
            m_list->SetBankProgram(item, at.bank, at.patch);
            result.changed = true;
        }
        at = NextLocation(at);
    }
    // Selected items are left out so that they keep the locations just given and the others make
    // way.
    std::vector<tLoadedItem*> others;
    for (tLoadedItem* item : m_list->GetAll()) {
        if (std::find(selected.begin(), selected.end(), item) == selected.end())
            others.push_back(item);
    }
    MoveConflicting(others, &result);
    if (result.changed)
        m_canUndo = true;
    return result;
}

tBankPatchResult CBankPatchModel::ResolveConflicts()
{
    tBankPatchResult result;
    MoveConflicting(m_list->GetAll(), &result);
    if (result.changed)
        m_canUndo = true;
    return result;
}

void CBankPatchModel::UndoAll()
{
    for (const tRecord& record : m_snapshot) {
        tLoadedItem* item = m_list->FindByEngineData(record.engineData);
        if (item != nullptr && LocationOf(item) != record.location)
            m_list->SetBankProgram(item, record.location.bank, record.location.patch);
    }
    m_canUndo = false;
}
