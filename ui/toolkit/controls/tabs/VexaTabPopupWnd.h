// A small floating tool window that holds a page torn off a tab control. It cannot be
// closed by the user, paints no background of its own (the page covers it) and keeps
// the page it holds sized to its client area.
#pragma once

#include "platform/mfc/Mfc.h"

class CVexaTabPopupWnd : public CWnd
{
public:
    CVexaTabPopupWnd() = default;
    ~CVexaTabPopupWnd() override;

    // A visible tool window at rect (screen coordinates), owned by the thread's main
    // window when there is one.
    BOOL CreatePopup(const RECT& rect);
    // Makes page the window's child and sizes it to the client area; null holds nothing.
    void SetChild(CWnd* page);
    CWnd* GetChild() const { return m_child; }
    bool IsMoving() const { return m_moving; }

protected:
    afx_msg void OnClose();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg LRESULT OnEnterSizeMove(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnExitSizeMove(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void FitChild();

    CWnd* m_child = nullptr;
    bool m_moving = false;
};
