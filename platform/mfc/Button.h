// Push buttons: the system's button control, and the owner-drawn button that shows a
// bitmap per state. An owner-drawn button draws itself: its parent reflects WM_DRAWITEM
// back to it (ON_WM_DRAWITEM_REFLECT).
#pragma once

#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Wnd.h"

class CButton : public CWnd
{
public:
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, pushed); }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }

    // Draws an owner-drawn button; the base draws nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT item) {}

protected:
    DECLARE_MESSAGE_MAP()
};

// A button drawn from up to four bitmaps: up, down (pressed), focused and disabled.
// The up bitmap is required; a missing one of the others falls back to the up image.
// The control must carry BS_OWNERDRAW (from the template or Create).
class CBitmapButton : public CButton
{
public:
    BOOL LoadBitmaps(UINT up, UINT down = 0, UINT focus = 0, UINT disabled = 0);
    BOOL LoadBitmaps(LPCTSTR up, LPCTSTR down = nullptr, LPCTSTR focus = nullptr, LPCTSTR disabled = nullptr);
    // Sizes the button to its up bitmap.
    void SizeToContent();
    void DrawItem(LPDRAWITEMSTRUCT item) override;

    CBitmap m_bitmap;
    CBitmap m_bitmapSel;
    CBitmap m_bitmapFocus;
    CBitmap m_bitmapDisabled;
};
