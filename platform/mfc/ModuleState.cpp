/*
 * Holds the module handles and application pointer that the rest of the layer asks for. One static
 * state serves the whole binary, and a thread-local pointer can override it for the length of a
 * scope; the getters look at the override first and fall back to the static state. AfxWinInit
 * writes to the static state directly, whatever override is in force.
 */
#include "platform/mfc/ModuleState.h"

#include "platform/mfc/WinApp.h"

namespace {

thread_local AfxModuleState* tState = nullptr;

HINSTANCE ModuleOfThisCode()
{
    // The lookup leaves the module's reference count as it is, so no FreeLibrary has to follow.
    HMODULE module = nullptr;
    ::GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                        reinterpret_cast<LPCTSTR>(&ModuleOfThisCode), &module);
    return module;
}

} // namespace

AfxModuleState* AfxGetStaticModuleState()
{
    static AfxModuleState state = {ModuleOfThisCode(), ModuleOfThisCode(), nullptr};
    return &state;
}

AfxModuleState* AfxGetModuleState()
{
    return tState != nullptr ? tState : AfxGetStaticModuleState();
}

HINSTANCE AfxGetInstanceHandle()
{
    return AfxGetModuleState()->instance;
}

HINSTANCE AfxGetResourceHandle()
{
    return AfxGetModuleState()->resources;
}

void AfxSetResourceHandle(HINSTANCE resources)
{
    // Lands in the state in force on this thread: under an override to another state, the static
    // one keeps its handle.
    AfxGetModuleState()->resources = resources;
}

void AfxWinInit(HINSTANCE instance)
{
    AfxModuleState* state = AfxGetStaticModuleState();
    state->instance = instance;
    state->resources = instance;
    if (state->app != nullptr)
        state->app->TakeModuleName(instance);
}

// The pointer in force before, null included, is kept so that nested scopes unwind one by one.
AfxManageState::AfxManageState(AfxModuleState* state) : m_outer(tState)
{
    tState = state;
}

AfxManageState::~AfxManageState()
{
    tState = m_outer;
}
