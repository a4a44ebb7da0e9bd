#include "ui/window/LoadProgressWnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/toolkit/Fonts.h"
#include "ui/window/StatusSources.h"

namespace {

// The loading progress window's text and colours.
const char kTitle[] = "VXI instrument loading...";
constexpr COLORREF kShade = RGB(0xE6, 0xE6, 0xF5);
constexpr COLORREF kFrame = RGB(0, 0, 0x30);
constexpr COLORREF kBarColour = RGB(0x80, 0x80, 0xC4);
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 22;

// The file's name without its folder.
std::string NameOf(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

BEGIN_MESSAGE_MAP(CLoadProgressWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_BN_CLICKED(CLoadProgressWnd::kCancelId, OnCancelClicked)
END_MESSAGE_MAP()

CLoadProgressWnd::CLoadProgressWnd(ILoadProgress* source, size_t files, bool cancellable)
    : m_source(source), m_files(files), m_cancellable(cancellable)
{
    m_brush.CreateSolidBrush(kShade);
    m_pen.CreatePen(PS_SOLID, 0, kFrame);
    m_font.CreatePointFont(90, toolkit::UsableFaceA("Arial"));
    if (m_files > 1) {
        char line[64] = {};
        std::snprintf(line, sizeof(line), "%u files to load", static_cast<unsigned>(m_files));
        m_line = line;
    }
}

CLoadProgressWnd::~CLoadProgressWnd()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CLoadProgressWnd::Create(HWND owner, const RECT& over)
{
    // Over the middle of the editor, kept whole on its monitor.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfo(::MonitorFromRect(&over, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& area = monitor.rcWork;
    int x = (over.left + over.right - kWidth) / 2;
    int y = (over.top + over.bottom - kHeight) / 2;
    x = std::max(static_cast<int>(area.left), std::min(x, static_cast<int>(area.right) - kWidth));
    y = std::max(static_cast<int>(area.top), std::min(y, static_cast<int>(area.bottom) - kHeight));
    // A box with a Cancel takes the activation, and with it the keyboard (Escape); one
    // without comes and goes without a round of activation changes.
    if (!CreateEx(WS_EX_TOOLWINDOW | (m_cancellable ? 0 : WS_EX_NOACTIVATE),
                  AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)), kTitle,
                  WS_POPUP | WS_CLIPCHILDREN, x, y, kWidth, kHeight, owner, nullptr))
        return FALSE;
    if (m_cancellable) {
        const CRect button((kWidth - kButtonWidth) / 2, kHeight - kButtonHeight - 6,
                           (kWidth + kButtonWidth) / 2, kHeight - 6);
        if (m_cancel.Create("Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, button, this,
                            kCancelId))
            m_cancel.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    }
    // A box without a Cancel is shown without taking the activation from the host's
    // window (as the loading progress window). One with a Cancel takes the keyboard from
    // the host's window, as a modal dialog over it does: its Cancel has the focus, and
    // Escape presses it. It does so before the host's window is disabled, which may hand
    // the activation to any other window of the thread.
    const HWND focus = ::GetFocus();
    const bool takeKeyboard = m_cancel.m_hWnd != nullptr && (focus == nullptr || owner == nullptr ||
                                                             focus == owner || ::IsChild(owner, focus));
    ShowWindow(takeKeyboard ? SW_SHOW : SW_SHOWNOACTIVATE);
    UpdateWindow();
    if (takeKeyboard)
        m_cancel.SetFocus();
    // The host's window takes no input while the load runs, as under a modal dialog.
    m_owner = owner;
    m_ownerWasEnabled = owner != nullptr && ::IsWindowEnabled(owner);
    if (m_ownerWasEnabled)
        ::EnableWindow(owner, FALSE);
    return TRUE;
}

void CLoadProgressWnd::Refresh()
{
    if (m_source == nullptr || m_hWnd == nullptr)
        return;
    char path[MAX_PATH] = "";
    int32_t index = m_index;
    uint32_t value = 0;
    if (!m_source->GetProgress(path, &index, &value))
        return;
    if (index != m_index) {
        m_index = index;
        m_name = NameOf(path);
    }
    std::string line;
    if (m_cancelAsked) {
        line = "Cancelling: the file being loaded ends first...";
    } else if (m_index >= 0) {
        char count[64] = {};
        if (m_files > 1)
            std::snprintf(count, sizeof(count), "%d of %u: ", m_index + 1, static_cast<unsigned>(m_files));
        line = count + m_name;
    } else {
        line = m_line;
    }
    // The whole load's share: the files done and the share of the one loading.
    const uint32_t perFile = std::min(value, kFull);
    const size_t files = std::max<size_t>(m_files, 1);
    const size_t done = m_index > 0 ? static_cast<size_t>(m_index) : 0;
    const uint32_t bar =
        static_cast<uint32_t>(std::min<uint64_t>(kFull, (uint64_t(done) * kFull + perFile) / files));
    if (line != m_line || bar != m_bar) {
        m_line = line;
        m_bar = bar;
        InvalidateRect(nullptr, FALSE);
    }
}

bool CLoadProgressWnd::PreTranslate(const MSG& msg)
{
    if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || msg.wParam != VK_ESCAPE ||
        m_hWnd == nullptr)
        return false;
    // Escape where the keyboard is while the box stands is meant for the load: on the
    // box, on the host's window that takes no input meanwhile, on no window or on one the
    // user cannot see or use (the system may hand the activation to a hidden window of
    // the thread when the host's window is disabled).
    const HWND top = msg.hwnd != nullptr ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    const bool forBox = top == m_hWnd;
    const bool forOwner = m_owner != nullptr && (msg.hwnd == m_owner || ::IsChild(m_owner, msg.hwnd));
    const bool unusable = top == nullptr || !::IsWindowVisible(top) || !::IsWindowEnabled(top);
    if (!forBox && !forOwner && !unusable)
        return false;
    if (m_cancellable)
        AskCancel();
    return true;
}

void CLoadProgressWnd::AskCancel()
{
    if (m_cancelAsked)
        return;
    m_cancelAsked = true;
    if (m_cancel.m_hWnd != nullptr)
        m_cancel.EnableWindow(FALSE);
    m_line = "Cancelling: the file being loaded ends first...";
    InvalidateRect(nullptr, FALSE);
}

void CLoadProgressWnd::OnCancelClicked()
{
    AskCancel();
}

void CLoadProgressWnd::PaintTo(CDC& dc)
{
    HGDIOBJ oldBrush = dc.SelectObject(&m_brush);
    HGDIOBJ oldPen = dc.SelectObject(&m_pen);
    HGDIOBJ oldFont = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(&m_font) : nullptr;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc.SetTextColor(RGB(0, 0, 0));
    dc.Rectangle(&m_box);
    CRect title = m_titleRect;
    dc.DrawText(kTitle, -1, &title, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    CRect line = m_lineRect;
    dc.DrawText(m_line.c_str(), -1, &line,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    dc.Rectangle(&m_barRect);
    CRect inner = m_barRect;
    inner.DeflateRect(1, 1);
    inner.right = inner.left + int(int64_t(inner.Width()) * std::min(m_bar, kFull) / kFull);
    if (!inner.IsRectEmpty())
        dc.FillSolidRect(&inner, kBarColour);
    dc.SetTextColor(oldColour);
    dc.SetBkMode(oldMode);
    if (oldFont != nullptr)
        dc.SelectObject(oldFont);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void CLoadProgressWnd::OnPaint()
{
    CPaintDC dc(this);
    PaintTo(dc);
}

BOOL CLoadProgressWnd::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CLoadProgressWnd::OnDestroy()
{
    // The owner takes input again before the box goes, so that it is the window that
    // becomes active.
    if (m_ownerWasEnabled && ::IsWindow(m_owner))
        ::EnableWindow(m_owner, TRUE);
    m_ownerWasEnabled = false;
    CWnd::OnDestroy();
}
