#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/effects/QfxKernels.h"
#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/EngineControlKernel.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/midi/ControllerBindings.h"
#include "engine/core/effects/BuiltinEffectState.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/core/voice/VoiceMixer.h"
#include "tests/engine/core/voice/MixerFixture.h"

namespace {

// The overall gain of the contour EQ with its bands flat at index 64 and full output
// level: the band word 4600 / 4096 times the output level 32767 / 32768.
constexpr double kFlatGain = 4600.0 / 4096.0 * 32767.0 / 32768.0;

tEffectParam* Params(void* state, uint32_t offset = 636)
{
    return reinterpret_cast<tEffectParam*>(static_cast<uint8_t*>(state) + offset);
}

uint32_t Flags(const void* state)
{
    uint32_t f;
    memcpy(&f, state, 4);
    return f;
}

class CBuiltinEffectTest : public CMixerTest
{
protected:
    tEffectSlot* InsertEq(uint32_t slotNumber = 1)
    {
        tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindInput, 0, slotNumber);
        EXPECT_NE(nullptr, slot);
        return slot;
    }

    // Sends one controller message through the engine's MIDI processor.
    static void Send(tLumoraEngine* engine, uint8_t status, uint8_t controller, uint8_t value)
    {
        tMidiEventRecord rec{};
        rec.bStatus = status;
        rec.bData1 = controller;
        rec.bData2 = value;
        EngineCtl::ProcessMidi(engine, &rec);
    }

    uint32_t Bound(tLumoraEngine* engine, tEffectSlot* slot, tEffectParam* rec)
    {
        uint32_t bound = 99;
        EngineControl(engine, kCtlEffectParamBound, &bound, slot, rec);
        return bound;
    }
};

// ---------------------------------------------------------------------------------
// Registration and instances

TEST_F(CBuiltinEffectTest, KernelInitialisationRegistersTheFourTypesOnce)
{
    const struct
    {
        uint32_t id;
        const char* name;
        uint32_t state, saved;
    } types[] = {
        {256, "QFX1 Reverb/Multi (Stereo)", 734756, 1288},
        {257, "QFX2 Chorus/Mod (Stereo)", 734756, 1288},
        {258, "QFX3 Tap/Delay (Stereo) ", 722548, 1432},
        {259, "QFX4 EQ (Stereo Contour)", 13772, 1288},
    };
    for (int init = 0; init < 3; ++init) {
        if (init)
            EngineControl(e, kCtlInitialise, nullptr);
        ASSERT_EQ(4u, e->dwEffectTypeCount) << "initialisation " << init;
        for (uint32_t i = 0; i < 4; ++i) {
            const tEffectType& t = e->EffectTypes[i];
            char name[32] = {};
            strcpy(name, types[i].name);
            EXPECT_EQ(types[i].id, t.dwTypeId) << i;
            EXPECT_EQ(0, memcmp(name, t.szName, 32)) << i << " '" << t.szName << "'";
            EXPECT_EQ(types[i].state, t.dwStateSize) << i;
            EXPECT_EQ(types[i].saved, t.dwSavedStateSize) << i;
            EXPECT_EQ(3u, t.dwKind) << i;
            EXPECT_EQ(3u, t.dwFlags2) << i;
            EXPECT_NE(nullptr, t.pfnInit) << i;
            EXPECT_EQ(nullptr, t.pfnSpare) << i;
            EXPECT_NE(nullptr, t.pfnProcess) << i;
        }
    }
    EXPECT_EQ('\0', e->EffectTypes[2].szName[25]);
    EXPECT_EQ(' ', e->EffectTypes[2].szName[23]);
}

// Each type starts with its parameter defaults, on a strip and on an aux bus; its
// instance goes with its removal.
TEST_F(CBuiltinEffectTest, InstancesStartWithTheirDefaultsAndGoWithTheirSlots)
{
    const struct
    {
        uint32_t id, paramOffset;
        std::vector<std::pair<uint32_t, uint8_t>> strip; // record, value
        uint32_t placementRecord;
        uint8_t onStrip, onAux;
    } cases[] = {
        {256, 636, {{0, 96}, {1, 96}, {2, 96}, {3, 64}, {4, 0}}, 5, 65, 0},
        {257, 636, {{0, 96}, {1, 96}, {2, 96}, {3, 64}, {4, 0}}, 5, 55, 0},
        {258, 612, {{0, 0}, {1, 96}, {2, 96}, {3, 96}, {4, 64}}, 6, 65, 0},
        {259, 636, {{0, 96}, {1, 96}, {2, 0}, {3, 64}, {4, 0}}, 5, 0, 0},
    };
    e->dwAuxCount = 2;
    for (const auto& c : cases) {
        for (const bool aux : {false, true}) {
            tEffectSlot* slot =
                EngineCtl::InsertMixerEffect(e, c.id, aux ? kStripKindAux : kStripKindInput, 1, 3);
            ASSERT_NE(nullptr, slot) << c.id;
            void* state = EngineCtl::EffectInstance(e, slot);
            ASSERT_NE(nullptr, state) << c.id;
            EXPECT_EQ(uint32_t(kFxInitialised), Flags(state)) << c.id;
            const tEffectParam* p = Params(state, c.paramOffset);
            for (const auto& [record, value] : c.strip)
                EXPECT_EQ(value, p[record].bValue) << c.id << " record " << record;
            EXPECT_EQ(aux ? c.onAux : c.onStrip, p[c.placementRecord].bValue) << c.id << " aux " << aux;
            EXPECT_EQ(e->Ports[0].pChannelBlock, FxRuntime(static_cast<uint8_t*>(state)).pChannelState)
                << c.id;
            EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot));
            EXPECT_EQ(nullptr, EngineCtl::EffectInstance(e, slot));
            EXPECT_EQ(0u, slot->dwSlotFlags);
        }
    }
}

// ---------------------------------------------------------------------------------
// The contour EQ in a strip slot

// With its bands flat the contour EQ scales the whole note by 1.123 times the level
// its input level gives; removing it gives back the dry output bit for bit.
TEST_F(CBuiltinEffectTest, ContourEqWithFlatBandsScalesTheNoteByItsInputLevel)
{
    UnityPair();
    constexpr uint32_t kBlocks = 60;
    const std::vector<float> dry = Render(kBlocks);
    const struct
    {
        uint8_t level;
        double gain;
    } levels[] = {{64, 0.25}, {80, 0.5}, {96, 1.0}, {112, 2.0}, {127, 4.0}};
    for (const auto& l : levels) {
        tEffectSlot* slot = InsertEq();
        ASSERT_NE(nullptr, slot);
        Params(EngineCtl::EffectInstance(e, slot))[kFxInputLevel].bValue = l.level;
        EngineCtl::EnableEffect(e, slot, true);
        const std::vector<float> wet = Render(kBlocks);
        ASSERT_EQ(dry.size(), wet.size());
        double worst = 0;
        for (size_t i = 0; i < dry.size(); ++i)
            worst = std::max(worst, std::fabs(wet[i] - dry[i] * kFlatGain * l.gain));
        EXPECT_LT(worst, 3e-6) << "input level " << int(l.level);
        EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot));
    }
    const std::vector<float> after = Render(kBlocks);
    EXPECT_EQ(0, memcmp(dry.data(), after.data(), dry.size() * sizeof(float)));
}

// ---------------------------------------------------------------------------------
// The contour EQ's kernel on a pair of bus channels of the test's own

class CContourEqTest : public CBuiltinEffectTest
{
protected:
    void SetUp() override
    {
        CBuiltinEffectTest::SetUp();
        if (HasFatalFailure())
            return;
        NewState();
    }
    // A new instance as a strip insert makes it, at input level 96 (input shift 3:
    // unity before the bands).
    void NewState()
    {
        state.assign(kQfxEqStateBytes + 16, 0);
        const tEffectInit init{1, 48000, kBusChannelBytes, 2, 0};
        QfxEqInit(e, S(), &init);
        P()[kFxInputLevel].bValue = 96;
    }
    uint8_t* S() { return state.data(); }
    tEffectParam* P() { return Params(S()); }

    // Runs `left` and `right` through the effect in blocks of 32; the output pair.
    void Run(std::vector<float>& left, std::vector<float>& right)
    {
        for (size_t at = 0; at + kBlockSamples <= left.size(); at += kBlockSamples) {
            memcpy(bus.data(), &left[at], kBlockSamples * 4);
            memcpy(bus.data() + kBusChannelSlots, &right[at], kBlockSamples * 4);
            QfxEqProcess(nullptr, S(), bus.data(), bus.data(), kBlockSamples);
            memcpy(&left[at], bus.data(), kBlockSamples * 4);
            memcpy(&right[at], bus.data() + kBusChannelSlots, kBlockSamples * 4);
        }
    }

    static std::vector<float> Sine(double cycles, size_t n, double amplitude)
    {
        std::vector<float> s(n);
        for (size_t i = 0; i < n; ++i)
            s[i] = float(amplitude * std::sin(2 * M_PI * cycles * double(i)));
        return s;
    }

    // The amplitude of the sine of `cycles` per sample in the last half of `y`.
    static double Amplitude(const std::vector<float>& y, double cycles)
    {
        std::complex<double> acc = 0;
        const size_t from = y.size() / 2;
        for (size_t i = from; i < y.size(); ++i)
            acc += double(y[i]) * std::exp(std::complex<double>(0, -2 * M_PI * cycles * double(i)));
        return 2 * std::abs(acc) / double(y.size() - from);
    }

    std::vector<uint8_t> state;
    std::vector<float> bus = std::vector<float>(2 * kBusChannelSlots, 0.0f);
};

// The band responses measured from the output: a sine through the effect at several
// frequencies, for each band alone and together, against the response of the
// filters the bands are made of (the low band a leaky one-pole low-pass, the high band
// the first difference, the mid band what remains).
TEST_F(CContourEqTest, BandResponsesMeasuredFromTheOutput)
{
    const struct
    {
        uint8_t high, mid, low, corner;
        double cycles; // per sample
    } cases[] = {
        {64, 64, 64, 105, 0.002}, {64, 64, 64, 105, 0.02},   {64, 64, 64, 105, 0.2}, {0, 0, 64, 105, 0.0005},
        {0, 0, 64, 105, 0.002},   {0, 0, 64, 105, 0.05},     {64, 0, 0, 105, 0.002}, {64, 0, 0, 105, 0.2},
        {0, 64, 0, 105, 0.0005},  {0, 64, 0, 105, 0.02},     {0, 64, 0, 105, 0.3},   {100, 30, 80, 105, 0.01},
        {0, 0, 64, 0, 0.2},       {0, 0, 64, 127, 0.0002},   {0, 0, 64, 127, 0.01},  {9, 0, 0, 105, 0.25},
        {8, 0, 0, 105, 0.25},     {127, 127, 127, 60, 0.07},
    };
    for (const auto& c : cases) {
        NewState();
        P()[kFxEqHigh].bValue = c.high;
        P()[kFxEqMid].bValue = c.mid;
        P()[kFxEqLow].bValue = c.low;
        P()[kFxEqCorner].bValue = c.corner;
        // The first block applies the patch (flat bands); the gains set after it ramp
        // to their targets within a few thousand samples.
        std::vector<float> warm(32, 0.0f), warmR(32, 0.0f);
        Run(warm, warmR);
        P()[kFxEqHigh].bValue = c.high;
        P()[kFxEqMid].bValue = c.mid;
        P()[kFxEqLow].bValue = c.low;
        P()[kFxEqCorner].bValue = c.corner;

        const size_t n = 96000;
        std::vector<float> l = Sine(c.cycles, n, 0.05), r = Sine(c.cycles, n, 0.05);
        Run(l, r);
        // Both channels step the one low band, left first: per sample the left
        // channel sees it after one step from v, the right after two (v the low band
        // before the sample, itself filtered: v' = c^2 v + a (1 + c) x).
        const double a = 1.0 / double(1u << FxCornerShift(c.corner)), cc = 1.0 - a - 1.0 / 256;
        const std::complex<double> z1 = std::exp(std::complex<double>(0, -2 * M_PI * c.cycles));
        const std::complex<double> hv = a * (1.0 + cc) * z1 / (1.0 - cc * cc * z1);
        const std::complex<double> lows[2] = {cc * hv + a, hv / z1};
        const std::complex<double> hh = 1.0 - z1;
        auto g = [](uint8_t v) { return FxBandGainWord(v) / 4096.0; };
        const auto tag = ::testing::Message()
                         << "bands " << int(c.high) << "/" << int(c.mid) << "/" << int(c.low) << " corner "
                         << int(c.corner) << " at " << c.cycles;
        double expected[2];
        for (int ch = 0; ch < 2; ++ch) {
            const std::complex<double> hm = 1.0 - lows[ch] - hh;
            expected[ch] =
                std::abs(g(c.high) * hh + g(c.mid) * hm + g(c.low) * lows[ch]) * 0.05 * 32767.0 / 32768.0;
        }
        const double left = Amplitude(l, c.cycles), right = Amplitude(r, c.cycles);
        EXPECT_NEAR(expected[0], left, 2e-6 + expected[0] * 0.003) << tag << " left";
        EXPECT_NEAR(expected[1], right, 2e-6 + expected[1] * 0.003) << tag << " right";
        // Every sample of the second half lies on the sine: nothing clicks or drops.
        const double scale = left / 0.05;
        double phase = 0;
        {
            std::complex<double> acc = 0;
            for (size_t i = n / 2; i < n; ++i)
                acc += double(l[i]) * std::exp(std::complex<double>(0, -2 * M_PI * c.cycles * double(i)));
            phase = std::arg(acc) + M_PI / 2;
        }
        double worst = 0;
        for (size_t i = n / 2; i < n; ++i)
            worst = std::max(
                worst, std::fabs(l[i] - 0.05 * scale * std::sin(2 * M_PI * c.cycles * double(i) + phase)));
        EXPECT_LT(worst, 2e-3 * std::max(scale, 0.01) + 2e-6) << tag;
    }
}

TEST_F(CContourEqTest, AllBandsOffGivesSilence)
{
    P()[kFxEqHigh].bValue = P()[kFxEqMid].bValue = P()[kFxEqLow].bValue = 0;
    std::vector<float> warm(32, 0.0f), warmR(32, 0.0f);
    Run(warm, warmR);
    P()[kFxEqHigh].bValue = P()[kFxEqMid].bValue = P()[kFxEqLow].bValue = 0;
    // 4600 ramp steps take the gains to 0.
    std::vector<float> l = Sine(0.01, 9600, 0.5), r = Sine(0.03, 9600, 0.5);
    Run(l, r);
    for (size_t i = 4800; i < l.size(); ++i) {
        ASSERT_EQ(0.0f, l[i]) << i;
        ASSERT_EQ(0.0f, r[i]) << i;
    }
}

// Input and active channel bits: a channel that is not active keeps its input; a
// channel not taken in gets the other's result; neither taken in gives silence on the
// active channels.
TEST_F(CContourEqTest, ChannelBitsChooseWhatIsFilteredAndWritten)
{
    enum EOut
    {
        Input, // the channel's own input, untouched
        Left,  // the filtered left input
        Right, // the filtered right input
        Silence,
    };
    const struct
    {
        uint8_t inputs, active;
        EOut left, right;
    } cases[] = {
        {96, 32, Left, Input},  {96, 64, Input, Right},    {32, 96, Left, Left},
        {64, 96, Right, Right}, {0, 96, Silence, Silence}, {0, 32, Silence, Input},
    };
    const size_t n = 3200;
    const std::vector<float> inL = Sine(0.01, n, 0.4), inR = Sine(0.013, n, 0.3);
    for (const auto& c : cases) {
        NewState();
        P()[kFxInputs].bValue = c.inputs;
        P()[kFxWet].bValue = c.active;
        std::vector<float> l = inL, r = inR;
        Run(l, r);
        auto expect = [&](EOut what, const std::vector<float>& own, size_t i) {
            switch (what) {
            case Input:
                return double(own[i]);
            case Left:
                return inL[i] * kFlatGain;
            case Right:
                return inR[i] * kFlatGain;
            default:
                return 0.0;
            }
        };
        // An untouched channel has only been through the bus's fixed point and back.
        auto tolerance = [](EOut what) { return what == Input ? 1.0 / (1 << 28) : 3e-6; };
        for (size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(expect(c.left, inL, i), l[i], tolerance(c.left))
                << "inputs " << int(c.inputs) << " active " << int(c.active) << " sample " << i;
            ASSERT_NEAR(expect(c.right, inR, i), r[i], tolerance(c.right))
                << "inputs " << int(c.inputs) << " active " << int(c.active) << " sample " << i;
        }
    }
}

// A block that saturates raises the overload indicator; it clears within 5000 blocks.
TEST_F(CContourEqTest, OverloadIndicatorClearsWithinFiveThousandBlocks)
{
    P()[kFxInputLevel].bValue = 127;
    P()[kFxWetLevel].bValue = 127;
    std::vector<float> l(32, 0.0f), r(32, 0.0f);
    Run(l, r);
    P()[kFxEqHigh].bValue = P()[kFxEqMid].bValue = P()[kFxEqLow].bValue = 127;
    std::vector<float> loud = Sine(0.25, 32 * 200, 7.9), loudR = loud;
    Run(loud, loudR);
    ASSERT_NE(0u, FxWord(S(), 2) & kFxStatusOverload);
    float peak = 0;
    for (float v : loud)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(8.0, peak, 1e-6); // clamped at the top of the fixed-point range
    uint32_t blocks = 0;
    std::vector<float> quiet(32, 0.0f), quietR(32, 0.0f);
    while ((FxWord(S(), 2) & kFxStatusOverload) && blocks < 6000) {
        Run(quiet, quietR);
        ++blocks;
    }
    EXPECT_LE(blocks, 5000u);
    EXPECT_GT(blocks, 0u);
}

// In MIDI-control mode the bypass byte (controller 16 on the fourth channel of port 0)
// bypasses the effect from the next block on; outside that mode the bit means nothing.
TEST_F(CContourEqTest, MidiControlModeBypassFollowsItsByte)
{
    auto& rows = *reinterpret_cast<tChannelRows*>(e->Ports[0].pChannelBlock);
    const std::vector<float> in = Sine(0.01, 32, 0.3);
    // A bypassed block has only been through the bus's fixed point and back.
    auto block = [&]() {
        std::vector<float> l = in, r = in;
        Run(l, r);
        for (size_t i = 0; i < in.size(); ++i)
            if (std::fabs(l[i] - in[i]) > 1.0 / (1 << 28))
                return "wet";
        return "dry";
    };
    EXPECT_STREQ("wet", block());
    FxFlags(S()) |= kFxBypassed;
    EXPECT_STREQ("wet", block()) << "outside MIDI-control mode the bypass bit is ignored";
    FxFlags(S()) = (FxFlags(S()) & ~uint32_t(kFxBypassed)) | kFxMidiControl;
    EXPECT_STREQ("wet", block());
    rows.bGeneral1[0][3] = 64;
    EXPECT_STREQ("dry", block());
    EXPECT_STREQ("dry", block());
    rows.bGeneral1[0][3] = 63;
    EXPECT_STREQ("dry", block()) << "the block in which the bypass ends is left alone";
    EXPECT_STREQ("wet", block());
    rows.bGeneral1[0][2] = 127; // another channel's byte
    EXPECT_STREQ("wet", block());
}

// ---------------------------------------------------------------------------------
// Bindings and saved states

// A parameter record bound to a controller follows it: controller 20 with value 0
// takes the high band out, which a high tone hears.
TEST_F(CBuiltinEffectTest, BoundParameterFollowsItsController)
{
    tEffectSlot* slot = InsertEq();
    ASSERT_NE(nullptr, slot);
    void* state = EngineCtl::EffectInstance(e, slot);
    tEffectParam* high = &Params(state)[kFxEqHigh];
    uint32_t result = 0;
    EngineControl(e, kCtlBindEffectParam, &result, slot, high, 0u, 0u, 20u);
    EXPECT_EQ(1u, result);
    EXPECT_EQ(1u, Bound(e, slot, high));
    EXPECT_EQ(0x80, high->bBinding);
    Send(e, 0xB0, 20, 0);
    EXPECT_EQ(0, high->bValue);
    Send(e, 0xB1, 20, 90); // another channel
    EXPECT_EQ(0, high->bValue);
    Send(e, 0xB0, 20, 77);
    EXPECT_EQ(77, high->bValue);
    // Removal drops the instance's bindings.
    uint32_t* head = BindingChainHead(e, 0, 20, 0);
    ASSERT_NE(nullptr, head);
    EXPECT_NE(0u, *head);
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot));
    EXPECT_EQ(0u, *head);
}

// An instance that a remove left in place is freed when its slot takes a new one; its
// records leave their controller chains first, so no chain leads into freed memory.
TEST_F(CBuiltinEffectTest, ReusingASlotDropsTheBindingsOfTheInstanceItFrees)
{
    tEffectSlot* slot = InsertEq();
    ASSERT_NE(nullptr, slot);
    tEffectParam* low = &Params(EngineCtl::EffectInstance(e, slot))[kFxEqLow];
    uint32_t ok = 0;
    EngineControl(e, kCtlBindEffectParam, &ok, slot, low, 0u, 2u, 23u);
    ASSERT_EQ(1u, ok);
    uint32_t* head = BindingChainHead(e, 0, 23, 2);
    ASSERT_NE(nullptr, head);
    EXPECT_NE(0u, *head);
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot, true, false));
    EXPECT_NE(0u, *head); // the instance stays, and so does its binding
    ASSERT_EQ(slot, InsertEq());
    EXPECT_EQ(0u, *head);
    Send(e, 0xB2, 23, 5); // reaches nothing
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot));
}

// The controller handler writes into bound effect records inside the render while
// another thread inserts, binds, unbinds and removes the effect: every block comes out
// either dry or through the contour EQ (whose bands the controller moves), never from
// a freed or half-made instance.
TEST_F(CBuiltinEffectTest, BindingAndRemovingWhileControllersArriveInTheRender)
{
    UnityPair();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> blocks{0}, bad{0}, wet{0};
    std::thread render([&] {
        uint64_t n = 0;
        uint8_t v = 0;
        while (!stop.load()) {
            std::vector<float> out;
            {
                CRenderScope scope(e);
                Send(e, 0xB0, 20, v);
                Send(e, 0xB0, 21, uint8_t(127 - v));
                out = Block(n);
            }
            v = uint8_t((v + 7) & 0x7F);
            // The tone is at most 0.5; the effect at input level 64 scales it by a
            // quarter of at most 7.7 per band.
            for (float x : out)
                if (!std::isfinite(x) || std::fabs(x) > 3.0f)
                    bad.fetch_add(1);
            if (out[5] != Tone(n + 5, false))
                wet.fetch_add(1);
            blocks.fetch_add(1);
            n += kBlockSamples;
        }
    });
    uint32_t cycles = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 2000) {
        tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindInput, 0, cycles & 3);
        ASSERT_NE(nullptr, slot);
        tEffectParam* p = Params(EngineCtl::EffectInstance(e, slot));
        uint32_t ok = 0;
        EngineControl(e, kCtlBindEffectParam, &ok, slot, &p[kFxEqHigh], 0u, 0u, 20u);
        EngineControl(e, kCtlBindEffectParam, &ok, slot, &p[kFxEqLow], 0u, 0u, 21u);
        EngineCtl::EnableEffect(e, slot, true);
        Sleep(1); // some blocks through the effect while the controllers move it
        if (cycles & 1)
            EngineControl(e, kCtlUnbindEffectParam, &ok, slot, &p[kFxEqHigh]);
        EngineCtl::RemoveEffect(e, slot, (cycles & 2) != 0, true);
        if (cycles & 2)
            EngineCtl::RemoveEffect(e, slot);
        ++cycles;
    }
    stop = true;
    render.join();
    std::printf("bind/remove cycles %u, blocks rendered %u, through the effect %u\n", cycles, blocks.load(),
                wet.load());
    EXPECT_EQ(0u, bad.load());
    EXPECT_GT(cycles, 10u);
    EXPECT_GT(blocks.load(), 1000u);
    EXPECT_GT(wet.load(), 0u);
    EXPECT_EQ(0u, *BindingChainHead(e, 0, 20, 0));
    EXPECT_EQ(0u, *BindingChainHead(e, 0, 21, 0));
}

class CEffectStateTest : public CBuiltinEffectTest
{
protected:
    void TearDown() override
    {
        if (other)
            DestroyEngineBlock(other);
        CBuiltinEffectTest::TearDown();
    }
    tLumoraEngine* Fresh()
    {
        tEngineStartRecord record{};
        other = CreateEngineBlock(&record);
        EXPECT_NE(nullptr, other);
        if (other)
            EngineControl(other, kCtlInitialise, nullptr);
        return other;
    }
    tLumoraEngine* other = nullptr;
};

// A state saved, restored into a fresh engine and saved again gives the same bytes;
// the bindings it names are made again there and react to their controller, and a
// record it keeps unbound loses the binding it had.
TEST_F(CEffectStateTest, SavedStateRestoresIntoAFreshEngineWithItsBindings)
{
    tEffectSlot* slot = InsertEq();
    ASSERT_NE(nullptr, slot);
    tEffectParam* p = Params(EngineCtl::EffectInstance(e, slot));
    // The first block applies the patch, which writes the band records.
    EngineCtl::EnableEffect(e, slot, true);
    Render(1);
    p[kFxEqLow].bValue = 30;
    p[kFxInputLevel].bValue = 96;
    uint32_t ok = 0;
    EngineControl(e, kCtlBindEffectParam, &ok, slot, &p[kFxEqMid], 0u, 3u, 21u);
    ASSERT_EQ(1u, ok);
    EngineControl(e, kCtlBindEffectParam, &ok, slot, &p[kFxEqHigh], 0u, 0u, 20u);
    ASSERT_EQ(1u, ok);
    // A few blocks through the strip so that the working record is not the initial one.
    Render(10);
    std::vector<uint8_t> saved(1288);
    ASSERT_EQ(1288u, SaveBuiltinEffectState(e, slot, saved.data(), uint32_t(saved.size())));

    tLumoraEngine* f = Fresh();
    ASSERT_NE(nullptr, f);
    tEffectSlot* there = EngineCtl::InsertMixerEffect(f, kQfxEqTypeId, kStripKindInput, 0, 1);
    ASSERT_NE(nullptr, there);
    tEffectParam* q = Params(EngineCtl::EffectInstance(f, there));
    EngineControl(f, kCtlBindEffectParam, &ok, there, &q[kFxEqLow], 0u, 0u, 22u);
    ASSERT_EQ(1u, Bound(f, there, &q[kFxEqLow]));

    EXPECT_EQ(EFxStateResult::Restored, RestoreBuiltinEffectState(f, there, saved.data(), 1288));
    std::vector<uint8_t> again(1288);
    ASSERT_EQ(1288u, SaveBuiltinEffectState(f, there, again.data(), uint32_t(again.size())));
    EXPECT_EQ(saved, again);
    EXPECT_EQ(1u, Bound(f, there, &q[kFxEqMid]));
    EXPECT_EQ(1u, Bound(f, there, &q[kFxEqHigh]));
    EXPECT_EQ(0u, Bound(f, there, &q[kFxEqLow]));
    Send(f, 0xB3, 21, 12);
    EXPECT_EQ(12, q[kFxEqMid].bValue);
    Send(f, 0xB0, 22, 99);
    EXPECT_EQ(30, q[kFxEqLow].bValue);
    EXPECT_EQ(1u, EngineCtl::RemoveEffect(f, there));
}

// Every built-in type's saved part, taken after it has run with changed parameters,
// restores into a fresh engine and saves again byte for byte.
TEST_F(CEffectStateTest, EveryTypeRoundTripsItsSavedPart)
{
    const struct
    {
        uint32_t id, saved, paramOffset, firstEffectRecord;
    } types[] = {{256, 1288, 636, 6}, {257, 1288, 636, 6}, {258, 1432, 612, 19}, {259, 1288, 636, 12}};
    for (const auto& t : types) {
        tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, t.id, kStripKindInput, 0, 2);
        ASSERT_NE(nullptr, slot) << t.id;
        EngineCtl::EnableEffect(e, slot, true);
        Render(8);
        tEffectParam* p = Params(EngineCtl::EffectInstance(e, slot), t.paramOffset);
        for (uint32_t r = 0; r < 4; ++r)
            p[t.firstEffectRecord + r].bValue = uint8_t(17 * r + 5);
        Render(20);
        std::vector<uint8_t> saved(t.saved);
        ASSERT_EQ(t.saved, SaveBuiltinEffectState(e, slot, saved.data(), t.saved)) << t.id;

        tLumoraEngine* f = Fresh();
        ASSERT_NE(nullptr, f);
        tEffectSlot* there = EngineCtl::InsertMixerEffect(f, t.id, kStripKindInput, 0, 2);
        ASSERT_NE(nullptr, there) << t.id;
        EXPECT_EQ(EFxStateResult::Restored, RestoreBuiltinEffectState(f, there, saved.data(), t.saved))
            << t.id;
        std::vector<uint8_t> again(t.saved);
        ASSERT_EQ(t.saved, SaveBuiltinEffectState(f, there, again.data(), t.saved)) << t.id;
        EXPECT_EQ(saved, again) << t.id;
        EXPECT_EQ(1u, EngineCtl::RemoveEffect(f, there));
        EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, slot));
        DestroyEngineBlock(other);
        other = nullptr;
    }
}

// Damaged states are refused and leave the instance and its bindings as they were.
TEST_F(CEffectStateTest, DamagedStatesAreRefusedAndChangeNothing)
{
    tEffectSlot* slot = InsertEq();
    ASSERT_NE(nullptr, slot);
    uint8_t* state = static_cast<uint8_t*>(EngineCtl::EffectInstance(e, slot));
    tEffectParam* p = Params(state);
    uint32_t ok = 0;
    EngineControl(e, kCtlBindEffectParam, &ok, slot, &p[kFxEqMid], 0u, 3u, 21u);
    ASSERT_EQ(1u, ok);
    std::vector<uint8_t> good(1288);
    ASSERT_EQ(1288u, SaveBuiltinEffectState(e, slot, good.data(), 1288));
    const std::vector<uint8_t> before(state, state + kQfxEqStateBytes);

    const struct
    {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        uint32_t length;
        EFxStateResult result;
    } cases[] = {
        {"one byte short", [](std::vector<uint8_t>&) {}, 1287, EFxStateResult::Short},
        {"empty", [](std::vector<uint8_t>&) {}, 0, EFxStateResult::Short},
        {"patch 1 of one", [](std::vector<uint8_t>& s) { s[0] |= 0x10; }, 1288, EFxStateResult::BadPatch},
        {"patch 127",
         [](std::vector<uint8_t>& s) {
             s[0] |= 0xF0;
             s[1] |= 0x07;
         },
         1288, EFxStateResult::BadPatch},
        {"value 200", [](std::vector<uint8_t>& s) { s[636 + 8 * 15] = 200; }, 1288, EFxStateResult::BadValue},
        {"value 128 unbound", [](std::vector<uint8_t>& s) { s[636 + 8 * 4] = 128; }, 1288,
         EFxStateResult::BadValue},
        {"port 8", [](std::vector<uint8_t>& s) { s[636 + 8 * 12 + 1] = 0x88; }, 1288,
         EFxStateResult::BadBinding},
        {"port 63", [](std::vector<uint8_t>& s) { s[636 + 8 * 12 + 1] = 0xBF; }, 1288,
         EFxStateResult::BadBinding},
        {"channel 16",
         [](std::vector<uint8_t>& s) {
             s[636 + 8 * 12 + 1] = 0x80;
             s[636 + 8 * 12 + 2] = 16;
         },
         1288, EFxStateResult::BadBinding},
        {"controller 124",
         [](std::vector<uint8_t>& s) {
             s[636 + 8 * 12 + 1] = 0x80;
             s[636 + 8 * 12 + 3] = 124;
         },
         1288, EFxStateResult::BadBinding},
        {"full slot", [](std::vector<uint8_t>& s) { s[636 + 8 * 12 + 1] = 0xC0; }, 1288,
         EFxStateResult::BadBinding},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        EXPECT_EQ(c.result, RestoreBuiltinEffectState(e, slot, bad.data(), c.length)) << c.what;
        EXPECT_EQ(0, memcmp(before.data(), state, kQfxEqStateBytes)) << c.what;
        EXPECT_EQ(1u, Bound(e, slot, &p[kFxEqMid])) << c.what;
    }
    // No effect in the slot, or no built-in one.
    tEffectSlot* empty = &e->Strips[5].Inserts[0];
    EXPECT_EQ(EFxStateResult::NoInstance, RestoreBuiltinEffectState(e, empty, good.data(), 1288));
    EXPECT_EQ(0u, SaveBuiltinEffectState(e, empty, good.data(), 1288));
    // Bytes past the saved part are not taken.
    std::vector<uint8_t> longer = good;
    longer.resize(4000, 0xEE);
    EXPECT_EQ(EFxStateResult::Restored, RestoreBuiltinEffectState(e, slot, longer.data(), 4000));
    EXPECT_EQ(0, memcmp(before.data() + 1288, state + 1288, kQfxEqStateBytes - 1288));
    // A restored write-back request is dropped.
    std::vector<uint8_t> writeBack = good;
    writeBack[1] |= 0x08;
    EXPECT_EQ(EFxStateResult::Restored, RestoreBuiltinEffectState(e, slot, writeBack.data(), 1288));
    EXPECT_EQ(0u, Flags(state) & kFxWriteBack);
}

} // namespace

namespace {

// Write-back copies an instance's working record over its engine's algorithm record:
// the reverb's record 0, the chorus's and the tap delay's of the current patch number.
// Later patch applications of the engine's instances take it; an engine of its own
// keeps the built-in record.
TEST_F(CEffectStateTest, WriteBackChangesTheEnginesTableOnly)
{
    const struct
    {
        uint32_t id, paramOffset, patchRecord, patch, word, value;
    } types[] = {
        {kQfxReverbTypeId, 636, 11, 0, kRvWordOutShift, 7},
        {kQfxChorusTypeId, 636, 11, 3, kChWordShifts + 1, 9},
        {kQfxTapDelayTypeId, 612, 12, 0, kTapWordBase + 2, 40000},
    };
    for (const auto& t : types) {
        auto word = [&](void* state) { return reinterpret_cast<uint32_t*>(state)[t.word]; };
        tEffectSlot* a = EngineCtl::InsertMixerEffect(e, t.id, kStripKindInput, 0, 2);
        ASSERT_NE(nullptr, a) << t.id;
        EngineCtl::EnableEffect(e, a, true);
        void* sa = EngineCtl::EffectInstance(e, a);
        Render(8);
        Params(sa, t.paramOffset)[t.patchRecord].bValue = uint8_t(t.patch);
        Render(8);
        const uint32_t before = word(sa);
        ASSERT_NE(t.value, before) << t.id;
        // An editor changes the working record and asks for the write-back.
        reinterpret_cast<uint32_t*>(sa)[t.word] = t.value;
        reinterpret_cast<uint32_t*>(sa)[0] |= kFxWriteBack;
        Render(1);
        EXPECT_EQ(0u, Flags(sa) & kFxWriteBack) << t.id;

        tEffectSlot* b = EngineCtl::InsertMixerEffect(e, t.id, kStripKindInput, 0, 3);
        ASSERT_NE(nullptr, b) << t.id;
        EngineCtl::EnableEffect(e, b, true);
        void* sb = EngineCtl::EffectInstance(e, b);
        Render(8);
        Params(sb, t.paramOffset)[t.patchRecord].bValue = uint8_t(t.patch);
        Render(8);
        EXPECT_EQ(t.value, word(sb)) << t.id;

        tLumoraEngine* f = Fresh();
        ASSERT_NE(nullptr, f);
        tEffectSlot* c = EngineCtl::InsertMixerEffect(f, t.id, kStripKindInput, 0, 2);
        ASSERT_NE(nullptr, c) << t.id;
        EngineCtl::EnableEffect(f, c, true);
        void* sc = EngineCtl::EffectInstance(f, c);
        auto render = [f](uint32_t blocks) {
            CVoiceMixer* fm = GetVoiceMixer(f);
            for (uint32_t n = 0; n < blocks; ++n) {
                fm->BeginBlock();
                f->Strips[0].bActive = 1;
                fm->EndBlock(0);
            }
        };
        render(8);
        Params(sc, t.paramOffset)[t.patchRecord].bValue = uint8_t(t.patch);
        render(8);
        EXPECT_EQ(before, word(sc)) << t.id;

        EXPECT_EQ(1u, EngineCtl::RemoveEffect(f, c));
        EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, b));
        EXPECT_EQ(1u, EngineCtl::RemoveEffect(e, a));
        DestroyEngineBlock(other);
        other = nullptr;
    }
}

} // namespace
