/*
 * Plays a one-sample click through the voice mixer: each pass opens a block, writes the strip
 * buses as integers, marks both strips active, closes the block and appends its float output to
 * the result.
 */
#include "tests/fx/convolution/StripClick.h"

#include "engine/core/voice/VoiceMixer.h"

tStereoOut RenderStripClick(tLumoraEngine* engine, CVoiceMixer* mixer, uint32_t blocks, uint32_t clickAt,
                            double level)
{
    // This is 2^28, so a level of 0.5 is written as 134217728; a level of 8.0 would reach 2^31 and
    // no longer fit an int32_t.
    constexpr double kFixedOne = 268435456.0; // 1.0 in a strip bus while voices add
    tStereoOut out;
    for (uint32_t k = 0; k < blocks; ++k) {
        mixer->BeginBlock();
        const uint32_t p = mixer->dwRingPos;
        auto* l = reinterpret_cast<int32_t*>(mixer->StripBus(0) + p);
        auto* r = reinterpret_cast<int32_t*>(mixer->StripBus(1) + p);
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            l[i] = k * kBlockSamples + i == clickAt ? int32_t(level * kFixedOne) : 0;
            r[i] = 0;
        }
        engine->Strips[0].bActive = engine->Strips[1].bActive = 1;
        // Taken before EndBlock, so the read offset does not depend on what that call does to the
        // accumulator.
        const uint32_t at = (mixer->dwPosAccum >> 19) & kBusRingMask;
        mixer->EndBlock(0);
        const auto* outL = reinterpret_cast<const float*>(mixer->OutBus(0) + at);
        const auto* outR = reinterpret_cast<const float*>(mixer->OutBus(1) + at);
        out.left.insert(out.left.end(), outL, outL + kBlockSamples);
        out.right.insert(out.right.end(), outR, outR + kBlockSamples);
    }
    return out;
}
