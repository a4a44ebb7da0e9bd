// The splash window shown while the program starts: a borderless pop-up that paints one
// bitmap, centred on the screen. At most one exists at a time; it deletes itself when its
// window is destroyed.
#pragma once

#include <windows.h>

#include "platform/mfc/MessageMap.h"

class CSplashWnd : public CWnd
{
public:
    // Allows (or forbids) the splash for the rest of the start-up.
    static void EnableSplashScreen(bool enable) { s_enabled = enable; }
    // Shows the bitmap when the splash is enabled and none is shown yet.
    static void ShowSplashScreen(HBITMAP bitmap, CWnd* parent);
    // Destroys the splash window, when one exists, and updates the main window.
    static void HideSplashScreen();
    // The window shown now, or null.
    static CSplashWnd* GetSplash() { return s_splash; }

protected:
    CSplashWnd() = default;
    ~CSplashWnd() override;

    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnPaint();
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    BOOL Create(HBITMAP bitmap, CWnd* parent);

    HBITMAP m_bitmap = nullptr; // not owned
    static CSplashWnd* s_splash;
    static bool s_enabled;
};
