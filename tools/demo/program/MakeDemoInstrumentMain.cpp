// make_demo_instrument <path> [--filtered | --room]: writes the demo instrument file at
// <path>; with --filtered its tones play through the voice filter, wide open; with --room
// it is the demo room instrument, which brings the convolution effect and an impulse set
// of a synthesized room.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tools/demo/DemoInstrument.h"
#include "tools/demo/room/DemoRoomInstrument.h"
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
    const bool room = argc == 3 && strcmp(argv[2], "--room") == 0;
    if ((argc != 2 && !filtered && !room) || !argv[1][0]) {
        fprintf(stderr, "usage: make_demo_instrument <path of the instrument file> [--filtered | --room]\n");
        return 2;
    }
    SetMessageBoxHandler(ConsoleBox);
    const char* what = room ? "the demo room instrument" : "the demo instrument";
    if (!(room ? MakeDemoRoomInstrument(argv[1])
               : MakeDemoInstrument(argv[1], demo::kToneFrames, filtered))) {
        fprintf(stderr, "%s could not be written to %s\n", what, argv[1]);
        return 1;
    }
    printf("wrote %s to %s\n", what, argv[1]);
    return 0;
}
