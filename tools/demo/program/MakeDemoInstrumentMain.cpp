// make_demo_instrument <path>: writes the demo instrument file at <path>.
#include <windows.h>

#include <cstdio>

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
    if (argc != 2 || !argv[1][0]) {
        fprintf(stderr, "usage: make_demo_instrument <path of the instrument file>\n");
        return 2;
    }
    SetMessageBoxHandler(ConsoleBox);
    if (!MakeDemoInstrument(argv[1])) {
        fprintf(stderr, "the demo instrument could not be written to %s\n", argv[1]);
        return 1;
    }
    printf("wrote the demo instrument to %s\n", argv[1]);
    return 0;
}
