/*
 * Turns the compressor's packed settings into the numbers its per-sample pass works with. Each
 * conversion is independent and keeps no state between calls. Ratio and decibel lookups read
 * tables, while threshold and time need only plain arithmetic.
 */
#include "engine/core/dsp/StripDynamics.h"

#include <cmath>

namespace {

// 1 / ratio per ratio slot value: gentle ratios up to 114, then quickly towards a
// limiter at 127.
constexpr float kSlope[128] = {
    1.00000f, 0.99061f, 0.98130f, 0.97208f, 0.96294f, 0.95388f, 0.94491f, 0.93602f, 0.92720f, 0.91846f,
    0.90980f, 0.90121f, 0.89269f, 0.88425f, 0.87587f, 0.86757f, 0.85933f, 0.85116f, 0.84305f, 0.83501f,
    0.82703f, 0.81911f, 0.81126f, 0.80346f, 0.79573f, 0.78805f, 0.78042f, 0.77286f, 0.76535f, 0.75789f,
    0.75049f, 0.74313f, 0.73583f, 0.72858f, 0.72138f, 0.71423f, 0.70713f, 0.70007f, 0.69306f, 0.68610f,
    0.67918f, 0.67231f, 0.66547f, 0.65869f, 0.65194f, 0.64524f, 0.63857f, 0.63195f, 0.62536f, 0.61882f,
    0.61231f, 0.60584f, 0.59940f, 0.59301f, 0.58665f, 0.58032f, 0.57403f, 0.56777f, 0.56155f, 0.55535f,
    0.54920f, 0.54307f, 0.53697f, 0.53091f, 0.52487f, 0.51887f, 0.51289f, 0.50695f, 0.50103f, 0.49514f,
    0.48927f, 0.48344f, 0.47763f, 0.47185f, 0.46609f, 0.46036f, 0.45465f, 0.44896f, 0.44331f, 0.43767f,
    0.43206f, 0.42647f, 0.42090f, 0.41536f, 0.40984f, 0.40433f, 0.39885f, 0.39339f, 0.38795f, 0.38253f,
    0.37713f, 0.37175f, 0.36639f, 0.36104f, 0.35572f, 0.35041f, 0.34512f, 0.33985f, 0.33459f, 0.32935f,
    0.32413f, 0.31892f, 0.31373f, 0.30855f, 0.30339f, 0.29824f, 0.29311f, 0.28799f, 0.28289f, 0.27780f,
    0.27272f, 0.26766f, 0.26261f, 0.25757f, 0.25254f, 0.23239f, 0.21242f, 0.19261f, 0.17295f, 0.15341f,
    0.13399f, 0.11467f, 0.09543f, 0.07626f, 0.05715f, 0.03808f, 0.01903f, 0.00000f,
};

constexpr int kDbEntries = 141; // -80 dB .. +60 dB

struct tDbTable
{
    float a[kDbEntries];
    tDbTable()
    {
        // Entry i holds i - 80 dB: entry 80 is 1.0, entry 100 is 10.0.
        for (int i = 0; i < kDbEntries; ++i)
            a[i] = float(std::pow(10.0, (i - 80) / 20.0));
    }
};

// Filled during static initialisation, so later lookups never call pow; an initialiser in another
// source file must not rely on it.
const tDbTable gDbTable;

} // namespace

float ThresholdToLog(uint32_t value)
{
    // The factor is ln(10) / 20. Both operands are signed so that values below 60 go negative: 40
    // gives -20 dB, about -2.303.
    return float(int32_t(value & 0xFF) - int32_t(kDynThresholdTop)) * 0.115129255f;
}

float RatioToSlope(uint32_t value)
{
    // Masking comes before the clamp: 200 reads entry 127, but 261 wraps to entry 5.
    value &= 0xFF;
    return kSlope[value > kDynRatioMax ? kDynRatioMax : value];
}

float TimeToCoefficient(uint32_t ms, uint32_t rate)
{
    // With t = 0 the result would be 2, making a one-pole step overshoot its target; 0.1 ms at
    // 48000 gives about 0.39.
    const float t = ms ? float(ms) : 0.1f;
    return 2.0f / (1.0f + float(rate) * t * 0.000868589f);
}

float DbToLinear(float db)
{
    // Nearest whole dB; NaN reads as the bottom entry.
    const float x = db + 80.0f;
    // Written as a negated comparison so that NaN, which fails every ordering test, also leaves
    // here before being rounded to an index.
    if (!(x >= 0.0f))
        return gDbTable.a[0];
    if (x >= float(kDbEntries - 1))
        return gDbTable.a[kDbEntries - 1];
    // Halves round away from zero: -5.5 dB gives x = 74.5, entry 75, which is -5 dB.
    return gDbTable.a[std::lround(x)];
}
