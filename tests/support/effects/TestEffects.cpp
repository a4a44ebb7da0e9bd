/*
 * Builds effect types whose process functions change a stereo pair in place and count their calls
 * in the instance's state. Init has to run before the first block, because EachSample finds the
 * right channel through the bus stride in the init record kept there. The order of effects shows
 * in the output: 0.5 through gain and then offset gives 0.5, the other way round 0.375.
 */
#include "tests/support/effects/TestEffects.h"

#include <cstring>

namespace {

void Init(void*, void* state, const tEffectInit* init)
{
    auto* s = static_cast<tTestEffectState*>(state);
    s->fGain = 0.5f;
    // Incremented rather than set, so a repeated init shows; the count is right only if the state
    // memory starts zeroed.
    ++s->dwInitCalls;
    s->Init = *init;
}

// Both channels of the pair: the right one lies one bus stride after the left.
template <typename F> void EachSample(void* state, float* out, uint32_t count, F f)
{
    auto* s = static_cast<tTestEffectState*>(state);
    // The stride is in bytes: 1024 puts the right channel 256 floats after the left.
    float* right = out + s->Init.dwBusStride / sizeof(float);
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = f(s, out[i]);
        right[i] = f(s, right[i]);
    }
    ++s->dwBlocks;
}

void Gain(void*, void* state, float*, float* out, uint32_t count)
{
    EachSample(state, out, count, [](tTestEffectState* s, float v) { return v * s->fGain; });
}

void Flip(void*, void* state, float*, float* out, uint32_t count)
{
    EachSample(state, out, count, [](tTestEffectState*, float v) { return -v; });
}

void Offset(void*, void* state, float*, float* out, uint32_t count)
{
    EachSample(state, out, count, [](tTestEffectState*, float v) { return v + 0.25f; });
}

tEffectType MakeType(uint32_t id, const char* name, PFN_EFFECT_PROCESS process)
{
    tEffectType t{};
    t.dwKind = 3;
    t.dwStateSize = sizeof(tTestEffectState);
    t.dwSavedStateSize = 8;
    // The last byte stays zero from t{}, so a name that is too long is cut but still terminated.
    strncpy(t.szName, name, sizeof(t.szName) - 1);
    t.dwFlags2 = 3;
    t.dwTypeId = id;
    t.pfnInit = Init;
    t.pfnProcess = process;
    return t;
}

} // namespace

tEffectType TestGainEffectType()
{
    return MakeType(kTestGainTypeId, "Test gain", Gain);
}

tEffectType TestFlipEffectType()
{
    return MakeType(kTestFlipTypeId, "Test flip", Flip);
}

tEffectType TestOffsetEffectType()
{
    return MakeType(kTestOffsetTypeId, "Test offset", Offset);
}

tEffectType TestWideEffectType()
{
    // Gain handles one pair per call, here as in the stereo type.
    tEffectType t = MakeType(kTestWideTypeId, "Test wide", Gain);
    t.dwKind = 3 | kEffectKindMultiChannel;
    t.dwMaxChannels = 8;
    return t;
}
