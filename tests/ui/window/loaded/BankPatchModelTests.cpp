// The bank and patch dialog's work on a fake instrument list: consecutive locations for
// the selected instruments, the instruments moved out of their way, resolving shared
// locations, undoing all since the snapshot, and a list with every location taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/window/loaded/LoadedFakes.h"
#include "ui/window/loaded/BankPatchModel.h"

namespace {

struct tWhere
{
    std::string name;
    int bank;
    int patch;
};

void ExpectLocations(CFakeLoadedList& list, const std::vector<tWhere>& expected)
{
    for (const tWhere& w : expected) {
        const tFakeLoaded* i = list.Find(w.name);
        ASSERT_NE(nullptr, i) << w.name;
        EXPECT_EQ(w.bank, i->bank) << w.name;
        EXPECT_EQ(w.patch, i->program) << w.name;
    }
}

TEST(BankPatchLocations, NextLocationStepsThroughPatchesBanksAndWraps)
{
    const struct
    {
        tBankPatch at;
        tBankPatch next;
    } cases[] = {
        {{0, 0}, {0, 1}},       {{5, 126}, {5, 127}}, {{5, 127}, {6, 0}}, {{16383, 126}, {16383, 127}},
        {{16383, 127}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(NextLocation(c.at) == c.next) << c.at.bank << "/" << c.at.patch;
}

TEST(BankPatchApply, SelectedInstrumentsTakeConsecutiveLocations)
{
    const struct
    {
        tBankPatch start;
        int count;
        std::vector<tBankPatch> given;
    } cases[] = {
        {{5, 127}, 3, {{5, 127}, {6, 0}, {6, 1}}},
        {{16383, 127}, 2, {{16383, 127}, {0, 0}}},
    };
    for (const auto& c : cases) {
        CFakeLoadedList list;
        std::vector<tFakeLoaded*> selected;
        for (int n = 0; n < c.count; ++n)
            selected.push_back(list.Add("i" + std::to_string(n), 1, n));
        CBankPatchModel model(&list);
        model.Snapshot();
        EXPECT_FALSE(model.CanUndo());
        const tBankPatchResult result = model.Apply(list.Items(selected), c.start);
        EXPECT_TRUE(result.changed);
        EXPECT_TRUE(result.moves.empty()) << "nothing was in the way";
        EXPECT_TRUE(model.CanUndo());
        for (size_t n = 0; n < selected.size(); ++n) {
            EXPECT_EQ(c.given[n].bank, selected[n]->bank) << n;
            EXPECT_EQ(c.given[n].patch, selected[n]->program) << n;
        }
    }
}

// Instruments already at the locations the apply gives away move to the next free one
// after their own, in list order; the moves say which numbers changed.
TEST(BankPatchApply, InstrumentsInTheWayMoveToTheNextFreeLocation)
{
    CFakeLoadedList list;
    tFakeLoaded* a = list.Add("A", 0, 0);
    tFakeLoaded* b = list.Add("B", 0, 1);
    tFakeLoaded* c = list.Add("C", 0, 2);
    tFakeLoaded* d = list.Add("D", 6, 0);
    tFakeLoaded* e = list.Add("E", 5, 127);
    list.Add("F", 9, 9);
    CBankPatchModel model(&list);
    model.Snapshot();
    const tBankPatchResult result = model.Apply(list.Items({a, b, c}), {5, 127});
    ExpectLocations(list, {{"A", 5, 127}, {"B", 6, 0}, {"C", 6, 1}, {"D", 6, 2}, {"E", 6, 3}, {"F", 9, 9}});
    ASSERT_EQ(2u, result.moves.size());
    EXPECT_EQ(LoadedItemOf(d), result.moves[0].item);
    EXPECT_FALSE(result.moves[0].bankChanged);
    EXPECT_TRUE(result.moves[0].patchChanged);
    EXPECT_EQ(LoadedItemOf(e), result.moves[1].item);
    EXPECT_TRUE(result.moves[1].bankChanged);
    EXPECT_TRUE(result.moves[1].patchChanged);

    // Undo gives back every location: the selected and the moved ones.
    model.UndoAll();
    ExpectLocations(list, {{"A", 0, 0}, {"B", 0, 1}, {"C", 0, 2}, {"D", 6, 0}, {"E", 5, 127}, {"F", 9, 9}});
    EXPECT_FALSE(model.CanUndo());
}

TEST(BankPatchApply, AnInstrumentAlreadyThereIsNoChange)
{
    CFakeLoadedList list;
    tFakeLoaded* a = list.Add("A", 2, 3);
    CBankPatchModel model(&list);
    model.Snapshot();
    const tBankPatchResult result = model.Apply(list.Items({a}), {2, 3});
    EXPECT_FALSE(result.changed);
    EXPECT_FALSE(model.CanUndo());
    EXPECT_EQ(0, list.locationCalls);
}

TEST(BankPatchResolve, TheFirstOfTwoSharingMovesAndNoConflictChangesNothing)
{
    CFakeLoadedList list;
    list.Add("A", 1, 1);
    list.Add("B", 1, 2);
    list.Add("C", 4, 0);
    CBankPatchModel model(&list);
    model.Snapshot();
    tBankPatchResult result = model.ResolveConflicts();
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(result.moves.empty());
    EXPECT_FALSE(model.CanUndo()) << "Undo stays disabled";
    EXPECT_EQ(0, list.locationCalls);

    list.Add("D", 1, 1);
    list.Add("E", 4, 0);
    result = model.ResolveConflicts();
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(model.CanUndo());
    // A goes past B to (1, 3); then D shares nothing any more. C moves, E stays.
    ExpectLocations(list, {{"A", 1, 3}, {"B", 1, 2}, {"C", 4, 1}, {"D", 1, 1}, {"E", 4, 0}});
    ASSERT_EQ(2u, result.moves.size());
}

TEST(BankPatchUndo, SkipsInstrumentsThatWentAndANewSnapshotForgetsTheChanges)
{
    CFakeLoadedList list;
    tFakeLoaded* a = list.Add("A", 0, 0);
    tFakeLoaded* b = list.Add("B", 0, 1);
    CBankPatchModel model(&list);
    model.Snapshot();
    model.Apply(list.Items({a, b}), {7, 7});
    list.Remove(b);
    model.UndoAll();
    ExpectLocations(list, {{"A", 0, 0}});

    model.Apply(list.Items({a}), {3, 3});
    model.Snapshot();
    EXPECT_FALSE(model.CanUndo());
    model.UndoAll();
    ExpectLocations(list, {{"A", 3, 3}});
}

// The engine refusing a location: the instrument keeps its numbers and counts as not
// moved; resolving then moves the other of the pair.
TEST(BankPatchResolve, AnInstrumentTheEngineKeepsIsNotCountedAsMoved)
{
    CFakeLoadedList list;
    list.Add("A", 2, 2)->refusesLocation = true;
    list.Add("B", 2, 2);
    CBankPatchModel model(&list);
    model.Snapshot();
    const tBankPatchResult result = model.ResolveConflicts();
    ExpectLocations(list, {{"A", 2, 2}, {"B", 2, 3}});
    ASSERT_EQ(1u, result.moves.size());
    EXPECT_EQ(LoadedItemOf(list.Find("B")), result.moves[0].item);
}

// A list of instruments at every location there is, made up on the fly: item n (from 1)
// stands at location n - 1, except the ones the test places itself.
class CEveryLocationList : public CFakeLoadedList
{
public:
    static tLoadedItem* Item(int n) { return reinterpret_cast<tLoadedItem*>(static_cast<uintptr_t>(n)); }
    static int Number(tLoadedItem* item) { return static_cast<int>(reinterpret_cast<uintptr_t>(item)); }

    std::vector<tLoadedItem*> GetAll() override
    {
        std::vector<tLoadedItem*> items(kLocationCount);
        for (int n = 1; n <= kLocationCount; ++n)
            items[static_cast<size_t>(n - 1)] = Item(n);
        return items;
    }
    bool Contains(tLoadedItem* item) override { return Number(item) >= 1 && Number(item) <= kLocationCount; }
    int GetBank(tLoadedItem* item) override
    {
        return Number(item) == placed ? placedAt.bank : (Number(item) - 1) / 128;
    }
    int GetProgram(tLoadedItem* item) override
    {
        return Number(item) == placed ? placedAt.patch : (Number(item) - 1) % 128;
    }
    void SetBankProgram(tLoadedItem* item, int bank, int program) override
    {
        ++locationCalls;
        placed = Number(item);
        placedAt = {bank, program};
    }

    int placed = 0;
    tBankPatch placedAt;
};

TEST(BankPatchMoveToNextFree, EveryLocationTakenEndsWithoutAMove)
{
    CEveryLocationList full;
    CBankPatchModel model(&full);
    tLoadedItem* first = CEveryLocationList::Item(1);
    EXPECT_FALSE(model.HasConflict(first));
    EXPECT_FALSE(model.MoveToNextFree(first));
    EXPECT_EQ(0, full.locationCalls);

    // One location left, behind the instrument: the search wraps past bank 16383 to it.
    CEveryLocationList oneFree;
    const int freeNumber = 6; // location (0, 5)
    oneFree.placed = freeNumber;
    oneFree.placedAt = {3, 3}; // shares (3, 3)
    CBankPatchModel other(&oneFree);
    tLoadedItem* moving = CEveryLocationList::Item(freeNumber);
    EXPECT_TRUE(other.HasConflict(moving));
    EXPECT_TRUE(other.MoveToNextFree(moving));
    EXPECT_TRUE(oneFree.placedAt == (tBankPatch{0, 5}));
}

} // namespace
