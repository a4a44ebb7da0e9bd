// A stand-in for the convolution effect's configuration library: it exports the three
// entries the file layer looks up and records how they were called, for the tests to
// read through StubCallLog.
#include <cstdint>
#include <cstring>

#include "tests/fx/convolution/configstub/ConfigLibraryStub.h"

namespace {
tConfigStubLog g_log;
}

extern "C" {
__declspec(dllexport) int VPulseCfg_LaunchCfgDlg()
{
    ++g_log.launchCalls;
    return 7;
}

__declspec(dllexport) int VPulseCfg_ReSearchDirs()
{
    ++g_log.reSearchCalls;
    return 7;
}

__declspec(dllexport) int VPulseCfg_AddDiscoveredDir(const char* folder, uint32_t lists, uint32_t option)
{
    ++g_log.addCalls;
    strncpy(g_log.lastFolder, folder ? folder : "", sizeof(g_log.lastFolder) - 1);
    g_log.lastLists = lists;
    g_log.lastOption = option;
    return 7;
}

__declspec(dllexport) tConfigStubLog* StubCallLog()
{
    return &g_log;
}
}
