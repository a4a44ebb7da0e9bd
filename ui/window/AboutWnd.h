// The about window: a borderless popup that fades in over the editor and shows the
// product's name, the engine version and the product's legal notices on a background
// picture, with the maker's mark in its bottom-right corner.
//
// The editor opens and closes it on UWM_SHOW_ABOUT (the toolbar's "About VXI..." asks
// for it). The window itself only asks to be closed: a click in it, or the loss of the
// keyboard focus, posts UWM_SHOW_ABOUT with 0 to the editor, once.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/Mfc.h"
#include "plugin/VendorProtocol.h"
#include "ui/toolkit/BitmapResLoader.h"

class CXSInstance;
struct tProductInfo;

class CAboutWnd : public CWnd
{
public:
    static constexpr UINT_PTR kFadeTimer = 1000;
    static constexpr UINT kFadePeriod = 30; // ms
    static constexpr int kFadeStep = 25;
    static constexpr int kOpaque = 255;
    // Pixels of this colour are see-through (the background's rounded corners).
    static constexpr COLORREF kColourKey = RGB(255, 0, 0);
    // What stands in for a missing background picture.
    static constexpr COLORREF kPlainFill = RGB(0x3C, 0x28, 0x50);
    // The text area: the client area less these margins.
    static constexpr int kSideMargin = 20;
    static constexpr int kTopMargin = 15;
    static constexpr int kTitleHeight = 20;
    static constexpr int kTitleGap = 10;
    static constexpr int kTitleFontHeight = 18;
    static constexpr int kBodyFontHeight = 11;
    static constexpr const char* kWindowName = "AboutWnd";
    static constexpr const char* kBackgroundName = "IDB_About";
    static constexpr const wchar_t* kOverlayName = L"IDB_AboutOverlay_KORVEL.PNG";

    CAboutWnd(PFN_EDITOR_HOST_CALLBACK hostCallback, CXSInstance* context);
    ~CAboutWnd() override;
    CAboutWnd(const CAboutWnd&) = delete;
    CAboutWnd& operator=(const CAboutWnd&) = delete;

    using CWnd::Create;
    // The layered, topmost tool popup at `rect` (screen coordinates), owned by `editor`,
    // shown fully transparent; the fade timer starts.
    BOOL Create(const RECT& rect, CWnd* editor);

    int GetAlpha() const { return m_alpha; }
    bool HasBackground() const { return m_background != nullptr; }
    bool HasOverlay() const { return m_overlay.GetImage() != nullptr; }

    // The title for a product-information block: its product name, or the product's
    // full title when that name is "VXI" (any case); empty without a block.
    static std::string TitleOf(const tProductInfo* info);
    // The body: the engine version line from the block (none without a block), a blank
    // line, then the legal notices.
    static std::string BodyOf(const tProductInfo* info);

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnKillFocus(CWnd* newWnd);
    DECLARE_MESSAGE_MAP()

private:
    // The block through the host callback (code 3); null when there is none.
    const tProductInfo* GetProductInfo() const;
    void Paint(HDC dc, const RECT& client);
    void ApplyAlpha();
    void AskToClose();

    PFN_EDITOR_HOST_CALLBACK m_hostCallback;
    CXSInstance* m_context;
    HWND m_editor = nullptr;
    HBITMAP m_background = nullptr;
    CBitmapResLoader m_overlay;
    HFONT m_titleFont = nullptr;
    HFONT m_bodyFont = nullptr;
    int m_alpha = 0;
    bool m_closeAsked = false;
};
