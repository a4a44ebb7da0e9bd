// CMenu: an owner of one menu handle, for the pop-up menus the editors build on the fly.
//
// Every pop-up menu is tracked through one process-wide function. By default it is the
// system's TrackPopupMenu; tests replace it to look at the built menu and answer a
// choice, since a real pop-up menu runs its own modal loop until the user picks.
#pragma once

#include "platform/mfc/Wnd.h"

#include <functional>

class CMenu
{
public:
    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    // Destroys the menu unless it was detached.
    ~CMenu() { DestroyMenu(); }

    HMENU m_hMenu = nullptr;

    HMENU GetSafeHmenu() const { return m_hMenu; }
    // A wrapper of a menu this code does not own, valid until the next call on this
    // thread; null for a null handle.
    static CMenu* FromHandle(HMENU menu);
    operator HMENU() const { return m_hMenu; }

    BOOL CreatePopupMenu();
    BOOL Attach(HMENU menu);
    // Lets go of the handle without destroying the menu (a parent menu owns its pop-ups).
    HMENU Detach();
    // Destroys the menu and the pop-ups it holds.
    BOOL DestroyMenu();

    // flags: MF_STRING, MF_SEPARATOR, MF_POPUP (idOrPopup is the pop-up's handle),
    // MF_GRAYED, MF_CHECKED, ...
    BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, LPCTSTR text = nullptr);
    BOOL SetMenuDefaultItem(UINT item, BOOL byPosition = FALSE);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    UINT GetMenuState(UINT item, UINT flags) const;
    int GetMenuString(UINT item, LPTSTR text, int capacity, UINT flags) const;
    HMENU GetSubMenu(int position) const;

    // Shows the menu at (x, y) in screen coordinates for `owner`. With TPM_RETURNCMD it
    // answers the chosen item's id, 0 when the menu was dismissed; without it the choice
    // goes to the owner as WM_COMMAND and the answer is nonzero on success.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT excluded = nullptr);
};

// The function every pop-up menu is tracked with: (menu, TPM_* flags, screen x, screen
// y, owner) -> the id chosen, 0 for none.
using AfxMenuTracker = std::function<UINT(HMENU menu, UINT flags, int x, int y, HWND owner)>;

// Installs a tracker and answers the one it replaces; an empty tracker brings back the
// system's own menu.
AfxMenuTracker AfxSetMenuTracker(AfxMenuTracker tracker);
