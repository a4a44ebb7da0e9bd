// Shared pieces of the rule editor and template dialog tests: the dialog hook and menu
// tracker put in place for one test, a picture of a top-level window, and what a test
// does to a dialog's controls.
#pragma once

#include "platform/mfc/Mfc.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <string>

namespace ruletest {

class ScopedDialogHook
{
public:
    explicit ScopedDialogHook(AfxDialogHook hook) : m_previous(AfxSetDialogHook(std::move(hook))) {}
    ~ScopedDialogHook() { AfxSetDialogHook(std::move(m_previous)); }
    ScopedDialogHook(const ScopedDialogHook&) = delete;
    ScopedDialogHook& operator=(const ScopedDialogHook&) = delete;

private:
    AfxDialogHook m_previous;
};

class ScopedMenuTracker
{
public:
    explicit ScopedMenuTracker(AfxMenuTracker tracker) : m_previous(AfxSetMenuTracker(std::move(tracker))) {}
    ~ScopedMenuTracker() { AfxSetMenuTracker(std::move(m_previous)); }
    ScopedMenuTracker(const ScopedMenuTracker&) = delete;
    ScopedMenuTracker& operator=(const ScopedMenuTracker&) = delete;

private:
    AfxMenuTracker m_previous;
};

// Which template a dialog was made from.
inline bool IsTemplate(const CDialog& dialog, unsigned id)
{
    return dialog.GetTemplateName() == MAKEINTRESOURCE(id);
}

inline std::string TextOf(HWND hwnd)
{
    char text[512] = {};
    ::GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

inline void SetText(const CWnd& dialog, int id, const char* text)
{
    ::SetWindowTextA(::GetDlgItem(dialog.m_hWnd, id), text);
}

inline void Press(const CWnd& dialog, int id)
{
    ::SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, id)));
}

// Writes a picture of a shown window's client area, as the screen has it, to
// screenshots\rules\<name>.png; false when it could not be written.
bool SaveWindowPicture(HWND hwnd, const char* name);

// Writes a toolkit panel's picture as its back buffer holds it (its client area) to
// screenshots\rules\<name>.png; false when it could not be written.
bool SavePanelPicture(const CXS3BaseWnd& panel, const char* name);

// True when every child of the window lies inside its client area.
bool ChildrenInside(HWND hwnd);

// The colour of a window's pixel at client point (x, y), taken from the screen.
COLORREF ScreenPixel(HWND hwnd, int x, int y);

// Dark pixels (text) on the screen in the upper half of the drag ghost window, on every
// second row of its first lines.
int GhostTextPixels(HWND ghost);

} // namespace ruletest
