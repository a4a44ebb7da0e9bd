// Entry point of VXI.dpm. The group and the instrument library are made and released
// through the plug-in entries, never from here (the loader lock is held).
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}
