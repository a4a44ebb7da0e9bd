/*
 * Sends message boxes through a replaceable handler, or stores them while a holder lives on the
 * calling thread. The owner window and the active holder are per thread, and their guard objects
 * save and restore the previous value, so guards must end in reverse order of creation. The
 * handler and default caption are shared by all threads.
 */
#include "utils/MessageBox.h"

namespace {

thread_local HWND t_owner = nullptr;
thread_local CHeldMessageBoxes* t_held = nullptr;

int RealMessageBox(const char* text, const char* caption, UINT style)
{
    return MessageBoxA(MessageBoxOwner(), text, caption, style);
}

PFN_MESSAGEBOX_HANDLER g_pfnMessageBox = RealMessageBox;
std::string g_defaultCaption;

} // namespace

int ShowMessageBox(const char* text, const char* caption, UINT style)
{
    const char* shownCaption = caption ? caption : g_defaultCaption.c_str();
    // Only the button bits count, so an OK box with an icon is held too. A question still reaches
    // the handler, because its caller needs a real answer.
    if (t_held != nullptr && (style & MB_TYPEMASK) == MB_OK) {
        t_held->m_boxes.push_back({text ? text : "", shownCaption, style});
        return IDOK;
    }
    PFN_MESSAGEBOX_HANDLER handler = g_pfnMessageBox;
    return handler(text ? text : "", shownCaption, style);
}

int ShowMessageBoxStr(const std::string& text, const char* caption, UINT style)
{
    return ShowMessageBox(text.c_str(), caption, style);
}

PFN_MESSAGEBOX_HANDLER SetMessageBoxHandler(PFN_MESSAGEBOX_HANDLER handler)
{
    PFN_MESSAGEBOX_HANDLER previous = g_pfnMessageBox;
    g_pfnMessageBox = handler ? handler : RealMessageBox;
    return previous;
}

void SetDefaultMessageBoxCaption(const char* caption)
{
    g_defaultCaption = caption != nullptr ? caption : "";
}

HWND MessageBoxOwner()
{
    // A named owner that has since been destroyed falls back to the active window.
    HWND window = t_owner != nullptr && ::IsWindow(t_owner) ? t_owner : ::GetActiveWindow();
    HWND top = window != nullptr ? ::GetAncestor(window, GA_ROOT) : nullptr;
    return top != nullptr ? top : window;
}

CMessageBoxOwner::CMessageBoxOwner(HWND window) : m_previous(t_owner)
{
    t_owner = window;
}

CMessageBoxOwner::~CMessageBoxOwner()
{
    t_owner = m_previous;
}

CHeldMessageBoxes::CHeldMessageBoxes() : m_previous(t_held)
{
    t_held = this;
}

CHeldMessageBoxes::~CHeldMessageBoxes()
{
    // Restored before showing; otherwise the boxes would be appended to the very list being
    // walked. An outer holder receives them instead.
    t_held = m_previous;
    // Boxes never taken are shown now rather than lost.
    ShowHeldMessageBoxes(m_boxes);
}

std::vector<tHeldMessageBox> CHeldMessageBoxes::Take()
{
    std::vector<tHeldMessageBox> boxes;
    boxes.swap(m_boxes);
    return boxes;
}

void ShowHeldMessageBoxes(const std::vector<tHeldMessageBox>& boxes)
{
    for (const tHeldMessageBox& box : boxes)
        ShowMessageBox(box.text.c_str(), box.caption.c_str(), box.style);
}
