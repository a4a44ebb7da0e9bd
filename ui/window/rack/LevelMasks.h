// Which outputs the status bar's level pane reads: the output pairs and effects buses the
// channels of the first port play to, a bit per pair or bus, taken from every channel
// that holds an instrument (each member of a stack, else the instrument itself).
#pragma once

#include <cstdint>

class IRackEngine;

struct tLevelMasks
{
    uint32_t outputs = 0;
    uint32_t buses = 0;
};

tLevelMasks ComputeLevelMasks(IRackEngine& engine);
