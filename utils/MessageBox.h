// Message boxes. Every box the system shows goes through ShowMessageBox, so that a
// test can put a recorder in place of the real MessageBox.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

// Shows a message box owned by the window it concerns (MessageBoxOwner) and returns its
// result (IDOK, IDYES, ...). A box given no caption carries the default caption below.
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

// The window a box shown now on this thread is owned by: the top-level window of the
// window a CMessageBoxOwner names, else this thread's active window. A box with an owner
// stays in front of it, and its owner takes no input while it stands (in a host, a box
// without one could fall behind the host's window, which stayed clickable).
HWND MessageBoxOwner();
class CMessageBoxOwner
{
public:
    // The boxes of this thread are owned by `window`'s top-level window while this lives.
    explicit CMessageBoxOwner(HWND window);
    ~CMessageBoxOwner();
    CMessageBoxOwner(const CMessageBoxOwner&) = delete;
    CMessageBoxOwner& operator=(const CMessageBoxOwner&) = delete;

private:
    HWND m_previous;
};

// A box held instead of shown.
struct tHeldMessageBox
{
    std::string text;
    std::string caption;
    UINT style;
};
// While one lives, boxes of this thread that ask nothing (a plain OK) are held and
// answered IDOK, for code that may not show a box where it runs: inside an OLE drop call
// a box gets no input on some systems, and the drag source waits for the call. Take hands
// the held boxes over, to be shown (ShowHeldMessageBoxes) once that call has returned.
class CHeldMessageBoxes
{
public:
    CHeldMessageBoxes();
    ~CHeldMessageBoxes();
    CHeldMessageBoxes(const CHeldMessageBoxes&) = delete;
    CHeldMessageBoxes& operator=(const CHeldMessageBoxes&) = delete;
    std::vector<tHeldMessageBox> Take();

private:
    CHeldMessageBoxes* m_previous;
    std::vector<tHeldMessageBox> m_boxes;
    friend int ShowMessageBox(const char* text, const char* caption, UINT style);
};
void ShowHeldMessageBoxes(const std::vector<tHeldMessageBox>& boxes);
