// Stand-in convolution manager library: the entry writes its four arguments into the
// environment variable VXI_FAKE_VPULSE_CALL as "a|module|text|d" (module in hex).
#include <windows.h>
#include <cstdint>
#include <cstdio>

#if defined(__i386__)
#define FAKE_ENTRY_SYMBOL "_FakeExternalControlEntry"
#else
#define FAKE_ENTRY_SYMBOL "FakeExternalControlEntry"
#endif

extern "C" int __stdcall FakeExternalControl(int a, HMODULE module, const char* text,
                                             int d) __asm__(FAKE_ENTRY_SYMBOL);

extern "C" int __stdcall FakeExternalControl(int a, HMODULE module, const char* text, int d)
{
    char record[512];
    snprintf(record, sizeof record, "%d|%llx|%s|%d", a,
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(module)),
             text != nullptr ? text : "(null)", d);
    SetEnvironmentVariableA("VXI_FAKE_VPULSE_CALL", record);
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    return TRUE;
}
