// CEditModel's history: undo records made before each edit, the undo and redo queues,
// and what the model tells its notifier when the history changes.
#include "ui/instedit/model/EditModel.h"

#include <algorithm>
#include <cstdio>

#include "ui/instedit/model/InstrParamTable.h"

namespace {

// The three values a wave record keeps per dimension region, in the order they go back.
const int kWaveIds[3] = {kParamLoopStart, kParamLoopEnd, kParamSampleStart};

} // namespace

// Reads the values an edit of this parameter would replace, together with the selection state they
// belong to, and changes nothing in the model. The id picks one of three layouts, and
// WriteRecordValues must walk the same layout in the same region order, because the values are a
// flat list without keys.
std::unique_ptr<CUndoRecord> CEditModel::MakeUndoRecord(int id)
{
    auto record = std::make_unique<CUndoRecord>(this);
    record->paramId = id;
    const char* name = CInstrParamTable::GetName(id);
    snprintf(record->name, sizeof(record->name), "%s", name ? name : "***");

    // An edit of one of these parameters saves loop start, loop end and sample start for each user
    // of the current wave, in all regions whether selected or not. Two users in a region give a
    // count of 2 and six values.
    if (id == kParamLoopStart || id == kParamLoopEnd || id == kParamLoopLength || id == kParamSampleStart) {
        record->kind = kUndoWaveValues;
        const int wave = GetCurrentWave();
        for (int r = 0; r < m_regionCount; ++r) {
            tDimRegionRecord* records[kEditMaxDimRegions] = {};
            const int count = DimRegionsOf(r, records);
            for (int i = 0; i < count; ++i) {
                if (!IsWaveUser(r, i, wave))
                    continue;
                ++record->regionValueCounts[r];
                for (int waveId : kWaveIds)
                    record->values.push_back(GetDimRegionParam(waveId, records[i]));
            }
        }
    } else if (id >= 0 && id <= kLastDimRegionParam) {
        record->kind = kUndoDimRegionValues;
        for (int r = 0; r < m_regionCount; ++r) {
            if (!IsRegionSelected(r))
                continue;
            tDimRegionRecord* records[kEditMaxDimRegions] = {};
            // The count is stored beside the values so that the write can find where the next
            // region's values begin, even if this region has changed by then.
            const int count = std::min(GetDimRegionCount(r), DimRegionsOf(r, records));
            record->regionValueCounts[r] = count;
            for (int i = 0; i < count; ++i)
                record->values.push_back(GetDimRegionParam(id, records[i]));
        }
    } else {
        record->kind = kUndoInstrumentValue;
        record->values.push_back(GetParamValue(id));
    }

    record->currentRegion = m_currentRegion;
    record->regionMode = m_regionMode;
    record->splitScope = m_splitScope;
    record->currentWave = GetCurrentWave();
    record->regionSelection = m_regionSelection;
    record->dimRegionSelection = m_dimRegionSelection;
    for (int slot = 0; slot < kRegionDims; ++slot) {
        const int type = GetDimensionType(slot);
        // An empty slot keeps what the record was constructed with. A value of -1, meaning
        // unknown, is stored as it is and skipped on restore.
        if (type < 0)
            continue;
        const int value = GetControllerValue(type, false);
        record->controllers[slot] = type;
        record->controllerValues[slot] = value;
    }
    record->referenceValue = GetParamValue(id);
    return record;
}

const CUndoRecord* CEditModel::CreateUndoRecord(int id)
{
    std::unique_ptr<CUndoRecord> record = MakeUndoRecord(id);
    // The pointer is taken before the move empties the local. It stays valid while the entry is in
    // the queue, since trimming drops entries from the old end.
    const CUndoRecord* made = record.get();
    PushUndo(std::move(record));
    ClearRedo();
    return made;
}

// Hangs a further record at the tail of the newest undo entry, so that both leave the queue as one
// step. It does nothing without an entry, and neither empties the redo history nor notifies.
void CEditModel::AppendUndoRecord(int id)
{
    if (m_undo.empty())
        return;
    CUndoRecord* last = m_undo.back().get();
    while (last->next)
        last = last->next.get();
    last->next = MakeUndoRecord(id);
}

std::unique_ptr<CUndoRecord> CEditModel::ApplyUndoRecord(const CUndoRecord& record)
{
    // The state goes back first because both following steps choose their regions by it; otherwise
    // the inverse would save other regions than the write changes.
    RestoreRecordState(record);
    // The inverse holds what is about to be replaced, under the restored selection.
    std::unique_ptr<CUndoRecord> inverse = MakeUndoRecord(record.paramId);
    WriteRecordValues(record);
    return inverse;
}

void CEditModel::RestoreRecordState(const CUndoRecord& record)
{
    // A record of an instrument value leaves the controllers, modes and selection as they are.
    if (record.kind == kUndoDimRegionValues || record.kind == kUndoWaveValues) {
        for (int slot = 0; slot < kRegionDims; ++slot) {
            const int controller = record.controllers[slot];
            const int value = record.controllerValues[slot];
            if (controller == kNoController || value < 0)
                continue;
            // A Keyboard value is a note-on to the engine, and nothing here would ever
            // release it: the zone is chosen in the editor alone. Every other value is sent
            // again so that the engine plays the same dimension region.
            if (controller == kDimTypeKeyboard)
                SelectKeyboardZone(value);
            else
                SetControllerValue(controller, value);
        }
        restoredFromHistory = true;
        // These fields are set after the controller values, so the recorded selection has the last
        // word. A recorded region 12 in an instrument that now has 8 regions becomes -1, no
        // current region.
        m_currentRegion = record.currentRegion < m_regionCount ? record.currentRegion : -1;
        m_regionMode = record.regionMode;
        m_splitScope = record.splitScope;
        m_regionSelection = record.regionSelection;
        m_dimRegionSelection = record.dimRegionSelection;
    }
}

void CEditModel::WriteRecordValues(const CUndoRecord& record)
{
    const int id = record.paramId;
    const bool waveFiles = m_instrument && m_instrument->GetKind() == kEditKindWaveFiles;

    if (record.kind == kUndoDimRegionValues) {
        size_t k = 0;
        for (int r = 0; r < m_regionCount; ++r) {
            if (!IsRegionSelected(r))
                continue;
            tDimRegionRecord* records[kEditMaxDimRegions] = {};
            // The number saved, which may differ from the number the region has now.
            const int saved = record.regionValueCounts[r];
            // A region with fewer dimension regions than were saved gets what it has.
            const int n = std::min(saved, DimRegionsOf(r, records));
            for (int i = 0; i < n && k + size_t(i) < record.values.size(); ++i)
                SetDimRegionParam(id, record.values[k + size_t(i)], records[i]);
            // Steps over all saved values, not just those written. With 4 saved and 2 dimension
            // regions left, values 0 and 1 are written and the next region still starts at 4.
            k += size_t(saved);
            // The loop wrote only the dimension regions of the region's low key; a wave-file
            // instrument needs the value copied to the region's other keys.
            if (waveFiles)
                CopyAcrossKeyRange(r, id);
        }
    } else if (record.kind == kUndoInstrumentValue) {
        if (!record.values.empty())
            SetParamValue(id, record.values[0]);
    } else {
        size_t k = 0;
        for (int r = 0; r < m_regionCount; ++r) {
            tDimRegionRecord* records[kEditMaxDimRegions] = {};
            const int count = DimRegionsOf(r, records);
            // Where this region's triples stop: from k = 6 with a count of 2, end is 12. Users
            // beyond the saved count get nothing, and a region whose triples would run past the
            // list is skipped whole.
            const size_t end = k + 3 * size_t(record.regionValueCounts[r]);
            bool any = false;
            for (int i = 0; i < count && k + 3 <= end && end <= record.values.size(); ++i) {
                if (!IsWaveUser(r, i, record.currentWave))
                    continue;
                // The start first: the end is stored as a length from it.
                for (int n = 0; n < 3; ++n)
                    SetDimRegionParam(kWaveIds[n], record.values[k + size_t(n)], records[i]);
                k += 3;
                any = true;
            }
            // Moves to the next region's triples even when fewer users were found than saved.
            k = end;
            if (waveFiles && any)
                for (int waveId : kWaveIds)
                    CopyAcrossKeyRange(r, waveId);
        }
    }
}

// Takes ownership of the chain and ignores a null one. Beyond 99 entries the oldest go, so the
// hundredth push drops the first.
void CEditModel::Push(std::deque<std::unique_ptr<CUndoRecord>>& queue, std::unique_ptr<CUndoRecord> chain)
{
    if (!chain)
        return;
    queue.push_back(std::move(chain));
    while (queue.size() > size_t(kHistoryLimit))
        queue.pop_front();
}

void CEditModel::PushUndo(std::unique_ptr<CUndoRecord> chain)
{
    Push(m_undo, std::move(chain));
    NotifyHistoryChanged(false);
}

void CEditModel::PushRedo(std::unique_ptr<CUndoRecord> chain)
{
    Push(m_redo, std::move(chain));
    NotifyHistoryChanged(false);
}

void CEditModel::ClearUndo()
{
    m_undo.clear();
    NotifyHistoryChanged(false);
}

void CEditModel::ClearRedo()
{
    m_redo.clear();
    NotifyHistoryChanged(false);
}

int CEditModel::Undo()
{
    // Held-back edits can change the history, so they are written before the queue is tested and
    // its newest entry taken.
    WritePendingEdits();
    if (m_undo.empty())
        return -1;
    std::unique_ptr<CUndoRecord> entry = std::move(m_undo.back());
    m_undo.pop_back();
    // The entry is already off the queue but still owned here, so its id can be read after its
    // inverse has gone to redo.
    PushRedo(entry->ApplyChain());
    const int id = entry->paramId;
    NotifyHistoryChanged(true);
    return id;
}

int CEditModel::Redo()
{
    WritePendingEdits();
    if (m_redo.empty())
        return -1;
    std::unique_ptr<CUndoRecord> entry = std::move(m_redo.back());
    m_redo.pop_back();
    // PushUndo leaves the remaining redo entries alone, where CreateUndoRecord would empty them.
    PushUndo(entry->ApplyChain());
    const int id = entry->paramId;
    NotifyHistoryChanged(true);
    return id;
}

// Index 0 is the oldest entry and -1 the newest. With three entries, 2 and -1 give the same one,
// and 3 gives null.
const CUndoRecord* CEditModel::Entry(const std::deque<std::unique_ptr<CUndoRecord>>& queue, int n)
{
    if (n == -1)
        return queue.empty() ? nullptr : queue.back().get();
    return n >= 0 && size_t(n) < queue.size() ? queue[size_t(n)].get() : nullptr;
}

const CUndoRecord* CEditModel::GetUndoEntry(int n) const
{
    return Entry(m_undo, n);
}

const CUndoRecord* CEditModel::GetRedoEntry(int n) const
{
    return Entry(m_redo, n);
}

void CEditModel::NotifyHistoryChanged(bool sendSelection)
{
    if (!m_notifier)
        return;
    // The selection is announced before the model change, which carries whether undo and redo have
    // entries.
    if (sendSelection)
        m_notifier->SelectionChanged();
    m_notifier->ModelChanged(!m_undo.empty(), !m_redo.empty());
}
