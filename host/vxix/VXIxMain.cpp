// Entry point of VXIx.exe: the one application object, its start-up, the message loop
// while the main window lives, and its shut-down.
#include <windows.h>

#include <cstdlib>

#include "host/VexaRackApp.h"

namespace {

CVexaRackApp theApp;

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    AfxWinInit(instance);
    theApp.m_hInstance = instance;
    theApp.SetCommandLine(__argc, __argv);
    int result = 0;
    if (theApp.InitInstance()) {
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        result = int(message.wParam);
    }
    const int exitCode = theApp.ExitInstance();
    return result != 0 ? result : exitCode;
}
