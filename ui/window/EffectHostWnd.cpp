#include "ui/window/EffectHostWnd.h"

BEGIN_MESSAGE_MAP(CEffectHostWnd, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CEffectHostWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    // The class is this module's own: registered once, the window then joins the window
    // layer's procedure when it is made.
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA existing{};
    if (!::GetClassInfoA(instance, kClassName, &existing)) {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &::DefWindowProcA;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        if (::RegisterClassA(&wc) == 0)
            return FALSE;
    }
    // Views overlap: a sibling above must not be painted over by one below.
    return CWnd::Create(kClassName, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, id);
}

BOOL CEffectHostWnd::OnEraseBkgnd(CDC* dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HBRUSH fill = ::CreateSolidBrush(kFill);
    ::FillRect(dc->GetSafeHdc(), &client, fill);
    ::DeleteObject(fill);
    return TRUE;
}
