// Impulse installation: the resampler and its tables, the pre-delay's lead and trim, and
// placement impulses loaded from an impulse-set file into the engine's microphones at
// another rate than they were recorded at, heard over the whole response.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/engine/VpEngTables.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/fx/convolution/EngineTestSignals.h"
#include "tests/fx/convolution/IisTestSets.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kStride = 64;
constexpr int kLevel = 97; // about unity gain
// Every full-length impulse here has this many samples, and it is also the length the resampler
// fills, so outputs past the resampled count must read as zero.
constexpr int kLength = 8192;
constexpr int kWarmBlocks = 64;

// A room: noise decaying slowly enough that the fade at the end of the impulse matters.
std::vector<float> RoomImpulse(int samples, unsigned seed)
{
    std::vector<float> v = Noise(size_t(samples), seed);
    // The decay is slow on purpose: after 5,120 samples, where the 3,072-sample fade begins, the
    // envelope is still exp(-2.05), about 0.13, so a missing or misplaced fade shows in the
    // response.
    for (int i = 0; i < samples; ++i)
        v[size_t(i)] *= float(std::exp(-double(i) / 2500.0));
    return v;
}

// Loaded on first use and then shared by the tests and ExpectedImpulse, which build their
// expectations from the same tables.
const tVpCoeffs& Tables()
{
    static const tVpCoeffs coeffs = VpLoadCoeffs();
    return coeffs;
}

TEST(Resampler, TablesHaveTheirShape)
{
    const tVpCoeffs& c = Tables();
    ASSERT_NE(nullptr, c.resampling);
    ASSERT_NE(nullptr, c.halving);
    for (int k = 0; k < kVpResampleTaps; ++k)
        EXPECT_FLOAT_EQ(k == 15 ? 1.0007f : 0.0f, c.resampling[k]) << "phase 0 tap " << k;
    // Phase 32768 lies halfway between two source samples, so taps 15 and 16 must weigh the same;
    // 0.636 is close to sinc(1/2) = 2/pi.
    const float* half = c.resampling + size_t(32768) * kVpResampleTaps;
    EXPECT_NEAR(0.636, half[15], 0.003);
    EXPECT_FLOAT_EQ(half[15], half[16]);
    // Each phase must add up to the same 1.0007, or the level of a resampled signal would change
    // with the fractional position of the output sample.
    for (int p = 0; p < kVpKernelPhases; ++p) {
        double sum = 0;
        for (int k = 0; k < kVpResampleTaps; ++k)
            sum += c.resampling[size_t(p) * kVpResampleTaps + size_t(k)];
        ASSERT_NEAR(1.0007, sum, 1e-5) << "phase " << p;
    }
    // The kernel has 32 taps, mirrored about the middle (tap 0 equals tap 31). That is 128 bytes
    // of floats, so the 124 asked for at the end is one tap short.
    EXPECT_FLOAT_EQ(-0.0000750947f, c.halving[0]);
    EXPECT_FLOAT_EQ(0.448926f, c.halving[15]);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(c.halving[k], c.halving[31 - k]);
    // A table of the wrong size is not taken.
    EXPECT_EQ(nullptr, LoadCoeffsResource(GetModuleHandleA(nullptr), kVpHalvingKernelId, kVpCoeffsType, 124));
}

TEST(Resampler, EqualRatesCopyTheSourceFromTheCentreTap)
{
    // The 64 extra source samples cover the centre tap's offset: the last output, 8191, is
    // compared with source sample 8206.
    const std::vector<float> src = Noise(kLength + 64, 3);
    // Prefilled with 9 so that an output the resampler leaves unwritten fails the comparison.
    std::vector<float> out(kLength, 9.0f);
    EXPECT_EQ(1u << 24, VpResampleStep(44100, 44100));
    EXPECT_EQ(kLength, VpResampleImpulse(out.data(), src.data(), kLength, 44100, 44100, Tables().resampling));
    for (int i = 0; i < kLength; ++i)
        ASSERT_FLOAT_EQ(1.0007f * src[size_t(i + 15)], out[size_t(i)]) << i;
}

TEST(Resampler, HalvingTheRateGivesHalfTheSamplesThenSilence)
{
    const std::vector<float> src = Noise(kLength + 64, 4);
    std::vector<float> out(kLength, 9.0f);
    // The step is a fixed-point count of source samples per output with 24 fraction bits, so 2.0
    // is 2 << 24 and 8,192 source samples give 4,096 outputs.
    EXPECT_EQ(2u << 24, VpResampleStep(96000, 48000));
    EXPECT_EQ(kLength / 2, VpResampleImpulse(out.data(), src.data(), kLength, 96000, 48000, Tables().resampling));
    for (int i = 0; i < kLength / 2; ++i)
        ASSERT_FLOAT_EQ(1.0007f * src[size_t(2 * i + 15)], out[size_t(i)]) << i;
    for (int i = kLength / 2; i < kLength; ++i)
        ASSERT_EQ(0.0f, out[size_t(i)]) << i;
    // Without its table the resampler gives silence.
    VpResampleImpulse(out.data(), src.data(), kLength, 96000, 48000, nullptr);
    // The buffer still held the halved signal from the call before, so zeros here show that the
    // resampler cleared it and did not merely return early.
    for (float v : out)
        ASSERT_EQ(0.0f, v);
}

// A tone recorded at one rate comes out as the same tone at the other, sample for
// sample along the whole output (the 15-sample lead is the centre tap's).
TEST(Resampler, ToneKeepsItsPitchAndLevelAcrossRates)
{
    struct
    {
        uint32_t from, to;
    } cases[] = {{48000, 44100}, {44100, 48000}, {96000, 44100}};
    for (const auto& r : cases) {
        // 3 kHz is far below half the lowest rate used, 22,050 Hz, so no case folds the tone and
        // its level should stay that of the kernel sum.
        const double freq = 3000.0;
        std::vector<float> src(kLength + 64);
        for (size_t n = 0; n < src.size(); ++n)
            src[n] = float(std::sin(6.283185307179586 * freq * double(n) / r.from));
        std::vector<float> out(kLength);
        const int count = VpResampleImpulse(out.data(), src.data(), kLength, r.from, r.to, Tables().resampling);
        // The expected position uses the resampler's own fixed-point step, not from / to. A step
        // off by 2^-24 would drift by about 0.0005 source samples over 8,192 outputs.
        const double step = double(VpResampleStep(r.from, r.to)) / 16777216.0;
        double maxError = 0;
        // The first and last 16 outputs see the zeros beyond the source's ends.
        for (int j = 16; j < count - 48; ++j) {
            // For 96000 to 44100 the step is about 2.177, so output 100 is compared with the tone
            // at source position 217.7 + 15 = 232.7.
            const double t = double(j) * step + 15.0;
            const double want = 1.0007 * std::sin(6.283185307179586 * freq * t / r.from);
            maxError = std::max(maxError, std::fabs(double(out[size_t(j)]) - want));
        }
        EXPECT_LT(maxError, 2e-3) << r.from << " -> " << r.to;
    }
}

TEST(Resampler, UnityRateFilterIsTheKernelSum)
{
    const std::vector<float> src = Noise(200, 5);
    std::vector<float> out(100);
    // Output i is the sum over source samples i to i + 31 with no centring, so 100 outputs read
    // 131 source samples.
    VpFilterUnityRate(out.data(), src.data(), 100, Tables().halving);
    for (int i = 0; i < 100; ++i) {
        double want = 0;
        for (int k = 0; k < 32; ++k)
            want += double(Tables().halving[k]) * double(src[size_t(i + k)]);
        ASSERT_NEAR(want, out[size_t(i)], 1e-5);
    }
}

// A pre-delay of 64 is neutral: lead 15, which the resampler's centre tap takes back, and no trim.
// Lower values cut the start: 40 at 48 kHz trims 96 bytes, 24 floats. Higher ones lengthen the
// lead: 127 adds 1,260 samples at 44.1 kHz and 1,386 at 48 kHz. Values out of range act as 0 or
// 127.
TEST(ImpulseShape, PreDelayGivesLeadAndTrim)
{
    struct
    {
        int preDelay, rate, lead, trimBytes;
    } cases[] = {
        {0, 48000, 15, 256},  {63, 44100, 15, 0},   {64, 48000, 15, 0}, {64, 44100, 15, 0},
        {127, 44100, 1275, 0}, {127, 48000, 1401, 0}, {0, 96000, 15, 512}, {40, 48000, 15, 96},
        {-5, 48000, 15, 256}, {300, 44100, 1275, 0},
    };
    for (const auto& c : cases) {
        const tVpLeadTrim r = VpLeadAndTrim(c.preDelay, c.rate);
        EXPECT_EQ(c.lead, r.lead) << c.preDelay << " at " << c.rate;
        EXPECT_EQ(c.trimBytes, r.trimBytes) << c.preDelay << " at " << c.rate;
    }
}

// The effect's engine on a zeroed state block, with an impulse-set file layer.
struct tLoadRig : tEngineOnBus
{
    // The bus gets a channel per microphone so that Mic can route each to its own. Group kind 4
    // holds the input levels, which multiply with the microphone levels; the expected gain is
    // therefore squared.
    explicit tLoadRig(int rate) : tEngineOnBus(kVpMaxMics, rate, kStride)
    {
        engine->SetFileLayer(std::make_unique<CMapsFileIO_Master>(false, nullptr, nullptr));
        engine->SetGroupValue(0, kLevel, false, 4);
        engine->SetGroupValue(1, kLevel, false, 4);
    }

    // Microphone m present at full wet on bus channel m, neutral perspective.
    void Mic(int m, int preDelay)
    {
        engine->SetPresence(m, 127);
        engine->SetGroupValue(m, kLevel, false, kVpKindLevel);
        engine->SetGroupValue(m, 1024, false, kVpKindPerspective);
        engine->SetGroupValue(m, preDelay, false, kVpKindPreDelay);
        engine->SetGroupValue(m, 16383, false, kVpKindWetDry);
        // A one-bit mask keeps microphone m alone on channel m, so out[m] can be compared with a
        // single convolution.
        engine->SetRouting(m, 1 << m);
    }
    // Call this after the placements are chosen and before reading FailedMics or MicLoaded, as
    // both install tests do.
    void Route()
    {
        int result = 0;
        engine->Command(state, kVpCmdRoute, nullptr, &result);
    }
};

// A set of two placements of two microphones at 48 kHz whose impulses are rooms of
// `samples` samples (placement p, microphone m from seed 10 p + m).
std::string WriteRoomSet(const CTempDir& dir, const char* name, const std::vector<uint32_t>& samples)
{
    tTestSetShape shape;
    shape.mics = 2;
    shape.placements = uint32_t(samples.size());
    // A small placeholder: the loop below replaces the samples and gives each placement its own
    // length.
    shape.samples = 8;
    shape.sampleRate = 48000;
    shape.pictures = false;
    _tagIISFile_ file = MakeTestSet(shape);
    CUtilsFIOIIS utils;
    for (uint32_t p = 0; p < shape.placements; ++p) {
        _tagIIS_ImpulseSet* set = file.ImpulseSet(p);
        // The set header, the slot's attributes and the byte size of its samples must all state
        // the same length; change them together.
        set->header.sampleCount = samples[p];
        for (uint32_t m = 0; m < shape.mics; ++m) {
            tIisMicSlot& slot = set->mics[m];
            utils.SetMicAttribs(&slot.attribs, samples[p], uint16_t(48000), uint16_t(p), uint16_t(m), 0);
            const std::vector<float> room = RoomImpulse(int(samples[p]), 10 * p + m);
            slot.samples.resize(room.size() * 4);
            std::memcpy(slot.samples.data(), room.data(), slot.samples.size());
        }
    }
    // The slots were resized after MakeTestSet built the file, so the sizes are brought up to date
    // before it is written.
    file.SyncSizes();
    const std::string path = dir.File(name);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void. A failed write shows again when the test loads the path.
    EXPECT_EQ(0, utils.SaveToIISFileNoProgress(path.c_str(), file));
    return path;
}

// The impulse a microphone should play: the recorded room after its lead and trim,
// faded over its last 3,072 samples and resampled to the engine's rate (the division by
// 64 at load and the perspective gain of 64 cancel).
std::vector<float> ExpectedImpulse(const std::vector<float>& room, int preDelay, int rate)
{
    // The order matters: shift and trim the recorded samples, fade, cut, then resample. With
    // pre-delay 40 at 48 kHz, b[15] receives room[24].
    const tVpLeadTrim shape = VpLeadAndTrim(preDelay, rate);
    std::vector<float> b(kVpWorkFloats, 0.0f);
    const int trimmed = shape.trimBytes / 4;
    for (int i = 0; i + trimmed < kLength; ++i)
        b[size_t(shape.lead + i)] = room[size_t(i + trimmed)];
    // The fade is fixed to the buffer's positions 5,120 to 8,191, after the shift, so a longer
    // lead makes it fall on earlier parts of the room. Its factor runs from 1 down to 1/3072.
    for (int i = 0; i < kVpFadeSamples; ++i)
        b[size_t(kLength - kVpFadeSamples + i)] *= 1.0f - float(i) / float(kVpFadeSamples);
    // A lead pushes the room's end past kLength (up to 1,401 samples at 48 kHz), and that part is
    // dropped before resampling.
    std::fill(b.begin() + kLength, b.end(), 0.0f);
    std::vector<float> a(kLength);
    VpResampleImpulse(a.data(), b.data(), kLength, 48000, uint32_t(rate), Tables().resampling);
    return a;
}

// Every sample of the response within this fraction of its RMS level.
constexpr double kTolerance = 3e-5;

void ExpectHeard(const std::vector<float>& got, const std::vector<double>& want, const char* what)
{
    double maxError = 0, energy = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        maxError = std::max(maxError, std::fabs(double(got[i]) - want[i]));
        energy += want[i] * want[i];
    }
    const double rms = std::sqrt(energy / double(want.size()));
    // Without this floor a silent expectation would give a tolerance of zero and pass against a
    // silent output.
    EXPECT_GT(rms, 0.01) << what;
    EXPECT_LE(maxError, kTolerance * rms) << what;
}

std::vector<float> BurstInput(unsigned seed)
{
    // The silent blocks come first so that the engine has run for a while before any sound reaches
    // it.
    std::vector<float> x(size_t(kWarmBlocks) * kVpBlock + 5000, 0.0f);
    const std::vector<float> a = Noise(900, seed);
    std::copy(a.begin(), a.end(), x.begin() + kWarmBlocks * kVpBlock);
    const std::vector<float> b = Noise(300, seed + 1);
    // 3777 is 59 * 64 + 1, so the second burst starts off the stride's grid. Its noise uses seed +
    // 1, so callers must keep their seeds at least 2 apart.
    std::copy(b.begin(), b.end(), x.begin() + kWarmBlocks * kVpBlock + 3777);
    return x;
}

// One engine rate and a pre-delay for each of the two microphones; the file stays at 48 kHz.
struct tInstallCase
{
    int rate;
    int preDelay[2];
};

class PlacementInstall : public ::testing::TestWithParam<tInstallCase>
{};

TEST_P(PlacementInstall, MicrophonePlaysTheShapedResampledImpulse)
{
    const tInstallCase c = GetParam();
    CTempDir dir;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength, kLength});
    tLoadRig rig(c.rate);
    rig.Mic(0, c.preDelay[0]);
    rig.Mic(1, c.preDelay[1]);
    ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
    // Placements are numbered from 1 here: 2 is index 1 in WriteRoomSet, hence the seeds 10 + m
    // expected below.
    rig.engine->SelectPlacementAll(2, true);
    rig.Route();
    EXPECT_EQ(0u, rig.engine->FailedMics());
    EXPECT_TRUE(rig.engine->MicLoaded(0));
    EXPECT_TRUE(rig.engine->MicLoaded(1));
    EXPECT_EQ(kLength, rig.state->impulseLength);

    const std::vector<float> left = BurstInput(21), right = BurstInput(31);
    const int latency = VpPartitioningFor(kLength).c / 8 - kVpBlock;
    // Long enough for the input, the impulse's tail and the latency; the 8 spare blocks also cover
    // the rounded-down division.
    const int blocks = int((left.size() + size_t(kLength + latency)) / kVpBlock) + 8;
    const auto out = rig.Run(left, right, blocks);
    const size_t n = size_t(blocks) * kVpBlock;
    const double gain = double(VpLevelGain(kLevel)) * double(VpLevelGain(kLevel));
    for (int m = 0; m < 2; ++m) {
        // Microphone 0 is expected to hear the left input and microphone 1 the right, each with
        // its own pre-delay.
        const std::vector<float> h = ExpectedImpulse(RoomImpulse(kLength, 10 + unsigned(m)), c.preDelay[m], c.rate);
        ExpectHeard(out[size_t(m)], DirectConvolution(m ? right : left, h, latency, gain, n),
                    m ? "microphone 1" : "microphone 0");
    }
}

// The rates cover resampling down, equal and up. The pre-delays bring in the neutral shape, a
// longer lead (100, 127) and a trim (40, 0).
INSTANTIATE_TEST_SUITE_P(RatesAndPreDelays, PlacementInstall,
                         ::testing::Values(tInstallCase{44100, {64, 100}}, tInstallCase{48000, {40, 127}},
                                           tInstallCase{96000, {0, 64}}));

// A plain TEST, so it runs as PlacementInstall, while the parameterised cases run as
// RatesAndPreDelays/PlacementInstall.
TEST(PlacementInstall, MicrophoneWhoseImpulseFailsIsSilentAndReportedOthersPlay)
{
    CTempDir dir;
    // Placement 2's impulses are not of a length the engine can partition.
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength, 5000});
    tLoadRig rig(44100);
    rig.Mic(0, 64);
    rig.Mic(1, 64);
    ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
    rig.engine->SelectPlacementAll(1, true);
    // The mask moves microphone 1 alone to the 5,000-sample placement; microphone 0 stays on
    // placement 1, whose room has seed 0.
    rig.engine->MoveMicsToPlacement(1u << 1, 2);
    rig.Route();
    EXPECT_EQ(1u << 1, rig.engine->FailedMics());
    EXPECT_TRUE(rig.engine->MicLoaded(0));
    EXPECT_FALSE(rig.engine->MicLoaded(1));

    const std::vector<float> left = BurstInput(41), right = BurstInput(51);
    const int latency = VpPartitioningFor(kLength).c / 8 - kVpBlock;
    const int blocks = int((left.size() + size_t(kLength + latency)) / kVpBlock) + 8;
    const auto out = rig.Run(left, right, blocks);
    const double gain = double(VpLevelGain(kLevel)) * double(VpLevelGain(kLevel));
    ExpectHeard(out[0], DirectConvolution(left, ExpectedImpulse(RoomImpulse(kLength, 0), 64, 44100), latency, gain,
                                 size_t(blocks) * kVpBlock),
                "microphone 0");
    // The right input carries bursts, so silence here comes from the failed impulse and not from a
    // silent input.
    for (float v : out[1])
        ASSERT_NEAR(0.0f, v, 1e-12f);
}

} // namespace
