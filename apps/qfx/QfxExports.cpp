// The exports of QFX.dll: one create and release pair per effect and the indexed pair.
#include <windows.h>

#include "fx/convolution/editor/VipWnd.h"
#include "fx/qfx/QfxApp.h"
#include "fx/qfx/QfxEffects.h"
#include "fx/qfx/QfxEffectsPluginHost.h"

namespace {
CQFXApp theApp;

CQFXInterface* Get(uint32_t index, void* host, QFXHostCallback callback)
{
    return CQFXEffect::Create(index, host, callback);
}
void Release(CQFXInterface* effect)
{
    CQFXEffect::Destroy(static_cast<CQFXEffect*>(effect));
}
} // namespace

extern "C" {
CQFXInterface* QFX1GetInterface(void* host, QFXHostCallback callback)
{
    return Get(0, host, callback);
}
CQFXInterface* QFX2GetInterface(void* host, QFXHostCallback callback)
{
    return Get(1, host, callback);
}
CQFXInterface* QFX3GetInterface(void* host, QFXHostCallback callback)
{
    return Get(2, host, callback);
}
CQFXInterface* QFX4GetInterface(void* host, QFXHostCallback callback)
{
    return Get(3, host, callback);
}
void QFX1ReleaseInterface(CQFXInterface* effect)
{
    Release(effect);
}
void QFX2ReleaseInterface(CQFXInterface* effect)
{
    Release(effect);
}
void QFX3ReleaseInterface(CQFXInterface* effect)
{
    Release(effect);
}
void QFX4ReleaseInterface(CQFXInterface* effect)
{
    Release(effect);
}
CQFXInterface* QFXGetInterfaceEx(void* host, QFXHostCallback callback, uint32_t index)
{
    return index < kQfxEffectCount ? Get(index, host, callback) : nullptr;
}
void QFXReleaseInterfaceEx(CQFXInterface* effect, uint32_t index)
{
    if (index < kQfxEffectCount)
        Release(effect);
}
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        // The host context of every effect the library makes is the effect host's
        // inserted effect.
        SetQfxHostOps(&QfxEffectsPluginOps());
        AfxWinInit(instance);
        theApp.m_hInstance = instance;
        // The convolution effect shows its own editor in this binary too.
        RegisterVipEditor();
        return theApp.InitInstance();
    }
    return TRUE;
}
