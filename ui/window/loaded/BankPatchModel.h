// What the bank and patch dialog does to the instrument list, without the dialog.
//
// Every instrument answers bank select and program change at one location: a bank
// 0..16383 and a patch (program) 0..127. The model gives the selected instruments
// consecutive locations, moves other instruments out of the way when two would share
// one, and undoes all it did since its last snapshot of the list.
#pragma once

#include <vector>

#include "ui/window/loaded/LoadedInstruments.h"

constexpr int kMaxBank = 16383;
constexpr int kMaxPatch = 127;
constexpr int kLocationCount = (kMaxBank + 1) * (kMaxPatch + 1);

struct tBankPatch
{
    int bank = 0;
    int patch = 0;
    bool operator==(const tBankPatch& o) const { return bank == o.bank && patch == o.patch; }
    bool operator!=(const tBankPatch& o) const { return !(*this == o); }
};

// The location after `at`: the next patch, after patch 127 patch 0 of the next bank,
// after bank 16383 bank 0.
tBankPatch NextLocation(tBankPatch at);

// An instrument the model moved to make room, and which of its numbers changed.
struct tBankPatchMove
{
    tLoadedItem* item = nullptr;
    bool bankChanged = false;
    bool patchChanged = false;
};

struct tBankPatchResult
{
    bool changed = false; // any instrument got another location
    std::vector<tBankPatchMove> moves;
};

class CBankPatchModel
{
public:
    explicit CBankPatchModel(ILoadedInstruments* list) : m_list(list) {}

    // Records every instrument's location; "Undo all changes" has nothing to undo.
    void Snapshot();
    // Whether another instrument of the list has the instrument's location.
    bool HasConflict(tLoadedItem* item);
    // Moves the instrument to the first location after its own that no other instrument
    // of the list uses. With every location taken it stays where it is (false): the
    // search ends after one pass over all locations.
    bool MoveToNextFree(tLoadedItem* item);

    // Gives the selected instruments consecutive locations from `start` in their order,
    // then moves each other instrument that shares a location to the next free one.
    tBankPatchResult Apply(const std::vector<tLoadedItem*>& selected, tBankPatch start);
    // Moves each instrument, in list order, that shares its location at that moment.
    tBankPatchResult ResolveConflicts();
    // Gives every instrument of the snapshot that still exists its recorded location.
    void UndoAll();
    // Whether the model changed anything since the snapshot (the undo button's state).
    bool CanUndo() const { return m_canUndo; }

private:
    struct tRecord
    {
        const void* engineData;
        tBankPatch location;
    };
    tBankPatch LocationOf(tLoadedItem* item);
    // Moves each conflicting instrument of `items` in turn, recording the moves.
    void MoveConflicting(const std::vector<tLoadedItem*>& items, tBankPatchResult* result);

    ILoadedInstruments* m_list;
    std::vector<tRecord> m_snapshot;
    bool m_canUndo = false;
};
