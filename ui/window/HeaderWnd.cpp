#include "ui/window/HeaderWnd.h"

#include <gdiplus.h>

#include "ui/window/BufferedPaint.h"

BEGIN_MESSAGE_MAP(CHeaderWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CHeaderWnd::CHeaderWnd(CXSInstance* context) : m_context(context)
{
    // Both come from the library's own resources (the entry layer put its resource
    // context in force).
    m_logo = static_cast<HBITMAP>(
        ::LoadImageA(AfxGetResourceHandle(), "IDB_ProductLogo", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    m_overlay.LoadFromModule(L"RES\\PNGS\\HEADEROVERLAY_PBVEXA.PNG", L"PNG", false);
}

CHeaderWnd::~CHeaderWnd()
{
    if (m_logo != nullptr)
        ::DeleteObject(m_logo);
}

BOOL CHeaderWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(nullptr, TEXT("HeaderWnd"), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, parent,
                        id);
}

void CHeaderWnd::OnPaint()
{
    // Drawn off screen and copied in one go, so the overlay never flickers over the logo.
    PaintBuffered(m_hWnd, [this](HDC dc, const RECT& client) { Paint(dc, client); });
}

void CHeaderWnd::Paint(HDC dc, const RECT& client)
{
    if (m_logo != nullptr) {
        DrawBitmapAtOrigin(dc, m_logo, client);
    } else {
        HBRUSH fill = ::CreateSolidBrush(kNoLogoColour);
        ::FillRect(dc, &client, fill);
        ::DeleteObject(fill);
    }
    if (Gdiplus::Bitmap* overlay = m_overlay.GetImage()) {
        Gdiplus::Graphics graphics(dc);
        graphics.DrawImage(overlay, Gdiplus::Rect(0, 0, client.right, client.bottom));
    }
    HPEN pen = ::CreatePen(PS_SOLID, 1, kLineColour);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    ::MoveToEx(dc, 0, client.bottom - 1, nullptr);
    ::LineTo(dc, client.right, client.bottom - 1);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
}
