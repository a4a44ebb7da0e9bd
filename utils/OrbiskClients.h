// Editor windows as clients of the outside sound-database browser. The browser finds
// the windows it may send instruments to under HKCU "Software\Korvel\Orbisk\Clients":
// up to 26 values named "A" to "Z", each a 4-byte binary window handle.
#pragma once

#include <windows.h>

// Message that tells the browser to read its client list again (both parameters 0).
constexpr UINT kOrbiskClientsChanged = 0xA710;
// Title of the browser's top-level window (the name and three blanks).
constexpr const char kOrbiskWindowTitle[] = "Orbisk   ";

// Records the window under one letter: the letter it already holds, else the first
// free one (entries of windows that no longer exist are removed on the way, as are
// further entries of this window). Returns true when the window holds a letter at the
// end; false for a window that does not exist or when all 26 letters hold live windows.
bool RegisterOrbiskClient(HWND window);

// Removes the window's entries and those of windows that no longer exist.
void UnregisterOrbiskClient(HWND window);
