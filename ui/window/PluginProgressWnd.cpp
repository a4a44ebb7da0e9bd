/*
 * Shows a topmost box with a progress bar and keeps it current from a second thread. Create builds
 * the window and, given a source, starts PollThreadProc, which asks the source for a value and
 * hands it to SetProgress. That stores the value and draws straight away through PaintTo, the same
 * routine WM_PAINT uses, so both threads paint with the same brush, pen and font. StopThread
 * clears m_running, signals m_wake and waits, and must finish before the window or those objects
 * go.
 */
#include "ui/window/PluginProgressWnd.h"

#include "ui/toolkit/Fonts.h"

#include <algorithm>

namespace {

const char kText[] = "VXI instrument loading...";
constexpr BYTE kAlpha = 196;
constexpr COLORREF kBarColour = RGB(0x80, 0x80, 0xC4);

} // namespace

BEGIN_MESSAGE_MAP(CPluginProgressWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPluginProgressWnd::CPluginProgressWnd(ILoadProgress* source) : m_source(source)
{
    Init();
}

CPluginProgressWnd::CPluginProgressWnd(CXSLoader* loader) : m_source(nullptr), m_ownSource(loader)
{
    // A null loader leaves m_source null, so Create starts no thread. Otherwise the adapter
    // member, which lives as long as the window, is polled.
    if (loader != nullptr)
        m_source = &m_ownSource;
    Init();
}

void CPluginProgressWnd::Init()
{
    m_brush.CreateSolidBrush(RGB(0xE6, 0xE6, 0xF5));
    m_pen.CreatePen(PS_SOLID, 0, RGB(0, 0, 0x30));
    m_font.CreatePointFont(90, toolkit::UsableFaceA("Arial"));
    // Manual reset: once StopThread sets the event it stays set, so the stop is seen even when the
    // thread is not yet waiting. Create resets it for the next run.
    m_wake = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CPluginProgressWnd::~CPluginProgressWnd()
{
    StopThread();
    if (m_hWnd != nullptr)
        DestroyWindow();
    if (m_wake != nullptr)
        ::CloseHandle(m_wake);
}

BOOL CPluginProgressWnd::Create()
{
    CRect desktop;
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    const int x = desktop.left + (desktop.Width() - kWidth) / 2;
    const int y = desktop.top + (desktop.Height() - kHeight) / 2;
    if (!CreateEx(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                  AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)), kText, WS_POPUP, x, y, kWidth,
                  kHeight, nullptr, nullptr))
        return FALSE;
    ::SetLayeredWindowAttributes(m_hWnd, RGB(255, 255, 255), kAlpha, LWA_ALPHA | LWA_COLORKEY);
    if (m_source != nullptr) {
        ::ResetEvent(m_wake);
        // Set before the thread starts, because its loop tests the flag first and would end at
        // once on 0.
        InterlockedExchange(&m_running, 1);
        m_thread = ::CreateThread(nullptr, 0, &PollThreadProc, this, 0, nullptr);
        if (m_thread == nullptr)
            InterlockedExchange(&m_running, 0);
    }
    SetWindowPos(CWnd::FromHandle(HWND_TOPMOST), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNOACTIVATE);
    UpdateWindow();
    return TRUE;
}

void CPluginProgressWnd::StopThread()
{
    if (m_thread == nullptr)
        return;
    InterlockedExchange(&m_running, 0);
    ::SetEvent(m_wake);
    // The thread paints through this window: it must have ended before the window goes,
    // however long its last progress query takes.
    ::WaitForSingleObject(m_thread, INFINITE);
    ::CloseHandle(m_thread);
    m_thread = nullptr;
}

DWORD WINAPI CPluginProgressWnd::PollThreadProc(LPVOID window)
{
    auto* self = static_cast<CPluginProgressWnd*>(window);
    while (self->m_running) {
        char name[MAX_PATH] = "";
        int32_t index = -1;
        uint32_t value = 0;
        // The instrument's name is offered but not shown.
        if (self->m_source->GetProgress(name, &index, &value))
            self->SetProgress(value);
        ::WaitForSingleObject(self->m_wake, kPollPeriod);
    }
    return 0;
}

int CPluginProgressWnd::FilledWidth(int innerWidth, uint32_t value)
{
    // Multiplies in 64 bits before dividing, so nothing overflows or rounds early. The bar is 170
    // wide, 168 inside its frame: value 50 gives 168 * 50 / 200 = 42 pixels.
    return int(int64_t(innerWidth) * std::min(value, kFull) / kFull);
}

void CPluginProgressWnd::SetProgress(uint32_t value)
{
    // Stored before the window test, so a value set before Create shows at the first paint.
    m_progress = std::min(value, kFull);
    if (m_hWnd == nullptr)
        return;
    // A client DC paints at once from any thread; nothing here waits for the window's thread.
    HDC hdc = ::GetDC(m_hWnd);
    if (hdc == nullptr)
        return;
    CDC dc;
    dc.Attach(hdc);
    PaintTo(dc);
    // Detached first, since the CDC destructor would delete a DC that has to go back through
    // ReleaseDC.
    dc.Detach();
    ::ReleaseDC(m_hWnd, hdc);
}

void CPluginProgressWnd::PaintTo(CDC& dc)
{
    HGDIOBJ oldBrush = dc.SelectObject(&m_brush);
    HGDIOBJ oldPen = dc.SelectObject(&m_pen);
    HGDIOBJ oldFont = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(&m_font) : nullptr;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    dc.Rectangle(&m_box);
    CRect text = m_textRect;
    dc.DrawText(kText, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc.Rectangle(&m_barRect);
    CRect inner = m_barRect;
    inner.DeflateRect(1, 1);
    inner.right = inner.left + FilledWidth(inner.Width(), m_progress);
    if (!inner.IsRectEmpty())
        dc.FillSolidRect(&inner, kBarColour);
    dc.SetBkMode(oldMode);
    if (oldFont != nullptr)
        dc.SelectObject(oldFont);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void CPluginProgressWnd::OnPaint()
{
    CPaintDC dc(this);
    PaintTo(dc);
}

BOOL CPluginProgressWnd::OnEraseBkgnd(CDC* dc)
{
    // PaintTo covers the whole box, so erasing first would only flicker.
    return TRUE;
}

void CPluginProgressWnd::OnDestroy()
{
    StopThread();
    CWnd::OnDestroy();
}
