#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/EngineKernel.h"
#include "engine/core/LumoraManager.h"
#include "engine/core/MemMgr.h"
#include "engine/core/VoiceMixer.h"
#include "engine/core/VoiceRenderPass.h"
#include "tests/engine/core/voice/VoiceFixture.h"
#include "tests/support/RegistryFixture.h"
#include "utils/Settings.h"

namespace {

// Voices played through the engine's render tick with its own voice stages.
class CEngineVoiceTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        SetSettingsProductName(nullptr);
        tEngineStartRecord record{};
        e = CreateEngineBlock(&record);
        ASSERT_NE(nullptr, e);
        ResetEngineDefaults(e, 0);
        e->dwMemLimit = 1u << 30;
        e->wVoiceCount = 4;
        CMemMgr(e).SetVoiceCount(4);
        EngineControl(e, kCtlInitialise, nullptr);
        e->pKernel->RunQueuedEvents();
        e->dwStateFlags |= kStateRunning;
        e->wEngineFlags |= kEngineFlagNoDither;
    }
    void TearDown() override
    {
        CMemMgr(e).FreeAllMemory();
        DestroyEngineBlock(e);
        CKorvelRegistryTest::TearDown();
    }

    // A sustained voice at full gain on the first channel of strip 0.
    tVoiceRecord& Play(uint32_t i, const std::vector<int16_t>& samples)
    {
        tVoiceRecord& v = e->pVoiceTable[i];
        v.pSampleBase = reinterpret_cast<uint8_t*>(const_cast<int16_t*>(samples.data()));
        v.wRenderCode = 244;
        v.dwBusOffset = 0;
        v.pStrip = &e->Strips[0];
        v.dwPitchRateOut = kPhaseOne;
        v.dwRateFactor = kRateFactorOne;
        v.dwPhaseMask = 0xFFFFFFFFu;
        v.dwRingMask = 0xFFFFFFFFu;
        v.lEndOffset = 0x7FFFFFFF;
        v.wState = kEgDecay2;
        v.wKeyState = 1;
        v.lEg1Level = v.lEg1Gain = kEgLevelMax;
        v.wVolume = v.wVolumeTarget = 8192;
        return v;
    }

    tLumoraEngine* e = nullptr;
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
    const uint8_t* bus = e->pKernel->pVoiceMixer->pStripBus;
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
