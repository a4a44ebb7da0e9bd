// Undo and redo over an instrument held in memory: the history limits, what a new edit
// does to the redo history, and what undoing and redoing put back (values, selection,
// modes, controller values sent to the port).
#include <gtest/gtest.h>

#include "tests/ui/instedit/model/FakeEditInstrument.h"
#include "ui/instedit/model/EditModel.h"

namespace {

class RecordingNotifier : public IEditModelNotifier
{
public:
    void SelectionChanged() override { ++selections; }
    void ModelChanged(bool undo, bool redo) override
    {
        canUndo = undo;
        canRedo = redo;
    }
    void BeginWait() override {}
    void EndWait() override {}
    int selections = 0;
    bool canUndo = false, canRedo = false;
};

// Two regions of four dimension regions; slot 1 is the mod wheel, so the controller
// values recorded with an edit go out as control changes.
class UndoRedoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.AddRegion(36, 59, {{kDimTypeStereo, 1}, {1, 1}});
        engine.AddRegion(60, 127, {{kDimTypeStereo, 1}, {1, 1}});
        engine.fileReadable = false;
        model.SetNotifier(&notifier);
        model.SetInstrument(&engine);
        model.SetChangeMode(0);
    }

    double Value(int key, int dim, int id) { return model.GetDimRegionParam(id, engine.Dim(key, dim)); }
    void Edit(int id, double value)
    {
        model.CreateUndoRecord(id);
        model.SetParamValue(id, value);
    }

    CFakeEditInstrument engine;
    RecordingNotifier notifier;
    CEditModel model;
};

TEST_F(UndoRedoTest, HistoryKeepsTheNewest99)
{
    for (int i = 1; i <= 100; ++i)
        Edit(kParamFilterResonance, i);
    EXPECT_EQ(model.GetUndoCount(), 99);
    EXPECT_STREQ(model.GetUndoEntry(0)->name, "Filter resonance");
    EXPECT_EQ(model.GetUndoEntry(0)->values[0], 1); // saved before the second edit
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(model.Undo(), kParamFilterResonance);
    EXPECT_EQ(model.Undo(), -1);
    EXPECT_EQ(Value(36, 0, kParamFilterResonance), 1); // the first edit can no longer be undone
    EXPECT_EQ(model.GetRedoCount(), 99);
    EXPECT_EQ(model.GetUndoEntry(-1), nullptr);
    EXPECT_EQ(model.GetRedoEntry(99), nullptr);
}

TEST_F(UndoRedoTest, ANewEditEmptiesTheRedoHistory)
{
    Edit(kParamFilterResonance, 10);
    EXPECT_TRUE(notifier.canUndo);
    model.Undo();
    EXPECT_EQ(model.GetRedoCount(), 1);
    EXPECT_FALSE(notifier.canUndo);
    EXPECT_TRUE(notifier.canRedo);
    Edit(kParamFilterResonance, 20);
    EXPECT_EQ(model.GetRedoCount(), 0);
    EXPECT_FALSE(notifier.canRedo);
    EXPECT_EQ(model.Redo(), -1);
}

// An edit made on region 1 alone, with the mod wheel picking the upper zone, comes back
// with that selection, mode, current region and controller value.
TEST_F(UndoRedoTest, UndoAndRedoRestoreValuesAndSelection)
{
    model.SetSelectMode(0);
    model.ClearRegionSelection();
    model.SelectRegion(1);
    model.SetSelectScope(2);
    model.SetControllerValue(1, 100);
    model.ResetDimRegionSelection(); // the dimension region the mod wheel picks: 2
    ASSERT_EQ(model.GetCurrentDimRegion(), 2);
    for (int i = 0; i < 4; ++i)
        model.SetDimRegionParam(kParamFilterCutoff, 10 + i, engine.Dim(60, i));
    Edit(kParamFilterCutoff, 90);
    const double edited[4] = {10, 11, 90, 13};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Value(60, i, kParamFilterCutoff), edited[i]);

    // The user moves on.
    model.SetSelectMode(1);
    model.SelectRegion(0);
    model.SetSelectScope(4);
    model.SetDimRegionSelection({});
    model.SetControllerValue(1, 5);
    engine.sent.clear();
    const int selectionsBefore = notifier.selections;

    EXPECT_EQ(model.Undo(), kParamFilterCutoff);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Value(60, i, kParamFilterCutoff), 10 + i) << i;
    EXPECT_EQ(Value(36, 2, kParamFilterCutoff), 0);
    EXPECT_EQ(model.GetSelectMode(), 0);
    EXPECT_EQ(model.GetCurrentRegion(), 1);
    EXPECT_EQ(model.GetSelectScope(), 2);
    EXPECT_FALSE(model.IsRegionSelected(0));
    EXPECT_TRUE(model.GetDimRegionSelection().test(2));
    EXPECT_EQ(model.GetDimRegionSelection().count(), 1u);
    EXPECT_TRUE(model.restoredFromHistory);
    EXPECT_EQ(notifier.selections, selectionsBefore + 1);
    ASSERT_EQ(engine.sent.size(), 1u);
    EXPECT_EQ(engine.sent[0], (CFakeEditInstrument::tMessage{0, 0xB2, 1, 100}));
    EXPECT_EQ(model.GetCurrentDimRegion(), 2);

    model.SetSelectMode(1);
    model.SelectRegion(0);
    EXPECT_EQ(model.Redo(), kParamFilterCutoff);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Value(60, i, kParamFilterCutoff), edited[i]) << i;
    EXPECT_EQ(model.GetSelectMode(), 0);
    EXPECT_EQ(model.GetCurrentRegion(), 1);
    EXPECT_EQ(model.GetUndoCount(), 1);
    EXPECT_EQ(model.GetRedoCount(), 0);
}

// A loop drag records loop start and appends loop end: one entry undoes both.
TEST_F(UndoRedoTest, AChainIsUndoneTogether)
{
    engine.Loop(36, 0) = {100, 400};
    model.CreateUndoRecord(kParamLoopStart);
    model.AppendUndoRecord(kParamLoopEnd);
    model.SetParamValue(kParamLoopStart, 1000);
    model.SetParamValue(kParamLoopEnd, 3000);
    ASSERT_EQ(engine.Loop(36, 0).start, 1000u);
    ASSERT_EQ(engine.Loop(36, 0).length, 2000u);
    ASSERT_NE(model.GetUndoEntry(-1)->next, nullptr);
    EXPECT_EQ(model.GetUndoCount(), 1);
    model.Undo();
    EXPECT_EQ(engine.Loop(36, 0).start, 100u);
    EXPECT_EQ(engine.Loop(36, 0).length, 400u);
    model.Redo();
    EXPECT_EQ(engine.Loop(36, 0).start, 1000u);
    EXPECT_EQ(engine.Loop(36, 0).length, 2000u);
    // Appending to an empty history does nothing.
    CEditModel empty;
    empty.SetInstrument(&engine);
    empty.AppendUndoRecord(kParamLoopEnd);
    EXPECT_EQ(empty.GetUndoCount(), 0);
}

TEST_F(UndoRedoTest, InstrumentValues)
{
    Edit(kParamPianoReleaseMode, 1);
    ASSERT_EQ(model.GetParamValue(kParamPianoReleaseMode), 1);
    EXPECT_EQ(model.GetUndoEntry(-1)->kind, kUndoInstrumentValue);
    model.Undo();
    EXPECT_EQ(model.GetParamValue(kParamPianoReleaseMode), 0);
    model.Redo();
    EXPECT_EQ(model.GetParamValue(kParamPianoReleaseMode), 1);
}

// A region that lost dimension regions since the edit gets only what it has; the next
// region's values still come from its own saved values.
TEST_F(UndoRedoTest, ShrunkenRegionGetsWhatItHas)
{
    for (int i = 0; i < 4; ++i) {
        model.SetDimRegionParam(kParamFilterResonance, 10 + i, engine.Dim(36, i));
        model.SetDimRegionParam(kParamFilterResonance, 20 + i, engine.Dim(60, i));
    }
    Edit(kParamFilterResonance, 99);
    CFakeEditInstrument::tRegion* first = engine.RegionAt(36);
    first->record.dwDimRegionCount = 2;
    first->record.Dims[1].bBits = 0;
    model.Undo();
    EXPECT_EQ(Value(36, 0, kParamFilterResonance), 10);
    EXPECT_EQ(Value(36, 1, kParamFilterResonance), 11);
    EXPECT_EQ(Value(36, 2, kParamFilterResonance), 99); // no longer part of the region
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Value(60, i, kParamFilterResonance), 20 + i) << i;
}

TEST_F(UndoRedoTest, AnotherInstrumentEmptiesTheHistories)
{
    Edit(kParamFilterResonance, 10);
    Edit(kParamFilterResonance, 20);
    model.Undo();
    CFakeEditInstrument other;
    other.AddRegion(0, 127, {});
    model.SetInstrument(&other);
    EXPECT_EQ(model.GetUndoCount(), 0);
    EXPECT_EQ(model.GetRedoCount(), 0);
    EXPECT_FALSE(notifier.canUndo);
    EXPECT_FALSE(notifier.canRedo);
}

} // namespace
