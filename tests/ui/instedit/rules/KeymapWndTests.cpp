// The key map editor inside the rule host dialog over a started engine: drags, the
// silence and revert tools, learning from the engine's learn slots, Clear settings and
// the port's rule flag on the way out, as a user meets them through the mouse.
#include <gtest/gtest.h>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/rules/RXRule.h"
#include "tests/support/DrawnWait.h"
#include "tests/support/TextContrast.h"
#include "tests/engine/services/rules/RuleModelFixture.h"
#include "tests/ui/instedit/rules/RuleDialogSupport.h"
#include "tests/ui/toolkit/ControlHost.h"
#include "ui/instedit/rules/KeymapWnd.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/instedit/rules/RuleRecords.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/keyboard/KeyboardControl.h"

#include <functional>
#include <string>
#include <vector>

// Names of its own: the sources of this program are compiled in batches.
namespace keymapwndtest {

namespace {

using RuleRecords::KeyMapAt;

constexpr uint32_t kBypassBit = 0x20000 >> 16; // the rule's flag as the port's slot shows it

class CKeymapWndTest : public CRuleTargetTest
{
protected:
    void TearDown() override
    {
        ::RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Korvel\\VexaStudio 4\\Rulix");
        CRuleTargetTest::TearDown();
    }

    // Runs the key map dialog of channel `channel`; `inside` drives the editor, then the
    // dialog is closed with `closeWith` (0: `inside` closes it).
    INT_PTR Run(int channel, const std::function<void(CRuleHostDlg&, CRXKeymapWnd&)>& inside,
                int closeWith = IDCANCEL)
    {
        CRuleHostDlg host("Channel properties", instrument, port, channel, nullptr, CRuleHostDlg::kKeyMap);
        bool ran = false;
        ruletest::ScopedDialogHook hook([&](CDialog&) {
            auto* panel = dynamic_cast<CRXKeymapWnd*>(host.Editor());
            ran = panel != nullptr;
            if (panel != nullptr)
                inside(host, *panel);
            if (closeWith != 0 || panel == nullptr)
                host.PostMessage(WM_COMMAND, closeWith != 0 ? closeWith : IDCANCEL);
        });
        const INT_PTR result = host.DoModal();
        EXPECT_TRUE(ran) << "the dialog holds the key map editor";
        return result;
    }

    std::vector<uint8_t> EngineMap()
    {
        std::vector<uint8_t> record(CRXRule::GetRuleDataLength(kRuleKeyMap));
        if (CRXRule(port).SendRuleData(kRuleKeyMap, record.data(), false) == 0)
            return {};
        return record;
    }
    // A map on the port before the dialog opens: channel 0 key 5 plays 6, channel 1 key
    // 10 plays 20.
    void StoreStartingMap()
    {
        CRXRule rule(port);
        ASSERT_EQ(rule.AddRule(kRuleKeyMap), 1u);
        std::vector<uint8_t> record(CRXRule::GetRuleDataLength(kRuleKeyMap));
        ASSERT_NE(rule.SendRuleData(kRuleKeyMap, record.data(), false), 0u);
        record[KeyMapAt(0, 5)] = 6;
        record[KeyMapAt(1, 10)] = 20;
        ASSERT_NE(rule.SendRuleData(kRuleKeyMap, record.data(), true), 0u);
    }
    bool Bypassed()
    {
        port->RefreshRules(false);
        for (int i = 0; i < 4; ++i)
            if (const tPortRuleSlot* slot = port->RuleSlot(i); slot != nullptr && slot->wId == kRuleKeyMap)
                return (slot->wEngineBits & kBypassBit) != 0;
        return false;
    }
    void SetSlots(uint32_t controller, uint32_t note)
    {
        e->MidiMonitor.dwLastController = controller;
        e->MidiMonitor.dwLastNoteOn = note;
    }
};

// A key's point on a keyboard (its lower, full-width part for a white key), in the
// coordinates of `in`.
CPoint KeyPoint(CKeyboardControl& keys, int key, CWnd& in)
{
    Gdiplus::Rect rects[2];
    const int count = keys.KeyRects(key, rects);
    const Gdiplus::Rect& r = rects[count - 1];
    POINT at{r.X + r.Width / 2, r.Y + r.Height * 3 / 4};
    ::MapWindowPoints(keys.m_hWnd, in.m_hWnd, &at, 1);
    return at;
}

LPARAM Packed(CPoint at)
{
    return MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y));
}

// A click on a key, as the mouse gives it; the keyboard's reports to the panel arrive.
void ClickKey(CKeyboardControl& keys, int key)
{
    const CPoint at = KeyPoint(keys, key, keys);
    keys.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Packed(at));
    tktest::Pump();
    keys.SendMessage(WM_LBUTTONUP, 0, Packed(at));
    tktest::Pump();
}

// A press on a source key, dragged onto a destination key; the release is left to the
// caller.
void DragTo(CRXKeymapWnd& panel, int from, int to)
{
    CKeyboardControl& source = *panel.GetKeyboard(false);
    source.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Packed(KeyPoint(source, from, source)));
    tktest::Pump();
    const CPoint over = KeyPoint(*panel.GetKeyboard(true), to, source);
    source.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Packed(over));
    tktest::Pump();
}

void Drop(CRXKeymapWnd& panel, int to)
{
    CKeyboardControl& source = *panel.GetKeyboard(false);
    source.SendMessage(WM_LBUTTONUP, 0, Packed(KeyPoint(*panel.GetKeyboard(true), to, source)));
    tktest::Pump();
}

void ClickButton(CRXKeymapWnd& panel, UINT id)
{
    panel.SendMessage(UWM_BUTTON_STATE, id, 1);
    tktest::Pump();
}

// Mid-drag, as the user sees it: the ghost sits over the panel with its bottom-right
// corner at the pointer, drawn on the screen (not the panel's picture beneath it) with
// its dark text. The screen catches up with the window system in its own time.
void ExpectGhostShownOverThePanel(CRuleHostDlg& host, CRXKeymapWnd& panel)
{
    CGhostWindow& ghost = panel.GetGhost();
    CRect ghostAt;
    CRect panelAt;
    ghost.GetWindowRect(&ghostAt);
    panel.GetWindowRect(&panelAt);
    CRect both;
    ASSERT_TRUE(both.IntersectRect(ghostAt, panelAt)) << "the ghost follows the pointer over the panel";
    POINT inPanel{ghostAt.left + 2, ghostAt.top + 22};
    ::ScreenToClient(panel.m_hWnd, &inPanel);
    const DWORD beneath = tktest::Probe(panel, inPanel.x, inPanel.y);
    const auto asProbed = [](COLORREF c) {
        return static_cast<DWORD>(GetRValue(c)) << 16 | static_cast<DWORD>(GetGValue(c)) << 8 | GetBValue(c);
    };
    // The ghost shows once the drag's messages are handled; the screen is read once it
    // shows what the ghost drew.
    const DWORD started = ::GetTickCount();
    for (tktest::Pump(); !ghost.IsWindowVisible() && ::GetTickCount() - started < shot::kDrawnWaitMs;
         tktest::Pump())
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    ASSERT_TRUE(ghost.IsWindowVisible()) << "the ghost shows while the drag goes on";
    const COLORREF shown = ruletest::ScreenPixel(ghost.m_hWnd, 2, 22);
    EXPECT_NE(asProbed(shown), beneath) << "the ghost, not the panel beneath it";
    EXPECT_GT(ruletest::GhostTextPixels(ghost.m_hWnd), 20) << "the ghost's text is drawn";
    EXPECT_TRUE(ruletest::SaveWindowPicture(host.m_hWnd, "keymap_editor_dragging"));
}

std::string Caption(CRXKeymapWnd& panel, UINT id)
{
    const std::wstring text = panel.GetButton(id)->GetCaption();
    return {text.begin(), text.end()};
}

} // namespace

TEST_F(CKeymapWndTest, DragsRemapTheSelectionAndToolsSilenceAndRevertOnTheEditorsChannelOnly)
{
    EXPECT_EQ(Run(
                  0,
                  [&](CRuleHostDlg& host, CRXKeymapWnd& panel) {
                      CRect area;
                      host.GetClientRect(&area);
                      EXPECT_GE(area.Width(), 840);
                      EXPECT_GE(area.Height(), 2 * 110 + 166);
                      CKeyboardControl& source = *panel.GetKeyboard(false);
                      CKeyboardControl& dest = *panel.GetKeyboard(true);
                      // 60, then 62 and 64 added with Ctrl: a selection with gaps.
                      ClickKey(source, 60);
                      {
                          tktest::CKeyHeld ctrl(VK_CONTROL);
                          ClickKey(source, 62);
                          ClickKey(source, 64);
                      }
                      const KeymapEdit::Selection& selected = panel.GetSelection();
                      EXPECT_EQ(std::vector<int>(
                                    {selected[60], selected[61], selected[62], selected[63], selected[64]}),
                                std::vector<int>({1, 0, 1, 0, 1}));
                      DragTo(panel, 60, 72);
                      EXPECT_TRUE(panel.IsDragging());
                      EXPECT_TRUE(panel.GetGhost().IsWindowVisible());
                      EXPECT_EQ(panel.GetGhost().GetText(), "Orig key: C3 - E3*\nNew key: C4 - E4");
                      ExpectGhostShownOverThePanel(host, panel);
                      EXPECT_TRUE(Bypassed()) << "source keys are heard as played while dragged";
                      Drop(panel, 72);
                      EXPECT_FALSE(panel.GetGhost().IsWindowVisible());
                      EXPECT_FALSE(Bypassed());
                      std::vector<uint8_t> map = EngineMap();
                      ASSERT_FALSE(map.empty());
                      EXPECT_EQ(map[KeyMapAt(0, 60)], 72);
                      EXPECT_EQ(map[KeyMapAt(0, 61)], 61);
                      EXPECT_EQ(map[KeyMapAt(0, 62)], 74);
                      EXPECT_EQ(map[KeyMapAt(0, 64)], 76);
                      // The destination keyboard names what the dropped keys play.
                      const tKeyZone* zone = dest.GetZone(dest.GetKeyZone(60));
                      ASSERT_NE(zone, nullptr);
                      EXPECT_EQ(zone->text, L"C\n4\n");

                      // Silence a destination key, then revert a source key.
                      panel.SendMessage(WM_COMMAND, MAKEWPARAM(CRXKeymapWnd::kSilenceToolId, BN_CLICKED));
                      EXPECT_EQ(panel.GetTool(), CRXKeymapWnd::kToolSilence);
                      EXPECT_EQ(Caption(panel, CRXKeymapWnd::kHelpId), "Click any key to silence it");
                      EXPECT_NE(panel.GetToolButton(2).GetState() & BST_PUSHED, 0u);
                      EXPECT_EQ(panel.GetToolButton(0).GetState() & BST_PUSHED, 0u);
                      ClickKey(dest, 50);
                      panel.SendMessage(WM_COMMAND, MAKEWPARAM(CRXKeymapWnd::kRevertToolId, BN_CLICKED));
                      ClickKey(source, 62);
                      map = EngineMap();
                      EXPECT_EQ(map[KeyMapAt(0, 50)], RuleRecords::kSilence);
                      EXPECT_EQ(map[KeyMapAt(0, 62)], 62);
                      EXPECT_EQ(map[KeyMapAt(0, 60)], 72);
                      host.PostMessage(WM_COMMAND, IDOK);
                  },
                  0),
              IDOK);
    const std::vector<uint8_t> map = EngineMap();
    ASSERT_FALSE(map.empty()) << "OK keeps the edited map";
    EXPECT_EQ(map[KeyMapAt(0, 64)], 76);
    EXPECT_EQ(map[KeyMapAt(0, 50)], RuleRecords::kSilence);
    for (int c = 1; c < 16; ++c)
        for (int k = 0; k < 128; ++k)
            ASSERT_EQ(map[KeyMapAt(c, k)], k) << "channel " << c << " key " << k;
    EXPECT_FALSE(Bypassed());
}

TEST_F(CKeymapWndTest, LearningWithAPedalMapsTheKeyPlayedBetweenPressAndRelease)
{
    EXPECT_EQ(Run(0,
                  [&](CRuleHostDlg&, CRXKeymapWnd& panel) {
                      SetSlots(0x4000, 0x3C40);
                      ruletest::ScopedMenuTracker menu([](HMENU, UINT, int, int, HWND) { return 0x400002u; });
                      ClickButton(panel, CRXKeymapWnd::kLearnModeId);
                      EXPECT_EQ(Caption(panel, CRXKeymapWnd::kLearnModeId), "Sust Pedal");
                      EXPECT_EQ(Caption(panel, CRXKeymapWnd::kStatusId), "Waiting for controller");
                      EXPECT_EQ(e->MidiMonitor.dwLastController, 0xFFFFFFFFu)
                          << "choosing a mode clears the slots";
                      EXPECT_EQ(e->MidiMonitor.dwLastNoteOn, 0xFFFFFFFFu);

                      struct Step
                      {
                          uint32_t controller;
                          uint32_t note;
                          const char* status;
                          int step;
                          bool bypassed;
                      };
                      const Step steps[] = {
                          // A pedal press and release with no key between: back to waiting.
                          {0x407F, 0xFFFFFFFF, "Waiting for source key", 1, true},
                          {0x4000, 0xFFFFFFFF, "Waiting for controller", 0, false},
                          // Pedal down, key 60, pedal up, key 67.
                          {0x407F, 0xFFFFFFFF, "Waiting for source key", 1, true},
                          {0x407F, 0x3C64, "Waiting for source key", 1, true},
                          {0x4000, 0x3C64, "Waiting for destination key", 2, true},
                          {0x4000, 0x435A, "Waiting for controller", 0, false},
                      };
                      for (const Step& s : steps) {
                          const uint32_t note = e->MidiMonitor.dwLastNoteOn;
                          SetSlots(s.controller, s.note == 0xFFFFFFFF ? note : s.note);
                          panel.OnLearnTick();
                          EXPECT_EQ(Caption(panel, CRXKeymapWnd::kStatusId), s.status) << s.controller;
                          EXPECT_EQ(panel.GetLearnStep(), s.step);
                          EXPECT_EQ(Bypassed(), s.bypassed);
                      }
                      const std::vector<uint8_t> map = EngineMap();
                      ASSERT_FALSE(map.empty());
                      EXPECT_EQ(map[KeyMapAt(0, 60)], 67);
                  }),
              IDCANCEL);
    EXPECT_TRUE(EngineMap().empty()) << "Cancel takes the learned map away again";
}

TEST_F(CKeymapWndTest, KeyboardLearningAuditionsEachKeyAndGivesTheOneBeforeItsMappingBack)
{
    Run(0, [&](CRuleHostDlg&, CRXKeymapWnd& panel) {
        ruletest::ScopedMenuTracker menu([](HMENU, UINT, int, int, HWND) { return 3u; });
        ClickButton(panel, CRXKeymapWnd::kLearnModeId);
        EXPECT_EQ(Caption(panel, CRXKeymapWnd::kStatusId), "Click to select destination key");
        CKeyboardControl& dest = *panel.GetKeyboard(true);
        ClickKey(dest, 72);
        EXPECT_EQ(Caption(panel, CRXKeymapWnd::kStatusId), "Play source key or click next dest");
        EXPECT_EQ(dest.GetKeyZone(72), 0) << "the chosen destination is marked";
        auto play = [&](int key) {
            SetSlots(0xFFFFFFFF, static_cast<uint32_t>(key << 8 | 100));
            panel.OnLearnTick();
            EXPECT_EQ(e->MidiMonitor.dwLastNoteOn, 0xFFFFFFFFu) << "the played key is taken";
        };
        play(60);
        EXPECT_EQ(EngineMap()[KeyMapAt(0, 60)], 72);
        play(62);
        std::vector<uint8_t> map = EngineMap();
        EXPECT_EQ(map[KeyMapAt(0, 60)], 60) << "the key heard before plays itself again";
        EXPECT_EQ(map[KeyMapAt(0, 62)], 72);
        // The next destination keeps the last auditioned key where it is.
        ClickKey(dest, 74);
        play(64);
        map = EngineMap();
        EXPECT_EQ(map[KeyMapAt(0, 62)], 72);
        EXPECT_EQ(map[KeyMapAt(0, 64)], 74);
        // Learn mode off: the flag goes, as do the slots.
        ruletest::ScopedMenuTracker off([](HMENU, UINT, int, int, HWND) { return 1u; });
        ClickButton(panel, CRXKeymapWnd::kLearnModeId);
        EXPECT_EQ(panel.GetLearnMode(), CRXKeymapWnd::kLearnOff);
        EXPECT_FALSE(Bypassed());
    });
}

TEST_F(CKeymapWndTest, ClearSettingsTouchesOnlyItsChannelAndEscapeClearsThePortsFlag)
{
    StoreStartingMap();
    EXPECT_EQ(Run(
                  0,
                  [&](CRuleHostDlg& host, CRXKeymapWnd& panel) {
                      ClickButton(panel, CRXKeymapWnd::kClearId);
                      std::vector<uint8_t> map = EngineMap();
                      EXPECT_EQ(map[KeyMapAt(0, 5)], 5);
                      EXPECT_EQ(map[KeyMapAt(1, 10)], 20) << "another channel's entries stay";
                      // A source key held down: its preview sounds as played.
                      CKeyboardControl& source = *panel.GetKeyboard(false);
                      source.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Packed(KeyPoint(source, 48, source)));
                      tktest::Pump();
                      EXPECT_TRUE(Bypassed());
                      EXPECT_EQ(panel.GetRuleFlag(), 1);
                      ::PostMessage(::GetFocus() != nullptr ? ::GetFocus() : host.m_hWnd, WM_KEYDOWN,
                                    VK_ESCAPE, 1);
                  },
                  0),
              IDCANCEL);
    const std::vector<uint8_t> map = EngineMap();
    ASSERT_FALSE(map.empty());
    EXPECT_EQ(map[KeyMapAt(0, 5)], 6) << "Cancel writes the map from before back";
    EXPECT_EQ(map[KeyMapAt(1, 10)], 20);
    EXPECT_FALSE(Bypassed()) << "the rule's flag does not outlive the dialog";
}

namespace {

// No two of a window's children overlap.
bool ChildrenApart(HWND hwnd)
{
    std::vector<CRect> rects;
    for (HWND child = ::GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        CRect rc;
        ::GetWindowRect(child, &rc);
        rects.push_back(rc);
    }
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            CRect both;
            if (both.IntersectRect(rects[i], rects[j]))
                return false;
        }
    return true;
}

} // namespace

TEST_F(CKeymapWndTest, ScreenshotsAtTheSmallestAndALargerSizeShowTheDroppedKeys)
{
    Run(0, [&](CRuleHostDlg& host, CRXKeymapWnd& panel) {
        ClickKey(*panel.GetKeyboard(false), 60);
        DragTo(panel, 60, 64);
        Drop(panel, 64);
        const CSize smallest = host.MinimumTrackSize();
        for (const auto& [name, size] : {std::pair<const char*, CSize>{"keymap_editor_smallest", smallest},
                                         {"keymap_editor_large", CSize(1200, 560)}}) {
            // On top, for the picture of the screen (other tests may show windows too).
            ::SetWindowPos(host.m_hWnd, HWND_TOPMOST, 0, 0, size.cx, size.cy, 0);
            SCOPED_TRACE(name);
            // Every control is to show its part of the new picture, the keyboards' new far
            // ends included: each has something to paint.
            for (CWnd* control :
                 {static_cast<CWnd*>(panel.GetKeyboard(false)), static_cast<CWnd*>(panel.GetKeyboard(true)),
                  static_cast<CWnd*>(panel.GetButton(CRXKeymapWnd::kOkId))}) {
                RECT pending{};
                RECT whole{};
                ::GetUpdateRect(control->m_hWnd, &pending, FALSE);
                ::GetClientRect(control->m_hWnd, &whole);
                EXPECT_TRUE(::EqualRect(&pending, &whole) != FALSE) << control->GetDlgCtrlID();
            }
            tktest::Pump();
            // The screen shows what the windows drew once the display has caught up.
            ::Sleep(300);
            tktest::Pump();
            EXPECT_TRUE(ruletest::SavePanelPicture(panel, name));
            EXPECT_TRUE(ruletest::SaveWindowPicture(host.m_hWnd, (std::string(name) + "_screen").c_str()));
            EXPECT_TRUE(ruletest::ChildrenInside(panel.m_hWnd));
            EXPECT_TRUE(ChildrenApart(panel.m_hWnd));
            // The dropped key is shown in the selection's colour on the destination
            // keyboard; a key that plays itself is not.
            CKeyboardControl& dest = *panel.GetKeyboard(true);
            const CPoint dropped = KeyPoint(dest, 60, panel);
            const CPoint plain = KeyPoint(dest, 65, panel);
            const DWORD tinted = tktest::Probe(panel, dropped.x, dropped.y);
            const DWORD untouched = tktest::Probe(panel, plain.x, plain.y);
            EXPECT_GT(static_cast<int>((tinted >> 16) & 0xFF) - static_cast<int>(tinted & 0xFF), 40)
                << std::hex << tinted;
            EXPECT_LT(static_cast<int>((untouched >> 16) & 0xFF) - static_cast<int>(untouched & 0xFF), 20)
                << std::hex << untouched;
            // The selected source key is marked too.
            const CPoint selected = KeyPoint(*panel.GetKeyboard(false), 60, panel);
            const DWORD marked = tktest::Probe(panel, selected.x, selected.y);
            EXPECT_GT(static_cast<int>((marked >> 16) & 0xFF) - static_cast<int>(marked & 0xFF), 40)
                << std::hex << marked;
        }
    });
}

} // namespace keymapwndtest
