// A voice mixer started as the plug-in runs it: the kernel initialised, host mode (the
// outputs go to host port rings), and no dither, so that the output buses start every
// block at 0 and a rendered block is exactly the mix of its strips.
#pragma once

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

    CVoiceMixer* m = nullptr;
};
