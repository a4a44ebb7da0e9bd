// Shared pieces of the window-layer tests: a hidden top-level window to parent
// children, and a pump for posted messages.
#pragma once

#include "platform/mfc/FileDialog.h"
#include "platform/mfc/Mfc.h"

#include <functional>
#include <string>
#include <utility>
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

// Steps run one by one from posted messages, so they run inside whatever modal loop the
// thread is in (a common dialog's, a property sheet's): each step acts on the running
// dialog as a user would, and the next step runs after the messages the step posted.
// (Posted messages, unlike timers, are never held back behind a busy queue.)
class CModalScript
{
public:
    explicit CModalScript(std::vector<std::function<void()>> steps) : m_steps(std::move(steps)) {}
    ~CModalScript() { Stop(); }
    CModalScript(const CModalScript&) = delete;
    CModalScript& operator=(const CModalScript&) = delete;

    // Starts the steps (from a dialog's initialisation hook, for one).
    void Start()
    {
        Stop();
        m_next = 0;
        m_window = ::CreateWindowExA(0, "STATIC", "modal script", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     nullptr, nullptr);
        ::SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_oldProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
        ::PostMessageA(m_window, kStepMessage, 0, 0);
    }
    void Stop()
    {
        if (m_window != nullptr)
            ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    bool Finished() const { return m_next >= m_steps.size(); }

private:
    static constexpr UINT kStepMessage = WM_APP + 0x3A1;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* script = reinterpret_cast<CModalScript*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (message != kStepMessage || script == nullptr)
            return ::CallWindowProcA(script != nullptr ? script->m_oldProc : &::DefWindowProcA, hwnd, message,
                                     wParam, lParam);
        if (script->Finished())
            return 0;
        const size_t step = script->m_next++;
        script->m_steps[step]();
        if (::IsWindow(hwnd))
            ::PostMessageA(hwnd, kStepMessage, 0, 0);
        return 0;
    }

    std::vector<std::function<void()>> m_steps;
    size_t m_next = 0;
    HWND m_window = nullptr;
    WNDPROC m_oldProc = nullptr;
};

// Clicks a button of a dialog the way a user does (the click is posted, so a modal loop
// that the button starts runs from the caller's loop).
inline void PostClick(HWND dialog, int id)
{
    ::PostMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// The id of an explorer file dialog's name field: the plain edit, or the name combo box
// where the dialog shows its recent names.
inline int FileNameFieldId(HWND explorer)
{
    return ::GetDlgItem(explorer, 1152) != nullptr ? 1152 : 1148;
}

// Answers a running file dialog as a user who types a path into the name field and
// presses OK; an empty path presses Cancel.
inline void AnswerFileDialog(CFileDialog* dialog, const std::string& path)
{
    HWND explorer = dialog->GetExplorerWindow();
    if (path.empty() || explorer == nullptr) {
        dialog->EndDialog(IDCANCEL);
        return;
    }
    ::SetWindowTextA(::GetDlgItem(explorer, FileNameFieldId(explorer)), path.c_str());
    PostClick(explorer, IDOK);
}

} // namespace mfctest
