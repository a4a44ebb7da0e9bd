#include "utils/MessageBox.h"

namespace {

int RealMessageBox(const char* text, const char* caption, UINT style)
{
    return MessageBoxA(nullptr, text, caption, style);
}

PFN_MESSAGEBOX_HANDLER g_pfnMessageBox = RealMessageBox;

} // namespace

int ShowMessageBox(const char* text, const char* caption, UINT style)
{
    PFN_MESSAGEBOX_HANDLER handler = g_pfnMessageBox;
    return handler(text ? text : "", caption ? caption : "", style);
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
