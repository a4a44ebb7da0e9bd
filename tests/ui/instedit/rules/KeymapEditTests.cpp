// The key map editor's drop, labels and drag text, over records built here.
#include <gtest/gtest.h>

#include "ui/instedit/rules/KeymapEdit.h"
#include "ui/instedit/rules/RuleRecords.h"

#include <initializer_list>
#include <vector>

namespace {

// Each channel is cleared in turn, and the tests count on that leaving every key mapped to itself:
// "gaps kept" expects unselected key 61 to still read 61.
std::vector<uint8_t> IdentityMap()
{
    std::vector<uint8_t> map(67860, 0);
    for (int c = 0; c < 16; ++c)
        RuleRecords::ClearKeyMapChannel(map.data(), c);
    return map;
}

// Keys index the selection unchecked, so pass only values inside its range; a repeated key changes
// nothing.
KeymapEdit::Selection Select(std::initializer_list<int> keys)
{
    KeymapEdit::Selection selection{};
    for (int key : keys)
        selection[static_cast<size_t>(key)] = 1;
    return selection;
}

} // namespace

TEST(KeymapEditTest, DropsMoveTheSelectionAndSkipKeysThatWouldLeaveTheKeyboard)
{
    const struct
    {
        const char* what;
        std::initializer_list<int> selected;
        int anchor;
        // A drop shifts each selected key by drop minus anchor: in the last row 40 - 64 = -24, so
        // 60 goes to 36 and 67 to 43.
        int drop;
        std::vector<std::pair<int, int>> entries; // source key -> destination
        // Counts only keys that land within 0 to 127. Shifted by +4, key 120 reaches 124, but 124
        // and 126 would pass 127 and keep their own entries.
        int written;
    } cases[] = {
        {"up an octave", {60, 62, 64}, 60, 72, {{60, 72}, {62, 74}, {64, 76}}, 3},
        {"past the top", {120, 124, 126}, 120, 124, {{120, 124}, {124, 124}, {126, 126}}, 1},
        {"below the bottom", {0, 2, 5}, 5, 1, {{0, 0}, {2, 2}, {5, 1}}, 1},
        {"gaps kept", {60, 64, 67}, 64, 40, {{60, 36}, {64, 40}, {67, 43}, {61, 61}}, 3},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> map = IdentityMap();
        const std::vector<uint8_t> before = map;
        EXPECT_EQ(KeymapEdit::DropSelection(map.data(), 3, Select(c.selected), c.anchor, c.drop), c.written)
            << c.what;
        for (const auto& [from, to] : c.entries)
            EXPECT_EQ(map[RuleRecords::KeyMapAt(3, from)], to) << c.what << " key " << from;
        // Only channel 3 changed, and no entry holds a key the engine cannot play.
        for (size_t at = 0; at < map.size(); ++at) {
            // Relies on a channel's 128 entries being one unbroken run in the record.
            const bool inChannel = at >= RuleRecords::KeyMapAt(3, 0) && at <= RuleRecords::KeyMapAt(3, 127);
            if (!inChannel)
                EXPECT_EQ(map[at], before[at]) << c.what << " at " << at;
            else
                EXPECT_LE(map[at], 127) << c.what;
        }
    }
}

TEST(KeymapEditTest, LabelsAndGhostTextNameTheDraggedKeys)
{
    // The last argument is the octave number key 60 gets, so with 3, key 0 five octaves lower
    // reads C-2.
    EXPECT_EQ(KeymapEdit::KeyLabel(60, 0, 3), "C3");
    EXPECT_EQ(KeymapEdit::KeyLabel(61, 0, 4), "C#4");
    EXPECT_EQ(KeymapEdit::KeyLabel(0, 0, 3), "C-2");
    EXPECT_EQ(KeymapEdit::KeyLabel(60, 1, 3), "60");
    EXPECT_EQ(KeymapEdit::KeyLabel(128, 0, 3), "***");
    EXPECT_EQ(KeymapEdit::KeyLabel(-1, 1, 3), "***");

    const struct
    {
        std::initializer_list<int> selected;
        int anchor;
        // Without a hover key (-1) there is no second line. The last row shifts by +5: 120 becomes
        // 125 (F8), while 127 would become 132, so the range stops at G8, key 127.
        int hover;
        const char* text;
    } cases[] = {
        {{60}, -1, -1, "Orig key: -"},
        {{60}, 60, -1, "Orig key: C3"},
        {{60, 61, 62, 63, 64}, 60, 72, "Orig key: C3 - E3\nNew key: C4 - E4"},
        {{60, 62, 64}, 60, 72, "Orig key: C3 - E3*\nNew key: C4 - E4"},
        {{60, 64}, 60, 72, "Orig key: C3 - E3*\nNew key: C4 - E4"},
        {{120, 127}, 120, 125, "Orig key: C8 - G8*\nNew key: F8 - G8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeymapEdit::GhostText(Select(c.selected), c.anchor, c.hover, 3), c.text);
    // An empty selection counts as having no gaps.
    EXPECT_TRUE(KeymapEdit::IsContiguous(Select({})));
    EXPECT_TRUE(KeymapEdit::IsContiguous(Select({5, 6, 7})));
    EXPECT_FALSE(KeymapEdit::IsContiguous(Select({5, 7})));
}
