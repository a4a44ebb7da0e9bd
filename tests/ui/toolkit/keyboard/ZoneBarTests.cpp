// The keyboard zone bar: the drag model's cases (move, push-move, resize of a zone and
// of a block) and a randomised run of drags that must keep the zones sorted, apart,
// inside keys 0..127 and at least a key wide; then the bar's selection by mouse and
// keys, its messages, and a drag through the window.
#include "tests/ui/toolkit/ControlHost.h"

#include "ui/toolkit/keyboard/KeyboardSplitControl.h"
#include "ui/toolkit/keyboard/ZoneDragModel.h"

#include <memory>
#include <random>
#include <sstream>
#include <string>

using tktest::CKeyHeld;
using tktest::ControlHost;
using tktest::Style;

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Packs each range as the model takes it, the low key in the low byte and the high key in the high
// byte: 10-19 becomes 10 + 19 * 256 = 4874.
CZoneDragModel MakeModel(const Ranges& ranges)
{
    std::vector<uint16_t> words;
    for (const auto& [low, high] : ranges)
        words.push_back(static_cast<uint16_t>(low | high << 8));
    CZoneDragModel model;
    model.SetZones(static_cast<int>(words.size()), words.data());
    return model;
}

// Reads the ranges as the drag shows them, which may differ from the stored zones until Apply
// settles the drag.
Ranges Shown(const CZoneDragModel& model)
{
    Ranges out;
    for (int i = 0; i < model.GetCount(); ++i)
        out.emplace_back(model.ShownLow(i), model.ShownHigh(i));
    return out;
}

// Sorted, apart, inside 0..127, at least one key each; empty when so, else why not.
std::string Broken(const Ranges& zones)
{
    for (size_t i = 0; i < zones.size(); ++i) {
        const auto [low, high] = zones[i];
        if (low < 0 || high > 127)
            return "zone " + std::to_string(i) + " outside the keys";
        // Both ends belong to the zone, so equal ends are a zone of one key.
        if (high < low)
            return "zone " + std::to_string(i) + " has no key";
        // Neighbours may touch without sharing a key: 0-9 and 10-19 pass, 0-9 and 9-19 do not.
        // Comparing with the zone before is enough, because that one has already passed the same
        // checks.
        if (i > 0 && low <= zones[i - 1].second)
            return "zone " + std::to_string(i) + " meets or passes the one before";
    }
    return {};
}

} // namespace

TEST(ZoneDragModel, RangesFromOutsideAreBroughtIntoBounds)
{
    // Low 200 and high 150 both lie beyond the last key and come back as 127. The 300 zones are
    // cut to 128, one for each key.
    std::vector<uint16_t> words(300, static_cast<uint16_t>(200 | 150 << 8));
    CZoneDragModel model;
    model.SetZones(300, words.data());
    EXPECT_EQ(128, model.GetCount());
    EXPECT_EQ(127, model.GetZone(0).low);
    EXPECT_EQ(127, model.GetZone(0).high);
    // Ends given in the wrong order are swapped, so 90 and 10 are read as 10-90.
    words[0] = static_cast<uint16_t>(90 | 10 << 8);
    model.SetZones(1, words.data());
    EXPECT_EQ(10, model.GetZone(0).low);
    EXPECT_EQ(90, model.GetZone(0).high);
}

TEST(ZoneDragModel, ShiftLimitsLeaveRoomForEveryZone)
{
    CZoneDragModel model = MakeModel({{10, 19}, {40, 44}, {100, 119}});
    // StartDrag works out how far each zone can shift when the others are packed against the ends
    // of the keyboard. The zones here are 10, 5 and 20 keys wide.
    model.StartDrag(1);
    EXPECT_EQ(-10, model.GetZone(0).minShift);
    // Zones 1 and 2 need 25 keys above, so the high end can reach 102, a shift of 83.
    EXPECT_EQ(127 - 25 - 19, model.GetZone(0).maxShift);
    // Zone 0 needs keys 0 to 9, so zone 1 can go down to key 10, a shift of -30.
    EXPECT_EQ(10 - 40, model.GetZone(1).minShift);
    EXPECT_EQ(127 - 20 - 44, model.GetZone(1).maxShift);
    EXPECT_EQ(15 - 100, model.GetZone(2).minShift);
    EXPECT_EQ(8, model.GetZone(2).maxShift);
}

TEST(ZoneDragModel, MoveCases)
{
    struct Case
    {
        const char* name;
        Ranges zones;
        std::vector<int> selected;
        int d;
        Ranges after;
        bool overlap;
    };
    // A plain move pushes nobody; it is held back only by the ends of the keyboard. Asking 50 of
    // zone 100-120 gives 7, and -15 puts 20-30 on 5-15, over zone 0-10.
    const Case cases[] = {
        {"both stay: the lower one already starts at key 0",
         {{0, 10}, {20, 30}},
         {0, 1},
         -15,
         {{0, 10}, {20, 30}},
         false},
        {"a free move", {{0, 10}, {20, 30}, {60, 70}}, {1}, 12, {{0, 10}, {32, 42}, {60, 70}}, false},
        {"up to the top", {{0, 10}, {100, 120}}, {1}, 50, {{0, 10}, {107, 127}}, false},
        {"onto another zone: shown, then discarded",
         {{0, 10}, {20, 30}},
         {1},
         -15,
         {{0, 10}, {20, 30}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZoneDragModel model = MakeModel(c.zones);
        for (int i : c.selected)
            model.Select(i, true);
        model.StartDrag(c.selected.front());
        model.Move(c.d);
        // Has to be asked before Apply, which throws an overlapping move away.
        EXPECT_EQ(c.overlap, model.HasOverlap());
        model.Apply();
        EXPECT_EQ(c.after, Shown(model));
    }
}

TEST(ZoneDragModel, PushMoveShovesTheOthersAside)
{
    CZoneDragModel model = MakeModel({{0, 9}, {20, 29}, {40, 49}, {60, 69}});
    model.Select(2, true);
    model.StartDrag(2);
    model.PushMove(-30); // 40-49 to 10-19: 20-29 goes to 0-9, and 0-9 below key 0? no: limits
    // The zone stops at 20-29, not 10-19: the two zones below need 20 keys, so -30 is cut to -20.
    // Zone 1 is pushed to 10-19 and zone 0 stays.
    EXPECT_EQ((Ranges{{0, 9}, {10, 19}, {20, 29}, {60, 69}}), Shown(model));
    model.PushMove(25); // 65-74 pushes 60-69 to 75-84
    // Each call starts from the zones as they were at StartDrag, so zone 1 is back at 20-29
    // although the call before had pushed it.
    EXPECT_EQ((Ranges{{0, 9}, {20, 29}, {65, 74}, {75, 84}}), Shown(model));
    model.PushMove(0);
    EXPECT_EQ((Ranges{{0, 9}, {20, 29}, {40, 49}, {60, 69}}), Shown(model));
    model.PushMove(200);
    // Zone 3 needs the ten top keys, so 200 is cut to 127 - 10 - 49 = 68 and the zone ends at 117.
    EXPECT_EQ((Ranges{{0, 9}, {20, 29}, {108, 117}, {118, 127}}), Shown(model));
    model.Apply();
    EXPECT_EQ((Ranges{{0, 9}, {20, 29}, {108, 117}, {118, 127}}), Shown(model));
}

TEST(ZoneDragModel, LoneZoneResizeCases)
{
    struct Case
    {
        const char* name;
        Ranges zones;
        int zone;
        bool highEnd;
        int d;
        Ranges after;
    };
    // The dragged end stops where its own zone would lose its last key, or where the pushed zones
    // reach the end of the keyboard. With 90 asked, the 21 keys of 100-120 can go no higher than
    // 107-127, which leaves 106 for the dragged end. Pushed zones keep their width: 20-35 becomes
    // 14-29.
    const Case cases[] = {
        {"high end -20 keeps one key", {{40, 50}}, 0, true, -20, {{40, 40}}},
        {"high end +10 pushes the neighbour", {{40, 50}, {51, 60}}, 0, true, 10, {{40, 60}, {61, 70}}},
        {"high end grows until the pushed zones reach 127",
         {{40, 50}, {100, 120}},
         0,
         true,
         90,
         {{40, 106}, {107, 127}}},
        {"low end +5 shrinks", {{40, 50}}, 0, false, 5, {{45, 50}}},
        {"low end +30 keeps one key", {{40, 50}}, 0, false, 30, {{50, 50}}},
        {"low end -10 pushes the zone below", {{20, 35}, {40, 50}}, 1, false, -10, {{14, 29}, {30, 50}}},
        {"low end stops at key 0", {{5, 9}, {10, 20}}, 1, false, -40, {{0, 4}, {5, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZoneDragModel model = MakeModel(c.zones);
        model.Select(c.zone, true);
        model.StartDrag(c.zone);
        model.Resize(c.d, c.highEnd);
        model.Apply();
        EXPECT_EQ(c.after, Shown(model));
    }
}

TEST(ZoneDragModel, BlockResizeClosesGapsThenShrinksThenTakesFreeKeys)
{
    // The block is zones 1-3; zone 2 is grabbed and dragged 6 keys down.
    CZoneDragModel model = MakeModel({{0, 4}, {10, 19}, {22, 29}, {30, 39}, {60, 70}});
    for (int i : {1, 2, 3})
        model.Select(i, true);
    model.StartDrag(2);
    // The block is the run of selected zones around the grabbed one; zones 0 and 4 are not
    // selected and must stay where they are.
    EXPECT_EQ(1, model.GetBlockFirst());
    EXPECT_EQ(3, model.GetBlockLast());
    // The gap of two keys under zone 2 closes, then zone 1 gives up four keys; the six
    // go to zones 2 and 3 (three each), zone 3 keeping its high key.
    model.Resize(-6, false);
    // Zone 2 grows from 8 keys to 11 and zone 3 from 10 to 13, which together fill keys 16 to 39.
    EXPECT_EQ((Ranges{{0, 4}, {10, 15}, {16, 26}, {27, 39}, {60, 70}}), Shown(model));
    // Upwards, from the zones as they were: no gap above zone 2, so zone 3 gives up
    // seven keys at its low end; zones 1 and 2 share them (the odd key to zone 2,
    // nearest the grabbed edge), zone 1 keeping its low key.
    model.Resize(7, true);
    // Zone 1 grows from 10 keys to 13 and zone 2 from 8 to 12. The gap of two keys between them,
    // 23 and 24, is kept.
    EXPECT_EQ((Ranges{{0, 4}, {10, 22}, {25, 36}, {37, 39}, {60, 70}}), Shown(model));
    EXPECT_TRUE(Broken(Shown(model)).empty());
}

TEST(ZoneDragModel, RandomDragsKeepTheZonesInOrder)
{
    // The fixed seed repeats the same drags on each run with the same library, so a reported round
    // and step can be found again.
    std::mt19937 random(20261213);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    int applied = 0;
    for (int round = 0; round < 400; ++round) {
        // A random sorted set of zones apart from each other.
        Ranges zones;
        // Starting at 20 or below guarantees at least one zone, which the choice of a grabbed zone
        // below relies on.
        int key = pick(0, 20);
        const int count = pick(1, 12);
        for (int i = 0; i < count && key < 127; ++i) {
            const int high = std::min(127, key + pick(0, 15));
            zones.emplace_back(key, high);
            // A gap of 0 makes touching zones, the tightest case the model has to handle.
            key = high + 1 + pick(0, 8);
        }
        CZoneDragModel model = MakeModel(zones);
        for (int step = 0; step < 12; ++step) {
            const int n = model.GetCount();
            model.ClearSelection();
            const int grabbed = pick(0, n - 1);
            model.Select(grabbed, true);
            // The grabbed zone is selected already; each zone is then added with a chance of one
            // in three, giving blocks as well as scattered selections.
            for (int i = 0; i < n; ++i) {
                if (pick(0, 2) == 0)
                    model.Select(i, true);
            }
            model.StartDrag(grabbed);
            const int kind = pick(0, 2);
            // Several steps without an Apply between them, as while the mouse moves: each distance
            // counts from the start of the drag.
            for (int moves = pick(1, 4); moves > 0; --moves) {
                const int d = pick(-130, 130);
                if (kind == 0) {
                    model.PushMove(d);
                } else if (kind == 1) {
                    model.Resize(d, pick(0, 1) == 1);
                } else {
                    model.Move(d);
                    continue; // a move may lie over others while shown; it is then discarded
                }
                const std::string why = Broken(Shown(model));
                if (!why.empty()) {
                    std::ostringstream text;
                    for (int i = 0; i < n; ++i)
                        text << model.GetZone(i).low << "-" << model.GetZone(i).high
                             << (model.IsSelected(i) ? "* " : " ");
                    text << "grabbed " << grabbed << " shown:";
                    for (const auto& [l, h] : Shown(model))
                        text << " " << l << "-" << h;
                    // Shows the zones as stored, selected ones starred, beside those shown, enough
                    // to rebuild the failing drag by hand.
                    FAIL() << why << " (round " << round << ", step " << step << ", kind " << kind << ", d "
                           << d << ") " << text.str();
                }
            }
            applied += model.Apply() ? 1 : 0;
            Ranges now = Shown(model);
            // Moved zones may have passed others; the owner reads them back in key order.
            std::sort(now.begin(), now.end());
            const std::string why = Broken(now);
            ASSERT_TRUE(why.empty()) << why << " after round " << round << ", step " << step;
            // A fresh model takes the zones in key order again; the next step expects sorted
            // zones, and the selection starts empty.
            model = MakeModel(now);
        }
    }
    // Of the 4800 drags more than 1000 must have been applied, or the checks above would have
    // proved little.
    EXPECT_GT(applied, 1000);
}

// ---------------------------------------------------------------------------------------

namespace {

// One zone bar at (5, 100) in root with three pixels to a key, so a test can speak in keys and
// turn them into mouse positions. Left and the raw messages drive it; Zones reads the ranges shown
// and Messages what the bar has told root.
class ZoneBar : public ControlHost
{
protected:
    void TearDown() override
    {
        bar.reset();
        ControlHost::TearDown();
    }

    CKeyboardSplitControl* Make(uint32_t options, const Ranges& zones)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        bar = std::make_unique<CKeyboardSplitControl>(&style, 390, 14, options);
        const CRect rect(5, 100, 395, 114);
        EXPECT_TRUE(bar->Create(&rect, root.get(), 31, root.get(), false));
        int32_t positions[128];
        for (int i = 0; i < 128; ++i)
            positions[i] = i * 3; // key k from x 3k to 3k + 3
        bar->SetKeyPositions(128, positions);
        std::vector<uint16_t> words;
        for (const auto& [low, high] : zones)
            words.push_back(static_cast<uint16_t>(low | high << 8));
        bar->SetZones(static_cast<int>(words.size()), words.data());
        return bar.get();
    }

    // Presses on one key and releases on another, with a mouse move only when they differ, so
    // equal keys make a plain click. The 1 added to x aims at the middle pixel of the key's three.
    void Left(int downKey, int upKey, UINT message = WM_LBUTTONDOWN)
    {
        bar->SendMessage(message, MK_LBUTTON, MAKELPARAM(downKey * 3 + 1, 5));
        if (upKey != downKey)
            bar->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(upKey * 3 + 1, 5));
        // The button-up message is the button-down message plus one for the left and the right
        // button alike.
        bar->SendMessage(message + 1, 0, MAKELPARAM(upKey * 3 + 1, 5));
    }

    // Returns the zone messages since the last call in the order they arrived. The queue is read
    // first, because some are posted, and the list is cleared so that the next call starts afresh.
    std::vector<UINT> Messages()
    {
        tktest::Pump();
        std::vector<UINT> out;
        for (const auto& s : root->seen) {
            // Relies on the zone messages being numbered in one run between these two.
            if (s.message >= UWM_ZONE_SELECT && s.message <= UWM_ZONE_DRAG_OUT)
                out.push_back(s.message);
        }
        root->seen.clear();
        return out;
    }

    Ranges Zones() const { return Shown(bar->GetModel()); }

    std::unique_ptr<CKeyboardSplitControl> bar;
};

} // namespace

TEST_F(ZoneBar, KeyPositionsAndKeyFromX)
{
    CKeyboardSplitControl* b = Make(0, {{0, 10}});
    EXPECT_EQ(0, b->KeyFromX(0));
    EXPECT_EQ(1, b->KeyFromX(3));
    // The last key has no following position to end at, so its span is taken as 100 pixels: 381 up
    // to but not including 481.
    EXPECT_EQ(127, b->KeyFromX(381 + 99));
    EXPECT_EQ(-1, b->KeyFromX(381 + 100));
    EXPECT_EQ(381 + 100, b->SpanEnd(127));
}

TEST_F(ZoneBar, ClicksSelectShiftAddsARangeCtrlToggles)
{
    CKeyboardSplitControl* b = Make(0, {{0, 9}, {10, 19}, {20, 29}, {30, 39}});
    Left(15, 15);
    EXPECT_EQ(1, b->GetCurrentZone());
    EXPECT_TRUE(b->IsZoneSelected(1));
    EXPECT_EQ(std::vector<UINT>{UWM_ZONE_SELECT}, Messages());
    {
        CKeyHeld shift(VK_SHIFT);
        Left(35, 35);
    }
    // Shift selects everything from the current zone, 1, to the clicked one, 3, which becomes
    // current.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i >= 1, b->IsZoneSelected(i)) << i;
    EXPECT_EQ(3, b->GetCurrentZone());
    {
        CKeyHeld ctrl(VK_CONTROL);
        Left(25, 25); // selected: deselected
        EXPECT_FALSE(b->IsZoneSelected(2));
        Left(5, 5); // not selected: selected and current
        EXPECT_TRUE(b->IsZoneSelected(0));
        EXPECT_EQ(0, b->GetCurrentZone());
    }
    // Drops the messages of the Shift and Ctrl clicks, so that the check below sees the last click
    // alone.
    Messages();
    // A plain click on a selected zone makes it the only one at the release.
    Left(35, 35);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i == 3, b->IsZoneSelected(i)) << i;
    EXPECT_EQ(std::vector<UINT>{UWM_ZONE_SELECT}, Messages());
}

TEST_F(ZoneBar, ArrowKeysWalkTheZones)
{
    CKeyboardSplitControl* b = Make(0, {{0, 9}, {10, 19}, {20, 29}});
    b->SetCurrentZone(1);
    b->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(2, b->GetCurrentZone());
    // A plain arrow takes the selection along; with Ctrl, as below, the zone left behind stays
    // selected.
    EXPECT_FALSE(b->IsZoneSelected(1));
    {
        CKeyHeld ctrl(VK_CONTROL);
        b->SendMessage(WM_KEYDOWN, VK_LEFT, 1);
    }
    EXPECT_TRUE(b->IsZoneSelected(2));
    EXPECT_TRUE(b->IsZoneSelected(1));
    b->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    b->SendMessage(WM_KEYDOWN, VK_RIGHT, 1); // already the last
    EXPECT_EQ(2, b->GetCurrentZone());
    b->SendMessage(WM_KEYDOWN, 'Q', 1);
    tktest::Pump();
    // Only the 'Q' reached the parent: the bar passes on a key it has no use for and keeps the
    // arrows, even the one that could not move further.
    EXPECT_EQ(1U, root->Take(WM_KEYDOWN).size());
}

TEST_F(ZoneBar, KeepOneSelectedMovesTheCurrentZone)
{
    CKeyboardSplitControl* b = Make(CKeyboardSplitControl::kKeepOneSelected, {{0, 9}, {10, 19}, {20, 29}});
    b->SetCurrentZone(1);
    b->SelectZone(0, true);
    // Taking away the current zone is allowed while another is selected, and the current place
    // moves to that one.
    EXPECT_TRUE(b->SelectZone(1, false));
    EXPECT_EQ(0, b->GetCurrentZone()); // none above: the nearest below
    // Zone 0 is now the last one selected, so the call refuses and changes nothing.
    EXPECT_FALSE(b->SelectZone(0, false));
    EXPECT_TRUE(b->IsZoneSelected(0));
    // Clearing spares the current zone under this option.
    b->ClearSelection();
    EXPECT_EQ(0, b->GetCurrentZone());
    EXPECT_TRUE(b->IsZoneSelected(0));
    Make(0, {{0, 9}, {10, 19}});
    bar->SetCurrentZone(1);
    EXPECT_TRUE(bar->SelectZone(1, false));
    // Without the option the last zone can be deselected, and then there is no current one.
    EXPECT_EQ(-1, bar->GetCurrentZone());
}

TEST_F(ZoneBar, RightClickPostsSelectThenRightClickOnlyWhenDraggable)
{
    CKeyboardSplitControl* b = Make(CKeyboardSplitControl::kDraggable, {{0, 9}, {10, 19}});
    Left(5, 5, WM_RBUTTONDOWN);
    // The selection is reported first, so the owner already knows the zone when the right click
    // arrives.
    EXPECT_EQ((std::vector<UINT>{UWM_ZONE_SELECT, UWM_ZONE_RCLICK}), Messages());
    b->SetOptions(CKeyboardSplitControl::kDraggable, false);
    Left(5, 5, WM_RBUTTONDOWN);
    EXPECT_EQ(std::vector<UINT>{UWM_ZONE_SELECT}, Messages());
}

TEST_F(ZoneBar, DragsThroughTheWindow)
{
    CKeyboardSplitControl* b = Make(CKeyboardSplitControl::kDraggable, {{0, 9}, {20, 29}, {40, 49}});
    Left(25, 31); // move zone 1 by 6
    // Key 25 to 31 is a shift of 6, so 20-29 becomes 26-35.
    EXPECT_EQ((Ranges{{0, 9}, {26, 35}, {40, 49}}), Zones());
    // The sent message arrives at once, the posted one when the queue is read.
    EXPECT_EQ((std::vector<UINT>{UWM_ZONES_MOVED, UWM_ZONE_SELECT}), Messages());
    // Onto zone 2: hatched while shown, discarded at the release, still reported.
    b->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30 * 3 + 1, 5));
    b->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40 * 3 + 1, 5));
    // Ten keys up puts 26-35 on 36-45, over zone 40-49.
    EXPECT_TRUE(b->GetModel().HasOverlap());
    b->RedrawAll();
    EXPECT_FALSE(tktest::SaveScreenshot(*root, L"zone_bar_overlap").empty());
    b->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(40 * 3 + 1, 5));
    EXPECT_EQ((Ranges{{0, 9}, {26, 35}, {40, 49}}), Zones());
    // No select message this time, since the grabbed zone was already the only one selected.
    EXPECT_EQ(std::vector<UINT>{UWM_ZONES_MOVED}, Messages());
    // Alt: the grabbed half's edge (the high half of zone 0).
    {
        CKeyHeld alt(VK_MENU);
        Left(8, 14);
    }
    // Key 8 is in the upper half of 0-9, so the high end follows the mouse by 6 keys, from 9 to
    // 15.
    EXPECT_EQ((Ranges{{0, 15}, {26, 35}, {40, 49}}), Zones());
    // Right drag: push-move.
    Left(45, 10, WM_RBUTTONDOWN);
    EXPECT_EQ(2, b->GetCurrentZone());
    EXPECT_TRUE(Broken(Zones()).empty());
    // 35 keys down are asked, but the zones below need 16 + 10 = 26 keys, so the zone stops at
    // 26-35. Zone 1 is pushed down to 16-25, against zone 0.
    EXPECT_EQ((Ranges{{0, 15}, {16, 25}, {26, 35}}), Zones());
}

TEST_F(ZoneBar, Picture)
{
    CKeyboardSplitControl* b = Make(0, {{0, 9}, {12, 30}, {31, 50}, {70, 127}});
    b->SetCurrentZone(1);
    b->SelectZone(2, true);
    b->RedrawAll();
    // Key 15 is inside the current zone, 12-30; the 5 and 100 are the bar's place in root.
    EXPECT_TRUE(tktest::Near(0xFFFF00, tktest::Probe(*root, 5 + 15 * 3, 100 + 6), 40));
    EXPECT_FALSE(tktest::SaveScreenshot(*root, L"zone_bar").empty());
}
