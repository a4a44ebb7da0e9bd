// Pieces shared by the editor's window tests: a message pump, a visible frame, screen
// captures written as PNG files under "screenshots\editor" in the folder the test runs
// in, and the colour of a captured pixel.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "platform/mfc/OleDataSource.h"

class CVexaScrollBar;

namespace edtest {

// Puts a menu tracker in place for one test and brings the previous one back.
class CScopedMenuTracker
{
public:
    explicit CScopedMenuTracker(AfxMenuTracker tracker) : m_previous(AfxSetMenuTracker(std::move(tracker))) {}
    ~CScopedMenuTracker() { AfxSetMenuTracker(std::move(m_previous)); }
    CScopedMenuTracker(const CScopedMenuTracker&) = delete;
    CScopedMenuTracker& operator=(const CScopedMenuTracker&) = delete;

private:
    AfxMenuTracker m_previous;
};

// Puts a drag hook in place for one test and brings the previous one back.
class CScopedDragHook
{
public:
    explicit CScopedDragHook(AfxDragDropHook hook) : m_previous(AfxSetDragDropHook(std::move(hook))) {}
    ~CScopedDragHook() { AfxSetDragDropHook(std::move(m_previous)); }
    CScopedDragHook(const CScopedDragHook&) = delete;
    CScopedDragHook& operator=(const CScopedDragHook&) = delete;

private:
    AfxDragDropHook m_previous;
};

// Puts a modal dialog hook in place for one scope and turns it off after.
class CScopedDialogHook
{
public:
    explicit CScopedDialogHook(AfxDialogHook hook) { AfxSetDialogHook(std::move(hook)); }
    ~CScopedDialogHook() { AfxSetDialogHook(nullptr); }
    CScopedDialogHook(const CScopedDialogHook&) = delete;
    CScopedDialogHook& operator=(const CScopedDialogHook&) = delete;
};

// The editor's stand-in for its floating windows: it records the windows that report
// their closing (UWM_POPUP_CLOSING).
class CPopupOwner : public CWnd
{
public:
    std::vector<HWND> closing;

protected:
    LRESULT OnPopupClosing(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// The texts of a menu's items in order (a separator gives an empty text).
inline std::vector<std::string> MenuTexts(HMENU menu)
{
    std::vector<std::string> texts;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char text[300] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
        texts.push_back(text);
    }
    return texts;
}

void Pump();
// Pumps until `done` holds or `ms` milliseconds have passed; the result of `done`.
template <typename Done> bool PumpUntil(Done done, DWORD ms = 5000)
{
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > ms)
            return false;
        Pump();
        ::Sleep(5);
    }
    return true;
}

// A visible top-level frame of the default class.
bool CreateFrame(CWnd& frame, int width, int height);

// A window's client area as it shows (read from its top-level window's surface, so
// popups over it are not in the picture); the caller deletes the bitmap.
HBITMAP CaptureClient(HWND hwnd);
COLORREF PixelOf(HBITMAP bitmap, int x, int y);
// Writes the bitmap as screenshots\editor\<name>.png; false when it could not.
bool SaveScreenshot(const char* name, HBITMAP bitmap);

// The toolkit scroll bar driven as the mouse drives it (the bar is drawn first, so that
// its parts are laid out): the thumb pressed at its centre, dragged 40 pixels past the
// bar's far end and let go; a press and release at the centre of one of its parts.
void DragScrollThumbPastEnd(CVexaScrollBar* bar);
void ClickScrollPart(CVexaScrollBar* bar, int part);
// Whether the drawn thumb ends where the bar's second arrow begins.
bool ScrollThumbAtEnd(CVexaScrollBar* bar);

} // namespace edtest
