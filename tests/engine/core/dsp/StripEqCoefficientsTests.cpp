#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "engine/core/dsp/StripEqCoefficients.h"

namespace {

tBiquadCoefficients At(uint32_t rate)
{
    tBiquadCoefficients c{};
    c.dwSampleRate = rate;
    return c;
}

} // namespace

TEST(StripEqTables, PrewarpBandwidthAndGainRows)
{
    EXPECT_NEAR(51.37, EqPrewarpedFrequency(0, 44100), 0.01);
    EXPECT_NEAR(2765.51, EqPrewarpedFrequency(69, 44100), 0.01);
    // From 46050 Hz up the 48 kHz set: 440 Hz prewarped for 48000 Hz.
    const double w48 = 2.0 * 48000.0 * std::tan(3.14159265358979 * 440.0 / 48000.0);
    for (uint32_t rate : {46050u, 48000u, 96000u})
        EXPECT_NEAR(w48, EqPrewarpedFrequency(69, rate), 0.01) << rate;
    EXPECT_NEAR(2765.51, EqPrewarpedFrequency(69, 46049), 0.01);
    // The index is held at the highest entry.
    EXPECT_EQ(EqPrewarpedFrequency(136, 44100), EqPrewarpedFrequency(137, 44100));
    EXPECT_EQ(EqPrewarpedFrequency(136, 44100), EqPrewarpedFrequency(0xFFFFFFFF, 44100));
    EXPECT_LT(EqPrewarpedFrequency(135, 44100), EqPrewarpedFrequency(136, 44100));

    EXPECT_NEAR(1.4142135f, EqBandwidthQ(6), 1e-6);
    EXPECT_NEAR(0.6666667f, EqBandwidthQ(12), 1e-6);
    EXPECT_NEAR(0.1269841f, EqBandwidthQ(36), 1e-6);
    // Bandwidths written outside the slot's range are held to it (0 would give Q 0).
    EXPECT_EQ(EqBandwidthQ(1), EqBandwidthQ(0));
    EXPECT_EQ(EqBandwidthQ(36), EqBandwidthQ(200));

    EXPECT_EQ(1.0f, EqGainAmplitude(0));
    EXPECT_NEAR(3.9810717, EqGainAmplitude(120), 1e-5);
    EXPECT_EQ(EqGainAmplitude(150), EqGainAmplitude(151));
    EXPECT_EQ(EqGainAmplitude(-150), EqGainAmplitude(-8192));
}

// At 0 dB a bell and both shelves are the identity.
TEST(StripEqCoefficients, ZeroDbBandsAreTheIdentity)
{
    for (uint8_t type : {kEqBandPeaking, kEqBandLowShelf, kEqBandHighShelf}) {
        tBiquadCoefficients c = At(44100);
        ComputeBandCoefficients(c, type, EqBandKey(57, kEqGainZero, 6));
        EXPECT_NEAR(1.0f, c.b0, 1e-6) << int(type);
        EXPECT_EQ(c.b1, c.a1) << int(type);
        EXPECT_NEAR(c.b2, c.a2, 1e-6) << int(type);
    }
}

// Types outside 1-6 are the identity; the key's gain is clamped to +/-15 dB.
TEST(StripEqCoefficients, UnknownTypesAndClampedGain)
{
    for (uint32_t type : {0u, 7u, 63u}) {
        tBiquadCoefficients c = At(44100);
        c.b1 = c.a1 = 5.0f;
        ComputeBandCoefficients(c, type, EqBandKey(57, kEqGainZero + 60, 6));
        EXPECT_EQ(1.0f, c.b0);
        EXPECT_EQ(0.0f, c.b1);
        EXPECT_EQ(0.0f, c.b2);
        EXPECT_EQ(0.0f, c.a1);
        EXPECT_EQ(0.0f, c.a2);
    }
    tBiquadCoefficients top = At(44100), over = At(44100);
    ComputeBandCoefficients(top, kEqBandPeaking, EqBandKey(57, kEqGainZero + 150, 6));
    ComputeBandCoefficients(over, kEqBandPeaking, EqBandKey(57, kEqGainZero + 900, 6));
    EXPECT_EQ(top.b0, over.b0);
    EXPECT_EQ(top.b2, over.b2);
    // A bandwidth of 0 gives finite coefficients.
    tBiquadCoefficients zero = At(44100);
    ComputeBandCoefficients(zero, kEqBandNotch, EqBandKey(57, kEqGainZero, 0));
    for (float v : {zero.b0, zero.b1, zero.b2, zero.a1, zero.a2})
        EXPECT_TRUE(std::isfinite(v));
}

// The bilinear transform's K follows the actual rate while the prewarp uses the
// 48 kHz set: at 96 kHz a 440 Hz bell still peaks at its gain near 440 Hz.
TEST(StripEqCoefficients, HighRatesUseTheirOwnK)
{
    tBiquadCoefficients c = At(96000);
    ComputeBandCoefficients(c, kEqBandPeaking, EqBandKey(57, kEqGainZero + 120, 6));
    auto db = [&](double hz) {
        const double w = 2.0 * 3.14159265358979 * hz / 96000.0;
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return 20.0 * std::log10(std::abs((double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
                                          (1.0 + double(c.a1) * z1 + double(c.a2) * z2)));
    };
    EXPECT_NEAR(12.0, db(440.0), 0.1);
    EXPECT_LT(db(220.0), 6.0);
}
