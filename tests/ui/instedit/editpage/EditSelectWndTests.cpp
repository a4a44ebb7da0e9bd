// The edit selection bar over an instrument held in memory: the Undo and Redo buttons
// following the histories, the history menus that step several entries at once, the
// instrument menu (only instruments of port 0 that are not stacks), and its picture.
#include "tests/ui/instedit/editpage/EditPageTestSupport.h"
#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/toolkit/controls/ButtonControl.h"

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

// Names of its own: the sources of this program are compiled in batches.
namespace editselectwndtest {

using editpagetest::ScopedMenuChoice;

namespace {

constexpr int kVolume = kParamVolume; // an instrument-wide dimension-region parameter
constexpr UINT kBarId = 100;

// Stands for the editor window: records the instrument choices.
class CEditorStandIn : public CWnd
{
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_SELECT_INSTRUMENT) {
            chosen.push_back({wParam, lParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<WPARAM, LPARAM>> chosen;
};

struct tMenuItem
{
    UINT id;
    std::string text;
    bool checked;
};

std::vector<tMenuItem> ItemsOf(HMENU menu)
{
    std::vector<tMenuItem> items;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char text[256] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
        items.push_back({::GetMenuItemID(menu, i), text,
                         (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0});
    }
    return items;
}

class EditSelectTest : public editpagetest::ModelTest
{
protected:
    void SetUp() override
    {
        editpagetest::ModelTest::SetUp();
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, tktest::kHostColour, 850, 40);
        ASSERT_NE(nullptr, root);
        ASSERT_TRUE(tktest::CreateHost(standIn));
    }

    void TearDown() override
    {
        bar.reset();
        root.reset();
    }

    CEditSelectWnd* Make()
    {
        const tXS3WndStyle style = tktest::Style(kWndBuffered);
        bar = std::make_unique<CEditSelectWnd>(&style, &model, &standIn, [this] { return instruments; });
        const RECT rect{0, 0, 850, 22};
        EXPECT_TRUE(bar->Create(&rect, root.get(), kBarId, root.get(), false));
        return bar.get();
    }

    // An edit of the volume as a panel makes it: the undo entry first.
    void Edit(double value)
    {
        model.CreateUndoRecord(kVolume);
        model.SetParamValue(kVolume, value);
    }

    void RightClick(CButtonControl* button)
    {
        button->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    }

    std::vector<tEditableInstrument> instruments;
    CEditorStandIn standIn;
    CWnd host;
    std::unique_ptr<tktest::CRecordingWnd> root;
    std::unique_ptr<CEditSelectWnd> bar;
};

} // namespace

TEST_F(EditSelectTest, ButtonsFollowTheHistories)
{
    Make();
    EXPECT_TRUE(bar->GetUndoButton()->m_disabled);
    EXPECT_TRUE(bar->GetRedoButton()->m_disabled);
    Edit(-3.0);
    bar->OnUpdate(8);
    EXPECT_FALSE(bar->GetUndoButton()->m_disabled);
    EXPECT_TRUE(bar->GetRedoButton()->m_disabled);

    // A click on Undo undoes; both then have an entry.
    bar->SendMessage(UWM_BUTTON_STATE, CEditSelectWnd::kUndoId, 1);
    EXPECT_EQ(0, model.GetUndoCount());
    EXPECT_EQ(1, model.GetRedoCount());
    bar->OnUpdate(8);
    EXPECT_TRUE(bar->GetUndoButton()->m_disabled);
    EXPECT_FALSE(bar->GetRedoButton()->m_disabled);
    bar->SendMessage(UWM_BUTTON_STATE, CEditSelectWnd::kRedoId, 1);
    EXPECT_EQ(1, model.GetUndoCount());

    // A new instrument empties both histories: both buttons off, its name in the popup.
    CFakeEditInstrument waves(kEditKindWaveFiles);
    waves.AddRegion(0, 127, {}, true);
    model.SetInstrument(&waves);
    bar->OnUpdate(2);
    EXPECT_TRUE(bar->GetUndoButton()->m_disabled);
    EXPECT_TRUE(bar->GetRedoButton()->m_disabled);
    EXPECT_EQ(std::wstring(L"Fake"), bar->GetInstrumentPopup()->GetCaption());
    model.SetInstrument(&instrument);
}

TEST_F(EditSelectTest, HistoryMenusStepSeveralEntriesNewestFirst)
{
    Make();
    Edit(-3.0);
    Edit(-6.0);
    Edit(-9.0);
    bar->OnUpdate(8);
    std::vector<tMenuItem> items;
    UINT answer = 3;
    ScopedMenuChoice choice([&](HMENU menu, UINT, int, int, HWND) {
        items = ItemsOf(menu);
        return answer;
    });
    RightClick(bar->GetUndoButton());
    ASSERT_EQ(3U, items.size());
    EXPECT_EQ(1U, items[0].id) << "numbered from 1: 0 answers a dismissed menu";
    EXPECT_EQ(3U, items[2].id);
    EXPECT_FALSE(items[0].text.empty()) << "entries carry the parameter's name";
    EXPECT_EQ(0, model.GetUndoCount()) << "the third item undoes all three";
    EXPECT_EQ(3, model.GetRedoCount());
    EXPECT_DOUBLE_EQ(0.0, model.GetParamValue(kVolume));
    EXPECT_TRUE(bar->GetUndoButton()->m_disabled);

    // The redo history lists the last undone edit first: redoing one brings back -3.
    answer = 1;
    RightClick(bar->GetRedoButton());
    ASSERT_EQ(3U, items.size());
    EXPECT_DOUBLE_EQ(-3.0, model.GetParamValue(kVolume));
    EXPECT_EQ(1, model.GetUndoCount());

    // A dismissed menu changes nothing; an empty history opens none.
    answer = 0;
    RightClick(bar->GetRedoButton());
    EXPECT_EQ(2, model.GetRedoCount());
    items.clear();
    model.ClearRedo();
    RightClick(bar->GetRedoButton());
    EXPECT_TRUE(items.empty());
}

TEST_F(EditSelectTest, InstrumentMenuOffersPortZeroInstrumentsThatAreNotStacks)
{
    int a = 0;
    int b = 0;
    int c = 0;
    int d = 0;
    instruments = {
        {&a, 1, "Piano", false, 0x0004, true},    // channel 3 of port 0, being edited
        {&b, 2, "Strings", false, 0x0000, false}, // port 2 only
        {&c, 3, "Layers", true, 0x0001, false},   // a stack
        {&d, 4, "Organ", false, 0x0300, false},   // channels 9 and 10
    };
    Make();
    std::vector<tMenuItem> items;
    ScopedMenuChoice choice([&](HMENU menu, UINT, int, int, HWND) {
        items = ItemsOf(menu);
        return 2U;
    });
    CPopupMenuButtonControl* popup = bar->GetInstrumentPopup();
    popup->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    popup->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_EQ(2U, items.size());
    EXPECT_EQ("1 - Piano", items[0].text);
    EXPECT_TRUE(items[0].checked);
    EXPECT_EQ("4 - Organ", items[1].text);
    EXPECT_FALSE(items[1].checked);
    ASSERT_EQ(1U, standIn.chosen.size());
    EXPECT_EQ(reinterpret_cast<WPARAM>(&d), standIn.chosen[0].first);
    EXPECT_EQ(8, standIn.chosen[0].second) << "its lowest channel of port 0";
}

TEST_F(EditSelectTest, Picture)
{
    Make();
    Edit(-3.0);
    model.SetInstrument(&instrument); // the name in the popup
    Edit(-3.0);
    bar->OnUpdate(2);
    root->RenderAll();
    EXPECT_FALSE(editpagetest::SaveScreenshot(*root, L"edit-selection-bar").empty());
    // Undo (enabled) and Redo (disabled) stand at the right, 4 pixels apart; a button
    // draws its own face where the bar shows its shade.
    RECT undo;
    RECT redo;
    ::GetWindowRect(bar->GetUndoButton()->m_hWnd, &undo);
    ::GetWindowRect(bar->GetRedoButton()->m_hWnd, &redo);
    ::MapWindowPoints(nullptr, root->m_hWnd, reinterpret_cast<POINT*>(&undo), 2);
    ::MapWindowPoints(nullptr, root->m_hWnd, reinterpret_cast<POINT*>(&redo), 2);
    EXPECT_EQ(850 - 2 * 36 - 8, undo.left);
    EXPECT_EQ(undo.right + 4, redo.left);
    EXPECT_GT(tktest::DarkestSum(*root, undo), 0);
    EXPECT_LT(tktest::DarkestSum(*root, undo), 3 * 0x80) << "the Undo button's caption or edge";
    RECT popup;
    ::GetWindowRect(bar->GetInstrumentPopup()->m_hWnd, &popup);
    ::MapWindowPoints(nullptr, root->m_hWnd, reinterpret_cast<POINT*>(&popup), 2);
    EXPECT_EQ(6, popup.left);
    EXPECT_EQ(288, popup.right - popup.left);
    EXPECT_LT(tktest::DarkestSum(*root, popup), 3 * 0x60) << "the instrument's name";
}

} // namespace editselectwndtest
