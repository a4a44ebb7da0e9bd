// The convolution engine against direct convolution: for every impulse length the
// engine takes, random impulses on noise input must come out of each microphone's
// channel as the double-precision direct convolution, delayed by the engine's latency,
// over the whole response (a misplaced partition, a skipped block or a tail that ends
// early shows as an error of the order of the signal).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDsp.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/engine/VpEngTables.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"

namespace {

constexpr int kStride = 64;     // samples per bus channel in these tests
constexpr int kWarmBlocks = 64; // silent blocks in which the ramps settle
constexpr int kInputLevel = 97; // about unity gain
constexpr int kMicLevel = 97;

// How the engine sums partition products: in the frequency domain (its normal form) or
// partition by partition (the form it falls back to without memory for the history).
enum eForm
{
    kAccumulated,
    kPerPartition,
};

// The engine on a zeroed state block and a seven-channel bus.
struct tRig : tEngineOnBus
{
    explicit tRig(int channels = kVpMaxMics, eForm form = kAccumulated, int rate = 48000)
        : tEngineOnBus(channels, rate, kStride)
    {
        EXPECT_NE(nullptr, state->history);
        if (form == kPerPartition)
            state->history = nullptr;
        VpSetParamWord(*state, vpparam::InputLevelDspOffset(0), kInputLevel);
        VpSetParamWord(*state, vpparam::InputLevelDspOffset(1), kInputLevel);
    }

    int Command(int code, void* arg = nullptr, int in = 0)
    {
        int result = in;
        engine->Command(state, code, arg, &result);
        return result;
    }
    // Creates microphone m at full wet, routed to channel m, with the impulse given.
    void AddMic(int m, const std::vector<float>& impulse, int length, bool turbo)
    {
        ASSERT_EQ(int(sizeof(tVpMicBuffer)), Command(kVpCmdCreateMic0 << m));
        VpSetParamWord(*state, vpparam::GroupDspOffset(kVpKindLevel, m), kMicLevel);
        VpSetParamWord(*state, vpparam::GroupDspOffset(kVpKindWetDry, m), 16383);
        state->params[vpparam::kRouting + 8 * m] = uint8_t(1u << m);
        state->perspectiveGain[m] = 1.0f;
        std::vector<float> spectra(kVpSpectraFloats, 0.0f);
        ASSERT_EQ(0, engine->PrepareImpulse(spectra.data(), impulse.data(), length, turbo));
        Command(kVpCmdLoadMic0 + m, spectra.data());
        Command(kVpCmdRoute);
    }
};

// Input: silence while the ramps settle, then a burst that crosses segment boundaries,
// then silence, then a second burst in mid-response at no block boundary.
std::vector<float> BurstInput(int length, unsigned seed)
{
    const size_t start = size_t(kWarmBlocks) * kVpBlock;
    const size_t second = start + size_t(length) / 2 + 4321;
    std::vector<float> x(second + 600, 0.0f);
    const std::vector<float> a = Noise(1200, seed), b = Noise(600, seed + 1);
    std::copy(a.begin(), a.end(), x.begin() + long(start));
    std::copy(b.begin(), b.end(), x.begin() + long(second));
    return x;
}

struct tError
{
    double maxError;
    double rms;
};

tError Compare(const std::vector<float>& got, const std::vector<double>& want)
{
    double maxError = 0, energy = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        maxError = std::max(maxError, std::fabs(double(got[i]) - want[i]));
        energy += want[i] * want[i];
    }
    return {maxError, std::sqrt(energy / double(want.size()))};
}

double MicGain()
{
    // Input gain times the settled level ramp (perspective gain 1).
    return double(VpLevelGain(kInputLevel)) * double(VpLevelGain(kMicLevel));
}

int LatencyFor(int length)
{
    return VpPartitioningFor(length).c / 8 - kVpBlock;
}

// Float partitioned convolution against the double reference: every sample within this
// fraction of the response's RMS level.
constexpr double kGoldenTolerance = 2e-5;

class EngineGolden : public ::testing::TestWithParam<std::tuple<int, eForm>>
{};

TEST_P(EngineGolden, EachMicrophoneIsTheDirectConvolutionDelayedByTheLatency)
{
    const int length = std::get<0>(GetParam());
    tRig rig(kVpMaxMics, std::get<1>(GetParam()));
    const std::vector<float> h0 = Noise(size_t(length), 11), h1 = Noise(size_t(length), 12);
    rig.AddMic(0, h0, length, false);
    rig.AddMic(1, h1, length, false);
    ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
    const std::vector<float> left = BurstInput(length, 21), right = BurstInput(length, 31);
    const int latency = LatencyFor(length);
    const size_t total = left.size() + size_t(length) + size_t(latency) + 256;
    const int blocks = int((total + kVpBlock - 1) / kVpBlock);
    const auto out = rig.Run(left, right, blocks);

    const size_t n = size_t(blocks) * kVpBlock;
    const tError e0 = Compare(out[0], DirectConvolution(left, h0, latency, MicGain(), n));
    const tError e1 = Compare(out[1], DirectConvolution(right, h1, latency, MicGain(), n));
    EXPECT_GT(e0.rms, 0.1);
    EXPECT_LE(e0.maxError, kGoldenTolerance * e0.rms) << "left microphone, L = " << length;
    EXPECT_LE(e1.maxError, kGoldenTolerance * e1.rms) << "right microphone, L = " << length;
    // Nothing reaches the channels of microphones that do not exist.
    for (int k = 2; k < kVpMaxMics; ++k)
        for (float v : out[size_t(k)])
            ASSERT_EQ(0.0f, v);
}

INSTANTIATE_TEST_SUITE_P(ImpulseLengths, EngineGolden,
                         ::testing::Combine(::testing::Values(8192, 16384, 32768, 65536, 131072),
                                            ::testing::Values(kAccumulated, kPerPartition)));

TEST(Engine, SevenMicrophonesEachWithItsOwnImpulse)
{
    const int length = 16384;
    for (eForm form : {kAccumulated, kPerPartition}) {
        tRig rig(kVpMaxMics, form);
        std::vector<std::vector<float>> impulses;
        for (int m = 0; m < kVpMaxMics; ++m) {
            impulses.push_back(Noise(size_t(length), 100 + unsigned(m)));
            rig.AddMic(m, impulses.back(), length, false);
        }
        ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
        const std::vector<float> left = BurstInput(length, 41), right = BurstInput(length, 51);
        const int latency = LatencyFor(length);
        const int blocks = int((left.size() + size_t(length + latency) + 256) / kVpBlock) + 1;
        const auto out = rig.Run(left, right, blocks);
        for (int m = 0; m < kVpMaxMics; ++m) {
            const std::vector<float>& x = (m & 1) ? right : left;
            const tError e = Compare(out[size_t(m)], DirectConvolution(x, impulses[size_t(m)], latency,
                                                                       MicGain(), size_t(blocks) * kVpBlock));
            EXPECT_LE(e.maxError, kGoldenTolerance * e.rms) << "microphone " << m << " form " << form;
        }
    }
}

// A decoded pair carries the sum and the difference of its microphones' wet signals, at
// every wet/dry setting: each channel is its wet share of the decoded pair plus its dry
// share of its own input, and fully dry is dry on both channels.
TEST(Engine, MidSidePairCarriesSumAndDifferenceAtEveryWetShare)
{
    const int length = 8192;
    for (const int wetDry : {16383, 8191, 2047, 0}) {
        SCOPED_TRACE(wetDry);
        tRig rig;
        const std::vector<float> h0 = Noise(size_t(length), 61), h1 = Noise(size_t(length), 62);
        rig.AddMic(0, h0, length, false);
        rig.AddMic(1, h1, length, false);
        for (int m : {0, 1})
            VpSetParamWord(*rig.state, vpparam::GroupDspOffset(kVpKindWetDry, m), wetDry);
        rig.state->params[vpparam::kMidSide] = 127; // the front pair decodes
        ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
        const std::vector<float> left = BurstInput(length, 71), right = BurstInput(length, 81);
        const int latency = LatencyFor(length);
        const int blocks = int((left.size() + size_t(length + latency) + 256) / kVpBlock) + 1;
        const auto out = rig.Run(left, right, blocks);
        const size_t n = size_t(blocks) * kVpBlock;
        const std::vector<double> y0 = DirectConvolution(left, h0, latency, MicGain(), n);
        const std::vector<double> y1 = DirectConvolution(right, h1, latency, MicGain(), n);
        const double w = double(wetDry + 1) / 16384.0;
        std::vector<double> mid(n), side(n);
        for (size_t i = 0; i < n; ++i) {
            const double dryLeft = i < left.size() ? left[i] : 0.0,
                         dryRight = i < right.size() ? right[i] : 0.0;
            mid[i] = w * (y0[i] + y1[i]) + (1.0 - w) * dryLeft;
            side[i] = w * (y0[i] - y1[i]) + (1.0 - w) * dryRight;
        }
        const tError em = Compare(out[0], mid), es = Compare(out[1], side);
        EXPECT_GT(em.rms, 0.01);
        EXPECT_LE(em.maxError, kGoldenTolerance * em.rms) << "first channel (sum)";
        EXPECT_LE(es.maxError, kGoldenTolerance * es.rms) << "second channel (difference)";
    }
}

// A one-sample impulse of `length` samples: through it a microphone plays its input.
std::vector<float> OneSample(int length)
{
    std::vector<float> h(size_t(length), 0.0f);
    h[0] = 1.0f;
    return h;
}

// One ramp as the engine steps it once a block: rising, half the remaining distance a
// block (slowed when that would pass the target); falling, about a tenth (microphone 0).
struct tRampModel
{
    float current = 0.0f, step = 0.0f;
    void Update(float target)
    {
        if (current <= target) {
            step = (target - current) * 0.0156509f;
            if (current + 32.0f * step > target)
                step /= 256.0f;
        } else {
            step = (target - current) * 0.00297659f;
            if (current + 32.0f * step < target)
                step /= 2.0f;
        }
    }
    float At(int i) const { return current + float(i) * step; }
    void Advance() { current += 32.0f * step; }
};

// Level changes glide: through a one-sample impulse the output is the input times the
// microphone's level ramp (and its wet share, which glides from dry to wet at the start),
// sample by sample, from silence up to one setting, down to a lower one and up again.
TEST(Engine, LevelChangesGlideAlongTheirRamps)
{
    const int length = 8192;
    tRig rig;
    rig.AddMic(0, OneSample(length), length, false);
    ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
    const int latency = LatencyFor(length);
    constexpr int kBlocks = 300;
    const std::vector<float> x = Noise(size_t(kBlocks) * kVpBlock, 5);
    const struct
    {
        int from, level;
    } settings[] = {{0, kMicLevel}, {100, 60}, {180, 120}, {kBlocks, 0}};
    std::vector<float> out;
    for (int k = 0; k < 3; ++k) {
        VpSetParamWord(*rig.state, vpparam::GroupDspOffset(kVpKindLevel, 0), settings[k].level);
        const std::vector<float> part(x.begin() + settings[k].from * kVpBlock,
                                      x.begin() + settings[k + 1].from * kVpBlock);
        const auto o = rig.Run(part, part, settings[k + 1].from - settings[k].from);
        out.insert(out.end(), o[0].begin(), o[0].end());
    }
    const double input = double(VpLevelGain(kInputLevel));
    tRampModel level, wet;
    std::vector<double> want(out.size());
    for (int b = 0, k = 0; b < kBlocks; ++b) {
        if (b == settings[k + 1].from)
            ++k;
        level.Update(VpLevelGain(settings[k].level));
        wet.Update(1.0f);
        for (int i = 0; i < kVpBlock; ++i) {
            const size_t n = size_t(b) * kVpBlock + size_t(i);
            const double delayed = n >= size_t(latency) ? double(x[n - size_t(latency)]) : 0.0;
            want[n] = double(wet.At(i)) * double(level.At(i)) * input * delayed +
                      (1.0 - double(wet.At(i))) * double(x[n]);
        }
        level.Advance();
        wet.Advance();
    }
    const tError e = Compare(out, want);
    EXPECT_GT(e.rms, 0.05);
    EXPECT_LE(e.maxError, 1e-4 * e.rms);
}

// Simulated stereo: one microphone makes a pair of channels out of its wet signal, the
// wet signal fed through two delay lines, the second line carrying what the partner
// channel held (the right input), with the width and stereo gain gliding in. Through a
// one-sample impulse both channels are worked out sample by sample from the stage's
// equations, over the glide and the settled stretch after it.
TEST(Engine, SimulatedStereoMakesItsPairFromTheDelayLines)
{
    const int length = 8192;
    tRig rig;
    rig.AddMic(0, OneSample(length), length, false);
    rig.state->flags.fetch_or(kVpFlagSimStereo);
    constexpr int32_t kDelay = 40;
    constexpr float kWidth = 0.6f;
    int32_t words[2] = {kDelay, 0};
    memcpy(&words[1], &kWidth, sizeof(float));
    rig.Command(kVpCmdSimStereo0, words);
    ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
    constexpr int kBlocks = 200;
    const std::vector<float> left = Noise(size_t(kBlocks) * kVpBlock, 7),
                             right = Noise(size_t(kBlocks) * kVpBlock, 8);
    const auto out = rig.Run(left, right, kBlocks);

    const int latency = LatencyFor(length);
    const int u = 2 * (VpPartitioningFor(length).c / 8); // line 2 delays by twice the head partition
    const float input = VpLevelGain(kInputLevel);
    const float gain = VpLevelGain(kMicLevel);
    tRampModel level, wet, stereo, width;
    std::vector<float> line1(kVpDelayLine, 0.0f), line2(kVpDelayLine, 0.0f);
    int index = 0, offset = 0;
    std::vector<double> want0(size_t(kBlocks) * kVpBlock), want1(want0.size());
    for (int b = 0; b < kBlocks; ++b) {
        level.Update(gain);
        wet.Update(1.0f);
        stereo.Update(1.25f * gain);
        width.Update(kWidth);
        // Line 1's write offset follows the delay target one sample a block.
        if (kDelay > offset) {
            line1[size_t((index + offset) & (kVpDelayLine - 1))] =
                line1[size_t((index + offset - 1) & (kVpDelayLine - 1))];
            ++offset;
        }
        for (int i = 0; i < kVpBlock; ++i) {
            const size_t n = size_t(b) * kVpBlock + size_t(i);
            const float dry = n >= size_t(latency) ? input * left[n - size_t(latency)] : 0.0f;
            const float x = dry * level.At(i) / 32.0f;
            const float h1 = line1[size_t(index)], h2 = line2[size_t(index)];
            const int old = index;
            index = (index + 1) & (kVpDelayLine - 1);
            line1[size_t((old + offset) & (kVpDelayLine - 1))] = x;
            const float q = input * right[n];
            const double partner = 2.0 * x - double(width.At(i)) * h1 + double(stereo.At(i)) * h2;
            double own = 0.25 * (x + 0.25 * double(width.At(i)) * h1);
            line2[size_t((old + u) & (kVpDelayLine - 1))] = q;
            own += double(dry) * double(level.At(i)); // the microphone's own output mix
            want0[n] = own * double(wet.At(i)) + double(left[n]) * (1.0 - double(wet.At(i)));
            want1[n] = partner;
        }
        level.Advance();
        wet.Advance();
        stereo.Advance();
        width.Advance();
    }
    const tError e0 = Compare(out[0], want0), e1 = Compare(out[1], want1);
    EXPECT_GT(e1.rms, 0.01);
    EXPECT_LE(e0.maxError, 1e-4 * e0.rms) << "the microphone's own channel";
    EXPECT_LE(e1.maxError, 1e-4 * e1.rms) << "its partner channel";
}

// A group summed to mono: its microphones convolve the sum of both inputs; the other
// groups keep their own input.
TEST(Engine, SummedGroupHearsBothInputs)
{
    const int length = 8192;
    for (eForm form : {kAccumulated, kPerPartition}) {
        tRig rig(kVpMaxMics, form);
        const std::vector<float> h0 = Noise(size_t(length), 63), h3 = Noise(size_t(length), 64);
        rig.AddMic(0, h0, length, false);
        rig.AddMic(3, h3, length, false);
        rig.engine->SetSumToMono(0, 127); // the front pair
        ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
        const std::vector<float> left = BurstInput(length, 73), right = BurstInput(length, 83);
        std::vector<float> both(left.size());
        for (size_t i = 0; i < both.size(); ++i)
            both[i] = left[i] + right[i];
        const int latency = LatencyFor(length);
        const int blocks = int((left.size() + size_t(length + latency) + 256) / kVpBlock) + 1;
        const auto out = rig.Run(left, right, blocks);
        const size_t n = size_t(blocks) * kVpBlock;
        const tError e0 = Compare(out[0], DirectConvolution(both, h0, latency, MicGain(), n));
        const tError e3 = Compare(out[3], DirectConvolution(right, h3, latency, MicGain(), n));
        EXPECT_GT(e0.rms, 0.1);
        EXPECT_LE(e0.maxError, kGoldenTolerance * e0.rms) << "summed microphone, form " << form;
        EXPECT_LE(e3.maxError, kGoldenTolerance * e3.rms) << "wide microphone, form " << form;
    }
}

TEST(Engine, At65536TheTailRunsOnAlternateBlocksLeftAndRightApart)
{
    for (eForm form : {kAccumulated, kPerPartition}) {
        tRig rig(kVpMaxMics, form);
        const std::vector<float> h = Noise(65536, 5);
        rig.AddMic(0, h, 65536, false);
        rig.AddMic(1, h, 65536, false);
        rig.AddMic(2, h, 65536, false);
        ASSERT_EQ(0, rig.engine->SetImpulseLength(65536));
        std::vector<float> silence;
        rig.Run(silence, silence, 1); // the reconfiguration and block 0
        EXPECT_EQ(1, rig.state->tailSteps);
        EXPECT_EQ(1, rig.state->headSteps);
        for (int b = 1; b <= 130; ++b) {
            // The tail's progress: its spectrum offset, or its phase in the accumulated form.
            auto progress = [&](int m) {
                const tVpMicControl& ctl = rig.state->mic[m]->control;
                return form == kAccumulated ? ctl.tailPhase : ctl.tail.spectrumOffset;
            };
            int before[3];
            for (int m = 0; m < 3; ++m)
                before[m] = progress(m);
            rig.Run(silence, silence, 1);
            for (int m = 0; m < 3; ++m) {
                const bool moved = progress(m) != before[m];
                // Left microphones (0, 2) step on even blocks, the right one on odd blocks.
                const bool expected = (m & 1) ? (b % 2 == 1) : (b % 2 == 0);
                ASSERT_EQ(expected, moved) << "block " << b << " microphone " << m << " form " << form;
            }
        }
    }
}

// Noise low-passed well below a quarter of the sample rate, where the half-rate tail
// of Turbo mode keeps the signal.
std::vector<float> LowPassedNoise(size_t n, unsigned seed)
{
    const std::vector<float> x = Noise(n + 127, seed);
    std::vector<float> y(n);
    const double fc = 0.1; // of the sample rate
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = 0; k < 127; ++k) {
            const double t = k - 63;
            const double sinc = t == 0 ? 2 * fc : std::sin(2 * M_PI * fc * t) / (M_PI * t);
            const double window = 0.54 - 0.46 * std::cos(2 * M_PI * k / 126.0);
            sum += sinc * window * x[i + size_t(k)];
        }
        y[i] = float(sum);
    }
    return y;
}

// The Turbo layout of an impulse as impulse installation makes it: the head at full
// rate, the tail low-passed with the rate-halving kernel (from 23 samples before the
// tail) and every second sample kept.
std::vector<float> TurboLayout(const std::vector<float>& h, int c)
{
    const double half[16] = {-0.0000750947, -0.000376179, 0.00102748, 0.00208717, -0.00362096, -0.0057074,
                             0.008447,      0.0119785,    -0.016508,  -0.0223662, 0.0301272,   0.0408858,
                             -0.0570107,    -0.0847025,   0.146782,   0.448926};
    const int length = int(h.size());
    std::vector<float> filtered(h.size(), 0.0f), out(h.size(), 0.0f);
    for (int i = 0; i < length - c; ++i) {
        double sum = 0;
        for (int k = 0; k < 32; ++k) {
            const int at = c - 23 + i + k;
            if (at < length)
                sum += half[k < 16 ? k : 31 - k] * double(h[size_t(at)]);
        }
        filtered[size_t(c + i)] = float(sum);
    }
    std::copy(h.begin(), h.begin() + c, out.begin());
    for (int i = 0; i < (length - c) / 2; ++i)
        out[size_t(c + i)] = filtered[size_t(c + 2 * i)];
    return out;
}

// The half-rate tail's gain through the decimation, rate-halving and interpolation
// kernels, relative to the full-rate tail: 1.904 x 1.0 x 1.249 / 2.
constexpr double kTurboTailGain = 1.18851;
// Turbo against pure with that gain on the tail, on low-passed signals: RMS difference
// within this fraction of the response's RMS level (3.01 % at 16,384 samples, the most
// of the lengths; a misplaced or missing tail is of the order of the response).
constexpr double kTurboTolerance = 0.035;

TEST(Engine, TurboIsCloseToPureOnLowPassedSignals)
{
    for (eForm form : {kAccumulated, kPerPartition})
        for (int length : {8192, 16384, 32768, 65536, 131072}) {
            const std::vector<float> h = LowPassedNoise(size_t(length), 91);
            const std::vector<float> x = LowPassedNoise(size_t(kWarmBlocks) * kVpBlock + 5000, 92);
            std::vector<float> input(x.size(), 0.0f);
            std::copy(x.begin() + kWarmBlocks * kVpBlock, x.end(), input.begin() + kWarmBlocks * kVpBlock);
            const int c = VpPartitioningFor(length).c;
            // Pure mode with the tail scaled as Turbo scales it.
            std::vector<float> scaled = h;
            for (size_t i = size_t(c); i < scaled.size(); ++i)
                scaled[i] = float(scaled[i] * kTurboTailGain);
            const std::vector<float> halved = TurboLayout(h, c);
            const int blocks = int((input.size() + size_t(length) + 512) / kVpBlock);
            tRig pure(kVpMaxMics, form), turbo(kVpMaxMics, form);
            pure.AddMic(0, scaled, length, false);
            ASSERT_EQ(0, pure.engine->SetImpulseLength(length));
            turbo.AddMic(0, halved, length, true);
            turbo.state->flags.fetch_or(kVpFlagTurbo);
            ASSERT_EQ(0, turbo.engine->SetImpulseLength(length));
            const auto a = pure.Run(input, input, blocks);
            const auto b = turbo.Run(input, input, blocks);
            double energy = 0, error = 0;
            for (size_t i = 0; i < a[0].size(); ++i) {
                energy += double(a[0][i]) * a[0][i];
                error += (double(a[0][i]) - b[0][i]) * (double(a[0][i]) - b[0][i]);
            }
            ASSERT_GT(energy, 0.0);
            EXPECT_LE(std::sqrt(error / energy), kTurboTolerance) << "L = " << length << " form " << form;
        }
}

// The tail extension in the Turbo layout: a click's response is unchanged until the late
// tail reaches the network, then carries on past the impulse's end, decaying and in
// proportion to the network's output gain; without the extension nothing follows the
// impulse.
TEST(Engine, TailExtensionCarriesTheLateTailOnAndDecays)
{
    const int length = 65536;
    const int c = VpPartitioningFor(length).c;
    const std::vector<float> h = TurboLayout(LowPassedNoise(size_t(length), 95), c);
    std::vector<float> click(size_t(kWarmBlocks) * kVpBlock + 1, 0.0f);
    click.back() = 0.5f;
    const int latency = LatencyFor(length);
    const size_t end = click.size() + size_t(length + latency);
    const int blocks = int((end + 48000) / kVpBlock);
    for (eForm form : {kAccumulated, kPerPartition}) {
        std::vector<std::vector<float>> out;
        for (int level : {-1, 45, 127}) {
            tRig rig(kVpMaxMics, form);
            rig.AddMic(0, h, length, true);
            rig.state->flags.fetch_or(kVpFlagTurbo);
            ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
            if (level >= 0) {
                rig.engine->SetTailExtensionValue(1, level, 0);
                ASSERT_EQ(127, rig.engine->SetTailExtension(127, 0));
            }
            out.push_back(rig.Run(click, {}, blocks)[0]);
        }
        const std::vector<float>& base = out[0];
        // Until the first late partition is heard the outputs agree.
        const size_t lateStart = click.size() + size_t(latency) + size_t(length / 2);
        for (size_t i = 0; i < lateStart; ++i)
            ASSERT_NEAR(base[i], out[1][i], 1e-6f) << i << " form " << form;
        // Nothing follows the impulse without the extension (but rounding).
        for (size_t i = end + 64; i < base.size(); ++i)
            ASSERT_LT(std::fabs(base[i]), 1e-9f) << i;
        // With it: a tail past the end, finite and decaying, 1/8 s windows.
        const size_t window = 6000;
        double previous = 0;
        for (size_t k = 0; end + (k + 1) * window <= out[1].size(); ++k) {
            double energy = 0;
            for (size_t i = end + k * window; i < end + (k + 1) * window; ++i) {
                ASSERT_TRUE(std::isfinite(out[1][i]));
                energy += double(out[1][i]) * out[1][i];
            }
            if (k == 0) {
                EXPECT_GT(std::sqrt(energy / double(window)), 1e-6) << "form " << form;
            } else {
                EXPECT_LT(energy, previous) << "window " << k << " form " << form;
            }
            previous = energy;
        }
        // The network is linear and its output gain scales what it adds.
        const double ratio = 1024.0 / 46.0;
        double worst = 0, peak = 0;
        for (size_t i = 0; i < base.size(); ++i) {
            const double added = double(out[1][i]) - base[i];
            peak = std::max(peak, std::fabs(added * ratio));
            worst = std::max(worst, std::fabs(double(out[2][i]) - base[i] - added * ratio));
        }
        EXPECT_GT(peak, 0.0);
        EXPECT_LT(worst, 1e-3 * peak) << "form " << form;
    }
}

TEST(Engine, ImpulseLengthsAreChecked)
{
    tRig rig;
    std::vector<float> spectra(kVpSpectraFloats), impulse(kVpMaxImpulse * 2);
    for (int bad : {0, 4096, 8191, 12288, 262144, -8192})
        EXPECT_EQ(kVpInvalidParameter, rig.engine->PrepareImpulse(spectra.data(), impulse.data(), bad, false))
            << bad;
    EXPECT_EQ(kVpInvalidParameter, rig.engine->SetImpulseLength(262144));
    EXPECT_EQ(kVpInvalidParameter, rig.engine->SetImpulseLength(24576));
    EXPECT_EQ(131072, rig.state->impulseLength);
}

TEST(Engine, PartitioningByImpulseLength)
{
    struct tCase
    {
        int length, c, order, latency, tailSteps, headSteps;
    };
    const tCase cases[] = {
        {8192, 512, 10, 32, 1, 4},    {16384, 512, 10, 32, 2, 4},    {32768, 1024, 11, 96, 1, 2},
        {65536, 2048, 12, 224, 1, 1}, {131072, 2048, 12, 224, 1, 1},
    };
    for (const tCase& k : cases) {
        tRig rig;
        ASSERT_EQ(0, rig.engine->SetImpulseLength(k.length));
        std::vector<float> silence;
        rig.Run(silence, silence, 1);
        EXPECT_EQ(k.c, rig.state->c);
        EXPECT_EQ(k.order, rig.state->order);
        EXPECT_EQ(k.latency, LatencyFor(k.length));
        EXPECT_EQ(k.tailSteps, rig.state->tailSteps) << k.length;
        EXPECT_EQ(k.headSteps, rig.state->headSteps) << k.length;
        EXPECT_EQ(2 * k.length, rig.state->tailSpectraEnd);
    }
    tRig turbo;
    turbo.state->flags.fetch_or(kVpFlagTurbo);
    ASSERT_EQ(0, turbo.engine->SetImpulseLength(131072));
    std::vector<float> silence;
    turbo.Run(silence, silence, 1);
    EXPECT_EQ(133120, turbo.state->tailSpectraEnd);
    EXPECT_EQ(11, turbo.state->tailFftOrder);
}

TEST(Engine, MicrophoneCommands)
{
    tRig rig;
    EXPECT_EQ(int(sizeof(tVpMicBuffer)), rig.Command(kVpCmdCreateMic0 << 3));
    EXPECT_EQ(2646464, int(sizeof(tVpMicBuffer)));
    EXPECT_TRUE(rig.state->flags.load() & VpMicFlag(3));
    ASSERT_NE(nullptr, rig.state->mic[3]);
    // A new microphone is silent until its impulse is loaded.
    for (int i = 0; i < kVpSpectraFloats; i += 4099)
        ASSERT_EQ(0.0f, rig.state->mic[3]->spectra[i]);
    EXPECT_EQ(0, rig.Command(200));
    // The partial load refuses counts beyond the spectra.
    std::vector<float> values(kVpSpectraFloats, 1.0f);
    EXPECT_EQ(0, rig.Command(kVpCmdLoadSpectraStart0 + 3, values.data(), kVpSpectraFloats));
    EXPECT_EQ(6144, rig.Command(kVpCmdLoadSpectraStart0 + 3, values.data(), 6144));
    EXPECT_EQ(1.0f, rig.state->mic[3]->spectra[2 * 6144 - 1]);
    EXPECT_EQ(0.0f, rig.state->mic[3]->spectra[2 * 6144]);
    // Routing: the lowest set bit modulo the channel count; no bit gives index & 1.
    rig.state->params[vpparam::kRouting + 8 * 0] = 0x0C;
    rig.state->params[vpparam::kRouting + 8 * 1] = 0;
    rig.state->params[vpparam::kRouting + 8 * 2] = 0;
    rig.Command(kVpCmdRoute);
    EXPECT_EQ(2, rig.state->outputChannel[0]);
    EXPECT_EQ(1, rig.state->outputChannel[1]);
    EXPECT_EQ(0, rig.state->outputChannel[2]);
    CVpEngDsp dsp(*rig.state);
    EXPECT_EQ(kVpInvalidParameter, dsp.ConvolveMics(7, kVpBlock));
    rig.Command(kVpCmdRemoveMic0 + 3);
    EXPECT_FALSE(rig.state->flags.load() & VpMicFlag(3));
    EXPECT_EQ(nullptr, rig.state->mic[3]);
}

TEST(Engine, OneChannelEffectWritesOnlyItsChannel)
{
    const int length = 8192;
    tRig rig(1);
    const std::vector<float> h = Noise(size_t(length), 3);
    rig.AddMic(0, h, length, false);
    rig.AddMic(1, h, length, false);
    ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
    std::vector<float> x = BurstInput(length, 4);
    std::vector<float> neighbour = Noise(x.size(), 5); // the next bus channel's own signal
    const int blocks = int(x.size() / kVpBlock) + 300;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kVpBlock; ++i) {
            const size_t t = size_t(b) * kVpBlock + size_t(i);
            rig.bus[size_t(i)] = t < x.size() ? x[t] : 0.0f;
            rig.bus[size_t(kStride + i)] = t < neighbour.size() ? neighbour[t] : 0.0f;
        }
        rig.engine->ProcessBlock(rig.state, rig.bus.data(), nullptr, kVpBlock);
        for (int i = 0; i < kVpBlock; ++i) {
            const size_t t = size_t(b) * kVpBlock + size_t(i);
            ASSERT_EQ(t < neighbour.size() ? neighbour[t] : 0.0f, rig.bus[size_t(kStride + i)]);
        }
    }
}

TEST(Engine, SecondMicrophoneOnASourceHearsWhatTheFirstLeftOfItsDryPart)
{
    // Two left microphones at wet/dry one half and silent impulses: the first channel
    // carries half the dry input, the second a quarter.
    tRig rig;
    const std::vector<float> silent(8192, 0.0f);
    rig.AddMic(0, silent, 8192, false);
    rig.AddMic(2, silent, 8192, false);
    for (int m : {0, 2})
        VpSetParamWord(*rig.state, vpparam::GroupDspOffset(kVpKindWetDry, m), 8191);
    ASSERT_EQ(0, rig.engine->SetImpulseLength(8192));
    std::vector<float> x = Noise(size_t(kWarmBlocks + 4) * kVpBlock, 9);
    std::fill(x.begin(), x.begin() + kWarmBlocks * kVpBlock, 0.0f);
    const auto out = rig.Run(x, x, kWarmBlocks + 4);
    for (size_t t = size_t(kWarmBlocks) * kVpBlock; t < x.size(); ++t) {
        ASSERT_NEAR(0.5 * x[t], out[0][t], 1e-5) << t;
        ASSERT_NEAR(0.25 * x[t], out[2][t], 1e-5) << t;
    }
}

TEST(Engine, FirstBlockAfterReconfigurationHasItsTailOnePeriodLate)
{
    // An impulse with only a tail tap at 1,000 (c = 512): a click in block 0 comes out
    // c samples later than one in block 1, in both forms.
    for (eForm form : {kAccumulated, kPerPartition}) {
        tRig rig(kVpMaxMics, form);
        std::vector<float> h(8192, 0.0f);
        h[1000] = 1.0f;
        rig.AddMic(0, h, 8192, false);
        ASSERT_EQ(0, rig.engine->SetImpulseLength(8192));
        std::vector<float> x(64, 0.0f);
        x[0] = 1.0f;
        x[32] = 0.5f;
        const auto out = rig.Run(x, x, 80);
        const int latency = LatencyFor(8192);
        const double gain = double(VpLevelGain(kInputLevel)); // the level ramp has barely begun
        // The dry clicks themselves pass at once (the wet/dry ramp starts at dry).
        std::vector<int> peaks;
        for (int t = 64; t < 80 * kVpBlock; ++t)
            if (std::fabs(out[0][size_t(t)]) > 1e-3 * gain)
                peaks.push_back(t);
        ASSERT_EQ(2u, peaks.size()) << "form " << form;
        EXPECT_EQ(32 + latency + 1000, peaks[0]);
        EXPECT_EQ(latency + 1000 + 512, peaks[1]);
    }
}

TEST(Engine, LongestImpulseKeepsTheFirstBlocksLastTapsInTheRing)
{
    // Where the first tail period after a reconfiguration is heard one period late, the
    // last partition's product for block 0 reaches L + c samples past it, further than
    // the 131,072-sample output ring holds. Clicks in blocks 0 and 1 through an impulse
    // whose only tap is its last one must each come out once, at their places (block
    // 0's on time or one tail period late), never a ring early.
    const int length = kVpMaxImpulse;
    const int c = VpPartitioningFor(length).c;
    const int latency = LatencyFor(length);
    std::vector<float> h(size_t(length), 0.0f);
    h[size_t(length - 1)] = 1.0f;
    std::vector<float> x(64, 0.0f);
    x[0] = 1.0f;
    x[32] = 0.5f;
    const int late = latency + length - 1 + c; // block 0's click one period late
    const int blocks = (late + 512) / kVpBlock;
    for (eForm form : {kAccumulated, kPerPartition})
        for (bool turbo : {false, true}) {
            tRig rig(kVpMaxMics, form);
            rig.AddMic(0, turbo ? TurboLayout(h, c) : h, length, turbo);
            if (turbo)
                rig.state->flags.fetch_or(kVpFlagTurbo);
            ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
            const auto out = rig.Run(x, x, blocks);
            // The dry clicks pass at once (the wet/dry ramp starts at dry).
            double early = 0, peak = 0;
            for (size_t t = 64; t < out[0].size(); ++t) {
                double& worst = int(t) < length ? early : peak;
                worst = std::max(worst, std::fabs(double(out[0][t])));
            }
            EXPECT_GT(peak, 1e-3) << "form " << form << " turbo " << turbo;
            EXPECT_LE(early, 1e-4 * peak) << "form " << form << " turbo " << turbo;
            if (turbo)
                continue; // the half-rate tail spreads the clicks
            std::vector<int> peaks;
            for (int t = 64; t < int(out[0].size()); ++t)
                if (std::fabs(out[0][size_t(t)]) > 1e-3 * peak)
                    peaks.push_back(t);
            const int second = 32 + latency + length - 1; // block 1's click
            const std::vector<int> onTime = {second - 32, second}, oneLate = {second, late};
            EXPECT_TRUE(peaks == onTime || peaks == oneLate)
                << "form " << form << ": " << peaks.size() << " peaks, first at " << peaks.front();
        }
}

TEST(Engine, AnImpulseLoadedWhilePlayingHearsNothingOfTheInputBeforeIt)
{
    // Noise plays through a microphone; its impulse is loaded again as a reload does
    // (the rings cleared, the spectra handed over, a reconfiguration), then silence
    // comes in. Nothing may sound after the load: the new impulse hears only what comes
    // in after it, in every form and at full and half rate.
    const int length = 8192;
    const int c = VpPartitioningFor(length).c;
    std::vector<float> h = Noise(size_t(length), 31);
    for (int i = 0; i < length; ++i)
        h[size_t(i)] *= float(std::exp(-4.0 * i / length));
    const std::vector<float> noise = Noise(size_t(4 * length), 32);
    const int playing = int(noise.size()) / kVpBlock;
    const int after = 3 * length / kVpBlock;
    for (eForm form : {kAccumulated, kPerPartition})
        for (bool turbo : {false, true}) {
            tRig rig(kVpMaxMics, form);
            const std::vector<float> impulse = turbo ? TurboLayout(h, c) : h;
            rig.AddMic(0, impulse, length, turbo);
            if (turbo)
                rig.state->flags.fetch_or(kVpFlagTurbo);
            ASSERT_EQ(0, rig.engine->SetImpulseLength(length));
            const auto before = rig.Run(noise, noise, playing);
            double heard = 0;
            for (size_t t = noise.size() / 2; t < noise.size(); ++t)
                heard = std::max(heard, std::fabs(double(before[0][t])));
            ASSERT_GT(heard, 1e-2) << "form " << form << " turbo " << turbo;

            rig.Command(kVpCmdClearTails);
            std::vector<float> spectra(kVpSpectraFloats, 0.0f);
            ASSERT_EQ(0, rig.engine->PrepareImpulse(spectra.data(), impulse.data(), length, turbo));
            rig.Command(kVpCmdLoadMic0, spectra.data());
            rig.state->flags.fetch_or(kVpFlagReconfigure);
            const std::vector<float> silence(size_t(after) * kVpBlock, 0.0f);
            const auto out = rig.Run(silence, silence, after);
            double left = 0;
            int at = -1;
            for (size_t t = 0; t < out[0].size(); ++t)
                if (std::fabs(double(out[0][t])) > left) {
                    left = std::fabs(double(out[0][t]));
                    at = int(t);
                }
            EXPECT_LT(left, 1e-6 * heard) << "form " << form << " turbo " << turbo << ": heard at " << at;
        }
}

int g_fenceWaits = 0;
void CountFenceWait(void* context)
{
    EXPECT_EQ(&g_fenceWaits, context);
    ++g_fenceWaits;
}

TEST(Engine, BuffersAreFreedOnlyAfterTheRenderFence)
{
    tRig rig;
    rig.engine->SetRenderFence(&CountFenceWait, &g_fenceWaits);
    g_fenceWaits = 0;
    rig.Command(kVpCmdCreateMic0 << 4);
    rig.Command(kVpCmdCreateMic0 << 5);
    rig.Command(kVpCmdRemoveMic0 + 4);
    EXPECT_EQ(1, g_fenceWaits);
    EXPECT_EQ(nullptr, rig.state->mic[4]);
    rig.Command(kVpCmdRemoveMic0 + 4); // nothing left to free
    EXPECT_EQ(1, g_fenceWaits);
    rig.Command(kVpCmdShutdown);
    EXPECT_EQ(2, g_fenceWaits);
    EXPECT_EQ(nullptr, rig.state->mic[5]);
    EXPECT_EQ(0u, rig.state->flags.load());
}

} // namespace
