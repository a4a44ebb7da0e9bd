/*
 * Turns a controller number into display text by scanning a table of inclusive number ranges. The
 * text starts with the number itself, followed by the matching row's name, or by "Undefined" when
 * no row matches.
 */
#include "ui/instedit/rules/ControllerNames.h"

#include <cstdio>

namespace {

struct tNamed
{
    int first;
    int last;
    const char* name; // a run of controllers numbers its names from 1
};

// The ranges do not overlap, so at most one row matches a number.
constexpr tNamed kNames[] = {
    {1, 1, "Mod Wheel"},
    {2, 2, "Breath Controller"},
    {4, 4, "Foot Controller"},
    {5, 5, "Portamento Time"},
    {6, 6, "Data Entry"},
    {7, 7, "Volume"},
    {8, 8, "Balance"},
    {10, 10, "Pan"},
    {11, 11, "Expression"},
    {12, 13, "Effect Control"},
    {16, 19, "General Purpose"},
    {32, 63, "LSB of Controller"},
    {64, 64, "Sustain Pedal"},
    {65, 65, "Portamento"},
    {66, 66, "Sostenuto"},
    {67, 67, "Soft Pedal"},
    {68, 68, "Legato Footswitch"},
    {69, 69, "Hold 2"},
    {70, 79, "Sound Controller"},
    {80, 83, "General Purpose"},
    {84, 84, "Portamento Control"},
    {91, 95, "Effects Depth"},
    {96, 96, "Data Increment"},
    {97, 97, "Data Decrement"},
    {98, 98, "NRPN LSB"},
    {99, 99, "NRPN MSB"},
    {100, 100, "RPN LSB"},
    {101, 101, "RPN MSB"},
};

} // namespace

std::string ControllerName(int controller)
{
    char text[64] = {};
    for (const tNamed& named : kNames) {
        if (controller < named.first || controller > named.last)
            continue;
        // The general purpose controllers 80-83 continue the numbers of 16-19.
        int index = controller - named.first + 1;
        // LSB controllers count from 0, as each carries the low part of the controller 32 below
        // it: 33 gives "33 LSB of Controller 1".
        if (named.first == 32)
            index = controller - 32;
        else if (named.first == 80)
            index = controller - 80 + 5;
        // Only runs get an index: 71 gives "71 Sound Controller 2", 64 just "64 Sustain Pedal".
        if (named.last > named.first)
            std::snprintf(text, sizeof(text), "%d %s %d", controller, named.name, index);
        else
            std::snprintf(text, sizeof(text), "%d %s", controller, named.name);
        return text;
    }
    // Reached for gaps in the table such as 3, and for negative numbers or those above 101.
    std::snprintf(text, sizeof(text), "%d Undefined", controller);
    return text;
}
