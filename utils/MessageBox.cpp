#include "utils/MessageBox.h"

namespace {

int RealMessageBox(const char* text, const char* caption, UINT style)
{
    return MessageBoxA(nullptr, text, caption, style);
}

PFN_MESSAGEBOX_HANDLER g_pfnMessageBox = RealMessageBox;
std::string g_defaultCaption;

} // namespace

int ShowMessageBox(const char* text, const char* caption, UINT style)
{
    PFN_MESSAGEBOX_HANDLER handler = g_pfnMessageBox;
    return handler(text ? text : "", caption ? caption : g_defaultCaption.c_str(), style);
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
