/*
 * Wraps GDI handles so that each creator passes its new handle to CGdiObject::Attach, which frees
 * the previous object and reports failure when the new handle is null. Device contexts follow
 * another rule: CDC deletes a handle in its destructor only when m_owned is set, which
 * CreateCompatibleDC alone does. The paint and client classes borrow theirs through Attach and
 * give the DC back by the call that matches how they got it.
 */
#include "platform/mfc/Gdi.h"
#include "platform/mfc/Wnd.h"
#include "platform/mfc/ModuleState.h"

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    // A failed creation arrives here as null, so the object already held survives it.
    if (object == nullptr)
        return FALSE;
    DeleteObject();
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject()
{
    if (m_hObject == nullptr)
        return FALSE;
    BOOL ok = ::DeleteObject(m_hObject);
    // Forgotten even when the system refuses the deletion, so the destructor does not try again.
    m_hObject = nullptr;
    return ok;
}

BOOL CFont::CreatePointFont(int pointSizeTenths, LPCTSTR faceName, CDC* dc)
{
    LOGFONT font{};
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpyn(font.lfFaceName, faceName, LF_FACESIZE);
    // Tenths of a point to pixels on the target device: 720 tenths to the inch.
    HDC screen = dc != nullptr ? dc->m_hDC : ::GetDC(nullptr);
    // A negative height asks for character height, not cell height: 120 tenths at 96 pixels per
    // inch give -(120 * 96 / 720) = -16.
    font.lfHeight = -MulDiv(pointSizeTenths, ::GetDeviceCaps(screen, LOGPIXELSY), 720);
    if (dc == nullptr)
        ::ReleaseDC(nullptr, screen);
    return CreateFontIndirect(&font);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font)
{
    return Attach(::CreateFontIndirect(font));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCTSTR faceName)
{
    return Attach(::CreateFont(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                               charSet, outPrecision, clipPrecision, quality, pitchAndFamily, faceName));
}

BOOL CPen::CreatePen(int style, int width, COLORREF colour)
{
    return Attach(::CreatePen(style, width, colour));
}

BOOL CBitmap::LoadBitmap(LPCTSTR resourceName)
{
    return Attach(::LoadBitmap(AfxGetResourceHandle(), resourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

int CBitmap::GetBitmap(BITMAP* info) const
{
    return m_hObject != nullptr ? ::GetObject(m_hObject, sizeof(BITMAP), info) : 0;
}

CSize CBitmap::GetSize() const
{
    BITMAP info{};
    if (GetBitmap(&info) == 0)
        return {};
    return {info.bmWidth, info.bmHeight};
}

BOOL CBrush::CreateSolidBrush(COLORREF colour)
{
    return Attach(::CreateSolidBrush(colour));
}

CDC::~CDC()
{
    if (m_owned)
        DeleteDC();
}

BOOL CDC::Attach(HDC dc)
{
    if (dc == nullptr)
        return FALSE;
    m_hDC = dc;
    m_owned = false;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC dc = m_hDC;
    m_hDC = nullptr;
    m_owned = false;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    // Made before the old DC goes, so dc may be this very object, and a failure leaves the current
    // handle in place. A null dc gives a memory DC that matches the screen.
    HDC made = ::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : nullptr);
    if (made == nullptr)
        return FALSE;
    // A borrowed handle is just replaced; its owner still has to release it.
    if (m_owned)
        DeleteDC();
    m_hDC = made;
    m_owned = true;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (m_hDC == nullptr)
        return FALSE;
    BOOL ok = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_owned = false;
    return ok;
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour)
{
    // The opaque background of ExtTextOut fills without making a brush.
    COLORREF old = ::SetBkColor(m_hDC, colour);
    ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

CSize CDC::GetTextExtent(LPCTSTR text, int count) const
{
    SIZE size{};
    ::GetTextExtentPoint32(m_hDC, text, count, &size);
    return size;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd)
{
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // Clears the handle that EndPaint has ended before the base destructor runs.
    Detach();
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr)
{
    // A null window gives the DC of the whole screen.
    Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}
