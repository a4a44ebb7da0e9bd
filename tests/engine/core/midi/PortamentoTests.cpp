// Glides and the expression filter's set-up on voice records: the glide's step and
// target, its course block by block, the level crossfade, and the coefficient sets a
// starting voice takes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/dsp/VoiceKernels.h"
#include "engine/core/midi/Portamento.h"
#include "engine/core/midi/RuleLayouts.h"
#include "tests/engine/core/midi/MidiFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ExpressionParams;

class CPortamentoTest : public CMidiEngineTest
{
protected:
    void SetUp() override
    {
        CMidiEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            tVoiceRecord& v = e->pVoiceTable[i];
            v.lNextLinkedVoice = kNoLinkedVoice;
            v.dwRateFactor = kRateFactorOne;
            v.dwExpressionFlags = 0;
            v.wVelocity = 100;
            v.lEg1Level = 0x40000000;
        }
    }
    tVoiceRecord& V(int i) { return e->pVoiceTable[i]; }
    Bytes params = Bytes(kBytes, 0);
    uint32_t Run(tVoiceRecord& v)
    {
        uint32_t blocks = 0;
        while ((v.dwExpressionFlags & 0x1) && blocks < 100000) {
            UpdateVoiceExpression(e, &v);
            ++blocks;
        }
        return blocks;
    }
};

TEST_F(CPortamentoTest, GlideEdges)
{
    WriteU16(params.data(), kFixedTime, 40);
    WriteU32(params.data(), kGlideShape, 1);
    // Velocity 255 keeps the voice's velocity and does not ramp the level.
    StartGlide(proc, 0, 60, 60, 55, 255, params.data());
    EXPECT_EQ(100, V(0).wVelocity);
    EXPECT_FALSE(V(0).dwExpressionFlags & 0x2);
    EXPECT_EQ(CMidiProcessor::Semitone(67) * 1024u, V(0).dwGlideTarget);
    EXPECT_LT(V(0).lGlideStep, 0);
    EXPECT_GT(Run(V(0)), 1u);
    EXPECT_EQ(V(0).dwGlideTarget, V(0).dwRateFactor);

    // A glide to the same key still runs and leaves the factor at 1.0.
    V(1).dwRateFactor = kRateFactorOne;
    StartGlide(proc, 1, 60, 64, 60, 255, params.data());
    EXPECT_TRUE(V(1).dwExpressionFlags & 0x1);
    Run(V(1));
    EXPECT_EQ(kRateFactorOne, V(1).dwRateFactor);

    // A glide time of 0 sets the new pitch at once.
    WriteU16(params.data(), kFixedTime, 0);
    StartGlide(proc, 2, 60, 60, 72, 255, params.data());
    EXPECT_FALSE(V(2).dwExpressionFlags & 0x1);
    EXPECT_EQ(CMidiProcessor::Semitone(84) * 1024u, V(2).dwRateFactor);

    // The per-key entry adds its glide-time offset: key 30 uses entry 9.
    WriteU32(params.data(), kEntries + 9 * kEntryBytes, 50);
    StartGlide(proc, 3, 28, 28, 30, 255, params.data());
    EXPECT_TRUE(V(3).dwExpressionFlags & 0x1);
    // Intervals beyond three octaves fold back into the table.
    StartGlide(proc, 4, 20, 20, 100, 255, params.data());
    EXPECT_EQ(CMidiProcessor::Semitone(72 + (80 - 37) % 12 + 25) * 1024u, V(4).dwGlideTarget);
}

TEST_F(CPortamentoTest, CrossfadeRampsTheLevel)
{
    WriteU16(params.data(), kFixedTime, 10);
    WriteU32(params.data(), kCrossfade, 64);
    V(0).lEg1Level = 0x60000000;
    StartGlide(proc, 0, 60, 60, 62, 20, params.data());
    // New velocity: 100 + (20 - 100) x 64 / 127.
    EXPECT_EQ(100 + (20 - 100) * 64 / 127, V(0).wVelocity);
    ASSERT_TRUE(V(0).dwExpressionFlags & 0x2);
    EXPECT_EQ(128u, V(0).dwLevelRampBlocks);
    const int64_t level = 0x60000000;
    const int64_t target = ((127 - 64) * level / 127 + int64_t(64 + 64) * 0x58450000 / 191) *
                           (int64_t(64) * 6 / 42 + 48) / (2 * 64 + 48); // V[20] = 6
    EXPECT_EQ(int32_t((level - target) >> 7), V(0).lLevelRampStep);
    for (int i = 0; i < 128; ++i)
        UpdateVoiceExpression(e, &V(0));
    EXPECT_NEAR(double(target), double(V(0).lEg1Level), 128.0);
    UpdateVoiceExpression(e, &V(0));
    EXPECT_FALSE(V(0).dwExpressionFlags & 0x2);
}

TEST_F(CPortamentoTest, CurvedGlidesSlowDownTowardsTheTarget)
{
    EXPECT_EQ(32767, GlideCurve(64));
    EXPECT_EQ(GlideCurve(63), GlideCurve(65));
    EXPECT_EQ(5194, GlideCurve(0));
    WriteU16(params.data(), kFixedTime, 60);
    WriteU32(params.data(), kGlideShape, 0); // curved
    WriteU32(params.data(), kInstances, 0);
    SetUpExpression(proc, 0, 60, params.data());
    ASSERT_TRUE(V(0).dwExpressionFlags & kExprCurvedGlide);
    StartGlide(proc, 0, 60, 60, 72, 255, params.data());
    std::vector<uint32_t> track;
    while ((V(0).dwExpressionFlags & 0x1) && track.size() < 100000) {
        UpdateVoiceExpression(e, &V(0));
        track.push_back(V(0).dwRateFactor);
    }
    ASSERT_GT(track.size(), 4u);
    EXPECT_EQ(2u * kRateFactorOne, track.back());
    // Steps grow towards the middle of the glide and shrink again near its end.
    const size_t n = track.size();
    const uint32_t first = track[1] - track[0], middle = track[n / 2] - track[n / 2 - 1];
    const uint32_t late = track[n - 2] - track[n - 3];
    EXPECT_GT(middle, first);
    EXPECT_GT(middle, late);
}

TEST_F(CPortamentoTest, ExpressionSetUpBlendsByVelocity)
{
    WriteU32(params.data(), kInstances, 3);
    WriteU32(params.data(), kSensitivityA, 0);
    WriteU32(params.data(), kUpperBreak, 0); // 12 semitones
    WriteU32(params.data(), kLowerBreak, 3); // 5 semitones
    WriteU32(params.data(), kControllerB, 74);
    // Entry 0 (keys at or below 21): lane fields 127 -> 1.0, 63 -> 0.5, ...
    const uint32_t word = 127u << 24 | 63u << 16 | 31u << 8 | 127u;
    for (uint32_t w = 1; w <= 7; ++w)
        WriteU32(params.data(), kEntries + 4 * w, word);
    e->Ports[0].bControllerTable[74][0] = 100;
    V(0).wVelocity = 0;
    SetUpExpression(proc, 0, 10, params.data()); // key 10 uses entry 0
    EXPECT_TRUE(V(0).dwExpressionFlags & kExprFilterA);
    EXPECT_TRUE(V(0).dwExpressionFlags & kExprFilterB);
    EXPECT_FLOAT_EQ(std::pow(2.0f, 1.0f), V(0).fBpHigh);
    EXPECT_FLOAT_EQ(std::pow(2.0f, -5.0f / 12.0f), V(0).fBpLow);
    // Sensitivity 0: the sets unblended whatever the velocity.
    EXPECT_FLOAT_EQ(1.0f, V(0).fExpression[0]);
    EXPECT_FLOAT_EQ(0.5f, V(0).fExpression[1]);
    EXPECT_FLOAT_EQ(0.25f, V(0).fExpression[2]);
    EXPECT_FLOAT_EQ((127.0f - 48.0f) / 16.0f, V(0).fExpression[3]);
    // Instance B takes the fields as they are (lane 3 in its own scale) and its source.
    EXPECT_FLOAT_EQ((127.0f - 54.0f) * 0.1f, V(0).fExpression[19]);
    EXPECT_EQ(100u * 128u, V(0).dwDefGlideTarget);
    // Sensitivity 127 at velocity 0: the neutral set moved by 1/128.
    WriteU32(params.data(), kSensitivityA, 127);
    SetUpExpression(proc, 0, 120, params.data()); // key 120 uses entry 87 (all zero)
    const float lane0 = 1.0f + (1.0f / 128.0f - 1.0f) / 128.0f;
    EXPECT_FLOAT_EQ(lane0, V(0).fExpression[0]);
    // The controller moves B's target in the per-block step.
    e->Ports[0].bControllerTable[74][0] = 20;
    UpdateVoiceExpression(e, &V(0));
    EXPECT_EQ(20u * 128u, V(0).dwDefGlideTarget);
}

} // namespace
