// A voice mixer started as the plug-in runs it: the kernel initialised, host mode (the
// outputs go to host port rings), and no dither, so that the output buses start every
// block at 0 and a rendered block is exactly the mix of its strips.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/dsp/GainTables.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/voice/VoiceMixer.h"
#include "tests/engine/core/EngineBlockFixture.h"

class CMixerTest : public CEngineBlockTest
{
protected:
    CMixerTest() { stage = EStage::Created; }
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        if (HasFatalFailure())
            return;
        m = e->pVoiceMixer;
        EngineControl(e, kCtlInitialise, nullptr);
        e->wEngineFlags |= kEngineFlagNoDither;
        e->dwStateFlags |= kStateDiskWorker;
    }

    // Strip faders and output faders that send strip pair 0 to output pair 0 at exactly
    // unity: every output sample is then the strip sample itself.
    void UnityPair()
    {
        bool found = false;
        for (uint32_t f = 14000; f < kGainTableSize && !found; ++f) {
            for (uint32_t o = 14000; o < kGainTableSize && !found; ++o) {
                tStripRecord probe{};
                probe.Fader.dwValue = f;
                UpdateStripGains(probe, GainTaper(o), GainTaper(o));
                if (probe.wDirectGain[2] == 16384) {
                    e->Strips[0].Fader.dwValue = e->Strips[1].Fader.dwValue = f;
                    e->HwOutputs[0].Fader.dwValue = e->HwOutputs[1].Fader.dwValue = o;
                    found = true;
                }
            }
        }
        ASSERT_TRUE(found);
        ASSERT_EQ(1, m->Reset(0));
        ASSERT_EQ(16384, e->Strips[0].wDirectGain[2]);
        ASSERT_EQ(16384, e->Strips[1].wDirectGain[3]);
    }

    static constexpr double kFixedOne = 268435456.0; // 1.0 in a strip bus while voices add

    // Blocks feed strip pair 0 with a stereo tone (a different one on each side) and
    // read output pair 0, where that strip pair goes.
    static float Tone(uint64_t n, bool right)
    {
        const double w = 2 * M_PI * (right ? 620.0 : 440.0) / 48000.0;
        return float(std::lrint(0.5 * std::sin(w * double(n)) * kFixedOne) / kFixedOne);
    }

    // One block of the tone from sample `n`; the 64 output samples of pair 0, left
    // then right.
    std::vector<float> Block(uint64_t n)
    {
        m->BeginBlock();
        const uint32_t p = m->dwRingPos;
        int32_t* l = reinterpret_cast<int32_t*>(m->StripBus(0) + p);
        int32_t* r = reinterpret_cast<int32_t*>(m->StripBus(1) + p);
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            l[i] = int32_t(std::lrint(double(Tone(n + i, false)) * kFixedOne));
            r[i] = int32_t(std::lrint(double(Tone(n + i, true)) * kFixedOne));
        }
        e->Strips[0].bActive = e->Strips[1].bActive = 1;
        const uint32_t b = (m->dwPosAccum >> 19) & kBusRingMask;
        m->EndBlock(0);
        std::vector<float> out(2 * kBlockSamples);
        memcpy(out.data(), m->OutBus(0) + b, kBlockSamples * 4);
        memcpy(out.data() + kBlockSamples, m->OutBus(1) + b, kBlockSamples * 4);
        return out;
    }

    // `blocks` blocks from the start of the tone, one after the other.
    std::vector<float> Render(uint32_t blocks)
    {
        std::vector<float> all;
        for (uint32_t k = 0; k < blocks; ++k) {
            const std::vector<float> b = Block(uint64_t(k) * kBlockSamples);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }

    CVoiceMixer* m = nullptr;
};
