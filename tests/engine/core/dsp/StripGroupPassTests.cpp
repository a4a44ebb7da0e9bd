#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/dsp/StripDsp.h"

namespace {

// A strip DSP block on its own, with every strip's four bands and compressor on.
class CStripGroupPassTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dsp = std::make_unique<tStripDspBlock>();
        InitStripDspBlock(*dsp);
        dsp->Scratch.dwSampleRate = 44100;
        dsp->dwCompressorRate = 44100;
        strips.resize(kStripDspStrips);
        memset(strips.data(), 0, strips.size() * sizeof(tStripRecord));
        const uint8_t types[4] = {kEqBandHighShelf, kEqBandPeaking, kEqBandNotch, kEqBandLowPass};
        for (uint32_t s = 0; s < kStripDspStrips; ++s) {
            tStripRecord& r = strips[s];
            r.dwFlags = kStripEqOn;
            r.dwDynMode = kDynCompressorOn | kDynAutoMakeUp;
            r.DynamicsParams[0].dwValue = 40;
            r.DynamicsParams[1].dwValue = 100;
            r.DynamicsParams[2].dwValue = 1 + s % 5;
            r.DynamicsParams[3].dwValue = 20;
            r.DynamicsParams[4].dwValue = kDynMakeUpZero;
            for (uint32_t b = 0; b < 4; ++b) {
                r.bEqBandType[b] = types[b];
                r.EqParams[b].dwValue = kEqGainZero + 40 * b - 50;
                r.EqParams[4 + b].dwValue = 30 + 20 * b + s % 7;
                r.EqParams[8 + b].dwValue = 3 + b;
            }
        }
        for (uint32_t i = 0; i < 8 * kStripDspStrips; ++i)
            UpdateStripDsp(*dsp, strips.data());
    }

    // Noise under a slow swell: each lane is loud (above its threshold) for one
    // stretch of 512 samples in eight, lanes one after another, with a gap in which
    // all four are quiet.
    static float Signal(uint32_t lane, uint32_t n)
    {
        uint32_t x = (n + 1) * 2654435761u + lane * 40503u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        const float swell = (n / 512 + lane) % 8 == 0 ? 0.5f : 0.004f;
        return swell * (float(x >> 8) / 8388608.0f - 1.0f);
    }

    // `total` samples of the four lanes through group `group`, cut into calls of the
    // given lengths (repeated as needed).
    std::vector<std::vector<float>> Filter(uint32_t group, uint32_t total, const std::vector<uint32_t>& calls)
    {
        std::vector<std::vector<float>> lanes(4, std::vector<float>(total));
        for (uint32_t lane = 0; lane < 4; ++lane)
            for (uint32_t n = 0; n < total; ++n)
                lanes[lane][n] = Signal(lane, n);
        tStripDspGroup& g = dsp->InputGroups[group];
        uint32_t done = 0;
        for (size_t k = 0; done < total; ++k) {
            const uint32_t count = std::min(calls[k % calls.size()], total - done);
            float* const p[4] = {&lanes[0][done], &lanes[1][done], &lanes[2][done], &lanes[3][done]};
            FilterStripGroup(g, p, count, true);
            done += count;
        }
        return lanes;
    }

    std::unique_ptr<tStripDspBlock> dsp;
    std::vector<tStripRecord> strips;
};

} // namespace

// However a run of samples is cut into calls (whole blocks of 32, or pieces that are
// not multiples of four, down to single samples), the four strips come out the same,
// bit for bit: the compressor and the cascade carry their state from call to call.
TEST_F(CStripGroupPassTest, OutputDoesNotDependOnHowTheSamplesAreCutIntoCalls)
{
    ASSERT_EQ(4u, dsp->InputGroups[2].bStageCount);
    ASSERT_EQ(1u, dsp->InputGroups[2].bCompressorOn);
    const tStripDspGroup start = dsp->InputGroups[2];
    const auto whole = Filter(2, 8192, {32});
    for (const std::vector<uint32_t>& calls :
         {std::vector<uint32_t>{5, 27}, std::vector<uint32_t>{1}, std::vector<uint32_t>{3, 64, 7, 30, 2}}) {
        SCOPED_TRACE(calls.size());
        dsp->InputGroups[2] = start;
        const auto cut = Filter(2, 8192, calls);
        for (uint32_t lane = 0; lane < 4; ++lane)
            for (size_t i = 0; i < whole[lane].size(); ++i)
                ASSERT_EQ(whole[lane][i], cut[lane][i]) << "lane " << lane << " sample " << i;
    }
    // The signal was compressed (the loud parts lost level) and filtered.
    double in = 0, out = 0;
    for (uint32_t n = 0; n < 8192; ++n) {
        in += double(Signal(0, n)) * Signal(0, n);
        out += double(whole[0][n]) * whole[0][n];
    }
    EXPECT_LT(out, 0.5 * in);
}
