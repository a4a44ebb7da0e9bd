// conv_bench: CPU cost of the convolution engine with seven microphones of 131,072-tap
// impulses on two inputs in 32-sample blocks at 48 kHz, pure and Turbo, beside
// zita-convolver doing the same job (seven input-output pairs, 32-sample period,
// partitions up to 2,048). Built natively by run-conv-bench.sh; zita-convolver is
// linked only here.
//
// Figures are percent of one core: CPU time spent per second of audio. The engine runs
// on this thread and is timed per block (thread CPU time), giving the average and the
// worst block. zita-convolver runs its longer partitions on worker threads, so its
// average is the whole process's CPU time; its worst block is the time the calling
// thread spends in process() while waiting for the workers to finish each block.
#include <time.h>
#include <unistd.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDataIO.h"

// Native builds have no message box.
void ReportNoSignalVariant()
{
    std::fprintf(stderr, "conv_bench: no signal routines for this processor\n");
}

namespace {

constexpr int kRate = 48000;
constexpr int kLength = 131072;
constexpr int kMics = 7;
constexpr int kStride = 520; // the host's bus channel stride in samples
constexpr double kSecondsMeasured = 20.0;
constexpr int kWarmBlocks = 256;

double Now(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::vector<float> Impulse(unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> h(kLength);
    for (int i = 0; i < kLength; ++i)
        h[size_t(i)] = dist(gen) * float(std::exp(-6.9 * i / kLength)) * 0.05f;
    return h;
}

struct tFigures
{
    double averagePercent;
    double p999Percent; // the block at the 99.9th percentile
    double worstPercent;
};

double BlockSeconds()
{
    return double(kVpBlock) / kRate;
}

int MeasuredBlocks()
{
    return int(kSecondsMeasured / BlockSeconds());
}

tFigures RunEngine(const std::vector<std::vector<float>>& impulses, bool turbo, bool perPartition)
{
    void* memory = DspMalloc(int(sizeof(tVpEngState)));
    auto* state = new (memory) tVpEngState();
    tFigures figures{};
    {
        CVpEngDataIO engine;
        const tVpEffectSetup setup{12, kRate, kStride * int(sizeof(float)), kMics, 0};
        engine.Init(setup, state);
        if (perPartition)
            state->history = nullptr;
        VpSetParamWord(*state, vpparam::InputLevelDspOffset(0), 97);
        VpSetParamWord(*state, vpparam::InputLevelDspOffset(1), 97);
        if (turbo)
            state->flags.fetch_or(kVpFlagTurbo);
        std::vector<float> spectra(kVpSpectraFloats);
        for (int m = 0; m < kMics; ++m) {
            int result = 0;
            engine.Command(state, kVpCmdCreateMic0 << m, nullptr, &result);
            VpSetParamWord(*state, vpparam::GroupDspOffset(kVpKindLevel, m), 97);
            VpSetParamWord(*state, vpparam::GroupDspOffset(kVpKindWetDry, m), 16383);
            state->params[vpparam::kRouting + 8 * m] = uint8_t(1u << m);
            state->perspectiveGain[m] = 1.0f;
            engine.PrepareImpulse(spectra.data(), impulses[size_t(m)].data(), kLength, turbo);
            engine.Command(state, kVpCmdLoadMic0 + m, spectra.data(), &result);
        }
        int result = 0;
        engine.Command(state, kVpCmdRoute, nullptr, &result);
        engine.SetImpulseLength(kLength);

        std::vector<float> bus(size_t(kStride) * kMics, 0.0f);
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        std::vector<float> noise(size_t(kVpBlock) * 4096);
        for (float& x : noise)
            x = dist(gen);
        const int blocks = MeasuredBlocks();
        std::vector<double> times;
        times.reserve(size_t(blocks));
        double total = 0;
        for (int b = -kWarmBlocks; b < blocks; ++b) {
            const size_t at = size_t(b + kWarmBlocks) % 4096 * kVpBlock;
            std::memcpy(bus.data(), &noise[at], sizeof(float) * kVpBlock);
            std::memcpy(bus.data() + kStride, &noise[(at + 777 * kVpBlock) % noise.size()],
                        sizeof(float) * kVpBlock);
            const double t0 = Now(CLOCK_THREAD_CPUTIME_ID);
            engine.ProcessBlock(state, bus.data(), nullptr, kVpBlock);
            const double dt = Now(CLOCK_THREAD_CPUTIME_ID) - t0;
            if (b >= 0) {
                total += dt;
                times.push_back(dt);
            }
        }
        std::sort(times.begin(), times.end());
        figures.averagePercent = 100.0 * total / (blocks * BlockSeconds());
        figures.p999Percent = 100.0 * times[times.size() * 999 / 1000] / BlockSeconds();
        figures.worstPercent = 100.0 * times.back() / BlockSeconds();
    }
    state->~tVpEngState();
    DspFree(memory);
    return figures;
}

bool RunZita(std::vector<std::vector<float>>& impulses, int minPart, tFigures* figures)
{
    Convproc conv;
    if (conv.configure(2, kMics, kLength, kVpBlock, uint32_t(minPart), 2048, 0.5f) != 0)
        return false;
    for (int m = 0; m < kMics; ++m)
        conv.impdata_create(uint32_t(m & 1), uint32_t(m), 1, impulses[size_t(m)].data(), 0, kLength);
    if (conv.start_process(0, SCHED_OTHER) != 0)
        return false;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    const int blocks = MeasuredBlocks();
    std::vector<double> times;
    times.reserve(size_t(blocks));
    double start = 0;
    float sink = 0;
    for (int b = -kWarmBlocks; b < blocks; ++b) {
        if (b == 0)
            start = Now(CLOCK_PROCESS_CPUTIME_ID);
        for (int ch = 0; ch < 2; ++ch) {
            float* in = conv.inpdata(uint32_t(ch));
            for (int i = 0; i < kVpBlock; ++i)
                in[i] = dist(gen);
        }
        const double t0 = Now(CLOCK_THREAD_CPUTIME_ID);
        conv.process(true);
        const double dt = Now(CLOCK_THREAD_CPUTIME_ID) - t0;
        if (b >= 0)
            times.push_back(dt);
        for (int m = 0; m < kMics; ++m)
            sink += conv.outdata(uint32_t(m))[0];
    }
    const double total = Now(CLOCK_PROCESS_CPUTIME_ID) - start;
    conv.stop_process();
    while (!conv.check_stop())
        usleep(1000);
    conv.cleanup();
    std::sort(times.begin(), times.end());
    figures->averagePercent = 100.0 * total / (blocks * BlockSeconds());
    figures->p999Percent = 100.0 * times[times.size() * 999 / 1000] / BlockSeconds();
    figures->worstPercent = 100.0 * times.back() / BlockSeconds();
    return sink == sink;
}

} // namespace

int main()
{
    std::vector<std::vector<float>> impulses;
    for (int m = 0; m < kMics; ++m)
        impulses.push_back(Impulse(100 + unsigned(m)));
    std::printf(
        "# %d microphones, %d-tap impulses, 2 inputs, %d-sample blocks at %d Hz, %.0f s of audio per run\n",
        kMics, kLength, kVpBlock, kRate, kSecondsMeasured);
    std::printf("# block columns: one block's CPU time as percent of the block's 667 us\n");
    std::printf("%-48s %10s %10s %10s\n", "convolver", "avg %core", "99.9% blk", "worst blk");
    const auto print = [](const char* name, const tFigures& f) {
        std::printf("%-48s %10.2f %10.2f %10.2f\n", name, f.averagePercent, f.p999Percent, f.worstPercent);
    };
    print("engine, pure", RunEngine(impulses, false, false));
    print("engine, Turbo", RunEngine(impulses, true, false));
    print("engine, pure, partition by partition", RunEngine(impulses, false, true));
    print("engine, Turbo, partition by partition", RunEngine(impulses, true, true));
    tFigures zita{};
    if (RunZita(impulses, 64, &zita))
        print("zita-convolver (period 32, partitions 64-2048)", zita);
    else
        std::printf("zita-convolver: configuration refused\n");
    return 0;
}
