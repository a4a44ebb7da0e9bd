// Shared pieces of the window-layer tests: a hidden top-level window to parent
// children, and a pump for posted messages.
#pragma once

#include "platform/mfc/Mfc.h"

#include <string>
#include <vector>

namespace mfctest {

// Delivers every message waiting for this thread's windows.
inline void Pump()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

// A top-level window of the default class, hidden unless shown.
inline bool CreateTopLevel(CWnd& wnd, int width = 300, int height = 200)
{
    return wnd.CreateEx(0, nullptr, TEXT("test"), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20, width,
                        height, nullptr, nullptr) != FALSE;
}

// Handler calls recorded in order.
struct CallLog
{
    std::vector<std::string> calls;
    void Add(std::string call) { calls.push_back(std::move(call)); }
};

} // namespace mfctest
