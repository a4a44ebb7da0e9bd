// Entry point of VXI.dll.
#include <windows.h>

#include "utils/TString.h"

// The string class is part of this library's interface for host programs. Its object
// comes from the utilities library, so refer to it here to have it (and with it the
// class's exports) linked in even where nothing else in the library uses it.
[[gnu::used]] static const char* (_tstring::*const s_stringClassExports)() = &_tstring::GetString;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}
