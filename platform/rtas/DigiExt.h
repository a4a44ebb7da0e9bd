// The two services of the host's extension library DigiExt.dll that plug-ins import by
// ordinal: the native window behind a host window, and the host's tick value, which
// moves on when the host wants its views refreshed. The host program also reaches the
// library's own controls by name.
#pragma once

#include <windows.h>

#include <cstdint>

// A window of the host as plug-ins see it: an opaque record that names a native window.
struct tPlatformWindow
{
    uint32_t fMagic; // kPlatformWindowMagic
    HWND fNative;
};
constexpr uint32_t kPlatformWindowMagic = 0x57696E64; // "Wind"

extern "C" {
// Ordinal 7: the native window of a host window; null for none or a record that is not one.
HWND __cdecl DigiExtNativeWindow(const tPlatformWindow* window);
// Ordinal 521: the host's tick value.
uint32_t __cdecl DigiExtTickValue();
// By name, for the host program: moves the tick value on.
void __cdecl DigiExtAdvanceTick();
}
