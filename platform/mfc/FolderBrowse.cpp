/*
 * Runs the shell's modal folder browser and turns the picked item into a path, unless a hook is
 * set, which then answers instead. The start folder travels through the lParam of BROWSEINFO to
 * the callback, which selects it once the window exists.
 */
#include "platform/mfc/FolderBrowse.h"

#include <shlobj.h>

namespace {

PFN_BROWSE_FOR_FOLDER g_browseHook = nullptr;

int CALLBACK SelectStart(HWND hwnd, UINT message, LPARAM lParam, LPARAM data)
{
    (void)lParam;
    // TRUE says that data is a path string, not an item list; zero means no start folder was
    // given.
    if (message == BFFM_INITIALIZED && data != 0)
        ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

} // namespace

void AfxSetBrowseForFolderHook(PFN_BROWSE_FOR_FOLDER hook)
{
    g_browseHook = hook;
}

bool AfxBrowseForFolder(HWND owner, const char* title, const char* start, std::string& chosen)
{
    if (g_browseHook != nullptr)
        return g_browseHook(owner, title, start, chosen);
    char display[MAX_PATH] = {};
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = &SelectStart;
    info.lParam = reinterpret_cast<LPARAM>(start != nullptr && start[0] != 0 ? start : nullptr);
    LPITEMIDLIST item = ::SHBrowseForFolderA(&info);
    if (item == nullptr)
        return false;
    char path[MAX_PATH] = {};
    const bool isFolder = ::SHGetPathFromIDListA(item, path) != FALSE;
    ::CoTaskMemFree(item);
    if (!isFolder || path[0] == 0)
        return false;
    // Written here only on success, so a cancel leaves the caller's string alone.
    chosen = path;
    // "C:\" keeps its backslash: without it the name is the drive's current folder.
    if (chosen.size() > 3 && chosen.back() == '\\')
        chosen.pop_back();
    return true;
}
