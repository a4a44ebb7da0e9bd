/*
 * Clamps the time and frequency words of a parameter image in place, so later readers meet bounded
 * values or the special words.
 */
#include "engine/core/base/DimRegionParams.h"

#include <cstring>

void CDimRegionParams::BoundTimes(uint8_t* image)
{
    // EG3 attack, EG1 and EG2 attack, decay 1 and release, both second decays, and the
    // three LFO frequencies.
    static const uint32_t kTimeWords[] = {kEg3Attack, kEg1Attack,     kEg1Decay1,     kEg1Release,
                                          kEg2Attack, kEg2Decay1,     kEg2Release,    kEg1Decay2,
                                          kEg2Decay2, kLfo3Frequency, kLfo1Frequency, kLfo2Frequency};
    constexpr int32_t lowest = kShortestStageTimeCents * 65536, highest = kLongestStageTimeCents * 65536;
    for (uint32_t off : kTimeWords) {
        int32_t v;
        memcpy(&v, image + off, 4);
        // Tested before the clamp, which would turn none into the lowest bound; 0x7FFFFFFF in any
        // word but a second decay does become 18000 x 65536.
        if (v == kParamNone || ((off == kEg1Decay2 || off == kEg2Decay2) && v == kParamInfinite))
            continue;
        const int32_t bounded = v < lowest ? lowest : v > highest ? highest : v;
        memcpy(image + off, &bounded, 4);
    }
}
