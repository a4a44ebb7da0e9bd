// The editor's instrument list: its one item, the names it answers, removal and
// clearing, with an instrument object that is bound to no engine record.
#include <gtest/gtest.h>

#include "engine/services/instruments/InstrumentFileInfo.h"
#include "engine/services/instruments/LXInstrument.h"

// Without an instrument the list has no items, so item 0 is as far outside it as -1 and 1. The
// entries take both ends and the middle of the key range.
TEST(CInstrumentFileInfoTest, AListWithoutAnInstrumentAnswersEveryNameWithNull)
{
    CInstrumentFileInfo list(nullptr, nullptr);
    EXPECT_EQ(0, list.GetItemCount());
    for (int entry : {0, 60, 127})
        for (int item : {-1, 0, 1})
            EXPECT_EQ(nullptr, list.GetSampleName(entry, item)) << entry << " " << item;
    EXPECT_FALSE(list.RemoveItem(0));
}

// An instrument whose keys the test names.
class CNamedKeysInstrument : public CLXInstrument
{
public:
    CNamedKeysInstrument() : CLXInstrument(nullptr, nullptr) {}
    // Writes the inherited table directly, so keys get names without loading a file.
    void NameKey(int key, const char* name) { m_nameTable[key] = name; }
};

TEST(CInstrumentFileInfoTest, TheItemAnswersWithItsInstrumentsNameTable)
{
    CNamedKeysInstrument instrument;
    const char* const names[] = {"Low A", "Middle C", "Top G"};
    const int keys[] = {0, 60, 127};
    for (int i = 0; i < 3; ++i)
        instrument.NameKey(keys[i], names[i]);
    CInstrumentFileInfo list(nullptr, &instrument);
    // The lookups below use item 0, so the test stops here if the item is not there.
    ASSERT_EQ(1, list.GetItemCount());
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(names[i], list.GetSampleName(keys[i], 0)) << keys[i];
    // Direct neighbours of the named keys, which would show a lookup that is off by one.
    for (int key : {1, 59, 61, 126})
        EXPECT_EQ(nullptr, list.GetSampleName(key, 0)) << key;
    // Past the table and past the list.
    EXPECT_EQ(nullptr, list.GetSampleName(128, 0));
    EXPECT_EQ(nullptr, list.GetSampleName(-1, 0));
    EXPECT_EQ(nullptr, list.GetSampleName(60, 1));
    EXPECT_EQ(nullptr, list.GetSampleName(60, -1));
    list.ClearSampleList();
    // Key 60 answered "Middle C" before the clearing, so null here comes from the missing item and
    // not from a key without a name.
    EXPECT_EQ(nullptr, list.GetSampleName(60, 0));
}

TEST(CInstrumentFileInfoTest, RemovalOutsideTheListChangesNothing)
{
    CLXInstrument instrument(nullptr, nullptr);
    CInstrumentFileInfo list(nullptr, &instrument);
    // The order matters because the cases share one list: three misses leave the count at 1, index
    // 0 then takes it to 0, and the same index fails the second time because nothing is left.
    struct
    {
        int index;
        bool removed;
    } const cases[] = {{1, false}, {-1, false}, {1000, false}, {0, true}, {0, false}};
    int count = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(c.removed, list.RemoveItem(c.index)) << c.index;
        if (c.removed)
            --count;
        EXPECT_EQ(count, list.GetItemCount()) << c.index;
    }
    // The instrument itself is untouched.
    EXPECT_EQ(nullptr, instrument.GetHandle());
    EXPECT_EQ(nullptr, list.GetSampleName(0, 0));
}

TEST(CInstrumentFileInfoTest, ClearingEmptiesTheListAndIsHarmlessTwice)
{
    CLXInstrument instrument(nullptr, nullptr);
    CInstrumentFileInfo list(nullptr, &instrument);
    list.ClearSampleList();
    EXPECT_EQ(0, list.GetItemCount());
    EXPECT_EQ(nullptr, list.GetSampleName(0, 0));
    // This call meets a list that is already empty.
    list.ClearSampleList();
    EXPECT_EQ(0, list.GetItemCount());
    EXPECT_FALSE(list.RemoveItem(0));

    // This list never held an item, unlike the one above, which was emptied.
    CInstrumentFileInfo empty(nullptr, nullptr);
    empty.ClearSampleList();
    EXPECT_EQ(0, empty.GetItemCount());
}
