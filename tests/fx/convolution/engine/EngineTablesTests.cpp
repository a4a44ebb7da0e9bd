// The engine's fixed tables and small formulas: levels, ramps, the perspective shaping,
// the anti-denormal block and the simulated stereo stage, on hand values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDsp.h"
#include "fx/convolution/engine/VpEngTables.h"

namespace {

TEST(EngineTables, LevelTable)
{
    const struct
    {
        int level;
        int entry;
    } cases[] = {{0, 1},       {1, 98},      {50, 945},    {96, 7860}, {97, 8230},  {116, 19743},
                 {119, 22668}, {126, 31291}, {127, 32766}, {-5, 1},    {300, 32766}};
    for (const auto& c : cases)
        EXPECT_EQ(c.entry, VpLevelEntry(c.level)) << c.level;
    EXPECT_FLOAT_EQ(8230 * 0.00012207f, VpLevelGain(97));
}

TEST(EngineTables, RampSteps)
{
    // Rising: half the distance per block (32 x 0.0156509).
    EXPECT_FLOAT_EQ(0.0156509f, VpRampStep(0.0f, 1.0f, false));
    EXPECT_NEAR(0.5008288, 32.0 * VpRampStep(0.0f, 1.0f, false), 1e-6);
    // Falling: 9.5 % per block, microphone 1 about 10 %.
    EXPECT_NEAR(-0.0952509, 32.0 * VpRampStep(1.0f, 0.0f, false), 1e-6);
    EXPECT_NEAR(-0.1001056, 32.0 * VpRampStep(1.0f, 0.0f, true), 1e-6);
    EXPECT_EQ(0.0f, VpRampStep(0.25f, 0.25f, false));
    // A level settles within a float's precision after 40 blocks.
    float current = 0.0f;
    for (int b = 0; b < 40; ++b)
        current += 32.0f * VpRampStep(current, 0.75f, false);
    EXPECT_NEAR(0.75f, current, 1e-6f);
}

TEST(EngineTables, PerspectiveTable)
{
    EXPECT_FLOAT_EQ(1.0f, VpPerspectiveEntry(0));
    EXPECT_NEAR(8.008, VpPerspectiveEntry(512), 1e-3);
    EXPECT_NEAR(63.096, VpPerspectiveEntry(1020), 1e-3);
    EXPECT_NEAR(std::pow(10.0, 1.8 * 1023 / 1020), VpPerspectiveEntry(1023), 1e-3);
}

TEST(EngineTables, PerspectiveShapings)
{
    std::vector<float> region(kVpPerspectiveRegion, 1.0f);
    // Neutral: the region divided by 64, e = 64.
    EXPECT_FLOAT_EQ(64.0f, VpShapePerspective(region.data(), 1024));
    EXPECT_FLOAT_EQ(1.0f / 64, region[0]);
    EXPECT_FLOAT_EQ(1.0f / 64, region[8191]);
    // Closest: index 0, a = 1/64; the gain falls from 1 to a over 3,072 samples.
    std::fill(region.begin(), region.end(), 1.0f);
    EXPECT_NEAR(1.590625, VpShapePerspective(region.data(), 0), 1e-5);
    EXPECT_FLOAT_EQ(1.0f, region[0]);
    EXPECT_NEAR(1.0 - (1.0 - 1.0 / 64) * 1536 / 3072, region[1536], 1e-4);
    EXPECT_NEAR(1.0 / 64, region[3073], 1e-6);
    EXPECT_NEAR(1.0 / 64, region[8191], 1e-6);
    // Farthest: x = 2047/16, b about 0.125, e about 148.0; the gain rises to 1.
    std::fill(region.begin(), region.end(), 1.0f);
    EXPECT_NEAR(147.98, VpShapePerspective(region.data(), 2047), 0.02);
    EXPECT_NEAR(0.12518 / 64, region[0], 1e-5);
    EXPECT_NEAR(1.0 / 64, region[5000], 1e-6);
    // At load the DSP value 512 is p = 4: closer with index 64.
    std::fill(region.begin(), region.end(), 1.0f);
    const float t = VpPerspectiveEntry(64);
    EXPECT_FLOAT_EQ(t * (1.0f + 0.6f * (1.0f - t / 64.0f)), VpShapePerspectiveAtLoad(region.data(), 512));
    EXPECT_FLOAT_EQ(1.0f / t, region[0]);
    // A result whose top byte is 0xFF is dropped.
    std::fill(region.begin(), region.end(), 1.0f);
    const uint32_t negativeNan = 0xFFC00000u;
    std::memcpy(&region[10], &negativeNan, sizeof negativeNan);
    VpShapeNeutral(region.data());
    EXPECT_EQ(0.0f, region[10]);
}

TEST(EngineTables, AntiDenormalBlock)
{
    uint32_t seed = 1;
    float block[kVpBlock];
    VpMakeAntiDenormal(&seed, block);
    uint32_t bits = 0;
    std::memcpy(&bits, &block[0], sizeof bits);
    EXPECT_EQ(0x1E200000u, bits); // 2,124,690 = 0x206B92
    for (float v : block) {
        EXPECT_TRUE(std::isnormal(v));
        EXPECT_LT(std::fabs(v), 1e-18f);
    }
    EXPECT_NE(1u, seed); // the generator carries on
}

TEST(EngineTables, DecimationAndInterpolationKernels)
{
    // A constant through the kernels: D sums to about 1.904, E and F to about 1.249.
    float window[64], half[16];
    std::fill(window, window + 64, 1.0f);
    VpDecimate(window, half);
    for (float v : half)
        EXPECT_NEAR(1.904195, v, 1e-5);
    float v[64], out[kVpBlock] = {};
    std::fill(v, v + 64, 1.0f);
    VpInterpolateAdd(v, out);
    for (float o : out)
        EXPECT_NEAR(1.248568, o, 1e-5);
}

// The simulated stereo stage on one block with frozen ramps, against the recurrence
// worked by hand.
TEST(EngineTables, SimulatedStereoStage)
{
    void* memory = DspMalloc(int(sizeof(tVpEngState)));
    auto* s = new (memory) tVpEngState();
    auto* buffer = static_cast<tVpMicBuffer*>(DspMalloc(int(sizeof(tVpMicBuffer))));
    std::memset(buffer->controlArea, 0, sizeof buffer->controlArea);
    s->mic[0] = buffer;
    float own[kVpBlock] = {}, partner[kVpBlock];
    for (int i = 0; i < kVpBlock; ++i)
        partner[i] = 100.0f + float(i);
    s->out[0] = own;
    s->out[1] = partner;
    tVpMicControl& ctl = buffer->control;
    ctl.readPos = 64;
    for (int i = 0; i < kVpBlock; ++i)
        buffer->r0[64 + i] = -float(i + 1); // the ring holds the negated wet signal
    ctl.level.current = 2.0f;
    ctl.width = 0.5f;
    ctl.stereoGain = 0.25f;
    ctl.line1Offset = 1;
    ctl.line2Delay = 4;
    CVpEngDsp(*s).SimulatedStereo(0, 0);
    // x_i = (i + 1) x 2 / 32; line 1 delays x by one sample, line 2 the partner by four.
    EXPECT_FLOAT_EQ(0.125f, partner[0]);
    EXPECT_FLOAT_EQ(0.015625f, own[0]);
    EXPECT_FLOAT_EQ(0.21875f, partner[1]);
    EXPECT_FLOAT_EQ(0.033203125f, own[1]);
    EXPECT_FLOAT_EQ(25.5f, partner[4]);
    EXPECT_FLOAT_EQ(0.0859375f, own[4]);
    EXPECT_EQ(kVpBlock, ctl.lineIndex);
    DspFree(buffer);
    s->~tVpEngState();
    DspFree(memory);
}

} // namespace
