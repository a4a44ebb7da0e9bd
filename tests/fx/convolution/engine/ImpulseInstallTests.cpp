// Impulse installation: the resampler and its tables, the pre-delay's lead and trim, and
// placement impulses loaded from an impulse-set file into the engine's microphones at
// another rate than they were recorded at, heard over the whole response; the master
// channel's mute over the whole response.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/engine/VpEngTables.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/files/RoomSets.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

// Names of its own: the sources of this program are compiled in batches.
namespace impulseinstalltest {

namespace {

constexpr int kStride = 64;
constexpr int kLevel = 97; // about unity gain
constexpr int kLength = 8192;
constexpr int kWarmBlocks = 64;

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
    const float* half = c.resampling + size_t(32768) * kVpResampleTaps;
    EXPECT_NEAR(0.636, half[15], 0.003);
    EXPECT_FLOAT_EQ(half[15], half[16]);
    for (int p = 0; p < kVpKernelPhases; ++p) {
        double sum = 0;
        for (int k = 0; k < kVpResampleTaps; ++k)
            sum += c.resampling[size_t(p) * kVpResampleTaps + size_t(k)];
        ASSERT_NEAR(1.0007, sum, 1e-5) << "phase " << p;
    }
    EXPECT_FLOAT_EQ(-0.0000750947f, c.halving[0]);
    EXPECT_FLOAT_EQ(0.448926f, c.halving[15]);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(c.halving[k], c.halving[31 - k]);
    // A table of the wrong size is not taken.
    EXPECT_EQ(nullptr, LoadCoeffsResource(GetModuleHandleA(nullptr), kVpHalvingKernelId, kVpCoeffsType, 124));
}

TEST(Resampler, EqualRatesCopyTheSourceFromTheCentreTap)
{
    const std::vector<float> src = Noise(kLength + 64, 3);
    std::vector<float> out(kLength, 9.0f);
    EXPECT_EQ(1u << 24, VpResampleStep(44100, 44100));
    EXPECT_EQ(kLength, VpResampleImpulse(out.data(), src.data(), kLength, 44100, 44100, Tables().resampling));
    for (int i = 0; i < kLength; ++i)
        ASSERT_FLOAT_EQ(1.0007f * src[size_t(i + 15)], out[size_t(i)]) << i;
}

// At equal rates the one product of the centre tap is taken without the sum around it:
// the outputs keep the bits of the whole sum (a product of -0 comes out +0), and a
// source that is not finite takes the whole sum, whose zero taps make it NaN around the
// bad sample.
TEST(Resampler, EqualRatesKeepTheBitsOfTheWholeSum)
{
    const float* kernel = Tables().resampling;
    const auto wholeSum = [kernel](const std::vector<float>& src, int length) {
        std::vector<float> out(static_cast<size_t>(length));
        for (int j = 0; j < length; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < kVpResampleTaps; ++k)
                sum += kernel[k] * src[size_t(j + k)];
            out[size_t(j)] = sum;
        }
        return out;
    };
    std::vector<float> tiny = Noise(kLength + 64, 8);
    for (size_t i = 0; i < tiny.size(); i += 7)
        tiny[i] = i % 2 ? -0.0f : 0.0f;
    tiny[100] = 1e-40f; // denormal
    tiny[101] = -1e-40f;
    std::vector<float> infinite = Noise(kLength + 64, 9);
    infinite[500] = INFINITY;
    std::vector<float> nan = Noise(kLength + 64, 10);
    nan[kLength + 20] = NAN; // past the impulse, inside the last window
    for (const std::vector<float>* src : {&tiny, &infinite, &nan}) {
        const std::vector<float> want = wholeSum(*src, kLength);
        std::vector<float> out(kLength, 9.0f);
        ASSERT_EQ(kLength, VpResampleImpulse(out.data(), src->data(), kLength, 48000, 48000, kernel));
        for (int j = 0; j < kLength; ++j) {
            if (std::isnan(want[size_t(j)]))
                ASSERT_TRUE(std::isnan(out[size_t(j)])) << j;
            else
                ASSERT_EQ(std::bit_cast<uint32_t>(want[size_t(j)]), std::bit_cast<uint32_t>(out[size_t(j)]))
                    << j;
        }
    }
    EXPECT_TRUE(std::isnan(wholeSum(infinite, kLength)[490]));
}

TEST(Resampler, HalvingTheRateGivesHalfTheSamplesThenSilence)
{
    const std::vector<float> src = Noise(kLength + 64, 4);
    std::vector<float> out(kLength, 9.0f);
    EXPECT_EQ(2u << 24, VpResampleStep(96000, 48000));
    EXPECT_EQ(kLength / 2,
              VpResampleImpulse(out.data(), src.data(), kLength, 96000, 48000, Tables().resampling));
    for (int i = 0; i < kLength / 2; ++i)
        ASSERT_FLOAT_EQ(1.0007f * src[size_t(2 * i + 15)], out[size_t(i)]) << i;
    for (int i = kLength / 2; i < kLength; ++i)
        ASSERT_EQ(0.0f, out[size_t(i)]) << i;
    // Without its table the resampler gives silence.
    VpResampleImpulse(out.data(), src.data(), kLength, 96000, 48000, nullptr);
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
        const double freq = 3000.0;
        std::vector<float> src(kLength + 64);
        for (size_t n = 0; n < src.size(); ++n)
            src[n] = float(std::sin(6.283185307179586 * freq * double(n) / r.from));
        std::vector<float> out(kLength);
        const int count =
            VpResampleImpulse(out.data(), src.data(), kLength, r.from, r.to, Tables().resampling);
        const double step = double(VpResampleStep(r.from, r.to)) / 16777216.0;
        double maxError = 0;
        // The first and last 16 outputs see the zeros beyond the source's ends.
        for (int j = 16; j < count - 48; ++j) {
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
    VpFilterUnityRate(out.data(), src.data(), 100, Tables().halving);
    for (int i = 0; i < 100; ++i) {
        double want = 0;
        for (int k = 0; k < 32; ++k)
            want += double(Tables().halving[k]) * double(src[size_t(i + k)]);
        ASSERT_NEAR(want, out[size_t(i)], 1e-5);
    }
}

// The Turbo layout keeps every second output: with a stride of 2 exactly those are
// written, with the bits of the full filter, and the others are left as they were.
TEST(Resampler, UnityRateFilterWithAStrideWritesOnlyItsOutputs)
{
    const std::vector<float> src = Noise(200, 6);
    std::vector<float> all(100), every2(100, 7.0f), silent(100, 7.0f);
    VpFilterUnityRate(all.data(), src.data(), 100, Tables().halving);
    VpFilterUnityRate(every2.data(), src.data(), 99, Tables().halving, 2);
    VpFilterUnityRate(silent.data(), src.data(), 99, nullptr, 2);
    for (int i = 0; i < 100; ++i) {
        const bool written = i % 2 == 0 && i < 99;
        EXPECT_EQ(written ? all[size_t(i)] : 7.0f, every2[size_t(i)]) << i;
        EXPECT_EQ(written ? 0.0f : 7.0f, silent[size_t(i)]) << i;
    }
}

TEST(ImpulseShape, PreDelayGivesLeadAndTrim)
{
    struct
    {
        int preDelay, rate, lead, trimBytes;
    } cases[] = {
        {0, 48000, 15, 256},   {63, 44100, 15, 0},    {64, 48000, 15, 0},  {64, 44100, 15, 0},
        {127, 44100, 1275, 0}, {127, 48000, 1401, 0}, {0, 96000, 15, 512}, {40, 48000, 15, 96},
        {-5, 48000, 15, 256},  {300, 44100, 1275, 0},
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
        engine->SetRouting(m, 1 << m);
    }
    void Route()
    {
        int result = 0;
        engine->Command(state, kVpCmdRoute, nullptr, &result);
    }
};

// Buffer B of a load: the recorded room after its lead and trim.
std::vector<float> LeadAndTrim(const std::vector<float>& room, int preDelay, int rate)
{
    const tVpLeadTrim shape = VpLeadAndTrim(preDelay, rate);
    std::vector<float> b(kVpWorkFloats, 0.0f);
    const int trimmed = shape.trimBytes / 4;
    for (int i = 0; i + trimmed < int(room.size()); ++i)
        b[size_t(shape.lead + i)] = room[size_t(i + trimmed)];
    return b;
}

// What plays from buffer B: the impulse of `length` samples faded over its last 3,072
// samples and resampled to the engine's rate (the division by 64 at load and the
// perspective gain of 64 cancel).
std::vector<float> FadedAndResampled(std::vector<float> b, int rate, int length = kLength)
{
    for (int i = 0; i < kVpFadeSamples; ++i)
        b[size_t(length - kVpFadeSamples + i)] *= 1.0f - float(i) / float(kVpFadeSamples);
    std::fill(b.begin() + length, b.end(), 0.0f);
    std::vector<float> a(static_cast<size_t>(length));
    VpResampleImpulse(a.data(), b.data(), length, 48000, uint32_t(rate), Tables().resampling);
    return a;
}

// The impulse a microphone should play.
std::vector<float> ExpectedImpulse(const std::vector<float>& room, int preDelay, int rate)
{
    return FadedAndResampled(LeadAndTrim(room, preDelay, rate), rate, int(room.size()));
}

// The first `keep` samples of a full linear convolution, from `skip` on.
std::vector<float> ConvolvedPart(const std::vector<float>& a, const std::vector<float>& b, size_t skip,
                                 size_t keep)
{
    std::vector<double> y(a.size() + b.size(), 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0.0f)
            for (size_t j = 0; j < b.size(); ++j)
                y[i + j] += double(a[i]) * double(b[j]);
    std::vector<float> out(keep, 0.0f);
    for (size_t i = 0; i < keep && skip + i < y.size(); ++i)
        out[i] = float(y[skip + i]);
    return out;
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
    EXPECT_GT(rms, 0.01) << what;
    EXPECT_LE(maxError, kTolerance * rms) << what;
}

std::vector<float> BurstInput(unsigned seed)
{
    std::vector<float> x(size_t(kWarmBlocks) * kVpBlock + 5000, 0.0f);
    const std::vector<float> a = Noise(900, seed);
    std::copy(a.begin(), a.end(), x.begin() + kWarmBlocks * kVpBlock);
    const std::vector<float> b = Noise(300, seed + 1);
    std::copy(b.begin(), b.end(), x.begin() + kWarmBlocks * kVpBlock + 3777);
    return x;
}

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
    rig.engine->SelectPlacementAll(2, true);
    rig.Route();
    EXPECT_EQ(0u, rig.engine->FailedMics());
    EXPECT_TRUE(rig.engine->MicLoaded(0));
    EXPECT_TRUE(rig.engine->MicLoaded(1));
    EXPECT_EQ(kLength, rig.state->impulseLength);

    const std::vector<float> left = BurstInput(21), right = BurstInput(31);
    const int latency = VpPartitioningFor(kLength).c / 8 - kVpBlock;
    const int blocks = int((left.size() + size_t(kLength + latency)) / kVpBlock) + 8;
    const auto out = rig.Run(left, right, blocks);
    const size_t n = size_t(blocks) * kVpBlock;
    const double gain = double(VpLevelGain(kLevel)) * double(VpLevelGain(kLevel));
    for (int m = 0; m < 2; ++m) {
        const std::vector<float> h =
            ExpectedImpulse(RoomImpulse(kLength, 10 + unsigned(m)), c.preDelay[m], c.rate);
        ExpectHeard(out[size_t(m)], DirectConvolution(m ? right : left, h, latency, gain, n),
                    m ? "microphone 1" : "microphone 0");
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndPreDelays, PlacementInstall,
                         ::testing::Values(tInstallCase{44100, {64, 100}}, tInstallCase{48000, {40, 127}},
                                           tInstallCase{96000, {0, 64}}));

// A placement whose set switches the input mode to stereo switches the second
// microphone of the pair on; that microphone plays the placement chosen, not the one it
// had before it was switched off, and the placement chosen stays the current one (the
// one a later reload of a microphone without a placement of its own loads from).
TEST(PlacementInstall, MicrophoneSwitchedOnByThePlacementsInputModePlaysThatPlacement)
{
    CTempDir dir;
    constexpr uint32_t kSimulatedStereo = 0x5A5A40, kStereo = 0x2000000;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength, kLength}, {kSimulatedStereo, kStereo});
    tLoadRig rig(48000);
    rig.Mic(0, 64);
    rig.Mic(1, 64);
    ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
    rig.engine->SelectPlacementAll(1, true);
    ASSERT_EQ(0, rig.engine->GetInputMode());
    ASSERT_EQ(0, rig.engine->GetPresence(1));

    rig.engine->SelectPlacementAll(2, true);
    ASSERT_EQ(1, rig.engine->GetInputMode());
    ASSERT_EQ(127, rig.engine->GetPresence(1));
    EXPECT_EQ(2, rig.engine->GetCurrentPlacement());
    EXPECT_EQ(2, rig.engine->GetMicPlacement(1));
    for (int m = 0; m < 2; ++m)
        rig.engine->SetRouting(m, 1 << m);
    EXPECT_EQ(0u, rig.engine->FailedMics());

    const std::vector<float> left = BurstInput(61), right = BurstInput(71);
    const int latency = VpPartitioningFor(kLength).c / 8 - kVpBlock;
    const int blocks = int((left.size() + size_t(kLength + latency)) / kVpBlock) + 8;
    const auto out = rig.Run(left, right, blocks);
    const double gain = double(VpLevelGain(kLevel)) * double(VpLevelGain(kLevel));
    for (int m = 0; m < 2; ++m) {
        const std::vector<float> h = ExpectedImpulse(RoomImpulse(kLength, 10 + unsigned(m)), 64, 48000);
        ExpectHeard(out[size_t(m)],
                    DirectConvolution(m ? right : left, h, latency, gain, size_t(blocks) * kVpBlock),
                    m ? "microphone 1" : "microphone 0");
    }
}

// Renders `blocks` blocks with the inputs from block `from` on, adding each channel to
// the end of `out`.
void RunFrom(tLoadRig& rig, const std::vector<float>& left, const std::vector<float>& right, int from,
             int blocks, std::vector<std::vector<float>>& out)
{
    const auto rest = [from](const std::vector<float>& x) {
        const size_t at = std::min(x.size(), size_t(from) * kVpBlock);
        return std::vector<float>(x.begin() + std::ptrdiff_t(at), x.end());
    };
    const auto part = rig.Run(rest(left), rest(right), blocks);
    out.resize(part.size());
    for (size_t k = 0; k < part.size(); ++k)
        out[k].insert(out[k].end(), part[k].begin(), part[k].end());
}

// Two renders' first two channels, bit for bit.
void ExpectSameChannels(const std::vector<std::vector<float>>& want,
                        const std::vector<std::vector<float>>& got, const std::string& what)
{
    for (size_t m = 0; m < 2; ++m) {
        ASSERT_EQ(want[m].size(), got[m].size()) << what;
        EXPECT_EQ(0, std::memcmp(want[m].data(), got[m].data(), sizeof(float) * want[m].size()))
            << what << ", microphone " << m;
    }
}

// The master channel's mute: the summed output fades to silence on a straight line, the
// convolution carries on underneath, and unmuting brings the response back along the
// same line. Every sample is held to the unmuted render times that envelope.
TEST(MasterChannel, MutedMasterIsSilentAndComesBackWithoutAClick)
{
    CTempDir dir;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength, kLength});
    tLoadRig playing(44100), muted(44100);
    for (tLoadRig* rig : {&playing, &muted}) {
        rig->Mic(0, 64);
        rig->Mic(1, 64);
        ASSERT_EQ(0, rig->engine->LoadImpulseSetFile(path.c_str()));
        rig->engine->SelectPlacementAll(2, true);
        rig->Route();
    }
    constexpr int kMuteAt = 300, kUnmuteAt = 500, kBlocks = 800;
    const std::vector<float> left = Noise(size_t(kBlocks) * kVpBlock, 41);
    const std::vector<float> right = Noise(size_t(kBlocks) * kVpBlock, 43);
    const auto reference = playing.Run(left, right, kBlocks);

    std::vector<std::vector<float>> out;
    RunFrom(muted, left, right, 0, kMuteAt, out);
    muted.engine->SetMute(kVpMasterOutput, 127);
    EXPECT_EQ(127, muted.engine->GetMute(kVpMasterOutput));
    EXPECT_EQ(0, muted.engine->GetMute(0)); // the microphones keep their own
    RunFrom(muted, left, right, kMuteAt, kUnmuteAt - kMuteAt, out);
    muted.engine->SetMute(kVpMasterOutput, 0);
    RunFrom(muted, left, right, kUnmuteAt, kBlocks - kUnmuteAt, out);

    const size_t n = size_t(kBlocks) * kVpBlock;
    const size_t muteAt = size_t(kMuteAt) * kVpBlock, unmuteAt = size_t(kUnmuteAt) * kVpBlock;
    std::vector<double> envelope(n, 1.0);
    for (size_t i = muteAt; i < n; ++i) {
        const double down =
            std::max(0.0, 1.0 - double(std::min(i, unmuteAt) - muteAt + 1) / kVpMasterFadeSamples);
        envelope[i] =
            i < unmuteAt ? down : std::min(1.0, down + double(i - unmuteAt + 1) / kVpMasterFadeSamples);
    }
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(n, out[k].size());
        double energy = 0, maxError = 0, maxStep = 0, maxReferenceStep = 0, peak = 0;
        for (size_t i = 0; i < n; ++i) {
            const double want = double(reference[k][i]) * envelope[i];
            maxError = std::max(maxError, std::fabs(double(out[k][i]) - want));
            energy += want * want;
            peak = std::max(peak, std::fabs(double(reference[k][i])));
            if (i > 0) {
                maxStep = std::max(maxStep, std::fabs(double(out[k][i]) - double(out[k][i - 1])));
                maxReferenceStep = std::max(maxReferenceStep,
                                            std::fabs(double(reference[k][i]) - double(reference[k][i - 1])));
            }
        }
        const double rms = std::sqrt(energy / double(n));
        EXPECT_GT(rms, 0.01);
        EXPECT_LE(maxError, 1e-5 * rms);
        // No click: no step larger than the unmuted response's own, plus the fade's slope.
        EXPECT_LE(maxStep, maxReferenceStep + peak / kVpMasterFadeSamples + 1e-6);
        // Silent once faded, while the unmuted render plays on.
        size_t sounding = 0;
        double referenceEnergy = 0;
        for (size_t i = muteAt + kVpMasterFadeSamples; i < unmuteAt; ++i) {
            sounding += out[k][i] != 0.0f ? 1 : 0;
            referenceEnergy += double(reference[k][i]) * double(reference[k][i]);
        }
        EXPECT_EQ(0u, sounding);
        EXPECT_GT(std::sqrt(referenceEnergy / double(unmuteAt - muteAt - kVpMasterFadeSamples)), 0.01);
    }
}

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
    ExpectHeard(out[0],
                DirectConvolution(left, ExpectedImpulse(RoomImpulse(kLength, 0), 64, 44100), latency, gain,
                                  size_t(blocks) * kVpBlock),
                "microphone 0");
    for (float v : out[1])
        ASSERT_NEAR(0.0f, v, 1e-12f);
}

// A microphone-model set of one model whose filter (on both channels) is `taps`.
std::string WriteModelSet(const CTempDir& dir, const std::string& name, const std::vector<float>& taps)
{
    const std::string ini = dir.File(name + ".ini");
    WriteIniValue(ini, "General", "PolarMaskCount", "1");
    WriteIniValue(ini, "General", "RolloffMaskCount", "1");
    WriteIniValue(ini, "General", "Microphones", "1");
    WriteIniValue(ini, "Microphone0", "Name", name.c_str());
    WriteIniValue(ini, "Microphone0", "Impulse", (name + ".dat").c_str());
    WriteIniValue(ini, "Microphone0", "PolarMask", "FF");
    WriteIniValue(ini, "Microphone0", "RolloffMask", "FF");
    // One block: a header of 12 words, then the filter of each channel.
    const uint32_t header[12] = {1, uint32_t(taps.size()), 48000};
    const size_t channelBytes = taps.size() * sizeof(float);
    std::vector<uint8_t> data(sizeof header + 2 * channelBytes);
    std::memcpy(data.data(), header, sizeof header);
    for (size_t c = 0; c < 2; ++c)
        std::memcpy(data.data() + sizeof header + c * channelBytes, taps.data(), channelBytes);
    WriteAllBytes(dir.File(name + ".dat"), data);
    return ini;
}

// A model filter as the engine keeps it: read after the 15-sample lead.
std::vector<float> StoredFilter(const std::vector<float>& taps)
{
    std::vector<float> f(size_t(kVpImpulseLead), 0.0f);
    f.insert(f.end(), taps.begin(), taps.end());
    return f;
}

// The response of microphone 0 on the left input.
void ExpectMic0Plays(tLoadRig& rig, const std::vector<float>& h, unsigned seed, const char* what)
{
    const std::vector<float> left = BurstInput(seed), right(left.size(), 0.0f);
    const int latency = VpPartitioningFor(kLength).c / 8 - kVpBlock;
    const int blocks = int((left.size() + size_t(kLength + latency)) / kVpBlock) + 8;
    const auto out = rig.Run(left, right, blocks);
    const double gain = double(VpLevelGain(kLevel)) * double(VpLevelGain(kLevel));
    ExpectHeard(out[0], DirectConvolution(left, h, latency, gain, size_t(blocks) * kVpBlock), what);
}

// A set whose every sample but one is sane: microphone 1's impulse gets `bad` at 200, or
// a microphone model's filter (its second tap) does. The microphone with the damaged
// impulse is refused and stays silent, and every channel the effect serves stays finite
// over the whole response; microphone 0 plays its room.
TEST(PlacementInstall, DamagedSamplesAreRefusedAndTheOutputStaysFinite)
{
    const struct
    {
        const char* what;
        uint32_t bits;
        bool inModel;
    } cases[] = {
        {"NaN", 0x7FC00000u, false},
        {"negative NaN", 0xFFC00000u, false},
        {"+Inf", 0x7F800000u, false},
        {"-Inf", 0xFF800000u, false},
        {"3.0e38", 0x7F61B1E6u, false},
        {"a NaN in the model filter", 0x7FC00000u, true},
        {"1.0e30 in the model filter", 0x7149F2CAu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float bad;
        std::memcpy(&bad, &c.bits, sizeof bad);
        CTempDir dir;
        const std::string path = WriteRoomSet(dir, "hall.iis", {kLength});
        tLoadRig rig(44100);
        const std::string model = c.inModel ? WriteModelSet(dir, "broken", {0.5f, bad, 0.1f}) : std::string();
        if (c.inModel) {
            rig.engine->FileLayer()->Models().SetListSource(
                [model](int, int) { return std::vector<std::string>{model}; });
        } else {
            CUtilsFIOIIS utils;
            _tagIISFile_ file;
            ASSERT_EQ(0, utils.LoadFromIISFile(path.c_str(), file, false, -1));
            std::memcpy(file.ImpulseSet(0)->mics[1].samples.data() + 200 * sizeof(float), &bad, sizeof bad);
            ASSERT_EQ(0, utils.SaveToIISFileNoProgress(path.c_str(), file));
        }
        rig.Mic(0, 64);
        rig.Mic(1, 64);
        ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
        if (c.inModel)
            rig.engine->SelectModel(0, 1, 0);
        rig.Route();
        EXPECT_TRUE(rig.engine->MicLoaded(0) || c.inModel);
        if (!c.inModel) {
            EXPECT_EQ(1u << 1, rig.engine->FailedMics());
        }

        const std::vector<float> left = BurstInput(43), right = BurstInput(53);
        const int latency = VpPartitioningFor(kLength).c / 8 - kVpBlock;
        const int blocks = int((left.size() + size_t(kLength + latency)) / kVpBlock) + 8;
        const auto out = rig.Run(left, right, blocks);
        bool finite = true;
        for (size_t channel = 0; channel < out.size(); ++channel) {
            const auto nonFinite = std::count_if(out[channel].begin(), out[channel].end(),
                                                 [](float v) { return !std::isfinite(v); });
            EXPECT_EQ(0, nonFinite) << "non-finite samples on channel " << channel << " of "
                                    << out[channel].size();
            finite = finite && nonFinite == 0;
        }
        if (c.inModel || !finite)
            continue;
        const double gain = double(VpLevelGain(kLevel)) * double(VpLevelGain(kLevel));
        ExpectHeard(out[0],
                    DirectConvolution(left, ExpectedImpulse(RoomImpulse(kLength, 0), 64, 44100), latency,
                                      gain, size_t(blocks) * kVpBlock),
                    "microphone 0");
        EXPECT_EQ(std::count(out[1].begin(), out[1].end(), 0.0f), ptrdiff_t(out[1].size()))
            << "microphone 1 silent";
    }
}

struct tModelCase
{
    bool original, replacement;
};

class ModelCascade : public ::testing::TestWithParam<tModelCase>
{};

// The replacement filter hears the original-filtered impulse without its first 24
// samples; either filter alone shapes the whole impulse.
TEST_P(ModelCascade, PlacementImpulseRunsThroughTheSelectedModels)
{
    const tModelCase c = GetParam();
    CTempDir dir;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength});
    const std::vector<float> original = {0.9f, -0.3f, 0.1f, 0.05f}, replacement = {0.5f, 0.4f, -0.2f};
    const std::string files[2] = {WriteModelSet(dir, "inverse", original),
                                  WriteModelSet(dir, "colour", replacement)};
    tLoadRig rig(44100);
    rig.engine->FileLayer()->Models().SetListSource(
        [&](int kind, int) { return std::vector<std::string>{files[kind ? 1 : 0]}; });
    rig.Mic(0, 64);
    ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
    ASSERT_EQ(0, rig.engine->FileLayer()->Sets().FindGroupMember(0, 0, nullptr));
    if (c.original)
        rig.engine->SelectModel(0, 0, 0);
    if (c.replacement)
        rig.engine->SelectModel(0, 1, 0);
    rig.Route();
    EXPECT_EQ(c.original, (rig.state->flags.load() & VpOriginalModelBit(0)) != 0);
    EXPECT_EQ(c.replacement, (rig.state->flags.load() & VpReplacementModelBit(0)) != 0);
    EXPECT_EQ(StoredFilter(c.original ? original : replacement),
              std::vector<float>(rig.engine->ModelFilter(0, c.original ? 0 : 1),
                                 rig.engine->ModelFilter(0, c.original ? 0 : 1) + kVpImpulseLead + 4 -
                                     !c.original));

    const std::vector<float> b = LeadAndTrim(RoomImpulse(kLength, 0), 64, 44100);
    std::vector<float> shaped(b.begin(), b.begin() + kLength);
    if (c.original && c.replacement)
        shaped = ConvolvedPart(ConvolvedPart(shaped, StoredFilter(original), kVpModelCascadeSkip, kLength),
                               StoredFilter(replacement), 0, kLength);
    else
        shaped = ConvolvedPart(shaped, StoredFilter(c.original ? original : replacement), 0, kLength);
    shaped.resize(kVpWorkFloats, 0.0f);
    ExpectMic0Plays(rig, FadedAndResampled(shaped, 44100), 61, "microphone 0 through its models");
}

INSTANTIATE_TEST_SUITE_P(Models, ModelCascade,
                         ::testing::Values(tModelCase{true, true}, tModelCase{false, true},
                                           tModelCase{true, false}));

// Models are numbered across the files of a kind: the first model of the second file is
// its own filter, and the microphone plays through it.
TEST(ModelFiles, AModelOfTheSecondFilePlaysThroughItsOwnFilter)
{
    CTempDir dir;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength});
    const std::vector<float> replacement = {0.5f, 0.4f, -0.2f};
    const std::string files[2] = {WriteModelSet(dir, "plain", {0.8f, 0.1f}),
                                  WriteModelSet(dir, "colour", replacement)};
    tLoadRig rig(44100);
    rig.engine->FileLayer()->Models().SetListSource([&](int kind, int) {
        return kind ? std::vector<std::string>{files[0], files[1]} : std::vector<std::string>{files[0]};
    });
    rig.Mic(0, 64);
    ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
    ASSERT_EQ(2, rig.engine->FileLayer()->Models().GetModelCount(kModelsReplacement, 0));
    rig.engine->SelectModel(0, 1, 1);
    rig.Route();
    ASSERT_NE(0u, rig.state->flags.load() & VpReplacementModelBit(0));
    EXPECT_EQ(StoredFilter(replacement),
              std::vector<float>(rig.engine->ModelFilter(0, 1),
                                 rig.engine->ModelFilter(0, 1) + kVpImpulseLead + 3));

    const std::vector<float> b = LeadAndTrim(RoomImpulse(kLength, 0), 64, 44100);
    std::vector<float> shaped = ConvolvedPart(std::vector<float>(b.begin(), b.begin() + kLength),
                                              StoredFilter(replacement), 0, kLength);
    shaped.resize(kVpWorkFloats, 0.0f);
    ExpectMic0Plays(rig, FadedAndResampled(shaped, 44100), 67,
                    "microphone 0 through the second file's model");
}

// A room set and one model of each kind for the engine's file layer.
struct tModelRig
{
    tModelRig()
        : path(WriteRoomSet(dir, "hall.iis", {kLength})), files{WriteModelSet(dir, "inverse", {0.9f, -0.3f}),
                                                                WriteModelSet(dir, "colour", {0.5f, 0.4f})},
          rig(44100)
    {
        rig.engine->FileLayer()->Models().SetListSource(
            [this](int kind, int) { return std::vector<std::string>{files[kind ? 1 : 0]}; });
    }
    CTempDir dir;
    std::string path;
    std::string files[2];
    tLoadRig rig;
};

// Patterns and filters are kept per group and side only within the selected model's
// counts; the tail extension is not offered while a model load shapes short impulses.
TEST(ModelSettings, PatternAndFilterWithinTheModelsCounts)
{
    tModelRig models;
    tLoadRig& rig = models.rig;
    CVpEngDataIO& e = *rig.engine;
    const std::string& path = models.path;
    rig.Mic(0, 64);
    ASSERT_EQ(0, e.LoadImpulseSetFile(path.c_str()));
    EXPECT_EQ(255, e.GetModelPattern(0, 0));
    EXPECT_EQ(255, e.GetModelFilter(0, 1));
    EXPECT_EQ(0, e.SetTailExtension(0, -1));
    e.SelectModel(0, 0, 0);
    EXPECT_EQ(0, e.GetModelPattern(0, 0));
    EXPECT_EQ(0, e.GetModelFilter(0, 0));
    // A short impulse was loaded while the model load ran: no tail extension.
    EXPECT_EQ(128, e.SetTailExtension(100, 0));
    EXPECT_EQ(0u, rig.state->flags.load() & kVpFlagTailExtension);
    const int patterns = e.FileLayer()->Models().GetMicModelValue(2, 0);
    const int filters = e.FileLayer()->Models().GetMicModelValue(7, 0);
    ASSERT_GE(patterns, 1);
    ASSERT_GE(filters, 1);
    // The counts of the selected model are kept with the group; none without a model.
    EXPECT_EQ(patterns, e.GetModelPatternCount(0, 0));
    EXPECT_EQ(filters, e.GetModelFilterCount(5, 0));
    EXPECT_EQ(0, e.GetModelPatternCount(0, 1));
    EXPECT_EQ(0, e.GetModelFilterCount(1, 0));
    e.SetModelPattern(0, 0, patterns, false);
    e.SetModelFilter(0, 0, filters, false);
    e.SetModelPattern(0, 0, -1, false);
    EXPECT_EQ(0, e.GetModelPattern(0, 0));
    EXPECT_EQ(0, e.GetModelFilter(0, 0));
    // With update the group is rebuilt and still plays.
    e.SetModelPattern(5, 0, patterns - 1, true);
    e.SetModelFilter(0, 0, filters - 1, true);
    EXPECT_EQ(patterns - 1, e.GetModelPattern(5, 0));
    EXPECT_EQ(filters - 1, e.GetModelFilter(0, 0));
    EXPECT_EQ(255, e.GetModelPattern(1, 0)); // no model in group 1
    EXPECT_TRUE(e.MicLoaded(0));
    EXPECT_NE(0u, rig.state->flags.load() & VpOriginalModelBit(0));
}

// Rendering the models: nothing without a model in use; with one, every microphone of
// the set rendered into a set of one placement, and what plays left as it was.
TEST(ModelSettings, RenderModelsIntoASetOfOnePlacement)
{
    tModelRig models;
    tLoadRig& rig = models.rig;
    CVpEngDataIO& e = *rig.engine;
    const CTempDir& dir = models.dir;
    const std::string& path = models.path;
    e.SetCacheFolder(dir.Path());
    e.SetInputMode(2);
    rig.Mic(0, 64);
    ASSERT_EQ(0, e.LoadImpulseSetFile(path.c_str()));
    e.SetPresence(1, 0);
    e.EnableMic(1, false, false);
    ASSERT_EQ(0x1u, e.PresentMics());
    CMapsFileIO_SingleFileUtil single{false, nullptr};
    ASSERT_EQ(0, single.UseSingleBankFile(path));
    std::string folder;
    std::unique_ptr<_tagIISFile_> image;
    EXPECT_EQ(0, e.RenderModels(&folder, &single, &image));
    EXPECT_EQ(nullptr, image);
    EXPECT_TRUE(folder.empty());

    e.SelectModel(0, 0, 0);
    ASSERT_EQ(1, e.RenderModels(&folder, &single, &image));
    EXPECT_EQ(dir.Path(), folder);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(1u, image->PlacementCount());
    ASSERT_EQ(2u, image->MicCount());
    for (uint32_t m = 0; m < 2; ++m) {
        const std::vector<float> samples = AsFloats(image->ImpulseSet(0)->mics[m].samples);
        double energy = 0;
        for (float v : samples)
            energy += double(v) * v;
        EXPECT_GT(energy, 0.0) << m;
    }
    // The builder took the rendered files; the microphone switched on for the render
    // is off again and the one that played still plays.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.File("enc.pcm").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.File("enc1.pcm").c_str()));
    EXPECT_EQ(0x1u, e.PresentMics());
    EXPECT_EQ(nullptr, rig.state->mic[1]);
    EXPECT_TRUE(e.MicLoaded(0));
}

class TurboSetting : public CKorvelRegistryTest
{};

// A set's starting configuration: the stored processing mode, each microphone on its
// own bus, the third input mode and the first group playing, only the centre summed.
TEST_F(TurboSetting, StartingConfigurationOfASet)
{
    CTempDir dir;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength});
    for (const char* stored : {static_cast<const char*>(nullptr), "Pure", "tURBO"}) {
        if (stored != nullptr) {
            ASSERT_TRUE(WriteSettingString(SettingId::ModePureTurbo, stored));
        }
        tLoadRig rig(44100);
        CVpEngDataIO& e = *rig.engine;
        e.SetPresence(0, 127);
        ASSERT_EQ(0, e.LoadImpulseSetFile(path.c_str()));
        e.SetPresence(0, 0);
        e.EnableMic(0, false, false);
        e.SetSumToMono(1, 1);
        e.ApplyTurboSetting(true);
        const bool turbo = stored == nullptr || std::string(stored) != "Pure";
        EXPECT_EQ(turbo, e.GetTurbo()) << (stored ? stored : "none");
        EXPECT_EQ(2, e.GetInputMode());
        EXPECT_EQ(0x3u, e.PresentMics());
        EXPECT_TRUE(e.MicLoaded(0));
        EXPECT_TRUE(e.MicLoaded(1));
        for (int m = 0; m < kVpMaxMics; ++m)
            EXPECT_EQ(1 << m, e.GetRouting(m)) << m;
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(g == 3 ? 1 : 0, e.GetSumToMono(g)) << g;
        EXPECT_FLOAT_EQ(0.5f, e.TailNetwork().combFeedback);
        EXPECT_FLOAT_EQ(14.0f, e.TailNetwork().outputGain);
        EXPECT_EQ(97, e.GetGroupValue(0, kVpKindLevel, false));
    }
}

// Loads wait while the engine is held; only the last end of a hold with reload set
// loads every impulse again.
TEST(EngineHold, ReloadOnlyAtTheLastEndWithReload)
{
    CTempDir dir;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength});
    tLoadRig rig(44100);
    rig.Mic(0, 64);
    rig.engine->BeginUpdate();
    rig.engine->BeginUpdate();
    ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
    EXPECT_FALSE(rig.engine->MicLoaded(0));
    EXPECT_EQ(1, rig.engine->EndUpdate(true));
    EXPECT_FALSE(rig.engine->MicLoaded(0));
    EXPECT_EQ(0, rig.engine->EndUpdate(false));
    EXPECT_FALSE(rig.engine->MicLoaded(0));
    rig.engine->BeginUpdate();
    EXPECT_EQ(0, rig.engine->EndUpdate(true));
    EXPECT_TRUE(rig.engine->MicLoaded(0));
    rig.Route();
    ExpectMic0Plays(rig, ExpectedImpulse(RoomImpulse(kLength, 0), 64, 44100), 81,
                    "microphone 0 after the hold");
}

// A perspective change while playing reshapes the start of the impulse as a load with
// that perspective would; the partitions past the kept start keep what they had.
TEST(PerspectiveAtRunTime, StartOfTheImpulseIsReshapedAsAtLoad)
{
    CTempDir dir;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength});
    tLoadRig rig(44100);
    rig.Mic(0, 64);
    ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
    rig.Route();
    rig.Run(std::vector<float>(kVpBlock, 0.0f), std::vector<float>(kVpBlock, 0.0f), 4);
    // Farther: value 1,536 shapes as x = 96, the shaping a load gives perspective 1,536.
    rig.engine->SetGroupValue(0, 1536, false, kVpKindPerspective);
    const int replaced = rig.engine->ApplyPerspectiveAtRunTime(0);
    EXPECT_EQ(7168, replaced); // partitions of 512 wholly below about 7,504 outputs

    const std::vector<float> room = RoomImpulse(kLength, 0);
    std::vector<float> fresh = LeadAndTrim(room, 64, 44100), old = fresh;
    const float e = VpShapeFarther(fresh.data() + kVpImpulseLead, 96.0f);
    EXPECT_FLOAT_EQ(e, rig.state->perspectiveGain[0]);
    for (size_t i = kVpImpulseLead + kVpPerspectiveRegion; i < size_t(kLength); ++i)
        fresh[i] /= 64.0f;
    for (float& v : old)
        v /= 64.0f;
    // The microphone plays its impulse at the perspective gain.
    for (float& v : fresh)
        v *= e;
    for (float& v : old)
        v *= e;
    const std::vector<float> a = FadedAndResampled(fresh, 44100), b = FadedAndResampled(old, 44100);
    std::vector<float> h(kLength);
    for (int j = 0; j < kLength; ++j)
        h[size_t(j)] = j < replaced ? a[size_t(j)] : b[size_t(j)];
    ExpectMic0Plays(rig, h, 91, "microphone 0 after the perspective change");
}

// A set or bank choice reloads its microphones several times over; a microphone that
// already plays what the load would give keeps its spectra. Whether a reload is taken
// or kept, the effect sounds, bit for bit, as a rig that loaded once with the settings
// as they end up: after reloads that change nothing, and after changes that must be
// heard (the perspective reshaped at run time, another set, another pre-delay).
TEST(ImpulseReload, ReloadsSoundAsOneLoadWithTheSettingsTheyEndWith)
{
    CTempDir dir;
    const std::string hall = WriteRoomSet(dir, "hall.iis", {kLength, kLength});
    const std::string other = WriteRoomSet(dir, "other.iis", {kLength, 2 * kLength}); // a longer second room
    struct tCase
    {
        const char* what;
        const std::string* loadedSet;
        int preDelay;
        int perspective;
        void (*after)(CVpEngDataIO& engine, const std::string& other);
    };
    const tCase cases[] = {
        {"reloads that change nothing", &hall, 64, 1024,
         [](CVpEngDataIO& e, const std::string&) {
             e.SelectPlacementAll(2, true);
             e.SelectPlacementAll(2, true);
             e.SetGroupValue(0, 64, true, kVpKindPreDelay);
             e.SetGroupValue(1, 64, true, kVpKindPreDelay);
         }},
        {"the perspective reshaped at run time, then the same pre-delay", &hall, 64, 1536,
         [](CVpEngDataIO& e, const std::string&) {
             e.SetGroupValue(0, 1536, false, kVpKindPerspective);
             e.SetGroupValue(1, 1536, false, kVpKindPerspective);
             e.SetGroupValue(0, 64, true, kVpKindPreDelay);
             e.SetGroupValue(1, 64, true, kVpKindPreDelay);
         }},
        {"another set", &other, 64, 1024,
         [](CVpEngDataIO& e, const std::string& set) {
             ASSERT_EQ(0, e.LoadImpulseSetFile(set.c_str()));
             e.SelectPlacementAll(2, true);
         }},
        {"another pre-delay", &hall, 100, 1024,
         [](CVpEngDataIO& e, const std::string&) {
             e.SetGroupValue(0, 100, true, kVpKindPreDelay);
             e.SetGroupValue(1, 100, true, kVpKindPreDelay);
         }},
    };
    const std::vector<float> left = BurstInput(51), right = BurstInput(61);
    const int blocks = int((left.size() + size_t(2 * kLength)) / kVpBlock);
    for (const tCase& c : cases) {
        tLoadRig reloaded(44100), once(44100);
        for (int m = 0; m < 2; ++m) {
            reloaded.Mic(m, 64);
            once.Mic(m, c.preDelay);
            once.engine->SetGroupValue(m, c.perspective, false, kVpKindPerspective);
        }
        ASSERT_EQ(0, reloaded.engine->LoadImpulseSetFile(hall.c_str())) << c.what;
        reloaded.engine->SelectPlacementAll(2, true);
        c.after(*reloaded.engine, other);
        ASSERT_EQ(0, once.engine->LoadImpulseSetFile(c.loadedSet->c_str())) << c.what;
        once.engine->SelectPlacementAll(2, true);
        for (tLoadRig* rig : {&reloaded, &once}) {
            rig->Route();
            EXPECT_EQ(0u, rig->engine->FailedMics()) << c.what;
        }
        ExpectSameChannels(once.Run(left, right, blocks), reloaded.Run(left, right, blocks), c.what);
    }
}

// A reload that is kept still does what a load does besides its spectra: the tails
// playing when it comes are cleared as after a load. Heard against a rig whose
// microphones reload for real (through another pre-delay and back) at the same block.
TEST(ImpulseReload, AKeptReloadClearsTheTailsAsALoad)
{
    CTempDir dir;
    const std::string hall = WriteRoomSet(dir, "hall.iis", {kLength, kLength});
    tLoadRig kept(48000), loaded(48000); // the set's own rate
    for (tLoadRig* rig : {&kept, &loaded}) {
        rig->Mic(0, 64);
        rig->Mic(1, 64);
        ASSERT_EQ(0, rig->engine->LoadImpulseSetFile(hall.c_str()));
        rig->engine->SelectPlacementAll(2, true);
        rig->Route();
    }
    constexpr int kBlocks = 300, kReloadAt = 40;
    const std::vector<float> left = Noise(size_t(kBlocks) * kVpBlock, 71);
    const std::vector<float> right = Noise(size_t(kBlocks) * kVpBlock, 73);
    std::vector<std::vector<float>> got, want;
    RunFrom(kept, left, right, 0, kReloadAt, got);
    RunFrom(loaded, left, right, 0, kReloadAt, want);
    for (int m = 0; m < 2; ++m) {
        kept.engine->SetGroupValue(m, 64, true, kVpKindPreDelay);
        loaded.engine->SetGroupValue(m, 65, true, kVpKindPreDelay);
        loaded.engine->SetGroupValue(m, 64, true, kVpKindPreDelay);
    }
    RunFrom(kept, left, right, kReloadAt, kBlocks - kReloadAt, got);
    RunFrom(loaded, left, right, kReloadAt, kBlocks - kReloadAt, want);
    ExpectSameChannels(want, got, "after the reload");
}

// The Turbo layout of an impulse: its first c samples, then its tail low-passed by the
// rate-halving filter (whose output lies 23 samples into its window; past the impulse's
// end there is silence) at every second sample.
std::vector<float> TurboLayoutOf(const std::vector<float>& h)
{
    const int length = int(h.size());
    const int c = VpPartitioningFor(length).c;
    std::vector<float> padded(h.size() + kVpResampleTaps, 0.0f), filtered(h.size(), 0.0f);
    std::copy(h.begin(), h.end(), padded.begin());
    VpFilterUnityRate(filtered.data(), padded.data() + c - kVpHalvingDelay, length - c, Tables().halving);
    std::vector<float> layout = h;
    for (int i = 0; i < (length - c) / 2; ++i)
        layout[size_t(c + i)] = filtered[size_t(2 * i)];
    return layout;
}

// Whether two microphones hold the same spectra, bit for bit, over the whole buffer.
bool SameSpectra(const float* a, const float* b)
{
    for (int i = 0; i < kVpSpectraFloats; ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return false;
    return true;
}

// In Turbo a loaded microphone holds the spectra of its impulse's Turbo layout, bit for
// bit: the whole tail low-passed and at half rate up to the impulse's end, at the set's
// rate and resampled, with the head and tail partitions of two impulse lengths.
TEST(TurboLoad, TheTailIsTheImpulseLowPassedAtHalfRate)
{
    CTempDir dir;
    for (int length : {kLength, 4 * kLength}) {
        const std::string path = WriteRoomSet(dir, "hall.iis", {uint32_t(length)});
        for (int rate : {44100, 48000}) {
            tLoadRig rig(rate);
            rig.Mic(0, 64);
            rig.Mic(1, 64);
            rig.engine->SetTurbo(true);
            ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
            ASSERT_EQ(0u, rig.engine->FailedMics());
            for (int m = 0; m < 2; ++m) {
                // What the load resamples is the room divided by 64 (exact in floats).
                std::vector<float> h = ExpectedImpulse(RoomImpulse(length, unsigned(m)), 64, rate);
                for (float& v : h)
                    v /= 64.0f;
                std::vector<float> want(kVpSpectraFloats, 0.0f);
                ASSERT_EQ(0, rig.engine->PrepareImpulse(want.data(), TurboLayoutOf(h).data(), length, true));
                EXPECT_TRUE(SameSpectra(want.data(), rig.state->mic[m]->spectra))
                    << "L = " << length << " at " << rate << ", microphone " << m;
            }
        }
    }
}

// The tail filter's window runs a few samples past the impulse's end, where an earlier,
// longer load left its samples in the work buffer. A short impulse loaded after a long
// one holds the spectra, and plays a click, bit for bit as an engine that only ever
// loaded the short one.
TEST(TurboLoad, AShortImpulseAfterALongOneIsAsAFirstLoad)
{
    CTempDir dir;
    const std::string longSet = WriteRoomSet(dir, "long.iis", {4 * kLength});
    const std::string shortSet = WriteRoomSet(dir, "short.iis", {kLength});
    std::vector<float> click(size_t(kWarmBlocks) * kVpBlock + 1, 0.0f);
    click.back() = 0.5f;
    const int blocks = int((click.size() + size_t(2 * kLength)) / kVpBlock);
    for (int rate : {44100, 48000}) {
        tLoadRig after(rate), first(rate);
        for (tLoadRig* rig : {&after, &first}) {
            rig->Mic(0, 64);
            rig->Mic(1, 64);
            rig->engine->SetTurbo(true);
        }
        ASSERT_EQ(0, after.engine->LoadImpulseSetFile(longSet.c_str()));
        ASSERT_EQ(4 * kLength, after.state->impulseLength);
        ASSERT_EQ(0, after.engine->LoadImpulseSetFile(shortSet.c_str()));
        ASSERT_EQ(0, first.engine->LoadImpulseSetFile(shortSet.c_str()));
        for (tLoadRig* rig : {&after, &first}) {
            rig->Route();
            EXPECT_EQ(0u, rig->engine->FailedMics());
            EXPECT_EQ(kLength, rig->state->impulseLength);
        }
        for (int m = 0; m < 2; ++m)
            EXPECT_TRUE(SameSpectra(first.state->mic[m]->spectra, after.state->mic[m]->spectra))
                << "at " << rate << ", microphone " << m;
        ExpectSameChannels(first.Run(click, click, blocks), after.Run(click, click, blocks),
                           "the click at " + std::to_string(rate));
    }
}

// A perspective set before a load shapes the start of the impulse the microphone plays:
// closer (value 512, index 16 x 32) and farther (value 1,536, x = 96), the rest divided
// by 64, the whole played at the perspective gain.
TEST(PerspectiveAtLoad, NonNeutralPerspectiveShapesTheLoadedImpulse)
{
    for (const int value : {512, 1536}) {
        SCOPED_TRACE(value);
        CTempDir dir;
        const std::string path = WriteRoomSet(dir, "hall.iis", {kLength});
        tLoadRig rig(44100);
        rig.Mic(0, 64);
        rig.engine->SetGroupValue(0, value, false, kVpKindPerspective);
        ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
        rig.Route();
        std::vector<float> b = LeadAndTrim(RoomImpulse(kLength, 0), 64, 44100);
        const int p = value * 8 / 128;
        const float e = p < 64 ? VpShapeCloser(b.data() + kVpImpulseLead, 16 * p)
                               : VpShapeFarther(b.data() + kVpImpulseLead, float(p));
        EXPECT_FLOAT_EQ(e, rig.state->perspectiveGain[0]);
        EXPECT_NE(64.0f, e);
        for (size_t i = kVpImpulseLead + kVpPerspectiveRegion; i < size_t(kLength); ++i)
            b[i] /= 64.0f;
        for (float& v : b)
            v *= e;
        ExpectMic0Plays(rig, FadedAndResampled(b, 44100), 93, "microphone 0 with a perspective set at load");
    }
}

std::vector<float> ReadFloats(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    std::vector<float> v(bytes.size() / 4);
    if (!v.empty())
        std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

void ExpectClose(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_EQ(want.size(), got.size()) << what;
    double peak = 0, maxError = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, std::fabs(double(want[i])));
        maxError = std::max(maxError, std::fabs(double(got[i]) - double(want[i])));
    }
    EXPECT_GT(peak, 0.01) << what;
    EXPECT_LE(maxError, 2e-5 * peak) << what;
}

// The cascade renders the playing impulses into cache files and then runs every
// placement load through them; in stereo the previous files are the second room.
TEST(ImpulseCascade, RendersCachesAndChainsTheRooms)
{
    CTempDir dir;
    const std::string path = WriteRoomSet(dir, "hall.iis", {kLength});
    tLoadRig rig(44100);
    rig.engine->SetCacheFolder(dir.Path());
    rig.Mic(0, 64);
    rig.Mic(1, 64);
    ASSERT_EQ(0, rig.engine->LoadImpulseSetFile(path.c_str()));
    rig.Route();
    const double scale = double(VpLevelGain(kLevel)) * double(kVpRenderScale);
    std::vector<float> rooms[2];
    std::vector<float> cache[2];
    for (int m = 0; m < 2; ++m) {
        const std::vector<float> b = LeadAndTrim(RoomImpulse(kLength, unsigned(m)), 64, 44100);
        rooms[m].assign(b.begin(), b.begin() + kLength);
        for (float v : rooms[m])
            cache[m].push_back(float(double(v) * scale));
    }

    rig.engine->SetCascade(127, false);
    for (int m = 0; m < 2; ++m)
        ExpectClose(ReadFloats(rig.engine->CacheFileName("cascN", m)), cache[m], "first cache");
    // The next placement load hears the room through the cached one.
    rig.engine->SelectPlacementAll(1, true);
    std::vector<float> chained =
        ConvolvedPart(rooms[0], ReadFloats(rig.engine->CacheFileName("cascN", 0)), 0, kLength);
    chained.resize(kVpWorkFloats, 0.0f);
    ExpectMic0Plays(rig, FadedAndResampled(chained, 44100), 71, "microphone 0 through the cascade");

    // On again in stereo: the previous files become the second room of the new ones and
    // are deleted afterwards.
    rig.engine->SetCascade(127, true);
    for (int m = 0; m < 2; ++m) {
        std::vector<float> want = ConvolvedPart(rooms[m], cache[m], 0, kLength);
        for (float& v : want)
            v = float(double(v) * scale);
        ExpectClose(ReadFloats(rig.engine->CacheFileName("cascN", m)), want, "stereo cache");
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(rig.engine->CacheFileName("cascS", m).c_str()));
    }
    // Off: the files go.
    rig.engine->SetCascade(0, false);
    for (int m = 0; m < kVpMaxMics; ++m)
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(rig.engine->CacheFileName("cascN", m).c_str()));
}

} // namespace

} // namespace impulseinstalltest
