// Built-in effect benchmark: the CPU cost of one stereo insert of each built-in effect
// whose kernel the engine has, at 44.1 kHz in 32-sample blocks as the render runs an
// insert (float bus to fixed point, the kernel, back to float), on the thread's CPU
// clock, beside the cost of one voice from the voice benchmark's figure.
//
// Wine's thread clock ticks in 10-15 ms steps: each figure is timed over `seconds` of
// audio at a time, again and again until at least `least cpu` seconds of CPU time have
// passed. Each effect's patch is checked to have been applied before its figure counts.
//
//   effect_bench [seconds] [voices per core] [least cpu]   (defaults: 20 s; 4384; 2 s)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/bench/ThreadClock.h"
#include "engine/core/dsp/BusRoutines.h"
#include "engine/core/effects/QfxKernels.h"
#include "engine/core/effects/BuiltinEffects.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 32;

struct tBenchEffect
{
    const char* pszName;
    uint32_t dwTypeIndex;
    const char* pszSetting;
    uint32_t dwPatch; // selected before timing
};

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 20.0;
    const double voicesPerCore = argc > 2 ? atof(argv[2]) : 4384.0;
    const double leastCpu = argc > 3 ? atof(argv[3]) : 2.0;
    const double voice = 1.0 / voicesPerCore;
    const uint32_t blocks = uint32_t(seconds * kRate / kBlock);
    const double audio = double(blocks) * kBlock / kRate;

    // The noise source: each block is copied into the bus pair before the insert runs,
    // as voices would have filled it; the copies alone are timed and taken off.
    std::vector<float> source(size_t(kRate) * 2);
    uint32_t noise = 0x55555555;
    for (float& x : source) {
        noise = noise * 1664525u + 1013904223u;
        x = float(int32_t(noise)) * (0.25f / 2147483648.0f);
    }
    std::vector<float> bus(2 * kBusChannelSlots + 8);
    auto copyIn = [&](uint32_t n) {
        const size_t at = (size_t(n) * kBlock) % (source.size() - 2 * kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) {
            bus[i] = source[at + i];
            bus[kBusChannelSlots + i] = source[at + kBlock + i];
        }
    };

    const tBenchEffect effects[] = {
        {"reverb", 0, "patch 0: the default hall", 0},
        {"reverb", 0, "patch 13: plate and chorus, modulated", 13},
        {"chorus", 1, "patch 0: the default chorus", 0},
        {"chorus", 1, "patch 2: resonant phaser", 2},
        {"tap delay", 2, "patch 1: four taps, two auto-panned, feedback", 1},
        {"tap delay", 2, "patch 5: tight stereo slaps", 5},
        {"contour EQ", 3, "its one patch", 0},
    };
    printf("effect_bench: 44100 Hz, one stereo insert, 32-sample blocks, %.1f s of audio at a time until at "
           "least %.1f s of CPU time per figure\n",
           audio, leastCpu);
    printf("one voice (voice benchmark, %.0f voices per core): %.6f cpu s per audio s\n", voicesPerCore,
           voice);
    const double copies = CpuPerCall(
                              [&] {
                                  for (uint32_t n = 0; n < blocks; ++n)
                                      copyIn(n);
                              },
                              leastCpu) /
                          audio;
    int rc = 0;
    for (const tBenchEffect& fx : effects) {
        const tEffectType type = BuiltinQfxEffectType(fx.dwTypeIndex);
        const tQfxLayout* layout = BuiltinQfxLayout(fx.dwTypeIndex);
        std::vector<uint8_t> state(type.dwStateSize);
        const tEffectInit init{1, kRate, kBusChannelBytes, 2, 0};
        type.pfnInit(nullptr, state.data(), &init);
        auto* params = FxParams(state.data(), *layout);
        // A few blocks apply the first patch; then the patch is selected and runs in.
        for (uint32_t n = 0; n < 4; ++n)
            type.pfnProcess(nullptr, state.data(), bus.data(), bus.data(), kBlock);
        params[layout->dwInputRecord + kFxPatchSelect].bValue = uint8_t(fx.dwPatch);
        for (uint32_t n = 0; n < kRate / kBlock; ++n) {
            copyIn(n);
            type.pfnProcess(nullptr, state.data(), bus.data(), bus.data(), kBlock);
        }
        // The figure counts only for the patch it names: the effect must have taken it.
        const uint32_t applied =
            (FxFlags(state.data()) & kFxPatchApplied) ? FxPatchNumber(state.data(), *layout) : ~0u;
        if (applied != fx.dwPatch) {
            printf("%s (%s): the effect plays patch %d, not %u\n", fx.pszName, fx.pszSetting, int(applied),
                   fx.dwPatch);
            rc = 1;
            continue;
        }
        const double cost =
            CpuPerCall(
                [&] {
                    for (uint32_t n = 0; n < blocks; ++n) {
                        copyIn(n);
                        type.pfnProcess(nullptr, state.data(), bus.data(), bus.data(), kBlock);
                    }
                },
                leastCpu) /
                audio -
            copies;
        printf("%s (%s): %.5f cpu s per audio s, %.1f ns per stereo sample, as much as %.1f voices\n",
               fx.pszName, fx.pszSetting, cost, cost / kRate * 1e9, cost / voice);
    }
    return rc;
}
