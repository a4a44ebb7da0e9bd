/*
 * Each constructor takes one snapshot, CSystemInfo of the Windows version and processor count,
 * CCpuInfo of the processor's CPUID data. The engine start-up uses them to set its
 * multi-processor, MMX, SSE and 3DNow flags.
 */
#include "engine/core/kernel/SystemInfo.h"

#include <cpuid.h>
#include <cstring>

CSystemInfo::CSystemInfo()
{
    bWin95 = bWin98 = bWinME = bNT4 = bWin2000 = bWinXP = bVista = bNT = bWow64 = bXPSP2 = 0;
    dwProcessors = 0;
    memset(&Version, 0, sizeof(Version));

    // The larger record is asked for first; systems that reject its size get a second call with
    // the smaller one. The size field then tells which form was filled.
    Version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    BOOL have = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&Version));
    if (!have) {
        memset(&Version, 0, sizeof(Version));
        Version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        have = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&Version));
    }
    if (have) {
        const DWORD major = Version.dwMajorVersion, minor = Version.dwMinorVersion;
        if (Version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
            // The 9x line is told apart by minor version: 4.0 is Windows 95, 4.10 is 98 and 4.90
            // is ME.
            if (major < 4 || (major == 4 && minor == 0))
                bWin95 = 1;
            else if (minor > 10)
                bWinME = 1;
            else
                bWin98 = 1;
        } else if (Version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
            bNT = 1;
            // Versions 5.1 and 5.2 both count as XP, and every 6.x sets bVista. A higher major
            // version sets bNT alone.
            if (major <= 4)
                bNT4 = 1;
            else if (major == 5 && minor == 0)
                bWin2000 = 1;
            else if (major == 5) {
                bWinXP = 1;
                if (Version.dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA) && Version.wServicePackMajor >= 2)
                    bXPSP2 = 1;
            } else if (major == 6)
                bVista = 1;
        }
    } else {
        memset(&Version, 0, sizeof(Version));
    }

    typedef BOOL(WINAPI * PFN_ISWOW64)(HANDLE, PBOOL);
    if (HMODULE k32 = GetModuleHandleA("kernel32")) {
        // Looked up at run time because older kernel32 versions lack this function, and a direct
        // import would keep the program from loading there.
        auto isWow64 =
            reinterpret_cast<PFN_ISWOW64>(reinterpret_cast<void*>(GetProcAddress(k32, "IsWow64Process")));
        BOOL wow = FALSE;
        if (isWow64 && isWow64(GetCurrentProcess(), &wow) && wow)
            bWow64 = 1;
    }

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    dwProcessors = si.dwNumberOfProcessors;
}

CCpuInfo::CCpuInfo()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return;
    dwMaxLeaf = a;
    // CPUID returns the vendor text in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
    memcpy(szVendor, &b, 4);
    memcpy(szVendor + 4, &d, 4);
    memcpy(szVendor + 8, &c, 4);
    if (dwMaxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        // The fields are stored raw, not combined: a signature of 0x306C3 gives stepping 3, model
        // 0xC, family 6 and extended model 3.
        dwStepping = a & 0xF;
        dwModel = (a >> 4) & 0xF;
        dwFamily = (a >> 8) & 0xF;
        dwType = (a >> 12) & 0x3;
        dwExtModel = (a >> 16) & 0xF;
        dwExtFamily = (a >> 20) & 0xFF;
        dwBrandIndex = b & 0xFF;
        // The field counts units of 8 bytes, so 8 means a 64-byte line.
        dwCacheLine = ((b >> 8) & 0xFF) * 8;
        dwLogicalCount = (b >> 16) & 0xFF;
        bSse3 = c & 1;
        bMmx = (d >> 23) & 1;
        bSse = (d >> 25) & 1;
        bSse2 = (d >> 26) & 1;
        bHyperThreading = (d >> 28) & 1;
        bNewer = dwFamily == 15 || dwExtFamily != 0;
    }
    // __cpuid does no range check, so each extended leaf below is read only if this maximum
    // reaches it.
    __cpuid(0x80000000u, a, b, c, d);
    dwMaxExtLeaf = a;
    if (dwMaxExtLeaf >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        b3DNow = (d >> 31) & 1;
        bLongMode = (d >> 29) & 1;
    }
    if (dwMaxExtLeaf >= 0x80000004u) {
        // Three leaves of four registers, 16 bytes each, make up the 48-byte brand text in order.
        unsigned regs[12];
        for (unsigned i = 0; i < 3; ++i)
            __cpuid(0x80000002u + i, regs[i * 4], regs[i * 4 + 1], regs[i * 4 + 2], regs[i * 4 + 3]);
        memcpy(szBrand, regs, 48);
    }
    if (dwMaxExtLeaf >= 0x80000006u) {
        __cpuid(0x80000006u, a, b, c, d);
        // For 0x01006040 the line is 64 bytes, the associativity code 6 and the size 256 KB. The
        // associativity is an encoded value, not a number of ways.
        dwL2Line = c & 0xFF;
        dwL2Assoc = (c >> 12) & 0xF;
        dwL2Size = c >> 16;
    }
    if (dwMaxExtLeaf >= 0x80000008u) {
        __cpuid(0x80000008u, a, b, c, d);
        bAddressBits = uint8_t(a & 0xFF);
    }
}
