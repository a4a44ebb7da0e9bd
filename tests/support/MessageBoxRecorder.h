// Records every message box a test run shows instead of showing it, and answers with
// scripted results. The test main installs it before any test runs.
#pragma once

#include <windows.h>
#include <deque>
#include <string>
#include <vector>

struct tRecordedBox
{
    std::string text;
    std::string caption;
    UINT style;
    HWND owner; // the window the box would have been owned by
};

class CMessageBoxRecorder
{
public:
    static void Install();
    // Forgets recorded boxes and scripted answers; the default answer becomes IDOK.
    static void Reset();
    // The next boxes answer these results in order; after them the default answer.
    static void QueueAnswer(int answer);
    static void SetDefaultAnswer(int answer);
    static const std::vector<tRecordedBox>& Boxes();

private:
    static int Record(const char* text, const char* caption, UINT style);
};
