// A voice mixer started as the plug-in runs it: the kernel initialised, host mode (the
// outputs go to host port rings), and no dither, so that the output buses start every
// block at 0 and a rendered block is exactly the mix of its strips.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/dsp/GainTables.h"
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
        m = e->pKernel->pVoiceMixer;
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

    CVoiceMixer* m = nullptr;
};
