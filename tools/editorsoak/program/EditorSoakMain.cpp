// vxi_editor_soak [seconds] [seed] [step mask] [--log] [--steps=n] [--checkpoint=steps]
//                 [--timeout=seconds] [--tolerance=objects] [--trace-objects]
// Runs the editor's monkey soak and prints its figures; exit code 0 when the run was
// clean. With VXI_POISON=1 freed memory is poisoned. --log prints every step (with the
// menu items it chose, the dialogs and the windows it opened); --steps
// ends the run after that many steps (if the time has not ended it before);
// --checkpoint counts the GDI and USER objects every so many steps besides before the
// first step and at the end; --timeout is the longest a step may take (240 s by default);
// --tolerance lets the objects grow by that many; --trace-objects lists at each checkpoint
// the GDI objects new since the one before, each with the step that made it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/editorsoak/EditorSoakRun.h"

int main(int argc, char** argv)
{
    tEditorSoakOptions options;
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0) {
            options.logSteps = true;
            continue;
        }
        if (std::strcmp(argv[i], "--trace-objects") == 0) {
            options.traceObjects = true;
            continue;
        }
        if (std::strncmp(argv[i], "--checkpoint=", 13) == 0) {
            options.checkpointSteps = uint32_t(std::strtoul(argv[i] + 13, nullptr, 10));
            continue;
        }
        if (std::strncmp(argv[i], "--steps=", 8) == 0) {
            options.maxSteps = std::strtoull(argv[i] + 8, nullptr, 10);
            continue;
        }
        if (std::strncmp(argv[i], "--timeout=", 10) == 0) {
            options.timeoutMs = uint32_t(std::strtoul(argv[i] + 10, nullptr, 10)) * 1000u;
            continue;
        }
        if (std::strncmp(argv[i], "--tolerance=", 12) == 0) {
            options.objectTolerance = std::atoi(argv[i] + 12);
            continue;
        }
        switch (position++) {
        case 0:
            options.seconds = std::atof(argv[i]);
            break;
        case 1:
            options.seed = uint32_t(std::strtoul(argv[i], nullptr, 10));
            break;
        case 2:
            options.stepMask = uint32_t(std::strtoul(argv[i], nullptr, 0));
            break;
        default:
            options.seconds = 0;
            break;
        }
    }
    if (options.seconds <= 0 || options.stepMask == 0 || options.checkpointSteps == 0 ||
        options.timeoutMs == 0) {
        std::fprintf(stderr,
                     "usage: vxi_editor_soak [seconds] [seed] [step mask] [--log] [--steps=n] "
                     "[--checkpoint=steps] [--timeout=seconds] [--tolerance=objects] [--trace-objects]\n");
        return 2;
    }
    // Errors of the program's own show on the console, never in a box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    CTempDir folder;
    options.folder = folder.Path();
    tEditorSoakReport report;
    std::string error;
    if (!RunEditorSoak(options, report, error)) {
        std::fprintf(stderr, "vxi_editor_soak: %s\n", error.c_str());
        return 2;
    }
    std::printf("%s", report.Summary(options.seed).c_str());
    std::printf("%s\n", report.Clean() ? "clean" : "NOT CLEAN");
    return report.Clean() ? 0 : 1;
}
