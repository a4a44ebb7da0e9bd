#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/base/LittleEndian.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/midi/Portamento.h"
#include "engine/core/midi/RuleLayouts.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/core/voice/VoiceTable.h"
#include "engine/core/voice/VoiceRenderPass.h"
#include "engine/core/dsp/BusRoutines.h"
#include "engine/core/voice/LiveVoices.h"
#include "tests/engine/core/EngineBlockFixture.h"
#include "tests/engine/core/voice/VoiceFixture.h"
#include "tests/tools/ToneCheck.h"

namespace {

// Voices played through the engine's render tick with its own voice stages.
class CEngineVoiceTest : public CEngineBlockTest
{
protected:
    CEngineVoiceTest()
    {
        stage = EStage::Running;
        voiceCount = 4;
    }

    // A sustained voice at full gain on the first channel of strip 0.
    tVoiceRecord& Play(uint32_t i, const std::vector<int16_t>& samples)
    {
        return Play(i, static_cast<const void*>(samples.data()));
    }
    tVoiceRecord& Play(uint32_t i, const void* samples)
    {
        tVoiceRecord& v = e->pVoiceTable[i];
        v.pSampleBase = static_cast<uint8_t*>(const_cast<void*>(samples));
        v.wRenderCode = 244;
        v.dwBusOffset = 0;
        v.pStrip = &e->Strips[0];
        v.dwPitchRateOut = kPhaseOne;
        v.dwRateFactor = kRateFactorOne;
        v.dwPhaseMask = 0xFFFFFFFFu;
        v.dwRingMask = 0xFFFFFFFFu;
        v.lEndOffset = 0x7FFFFFFF;
        v.wState = kEgDecay2;
        MarkVoiceLive(e, i); // as a voice start marks it for the render's walk
        v.wKeyState = 1;
        v.lEg1Level = v.lEg1Gain = kEgLevelMax;
        v.wVolume = v.wVolumeTarget = 8192;
        return v;
    }
};

// A 16-bit sine at the sample's own speed lands in the strip bus at full scale 1.0 per
// full-scale sample, three samples late.
TEST_F(CEngineVoiceTest, SineLandsInTheStripBusAtScaleAndDelay)
{
    const std::vector<int16_t> s = Sine16(1024, 24.0, 30000);
    tVoiceRecord& v = Play(0, s);
    e->pKernel->RenderTick(0, 128);
    ASSERT_NE(kVoiceFree, uint16_t(v.wState));
    EXPECT_EQ(1u, e->dwPeakVoices);
    EXPECT_EQ(128u * kPhaseOne, v.dwPhase);
    const uint8_t* bus = e->pVoiceMixer->pStripBus;
    for (uint32_t n = 0; n < 128; ++n) {
        float got;
        memcpy(&got, bus + 4 * n, 4);
        const int32_t sum = int32_t(s[n + 3]) * 32756;
        const int32_t fixed = (int32_t(int16_t(uint32_t(sum) >> 16)) * 0x7FFF) >> 1;
        ASSERT_NEAR(float(fixed) / float(1 << 28), got, 1e-6f) << n;
        ASSERT_NEAR(s[n + 3] / 32768.0, got, 1e-3) << n;
    }
}

// A voice whose envelope ends is freed by the render pass and not counted.
TEST_F(CEngineVoiceTest, EndedVoiceIsFreedAndNotRendered)
{
    const std::vector<int16_t> s(1024, 1000);
    tVoiceRecord& v = Play(1, s);
    v.wState = kEgRelease;
    v.wKeyState = 0;
    v.lEg1Level = 0;
    v.lEg1Gain = 0;
    e->pKernel->RenderTick(0, 128);
    EXPECT_EQ(int16_t(kVoiceFree), v.wState);
    EXPECT_EQ(0u, e->dwPeakVoices);
}

// The render walk through the engine's own stages, which render filtered voices in
// groups, against the same walk with a stage that renders every voice alone through the
// plain kernel: an odd number of voices, filters on and off side by side, a free voice
// in the middle, voices ending, several voices on one strip, the three render codes and
// groups of four and of eight low-passes.
uint32_t RenderAlone(tLumoraEngine* e, uint32_t ringPos, uint32_t start, tVoiceRecord* v, uint8_t* bus,
                     uint32_t phase, int mode)
{
    return RenderVoiceReference(&e->pKernel->KernelState, uint32_t(mode), ringPos, start, v, bus, &phase);
}

TEST_F(CEngineVoiceTest, GroupedRenderingMatchesVoicesRenderedAlone)
{
    tRegionStub region;
    region.view.bResonance = 100;
    const uint32_t voices = 21;
    struct tSetup
    {
        uint32_t flags2;
        uint16_t code;
        uint32_t busOffset;
        int32_t eg1Level;
    };
    const uint32_t lp = kVf2Filter | kVf2LowPass;
    const tSetup setups[voices] = {
        {lp | kVf2ChannelPair, 244, 0, kEgLevelMax}, // waits for its partner
        {kVf2Filter | kVf2BandPass, 240, 0, kEgLevelMax},
        {lp | kVf2SteadyDamping, 248, 0, kEgLevelMax},
        {0, 244, 0, kEgLevelMax}, // no filter
        {lp, 240, 2 * kBusChannelBytes, kEgLevelMax},
        {kVf2Filter | kVf2BandReject, 240, 0, 0x00400000}, // released: fades and ends
        {kVf2Filter | kVf2HighPass, 244, 0, kEgLevelMax},  // free: skipped by the walk
        {lp, 244, 0, kEgLevelMax},
        {lp | kVf2TwoStage, 240, 0, kEgLevelMax},
        {lp, 244, 0, kEgLevelMax}, // four low-passes
        {lp, 240, 4 * kBusChannelBytes, kEgLevelMax},
        {lp, 248, 0, kEgLevelMax},
        {lp | kVf2SteadyDamping, 240, 0, kEgLevelMax},
        // Eight low-passes: a group as wide as the AVX2 form takes.
        {lp, 240, 0, kEgLevelMax},
        {lp | kVf2SteadyDamping, 244, 0, kEgLevelMax},
        {lp, 248, 2 * kBusChannelBytes, kEgLevelMax},
        {lp, 240, 0, kEgLevelMax},
        {lp, 244, 0, kEgLevelMax},
        {lp | kVf2SteadyDamping, 240, 0, kEgLevelMax},
        {lp, 244, 4 * kBusChannelBytes, kEgLevelMax},
        {lp, 240, 0, kEgLevelMax},
    };
    std::mt19937 rng(5);
    std::vector<int16_t> samples(8192);
    for (int16_t& x : samples)
        x = int16_t(int32_t(rng() % 40000) - 20000);

    auto setUp = [&](tLumoraEngine* engine) {
        for (uint32_t i = 0; i < voices; ++i) {
            tVoiceRecord& v = engine->pVoiceTable[i];
            memset(&v, 0, sizeof(v));
            v.wState = i == 6 ? int16_t(kVoiceFree) : int16_t(kEgDecay2);
            MarkVoiceLive(engine, i);
            v.pSampleBase = reinterpret_cast<uint8_t*>(samples.data()) + 64 * i;
            v.pDimRegion = &region;
            v.wRenderCode = setups[i].code;
            v.dwBusOffset = setups[i].busOffset;
            v.pStrip = &engine->Strips[0];
            v.dwPitchRateOut = 2 * (6000 + 700 * i);
            v.dwRateFactor = kRateFactorOne;
            v.dwPhaseMask = v.dwRingMask = 0xFFFFFFFFu;
            v.lEndOffset = 0x7FFFFFFF;
            v.wKeyState = i == 5 ? 0 : 1;
            v.wEg1ReleaseRate = 0x4000;
            v.lEg1Level = v.lEg1Gain = setups[i].eg1Level;
            v.wVolume = v.wVolumeTarget = 8192;
            v.dwVoiceFlags2 = setups[i].flags2;
            v.wEg2State = uint16_t(kEgDecay2);
            v.lEg2Level = kEgLevelMax;
            v.lEg2Gain = 0x20000000 + 0x04000000 * int32_t(i);
            v.wCutoffNow = v.wCutoffTarget = uint16_t(2000 + 500 * i);
            v.wDamping = uint16_t(0x1000 + 0x400 * i);
            v.lDamping = v.wDamping;
            v.wGainBase = 60000;
            v.wPanLeftNow = v.wPanLeft = uint16_t(12000 + 2000 * i);
            v.wPanRightNow = v.wPanRight = uint16_t(30000 - 2000 * i);
        }
    };
    tEngineStartRecord record{};
    tLumoraEngine* alone = CreateEngineBlock(&record);
    ASSERT_NE(nullptr, alone);
    ResetEngineDefaults(alone, 0);
    alone->dwMemLimit = 1u << 30;
    alone->wVoiceCount = voices;
    CMemMgr(alone).SetVoiceCount(voices);
    EngineControl(alone, kCtlInitialise, nullptr);
    alone->pKernel->RunQueuedEvents();
    alone->dwStateFlags |= kStateRunning;
    alone->wEngineFlags |= kEngineFlagNoDither;
    e->wVoiceCount = voices;
    CMemMgr(e).SetVoiceCount(voices);
    e->pKernel->RunQueuedEvents();
    ASSERT_EQ(voices, e->dwVoiceTableCount);
    ASSERT_EQ(voices, alone->dwVoiceTableCount);
    setUp(e);
    setUp(alone);
    alone->pKernel->Stages.pfnRenderVoice = RenderAlone;

    const size_t stripBytes = size_t(kStripBusChannels) * kBusChannelBytes;
    for (int tick = 0; tick < 6; ++tick) {
        e->pKernel->RenderTick(0, 128);
        alone->pKernel->RenderTick(0, 128);
        ASSERT_EQ(0, memcmp(e->pVoiceMixer->pStripBus, alone->pVoiceMixer->pStripBus, stripBytes))
            << "tick " << tick;
        EXPECT_EQ(alone->dwPeakVoices, e->dwPeakVoices);
        for (uint32_t i = 0; i < voices; ++i) {
            const tVoiceRecord& p = e->pVoiceTable[i];
            const tVoiceRecord& q = alone->pVoiceTable[i];
            const size_t from = offsetof(tVoiceRecord, lEndOffset);
            ASSERT_EQ(0, memcmp(reinterpret_cast<const uint8_t*>(&p) + from,
                                reinterpret_cast<const uint8_t*>(&q) + from, sizeof(tVoiceRecord) - from))
                << "tick " << tick << " voice " << i;
            ASSERT_EQ(q.wState, p.wState) << "tick " << tick << " voice " << i;
            ASSERT_EQ(q.dwMeterSum, p.dwMeterSum) << "tick " << tick << " voice " << i;
        }
    }
    EXPECT_EQ(int16_t(kVoiceFree), e->pVoiceTable[5].wState); // the released voice ended
    EXPECT_NE(int16_t(kVoiceFree), e->pVoiceTable[12].wState);
    CMemMgr(alone).FreeAllMemory();
    DestroyEngineBlock(alone);
}

// The strip bus (first channel) of `ticks` render ticks of 128 samples, in order.
std::vector<float> RenderStripBus(tLumoraEngine* e, uint32_t ticks)
{
    std::vector<float> out;
    const uint8_t* bus = e->pVoiceMixer->pStripBus;
    for (uint32_t t = 0; t < ticks; ++t) {
        const uint32_t pos = e->pVoiceMixer->dwRingPos;
        e->pKernel->RenderTick(0, 128);
        for (uint32_t n = 0; n < 128; ++n) {
            float x;
            memcpy(&x, bus + ((pos + 4 * n) & 2047), 4);
            out.push_back(x);
        }
    }
    return out;
}

// A note on a 24-bit wave of one sine (held as floats, as the engine plays waves of more
// than 16 bits), played through the render tick with and without the expression filter
// that a rule's parameter block sets up (both instances, coefficient sets away from
// neutral). Over the whole note the filter changes the tone's level by one steady factor,
// and the filtered note stays one clean sine from block to block: a click, a skipped block
// or a block left unfiltered would show as a jump away from the fitted sine. The filter
// runs in the float path only: a note on a 16-bit wave of the same sine sounds unchanged.
TEST_F(CEngineVoiceTest, ExpressionFilterShapesFloatNotesThroughTheWholeNote)
{
    using namespace ExpressionParams;
    const double period = 64.0, cycles = 1.0 / period;
    const uint32_t ticks = 96, length = ticks * 128 + 64;
    const std::vector<int16_t> s16 = Sine16(length, period, 20000.0);
    std::vector<float> s24(length);
    for (size_t i = 0; i < length; ++i)
        s24[i] = float(std::lround(20000.0 / 32768.0 * 8388608.0 * std::sin(2 * M_PI * double(i) / period))) /
                 8388608.0f;

    std::vector<uint8_t> params(kBytes, 0);
    WriteU32(params.data(), kInstances, 3);
    WriteU32(params.data(), kControllerB, 74);
    const uint32_t word = 100u << 24 | 40u << 16 | 90u << 8 | 63u;
    for (uint32_t w = 1; w <= 7; ++w)
        WriteU32(params.data(), kEntries + 4 * w, word);
    e->Ports[0].bControllerTable[74][0] = 100;

    auto play = [&](bool wide, bool expression) {
        ResetVoiceRecord(e, 0);
        tVoiceRecord& v = Play(0, wide ? static_cast<const void*>(s24.data()) : s16.data());
        v.lNextLinkedVoice = kNoLinkedVoice;
        v.wVelocity = 100;
        if (wide)
            v.dwVoiceFlags2 |= kVf2Float;
        if (expression)
            SetUpExpression(e->pMidiProcessor, 0, 10, params.data());
        std::vector<float> out = RenderStripBus(e, ticks);
        EXPECT_NE(kVoiceFree, uint16_t(v.wState));
        return out;
    };

    const std::vector<float> dry = play(true, false), wet = play(true, true);
    const size_t settle = 2048, window = 1024, n = dry.size();
    const tToneFit d = FitTone(dry.data(), settle, n, cycles), w = FitTone(wet.data(), settle, n, cycles);
    const double factor = w.amplitude / d.amplitude;
    std::printf("24-bit: dry %.6f wet %.6f factor %.6f worst %.3g\n", d.amplitude, w.amplitude, factor,
                w.worstError);
    EXPECT_NEAR(20000.0 / 32768.0, d.amplitude, 2e-3);
    // The filter shapes the note ...
    EXPECT_GT(std::fabs(factor - 1.0), 0.05);
    // ... by one factor over every stretch of it, to the last block.
    for (size_t from = settle; from + window <= n; from += window) {
        const tToneFit f = FitTone(wet.data(), from, from + window, cycles);
        ASSERT_NEAR(factor, f.amplitude / d.amplitude, 0.01 * factor) << "from " << from;
    }
    // ... and sample by sample it stays on the one sine: no click at any block edge.
    EXPECT_EQ("", CheckSteadyTone(wet.data(), settle, n, cycles, 0.01 * w.amplitude, 0.01 * w.amplitude));
    const tSpectrumCheck spectrum = CheckSpectrum(wet.data(), settle, 8192);
    EXPECT_NEAR(cycles, spectrum.peakCyclesPerSample, 2.0 / 8192);
    EXPECT_LT(spectrum.worstOtherDb, -60.0) << spectrum.worstOtherCyclesPerSample;
    // From the start the filtered note moves no faster than the sine can.
    const double bound = 2.0 * std::max(w.amplitude, d.amplitude) * 2 * M_PI * cycles;
    for (size_t i = 1; i < n; ++i)
        ASSERT_LT(std::fabs(wet[i] - wet[i - 1]), bound) << "sample " << i;

    // A 16-bit voice with the same set-up renders exactly as without it.
    const std::vector<float> dry16 = play(false, false), wet16 = play(false, true);
    ASSERT_EQ(dry16.size(), wet16.size());
    for (size_t i = 0; i < dry16.size(); ++i)
        ASSERT_EQ(dry16[i], wet16[i]) << "sample " << i;
}

// Two engines keep their own kernel scratch and noise register.
TEST_F(CEngineVoiceTest, KernelStateIsPerEngine)
{
    tEngineStartRecord record{};
    tLumoraEngine* other = CreateEngineBlock(&record);
    ASSERT_NE(nullptr, other);
    EXPECT_NE(&e->pKernel->KernelState, &other->pKernel->KernelState);
    EXPECT_EQ(e->pKernel->KernelState.dwNoise, other->pKernel->KernelState.dwNoise);
    DestroyEngineBlock(other);
}

} // namespace
