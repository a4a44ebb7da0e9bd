// The edit page: its views stacked at their heights, the parameters window's tabs, the
// page's record in the editor's UI state, and a picture of each tab for a person to look
// at.
#include "tests/ui/instedit/editpage/EditPageTestSupport.h"

#include "tests/support/MessageBoxRecorder.h"
#include "ui/instedit/editpage/ParametersWnd.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/instedit/wave/WaveControl.h"
#include "ui/instedit/wave/WaveViewLogic.h"
#include "ui/instedit/wave/WaveWnd.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"
#include "utils/MemoryReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using editpagetest::ModelTest;

namespace {

class EditPageTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        CMessageBoxRecorder::Reset();
        const tXS3WndStyle style = tktest::Style(kWndBuffered);
        page = std::make_unique<CPluginEditorEditPage>(&style, &model, &owner);
        page->onHeightChanged = [this] { ++heightChanges; };
        ASSERT_TRUE(page->Create(CRect(0, 0, 850, 300), &owner, 103));
        page->ShowWindow(SW_SHOW);
    }

    void TearDown() override { page.reset(); }

    CRect ViewRect(UINT id) const
    {
        CRect rect;
        page->GetView(id)->GetWindowRect(&rect);
        page->ScreenToClient(&rect);
        return rect;
    }

    std::unique_ptr<CPluginEditorEditPage> page;
    int heightChanges = 0;
};

} // namespace

TEST_F(EditPageTest, ViewsStackAtTheirHeightsAndThePageTakesTheirSum)
{
    struct Case
    {
        UINT id;
        int top;
        int height;
    };
    const int parameters = CParametersWnd::GetContentHeight();
    EXPECT_EQ(189, parameters); // the tallest panel and the tab strip
    for (const Case& c :
         {Case{CPluginEditorEditPage::kSelectBarId, 0, 22}, Case{CPluginEditorEditPage::kWaveViewId, 22, 116},
          Case{CPluginEditorEditPage::kParametersId, 138, parameters},
          Case{CPluginEditorEditPage::kDimensionsId, 138 + parameters, 73}}) {
        const CRect rect = ViewRect(c.id);
        EXPECT_EQ(c.top, rect.top) << c.id;
        EXPECT_EQ(c.height, rect.Height()) << c.id;
        EXPECT_EQ(850, rect.Width()) << c.id;
    }
    CRect client;
    page->GetClientRect(&client);
    EXPECT_EQ(400, client.Height()); // where the editor window's views are 400 high
    EXPECT_EQ(1, heightChanges);

    // Hiding the dimensions editor and asking for a relayout shrinks the page.
    page->SetDimensionDisplay(CPluginEditorEditPage::kDimensionsHidden);
    page->SendMessage(UWM_VIEW_RELAYOUT, 0, 0);
    page->GetClientRect(&client);
    EXPECT_EQ(400 - 73 + 35, client.Height());
    EXPECT_EQ(2, heightChanges);
}

TEST_F(EditPageTest, TabsShowTheFourPagesByName)
{
    CParametersWnd* parameters = page->GetParametersWnd();
    CVexaTabCtrl* tabs = parameters->GetTabCtrl();
    ASSERT_EQ(4, tabs->GetTabCount());
    const char* const labels[] = {"General", "Amplitude/Pitch", "Filter", "Loop"};
    const char* const names[] = {"EditGeneralTab", "EditAmplitudeTab", "EditFilterTab", "EditWaveTab"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(labels[i], tabs->GetTab(i)->label);
        char text[32] = {};
        tabs->GetTab(i)->page->GetWindowText(text, 32);
        EXPECT_STREQ(names[i], text);
        EXPECT_EQ(static_cast<int>(CParametersWnd::kGeneralPageId) + i,
                  tabs->GetTab(i)->page->GetDlgCtrlID());
    }
    EXPECT_EQ(0, tabs->GetCurSel());
    // The idle refresh shows the model's values on the page shown.
    model.SetParamValue(kParamVolume, -12.0);
    page->OnIdle();
    auto* field =
        static_cast<CButtonControl*>(parameters->GetPanel(0)->FindControl(kRowEditText, kParamVolume));
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(std::wstring(L"-12.0"), field->GetCaption());
}

TEST_F(EditPageTest, AValueTypedOnAPanelShowsItsGraphInTheWaveViewWithoutTheEditorWindow)
{
    // The owner window stands for the editor window and only records: the wave view can
    // follow the panel only through the page itself.
    CEditPanel* amplitude = page->GetParametersWnd()->GetPanel(1);
    ASSERT_NE(nullptr, amplitude);
    auto* field = static_cast<CEditTextControl*>(amplitude->FindControl(kRowEditText, kParamLfo1Frequency));
    ASSERT_NE(nullptr, field);
    auto* wave = static_cast<CWaveWnd*>(page->GetView(CPluginEditorEditPage::kWaveViewId));
    ASSERT_NE(kGraphAmpLfo, wave->GetWaveControl()->GetGraph());
    field->SetTextW(L"3");
    amplitude->SendMessage(UWM_TEXT_COMMITTED, static_cast<WPARAM>(field->GetDlgCtrlID()), 0);
    EXPECT_NEAR(3.0, model.GetParamValue(kParamLfo1Frequency), 1e-6);
    EXPECT_EQ(kGraphAmpLfo, wave->GetWaveControl()->GetGraph()) << "the wave view did not show the LFO";
    EXPECT_TRUE(owner.seen.empty()) << "the page's own update went up to the editor window";

    // A hidden page leaves its views alone: the editor passes the instrument when it shows.
    page->ShowWindow(SW_HIDE);
    auto* decay = static_cast<CEditTextControl*>(amplitude->FindControl(kRowEditText, kParamEg1Decay2));
    ASSERT_NE(nullptr, decay);
    decay->SetTextW(L"2");
    amplitude->SendMessage(UWM_TEXT_COMMITTED, static_cast<WPARAM>(decay->GetDlgCtrlID()), 0);
    EXPECT_EQ(kGraphAmpLfo, wave->GetWaveControl()->GetGraph());
}

TEST_F(EditPageTest, StateRecordRoundTripsAndRefusesShortAndWrongRecords)
{
    std::array<uint8_t, 120> buffer{};
    buffer.fill(0xCC);
    CMemoryReader cursor;
    page->SetDimensionDisplay(CPluginEditorEditPage::kDimensionsFull);
    cursor.Init(buffer.data(), 108);
    ASSERT_TRUE(page->SaveState(&cursor));
    EXPECT_EQ(108u, cursor.Consumed());
    const uint8_t expectedHead[8] = {0x06, 0x00, 0x00, 0xF0, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(expectedHead, buffer.data(), 8));
    for (size_t i = 8; i < 108; ++i)
        ASSERT_EQ(0, buffer[i]) << "byte " << i;
    EXPECT_EQ(0xCC, buffer[108]); // nothing past the record

    page->SetDimensionDisplay(CPluginEditorEditPage::kDimensionsHidden);
    cursor.Init(buffer.data(), 108);
    EXPECT_TRUE(page->RestoreState(&cursor));
    EXPECT_EQ(CPluginEditorEditPage::kDimensionsFull, page->GetDimensionDisplay());
    EXPECT_EQ(108u, cursor.Consumed());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // Too short to save: false and nothing written.
    std::array<uint8_t, 107> shortBuffer{};
    shortBuffer.fill(0xCC);
    cursor.Init(shortBuffer.data(), 107);
    EXPECT_FALSE(page->SaveState(&cursor));
    EXPECT_EQ(0u, cursor.Consumed());
    EXPECT_EQ(0xCC, shortBuffer[0]);

    // Too short to restore, even with a good tag at its start, or a wrong tag: the user
    // is told and the mode stays.
    std::memcpy(shortBuffer.data(), buffer.data(), 8);
    std::array<uint8_t, 108> wrong = {};
    wrong[0] = 0x05;
    wrong[4] = 0x00;
    struct Case
    {
        uint8_t* data;
        uint32_t size;
        uint32_t consumed;
    };
    for (const Case& c : {Case{shortBuffer.data(), 107, 0}, Case{wrong.data(), 108, 108}}) {
        CMessageBoxRecorder::Reset();
        cursor.Init(c.data, c.size);
        EXPECT_FALSE(page->RestoreState(&cursor));
        EXPECT_EQ(c.consumed, cursor.Consumed());
        EXPECT_EQ(CPluginEditorEditPage::kDimensionsFull, page->GetDimensionDisplay());
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("CPluginEditorEditPage's state buffer has changed.  Skipping RestoreState().",
                  CMessageBoxRecorder::Boxes()[0].text);
    }
}

TEST_F(EditPageTest, ScreenshotOfEachTab)
{
    CParametersWnd* parameters = page->GetParametersWnd();
    CVexaTabCtrl* tabs = parameters->GetTabCtrl();
    const wchar_t* const names[] = {L"edit_page_general", L"edit_page_amplitude", L"edit_page_filter",
                                    L"edit_page_loop"};
    for (int tab = 0; tab < 4; ++tab) {
        tabs->SelectTab(tab);
        page->OnIdle();
        tabs->RedrawAll();
        const std::wstring path = editpagetest::SaveScreenshot(*tabs, names[tab]);
        EXPECT_FALSE(path.empty());
        if (tab == 3)
            continue;
        // Every control lies inside its parent (a group box or the panel, and each group box
        // inside the panel): nothing is cut off or drawn over a neighbour group's frame.
        CEditPanel* panel = parameters->GetPanel(tab);
        for (int i = 0; i < panel->GetControlCount(); ++i) {
            CWnd* control = panel->GetControl(i).wnd;
            CRect rect;
            control->GetWindowRect(&rect);
            CWnd* parent = control->GetParent();
            CRect parentRect;
            parent->GetClientRect(&parentRect);
            parent->ScreenToClient(&rect);
            EXPECT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= parentRect.right &&
                        rect.bottom <= parentRect.bottom)
                << "control " << i << " of tab " << tab << " at " << rect.left << "," << rect.top << " "
                << rect.Width() << "x" << rect.Height() << " in " << parentRect.Width() << "x"
                << parentRect.Height();
        }
        // Every group box is drawn: the middle of each caption bar stands out from the
        // panel just above it (a window that left its clip behind hid the groups drawn
        // after it).
        int groups = 0;
        for (int i = 0; i < panel->GetControlCount(); ++i) {
            if (panel->GetControl(i).kind != kRowGroup)
                continue;
            ++groups;
            CRect rect;
            panel->GetControl(i).wnd->GetWindowRect(&rect);
            tabs->ScreenToClient(&rect);
            const int x = (rect.left + rect.right) / 2;
            EXPECT_FALSE(tktest::Near(tktest::Probe(*tabs, x, rect.top + 3),
                                      tktest::Probe(*tabs, x, rect.top - 2), 24))
                << "group " << i << " of tab " << tab;
        }
        EXPECT_GE(groups, 3);
    }
}
