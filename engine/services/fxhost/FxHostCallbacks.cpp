/*
 * Answers what effects ask of their host. A VST plug-in's requests go through a fixed switch that
 * gives 0 for opcodes it does not handle, while code 0 from a library effect is passed on to the
 * CEffectsPlugin given as its context. The shell identifier is a single atomic shared by the
 * process, stored by the setter and read back by a plug-in through audioMasterCurrentId.
 */
#include "engine/services/fxhost/FxHostCallbacks.h"

#include "engine/services/fxhost/EffectsPlugin.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<uint32_t> g_currentShellId{0};
}

void SetCurrentFxShellId(uint32_t shellId)
{
    g_currentShellId.store(shellId);
}

uint32_t GetCurrentFxShellId()
{
    return g_currentShellId.load();
}

VstIntPtr VSTCALLBACK HostedEffectCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr,
                                           float)
{
    switch (opcode) {
    case audioMasterVersion:
        return 7;
    case audioMasterCurrentId:
        return VstIntPtr(GetCurrentFxShellId());
    case audioMasterGetVendorString:
        if (ptr)
            strcpy(static_cast<char*>(ptr), "Korvel");
        return 0;
    case audioMasterGetProductString:
        if (ptr)
            strcpy(static_cast<char*>(ptr), "VexaStudio 3.0");
        return 0;
    case audioMasterGetVendorVersion:
        return 5000;
    case audioMasterCanDo:
        return ptr && strcmp(static_cast<const char*>(ptr), "shellCategory") == 0 ? 1 : 0;
    case audioMasterGetLanguage:
        return 1;
    case audioMasterUpdateDisplay:
        // This enters the plug-in again from inside its own call to the host.
        VstDispatch(effect, effEditIdle);
        return 0;
    default:
        return 0;
    }
}

uint32_t BuiltInEffectCallback(void* context, uint32_t code, uint32_t, uint32_t)
{
    if (code == 0 && context)
        static_cast<const CEffectsPlugin*>(context)->NotifyEditorChanged();
    return 0;
}
