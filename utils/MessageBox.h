// Message boxes. Every box the system shows goes through ShowMessageBox, so that a
// test can put a recorder in place of the real MessageBox.
#pragma once

#include <windows.h>
#include <string>

// Shows a message box with no owner window and returns its result (IDOK, IDYES, ...).
int ShowMessageBox(const char* text, const char* caption, UINT style);
int ShowMessageBoxStr(const std::string& text, const char* caption, UINT style);

// Replaces the function that shows the box; null puts the real MessageBoxA back.
// Returns the handler that was in place.
typedef int (*PFN_MESSAGEBOX_HANDLER)(const char* text, const char* caption, UINT style);
PFN_MESSAGEBOX_HANDLER SetMessageBoxHandler(PFN_MESSAGEBOX_HANDLER handler);
