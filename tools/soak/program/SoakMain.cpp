// vxi_soak [audio seconds] [seed] [workers] [speed] [operation mask]
// Runs the soak and prints its figures; exit code 0 when the run was clean.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/soak/SoakRun.h"

int main(int argc, char** argv)
{
    tSoakOptions options;
    if (argc > 1)
        options.audioSeconds = atof(argv[1]);
    if (argc > 2)
        options.seed = uint32_t(strtoul(argv[2], nullptr, 10));
    if (argc > 3)
        options.workers = atoi(argv[3]);
    if (argc > 4)
        options.speed = atof(argv[4]);
    // Base 0 also accepts hexadecimal: 0x21 sets bits 0 and 5, which leaves only kOpEditorNote and
    // kOpLoadUnload.
    if (argc > 5)
        options.opMask = uint32_t(strtoul(argv[5], nullptr, 0));
    // atof and atoi return 0 for text that is no number, so a mistyped length or worker count ends
    // here; a speed of 0 is valid.
    if (options.audioSeconds <= 0 || options.workers <= 0) {
        fprintf(stderr, "usage: vxi_soak [audio seconds] [seed] [workers] [speed] [operation mask]\n");
        return 2;
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char folder[MAX_PATH];
    // GetTempPathA's result ends in a backslash, so none is added. The process id keeps
    // simultaneous runs apart.
    snprintf(folder, sizeof(folder), "%svxi_soak_%lu", temp, GetCurrentProcessId());
    CreateDirectoryA(folder, nullptr);
    options.folder = folder;

    tSoakReport report;
    std::string error;
    const bool ran = RunSoak(options, report, error);
    // RemoveDirectoryA removes only an empty folder, so the files go first, after a failed set-up
    // too.
    DeleteFileA((options.folder + "\\SoakA.vxi").c_str());
    DeleteFileA((options.folder + "\\SoakB.vxi").c_str());
    RemoveDirectoryA(folder);
    if (!ran) {
        fprintf(stderr, "vxi_soak: %s\n", error.c_str());
        return 2;
    }
    printf("%s", report.Summary().c_str());
    printf("%s\n", report.Clean() ? "clean" : "NOT CLEAN");
    return report.Clean() ? 0 : 1;
}
