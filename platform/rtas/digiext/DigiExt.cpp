// The host's extension library as the test host provides it: the two ordinals a plug-in
// imports and the tick control of the host program.
#include "platform/rtas/DigiExt.h"

namespace {

volatile LONG g_tick = 1;

} // namespace

extern "C" HWND __cdecl DigiExtNativeWindow(const tPlatformWindow* window)
{
    if (window == nullptr || window->fMagic != kPlatformWindowMagic)
        return nullptr;
    return window->fNative;
}

extern "C" uint32_t __cdecl DigiExtTickValue()
{
    return uint32_t(g_tick);
}

extern "C" void __cdecl DigiExtAdvanceTick()
{
    InterlockedIncrement(&g_tick);
}
