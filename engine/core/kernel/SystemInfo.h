// Probes of the machine the engine starts on: the Windows platform and version, the
// processor count and WOW64, and the processor's instruction-set flags.
#pragma once

#include <windows.h>
#include <cstdint>

class CSystemInfo
{
public:
    CSystemInfo();

    uint8_t bWin95;
    uint8_t bWin98;
    uint8_t bWinME;
    uint8_t bNT4;
    uint8_t bWin2000;
    uint8_t bWinXP;
    uint8_t bVista;
    uint8_t bNT;
    uint8_t bWow64;
    uint32_t dwProcessors;
    uint8_t bXPSP2;
    OSVERSIONINFOEXA Version; // zero when neither version query answered
};

class CCpuInfo
{
public:
    CCpuInfo();

    uint32_t dwMaxLeaf = 0;
    char szVendor[13] = {};
    uint32_t dwStepping = 0, dwModel = 0, dwFamily = 0, dwType = 0, dwExtModel = 0, dwExtFamily = 0;
    uint32_t dwBrandIndex = 0, dwCacheLine = 0, dwLogicalCount = 0;
    bool bSse3 = false, bMmx = false, bSse = false, bSse2 = false, bHyperThreading = false, bNewer = false;
    uint32_t dwMaxExtLeaf = 0;
    bool b3DNow = false, bLongMode = false;
    char szBrand[49] = {};
    uint32_t dwL2Line = 0, dwL2Assoc = 0, dwL2Size = 0;
    uint8_t bAddressBits = 0;
    // The processor speed figure is not measured: no engine field takes it, and the
    // measurement would hold every start-up for a second.
};
