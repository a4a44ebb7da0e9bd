/*
 * Fetches string-table texts through a fixed buffer, which cuts them at 1023 characters.
 */
#include "host/HostStrings.h"

#include "platform/mfc/ModuleState.h"

std::string LoadHostString(UINT id)
{
    char text[1024] = {};
    const int n = LoadStringA(AfxGetResourceHandle(), id, text, sizeof(text));
    return std::string(text, n > 0 ? size_t(n) : 0);
}
