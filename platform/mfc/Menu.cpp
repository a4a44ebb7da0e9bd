/*
 * Owns a menu handle and forwards menu calls to the system. Handles enter through CreatePopupMenu
 * or Attach and leave through Detach or DestroyMenu, while FromHandle lends out a per-thread
 * wrapper that never destroys its menu. TrackPopupMenu shows the system's menu unless a tracker
 * has been installed, in which case the tracker makes the choice and the result is delivered the
 * same way.
 */
#include "platform/mfc/Menu.h"

#include <utility>

namespace {

// Menus are built and tracked on the user-interface thread; the tracker is replaced only
// by tests, between menus.
AfxMenuTracker& Tracker()
{
    // Starts out empty, which TrackPopupMenu takes as the system's own menu.
    static AfxMenuTracker tracker;
    return tracker;
}

} // namespace

AfxMenuTracker AfxSetMenuTracker(AfxMenuTracker tracker)
{
    return std::exchange(Tracker(), std::move(tracker));
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    // Lets go of the handle when the thread ends instead of destroying the menu.
    struct tTemporary
    {
        CMenu menu;
        ~tTemporary() { menu.Detach(); }
    };
    thread_local tTemporary temporary;
    if (menu == nullptr)
        return nullptr;
    // Set directly because Attach refuses once a handle is held; pointers handed out earlier on
    // this thread now see this menu.
    temporary.menu.m_hMenu = menu;
    return &temporary.menu;
}

BOOL CMenu::CreatePopupMenu()
{
    // Overwriting a held handle would leak its menu, so the caller must detach or destroy it
    // first.
    if (m_hMenu != nullptr)
        return FALSE;
    m_hMenu = ::CreatePopupMenu();
    return m_hMenu != nullptr;
}

BOOL CMenu::Attach(HMENU menu)
{
    if (menu == nullptr || m_hMenu != nullptr)
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    return std::exchange(m_hMenu, nullptr);
}

BOOL CMenu::DestroyMenu()
{
    if (m_hMenu == nullptr)
        return FALSE;
    // The member is cleared as the handle is passed on, so the destructor can't destroy the same
    // menu twice.
    return ::DestroyMenu(std::exchange(m_hMenu, nullptr));
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCTSTR text)
{
    return ::AppendMenu(m_hMenu, flags, idOrPopup, text);
}

BOOL CMenu::SetMenuDefaultItem(UINT item, BOOL byPosition)
{
    return ::SetMenuDefaultItem(m_hMenu, item, static_cast<UINT>(byPosition));
}

UINT CMenu::GetMenuItemCount() const
{
    const int count = ::GetMenuItemCount(m_hMenu);
    // The system answers -1 on failure, which would turn into a huge unsigned count.
    return count > 0 ? static_cast<UINT>(count) : 0;
}

UINT CMenu::GetMenuItemID(int position) const
{
    return ::GetMenuItemID(m_hMenu, position);
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    return ::GetMenuState(m_hMenu, item, flags);
}

int CMenu::GetMenuString(UINT item, LPTSTR text, int capacity, UINT flags) const
{
    return ::GetMenuString(m_hMenu, item, text, capacity, flags);
}

HMENU CMenu::GetSubMenu(int position) const
{
    return ::GetSubMenu(m_hMenu, position);
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT excluded)
{
    HWND ownerHwnd = AfxHwndOf(owner);
    const AfxMenuTracker& tracker = Tracker();
    if (!tracker) {
        TPMPARAMS params{};
        params.cbSize = sizeof(params);
        if (excluded != nullptr)
            params.rcExclude = *excluded;
        return ::TrackPopupMenuEx(m_hMenu, flags, x, y, ownerHwnd, excluded != nullptr ? &params : nullptr);
    }
    // The excluded rectangle isn't passed on to the tracker.
    const UINT chosen = tracker(m_hMenu, flags, x, y, ownerHwnd);
    if ((flags & TPM_RETURNCMD) != 0)
        return static_cast<BOOL>(chosen);
    // As the system's menu does: the choice reaches the owner as a menu command.
    if (chosen != 0 && ownerHwnd != nullptr)
        ::PostMessage(ownerHwnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    // Nonzero even when nothing was chosen; a posted command is handled later, when the owner's
    // thread next takes messages from its queue.
    return TRUE;
}
