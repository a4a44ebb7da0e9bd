// Waiting, a bounded time, until what a test is about to read from a window or from the
// screen has been drawn. A window paints when its thread gets to the WM_PAINT, and Wine
// hands what a window drew to the X server only when a thread of the process finds its
// queue idle; the X server shows it later still, and later the busier the processors
// are. A pixel read before then is the picture before: black, white or stale.
#pragma once

#include <windows.h>

#include <string>

namespace shot {

// How long a window may take to be drawn before the test that waits for it fails.
constexpr DWORD kDrawnWaitMs = 15000;

// Waits until the top-level window of wnd and every visible window inside it have
// nothing left to paint (this thread's windows are painted at once; another thread's
// paint on their own thread) and what they drew has been handed to the X server. False
// when that takes longer than kDrawnWaitMs, with the windows still waiting in *why.
bool WaitUntilDrawn(HWND wnd, std::string* why = nullptr);

// Waits until the screen over the area shows what the visible top-level windows over it
// drew: the client area of each, where no window above it covers it, pixel for pixel
// (a layered window's colour key shows what lies beneath, so those pixels are not
// compared). False when it still differs after kDrawnWaitMs, with the window and the
// first pixel that differs in *why.
bool WaitUntilOnScreen(const RECT& area, std::string* why = nullptr);

// What the captures of WindowShot.h do when a window is not drawn in time: the test
// programs make it a failure of the test that reads (TestMain.cpp); by default the
// reason goes to the standard error.
using DrawnWaitReport = void (*)(const char* why);
void SetDrawnWaitReport(DrawnWaitReport report);
// Reports why through the report set above.
void ReportNotDrawn(const std::string& why);

} // namespace shot
