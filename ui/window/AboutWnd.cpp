/*
 * Shows a layered popup whose opacity a timer raises from zero, and draws its content afresh on
 * each paint. The constructor loads fonts and pictures, Create shows the window and starts the
 * timer, and Paint fetches the product block through the host callback and turns it into title and
 * body text. The window does not destroy itself: a click or loss of focus ends in one posted
 * message to the editor.
 */
#include "ui/window/AboutWnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gdiplus.h>

#include "engine/core/base/EngineRecords.h"
#include "ui/window/BufferedPaint.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/Fonts.h"

namespace {

// The product's full title, shown in place of its short name.
constexpr char kProductShortName[] = "VXI";
constexpr char kProductTitle[] = "VXI Software Sampler";

constexpr char kLegalNotices[] =
    "Copyright (C) Korvel. All rights reserved.\n"
    "\n"
    "This program is protected by copyright law and international treaties. Copying or "
    "distributing it, or any part of it, without the maker's written permission is "
    "prohibited.\n"
    "\n"
    "The sample content is licensed to its owner for making music. It may not be resold, "
    "shared or passed on as samples in any form.";

// A positive height asks GDI for the cell height, internal leading included. The caller owns the
// font and must delete it.
HFONT MakeFont(int height)
{
    return ::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                         toolkit::UsableFaceA("Arial"));
}

} // namespace

BEGIN_MESSAGE_MAP(CAboutWnd, CWnd)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CAboutWnd::CAboutWnd(PFN_EDITOR_HOST_CALLBACK hostCallback, CXSInstance* context)
    : m_hostCallback(hostCallback), m_context(context)
{
    m_titleFont = MakeFont(kTitleFontHeight);
    m_bodyFont = MakeFont(kBodyFontHeight);
    // Both pictures come from the library's own resources.
    m_background = static_cast<HBITMAP>(
        ::LoadImageA(AfxGetResourceHandle(), kBackgroundName, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    m_overlay.LoadFromModule(kOverlayName, L"PNG", false);
}

CAboutWnd::~CAboutWnd()
{
    if (m_background != nullptr)
        ::DeleteObject(m_background);
    if (m_titleFont != nullptr)
        ::DeleteObject(m_titleFont);
    if (m_bodyFont != nullptr)
        ::DeleteObject(m_bodyFont);
}

BOOL CAboutWnd::Create(const RECT& rect, CWnd* editor)
{
    m_editor = AfxHwndOf(editor);
    if (!CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, kWindowName, WS_POPUP, rect,
                  editor, 0))
        return FALSE;
    // Shown fully transparent; the fade brings it in.
    m_alpha = 0;
    // A layered window stays invisible until its attributes are set, and setting them before
    // ShowWindow keeps an opaque first frame from flashing up.
    ApplyAlpha();
    ShowWindow(SW_SHOW);
    SetTimer(kFadeTimer, kFadePeriod);
    return TRUE;
}

std::string CAboutWnd::TitleOf(const tProductInfo* info)
{
    if (info == nullptr)
        return {};
    // The name field need not end in a zero.
    std::string name(info->szProductName, strnlen(info->szProductName, sizeof(info->szProductName)));
    if (lstrcmpiA(name.c_str(), kProductShortName) == 0)
        return kProductTitle;
    return name;
}

std::string CAboutWnd::BodyOf(const tProductInfo* info)
{
    std::string body;
    if (info != nullptr) {
        char version[96];
        std::snprintf(version, sizeof(version), "VXI Engine version (%d.%d.%d.%d)",
                      static_cast<int>(info->dwEngineVersion[0]), static_cast<int>(info->dwEngineVersion[1]),
                      static_cast<int>(info->dwEngineVersion[2]), static_cast<int>(info->dwEngineVersion[3]));
        body = std::string(version) + "\n\n";
    }
    return body + kLegalNotices;
}

const tProductInfo* CAboutWnd::GetProductInfo() const
{
    if (m_hostCallback == nullptr)
        return nullptr;
    // The callback gets the address of this pointer, cast to char*, as the place for its answer.
    // Starting from null means that an unanswered request reads as no block, which TitleOf and
    // BodyOf accept.
    const tProductInfo* info = nullptr;
    m_hostCallback(m_context, kEditorGetProductInfo, reinterpret_cast<char*>(&info), 0, 0);
    return info;
}

void CAboutWnd::ApplyAlpha()
{
    ::SetLayeredWindowAttributes(m_hWnd, kColourKey, static_cast<BYTE>(m_alpha), LWA_ALPHA | LWA_COLORKEY);
}

void CAboutWnd::OnTimer(UINT_PTR id)
{
    if (id != kFadeTimer)
        return;
    // The steps run 25, 50 and so on to 250, and the eleventh is capped at 255, about a third of a
    // second in all. Without the cap 275 would wrap to 19 in ApplyAlpha's BYTE cast.
    m_alpha = std::min(kOpaque, m_alpha + kFadeStep);
    ApplyAlpha();
    if (m_alpha >= kOpaque)
        KillTimer(kFadeTimer);
}

void CAboutWnd::OnLButtonDown(UINT flags, CPoint point)
{
    AskToClose();
}

void CAboutWnd::OnKillFocus(CWnd* newWnd)
{
    AskToClose();
}

void CAboutWnd::AskToClose()
{
    // Once: the editor's destroying the window takes the focus away again.
    if (m_closeAsked || m_editor == nullptr)
        return;
    // Set before the message goes out and not cleared again, so a click followed by the loss of
    // focus sends one request. Posting lets the current handler return before the editor acts.
    m_closeAsked = true;
    ::PostMessage(m_editor, UWM_SHOW_ABOUT, 0, 0);
}

void CAboutWnd::OnPaint()
{
    PaintBuffered(m_hWnd, [this](HDC dc, const RECT& client) { Paint(dc, client); });
}

void CAboutWnd::Paint(HDC dc, const RECT& client)
{
    // OnEraseBkgnd erases nothing, so this fill has to cover the whole client area, also where the
    // picture is missing or smaller.
    HBRUSH fill = ::CreateSolidBrush(kPlainFill);
    ::FillRect(dc, &client, fill);
    ::DeleteObject(fill);
    if (m_background != nullptr)
        DrawBitmapAtOrigin(dc, m_background, client);

    const tProductInfo* info = GetProductInfo();
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    const RECT text{client.left + kSideMargin, client.top + kTopMargin, client.right - kSideMargin,
                    client.bottom - kTopMargin};
    // The old font goes back in after the text, since GDI does not delete a font that is still
    // selected into a device context.
    HGDIOBJ oldFont = ::SelectObject(dc, m_titleFont);
    RECT title{text.left, text.top, text.right, text.top + kTitleHeight};
    const std::string titleText = TitleOf(info);
    ::DrawTextA(dc, titleText.c_str(), -1, &title, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, m_bodyFont);
    // With the margins and heights given, the title takes 15 to 35 pixels from the top and the
    // body starts at 45.
    RECT body{text.left, title.bottom + kTitleGap, text.right, text.bottom};
    const std::string bodyText = BodyOf(info);
    ::DrawTextA(dc, bodyText.c_str(), -1, &body, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);

    if (Gdiplus::Bitmap* overlay = m_overlay.GetImage()) {
        const auto w = static_cast<int>(overlay->GetWidth());
        const auto h = static_cast<int>(overlay->GetHeight());
        Gdiplus::Graphics graphics(dc);
        // Giving width and height draws the picture pixel for pixel, where GDI+ would otherwise
        // scale it by its resolution. In a 400 by 300 client area a 100 by 40 picture lands at
        // 300, 260, over any text there.
        graphics.DrawImage(overlay, Gdiplus::Rect(client.right - w, client.bottom - h, w, h));
    }
}
