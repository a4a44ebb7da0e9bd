// A click played through the engine's voice mixer: on the left input of strip pair 0,
// heard on output pair 0, block by block as the render runs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/base/EngineRecords.h"

class CVoiceMixer;

struct tStereoOut
{
    std::vector<float> left, right;
};

// `blocks` blocks with one sample of `level` at sample `clickAt` on the left strip of
// pair 0 and, when given, one at `rightAt` on the right strip (else the right is
// silent); the whole left and right output of pair 0.
tStereoOut RenderStripClick(tLumoraEngine* engine, CVoiceMixer* mixer, uint32_t blocks, uint32_t clickAt,
                            double level, uint32_t rightAt = UINT32_MAX);
