#include "engine/core/dsp/StripEqCoefficients.h"

#include <cmath>

namespace {

constexpr int kFreqEntries = int(kEqFreqIndexMax) + 1;
constexpr int kGainEntries = 2 * kEqGainLimit + 1;

// Built once when the engine library is loaded, before any engine exists.
struct tEqTables
{
    float w44[kFreqEntries]; // prewarped for 44100 Hz, used below 46050 Hz
    float w48[kFreqEntries]; // prewarped for 48000 Hz, used from 46050 Hz up
    float q[kEqBandwidthMax + 1];
    float a[kGainEntries];

    tEqTables()
    {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < kFreqEntries; ++i) {
            const double f = 440.0 * std::pow(2.0, (i - 69) / 12.0);
            w44[i] = float(2.0 * 44100.0 * std::tan(pi * f / 44100.0));
            w48[i] = float(2.0 * 48000.0 * std::tan(pi * f / 48000.0));
        }
        q[0] = 0.0f;
        for (uint32_t n = 1; n <= kEqBandwidthMax; ++n)
            q[n] = float(std::pow(2.0, n / 12.0) / (std::pow(2.0, n / 6.0) - 1.0));
        for (int g = -kEqGainLimit; g <= kEqGainLimit; ++g)
            a[g + kEqGainLimit] = float(std::pow(10.0, g / 200.0));
    }
};

const tEqTables gEqTables;

// The bilinear transform's 2 x rate, as the unsigned rate converts.
float TwiceRate(const tBiquadCoefficients& c)
{
    return 2.0f * float(c.dwSampleRate);
}

// Poles of the second-order Butterworth pair, shared by the low-pass and the
// high-pass; returns their denominator D.
float ButterworthPoles(tBiquadCoefficients& c, float w, float k)
{
    const float e = 1.4142135f * w * k;
    const float d = k * k + e + w * w;
    c.a1 = 2.0f * (w * w - k * k) / d;
    c.a2 = (k * k - e + w * w) / d;
    return d;
}

} // namespace

float EqPrewarpedFrequency(uint32_t index, uint32_t sampleRate)
{
    if (index > kEqFreqIndexMax)
        index = kEqFreqIndexMax;
    return sampleRate < kEqRateSetSplit ? gEqTables.w44[index] : gEqTables.w48[index];
}

float EqBandwidthQ(uint32_t bandwidth)
{
    // Bandwidth 0 would give Q 0 and an infinite coefficient; values written around
    // the slot's range are held to it.
    if (bandwidth < kEqBandwidthMin)
        bandwidth = kEqBandwidthMin;
    if (bandwidth > kEqBandwidthMax)
        bandwidth = kEqBandwidthMax;
    return gEqTables.q[bandwidth];
}

float EqGainAmplitude(int32_t tenthsDb)
{
    if (tenthsDb < -kEqGainLimit)
        tenthsDb = -kEqGainLimit;
    if (tenthsDb > kEqGainLimit)
        tenthsDb = kEqGainLimit;
    return gEqTables.a[tenthsDb + kEqGainLimit];
}

void ResetBiquadCoefficients(tBiquadCoefficients& c)
{
    c.b0 = 1.0f;
    c.b1 = c.b2 = c.a1 = c.a2 = 0.0f;
}

void ComputeBandCoefficients(tBiquadCoefficients& c, uint32_t type, uint32_t key)
{
    const float w = EqPrewarpedFrequency((key >> 24) + kEqFreqNoteOffset, c.dwSampleRate);
    const float q = EqBandwidthQ(key & 0xFF);
    const float a = EqGainAmplitude(int32_t((key >> 8) & 0xFFFF) - int32_t(kEqGainZero));
    switch (type & 0x3F) {
    case kEqBandPeaking:
        ComputePeakingEqCoefficients(c, w, q, a);
        break;
    case kEqBandNotch:
        ComputeNotchCoefficients(c, w, q);
        break;
    case kEqBandLowPass:
        ComputeLowPassCoefficients(c, w);
        break;
    case kEqBandHighPass:
        ComputeHighPassCoefficients(c, w);
        break;
    case kEqBandLowShelf:
        ComputeLowShelfCoefficients(c, w, a);
        break;
    case kEqBandHighShelf:
        ComputeHighShelfCoefficients(c, w, a);
        break;
    default:
        ResetBiquadCoefficients(c);
        break;
    }
}

// (s^2 + s A w/Q + w^2) / (s^2 + s w/Q + w^2) for a boost; a cut uses the inverse of
// the boost curve, so that cuts mirror boosts.
void ComputePeakingEqCoefficients(tBiquadCoefficients& c, float w, float q, float a)
{
    const float k = TwiceRate(c);
    const float s = k * k + w * w;
    const float b = k * w / q;
    if (a > 1.0f) {
        const float d = s + b;
        c.b0 = (s + a * b) / d;
        c.b1 = 2.0f * (w * w - k * k) / d;
        c.b2 = (s - a * b) / d;
        c.a1 = c.b1;
        c.a2 = (s - b) / d;
    } else {
        const float d = s + b / a;
        c.b0 = (s + b) / d;
        c.b1 = 2.0f * (w * w - k * k) / d;
        c.b2 = (s - b) / d;
        c.a1 = c.b1;
        c.a2 = (s - b / a) / d;
    }
}

// (s^2 + w^2) / (s^2 + s w/Q + w^2)
void ComputeNotchCoefficients(tBiquadCoefficients& c, float w, float q)
{
    const float k = TwiceRate(c);
    const float b = k * w / q;
    const float d = k * k + b + w * w;
    c.b0 = c.b2 = (k * k + w * w) / d;
    c.b1 = c.a1 = 2.0f * (w * w - k * k) / d;
    c.a2 = (k * k - b + w * w) / d;
}

// w^2 / (s^2 + sqrt 2 w s + w^2)
void ComputeLowPassCoefficients(tBiquadCoefficients& c, float w)
{
    const float k = TwiceRate(c);
    const float d = ButterworthPoles(c, w, k);
    c.b0 = c.b2 = w * w / d;
    c.b1 = 2.0f * w * w / d;
}

// s^2 / (s^2 + sqrt 2 w s + w^2)
void ComputeHighPassCoefficients(tBiquadCoefficients& c, float w)
{
    const float k = TwiceRate(c);
    const float d = ButterworthPoles(c, w, k);
    c.b0 = c.b2 = k * k / d;
    c.b1 = -2.0f * k * k / d;
}

// Boost (s + A w) / (s + w), cut (s + w) / (s + w/A): A at DC, 1 at the top.
void ComputeLowShelfCoefficients(tBiquadCoefficients& c, float w, float a)
{
    const float k = TwiceRate(c);
    c.b2 = c.a2 = 0.0f;
    if (a > 1.0f) {
        c.b0 = (k + a * w) / (k + w);
        c.b1 = (a * w - k) / (k + w);
        c.a1 = (w - k) / (w + k);
    } else {
        const float d = k + w / a;
        c.b0 = (k + w) / d;
        c.b1 = (w - k) / d;
        c.a1 = (w / a - k) / d;
    }
}

// Boost (A s + w) / (s + w), cut A (s + w) / (s + A w): 1 at DC, A at the top.
void ComputeHighShelfCoefficients(tBiquadCoefficients& c, float w, float a)
{
    const float k = TwiceRate(c);
    c.b2 = c.a2 = 0.0f;
    if (a > 1.0f) {
        c.b0 = (w + a * k) / (w + k);
        c.b1 = (w - a * k) / (w + k);
        c.a1 = (w - k) / (w + k);
    } else {
        const float d = k + a * w;
        c.b0 = a * (k + w) / d;
        c.b1 = a * (w - k) / d;
        c.a1 = (a * w - k) / d;
    }
}
