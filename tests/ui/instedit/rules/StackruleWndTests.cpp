// The stack rule editor inside the rule host dialog over a started engine with a stack
// of the golden instrument and its twins: the mode menus, the keyswitch fields, learning
// from the engine's learn slots, the members' zones and rows, as a user meets them.
#include <gtest/gtest.h>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/rules/RXRule.h"
#include "tests/support/TextContrast.h"
#include "tests/engine/services/rules/RuleModelFixture.h"
#include "tests/ui/instedit/rules/RuleDialogSupport.h"
#include "tests/ui/toolkit/ControlHost.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/instedit/rules/RuleRecords.h"
#include "ui/instedit/rules/StackruleWnd.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "ui/toolkit/keyboard/KeyboardControl.h"
#include "ui/toolkit/keyboard/KeyboardRangeControl.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace RuleRecords;

// Shared ground for the dialog tests. SetUp builds a new stack for each test, Run opens the modal
// dialog over it and hands the live editor to a lambda, and EngineRule and MaskOf read back what
// the engine holds. Comparing against the engine and not the panel's fields is what proves that an
// edit was really written.
class CStackruleWndTest : public CRuleTargetTest
{
protected:
    void SetUp() override
    {
        // The base must come first: BuildStack works on what it sets up.
        CRuleTargetTest::SetUp();
        // A fatal assertion in the base's SetUp returns only from that function, so without this
        // check BuildStack would run on a half-made fixture.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(BuildStack(&stack));
    }
    // The per-user key goes before the base's own clean-up, so settings left there by one test do
    // not reach the next. The result is not looked at, since a key that does not exist is no error
    // here.
    void TearDown() override
    {
        ::RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Korvel\\VexaStudio 4\\Rulix");
        CRuleTargetTest::TearDown();
    }

    // Runs the stack dialog; `inside` drives the editor, then the dialog is closed with
    // `closeWith`.
    INT_PTR Run(const std::function<void(CRuleHostDlg&, CRXStackruleWnd&)>& inside, int closeWith = IDCANCEL)
    {
        CRuleHostDlg host("Stack properties", stack, port, 0, nullptr, CRuleHostDlg::kStackRule);
        // Set by the hook and checked after DoModal. Without it a dialog that never showed the
        // stack editor would skip the whole lambda, and the test would pass with nothing checked.
        bool ran = false;
        // DoModal does not return until the dialog closes, so the test's steps have to run from
        // this hook. It captures host and ran by reference, and both outlive it because they are
        // declared first.
        ruletest::ScopedDialogHook hook([&](CDialog&) {
            auto* panel = dynamic_cast<CRXStackruleWnd*>(host.Editor());
            ran = panel != nullptr;
            if (panel != nullptr)
                inside(host, *panel);
            // Posted, not sent, so the dialog handles the command only after the hook has
            // returned. It is also reached when there is no panel or when a failed ASSERT has left
            // the lambda early, so a failing test still closes its dialog instead of hanging.
            host.PostMessage(WM_COMMAND, closeWith);
        });
        const INT_PTR result = host.DoModal();
        EXPECT_TRUE(ran) << "the dialog holds the stack rule editor";
        return result;
    }
    // Reads the stack rule back from the engine as raw bytes. An empty vector means that the
    // engine gave no rule, so callers assert that it is not empty before they index into it.
    std::vector<uint8_t> EngineRule()
    {
        std::vector<uint8_t> record(CRXRule::GetRuleDataLength(kRuleStack));
        if (CRXRule(stack).SendRuleData(kRuleStack, record.data(), false) == 0)
            return {};
        return record;
    }
    // Fetches the key mask of the member at a position counted from 0, one byte for each of the
    // 128 keys. A position past the last member ends the walk on null and gives a mask of zeros,
    // which reads as no regions at all.
    std::array<uint8_t, 128> MaskOf(int member)
    {
        // The walk's place in the stack: GetFirstStackMember and GetNextStackMember both take it,
        // so one variable has to serve the whole loop.
        size_t at = 0;
        CLXInstrument* m = stack->GetFirstStackMember(&at);
        for (int i = 0; i < member && m != nullptr; ++i)
            m = stack->GetNextStackMember(&at);
        std::array<uint8_t, 128> mask{};
        if (m != nullptr)
            m->GetKeyMask(mask.data(), nullptr, false);
        return mask;
    }

    CLXInstrument* stack = nullptr;
};

// Narrows the caption one character at a time, which is right only for plain ASCII text such as
// the labels and key names compared here.
std::string Text(const CButtonControl* button)
{
    const std::wstring text = button->GetCaption();
    return {text.begin(), text.end()};
}

// Sends the panel the button's state message directly, with no mouse input. The menu buttons are
// driven with up false and act on the press; Learn and Clear are driven with up true and act on
// the release. The pump then lets messages posted by the handler run before the caller checks
// anything.
void Press(CRXStackruleWnd& panel, UINT id, bool up)
{
    panel.SendMessage(UWM_BUTTON_STATE, id, up ? 1 : 0);
    tktest::Pump();
}

// The text has to be in the field before the commit message goes out, because the message carries
// only the field's id. SendMessage returns after the panel has handled it, so the engine's rule
// can be read straight away.
void Type(CRXStackruleWnd& panel, UINT id, const wchar_t* text)
{
    panel.GetField(id)->SetTextW(text);
    panel.SendMessage(UWM_TEXT_COMMITTED, id, 0);
}

// Gives the item number back unchanged; it only names what a menu hook's return value means, the
// item picked.
UINT Choose(UINT item)
{
    return item;
}

} // namespace

// Drives one dialog through keyswitch mode, typed keys, learning a range, controller mode and
// learning a controller, reading the engine's rule after each step while the dialog is still open.
// The steps build on each other, so their order matters.
TEST_F(CStackruleWndTest, ModeMenusKeyswitchFieldsAndLearningWriteTheRuleLive)
{
    const std::array<uint8_t, 128> mask = MaskOf(0);
    const Zone defaults = DefaultZone(mask.data());
    // A key with a region of the selected member inside a member's zone cannot switch;
    // with the zones narrowed to 36-96, a key below them can.
    int used = -1;
    // The search stays within 40 to 89 so that the key found also lies inside the 36-96 zones set
    // further down; outside them it would not be refused. Bit 0 of a mask byte marks a key with a
    // region.
    for (int k = 40; k < 90 && used < 0; ++k)
        if ((mask[static_cast<size_t>(k)] & 1) != 0)
            used = k;
    // With no such key, used would stay -1 and the shifted value written to the learn slot would
    // name no key.
    ASSERT_GE(used, 0);
    // Key 20 lies below 36, so once both rows are narrowed it is outside each member's zone.
    const int free = 20;

    EXPECT_EQ(
        Run(
            [&](CRuleHostDlg&, CRXStackruleWnd& panel) {
                EXPECT_EQ(panel.GetMemberCount(), 2);
                EXPECT_EQ(panel.GetSelectedMember(), 0);
                EXPECT_EQ(panel.GetBar(0)->m_lowKey, defaults.first) << "zones start from the regions";
                EXPECT_EQ(panel.GetBar(0)->m_highKey, defaults.second);
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kModeId)), "None (all members active)");
                EXPECT_FALSE(panel.GetButton(CRXStackruleWnd::kLearnId)->m_visible);

                // Keyswitch: all members take part, the key fields show.
                {
                    // Answers the popup menu in place of a user; a real one would wait for input
                    // and stall the test. The braces end the hook before the next button is
                    // pressed.
                    ruletest::ScopedMenuTracker menu([](HMENU, UINT, int, int, HWND) { return Choose(3); });
                    Press(panel, CRXStackruleWnd::kModeId, false);
                }
                std::vector<uint8_t> rule = EngineRule();
                ASSERT_FALSE(rule.empty());
                // Mode menu items count from 1 and stored modes from 0, so item 3 is stored as 2.
                EXPECT_EQ(ReadU32(rule.data(), kStackMode), 2u);
                EXPECT_EQ(ReadU32(rule.data(), kStackMembersUsed), 2u);
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kModeCaptionId)), "Keyswitch range");
                EXPECT_TRUE(panel.GetField(CRXStackruleWnd::kSwitchLowId)->m_visible);
                EXPECT_FALSE(panel.GetButton(CRXStackruleWnd::kControllerId)->m_visible);

                // Typed keys keep low at or below high; text that is no note
                // changes nothing and the field shows the key again.
                struct Typed
                {
                    UINT field;
                    const wchar_t* text;
                    int low;
                    int high;
                    const char* lowText;
                };
                // Each row starts from the range the row before it left. C4 (72) as low lifts high
                // to 72 with it; A3 (69) as high is below 72 and pulls low down to 69; B3 (71) as
                // high is above low, so only high moves.
                const Typed typed[] = {
                    {CRXStackruleWnd::kSwitchLowId, L"C4", 72, 72, "C4"},
                    {CRXStackruleWnd::kSwitchHighId, L"A3", 69, 69, "A3"},
                    {CRXStackruleWnd::kSwitchHighId, L"B3", 69, 71, "A3"},
                    {CRXStackruleWnd::kSwitchLowId, L"nonsense", 69, 71, "A3"},
                };
                for (const Typed& t : typed) {
                    Type(panel, t.field, t.text);
                    rule = EngineRule();
                    EXPECT_EQ(rule[kStackSwitchLow], t.low) << std::string(t.text, t.text + 2);
                    EXPECT_EQ(rule[kStackSwitchHigh], t.high);
                    EXPECT_EQ(Text(panel.GetField(CRXStackruleWnd::kSwitchLowId)), t.lowText);
                }

                // Learning a range: a key the member plays is refused, then two
                // free keys given high first.
                for (int row = 0; row < 2; ++row) {
                    // The edit-end message carries no keys, so they are put into the bar first and
                    // the panel takes them from there. Both rows are narrowed because a zone of
                    // either member could make key 20 count as used.
                    panel.GetBar(row)->m_lowKey = 36;
                    panel.GetBar(row)->m_highKey = 96;
                    panel.SendMessage(UWM_VALUE_EDIT_END, CRXStackruleWnd::kFirstBarId + row, 0);
                }
                // The key in used was found in the mask of member 0, so that member has to be the
                // selected one, whatever the row messages before this selected.
                panel.SelectMember(0);
                Press(panel, CRXStackruleWnd::kLearnId, true);
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kStatusId)), "Waiting for 1st range key...");
                EXPECT_EQ(e->MidiMonitor.dwLastNoteOn, 0xFFFFFFFFu) << "learning starts from an empty slot";
                // Stands in for a played note: the key sits above the low eight bits, the velocity
                // of 100 in them. OnTick is then called by hand, so the test does not wait for a
                // timer.
                e->MidiMonitor.dwLastNoteOn = static_cast<uint32_t>(used << 8 | 100);
                panel.OnTick();
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kStatusId)), "Must be an unused key!");
                e->MidiMonitor.dwLastNoteOn = static_cast<uint32_t>(free << 8 | 100);
                panel.OnTick();
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kStatusId)), "Waiting for 2nd range key...");
                // Key 0 gives a slot value of 100, which is still different from the empty
                // 0xFFFFFFFF. It is below the first key, 20, so the first becomes the top and the
                // range is 0 to 20.
                e->MidiMonitor.dwLastNoteOn = static_cast<uint32_t>(0 << 8 | 100);
                panel.OnTick();
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kStatusId)), "");
                rule = EngineRule();
                EXPECT_EQ(rule[kStackSwitchLow], 0);
                EXPECT_EQ(rule[kStackSwitchHigh], free);

                // By controller: a controller of 0 becomes 1, then one is learned.
                {
                    ruletest::ScopedMenuTracker menu([](HMENU, UINT, int, int, HWND) { return Choose(2); });
                    Press(panel, CRXStackruleWnd::kModeId, false);
                }
                rule = EngineRule();
                EXPECT_EQ(ReadU32(rule.data(), kStackMode), 1u);
                EXPECT_EQ(ReadU32(rule.data(), kStackController), 1u);
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kControllerId)), "1 Mod Wheel");
                EXPECT_TRUE(panel.GetButton(CRXStackruleWnd::kControllerId)->m_visible);
                Press(panel, CRXStackruleWnd::kLearnId, true);
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kStatusId)), "Waiting for controller...");
                // Same layout as a note: controller 64 above the low eight bits and its value,
                // 100, in them.
                e->MidiMonitor.dwLastController = 64 << 8 | 100;
                panel.OnTick();
                rule = EngineRule();
                EXPECT_EQ(ReadU32(rule.data(), kStackController), 64u) << "stored unaligned at byte 34";
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kControllerId)), "64 Sustain Pedal");
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kStatusId)), "");

                // One member only takes part.
                {
                    // Here the item number is the count itself, so item 1 stores 1, unlike the
                    // mode menu with its offset of one.
                    ruletest::ScopedMenuTracker menu([](HMENU, UINT, int, int, HWND) { return Choose(1); });
                    Press(panel, CRXStackruleWnd::kMembersUsedId, false);
                }
                EXPECT_EQ(ReadU32(EngineRule().data(), kStackMembersUsed), 1u);
                EXPECT_EQ(Text(panel.GetButton(CRXStackruleWnd::kMembersUsedId)), "1");
            },
            IDOK),
        IDOK);
    // Read again with the dialog gone, so this shows what OK left in the engine; mode 1 is the
    // last one chosen above.
    const std::vector<uint8_t> rule = EngineRule();
    ASSERT_FALSE(rule.empty()) << "OK keeps the rule";
    EXPECT_EQ(ReadU32(rule.data(), kStackMode), 1u);
}

TEST_F(CStackruleWndTest, RowsScrollAndSelectMembersAndZonesAreWritten)
{
    // Three members are more than the smallest dialog shows, which the scrolling below depends on.
    ASSERT_TRUE(AddThirdMember(stack));
    // Untouched, OK removes the rule again.
    EXPECT_EQ(Run([&](CRuleHostDlg&, CRXStackruleWnd&) {}, IDOK), IDOK);
    EXPECT_EQ(CRXRule(stack).GetRuleCount(), 0u);

    Run(
        [&](CRuleHostDlg& host, CRXStackruleWnd& panel) {
            EXPECT_EQ(panel.GetVisibleRows(), 3) << "the first opening has room for every member";
            EXPECT_FALSE(panel.GetScrollBar()->IsWindowVisible());
            // Smaller: one row and the scroll bar.
            const CSize smallest = host.MinimumTrackSize();
            host.SetWindowPos(nullptr, 0, 0, smallest.cx, smallest.cy, SWP_NOZORDER | SWP_NOMOVE);
            tktest::Pump();
            // How many rows fit depends on the layout, so the checks below are written in terms of
            // rows. With 2 rows the last scroll position is 3 - 2 = 1, with 1 row it is 2.
            const int rows = panel.GetVisibleRows();
            ASSERT_GE(rows, 1);
            ASSERT_LT(rows, 3);
            EXPECT_EQ(rows, panel.RowsThatFit());
            EXPECT_TRUE(panel.GetScrollBar()->IsWindowVisible());
            panel.SendMessage(WM_VSCROLL, SB_BOTTOM);
            EXPECT_EQ(panel.GetFirstVisible(), 3 - rows);
            panel.SendMessage(WM_VSCROLL, SB_LINEDOWN);
            EXPECT_EQ(panel.GetFirstVisible(), 3 - rows) << "never past the last member";
            panel.SendMessage(WM_VSCROLL, SB_TOP);
            EXPECT_EQ(panel.GetFirstVisible(), 0);
            // The arrow keys walk the members and keep the selected one in view.
            MSG down{panel.GetBar(0)->m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
            // PreTranslateMessage is normally called by the message loop, and SendMessage would go
            // past it, so the key is handed over directly. TRUE means that the panel used the key
            // up.
            for (int i = 0; i < 2; ++i)
                EXPECT_TRUE(panel.PreTranslateMessage(&down));
            EXPECT_EQ(panel.GetSelectedMember(), 2);
            EXPECT_EQ(panel.GetFirstVisible(), 3 - rows);
            EXPECT_TRUE(panel.PreTranslateMessage(&down));
            EXPECT_EQ(panel.GetSelectedMember(), 2) << "nothing past the last";

            // Dragging a row's zone selects its member; the end of the drag writes it.
            const int row = rows - 1;
            // Bar ids belong to rows on screen, not to members, so the first visible member has to
            // be added. With 2 rows that is 1 + 1 = 2, with 1 row 2 + 0 = 2: the last member
            // either way.
            const int member = panel.GetFirstVisible() + row;
            // The message holds the low key in the low word and the high key in the high word.
            panel.SendMessage(UWM_VALUE_CHANGED, CRXStackruleWnd::kFirstBarId + row, MAKELPARAM(40, 90));
            EXPECT_EQ(panel.GetSelectedMember(), member);
            panel.GetBar(row)->m_lowKey = 40;
            panel.GetBar(row)->m_highKey = 90;
            panel.SendMessage(UWM_VALUE_EDIT_END, CRXStackruleWnd::kFirstBarId + row, 0);
            const std::vector<uint8_t> rule = EngineRule();
            ASSERT_FALSE(rule.empty());
            // Zones are stored as pairs of bytes, low key then high key, so member 2 has its pair
            // at offsets 4 and 5 from kStackZones.
            EXPECT_EQ(rule[kStackZones + 2 * member], 40);
            EXPECT_EQ(rule[kStackZones + 2 * member + 1], 90);
            // The selected member's zone shows on the keyboard: inside plain, outside
            // hatched.
            CKeyboardControl& keys = *panel.GetKeyboard();
            // Only the parity is compared: even for a key inside the zone, odd for one outside.
            // Key 60 is within 40-90 and key 100 is above it.
            EXPECT_EQ(keys.GetKeyZone(60) % 2, 0);
            EXPECT_EQ(keys.GetKeyZone(100) % 2, 1);

            // A click on a row selects its member.
            panel.SelectMember(0);
            // The first row must show a member other than 0, the one just selected; otherwise the
            // check after the click would hold even if the click did nothing.
            ASSERT_NE(panel.GetFirstVisible(), 0);
            CRect first;
            panel.GetBar(0)->GetWindowRect(&first);
            POINT click{first.left + 30, first.top + 5};
            ::ScreenToClient(panel.m_hWnd, &click);
            // Windows sends this message to a parent when a child window is clicked, with the
            // point in the parent's client coordinates, hence the conversion from screen
            // coordinates before it.
            panel.SendMessage(WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(click.x, click.y));
            EXPECT_EQ(panel.GetSelectedMember(), panel.GetFirstVisible());

            // Clear settings: the zones from the regions again, mode 0.
            Press(panel, CRXStackruleWnd::kClearId, true);
            const std::vector<uint8_t> cleared = EngineRule();
            // Taken from the mask of the member whose zone was changed to 40-90, so the comparison
            // shows that zone being put back.
            const Zone defaults = DefaultZone(MaskOf(member).data());
            EXPECT_EQ(cleared[kStackZones + 2 * member], defaults.first);
            EXPECT_EQ(cleared[kStackZones + 2 * member + 1], defaults.second);
            EXPECT_EQ(ReadU32(cleared.data(), kStackMode), 0u);
        },
        IDCANCEL);
    EXPECT_EQ(CRXRule(stack).GetRuleCount(), 0u) << "Cancel removes the rule the opening added";
}

// A scroll that moves no row (the bar let go where it stands, a line past the last
// member) draws no row again; one that moves the rows draws them. A mark put into the
// first row's picture shows which: it stays until the row is drawn again.
TEST_F(CStackruleWndTest, AScrollThatMovesNoRowDrawsNoRowAgain)
{
    ASSERT_TRUE(AddThirdMember(stack));
    Run([&](CRuleHostDlg& host, CRXStackruleWnd& panel) {
        const CSize smallest = host.MinimumTrackSize();
        host.SetWindowPos(nullptr, 0, 0, smallest.cx, smallest.cy, SWP_NOZORDER | SWP_NOMOVE);
        tktest::Pump();
        const int rows = panel.GetVisibleRows();
        ASSERT_GE(rows, 1);
        ASSERT_LT(rows, 3);
        // Starts at the last position, where a line down has nowhere to go and the thumb position
        // 3 - rows is the current one.
        panel.SendMessage(WM_VSCROLL, SB_BOTTOM);
        // Any painting still waiting has to finish before the first mark is set, or it would wipe
        // the mark and look like a redraw caused by the scroll.
        tktest::Pump();
        ASSERT_EQ(panel.GetFirstVisible(), 3 - rows);

        // Compared exactly, so it has to be a colour that the row itself does not draw at this
        // pixel; otherwise a redrawn row would still count as marked.
        constexpr COLORREF kMark = RGB(1, 254, 3);
        CKeyboardRangeControl* row = panel.GetBar(0);
        // Each use of the back buffer's DC is closed with RestoreViewport, here and in the lambda
        // that reads the pixel.
        auto mark = [&] {
            HDC dc = row->GetBackBufferDC();
            ::SetPixel(dc, 2, 2, kMark);
            row->RestoreViewport();
        };
        auto marked = [&] {
            HDC dc = row->GetBackBufferDC();
            const COLORREF colour = ::GetPixel(dc, 2, 2);
            row->RestoreViewport();
            return colour == kMark;
        };
        struct tScroll
        {
            const char* name;
            WPARAM code;
            bool moves;
        };
        // The order matters: the first three leave the rows at the end, which they rely on, and
        // the one scroll that moves them comes last.
        const tScroll scrolls[] = {
            {"the bar let go where it stands", MAKEWPARAM(SB_THUMBPOSITION, 3 - rows), false},
            {"a line past the last member", SB_LINEDOWN, false},
            {"the end of a scroll", SB_ENDSCROLL, false},
            {"back to the first member", SB_TOP, true},
        };
        for (const tScroll& scroll : scrolls) {
            SCOPED_TRACE(scroll.name);
            mark();
            // Proves that the mark can be read back; if it could not, a missing mark after the
            // scroll would say nothing about drawing.
            ASSERT_TRUE(marked());
            // Nothing is pumped before the check, so the rows have to be drawn again within the
            // handling of this message itself.
            panel.SendMessage(WM_VSCROLL, scroll.code);
            EXPECT_EQ(scroll.moves, !marked())
                << (scroll.moves ? "the rows were not drawn" : "a row was drawn again");
        }
        EXPECT_EQ(panel.GetFirstVisible(), 0);
    });
}

TEST_F(CStackruleWndTest, ScreenshotsAtTheSmallestAndALargerSize)
{
    const std::array<uint8_t, 128> mask = MaskOf(0);
    int regionKey = -1;
    // Black keys are passed over because the tint is measured further down against a white key.
    for (int k = 24; k < 128 && regionKey < 0; ++k)
        if ((mask[static_cast<size_t>(k)] & 1) != 0 && !CKeyboardControl::IsBlack(k))
            regionKey = k;
    ASSERT_GE(regionKey, 0);
    Run([&](CRuleHostDlg& host, CRXStackruleWnd& panel) {
        {
            // Keyswitch mode shows the key fields as well, so the layout is checked with them in
            // place.
            ruletest::ScopedMenuTracker menu([](HMENU, UINT, int, int, HWND) { return Choose(3); });
            Press(panel, CRXStackruleWnd::kModeId, false);
        }
        const CSize smallest = host.MinimumTrackSize();
        for (const auto& [name, size] : {std::pair<const char*, CSize>{"stack_editor_smallest", smallest},
                                         {"stack_editor_large", CSize(1100, 520)}}) {
            // Without SWP_NOMOVE the 0, 0 counts, so the dialog also moves to the top left corner
            // of the screen.
            host.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER);
            ::Sleep(300);
            tktest::Pump();
            SCOPED_TRACE(name);
            EXPECT_TRUE(ruletest::SavePanelPicture(panel, name));
            EXPECT_TRUE(ruletest::SaveWindowPicture(host.m_hWnd, (std::string(name) + "_screen").c_str()));
            EXPECT_TRUE(ruletest::ChildrenInside(panel.m_hWnd));
            // Every shown row lies inside the zones frame, above the bottom buttons.
            CRect lastBar;
            panel.GetBar(panel.GetVisibleRows() - 1)->GetWindowRect(&lastBar);
            CRect clear;
            panel.GetButton(CRXStackruleWnd::kClearId)->GetWindowRect(&clear);
            EXPECT_LT(lastBar.bottom, clear.top);
            // The keyboard shows the selected member's region keys in its colour: a
            // yellow tint on a white key with a region, none on a key outside all.
            CKeyboardControl& keys = *panel.GetKeyboard();
            EXPECT_EQ(keys.GetKeyZone(regionKey), 2);
            // The key may be scrolled out of view at this size. It is brought into view first and
            // the panel drawn again after that, so that the probe reads the key where KeyRects
            // reports it.
            keys.EnsureKeyVisible(regionKey);
            panel.RenderAll();
            Gdiplus::Rect rects[2];
            const int count = keys.KeyRects(regionKey, rects);
            POINT at{rects[count - 1].X + rects[count - 1].Width / 2,
                     rects[count - 1].Y + rects[count - 1].Height / 2};
            ::MapWindowPoints(keys.m_hWnd, panel.m_hWnd, &at, 1);
            const DWORD tinted = tktest::Probe(panel, at.x, at.y);
            // Yellow means much green and little blue, while an untinted white key has about as
            // much of both. The casts keep the difference signed: with green 200 and blue 220,
            // unsigned arithmetic would wrap to a huge number and pass.
            EXPECT_GT(static_cast<int>((tinted >> 8) & 0xFF) - static_cast<int>(tinted & 0xFF), 40)
                << std::hex << tinted;
        }
    });
}
