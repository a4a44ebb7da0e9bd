// Entry points of _instaid.dll.
//
// fnInstaidHelper is called by installers written in script languages that declare it
// as a plain Windows API function: stdcall, four 32-bit arguments (operation, flag,
// unused, narrow text), 32-bit result. The export carries the undecorated name; the
// object symbol has one plain name on every build so that the module definition can
// name it.
#include <windows.h>

#include "installer/InstallerHelper.h"

#if defined(__i386__)
#define INSTAID_ENTRY_SYMBOL "_InstaidHelperEntry"
#else
#define INSTAID_ENTRY_SYMBOL "InstaidHelperEntry"
#endif

extern "C" int __stdcall fnInstaidHelper(int operation, int flag, int unused,
                                         const char* path) __asm__(INSTAID_ENTRY_SYMBOL);

namespace {
// The library's module handle, handed to the convolution manager library.
HMODULE g_module = nullptr;
}

extern "C" int __stdcall fnInstaidHelper(int operation, int flag, int unused, const char* path)
{
    return CInstallerHelper(g_module).Run(operation, flag, unused, path);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH)
        g_module = instance;
    return TRUE;
}
