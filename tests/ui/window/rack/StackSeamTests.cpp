// A stack on a channel, reached from the rack inside the real plug-in as a user reaches
// it: a member strip's own Edit button opens the edit page on that member, and the stack
// rule editor that the strip's "Stack properties..." opens scrolls through every member
// and ends untouched when the host restores a project that takes the stack away.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/editpage/EditPageWindowFixture.h"
#include "ui/instedit/rules/RuleHostDlg.h"
#include "ui/instedit/rules/StackruleWnd.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"

namespace {

class CStackSeamTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(host.Open());
        host.FitFrameToEditor();
        wnd = host.Window();
        ASSERT_NE(nullptr, wnd);
    }
    void TearDown() override
    {
        host.Close();
        CKorvelRegistryTest::TearDown();
    }

    CMPort* Port() const { return host.Plugin()->GetEngineClient()->GetPort(0); }
    // A stack of `members` instruments (twins of the golden one) on `channel`, and the
    // rack told of it.
    CLXInstrument* LoadStack(int channel, int members)
    {
        for (int m = 0; m < members; ++m) {
            const std::string file = dir.File(("member" + std::to_string(m) + ".vxa").c_str());
            if (!WriteBytesToFile(file, GoldenTwin(static_cast<uint8_t>(0x40 + m))))
                return nullptr;
            const bool loaded = m == 0 ? Port()->LoadOrAssign(file.c_str(), 0, channel, 0, 255, -1, nullptr)
                                       : Port()->LoadToChannel(file.c_str(), channel, 0, 0, 255, m);
            if (!loaded)
                return nullptr;
        }
        host.Plugin()->GetEngineClient()->FlushNotifyQueue();
        PumpMessages();
        wnd->SendMessage(UWM_INSTRUMENTS_CHANGED, 0, 0);
        PumpMessages();
        CLXInstrument* stack = Port()->GetChannelInstrument(channel);
        return stack != nullptr && stack->IsStack() &&
                       static_cast<int>(stack->GetStackMemberCount()) == members
                   ? stack
                   : nullptr;
    }
    // The rack's strip showing the channel's stack (member -1) or one of its members.
    CInstrumentStripWnd* StripOf(int channel, int member) const
    {
        CInstrumentsWnd* rack = wnd->GetRack();
        for (int p = 0; p < CInstrumentsWnd::kStripCount; ++p) {
            CInstrumentStripWnd* strip = rack->GetStrip(p);
            if (strip != nullptr && strip->GetChannel() == channel &&
                (member < 0 ? !strip->IsMemberStrip()
                            : strip->IsMemberStrip() && strip->GetMember() == member))
                return strip;
        }
        return nullptr;
    }

    CTempDir dir;
    CEditorTestHost host;
    CPluginEditorWnd* wnd = nullptr;
};

// The left button pressed and released at the centre of a window as the mouse does it:
// input at the point of the screen, so that the system tells the windows around it
// (WM_PARENTNOTIFY) before the window under the pointer takes the press.
void MouseClickAt(HWND target)
{
    RECT rect{};
    ::GetWindowRect(target, &rect);
    const int x = (rect.left + rect.right) / 2;
    const int y = (rect.top + rect.bottom) / 2;
    ::SetCursorPos(x, y);
    INPUT inputs[2] = {};
    for (INPUT& input : inputs)
        input.type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, inputs, sizeof(INPUT));
    edtest::PumpUntil([] { return false; }, 300);
}

// A menu tracker that chooses the strip menu's "Stack properties...".
UINT ChooseStackProperties(HMENU popup, UINT, int, int, HWND)
{
    for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
        char text[64] = {};
        ::GetMenuStringA(popup, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
        if (std::string(text) == "Stack properties...")
            return ::GetMenuItemID(popup, i);
    }
    return 0;
}

// More members than the stack rule editor's rows show at the size the test gives it.
constexpr int kMembers = 12;

} // namespace

// A member strip's own Edit button, clicked while another instrument is current, opens
// the edit page on that member: the click selects the member's row, and the page edits
// the member, never the stack that plays it nor the instrument current before.
TEST_F(CStackSeamTest, AMemberStripsEditButtonOpensTheEditPageOnThatMember)
{
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
    CLXInstrument* stack = LoadStack(3, 2);
    ASSERT_NE(nullptr, stack);
    size_t it = 0;
    CLXInstrument* first = stack->GetFirstStackMember(&it);
    CLXInstrument* second = stack->GetNextStackMember(&it);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 0);
    ASSERT_EQ(CPluginEditorWnd::kViewRack, wnd->Views().GetView());
    ASSERT_TRUE(wnd->GetRack()->IsExpanded(3)) << "stacks show their members at first";

    for (int member : {1, 0}) {
        SCOPED_TRACE(member);
        wnd->Views().ShowRack();
        PumpMessages();
        CInstrumentStripWnd* strip = StripOf(3, member);
        ASSERT_NE(nullptr, strip);
        CWnd* edit = strip->GetControl(CInstrumentStripWnd::kEditId);
        ASSERT_TRUE(edit != nullptr && edit->IsWindowVisible());
        MouseClickAt(edit->m_hWnd);
        EXPECT_EQ(CPluginEditorWnd::kViewEditPage, wnd->Views().GetView()) << "the edit page did not open";
        EXPECT_EQ(member == 1 ? second : first, wnd->Selection().GetSelectedInstrument());
        EXPECT_EQ(member, wnd->Selection().GetSelectedMember());
        ASSERT_NE(nullptr, wnd->Selection().GetEditModel().GetInstrument());
    }
}

// The stack rule editor opened from the stack strip's menu, with more members than its
// rows show: the scroll bar's thumb is as long as the shown share of the members, and
// its drag, its lower arrow and the page below the thumb each bring the last member into
// view with the thumb at the end of the bar.
TEST_F(CStackSeamTest, TheStackRuleEditorsScrollBarReachesTheLastMember)
{
    ASSERT_NE(nullptr, LoadStack(0, kMembers));
    CInstrumentStripWnd* strip = StripOf(0, -1);
    ASSERT_NE(nullptr, strip);

    bool ran = false;
    edtest::CScopedMenuTracker menu(&ChooseStackProperties);
    edtest::CScopedDialogHook hook([&](CDialog& dialog) {
        auto* rules = dynamic_cast<CRuleHostDlg*>(&dialog);
        auto* panel = rules != nullptr ? dynamic_cast<CRXStackruleWnd*>(rules->Editor()) : nullptr;
        ran = panel != nullptr;
        if (panel != nullptr) {
            // Tall enough for several rows, too short for all.
            dialog.SetWindowPos(nullptr, 0, 0, 900, 560, SWP_NOZORDER);
            PumpMessages();
            const int rows = panel->GetVisibleRows();
            CVexaScrollBar* bar = panel->GetScrollBar();
            EXPECT_GE(rows, 4);
            EXPECT_LT(rows, kMembers);
            EXPECT_TRUE(bar->IsWindowVisible());

            // The thumb's share of the track is the rows' share of the members.
            bar->RedrawAll();
            CRect client;
            bar->GetClientRect(&client);
            const int track = bar->GetPartRect(CVexaScrollBar::kSecondArrow).top -
                              bar->GetPartRect(CVexaScrollBar::kFirstArrow).bottom;
            const CRect thumb = bar->GetPartRect(CVexaScrollBar::kThumb);
            EXPECT_NEAR(std::max(11, track * rows / kMembers), thumb.Height(), 1)
                << rows << " of " << kMembers << " members on a track of " << track;
            // The colour the track shows just above the lower arrow while the thumb is at the top.
            HBITMAP top = edtest::CaptureClient(bar->m_hWnd);
            const int endX = client.Width() / 2;
            const int endY = bar->GetPartRect(CVexaScrollBar::kSecondArrow).top - 2;
            const COLORREF trackAtEnd = edtest::PixelOf(top, endX, endY);
            ::DeleteObject(top);

            struct tWay
            {
                const char* name;
                void (*act)(CVexaScrollBar*);
            };
            const tWay ways[] = {
                {"the thumb dragged past the end",
                 [](CVexaScrollBar* b) { edtest::DragScrollThumbPastEnd(b); }},
                {"the lower arrow clicked once per member",
                 [](CVexaScrollBar* b) {
                     for (int i = 0; i < kMembers; ++i)
                         edtest::ClickScrollPart(b, CVexaScrollBar::kSecondArrow);
                 }},
                {"the page below the thumb clicked until it is gone",
                 [](CVexaScrollBar* b) {
                     for (int i = 0; i < kMembers; ++i) {
                         b->RedrawAll();
                         const RECT& page = b->GetPartRect(CVexaScrollBar::kPageAfter);
                         if (page.bottom <= page.top)
                             break;
                         edtest::ClickScrollPart(b, CVexaScrollBar::kPageAfter);
                     }
                 }},
            };
            for (const tWay& way : ways) {
                SCOPED_TRACE(way.name);
                panel->SendMessage(WM_VSCROLL, SB_TOP);
                ASSERT_EQ(0, panel->GetFirstVisible());
                way.act(bar);
                PumpMessages();
                EXPECT_EQ(kMembers - rows, panel->GetFirstVisible()) << "the last member is not in view";
                EXPECT_TRUE(edtest::ScrollThumbAtEnd(bar)) << "the thumb stops short of the end";
            }

            // As the user sees it: the last rows in view, the thumb down at the lower arrow.
            panel->RedrawAll();
            PumpMessages();
            HBITMAP shot = edtest::CaptureClient(dialog.m_hWnd);
            EXPECT_TRUE(edtest::SaveScreenshot("stack_rule_last_members", shot));
            ::DeleteObject(shot);
            HBITMAP end = edtest::CaptureClient(bar->m_hWnd);
            EXPECT_NE(trackAtEnd, edtest::PixelOf(end, endX, endY))
                << "bare track between the thumb and the arrow";
            ::DeleteObject(end);
        }
        dialog.PostMessage(WM_COMMAND, IDCANCEL);
    });
    strip->ShowContextMenu();
    EXPECT_TRUE(ran) << "the strip's menu opened no stack rule editor";
}

// A host restores its project (effSetChunk) while the stack properties dialog is up: the
// stack the dialog was opened for goes with the old project. The dialog ends as cancelled
// at once and touches nothing: OK or Cancel pressed afterwards writes nothing into the
// stack that is gone nor into the project that came, and says nothing; the editor shows
// the restored project.
TEST_F(CStackSeamTest, AProjectRestoredWhileTheStackPropertiesAreOpenEndsThemUntouched)
{
    // The project the host restores: the golden instrument alone on channel 5.
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    ASSERT_TRUE(Port()->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 5, 0, 255, -1, nullptr));
    host.Plugin()->GetEngineClient()->FlushNotifyQueue();
    PumpMessages();
    const std::vector<uint8_t> project = host.GetChunk();
    ASSERT_FALSE(project.empty());

    edtest::CScopedMenuTracker menu(&ChooseStackProperties);
    for (const int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
        CMessageBoxRecorder::Reset();
        ASSERT_NE(nullptr, LoadStack(0, 2));
        CInstrumentStripWnd* strip = StripOf(0, -1);
        ASSERT_NE(nullptr, strip);

        bool shown = false;
        bool endedItself = false;
        edtest::CScopedDialogHook hook([&](CDialog& dialog) {
            auto* rules = dynamic_cast<CRuleHostDlg*>(&dialog);
            shown = rules != nullptr && dynamic_cast<CRXStackruleWnd*>(rules->Editor()) != nullptr;
            if (!shown) {
                dialog.PostMessage(WM_COMMAND, IDCANCEL);
                return;
            }
            host.SetChunk(project);
            PumpMessages();
            endedItself = !dialog.IsWindowVisible();
            // The user's button, as it comes after the restore.
            HWND pressed = ::GetDlgItem(dialog.m_hWnd, button);
            dialog.PostMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(pressed));
        });
        strip->ShowContextMenu();
        PumpMessages();
        ASSERT_TRUE(shown) << "the strip's menu opened no stack rule editor";
        EXPECT_TRUE(endedItself) << "the dialog stayed up over a stack that was gone";
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << CMessageBoxRecorder::Boxes().front().text;
        // The restored project, whole: the golden instrument on channel 5 and nothing on 0.
        EXPECT_TRUE(Port()->IsChannelFree(0));
        CLXInstrument* restored = Port()->GetChannelInstrument(5);
        ASSERT_NE(nullptr, restored);
        EXPECT_FALSE(restored->IsStack());
        EXPECT_EQ(0u, restored->CountRules()) << "a rule was written into the restored instrument";
    }
    // As the user sees the editor afterwards: the restored instrument on its strip, the
    // stack's strip empty.
    wnd->Views().ShowRack();
    PumpMessages();
    ASSERT_TRUE(StripOf(5, -1) != nullptr && StripOf(0, -1) != nullptr);
    EXPECT_EQ(L"Golden Keys", StripOf(5, -1)->GetNameText());
    EXPECT_EQ(L"Click to load...", StripOf(0, -1)->GetNameText());
    HBITMAP shot = edtest::CaptureClient(wnd->m_hWnd);
    EXPECT_TRUE(edtest::SaveScreenshot("stack_rule_project_restored", shot));
    ::DeleteObject(shot);
}
