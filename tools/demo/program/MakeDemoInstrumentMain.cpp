// make_demo_instrument <path> [--filtered]: writes the demo instrument file at <path>;
// with --filtered its tones play through the voice filter, wide open.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tools/demo/DemoInstrument.h"
#include "utils/MessageBox.h"

namespace {

// A console program shows no boxes: their text goes to the error stream.
int ConsoleBox(const char* text, const char* caption, UINT)
{
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

} // namespace

int main(int argc, char** argv)
{
    const bool filtered = argc == 3 && strcmp(argv[2], "--filtered") == 0;
    if ((argc != 2 && !filtered) || !argv[1][0]) {
        fprintf(stderr, "usage: make_demo_instrument <path of the instrument file> [--filtered]\n");
        return 2;
    }
    SetMessageBoxHandler(ConsoleBox);
    if (!MakeDemoInstrument(argv[1], demo::kToneFrames, filtered)) {
        fprintf(stderr, "the demo instrument could not be written to %s\n", argv[1]);
        return 1;
    }
    printf("wrote the demo instrument to %s\n", argv[1]);
    return 0;
}
