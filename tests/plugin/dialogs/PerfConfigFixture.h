// Load configurations for the performance dialogs' tests.
#pragma once

#include <cstdint>

#include "engine/services/loader/LoaderRecords.h"

// Builds a zeroed configuration with its size set and the mask and groups 0 and 3 filled; other
// groups stay 0.
inline tPerfConfiguration MakeConfig(uint32_t mask, uint32_t group0 = 0, uint32_t group3 = 0)
{
    tPerfConfiguration config = {};
    config.ulSize = sizeof(config);
    config.ulComponentMasks = mask;
    config.ulComponentConfig[0] = group0;
    config.ulComponentConfig[3] = group3;
    return config;
}
