// Entry point of VXI.dll.
#include <windows.h>

#include "fx/convolution/editor/VipWnd.h"
#include "platform/mfc/ModuleState.h"
#include "plugin/XsDllApp.h"
#include "ui/window/EditorEntry.h"

namespace {
CXsDllApp theApp;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        // The library's own module: its windows, dialogs and pictures come from here even
        // inside a host with resources of its own.
        AfxWinInit(instance);
        theApp.m_hInstance = instance;
        // The convolution effect shows its own editor in this binary, and the plug-in its
        // editor window.
        RegisterVipEditor();
        RegisterEditorWindow();
        return theApp.InitInstance();
    }
    if (reason == DLL_PROCESS_DETACH)
        theApp.ExitInstance();
    return TRUE;
}
