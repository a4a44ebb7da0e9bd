// The program's main window: it holds the instrument's editor, sized to it, keeps the
// editor idling from a timer, starts and stops the host's audio, shows the errors the
// audio threads report, and closes only when the instrument agrees.
#pragma once

#include <windows.h>

#include "platform/mfc/MessageMap.h"

class CStandaloneHost;

// Timer that idles the editor, and its period.
constexpr UINT_PTR kEditorIdleTimer = 256;
constexpr UINT kEditorIdleMs = 100;

class CMainFrame : public CWnd
{
public:
    explicit CMainFrame(CStandaloneHost* host);
    ~CMainFrame() override; // the system's menu animation as it was

    // Creates the window with the menu, icon and title of `resourceId`; TRUE when it exists.
    BOOL LoadFrame(UINT resourceId, DWORD style);
    // The class, style and, when the instrument has an editor, the size of the window.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // Starts (true) or stops (false) the idle timer and the host's audio. Before a start
    // the configuration is shown on the first run and when the interface has no device.
    void StartHost(bool start);

protected:
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnHostMessage(WPARAM wParam, LPARAM lParam);
    // "Configuration...": the configuration sheet, with audio stopped around it.
    afx_msg void OnConfiguration();
    // "Exit": the same close as the window's close box, with the instrument's consent.
    afx_msg void OnAppExit();
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    void CheckConfiguration();

    CStandaloneHost* m_host; // not owned
    BOOL m_menuAnimation = FALSE;
    HMENU m_menu = nullptr;
};

// The program's main window, or null.
CMainFrame* GetMainFrame();
