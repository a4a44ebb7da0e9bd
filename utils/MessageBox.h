// Message boxes. Every box the system shows goes through ShowMessageBox, so that a
// test can put a recorder in place of the real MessageBox.
#pragma once

#include <windows.h>
#include <string>

// Shows a message box with no owner window and returns its result (IDOK, IDYES, ...).
// A box given no caption carries the default caption below.
int ShowMessageBox(const char* text, const char* caption, UINT style);
int ShowMessageBoxStr(const std::string& text, const char* caption, UINT style);

// Replaces the function that shows the box; null puts the real MessageBoxA back.
// Returns the handler that was in place.
typedef int (*PFN_MESSAGEBOX_HANDLER)(const char* text, const char* caption, UINT style);
PFN_MESSAGEBOX_HANDLER SetMessageBoxHandler(PFN_MESSAGEBOX_HANDLER handler);

// The caption of the boxes this binary shows without one of their own: the name of the
// application the binary is (its application object sets it as it starts). Empty until
// set; null sets it empty again.
void SetDefaultMessageBoxCaption(const char* caption);
