// The small floating window that follows the cursor while source keys are dragged in the
// key map editor, naming the dragged keys and where they will land. A layered, topmost
// tool window at the tooltips' alpha that never takes the focus.
#pragma once

#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Wnd.h"

#include <string>

class CGhostWindow : public CWnd
{
public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 25;
    static constexpr size_t kMaxText = 63;
    static constexpr BYTE kAlpha = 208;

    // Creates the hidden pop-up; false when the window could not be made.
    BOOL CreateGhost();
    // At most 63 characters are kept.
    void SetText(const char* text);
    const std::string& GetText() const { return m_text; }
    void ShowTopmost();
    void Hide() { ShowWindow(SW_HIDE); }
    // Moves the window so that its bottom-right corner lies at the screen point.
    void MoveTo(POINT screenPoint);

protected:
    afx_msg int OnCreate(LPCREATESTRUCT create) { return 0; }
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    std::string m_text;
};
