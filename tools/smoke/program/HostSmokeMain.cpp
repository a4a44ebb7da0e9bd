// vxi_host_smoke <folder of the binaries> <work folder>: uses the instrument, the effects
// library and the stand-alone host as a host and a user do, one line per step; exit code
// 0 when every step passed, 1 when one failed, 2 for a wrong command line, 3 for a crash.
#include <windows.h>

#include <cstdio>

#include "tools/smoke/HostSmoke.h"
#include "utils/MessageBox.h"

namespace {

// Nobody answers a box in an unattended run: it is printed and takes its first answer,
// and counts as a failure.
int g_boxes = 0;
int PrintBox(const char* text, const char* caption, UINT)
{
    ++g_boxes;
    printf("smoke: a message box: %s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* r = info ? info->ExceptionRecord : nullptr;
    printf("smoke: crashed: exception 0x%08lx at %p\n",
           r ? static_cast<unsigned long>(r->ExceptionCode) : 0ul, r ? r->ExceptionAddress : nullptr);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: vxi_host_smoke <folder of VXI.dll, QFX.dll and VXIx.exe> <work folder>\n", stderr);
        return 2;
    }
    SetUnhandledExceptionFilter(ReportCrash);
    SetMessageBoxHandler(PrintBox);
    tSmokeOptions options;
    options.binFolder = argv[1];
    options.workFolder = argv[2];
    const bool passed = RunHostSmoke(options);
    if (passed && g_boxes > 0)
        printf("smoke: FAILED: %d message box(es) came up\n", g_boxes);
    return passed && g_boxes == 0 ? 0 : 1;
}
