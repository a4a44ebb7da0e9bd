#include "platform/mfc/StatusBar.h"

#include <commctrl.h>

namespace {

constexpr int kDefaultPaneWidth = 60;

} // namespace

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id)
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    // The control sizes itself to the parent's width on creation and on WM_SIZE.
    return CreateEx(0, STATUSCLASSNAME, nullptr, style | WS_CHILD, CRect(0, 0, 0, 0), parent, id);
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count)
{
    if (count < 0 || count > kMaxPanes)
        return FALSE;
    m_count = count;
    for (int i = 0; i < count; ++i)
        m_panes[i] = {ids != nullptr ? ids[i] : 0, SBPS_NORMAL, kDefaultPaneWidth};
    RecalcLayout();
    return TRUE;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width)
{
    if (index < 0 || index >= m_count)
        return;
    m_panes[index] = {id, style, width};
    RecalcLayout();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const
{
    if (index < 0 || index >= m_count) {
        id = style = 0;
        width = 0;
        return;
    }
    id = m_panes[index].id;
    style = m_panes[index].style;
    width = m_panes[index].width;
}

UINT CStatusBar::GetItemID(int index) const
{
    return index >= 0 && index < m_count ? m_panes[index].id : 0;
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const
{
    *rect = RECT{};
    if (m_hWnd == nullptr || index < 0 || index >= m_count)
        return;
    ::SendMessage(m_hWnd, SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}

BOOL CStatusBar::SetPaneText(int index, LPCTSTR text)
{
    if (m_hWnd == nullptr || index < 0 || index >= m_count)
        return FALSE;
    const UINT drawn = m_panes[index].style & (SBPS_NOBORDERS | SBPS_POPOUT);
    return static_cast<BOOL>(::SendMessage(m_hWnd, SB_SETTEXT, static_cast<WPARAM>(index) | drawn,
                                           reinterpret_cast<LPARAM>(text)));
}

void CStatusBar::RecalcLayout()
{
    if (m_hWnd == nullptr)
        return;
    // The control takes the right edge of each part; the stretching pane gets what the
    // fixed ones leave of the client width (at least its own width).
    CRect client;
    GetClientRect(&client);
    int fixed = 0;
    for (int i = 0; i < m_count; ++i) {
        if (!(m_panes[i].style & SBPS_STRETCH))
            fixed += m_panes[i].width;
    }
    int edges[kMaxPanes];
    int x = 0;
    for (int i = 0; i < m_count; ++i) {
        int width = m_panes[i].width;
        if (m_panes[i].style & SBPS_STRETCH)
            width = client.Width() - fixed > width ? client.Width() - fixed : width;
        x += width;
        edges[i] = x;
    }
    // A single part of -1 would reach the right edge; an empty bar keeps one empty part.
    if (m_count == 0) {
        int all = -1;
        ::SendMessage(m_hWnd, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&all));
        return;
    }
    ::SendMessage(m_hWnd, SB_SETPARTS, static_cast<WPARAM>(m_count), reinterpret_cast<LPARAM>(edges));
    for (int i = 0; i < m_count; ++i) {
        // Disabled panes show no text of their own; the others keep theirs.
        if (m_panes[i].style & SBPS_DISABLED)
            ::SendMessage(m_hWnd, SB_SETTEXT, static_cast<WPARAM>(i) | (m_panes[i].style & SBPS_NOBORDERS),
                          reinterpret_cast<LPARAM>(""));
    }
}

LRESULT CStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
    if (message == WM_SIZE)
        RecalcLayout();
    return result;
}
