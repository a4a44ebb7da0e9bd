// Strip DSP benchmark: the CPU cost of the channel-strip EQ and compressor on every
// strip of a full mixer (128 input strips and 32 group strips, 40 groups of four) at
// 44.1 kHz, each strip with its compressor and all four bands on, so every group
// compresses and runs four stages.
//
// It times the group pass as the mixer runs it per 32-sample block (the group's strips
// brought up to date, then the compressor and the cascade over four strip buses) on the
// render thread's CPU clock,
// and prints the cost per second of audio, per strip and per sample, and beside it the
// cost of one voice from the voice benchmark's figure (given on the command line).
// The worst case is timed with every compressor above its threshold; a second run
// with a signal below every threshold shows what the compressor costs at rest.
// Wine's thread clock ticks in 10-15 ms steps: each figure is timed over `seconds` of
// audio at a time, again and again until at least `least cpu` seconds of CPU time have
// passed.
//
//   strip_bench [seconds] [voices per core] [least cpu]   (defaults: 5 s; 4384; 2 s)
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/bench/ThreadClock.h"
#include "engine/core/dsp/StripDsp.h"
#include "engine/core/base/AlignedAlloc.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 32;
constexpr uint32_t kBusFloats = 520; // one bus channel: a 512-slot ring and 8 spare

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 5.0;
    const double voicesPerCore = argc > 2 ? atof(argv[2]) : 4384.0;
    const double leastCpu = argc > 3 ? atof(argv[3]) : 2.0;

    auto* dsp = static_cast<tStripDspBlock*>(AllocAligned("SDsp", sizeof(tStripDspBlock), true));
    if (!dsp) {
        fprintf(stderr, "strip_bench: no memory\n");
        return 1;
    }
    InitStripDspBlock(*dsp);
    dsp->Scratch.dwSampleRate = kRate;
    dsp->dwCompressorRate = kRate;
    std::vector<tStripRecord> strips(kStripDspStrips);
    memset(strips.data(), 0, strips.size() * sizeof(tStripRecord));
    const uint8_t types[4] = {kEqBandHighShelf, kEqBandPeaking, kEqBandPeaking, kEqBandLowShelf};
    const uint32_t notes[4] = {114, 93, 57, 33};
    for (tStripRecord& r : strips) {
        r.dwFlags = kStripEqOn;
        // The compressor on with a threshold the noise below crosses.
        r.dwDynMode = kDynCompressorOn | kDynAutoMakeUp;
        r.DynamicsParams[0].dwValue = 30;
        r.DynamicsParams[1].dwValue = 115;
        r.DynamicsParams[2].dwValue = 10;
        r.DynamicsParams[3].dwValue = 150;
        r.DynamicsParams[4].dwValue = kDynMakeUpZero;
        for (uint32_t b = 0; b < 4; ++b) {
            r.bEqBandType[b] = types[b];
            r.EqParams[b].dwValue = kEqGainZero + 60;
            r.EqParams[4 + b].dwValue = notes[b];
            r.EqParams[8 + b].dwValue = 6;
        }
    }
    // Sets every strip's compressor mode and EQ section and lets the groups take them,
    // a few blocks of silence through each (bands switched off leave once they have
    // rung out).
    auto apply = [&](uint32_t mode, bool eq) {
        for (tStripRecord& r : strips) {
            r.dwDynMode = mode;
            r.dwFlags = eq ? uint32_t(kStripEqOn) : 0u;
        }
        std::vector<float> silence(4 * kBlock, 0.0f);
        for (uint32_t i = 0; i < 4; ++i) {
            for (uint32_t s = 0; s < kStripDspStrips; s += 4) {
                float* lanes[4] = {&silence[0], &silence[kBlock], &silence[2 * kBlock], &silence[3 * kBlock]};
                UpdateStripGroup(*dsp, strips.data(), s);
                FilterStripGroup(StripDspGroup(*dsp, s), lanes, kBlock, true);
            }
        }
    };
    apply(kDynCompressorOn | kDynAutoMakeUp, true);

    // One bus per strip. Before each group call its four buses are filled from a
    // noise source (the pass works in place, and its output must not come round
    // again as input): loud enough that every compressor works all the time (the
    // worst case), then below every threshold, where the gain computer is skipped.
    // The time of the copies alone is taken off.
    std::vector<float> buses(size_t(kStripDspStrips) * kBusFloats + 4);
    std::vector<float> source(buses.size());
    const uint32_t blocks = uint32_t(seconds * kRate / kBlock);
    const double audio = double(blocks) * kBlock / kRate;
    const double voice = 1.0 / voicesPerCore;
    auto loop = [&](bool filter) {
        float* base = buses.data();
        uint32_t pos = 0;
        for (uint32_t n = 0; n < blocks; ++n) {
            for (uint32_t s = 0; s < kStripDspStrips; s += 4) {
                float* lanes[4];
                for (uint32_t k = 0; k < 4; ++k) {
                    const size_t at = size_t(s + k) * kBusFloats + pos;
                    lanes[k] = base + at;
                    memcpy(lanes[k], source.data() + at, kBlock * sizeof(float));
                }
                if (filter) {
                    UpdateStripGroup(*dsp, strips.data(), s);
                    FilterStripGroup(StripDspGroup(*dsp, s), lanes, kBlock, true);
                }
            }
            pos = (pos + kBlock) & 511;
        }
    };
    auto timeLoop = [&](bool filter) { return CpuPerCall([&] { loop(filter); }, leastCpu) / audio; };
    auto timeRun = [&](float amplitude) {
        uint32_t noise = 0x55555555;
        for (float& x : source) {
            noise = noise * 1664525u + 1013904223u;
            x = float(int32_t(noise)) * (amplitude / 2147483648.0f);
        }
        const double copies = timeLoop(false);
        return timeLoop(true) - copies;
    };
    const double perAudio = timeRun(0.1f);
    const double quiet = timeRun(0.01f);
    apply(0, true);
    const double eqOnly = timeRun(0.1f);
    apply(kDynCompressorOn | kDynAutoMakeUp, false);
    const double dynOnly = timeRun(0.1f);
    const double perStripSample = perAudio / (kRate * double(kStripDspStrips)) * 1e9;
    printf(
        "strip_bench: 44100 Hz, %u strips in %u groups of four, compressor and four bands on each, %.1f s of "
        "audio at a time until at least %.1f s of CPU time per figure\n",
        kStripDspStrips, kStripDspStrips / 4, audio, leastCpu);
    printf("EQ and dynamics on all strips: %.4f cpu s per audio s (%.2f%% of a core)\n", perAudio,
           perAudio * 100.0);
    printf("per strip: %.6f cpu s per audio s; per strip and sample: %.2f ns\n", perAudio / kStripDspStrips,
           perStripSample);
    printf("one voice (voice benchmark, %.0f voices per core): %.6f cpu s per audio s\n", voicesPerCore,
           voice);
    printf("all strips cost as much as %.1f voices (target: under 64)\n", perAudio / voice);
    printf(
        "signal below every threshold: %.4f cpu s per audio s, %.2f ns per strip and sample, %.1f voices\n",
        quiet, quiet / (kRate * double(kStripDspStrips)) * 1e9, quiet / voice);
    printf("the parts: four bands alone %.4f, compressor alone %.4f cpu s per audio s\n", eqOnly, dynOnly);
    FreeAligned(dsp);
    return 0;
}
