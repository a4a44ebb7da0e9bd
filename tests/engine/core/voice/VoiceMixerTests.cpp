#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/voice/VoiceMixer.h"
#include "engine/core/dsp/GainTables.h"
#include "tests/engine/core/voice/MixerFixture.h"

namespace {

constexpr double kFixedOne = 268435456.0; // 1.0 in a strip bus while voices add

// A started mixer in host mode, without dither (output buses start each block at 0),
// with three host ports on output channels 0 and 1: float rings of each channel and a
// two-word ring of the pair.
class CVoiceMixerTest : public CMixerTest
{
protected:
    void SetUp() override
    {
        CMixerTest::SetUp();
        if (HasFatalFailure())
            return;
        AddPort(0, kPortFloat, 0, floatL);
        AddPort(1, kPortFloat, 1, floatR);
        AddPort(2, 0, 0, pairRing);
    }

    void AddPort(int i, uint32_t flags, int32_t owner, std::vector<float>& ring)
    {
        ring.assign(1024, -9.0f);
        tHostPortRecord& p = e->HostPorts[i];
        p.dwFlags = kPortOutput | kPortOpen | kPortInUse | flags;
        p.dwRingMask = uint32_t(ring.size() * 4 - 1);
        p.lOwner = owner;
        p.pBufferMapped[0] = reinterpret_cast<uint8_t*>(ring.data());
        EngineControl(e, kCtlHostPortLink, nullptr, i, 4);
    }

    // One block: the strip pair `pair` gets the given samples (as voices add them) and
    // counts as played into unless `active` is false.
    uint32_t Block(const std::vector<double>& left, const std::vector<double>& right, uint32_t pair = 0,
                   bool active = true, uint32_t position = 0)
    {
        m->BeginBlock();
        const uint32_t p = m->dwRingPos;
        int32_t* l = reinterpret_cast<int32_t*>(m->StripBus(2 * pair) + p);
        int32_t* r = reinterpret_cast<int32_t*>(m->StripBus(2 * pair + 1) + p);
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            l[i] = int32_t(std::lrint(left[i % left.size()] * kFixedOne));
            r[i] = int32_t(std::lrint(right[i % right.size()] * kFixedOne));
        }
        if (active)
            e->Strips[2 * pair].bActive = e->Strips[2 * pair + 1].bActive = 1;
        return m->EndBlock(position);
    }

    void SetGains(tStripRecord& rec, uint16_t left, uint16_t right)
    {
        rec.wDirectGain[0] = rec.wDirectGain[2] = left;
        rec.wDirectGain[1] = rec.wDirectGain[3] = right;
    }

    std::vector<float> floatL, floatR, pairRing;
};

TEST(GainTables, TaperAndPanLawPassThroughTheirRows)
{
    struct
    {
        uint32_t x;
        int32_t taper;
    } taper[] = {
        {0, 0},        {7, 0},         {8, 1},         {23, 1},        {24, 2},        {72, 2},
        {256, 7},      {512, 26},      {768, 93},      {960, 242},     {1024, 327},    {4096, 823},
        {10240, 5193}, {14080, 16422}, {14848, 20674}, {16382, 32747}, {16383, 32767}, {40000, 32767},
    };
    for (const auto& t : taper)
        EXPECT_EQ(t.taper, GainTaper(t.x)) << t.x;
    for (uint32_t x = 1; x < kGainTableSize; ++x)
        ASSERT_LE(GainTaper(x - 1), GainTaper(x)) << x;

    struct
    {
        uint32_t pan;
        int32_t law;
    } pan[] = {
        {0, 0}, {4096, 16461}, {8192, 23312}, {12288, 28589}, {15360, 31808}, {16191, 32767}, {16383, 32767},
    };
    for (const auto& p : pan)
        EXPECT_EQ(p.law, PanLaw(p.pan)) << p.pan;
    // Near constant power across the whole range (the straight start dips a little
    // below 0.94 where it meets the rows of the other side).
    for (uint32_t x = 0; x < kGainTableSize; ++x) {
        const double l = PanLaw(16383 - x) / 32767.0, r = PanLaw(x) / 32767.0;
        ASSERT_GE(l * l + r * r, 0.935) << x;
        ASSERT_LE(l * l + r * r, 1.03) << x;
    }
    EXPECT_EQ(0, OutputMeterCurve(0));
    EXPECT_EQ(93, OutputMeterCurve(7));
    EXPECT_EQ(127, OutputMeterCurve(99));
}

TEST(GainTables, StripGainTargetsFromFaderPanAndOutput)
{
    struct
    {
        uint32_t fader, pan;
        int32_t gL, gR;
        uint16_t left, right;
    } rows[] = {
        {14080, 0, 32767, 32767, 16422, 0}, // default: unity on the left
        {14080, 16383, 32767, 32767, 0, 16422},
        {14080, 8192, 32767, 32767, 11682, 11684}, // centre (left reads law[8191])
        {16383, 0, 32767, 32767, 32766, 0},        // limited to 0x7FFE
        {0, 8192, 32767, 32767, 0, 0},             // silence stays 0 (no +2)
        {14080, 0, 16384, 32767, 8212, 0},         // output fader halves it, even
    };
    for (const auto& r : rows) {
        tStripRecord rec{};
        rec.Fader.dwValue = r.fader;
        rec.Pan.dwValue = r.pan;
        UpdateStripGains(rec, r.gL, r.gR);
        EXPECT_EQ(r.left, rec.wDirectGain[2]) << r.fader << "/" << r.pan;
        EXPECT_EQ(r.right, rec.wDirectGain[3]) << r.fader << "/" << r.pan;
    }
}

TEST(BusRoutines, NoiseFloorAndConversions)
{
    uint32_t reg = kNoiseSeed;
    int32_t noise[4];
    FillNoiseBuffers(1, reinterpret_cast<uint8_t*>(noise), 2, 0, false, &reg);
    EXPECT_EQ(-2731, noise[0]);
    EXPECT_EQ(20921, noise[1]);
    EXPECT_EQ(0x48D27E15u, reg);
    ConvertBusToFloat(1, reinterpret_cast<uint8_t*>(noise), 2, 0);
    float converted;
    memcpy(&converted, &noise[0], 4);
    EXPECT_EQ(float(-2731.0 / 1073741824.0), converted);

    // A pair round-trips between fixed point and floats; out-of-range floats saturate.
    std::vector<uint8_t> pair(2 * kBusChannelBytes);
    uint8_t* l = pair.data();
    uint8_t* r = pair.data() + kBusChannelBytes;
    const int32_t fixedIn[2] = {1 << 28, -(3 << 26)}, rightIn = 12345;
    memcpy(l, fixedIn, 8);
    memcpy(r, &rightIn, 4);
    FixedToBus(pair.data(), 2);
    float floats[2];
    memcpy(floats, l, 8);
    EXPECT_EQ(1.0f, floats[0]);
    EXPECT_EQ(-0.75f, floats[1]);
    floats[1] = 100.0f;
    memcpy(l, floats, 8);
    BusToFixed(pair.data(), 2);
    int32_t fixedOut[2], rightOut;
    memcpy(fixedOut, l, 8);
    memcpy(&rightOut, r, 4);
    EXPECT_EQ(1 << 28, fixedOut[0]);
    EXPECT_EQ(INT32_MAX, fixedOut[1]);
    EXPECT_EQ(12345, rightOut);
}

TEST_F(CVoiceMixerTest, KnownBusValuesGiveExactHostFloats)
{
    const std::vector<double> left = {1.0, -0.75, 2.5, -2.5, 3.0, 0.125, -3.5, 0.0};
    const std::vector<double> right = {0.5, 2.25, -1.0, 0.0625};
    auto check = [&](auto mixL, auto mixR, float hostGain, uint32_t at) {
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            const float l = float(mixL(left[i % 8], right[i % 4]));
            const float r = float(mixR(left[i % 8], right[i % 4]));
            const float hl = std::fmax(-1.0f, std::fmin(1.0f, l * hostGain));
            const float hr = std::fmax(-1.0f, std::fmin(1.0f, r * hostGain));
            ASSERT_EQ(hl, floatL[at / 4 + i]) << i;
            ASSERT_EQ(hr, floatR[at / 4 + i]) << i;
            ASSERT_EQ(l, pairRing[at / 2 + 2 * i]) << i;
            ASSERT_EQ(r, pairRing[at / 2 + 2 * i + 1]) << i;
        }
    };

    // A unity pair goes straight through; the float rings get half of it, limited.
    // The position grows by the bytes of the last port on the list (the pair ring).
    SetGains(e->Strips[0], 16384, 0);
    SetGains(e->Strips[1], 0, 16384);
    EXPECT_EQ(256u, Block(left, right));
    check([](double l, double) { return l; }, [](double, double r) { return r; }, 0.5f, 0);
    EXPECT_EQ(128u, e->HostPorts[0].dwPosition);
    EXPECT_EQ(256u, e->HostPorts[2].dwPosition);
    EXPECT_EQ(256u, e->HostPorts[2].dwValue52);

    // Half gains on all four paths mix both strips into both sides; host option 0x200
    // doubles the float rings.
    SetGains(e->Strips[0], 8192, 8192);
    SetGains(e->Strips[1], 8192, 8192);
    e->dwHostOptions |= kHostOptFloatOut;
    Block(left, right);
    auto half = [](double l, double r) { return (l + r) / 2; };
    check(half, half, 2.0f, 128);

    // A pair nothing played into adds nothing; a pair without direct output neither.
    Block(left, right, 0, false);
    e->Strips[0].dwFlags |= kStripNoDirectOut;
    Block(left, right, 0, true);
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(0.0f, floatL[64 + i]);
        ASSERT_EQ(0.0f, pairRing[128 + i]);
    }
    e->Strips[0].dwFlags &= ~kStripNoDirectOut;

    // A destination beyond the output buses mixes nothing (and writes nowhere).
    e->Strips[0].dwDestination = 32;
    Block(left, right);
    EXPECT_EQ(0.0f, floatL[128]);
}

TEST_F(CVoiceMixerTest, PanChangeRampsTwoPerSampleFromTheNextEighthBlock)
{
    // Reset left the default gains: unity (16422) on the even strip's left side.
    ASSERT_EQ(16422, e->Strips[0].wDirectGain[0]);
    ASSERT_EQ(0, e->Strips[0].wDirectGain[1]);
    const std::vector<double> one = {1.0}, zero = {0.0};
    for (int block = 1; block <= 7; ++block) {
        if (block == 3)
            e->Strips[0].Pan.dwValue = 16383; // hard right while it sounds
        Block(one, zero);
        ASSERT_EQ(16422, e->Strips[0].wDirectGain[0]) << block;
        ASSERT_EQ(0, e->Strips[0].wDirectGain[1]) << block;
    }
    ASSERT_EQ(7u, m->dwBlockCount);
    const uint32_t at = e->HostPorts[0].dwPosition / 4;
    Block(one, zero); // the eighth block: new targets
    EXPECT_EQ(0, e->Strips[0].wDirectGain[2]);
    EXPECT_EQ(16422, e->Strips[0].wDirectGain[3]);
    for (uint32_t k = 0; k < kBlockSamples; ++k) {
        const float gl = float(16422 - 2 * int(k + 1)) / 16384.0f * 0.5f;
        const float gr = float(2 * int(k + 1)) / 16384.0f * 0.5f;
        ASSERT_EQ(gl, floatL[at + k]) << k;
        ASSERT_EQ(gr, floatR[at + k]) << k;
    }
    // The eighth block also meters: the strip at full scale through its fader, and
    // output 0 at full scale (output 1 hears next to nothing yet).
    EXPECT_EQ(127 >> 3, e->Strips[0].bMeter);
    EXPECT_EQ(0, e->Strips[1].bMeter);
    EXPECT_EQ(127 >> 2, e->HwOutputs[0].bMeter);
    EXPECT_EQ(0, e->HwOutputs[1].bMeter);
    EXPECT_EQ(16422 - 64, e->Strips[0].wDirectGain[0]);
    EXPECT_EQ(64, e->Strips[0].wDirectGain[1]);

    // A strip that nothing plays into jumps to its targets.
    Block(one, zero, 0, false);
    EXPECT_EQ(0, e->Strips[0].wDirectGain[0]);
    EXPECT_EQ(16422, e->Strips[0].wDirectGain[1]);
}

TEST_F(CVoiceMixerTest, RenderHoldWritesNothingAndKeepsThePosition)
{
    SetGains(e->Strips[0], 16384, 0);
    e->wRenderHold = 1;
    EXPECT_EQ(100u, Block({1.0}, {1.0}, 0, true, 100));
    EXPECT_TRUE(e->dwStateFlags & kStateMixerEnd);
    EXPECT_EQ(0u, e->HostPorts[0].dwPosition);
    EXPECT_EQ(-9.0f, floatL[0]);
    e->wRenderHold = 0;
    EXPECT_EQ(100u + 256u, Block({1.0}, {1.0}, 0, true, 100));
    EXPECT_EQ(128u, e->HostPorts[0].dwPosition);
}

TEST_F(CVoiceMixerTest, AuxBusesAreClearedSentIntoAndReturned)
{
    e->dwAuxCount = 1;
    e->AuxBuses[0].dwDestination = 0;
    auto fillAux = [&](float v) {
        float* a = reinterpret_cast<float*>(m->AuxBus(0) + m->dwRingPos);
        float* b = reinterpret_cast<float*>(m->AuxBus(0) + kBusChannelBytes + m->dwRingPos);
        for (uint32_t i = 0; i < kBlockSamples; ++i)
            a[i] = b[i] = v;
    };
    // Without strips nothing touches the aux buses, and the return does not run.
    const uint32_t strips = e->dwStripCount;
    e->dwStripCount = 0;
    fillAux(1.0f);
    Block({0.0}, {0.0}, 0, false);
    EXPECT_EQ(0, m->bAuxWritten[0]);
    EXPECT_EQ(0.0f, floatL[0]);

    // With strips but no send the first strip clears them; the return adds silence.
    e->dwStripCount = strips;
    fillAux(1.0f);
    const uint32_t b = m->dwRingPos;
    Block({0.0}, {0.0}, 0, false);
    for (int k = 0; k < kAuxBuses; ++k)
        EXPECT_EQ(1, m->bAuxWritten[k]) << k;
    EXPECT_EQ(0.0f, reinterpret_cast<float*>(m->AuxBus(0) + b)[5]);
    EXPECT_EQ(0.0f, floatL[32 + 5]);

    // A send at unity (Q13) from both strips of the pair; no direct output, so the
    // outputs hear the return only, its gain ramping up from 0 by 2 per sample.
    e->Strips[0].dwFlags |= kStripNoDirectOut;
    for (int c = 0; c < 2; ++c) {
        uint16_t* g = e->Strips[c].wSendGain[0];
        g[0] = g[4] = 8192;
    }
    // The silent block before already moved the return gains 64 units up.
    ASSERT_EQ(64, e->AuxBuses[0].wReturnGain[1]);
    const uint32_t at = e->HostPorts[0].dwPosition / 4;
    const uint32_t b3 = m->dwRingPos;
    Block({0.5}, {0.25});
    EXPECT_EQ(0.5f, reinterpret_cast<float*>(m->AuxBus(0) + b3)[0]);
    EXPECT_EQ(0.25f, reinterpret_cast<float*>(m->AuxBus(0) + kBusChannelBytes + b3)[0]);
    EXPECT_EQ(16420, e->AuxBuses[0].wReturnGain[3]);
    for (uint32_t k = 0; k < kBlockSamples; ++k) {
        const float g = float(64 + 2 * (k + 1));
        ASSERT_EQ(0.5f * g / 16384.0f * 0.5f, floatL[at + k]) << k;
        ASSERT_EQ(0.25f * g / 16384.0f * 0.5f, floatR[at + k]) << k;
    }
}

} // namespace
