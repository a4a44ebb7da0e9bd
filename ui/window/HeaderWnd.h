// The header strip at the top of the editor window: the product logo bitmap with the
// header's overlay picture stretched over it and a grey line along the bottom row.
#pragma once

#include "platform/mfc/Mfc.h"
#include "ui/toolkit/BitmapResLoader.h"

class CXSInstance;

class CHeaderWnd : public CWnd
{
public:
    explicit CHeaderWnd(CXSInstance* context);
    ~CHeaderWnd() override;
    CHeaderWnd(const CHeaderWnd&) = delete;
    CHeaderWnd& operator=(const CHeaderWnd&) = delete;

    void BeginModalState() override { CWnd::BeginModalState(); }
    void EndModalState() override { CWnd::EndModalState(); }
    using CWnd::Create;
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);

    bool HasLogo() const { return m_logo != nullptr; }
    bool HasOverlay() const { return m_overlay.GetImage() != nullptr; }

    // Colour of the bottom line, and what stands in for a missing logo.
    static constexpr COLORREF kLineColour = RGB(128, 128, 128);
    static constexpr COLORREF kNoLogoColour = RGB(24, 24, 30);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    void Paint(HDC dc, const RECT& client);

    CXSInstance* m_context;
    HBITMAP m_logo = nullptr;
    CBitmapResLoader m_overlay;
};
