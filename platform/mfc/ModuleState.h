// The module resource context: which module's window classes, dialogs, images and
// strings the layer uses.
//
// Every binary that links the layer has its own state (the plug-in and the effects
// library each carry a copy), so one binary's resources never come from another's.
// The state starts out naming the module that contains the code; a binary's entry
// point may name another resource module.
#pragma once

#include <windows.h>

class CWinApp;

struct AfxModuleState
{
    HINSTANCE instance;  // the module that registers window classes
    HINSTANCE resources; // the module resources are loaded from
    CWinApp* app;        // the module's application object, if it has one
};

// This binary's own state.
AfxModuleState* AfxGetStaticModuleState();
// The state in force on this thread: the one AFX_MANAGE_STATE chose, else this binary's.
AfxModuleState* AfxGetModuleState();

HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);

// Names the binary's module (called from its entry point), and gives the binary's
// application object, when it has one, its name (CWinApp::TakeModuleName).
void AfxWinInit(HINSTANCE instance);

// Puts a module state in force for the rest of a scope, e.g. at the top of every call
// that enters the binary from its host.
class AfxManageState
{
public:
    explicit AfxManageState(AfxModuleState* state);
    ~AfxManageState();
    AfxManageState(const AfxManageState&) = delete;
    AfxManageState& operator=(const AfxManageState&) = delete;

private:
    AfxModuleState* m_outer;
};

#define AFX_MANAGE_STATE(state) AfxManageState afxManageState_(state)
