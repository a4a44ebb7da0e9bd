// The loaded-instruments window's logic without a window: row texts, the order of each
// sort mode, column widths, the instruments each unload command takes, the window kept
// inside its owner, and the drag data as the rack reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ui/window/loaded/LoadedFakes.h"
#include "ui/window/base/FloatingRects.h"
#include "ui/window/loaded/LoaderListLogic.h"
#include "ui/window/rack/DropPayloads.h"

namespace {

TEST(LoaderRows, ChannelTextNumbersTheChannelsFromOne)
{
    const struct
    {
        uint16_t channels;
        const char* text;
    } cases[] = {
        {0, ""},
        {0x0001, "1"},
        {0x0203, "1, 2, 10"},
        {0x8000, "16"},
        {0xFFFF, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, LoaderChannelText(c.channels)) << c.channels;
    EXPECT_EQ("7", LoaderNumberText(7, false));
    EXPECT_EQ("16383 *", LoaderNumberText(16383, true));
}

// Rows sorted by each mode, as the list sorts them: equal keys keep their order here, so
// each expected order names the tie-breaks the mode has.
TEST(LoaderRows, EachSortModeOrdersTheRowsAscending)
{
    const std::vector<tLoaderRow> rows = {
        {"bass", 1, 5, 0x0004, false, false},    // channel 3
        {"Pad", 0, 5, 0x0000, true, false},      // no channel
        {"Zither", 1, 2, 0x0201, false, false},  // channels 1 and 10
        {"\xE9tude", 0, 9, 0x0000, false, true}, // no channel, a stack
        {"Organ", 2, 5, 0x0002, true, false},    // channel 2
    };
    const struct
    {
        int mode;
        std::vector<std::string> order;
    } cases[] = {
        {kLoaderSortEffects, {"Pad", "Organ", "bass", "Zither", "\xE9tude"}},
        // Byte by byte: capitals before small letters, bytes above 127 last.
        {kLoaderSortName, {"Organ", "Pad", "Zither", "bass", "\xE9tude"}},
        {kLoaderSortBank, {"Pad", "\xE9tude", "Zither", "bass", "Organ"}},
        // Equal programs by bank.
        {kLoaderSortPatch, {"Zither", "Pad", "bass", "Organ", "\xE9tude"}},
        // Instruments on no channel first, then by the lowest channel.
        {kLoaderSortChannel, {"Pad", "\xE9tude", "Zither", "Organ", "bass"}},
    };
    for (const auto& c : cases) {
        std::vector<tLoaderRow> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const tLoaderRow& a, const tLoaderRow& b) {
            return CompareLoaderRows(c.mode, a, b) < 0;
        });
        std::vector<std::string> names;
        for (const tLoaderRow& r : sorted)
            names.push_back(r.name);
        EXPECT_EQ(c.order, names) << "mode " << c.mode;
    }
    // Column 0 to 4, then a column the window does not have.
    const int modes[] = {1, 2, 3, 4, 5, 2};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(modes[column], LoaderSortModeForColumn(column)) << column;
    EXPECT_EQ(kLoaderSortBank, kLoaderInitialSortMode);
}

TEST(LoaderRows, ReadingARowTakesEveryShownValue)
{
    CFakeLoadedList list;
    tFakeLoaded* stack = list.Add("Layers", 3, 4, 0x0010, kRackItemStack);
    stack->effects = true;
    const tLoaderRow row = ReadLoaderRow(list, LoadedItemOf(stack));
    EXPECT_EQ("Layers", row.name);
    EXPECT_EQ(3, row.bank);
    EXPECT_EQ(4, row.program);
    EXPECT_EQ(0x0010, row.channels);
    EXPECT_TRUE(row.effects);
    EXPECT_TRUE(row.stack);
}

TEST(LoaderColumns, WidthsShareTheRestAndScaleWithTheList)
{
    // 300 beside the "FX" column: 50, 11, 11 and 28 per cent.
    EXPECT_EQ((tLoaderWidths{27, 150, 33, 33, 84}), LoaderInitialWidths(327));
    // Too narrow: raised to 10, but never beyond what is left.
    EXPECT_EQ((tLoaderWidths{27, 10, 10, 10, 10}), LoaderInitialWidths(47));
    EXPECT_EQ((tLoaderWidths{27, 5, 5, 5, 5}), LoaderInitialWidths(32));

    // Twice the room: twice the widths; the "FX" column stays.
    EXPECT_EQ((tLoaderWidths{27, 300, 66, 66, 168}), LoaderScaledWidths({27, 150, 33, 33, 84}, 327, 627));
    // Rounded to the nearest pixel: 3 / 2 of 33 is 49.5.
    EXPECT_EQ((tLoaderWidths{27, 225, 50, 50, 126}), LoaderScaledWidths({40, 150, 33, 33, 84}, 227, 327));
    // A list that had no room beside the "FX" column starts again from the shares
    // instead of dividing by nothing.
    EXPECT_EQ(LoaderInitialWidths(327), LoaderScaledWidths({27, 0, 0, 0, 0}, 27, 327));
}

TEST(LoaderCommands, UnloadsTakeTheirOwnInstruments)
{
    CFakeLoadedList list;
    tFakeLoaded* played = list.Add("played", 0, 0, 0x0001);
    tFakeLoaded* idle = list.Add("idle");
    tFakeLoaded* mapped = list.Add("mapped", 0, 1, 0, kRackItemPlain);
    list.Add("built-in", 0, 2, 0, kRackItemBuiltIn);
    tFakeLoaded* stack = list.Add("stack", 0, 3, 0, kRackItemStack);
    tFakeLoaded* idleToo = list.Add("idle too", 0, 4);

    // "Unload unused": file instruments on no channel of the first port.
    EXPECT_EQ(list.Items({idle, idleToo}), LoaderUnloadChoice(list, kLoaderUnloadUnused, {}));
    // "Unload all" as the toolbar's: every type but built-ins and stacks.
    EXPECT_EQ(list.Items({played, idle, mapped, idleToo}), LoaderUnloadChoice(list, kLoaderUnloadAll, {}));
    // "Unload selected": the rows' order, without an instrument gone meanwhile.
    list.Remove(idle);
    EXPECT_EQ(list.Items({stack, played}),
              LoaderUnloadChoice(list, kLoaderUnloadSelected, list.Items({stack, idle, played})));
    EXPECT_TRUE(LoaderUnloadChoice(list, kLoaderSetBankPatch, list.Items({played})).empty());
}

TEST(LoaderPlacement, MovingStaysInsideTheOwnerAndSizingStopsAtItsEdges)
{
    const RECT owner{100, 100, 950, 700};
    const struct
    {
        RECT moving;
        RECT kept;
    } moves[] = {
        {{200, 200, 590, 375}, {200, 200, 590, 375}},
        {{50, 80, 440, 255}, {100, 100, 490, 275}},
        {{800, 650, 1190, 825}, {560, 525, 950, 700}},
        // Larger than the owner: its left and top edges stay inside.
        {{0, 0, 1000, 200}, {100, 100, 1100, 300}},
    };
    for (const auto& m : moves) {
        const RECT kept = LoaderKeepInside(m.moving, owner);
        EXPECT_TRUE(::EqualRect(&kept, &m.kept))
            << kept.left << "," << kept.top << "," << kept.right << "," << kept.bottom;
    }
    const RECT beyond{50, 50, 1000, 800};
    const struct
    {
        UINT edge;
        RECT clamped;
    } sizes[] = {
        {WMSZ_LEFT, {100, 50, 1000, 800}},
        {WMSZ_BOTTOMRIGHT, {50, 50, 950, 700}},
        {WMSZ_TOPLEFT, {100, 100, 1000, 800}},
        {WMSZ_TOP, {50, 100, 1000, 800}},
    };
    for (const auto& s : sizes) {
        const RECT clamped = LoaderClampEdges(s.edge, beyond, owner);
        EXPECT_TRUE(::EqualRect(&clamped, &s.clamped)) << "edge " << s.edge;
    }
}

// The drag data names the instance and the instruments in row order, in the words the
// rack's reader takes.
TEST(LoaderDrag, InstrumentListRoundTripsThroughTheRacksReader)
{
    tInstrumentListDrop drop;
    drop.owner = 0x5EED;
    drop.instruments = {0x1000, 0x2000, 0x3000};
    const std::vector<uint8_t> block = MakeInstrumentList(drop);
    ASSERT_EQ(5 * sizeof(uintptr_t), block.size());
    tInstrumentListDrop read;
    ASSERT_TRUE(ParseInstrumentList(block.data(), block.size(), &read));
    EXPECT_EQ(drop.owner, read.owner);
    EXPECT_EQ(drop.instruments, read.instruments);
    // Cut by one word: the reader refuses it.
    EXPECT_FALSE(ParseInstrumentList(block.data(), block.size() - sizeof(uintptr_t), &read));
}

} // namespace
