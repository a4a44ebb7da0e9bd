/*
 * Draws equally wide tabs from bands of a picture and keeps one page window on show, with m_tabs,
 * m_current and m_currentPage as the state that drawing, layout and mouse handling share. A press
 * in the strip captures the mouse and remembers a tab; moving far enough can tear that tab off
 * into a floating window, and the release either selects a tab or drops the window. Tab items
 * belong to m_tabs until RemoveTab hands them to its caller, while floating windows stay in
 * m_floatingWnds until the control is destroyed.
 */
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/TextCopy.h"
#include "ui/toolkit/Fonts.h"

#include <gdiplus.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Both heights are also the height of one band in the matching picture, because Draw finds a band
// at band * tabHeight; changing one means changing the picture too.
constexpr int kGreyTabHeight = 21;
constexpr int kTabHeight = 25;
// Where a label starts below its tab's top.
constexpr int kGreyLabelTop = 4;
constexpr int kLabelTop = 6;
// A press this far right of the last tab still starts a drag in the strip.
constexpr int kStripSlack = 10;
// The filler band's picture is this wide; it is stretched to the right edge.
constexpr int kFillerSourceWidth = 112;
// The longest page text taken as a label.
constexpr int kMaxPageText = 258;
constexpr UINT_PTR kPendingTimer = 1010;
// How far a dragged tab must leave its press point to come off the strip.
constexpr int kTearOffSideways = 30;
constexpr int kTearOffUpDown = 20;
// A floating window first appears this far below the control.
constexpr int kFloatDrop = 30;
constexpr Gdiplus::ARGB kTabLabelColour = 0xFFFFFFFF;

// Bands of the tab pictures, top to bottom.
enum Band
{
    // The values are row numbers: with tabs 25 pixels high, kSelected is read from y = 50 in the
    // picture.
    kRest = 0,
    kHover = 1,
    kSelected = 2,
    kFiller = 3
};

// Gives null for a plain MFC window as well as for a null page, so callers test the result before
// using toolkit calls.
CXS3BaseWnd* ToolkitPage(CWnd* page)
{
    return dynamic_cast<CXS3BaseWnd*>(page);
}

// The ink of a tab's caption: the one that reads best on the tab's picture under it,
// sampled along the caption's line.
Gdiplus::ARGB LabelInk(Gdiplus::Bitmap* image, int band, int tabHeight, int labelTop)
{
    if (image == nullptr)
        return kTabLabelColour;
    constexpr int kCaptionMiddle = 6;
    // For the selected band with tabs 25 high and labels 6 down this is 2 * 25 + 6 + 6 = 62; the
    // limit keeps it on the last row of a shorter picture.
    const int y =
        std::min(band * tabHeight + labelTop + kCaptionMiddle, static_cast<int>(image->GetHeight()) - 1);
    int red = 0;
    int green = 0;
    int blue = 0;
    int samples = 0;
    // Samples at x = 28, 56 and 84, whose average evens out local shading in the picture.
    for (const int x :
         {CVexaTabCtrl::kTabWidth / 4, CVexaTabCtrl::kTabWidth / 2, 3 * CVexaTabCtrl::kTabWidth / 4}) {
        Gdiplus::Color c;
        if (image->GetPixel(x, y, &c) != Gdiplus::Ok)
            continue;
        red += c.GetR();
        green += c.GetG();
        blue += c.GetB();
        ++samples;
    }
    // No pixel could be read, so there is nothing to average and the division below would be by
    // zero.
    if (samples == 0)
        return kTabLabelColour;
    return toolkit::InkOn(Gdiplus::Color(static_cast<BYTE>(red / samples), static_cast<BYTE>(green / samples),
                                         static_cast<BYTE>(blue / samples)));
}

} // namespace

BEGIN_MESSAGE_MAP(CVexaTabCtrl, CXS3BaseWnd)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_MESSAGE(UWM_TAB_RELAYOUT, OnRelayout)
END_MESSAGE_MAP()

CVexaTabCtrl::CVexaTabCtrl(const tVexaTabOptions* options, const tXS3WndStyle* style) : CXS3BaseWnd(style)
{
    if (options != nullptr)
        m_options = *options;
    // Two loaders are made even when both read the grey picture, because the destructor deletes
    // each of them.
    m_normalImage = new CBitmapResLoader;
    m_activeImage = new CBitmapResLoader;
    if ((m_options.flags & kTabOptionGrey) != 0) {
        m_normalImage->LoadFromModule(L"res\\pngs\\HorzTabButtonsGray.png", L"PNG", true);
        m_activeImage->LoadFromModule(L"res\\pngs\\HorzTabButtonsGray.png", L"PNG", true);
    } else {
        m_normalImage->LoadFromModule(L"res\\pngs\\HorzTabButtonsNormal.png", L"PNG", true);
        m_activeImage->LoadFromModule(L"res\\pngs\\HorzTabButtonsActive.png", L"PNG", true);
    }
}

CVexaTabCtrl::~CVexaTabCtrl()
{
    // Torn-off pages come back under the control, hidden, so they end with it as the
    // pages still in the strip do; then their floating windows go.
    for (const auto& floating : m_floatingWnds) {
        // Destroying a window destroys its child windows too, so each page has to leave its
        // floating window before the list is cleared.
        CWnd* page = floating->GetChild();
        if (page != nullptr && page->m_hWnd != nullptr && m_hWnd != nullptr) {
            page->ShowWindow(SW_HIDE);
            page->SetParent(this);
        }
        floating->SetChild(nullptr);
    }
    m_floatingWnds.clear();
    if (m_floating != nullptr)
        delete m_dragged; // torn off and still being dragged: no list holds it
    for (CVexaTabItem* item : m_tabs)
        delete item;
    m_tabs.clear();
    delete m_normalImage;
    delete m_activeImage;
    delete m_horzBar;
    delete m_vertBar;
    delete m_sizeBox;
}

BOOL CVexaTabCtrl::Create(LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                          CCreateContext* context)
{
    if (!CXS3BaseWnd::Create(nullptr, windowName,
                             style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent,
                             id, context, nullptr))
        return FALSE;
    // The bars do not exist yet while the base class creates the window, so any layout done then
    // leaves them out; they start empty and are placed by the call at the end of this block.
    if ((m_options.flags & kTabOptionScrollBars) != 0) {
        const CRect none(0, 0, 0, 0);
        m_horzBar = new CScrollBar;
        m_horzBar->Create(WS_CHILD | WS_VISIBLE | SBS_HORZ, none, this, kHorzBarId);
        m_vertBar = new CScrollBar;
        m_vertBar->Create(WS_CHILD | WS_VISIBLE | SBS_VERT, none, this, kVertBarId);
        m_sizeBox = new CScrollBar;
        m_sizeBox->Create(WS_CHILD | WS_VISIBLE | SBS_SIZEBOX, none, this, static_cast<UINT>(-1));
        LayoutAtClientSize();
    }
    return TRUE;
}

int CVexaTabCtrl::GetTabHeight() const
{
    return (m_options.flags & kTabOptionGrey) != 0 ? kGreyTabHeight : kTabHeight;
}

CVexaTabItem* CVexaTabCtrl::GetTab(int index) const
{
    return index >= 0 && index < GetTabCount() ? m_tabs[static_cast<size_t>(index)] : nullptr;
}

void CVexaTabCtrl::AddTab(CWnd* page, const char* label, int value, bool relayout)
{
    // A page without a window is ignored, since its text could not be read and Layout could not
    // move it.
    if (page == nullptr || page->m_hWnd == nullptr)
        return;
    // The control owns the item but only borrows the page: deleting an item leaves the page window
    // alone.
    auto* item = new CVexaTabItem;
    item->page = page;
    item->value = value;
    if (label != nullptr) {
        item->label = label;
    } else {
        // A page text of 300 characters is not shortened but gives no label at all, and the tab is
        // drawn blank.
        const int length = page->GetWindowTextLength();
        if (length >= 1 && length <= kMaxPageText) {
            // GetWindowText also writes a terminator, which needs the extra character; the resize
            // then drops it from the label.
            std::string text(static_cast<size_t>(length) + 1, '\0');
            page->GetWindowText(text.data(), length + 1);
            text.resize(static_cast<size_t>(length));
            item->label = text;
        }
    }
    // Adding does not select: the current page stays as it was until SelectTab is called.
    m_tabs.push_back(item);
    if (relayout) {
        LayoutAtClientSize();
        Redraw(false);
    }
    if ((m_options.flags & kTabOptionScrollBars) != 0) {
        if (CXS3BaseWnd* toolkitPage = ToolkitPage(page))
            toolkitPage->SetScrollBars(m_horzBar, m_vertBar);
    }
}

void CVexaTabCtrl::SelectTab(int index)
{
    // Choosing the current tab again only repaints its page, without moving the focus or laying
    // out. An index of -1 while nothing is selected also ends here.
    if (index == m_current) {
        if (m_currentPage != nullptr)
            m_currentPage->Invalidate(TRUE);
        return;
    }
    // Also refuses indexes below 0, which name no tab either.
    if (index < 0 || index >= GetTabCount())
        return;
    m_current = index;
    CWnd* page = m_tabs[static_cast<size_t>(index)]->page;
    // Two tabs may name the same page; going from one to the other changes the index and leaves
    // the page on show.
    if (page != nullptr && page != m_currentPage) {
        if (m_currentPage != nullptr)
            ShowPage(m_currentPage, false);
        m_currentPage = page;
        ShowPage(page, true);
        Redraw(false);
        if (CXS3BaseWnd* shown = ToolkitPage(page))
            shown->Redraw(true);
        page->SetFocus();
    }
    LayoutAtClientSize();
}

void CVexaTabCtrl::ShowPage(CWnd* page, bool show)
{
    // A page's pacing runs only while it is shown.
    CXS3BaseWnd* toolkitPage = ToolkitPage(page);
    // Toolkit pages are paused before they are hidden and resumed before they appear, and
    // OnPageShow comes last, when the window's visibility has already changed.
    if (toolkitPage != nullptr) {
        if (show)
            toolkitPage->ResumeAnimation();
        else
            toolkitPage->PauseAnimation();
    }
    page->ShowWindow(show ? SW_SHOW : SW_HIDE);
    if (toolkitPage != nullptr)
        toolkitPage->OnPageShow(show);
}

bool CVexaTabCtrl::RemoveTab(CVexaTabItem* item)
{
    // The strip never gives up its last tab, so after a removal there is still a tab 0 to select.
    if (GetTabCount() < 2)
        return false;
    const auto it = std::find(m_tabs.begin(), m_tabs.end(), item);
    if (it == m_tabs.end())
        return false;
    m_tabs.erase(it);
    if (item->page == m_currentPage) {
        // Both are cleared before the selection: if tab 0 was the one removed, SelectTab(0) would
        // otherwise take the new tab 0 for the current one and return. It also means the removed
        // page is not hidden, which TearOff relies on.
        m_current = -1;
        m_currentPage = nullptr;
        SelectTab(0);
    } else {
        // The shown page keeps its tab, which may have moved up the list.
        const auto shown = std::find_if(m_tabs.begin(), m_tabs.end(),
                                        [this](const CVexaTabItem* t) { return t->page == m_currentPage; });
        // With tabs A, B and C and C shown at index 2, removing A makes the index 1.
        m_current = shown != m_tabs.end() ? static_cast<int>(shown - m_tabs.begin()) : -1;
    }
    LayoutAtClientSize();
    return true;
}

void CVexaTabCtrl::LayoutAtClientSize()
{
    if (m_hWnd == nullptr)
        return;
    RECT client;
    GetClientRect(&client);
    Layout(client.right, client.bottom);
}

void CVexaTabCtrl::Layout(int cx, int cy)
{
    const int tabHeight = GetTabHeight();
    const int barWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    // Three tabs need 3 * 113 + 2 = 341 pixels; in a client 400 wide with bars of 17 the limit is
    // 400 - 68 = 332. A client narrower than four bars gives a negative width, which the code
    // below takes as no room for a strip, so pages get the full height.
    m_stripWidth = std::min(GetTabCount() * kTabWidth + 2, cx - 4 * barWidth);
    const int pageHeight = m_stripWidth < 0 ? cy : cy - tabHeight;
    if (m_currentPage != nullptr)
        m_currentPage->MoveWindow(0, 0, cx, pageHeight, FALSE);
    int pageWidth = cx;
    // Pages give up a bar's width only while the vertical bar is visible: 400 becomes 383 with a
    // bar of 17.
    if (m_vertBar != nullptr && m_vertBar->IsWindowVisible() && m_stripWidth >= 0)
        pageWidth = cx - barWidth;
    // Hidden pages are sized as well, so they already fit when they are selected.
    for (CVexaTabItem* item : m_tabs)
        item->page->MoveWindow(0, 0, pageWidth, pageHeight, FALSE);
    // The three bars are made together, so testing one stands for all.
    if ((m_options.flags & kTabOptionScrollBars) != 0 && m_stripWidth > 0 && m_horzBar != nullptr) {
        const int barHeight = ::GetSystemMetrics(SM_CYHSCROLL);
        const int stripTop = cy - tabHeight;
        // The horizontal bar fills the space between the tabs and the size box and is centred in
        // the strip: a bar 17 high in a strip of 25 starts 4 pixels down. The width is held at 0
        // when the tabs leave no space.
        m_horzBar->MoveWindow(m_stripWidth, stripTop + (tabHeight - barHeight) / 2,
                              std::max(cx - m_stripWidth - barWidth, 0), barHeight, TRUE);
        m_vertBar->MoveWindow(cx - barWidth, 0, barWidth, stripTop, TRUE);
        m_sizeBox->MoveWindow(cx - barWidth, stripTop, barWidth, tabHeight, TRUE);
    }
}

void CVexaTabCtrl::SetActive(bool active)
{
    if (active == m_active)
        return;
    if (CXS3BaseWnd* page = ToolkitPage(m_currentPage)) {
        page->SetActive(active);
        page->Redraw(true);
    }
    CXS3BaseWnd::SetActive(active);
    Redraw(false);
}

void CVexaTabCtrl::Hook1(int a, int b)
{
    // Reaches the hidden pages too, but not those torn off, which are no longer in m_tabs.
    for (CVexaTabItem* item : m_tabs) {
        if (CXS3BaseWnd* page = ToolkitPage(item->page))
            page->Hook1(a, b);
    }
}

BOOL CVexaTabCtrl::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    if (m_currentPage != nullptr && m_currentPage->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return CXS3BaseWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CVexaTabCtrl::ForwardScroll()
{
    // The original message is passed on unchanged, so the page receives the same packed code and
    // position and the same bar handle as the control did.
    const MSG* message = GetCurrentMessage();
    if (m_currentPage != nullptr && message != nullptr)
        m_currentPage->SendMessage(message->message, message->wParam, message->lParam);
}

void CVexaTabCtrl::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    ForwardScroll();
}

void CVexaTabCtrl::OnVScroll(UINT code, UINT pos, CScrollBar* bar)
{
    ForwardScroll();
}

LRESULT CVexaTabCtrl::OnRelayout(WPARAM wParam, LPARAM lParam)
{
    LayoutAtClientSize();
    return 0;
}

void CVexaTabCtrl::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    Layout(cx, cy);
    Redraw(false);
}

bool CVexaTabCtrl::InStrip(CPoint point) const
{
    // Tests the height only, so callers check x themselves. In a client 300 high with tabs of 25,
    // the strip is y 275 to 299.
    RECT client;
    GetClientRect(&client);
    return point.y >= client.bottom - GetTabHeight() && point.y < client.bottom;
}

int CVexaTabCtrl::TabAt(int x) const
{
    // Integer division rounds towards zero, so without this test x = -50 would name tab 0.
    if (x < 0)
        return -1;
    const int index = x / kTabWidth;
    return index < GetTabCount() ? index : -1;
}

void CVexaTabCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    m_pressPoint = point;
    // With two tabs, presses up to x = 235 capture the mouse; from 226 on they lie past the last
    // tab and leave m_dragged null.
    if (InStrip(point) && point.x < GetTabCount() * kTabWidth + kStripSlack) {
        SetCapture();
        const int tab = TabAt(point.x);
        if (tab >= 0)
            m_dragged = m_tabs[static_cast<size_t>(tab)];
    }
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CVexaTabCtrl::OnMouseMove(UINT flags, CPoint point)
{
    // Windows reports a leave once per request, so OnMouseLeave clears the flag and the next move
    // asks again.
    if (!m_leaveTracking) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        m_leaveTracking = ::TrackMouseEvent(&track) != FALSE;
    }
    if (InStrip(point)) {
        const int tab = TabAt(point.x);
        if (tab >= 0 && tab != m_hover) {
            m_hover = tab;
            Redraw(false);
        }
    }
    // The capture shows that the button went down in the strip and is still held; it also keeps
    // moves coming once the pointer is outside the control.
    if ((m_options.flags & kTabOptionTearOff) != 0 && ::GetCapture() == m_hWnd && m_dragged != nullptr) {
        if (m_floating != nullptr) {
            // The window follows by the distance moved since the tear-off: from origin (200, 330)
            // and anchor (50, 280), a pointer at (70, 300) puts it at (220, 350). Both points are
            // in the control's client coordinates, which stay put while the window moves.
            m_floating->SetWindowPos(nullptr, m_floatOrigin.x + point.x - m_floatAnchor.x,
                                     m_floatOrigin.y + point.y - m_floatAnchor.y, 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (std::abs(point.x - m_pressPoint.x) > kTearOffSideways ||
                   std::abs(point.y - m_pressPoint.y) > kTearOffUpDown) {
            TearOff(point);
        }
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

void CVexaTabCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    // Without the capture the press did not start in the strip, so the release selects nothing.
    if (::GetCapture() == m_hWnd) {
        ::ReleaseCapture();
        if (m_floating == nullptr && InStrip(point)) {
            // The tab under the release counts, not the one pressed. Past the last tab the index
            // is too high and SelectTab refuses it.
            SelectTab(point.x / kTabWidth);
            Redraw(false);
        }
    }
    if (m_floating != nullptr) {
        m_floating->SendMessage(WM_EXITSIZEMOVE);
        // RemoveTab took this item out of m_tabs, so it is freed here; the page lives on in the
        // floating window.
        delete m_dragged;
        m_lastFloating = m_floating;
    }
    m_floating = nullptr;
    // When nothing was torn off, the item still belongs to m_tabs and is only forgotten.
    m_dragged = nullptr;
    Default();
}

void CVexaTabCtrl::TearOff(CPoint point)
{
    CWnd* page = m_dragged->page;
    // On success the item belongs to m_dragged alone until it is dropped or put back.
    if (page == nullptr || !RemoveTab(m_dragged))
        return; // the last tab stays in the strip
    Redraw(false);
    CRect rect;
    // The floating window gets the size of the control's client area, at the same place on the
    // screen but lower by kFloatDrop.
    GetClientRect(&rect);
    ClientToScreen(&rect);
    rect.OffsetRect(0, kFloatDrop);
    auto floating = std::make_unique<CVexaTabPopupWnd>();
    if (!floating->CreatePopup(rect)) {
        // No window to float in: the tab goes back to the end of the strip.
        m_tabs.push_back(m_dragged);
        LayoutAtClientSize();
        // Forgetting the item stops further moves of this press from tearing it off again, while
        // m_tabs keeps ownership.
        m_dragged = nullptr;
        return;
    }
    floating->SetChild(page);
    // The page no longer lies over the control, so it cannot draw into the control's buffer.
    if (CXS3BaseWnd* toolkitPage = ToolkitPage(page))
        toolkitPage->BecomeBufferRoot();
    // A tab torn off while another was selected has a hidden page, which must be shown now. The
    // style bit tells the page's own state, whatever its parents' visibility.
    if ((page->GetStyle() & WS_VISIBLE) == 0)
        ShowPage(page, true);
    m_floatOrigin = CPoint(rect.left, rect.top);
    m_floatAnchor = point;
    // The plain pointer is taken before the move below empties the unique_ptr; the list keeps the
    // window alive after the drag.
    m_floating = floating.get();
    m_floatingWnds.push_back(std::move(floating));
    // Marks the window as moving; OnLButtonUp sends the matching end message.
    m_floating->SendMessage(WM_ENTERSIZEMOVE);
}

void CVexaTabCtrl::OnMouseLeave()
{
    m_leaveTracking = false;
    if (m_hover != -1) {
        m_hover = -1;
        Redraw(false);
    }
    m_pending = -1;
    KillTimer(kPendingTimer);
}

void CVexaTabCtrl::OnTimer(UINT_PTR id)
{
    if (id != kPendingTimer) {
        Default();
        return;
    }
    KillTimer(kPendingTimer);
    if (m_pending >= 0 && m_pending < GetTabCount() && m_pending != m_current)
        SelectTab(m_pending);
}

void CVexaTabCtrl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    RECT client;
    GetClientRect(&client);
    const int tabHeight = GetTabHeight();
    const int top = client.bottom - tabHeight;
    Gdiplus::Bitmap* image = (m_active ? m_activeImage : m_normalImage)->GetImage();

    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // Whole-number division: 96 and 144 dpi both give 11 pixels, 192 dpi gives 12.
    const int labelPixels = dpi / 96 + 10; // whole steps of the screen's scale
    Gdiplus::Font font(toolkit::UsableFace(L"Arial"), static_cast<Gdiplus::REAL>(labelPixels),
                       Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    const int labelTop = (m_options.flags & kTabOptionGrey) != 0 ? kGreyLabelTop : kLabelTop;

    for (int i = 0; i < GetTabCount(); ++i) {
        const CVexaTabItem* item = m_tabs[static_cast<size_t>(i)];
        const int x = kTabWidth * i;
        // The selected look wins over the hover look. It goes by page, so tabs that share the
        // current page are all drawn as selected.
        const int band = item->page == m_currentPage ? kSelected : (i == m_hover ? kHover : kRest);
        if (image != nullptr) {
            graphics->DrawImage(image, Gdiplus::Rect(x, top, kTabWidth, tabHeight), 0, band * tabHeight,
                                kTabWidth, tabHeight, Gdiplus::UnitPixel);
        }
        if (!item->label.empty()) {
            // One extra character leaves room for a terminator, which the resize cuts off again.
            std::wstring label(item->label.size() + 1, L'\0');
            CopyNarrowToWide(label.data(), item->label.c_str());
            label.resize(item->label.size());
            const Gdiplus::RectF area(
                static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(top + labelTop),
                static_cast<Gdiplus::REAL>(kTabWidth), static_cast<Gdiplus::REAL>(tabHeight - labelTop));
            // The ink is worked out for each tab because the bands may differ in brightness.
            const Gdiplus::SolidBrush ink{Gdiplus::Color(LabelInk(image, band, tabHeight, labelTop))};
            graphics->DrawString(label.c_str(), static_cast<INT>(label.size()), &font, area, &format, &ink);
        }
    }
    // Three tabs end at 339, so in a client 500 wide the filler's 112 source pixels are stretched
    // over 161.
    const int fillerLeft = kTabWidth * GetTabCount();
    if (image != nullptr && fillerLeft < client.right)
        graphics->DrawImage(image, Gdiplus::Rect(fillerLeft, top, client.right - fillerLeft, tabHeight), 0,
                            kFiller * tabHeight, kFillerSourceWidth, tabHeight, Gdiplus::UnitPixel);
}
