/*
 * Hosts a tab control with three table-built panels and a loop page, and passes colours, updates,
 * refreshes and commits on to them. CreatePages makes the tab control first, because the pages are
 * its child windows, and OnDestroy takes everything down again. The idle refresh goes only to the
 * page being shown, while colours and commits go to all pages.
 */
#include "ui/instedit/editpage/ParametersWnd.h"
#include "ui/instedit/model/EditUpdate.h"

#include <algorithm>

#include "ui/instedit/editpage/EditPanel.h"
#include "ui/instedit/editpage/WaveEditPanel.h"
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"

namespace {

// The tab strip under the pages, and the line above the tab control.
constexpr int kTabStripHeight = 24;

// The arrays run in step: index i picks a panel's table, tab label, window name, child id and tab
// number. The loop page follows the panels at index kPanelCount and has no table.
const tEditLayoutRow* const kPanelTables[CParametersWnd::kPanelCount] = {
    kGeneralPanelTable, kAmplitudePanelTable, kFilterPanelTable};
const char* const kTabLabels[CParametersWnd::kPageCount] = {"General", "Amplitude/Pitch", "Filter", "Loop"};
const char* const kPageNames[CParametersWnd::kPageCount] = {"EditGeneralTab", "EditAmplitudeTab",
                                                            "EditFilterTab", "EditWaveTab"};

} // namespace

BEGIN_MESSAGE_MAP(CParametersWnd, CXS3BaseWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CParametersWnd::CParametersWnd(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd)
    : CXS3BaseWnd(style), m_model(model), m_editorWnd(editorWnd), m_colourA(CEditPanel::kDefaultColourA),
      m_colourB(CEditPanel::kDefaultColourB)
{}

CParametersWnd::~CParametersWnd()
{
    // The window is destroyed while the object is still a CParametersWnd, so that WM_DESTROY
    // reaches the OnDestroy below and the pages are deleted. In the base destructor this class's
    // message map would no longer apply.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

int CParametersWnd::GetContentHeight()
{
    int height = 0;
    // The tallest panel decides, without the 4 that GetEditTableContentHeight adds. If the lowest
    // row ends at 300, the table reports 304, 300 is kept, and the strip makes the result 324.
    for (const tEditLayoutRow* table : kPanelTables)
        height = std::max(height, GetEditTableContentHeight(table) - 4);
    return height + kTabStripHeight;
}

BOOL CParametersWnd::Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("ParametersWnd"), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect,
                             parent, id, nullptr, owner))
        return FALSE;
    CreatePages();
    return TRUE;
}

void CParametersWnd::CreatePages()
{
    CRect client;
    GetClientRect(&client);
    const tXS3WndStyle style = GetStyleRecord();
    // The grey strip's lower tabs leave the panels their whole content height.
    const tVexaTabOptions options{0, kTabOptionGrey, 0};
    m_tabs = new CVexaTabCtrl(&options, &style);
    m_tabs->Create(TEXT("VexaTabCtrl"), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                   CRect(0, 1, client.Width() + 2, client.Height()), this, kTabId);
    // Leaves the tab strip's height free: a client height of 324 gives pages 300 high, which
    // matches GetContentHeight.
    const CRect page(0, 0, client.Width(), client.Height() - kTabStripHeight);
    for (int i = 0; i < kPanelCount; ++i) {
        auto* panel = new CEditPanel(&style, m_model, m_editorWnd, kPanelTables[i]);
        // The colours go in before Create, so that the panel has them from its first drawing.
        panel->SetColours(m_colourA, m_colourB);
        panel->Create(page, m_tabs, kGeneralPageId + static_cast<UINT>(i), m_tabs);
        // Create names each panel window "EditPanel"; the new text tells the three apart.
        panel->SetWindowText(kPageNames[i]);
        m_panels[i] = panel;
        m_tabs->AddTab(panel, kTabLabels[i], i, false);
    }
    auto* loop = new CWaveEditPanel(&style, m_model, m_editorWnd);
    loop->SetColours(m_colourA, m_colourB);
    loop->Create(page, m_tabs, kLoopPageId, m_tabs);
    loop->ShowWindow(SW_HIDE);
    // Hiding the window is not enough: the tab control renders every page it holds, so the page
    // itself must know that it is not shown.
    loop->OnPageShow(false);
    m_loopPage = loop;
    m_tabs->AddTab(loop, kTabLabels[kPanelCount], kPanelCount, true);
    m_tabs->SelectTab(0);
}

void CParametersWnd::OnDestroy()
{
    // The tab control first: it shows the pages and must not outlive them.
    if (m_tabs != nullptr) {
        // The pages' windows are children of the tab control and go with it, which leaves only
        // their objects to delete below.
        m_tabs->DestroyWindow();
        delete m_tabs;
        m_tabs = nullptr;
    }
    for (CEditPanel*& panel : m_panels) {
        delete panel;
        panel = nullptr;
    }
    delete m_loopPage;
    m_loopPage = nullptr;
    CXS3BaseWnd::OnDestroy();
}

void CParametersWnd::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    // WM_SIZE can arrive during Create, before the tab control exists. The place is the one
    // CreatePages uses: one pixel down, two wider than the client area, and ending at its bottom
    // edge.
    if (m_tabs != nullptr && m_tabs->m_hWnd != nullptr)
        m_tabs->SetWindowPos(nullptr, 0, 1, cx + 2, cy - 1, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CParametersWnd::SetPanelColours(Gdiplus::ARGB a, Gdiplus::ARGB b)
{
    // The colours are kept as well as passed on, so a call made before the pages exist still takes
    // effect in CreatePages.
    m_colourA = a;
    m_colourB = b;
    for (CEditPanel* panel : m_panels) {
        if (panel != nullptr)
            panel->SetColours(a, b);
    }
    if (m_loopPage != nullptr)
        m_loopPage->SetColours(a, b);
}

CEditPanel* CParametersWnd::GetPanel(int index) const
{
    return index >= 0 && index < kPanelCount ? m_panels[index] : nullptr;
}

// The table panels need no call here: their idle refresh compares each parameter with its cached
// value and shows what has changed.
void CParametersWnd::Update(int code, int argument)
{
    // A new instrument, selection or dimension may show another wave.
    if (m_loopPage != nullptr &&
        (code == kUpdateInstrument || code == kUpdateSelection || code == kUpdateDimension))
        m_loopPage->OnWaveChanged();
}

void CParametersWnd::RefreshShownPage()
{
    if (m_tabs == nullptr)
        return;
    // A hidden page falls behind meanwhile and catches up at its first refresh after it is shown
    // again.
    CWnd* shown = m_tabs->GetCurrentPage();
    for (CEditPanel* panel : m_panels) {
        if (panel != nullptr && panel == shown)
            panel->Refresh();
    }
    if (m_loopPage != nullptr && m_loopPage == shown)
        m_loopPage->Refresh();
}

void CParametersWnd::CommitPendingEdits()
{
    // Hidden pages are included: they get no idle refresh, so a value queued before a change of
    // tab would otherwise stay queued.
    for (CEditPanel* panel : m_panels) {
        if (panel != nullptr)
            panel->CommitPending();
    }
    if (m_loopPage != nullptr)
        m_loopPage->CommitPending();
}

void CParametersWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CRect client;
    GetClientRect(&client);
    Gdiplus::Pen line{Gdiplus::Color(kTopLine)};
    // Only row 0 is drawn, since the tab control starts at row 1 and covers the rest.
    graphics->DrawLine(&line, 0, 0, client.Width(), 0);
}
