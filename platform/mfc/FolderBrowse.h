// The system's folder browser (file-system folders only), opened at a folder.
#pragma once

#include <windows.h>

#include <string>

// Shows the browser titled `title` over `owner`, with `start` selected when it names a
// folder. True with the chosen folder (without a trailing backslash, except for a
// drive's root) in `chosen`; false when the user cancelled or chose no file-system folder.
bool AfxBrowseForFolder(HWND owner, const char* title, const char* start, std::string& chosen);

// Called instead of the system's browser while set, with the same arguments; for tests.
typedef bool (*PFN_BROWSE_FOR_FOLDER)(HWND owner, const char* title, const char* start, std::string& chosen);
void AfxSetBrowseForFolderHook(PFN_BROWSE_FOR_FOLDER hook);
