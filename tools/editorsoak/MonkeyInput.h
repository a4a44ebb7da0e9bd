// Random user input at random points of the windows a user can reach, as window messages:
// the windows are enumerated (the host frame's descendants and the thread's other visible
// top-level windows with theirs, menus and dialogs left to CModalWatch), one is chosen
// (a top-level window, then a random child at each level down), a point inside its
// client rectangle is chosen, and the window under that point (as the system would route
// a real pointer: a transparent window passes it to the one below) takes the input. Each
// call answers what it did, for the soak's step log.
#pragma once

#include <windows.h>

#include <random>
#include <string>
#include <vector>

class CMonkeyInput
{
public:
    explicit CMonkeyInput(std::mt19937& rng) : m_rng(rng) {}

    // Visible, enabled windows of this thread a user can point at: `root` and its
    // descendants, and the thread's other visible top-level windows that are not menus or
    // dialogs, with theirs.
    static std::vector<HWND> Reachable(HWND root);

    std::string Click(HWND root);
    std::string DoubleClick(HWND root);
    // The right button: the window's context menu, if it has one.
    std::string RightClick(HWND root);
    // The left button pressed, moved in a few steps up to a few hundred pixels (outside
    // the window too, as a captured pointer goes) and released.
    std::string Drag(HWND root);
    std::string Wheel(HWND root);
    // A key pressed and released at the window (focused first, as a click focuses it),
    // sometimes with Ctrl or Shift held.
    std::string Key(HWND root);

    // "Knob#1003 (12,40)": a window's class, its id and a point, for the log.
    static std::string Describe(HWND wnd, POINT at);

private:
    // The reachable children of a window, in its z-order.
    static std::vector<HWND> Children(HWND parent);
    // A window of m_reachable: a top-level one, then down through random children.
    HWND Choose();
    // The window under a random point of a chosen window, and the point in its client
    // coordinates; false when no window can be reached.
    bool Pick(HWND root, HWND* wnd, POINT* at);
    int Random(int below) { return below > 0 ? int(m_rng() % unsigned(below)) : 0; }

    std::mt19937& m_rng;
    std::vector<HWND> m_reachable;
};
