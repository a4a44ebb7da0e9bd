// The float-to-integer conversion of the host's output: every sample against a scalar
// reference written here, the values the device formats hinge on, overshoot held at
// full scale, the gain limits, and the block layouts the two device paths take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "host/SampleConverter.h"

namespace {

// The rule in plain double arithmetic: the single-precision product, truncated toward
// zero and held within the 32-bit range; not-a-number is silence.
int32_t Reference(float sample, float scale)
{
    // Tested first because every comparison with not-a-number is false: it would slip past both
    // limits to an integer cast that is undefined.
    if (std::isnan(sample))
        return 0;
    // The product is formed in float and only then widened. Multiplying in double would keep
    // digits the converter's single-precision product has rounded away, and exact comparison would
    // fail.
    const double product = std::trunc(double(sample * scale));
    // The limits are compared in double, which holds 2147483647 exactly; a float would round it to
    // 2147483648. Casting a value beyond them would be undefined.
    if (product >= 2147483647.0)
        return INT32_MAX;
    if (product <= -2147483648.0)
        return INT32_MIN;
    return int32_t(product);
}

std::vector<float> EdgeSamples()
{
    const float inf = std::numeric_limits<float>::infinity();
    // Several values sit beside a decision at gain 1. The next float above 1.0 scales to
    // 2147470208, still in range, while 1.0000064 reaches 2147483648 and is held. 4.6566e-10 gives
    // about 0.99999 and must become 0, not 1; -1e-9 gives about -2.1 and must become -2, not -3.
    return {0.0f,
            -0.0f,
            1.0f,
            -1.0f,
            0.5f,
            -0.5f,
            1.5f,
            -1.5f,
            1.0000064f,
            1.0000065f,
            -1.0000065f,
            1e-9f,
            -1e-9f,
            1e-45f,
            4.6566e-10f,
            std::nextafter(1.0f, 2.0f),
            std::nextafter(-1.0f, -2.0f),
            1e30f,
            -1e30f,
            inf,
            -inf,
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN()};
}

} // namespace

TEST(SampleConverter, ValuesThatDecideTheDeviceFormats)
{
    const CSampleConverter converter;
    struct tCase
    {
        float sample;
        int32_t expected;
        // The top half of the 32-bit result. The shift rounds downward, so -2147469952 / 65536 =
        // -32767.8 becomes -32768 while the positive value becomes 32767.
        int16_t upper16;
    } cases[] = {
        {1.0f, 2147469952, 32767},
        {-1.0f, -2147469952, -32768},
        {0.5f, 1073734976, 16383},
        {0.0f, 0, 0},
        {1.5f, INT32_MAX, 32767},   // overshoot held at the top, no spike of the other sign
        {-1.5f, INT32_MIN, -32768}, // and at the bottom
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const tCase& c : cases) {
        // Starts nonzero, so a sample left unwritten cannot pass for the expected silence.
        int32_t out = 12345;
        converter.Convert(&c.sample, &out, 1);
        EXPECT_EQ(out, c.expected) << c.sample;
        EXPECT_EQ(int16_t(out >> 16), c.upper16) << c.sample;
        // The packed loop gives the same as the one-by-one remainder.
        alignas(16) float eight[8];
        int32_t packed[8];
        for (float& s : eight)
            s = c.sample;
        converter.Convert(eight, packed, 8);
        for (int32_t v : packed)
            EXPECT_EQ(v, c.expected) << c.sample;
    }
}

TEST(SampleConverter, EverySampleMatchesTheReferenceInBothLoops)
{
    // A fixed seed repeats the same samples on each run, so a reported index can be looked up
    // again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.25f, 1.25f);
    std::vector<float> samples = EdgeSamples();
    for (int i = 0; i < 20000; ++i)
        samples.push_back(level(random));
    // Every bit pattern class: random raw words too (denormals, huge values, NaNs).
    std::uniform_int_distribution<uint32_t> word;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t bits = word(random);
        float f;
        memcpy(&f, &bits, sizeof(f));
        samples.push_back(f);
    }
    // 8 is the largest gain accepted, and gains above 1 push many more samples into the limits.
    for (const float gain : {1.0f, 0.25f, 3.0f, 8.0f}) {
        CSampleConverter converter;
        converter.SetGain(gain);
        std::vector<int32_t> out(samples.size(), 77);
        // 23 edge values and 40000 random ones make 40023 samples, 5002 groups of eight and 7 left
        // over, so one call goes through both loops.
        converter.Convert(samples.data(), out.data(), int(samples.size()));
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(out[i], Reference(samples[i], gain * kConverterFullScale))
                << "gain " << gain << ", sample " << i << " = " << samples[i];
    }
}

TEST(SampleConverter, CountsNotAMultipleOfEightConvertEverySampleAndNoMore)
{
    const CSampleConverter converter;
    // Below 8 only the remainder runs, 8 is one full group with none left, and 100 is twelve
    // groups and 4 more; 0 must write nothing.
    for (const int count : {0, 1, 7, 8, 9, 15, 100}) {
        std::vector<float> samples(count + 8);
        for (int i = 0; i < count + 8; ++i)
            samples[size_t(i)] = float(i + 1) / 256.0f - 0.3f;
        // Eight extra places hold -7, and the input has real samples beyond the count too, so
        // converting a whole group too many would overwrite them visibly.
        std::vector<int32_t> out(size_t(count) + 8, -7);
        converter.Convert(samples.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(out[size_t(i)], Reference(samples[size_t(i)], kConverterFullScale))
                << count << " " << i;
        for (int i = count; i < count + 8; ++i)
            ASSERT_EQ(out[size_t(i)], -7) << "written past the count " << count;
    }
}

TEST(SampleConverter, InPlaceGivesWhatASeparateDestinationGets)
{
    const CSampleConverter converter;
    alignas(16) float buffer[100];
    for (int i = 0; i < 100; ++i)
        buffer[i] = std::sin(float(i) * 0.37f) * 1.1f;
    int32_t separate[100];
    // Has to come first, since the in-place call replaces the floats it reads. The 1.1 peak brings
    // held samples into the comparison.
    converter.Convert(buffer, separate, 100);
    converter.Convert(buffer, reinterpret_cast<int32_t*>(buffer), 100);
    int32_t inPlace[100];
    memcpy(inPlace, buffer, sizeof(inPlace));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(inPlace[i], separate[i]) << i;
}

TEST(SampleConverter, GainsOutsideZeroToEightLeaveTheScale)
{
    CSampleConverter converter;
    EXPECT_EQ(converter.GetScale(), kConverterFullScale);
    // 8.0001 lies just past the upper limit, and not-a-number needs refusing although it compares
    // as neither too small nor too large.
    for (const float refused : {0.0f, -1.0f, 8.0001f, 100.0f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity()}) {
        converter.SetGain(refused);
        EXPECT_EQ(converter.GetScale(), kConverterFullScale) << refused;
    }
    converter.SetGain(8.0f);
    EXPECT_EQ(converter.GetScale(), 8.0f * kConverterFullScale);
    // Tiny but above zero, so it is accepted: zero itself is the excluded lower bound.
    converter.SetGain(1e-6f);
    EXPECT_EQ(converter.GetScale(), 1e-6f * kConverterFullScale);
    // A gain replaces the one before instead of multiplying it: after 1e-6, a gain of 0.5 still
    // takes 1.0 to half of full scale, 1073734976.
    converter.SetGain(0.5f);
    const float sample = 1.0f;
    int32_t out = 0;
    converter.Convert(&sample, &out, 1);
    EXPECT_EQ(out, 1073734976);
}
