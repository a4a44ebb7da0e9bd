// The callbacks an effect instance is given to reach its host: the VST 2 host callback
// of hosted VST effects and the callback of effect-library effects.
#pragma once

#include <windows.h>
#include <cstdint>

#include "platform/vst2/VstAbi.h"

// The shell identifier a VST library is asked for through the host callback's current
// id request while one of its effects is made (0: the library itself). One value for
// the process, set only around instantiations and probes.
void SetCurrentFxShellId(uint32_t shellId);
uint32_t GetCurrentFxShellId();

VstIntPtr VSTCALLBACK HostedEffectCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                           void* ptr, float opt);
uint32_t BuiltInEffectCallback(void* context, uint32_t code, uint32_t a, uint32_t b);

// A library's export as the function type it has; null when the library lacks it.
template <typename T> T LibraryExport(HMODULE library, const char* name)
{
    // Through void(*)() so that the cast from FARPROC is accepted.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}
