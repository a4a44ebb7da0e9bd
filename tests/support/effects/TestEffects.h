// Effect types for the mixer's insert tests. Each processes a stereo pair in place with
// a result that is exact in floats, so a test can tell which effects ran, and in which
// order, from the output alone:
//   gain    multiplies by the gain in its state (0.5 after init);
//   flip    multiplies by -1;
//   offset  adds 0.25;
//   wide    a multi-channel gain type (at most 8 channels) that keeps its init record.
// Every instance counts its init and process calls and keeps the init record.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

enum : uint32_t
{
    kTestGainTypeId = 0x7E01,
    kTestFlipTypeId = 0x7E02,
    kTestOffsetTypeId = 0x7E03,
    kTestWideTypeId = 0x7E04,
};

struct tTestEffectState
{
    float fGain;
    uint32_t dwInitCalls;
    uint32_t dwBlocks;
    tEffectInit Init;
    uint8_t bPad[64];
};

tEffectType TestGainEffectType();
tEffectType TestFlipEffectType();
tEffectType TestOffsetEffectType();
tEffectType TestWideEffectType();
