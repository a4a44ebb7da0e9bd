// The editor's floating tool windows (the loaded-instruments window, the preset
// organiser): a window with a small caption and a sizing border that lives inside the
// editor as its child, under the editor's id for it. It stays inside the editor's
// rectangle while the user moves or sizes it, tells the editor when it closes
// (UWM_POPUP_CLOSING with the window's handle), and deletes itself once destroyed.
#pragma once

#include "platform/mfc/Mfc.h"

class CEditorFloatingWnd : public CWnd
{
public:
    CWnd* GetOwnerWnd() const { return m_owner; }

protected:
    // Makes the window titled `title` at `rect` (the owner's client coordinates) as a
    // child of the owner with id `id`, not yet shown. False when no window was made.
    BOOL CreateFloating(LPCTSTR title, const RECT& rect, CWnd* owner, UINT id);

    afx_msg void OnMoving(UINT side, LPRECT rect);
    afx_msg void OnSizing(UINT edge, LPRECT rect);
    afx_msg void OnClose();
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    // The owner's rectangle in screen coordinates; false without an owner.
    bool GetOwnerRect(RECT* rect) const;

    CWnd* m_owner = nullptr;
};
