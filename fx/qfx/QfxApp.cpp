/*
 * Starts the library through the framework and reports success whatever it answers.
 */
#include "fx/qfx/QfxApp.h"

CQFXApp::CQFXApp() : CWinApp(TEXT("QFX")) {}

BOOL CQFXApp::InitInstance()
{
    CWinApp::InitInstance();
    return TRUE;
}
