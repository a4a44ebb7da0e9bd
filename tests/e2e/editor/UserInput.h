// What a user does to real windows, as window messages and keyboard input at positions
// taken from the windows' rectangles, and the pictures a person reviews afterwards.
//
// Menus and modal dialogs run message loops of their own: while one is up, a thread
// timer plays the user's next steps (CUserScript), each polling for what it waits for
// (a menu showing an item, a dialog, a typed text) with a generous limit.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Delivers every message waiting for this thread's windows, keys translated to
// characters as a message loop does.
void Pump();

// Pumps, with `idle` between rounds (a host's idle call), until `done` holds or `ms`
// milliseconds have passed; the result of `done`.
bool WaitFor(const std::function<bool()>& done, const std::function<void()>& idle, DWORD ms = 30000);

// The left button pressed and released at a point of the window's client area.
void PostClick(HWND wnd, POINT at);
// The same in the middle of the window.
void PostClickCentre(HWND wnd);
POINT Centre(HWND wnd);
// The left button pressed only (a press that opens a menu: the menu takes the release).
void PostPress(HWND wnd, POINT at);
void PostRightClickCentre(HWND wnd);
// A drag with the left button from `from` by (dx, dy) in `steps` moves.
void PostDrag(HWND wnd, POINT from, int dx, int dy, int steps);
// A key pressed and released (the message loop makes its character).
void PostKey(HWND wnd, UINT key);
// Typed characters.
void PostText(HWND wnd, const std::string& text);

// The window's text.
std::string WindowText(HWND wnd);
// Visible windows of this thread of a class ("#32768" menus, "#32770" dialogs), topmost
// first.
std::vector<HWND> ThreadWindows(const char* className);

// An open menu (its window) and its items.
struct tOpenMenu
{
    HWND wnd = nullptr;
    HMENU menu = nullptr;
};
// The topmost open menu of this thread that has an item with this text; none when no
// such menu shows.
tOpenMenu FindOpenMenu(const std::string& itemText);
int FindItem(HMENU menu, const std::string& text);
// The highlighted item, -1 for none.
int HighlightedItem(HMENU menu);

// The area that the windows cover together.
RECT UnionOf(const std::vector<HWND>& windows);
// Distinct colours in a picture (a blank or unpainted one has one or two).
int ColourCount(HBITMAP bitmap);

// One step of a user's work inside a modal loop: called at each tick until it answers
// true; `what` names what it waits for in the failure.
struct tUserStep
{
    std::string what;
    std::function<bool()> act;
};

// Plays its steps from a thread timer once started, each within `limitMs`. A step that
// does not finish in time ends the script: the menus are closed and the dialogs of the
// thread cancelled, and Failure() names the step.
class CUserScript
{
public:
    explicit CUserScript(std::vector<tUserStep> steps, DWORD limitMs = 30000);
    ~CUserScript();
    CUserScript(const CUserScript&) = delete;
    CUserScript& operator=(const CUserScript&) = delete;

    void Start();
    bool Finished() const { return m_next >= m_steps.size(); }
    const std::string& Failure() const { return m_failure; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void OnTick();
    void Stop();
    void GiveUp();

    std::vector<tUserStep> m_steps;
    DWORD m_limit;
    size_t m_next = 0;
    DWORD m_stepStart = 0;
    UINT_PTR m_timer = 0;
    bool m_inTick = false;
    std::string m_failure;
};

// Steps for a menu that is up: the item with this text is highlighted with the arrow keys,
// then chosen with Enter (or opened with the right arrow when it opens a sub-menu).
tUserStep ChooseMenuItem(const std::string& text);
tUserStep OpenSubMenu(const std::string& text);

} // namespace e2e
