/*
 * Keeps a row of bus strips in step with the mixer and with the user's additions and removals, and
 * shows a window of them that starts at m_firstVisible. Strips sit in m_strips in bus order, so a
 * strip's position there is its bus number, and they are added and removed only at the end to keep
 * it so. Scrolling changes m_firstVisible and moves every strip window to its new column. After
 * the number of strips changes, the add button, the scroll bar and the removable mark have to be
 * brought up to date.
 */
#include "ui/window/effects/FxWnd.h"

#include <algorithm>

#include "ui/window/effects/FxStripWnd.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "ui/toolkit/Fonts.h"

namespace {

const tXS3WndStyle kChildStyle = kBufferedWndStyle;
constexpr Gdiplus::ARGB kBackground = 0xFF6C6C8A;
constexpr Gdiplus::ARGB kBandBottom = 0xFF505060;

} // namespace

BEGIN_MESSAGE_MAP(CFxWnd, CXS3BaseWnd)
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
ON_MESSAGE(UWM_REMOVE_FX_BUS, OnRemoveBus)
END_MESSAGE_MAP()

CFxWnd::CFxWnd(const tXS3WndStyle* style, IFxEngine* engine, IFxHost* host)
    : CXS3BaseWnd(style), m_engine(engine), m_host(host)
{}

// The add button was constructed with this font and is deleted in OnDestroy, so the font outlives
// it.
CFxWnd::~CFxWnd()
{
    delete m_font;
}

// The add button and scroll bar come first because AddStrip lays out the one and Refresh may
// update the other. Drawing is switched off while they are set up, and RedrawAll then paints the
// finished window.
BOOL CFxWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("FxWnd"),
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, id,
                             nullptr, nullptr))
        return FALSE;
    m_drawingEnabled = false;
    CRect client;
    GetClientRect(&client);
    m_stripWidth = client.Width() / kVisibleStrips;
    m_stripHeight = client.Height() - kBottomBand;
    m_font =
        new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    m_addBus =
        new CButtonControl(&kChildStyle, 3, kAddBusWidth, CButtonControl::kPush, L"Add FX insert", m_font);
    int w = 0;
    int h = 0;
    m_addBus->GetImageSize(&w, &h);
    const CRect button(0, m_stripHeight + 2, w, m_stripHeight + 2 + h);
    m_addBus->Create(&button, this, kAddBusId, this, false);
    m_scrollBar = new CVexaScrollBar(&kChildStyle);
    // Ends 98 pixels before the right edge. LayoutAddButton puts the button at 92 before it once
    // the columns are full, which leaves a gap of six.
    const CRect bar(0, m_stripHeight, client.Width() - 98, client.bottom);
    m_scrollBar->Create(&bar, this, kScrollBarId, this, false);
    m_scrollBar->ShowWindow(SW_HIDE);
    m_scrollBar->m_drawingEnabled = false;
    m_drawingEnabled = true;
    // Gives the window one strip even when the engine has no mixer or no insert strip is active.
    AddStrip();
    Refresh(0);
    RedrawAll();
    return TRUE;
}

void CFxWnd::Refresh(int code)
{
    if (code != 0 && code != 1 && code != 12)
        return;
    if (m_engine->HasMixer()) {
        int highest = -1;
        for (int i = m_engine->GetInsertStripCount() - 1; i >= 0; --i) {
            tFxStripItem* strip = m_engine->GetInsertStrip(i);
            if (strip != nullptr && m_engine->IsStripActive(strip)) {
                highest = i;
                break;
            }
        }
        // Two mixer strips make one bus, rounded up: highest = 5 needs 7 / 2 = 3 buses, highest =
        // 4 also 3, and -1 gives 0. The int() makes a temporary, as std::min takes references and
        // would otherwise need the constant to have a definition before C++17.
        const int needed = std::min((highest + 2) / 2, int(kMaxStrips));
        while (GetStripCount() < needed)
            AddStrip();
        UpdateScrollBar();
    }
    // Runs without a mixer too. Strips are never taken away here: those beyond the needed number
    // stay and are refreshed like the others.
    for (CFxStripWnd* strip : m_strips)
        strip->Refresh();
    MarkRemovable();
}

// Does nothing at the maximum. The scroll bar is left to the caller, so Refresh can add several
// strips and update it once.
void CFxWnd::AddStrip()
{
    const int count = GetStripCount();
    if (count >= kMaxStrips)
        return;
    // Scrolls so that the new strip lands in the last visible column: with four strips and
    // m_firstVisible = 0 it becomes 1, the old strips move one column left, and the new one goes
    // to column 3.
    if (count >= m_firstVisible + kVisibleStrips) {
        m_firstVisible = count - (kVisibleStrips - 1);
        PlaceStrips();
    }
    auto* strip = new CFxStripWnd(&kChildStyle, this, m_engine, m_host, count);
    const CRect r((count - m_firstVisible) * m_stripWidth, 0, (count - m_firstVisible + 1) * m_stripWidth,
                  m_stripHeight);
    m_strips.push_back(strip);
    strip->Create(r, this, kFirstStripId + UINT(count));
    strip->Redraw(true);
    MarkRemovable();
    LayoutAddButton();
}

// Asks for the button on the last strip only; SetRemovable itself refuses if that strip has
// panels. Must run after each change to m_strips, or the former last strip would keep its button.
void CFxWnd::MarkRemovable()
{
    for (size_t i = 0; i < m_strips.size(); ++i)
        m_strips[i]->SetRemovable(i + 1 == m_strips.size());
}

void CFxWnd::LayoutAddButton()
{
    const int count = GetStripCount();
    int w = 0;
    int h = 0;
    m_addBus->GetImageSize(&w, &h);
    CRect client;
    GetClientRect(&client);
    int x = 0;
    // With up to three strips the button is centred in the next free column: two strips of width
    // 100 put it at 200 + (100 - 86) / 2 = 207. From four on no column is free, so it moves to the
    // right end beside the scroll bar.
    if (count > kVisibleStrips - 1) {
        x = client.Width() - 92;
        m_addBus->SetTextW(L"Add FX insert >");
    } else {
        x = count * m_stripWidth + (m_stripWidth - kAddBusWidth) / 2;
        m_addBus->SetTextW(L"Add FX insert");
    }
    m_addBus->MoveWindow(x, m_stripHeight + 2, w, h, FALSE);
    Redraw(true);
    // This window clips its children: its redraw leaves the button's own window as it
    // was, so at its new place the button would not show until something drew it.
    m_addBus->Redraw(true);
}

bool CFxWnd::IsScrollBarShown() const
{
    return m_scrollBar != nullptr && m_scrollBar->IsWindowVisible() != FALSE;
}

void CFxWnd::UpdateScrollBar()
{
    const int count = GetStripCount();
    if (count > kVisibleStrips) {
        // The first argument is the highest first column: six strips give 2, matching the limit
        // OnHScroll applies.
        m_scrollBar->ShowPages(count - kVisibleStrips, kVisibleStrips, m_firstVisible);
    } else {
        m_scrollBar->HidePages();
        Redraw(true);
    }
}

// Strips outside the view are not hidden but moved past the edge, where the parent clips them:
// with m_firstVisible = 2 and width 100, strip 0 goes to x = -200.
void CFxWnd::PlaceStrips()
{
    for (size_t i = 0; i < m_strips.size(); ++i) {
        const int column = int(i) - m_firstVisible;
        m_strips[i]->MoveWindow(column * m_stripWidth, 0, m_stripWidth, m_stripHeight, FALSE);
    }
    RedrawAll();
}

void CFxWnd::OnHScroll(UINT code, UINT position, CScrollBar*)
{
    const int count = GetStripCount();
    int first = m_firstVisible;
    switch (code) {
    case SB_LINELEFT:
        first -= 1;
        break;
    case SB_LINERIGHT:
        first += 1;
        break;
    case SB_PAGELEFT:
        first -= kVisibleStrips;
        break;
    case SB_PAGERIGHT:
        first += kVisibleStrips;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        first = int(position);
        break;
    case SB_LEFT:
        first = 0;
        break;
    case SB_RIGHT:
        first = count - kVisibleStrips;
        break;
    case SB_ENDSCROLL:
        break;
    default:
        return;
    }
    // Six strips allow 0 to 2. With four or fewer the upper limit is zero or negative, and the
    // outer max brings the result to 0.
    first = std::max(0, std::min(first, count - kVisibleStrips));
    m_scrollBar->SetScrollPos(first);
    m_firstVisible = first;
    PlaceStrips();
}

LRESULT CFxWnd::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    if (UINT(wParam) == kAddBusId && LOWORD(lParam) != 0) {
        AddStrip();
        UpdateScrollBar();
    }
    return 0;
}

// Handles a posted request, so the strip may have gone or stopped being the last one. Its pointer
// is only compared with the last strip's before use, and the bus number must match as well.
LRESULT CFxWnd::OnRemoveBus(WPARAM wParam, LPARAM lParam)
{
    const int count = GetStripCount();
    auto* strip = reinterpret_cast<CFxStripWnd*>(wParam);
    if (count == 0 || int(lParam) != count - 1 || m_strips.back() != strip)
        return 0;
    // Has to come before the window is destroyed: the strip's own OnDestroy frees only its panels
    // and would leave the effects in the mixer.
    strip->RemoveAllEffects();
    strip->DestroyWindow();
    delete strip;
    m_strips.pop_back();
    LayoutAddButton();
    MarkRemovable();
    // Shows the end of the row again: going from six strips to five with m_firstVisible = 2 gives
    // 1, so no empty column is left on the right.
    if (m_firstVisible > 0) {
        m_firstVisible = std::max(0, GetStripCount() - kVisibleStrips);
        PlaceStrips();
    }
    UpdateScrollBar();
    RedrawAll();
    return 0;
}

// DestroyWindow lets each strip free its own panels and buttons in its OnDestroy before the object
// is deleted.
void CFxWnd::OnDestroy()
{
    for (CFxStripWnd* strip : m_strips) {
        strip->DestroyWindow();
        delete strip;
    }
    m_strips.clear();
    CWnd* children[] = {m_addBus, m_scrollBar};
    for (CWnd* c : children) {
        if (c != nullptr) {
            c->DestroyWindow();
            delete c;
        }
    }
    m_addBus = nullptr;
    m_scrollBar = nullptr;
    CXS3BaseWnd::OnDestroy();
}

void CFxWnd::Draw(Gdiplus::Graphics* graphics, const RECT*)
{
    CRect client;
    GetClientRect(&client);
    // Only the area right of the strips is filled, as the strips paint themselves. Even with four
    // visible this covers the remainder of the width division: 403 pixels make strips of 100 and
    // leave 3 to fill.
    const int visible = std::min(GetStripCount() - m_firstVisible, int(kVisibleStrips));
    const int right = std::max(visible, 0) * m_stripWidth;
    Gdiplus::SolidBrush fill{Gdiplus::Color(kBackground)};
    graphics->FillRectangle(&fill, right, 0, client.Width() - right, m_stripHeight);
    Gdiplus::LinearGradientBrush band(Gdiplus::Point(0, m_stripHeight - 1),
                                      Gdiplus::Point(0, client.Height()), Gdiplus::Color(kBackground),
                                      Gdiplus::Color(kBandBottom));
    graphics->FillRectangle(&band, 0, m_stripHeight, client.Width(), client.Height() - m_stripHeight);
}
