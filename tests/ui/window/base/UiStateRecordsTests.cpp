// The editor's UI state buffer: its bytes, a round trip through it, and restores of
// buffers that are damaged or hostile (they come from project files and presets).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "tests/support/MessageBoxRecorder.h"
#include "ui/window/EditorUiState.h"
#include "ui/window/base/UiStateRecords.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "utils/MemoryReader.h"

namespace {

tRackMemberKey Key(uint8_t seed)
{
    tRackMemberKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(seed + i);
    return key;
}

// The instrument list of a test: the ids of loaded file instruments and of stack
// members per channel.
class CFakeLookup : public IEditorInstrumentLookup, public IRackMemberLookup
{
public:
    virtual ~CFakeLookup() = default;
    bool IsFileInstrumentLoaded(const uint8_t* id) override { return Has(files, id); }
    bool IsStackMemberLoaded(int channel, const uint8_t* id) override
    {
        tRackMemberKey key;
        memcpy(key.data(), id, key.size());
        return members.count({channel, key}) != 0;
    }

    std::set<tRackMemberKey> files;
    std::set<std::pair<int, tRackMemberKey>> members;

private:
    static bool Has(const std::set<tRackMemberKey>& set, const uint8_t* id)
    {
        tRackMemberKey key;
        memcpy(key.data(), id, key.size());
        return set.count(key) != 0;
    }
};

std::vector<uint8_t> Save(const CEditorUiState& state)
{
    std::vector<uint8_t> bytes(state.GetStateSize());
    CMemoryReader cursor;
    cursor.Init(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(state.SaveState(cursor));
    EXPECT_EQ(cursor.m_nRemaining, 0u);
    return bytes;
}

tEditorUiApply Restore(CEditorUiState& state, std::vector<uint8_t> bytes, CFakeLookup* lookup)
{
    CMemoryReader cursor;
    cursor.Init(bytes.data(), uint32_t(bytes.size()));
    return state.RestoreState(cursor, lookup, lookup);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

class UiStateRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }
    void TearDown() override { CMessageBoxRecorder::Reset(); }
};

} // namespace

TEST_F(UiStateRecordsTest, EmptyRackGivesThe320GoldenBytes)
{
    CEditorUiState state;
    tEditorUiFields& e = state.Editor();
    e.followKey = true;
    e.selectionMode = 1;
    e.selectionScope = 3;
    e.velocity = 99;
    e.autoVelocity = true;
    e.sizeStyle = 4;
    e.firstWhiteKey = 21;
    for (int i = 0; i < 16; ++i)
        e.instrumentId[i] = uint8_t(0xA0 + i);
    e.channel = 5;
    e.view = 1;
    state.SetDimensionDisplay(kDimensionsFull);
    state.Rack().SetExpanded(2, false);
    state.Rack().SetExpanded(15, false);

    std::vector<uint8_t> golden(320, 0);
    Put32(golden, 0, 0xF0000006u);
    golden[4] = 1;
    Put32(golden, 8, 1);
    Put32(golden, 12, 3);
    Put32(golden, 16, 99);
    golden[20] = 1;
    Put32(golden, 24, 4);
    Put32(golden, 28, 21);
    for (int i = 0; i < 16; ++i)
        golden[32 + i] = uint8_t(0xA0 + i);
    Put32(golden, 48, 5);
    Put32(golden, 52, 1);
    Put32(golden, 104, 0xF0000006u);
    Put32(golden, 108, 2);
    Put32(golden, 212, 0xF0000006u);
    Put32(golden, 216, 0);
    Put32(golden, 220, (1u << 2) | (1u << 15));

    EXPECT_EQ(state.GetStateSize(), 320u);
    EXPECT_EQ(Save(state), golden);

    // A cursor one byte short takes nothing.
    std::vector<uint8_t> small(319, 0xEE);
    CMemoryReader cursor;
    cursor.Init(small.data(), uint32_t(small.size()));
    EXPECT_FALSE(state.SaveState(cursor));
    EXPECT_EQ(small, std::vector<uint8_t>(319, 0xEE));
}

TEST_F(UiStateRecordsTest, TwoStacksWithMemberAssignmentsComeBackAsSaved)
{
    CEditorUiState saved;
    CRackState& rack = saved.Rack();
    rack.SetExpanded(3, false);
    rack.StoreAssignment(3, tRackMemberKey{}, 11, 121, 64);
    rack.StoreAssignment(3, Key(0x10), 7, 122, 10);
    rack.StoreAssignment(3, Key(0x20), 1, 121, 10);
    rack.StoreAssignment(9, Key(0x30), 7, 121, 91);
    rack.StoreAssignment(9, Key(0x40), 120, 122, 10);
    const std::vector<uint8_t> bytes = Save(saved);
    ASSERT_EQ(bytes.size(), 320u + 5 * 20);
    EXPECT_EQ(bytes[216], 5); // entry count
    // Entries follow channel by channel: the first one is on channel 3, the last on 9.
    EXPECT_EQ(bytes[320 + 16], 3);
    EXPECT_EQ(bytes[320 + 4 * 20 + 16], 9);

    CFakeLookup lookup;
    for (auto [channel, seed] : {std::pair{3, 0x10}, {3, 0x20}, {9, 0x30}, {9, 0x40}})
        lookup.members.insert({channel, Key(uint8_t(seed))});
    CEditorUiState restored;
    restored.Rack().StoreAssignment(0, tRackMemberKey{}, 1, 2, 3); // dropped by the restore
    EXPECT_TRUE(Restore(restored, bytes, &lookup).accepted);
    EXPECT_EQ(Save(restored), bytes);
    EXPECT_FALSE(restored.Rack().IsExpanded(3));
    EXPECT_TRUE(restored.Rack().IsExpanded(9));

    // A member that is no longer loaded loses its entry; the others stay.
    lookup.members.erase({9, Key(0x40)});
    CEditorUiState partial;
    Restore(partial, bytes, &lookup);
    EXPECT_EQ(partial.Rack().GetAssignmentCount(), 4u);
    EXPECT_EQ(partial.Rack().FindAssignment(9, Key(0x40)), nullptr);
    ASSERT_NE(partial.Rack().FindAssignment(3, Key(0x20)), nullptr);
    EXPECT_EQ(partial.Rack().FindAssignment(3, Key(0x20))->rows[0], 1);
}

TEST_F(UiStateRecordsTest, WrongTagsAreReportedAndStopTheReading)
{
    CEditorUiState source;
    source.Rack().SetExpanded(1, false);
    source.Rack().StoreAssignment(1, tRackMemberKey{}, 5, 121, 10);
    const std::vector<uint8_t> good = Save(source);

    struct Case
    {
        size_t tagAt;
        const char* text;
        bool accepted;
    };
    for (const Case& c : {Case{0, kEditorStateChangedText, false}, Case{104, kEditPageStateChangedText, true},
                          Case{212, kRackStateChangedText, true}}) {
        SCOPED_TRACE(c.tagAt);
        CMessageBoxRecorder::Reset();
        std::vector<uint8_t> bytes = good;
        Put32(bytes, c.tagAt, 0xF0000005u);
        CEditorUiState target;
        target.Rack().SetExpanded(7, false);
        target.Rack().StoreAssignment(7, tRackMemberKey{}, 1, 122, 2);
        CFakeLookup lookup;
        EXPECT_EQ(Restore(target, bytes, &lookup).accepted, c.accepted);
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, c.text);
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].style & 0xF, UINT(MB_OK));
        // The rack keeps its collapse state and assignments.
        EXPECT_FALSE(target.Rack().IsExpanded(7));
        EXPECT_TRUE(target.Rack().IsExpanded(1));
        EXPECT_NE(target.Rack().FindAssignment(7, tRackMemberKey{}), nullptr);
        EXPECT_EQ(target.Rack().FindAssignment(1, tRackMemberKey{}), nullptr);
    }

    // The rack alone reports a wrong tag as a failure.
    std::vector<uint8_t> bytes = good;
    Put32(bytes, 212, 0);
    CMemoryReader cursor;
    cursor.Init(bytes.data() + 212, 108);
    CFakeLookup lookup;
    CRackState rack;
    EXPECT_FALSE(rack.RestoreState(cursor, &lookup));
}

// The edit page and the editor's UI state write and read the page's record through one
// codec: the same bytes, the stored display mode taken back, a mode that is none left
// alone, and a buffer ending inside the record reported like a wrong tag.
TEST_F(UiStateRecordsTest, EditPageRecordIsOneForThePageAndTheUiState)
{
    CEditorUiState source;
    source.SetDimensionDisplay(kDimensionsFull);
    source.Rack().SetExpanded(3, false);
    const std::vector<uint8_t> saved = Save(source);
    ASSERT_EQ(320u, saved.size());

    CPluginEditorEditPage page(nullptr, nullptr, nullptr);
    page.SetDimensionDisplay(CPluginEditorEditPage::kDimensionsFull);
    std::vector<uint8_t> pageBytes(108, 0xEE);
    CMemoryReader cursor;
    cursor.Init(pageBytes.data(), uint32_t(pageBytes.size()));
    ASSERT_TRUE(page.SaveState(&cursor));
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 104, saved.begin() + 212), pageBytes);

    struct Case
    {
        const char* name;
        int32_t stored; // the display word; -1 keeps the saved one
        size_t length;  // of the buffer
        int display;    // after the restore, from kDimensionsFixed
        bool box;       // the user is told
        bool rackRead;  // the rack's record was read after it
    };
    for (const Case& c : {Case{"as saved", -1, 320, kDimensionsFull, false, true},
                          Case{"hidden", 0, 320, kDimensionsHidden, false, true},
                          Case{"no display mode", 9, 320, kDimensionsFixed, false, true},
                          Case{"ends inside the record", -1, 104 + 107, kDimensionsFixed, true, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = saved;
        if (c.stored >= 0)
            Put32(bytes, 108, uint32_t(c.stored));
        bytes.resize(c.length);

        CMessageBoxRecorder::Reset();
        CEditorUiState target;
        target.SetDimensionDisplay(kDimensionsFixed);
        CFakeLookup lookup;
        EXPECT_TRUE(Restore(target, bytes, &lookup).accepted);
        EXPECT_EQ(c.display, target.GetDimensionDisplay());
        EXPECT_EQ(!c.rackRead, target.Rack().IsExpanded(3));
        ASSERT_EQ(c.box ? 1u : 0u, CMessageBoxRecorder::Boxes().size());
        if (c.box) {
            EXPECT_STREQ(kEditPageStateChangedText, CMessageBoxRecorder::Boxes()[0].text.c_str());
        }

        // The page reads the same record alike.
        CMessageBoxRecorder::Reset();
        page.SetDimensionDisplay(CPluginEditorEditPage::kDimensionsFixed);
        cursor.Init(bytes.data() + 104, uint32_t(bytes.size() - 104));
        EXPECT_EQ(!c.box, page.RestoreState(&cursor));
        EXPECT_EQ(c.display, page.GetDimensionDisplay());
        EXPECT_EQ(c.box ? 1u : 0u, CMessageBoxRecorder::Boxes().size());
    }
}

TEST_F(UiStateRecordsTest, BufferEndingAfterTheRackHeader)
{
    CEditorUiState source;
    source.Rack().SetExpanded(4, false);
    std::vector<uint8_t> bytes = Save(source);
    ASSERT_EQ(bytes.size(), 320u);

    for (uint32_t count : {0u, 2u}) {
        SCOPED_TRACE(count);
        Put32(bytes, 216, count);
        CRackState rack;
        rack.StoreAssignment(0, tRackMemberKey{}, 1, 121, 10);
        CFakeLookup lookup;
        CMemoryReader cursor;
        cursor.Init(bytes.data() + 212, 108);
        EXPECT_EQ(rack.RestoreState(cursor, &lookup), count == 0);
        // The header was applied either way.
        EXPECT_FALSE(rack.IsExpanded(4));
        EXPECT_TRUE(rack.IsExpanded(5));
        EXPECT_EQ(rack.GetAssignmentCount(), 0u);
    }

    // A buffer that ends before the rack record restores nothing of the rack, quietly.
    CRackState rack;
    rack.SetExpanded(4, false);
    CMemoryReader cursor;
    cursor.Init(bytes.data() + 212, 107);
    CFakeLookup lookup;
    EXPECT_TRUE(rack.RestoreState(cursor, &lookup));
    EXPECT_FALSE(rack.IsExpanded(4));
    // Without an instrument list the rack stops after its header.
    cursor.Init(bytes.data() + 212, 108);
    EXPECT_FALSE(rack.RestoreState(cursor, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(UiStateRecordsTest, RestoredViewAndSelection)
{
    const tRackMemberKey id = Key(0x55);
    struct Case
    {
        int view;
        bool loaded;
        int channel;
        bool select;
        bool editPage;
    };
    for (const Case& c :
         {Case{0, true, 2, true, false}, Case{1, true, 2, true, true}, Case{2, true, 2, true, false},
          Case{3, true, 2, true, false}, Case{1, false, 2, false, false}, Case{1, true, 16, false, false},
          Case{1, true, -1, false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "view " << c.view << " loaded " << c.loaded << " channel " << c.channel);
        CEditorUiState source;
        memcpy(source.Editor().instrumentId, id.data(), id.size());
        source.Editor().channel = c.channel;
        source.Editor().view = c.view;
        source.Editor().selectionMode = 0;
        source.Editor().selectionScope = 2;
        CFakeLookup lookup;
        if (c.loaded)
            lookup.files.insert(id);
        CEditorUiState target;
        const tEditorUiApply apply = Restore(target, Save(source), &lookup);
        EXPECT_TRUE(apply.accepted);
        EXPECT_EQ(apply.selectInstrument, c.select);
        EXPECT_EQ(apply.showEditPage, c.editPage);
        // A newly opened editor keeps showing the rack unless the edit page comes back.
        EXPECT_EQ(target.Editor().view, c.editPage ? 1 : 0);
        EXPECT_EQ(target.Editor().channel, c.select ? c.channel : -1);
        // Selection mode and scope always come back as single selection over all splits.
        EXPECT_EQ(target.Editor().selectionMode, 1);
        EXPECT_EQ(target.Editor().selectionScope, 4);
    }
}

TEST_F(UiStateRecordsTest, HostileValuesAreNotApplied)
{
    CEditorUiState source;
    source.Rack().StoreAssignment(6, tRackMemberKey{}, 7, 121, 10);
    source.Editor().velocity = 0;
    source.Editor().sizeStyle = 10;
    source.Editor().firstWhiteKey = -5;
    std::vector<uint8_t> bytes = Save(source);
    ASSERT_EQ(bytes.size(), 340u);
    // Rows the selectors never offer: 123 (the pitch wheel; as a control change it would
    // be All Notes Off), 200 (beyond the table), and an entry on channel 16.
    bytes[320 + 17] = 123;
    bytes[320 + 18] = 200;
    bytes[320 + 19] = 122;
    bytes.resize(360);
    bytes[216] = 2;
    bytes[340 + 16] = 16;

    CFakeLookup lookup;
    CEditorUiState target;
    const tEditorUiApply apply = Restore(target, bytes, &lookup);
    EXPECT_TRUE(apply.accepted);
    EXPECT_FALSE(apply.applySizeStyle);
    EXPECT_FALSE(apply.scrollKeyboard);
    EXPECT_EQ(target.Editor().velocity, 100);
    ASSERT_EQ(target.Rack().GetAssignmentCount(), 1u);
    const tSliderAssignment* a = target.Rack().FindAssignment(6, tRackMemberKey{});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rows[0], 7);
    EXPECT_EQ(a->rows[1], 121);
    EXPECT_EQ(a->rows[2], 122);
}
