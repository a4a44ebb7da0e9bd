// conv_bench: CPU cost of the convolution engine beside zita-convolver doing the same
// job: seven microphones, each one impulse on one of two inputs (microphone m hears
// input m & 1 and writes output m: seven input-output pairs on both sides), 32-sample
// blocks at 48 kHz, for impulses of 8k to 128k taps. Built natively by
// run-conv-bench.sh; zita-convolver is linked only here.
//
// Like with like:
//   - the same latency: the engine's output lags its input by h - 32 samples (h, its
//     head partition, is 64 up to 16k taps, 128 at 32k, 256 from 64k); zita-convolver,
//     with a 32-sample period, lags by twice its smallest partition less 32, so it is
//     given h / 2 as its smallest partition (its partitions then double up to 8,192, its
//     largest). Its smallest partition is 64 at least, so it cannot lag less than 96
//     samples: up to 16k taps, where the engine runs at 32, each length has two rows.
//     The first is the engine as it runs (32 samples against zita-convolver's 96); the
//     second is the engine at 96 samples too, the latency it runs at for 32k taps: it is
//     given the same impulse padded with zeros to 32k taps (the "eng L" column), so it
//     does the whole work of a 32k impulse and hears the same sound. The table's
//     latencies are measured, each side's with a unit pulse through unit impulse
//     responses, and a line says so where one is not the one expected;
//   - zita-convolver at its best: vector mode and FFTW plans chosen by measurement;
//   - one CPU for the whole process (zita-convolver's worker threads included), the
//     sides alternating in rounds of the same audio, so that a change in the machine's
//     load meets both; the ratio is taken within each round and printed as the median
//     with its range over the rounds;
//   - the same output: both sides hear the same noise, and the table gives the
//     correlation of their outputs, the engine's delayed by the difference of the two
//     latencies (a latency other than the one stated, or a missing convolution, shows as
//     a correlation far below 1).
// The engine is the full-rate form (pure). Its Turbo form (the tail at half rate, not
// the same arithmetic) is timed in the same rounds and shown beside it.
//
// Time is CPU time on this CPU: the engine's is its thread's; zita-convolver's is the
// whole process's over its round and the engine's rounds after it, less the engine's
// own, so the work its threads finish after its round still counts for it.
//
// The engine renders in the host's audio thread, so no block may take longer than the
// block's 667 us however its work is scheduled: after the rounds it runs 1,024 blocks
// timed one by one (four periods of its longest partitions) and the table gives the
// most one of them took.
//
//   conv_bench [--smoke] [rounds] [seconds of audio per side and round]
//   (defaults: 7 rounds of 10 s; --smoke: one round of 0.25 s at 8k taps, both rows, and 128k)
#include <unistd.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "tools/bench/BenchSpread.h"
#include "tools/bench/NativeBench.h"

// Native builds have no message box.
void ReportNoSignalVariant()
{
    std::fprintf(stderr, "conv_bench: no signal routines for this processor\n");
}

namespace {

using nativebench::Seconds;

constexpr int kRate = 48000;
constexpr int kMics = 7;
constexpr int kStride = 520;     // the host's bus channel stride in samples
constexpr int kZitaMinPart = 64; // the smallest partition it takes
constexpr int kZitaMaxPart = 8192;
constexpr double kCompareSeconds = 0.25; // outputs compared over this, after the warm-up
constexpr int kWarmBlocks = 256;
constexpr long kWorstBlocks = 1024; // blocks timed one by one for the worst block

std::vector<float> Impulse(int length, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> h(size_t(length), 0.0f);
    for (int i = 0; i < length; ++i)
        h[size_t(i)] = dist(gen) * float(std::exp(-6.9 * i / length)) * 0.05f;
    return h;
}

// The two inputs: noise, the same for both sides, block b reading block b % kNoiseBlocks.
constexpr int kNoiseBlocks = 4096;
struct tInput
{
    std::vector<float> left, right;
    tInput() : left(size_t(kVpBlock) * kNoiseBlocks), right(left.size())
    {
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = dist(gen);
            right[i] = dist(gen);
        }
    }
    // Silence with one unit pulse on both inputs, at the first sample of block `pulse`.
    explicit tInput(long pulse) : left(size_t(kVpBlock) * kNoiseBlocks, 0.0f), right(left.size(), 0.0f)
    {
        left[size_t(pulse) * kVpBlock] = right[size_t(pulse) * kVpBlock] = 1.0f;
    }
    const float* Block(const std::vector<float>& v, long b) const
    {
        return &v[size_t(b % kNoiseBlocks) * kVpBlock];
    }
};

// What each side wrote for the blocks compared: kMics channels one after the other.
struct tCapture
{
    long first = 0, blocks = 0;
    std::vector<float> out;
    void Start(long from, long count)
    {
        first = from;
        blocks = count;
        out.assign(size_t(count) * kVpBlock * kMics, 0.0f);
    }
    void Take(long b, int mic, const float* data)
    {
        if (b < first || b >= first + blocks)
            return;
        std::memcpy(&out[(size_t(mic) * size_t(blocks) + size_t(b - first)) * kVpBlock], data,
                    sizeof(float) * kVpBlock);
    }
};

class CEngineSide
{
public:
    CEngineSide(const std::vector<std::vector<float>>& impulses, int length, bool turbo)
        : m_memory(DspMalloc(int(sizeof(tVpEngState)))), m_state(new (m_memory) tVpEngState()),
          m_bus(size_t(kStride) * kMics, 0.0f)
    {
        const tVpEffectSetup setup{12, kRate, kStride * int(sizeof(float)), kMics, 0};
        m_engine->Init(setup, m_state);
        VpSetParamWord(*m_state, vpparam::InputLevelDspOffset(0), 97);
        VpSetParamWord(*m_state, vpparam::InputLevelDspOffset(1), 97);
        if (turbo)
            m_state->flags.fetch_or(kVpFlagTurbo);
        std::vector<float> spectra(kVpSpectraFloats);
        for (int m = 0; m < kMics; ++m) {
            int result = 0;
            m_engine->Command(m_state, kVpCmdCreateMic0 << m, nullptr, &result);
            VpSetParamWord(*m_state, vpparam::GroupDspOffset(kVpKindLevel, m), 97);
            VpSetParamWord(*m_state, vpparam::GroupDspOffset(kVpKindWetDry, m), 16383);
            m_state->params[vpparam::kRouting + 8 * m] = uint8_t(1u << m);
            m_state->perspectiveGain[m] = 1.0f;
            m_engine->PrepareImpulse(spectra.data(), impulses[size_t(m)].data(), length, turbo);
            m_engine->Command(m_state, kVpCmdLoadMic0 + m, spectra.data(), &result);
        }
        int result = 0;
        m_engine->Command(m_state, kVpCmdRoute, nullptr, &result);
        m_engine->SetImpulseLength(length);
    }
    ~CEngineSide()
    {
        m_engine.reset(); // its shut-down still writes to the state
        m_state->~tVpEngState();
        DspFree(m_memory);
    }
    CEngineSide(const CEngineSide&) = delete;
    CEngineSide& operator=(const CEngineSide&) = delete;

    // Runs `blocks` blocks on from where the last call stopped; returns the thread's CPU
    // seconds for them.
    double Run(const tInput& in, long blocks, tCapture* capture)
    {
        const double t0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        for (long end = m_block + blocks; m_block < end; ++m_block) {
            // The effect adds each microphone's wet signal to its channel: as the host does,
            // every channel past the two inputs starts the block silent.
            std::memcpy(m_bus.data(), in.Block(in.left, m_block), sizeof(float) * kVpBlock);
            std::memcpy(m_bus.data() + kStride, in.Block(in.right, m_block), sizeof(float) * kVpBlock);
            for (int m = 2; m < kMics; ++m)
                std::memset(m_bus.data() + size_t(m) * kStride, 0, sizeof(float) * kVpBlock);
            m_engine->ProcessBlock(m_state, m_bus.data(), nullptr, kVpBlock);
            if (capture != nullptr)
                for (int m = 0; m < kMics; ++m)
                    capture->Take(m_block, m, m_bus.data() + size_t(m) * kStride);
        }
        return Seconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    }
    // The most CPU seconds one block took over `blocks` blocks.
    double WorstBlock(const tInput& in, long blocks)
    {
        double worst = 0.0;
        for (long i = 0; i < blocks; ++i)
            worst = std::max(worst, Run(in, 1, nullptr));
        return worst;
    }

private:
    void* m_memory;
    tVpEngState* m_state;
    std::unique_ptr<CVpEngDataIO> m_engine = std::make_unique<CVpEngDataIO>();
    std::vector<float> m_bus;
    long m_block = 0;
};

class CZitaSide
{
public:
    // Its latency is 2 minPart - 32 samples.
    bool Start(std::vector<std::vector<float>>& impulses, int length, int minPart)
    {
        m_conv.set_options(Convproc::OPT_VECTOR_MODE | Convproc::OPT_FFTW_MEASURE);
        if (m_conv.configure(2, kMics, uint32_t(length), kVpBlock, uint32_t(minPart), kZitaMaxPart, 0.5f) !=
            0)
            return false;
        for (int m = 0; m < kMics; ++m)
            if (m_conv.impdata_create(uint32_t(m & 1), uint32_t(m), 1, impulses[size_t(m)].data(), 0,
                                      length) != 0)
                return false;
        m_started = m_conv.start_process(0, SCHED_OTHER) == 0;
        // Until its worker threads first run, it works its partitions in the caller's
        // thread, 64 samples earlier than it does from then on: the process holds one
        // CPU, so they run once this thread sleeps.
        usleep(50000);
        return m_started;
    }
    ~CZitaSide()
    {
        if (m_started) {
            m_conv.stop_process();
            while (!m_conv.check_stop())
                usleep(1000);
        }
        m_conv.cleanup();
    }

    void Run(const tInput& in, long blocks, tCapture* capture)
    {
        for (long end = m_block + blocks; m_block < end; ++m_block) {
            std::memcpy(m_conv.inpdata(0), in.Block(in.left, m_block), sizeof(float) * kVpBlock);
            std::memcpy(m_conv.inpdata(1), in.Block(in.right, m_block), sizeof(float) * kVpBlock);
            m_conv.process(true);
            if (capture != nullptr)
                for (int m = 0; m < kMics; ++m)
                    capture->Take(m_block, m, m_conv.outdata(uint32_t(m)));
        }
    }

private:
    Convproc m_conv;
    bool m_started = false;
    long m_block = 0;
};

// The correlation of y, `lag` samples behind, with x over the n samples they share.
double Correlation(const float* x, const float* y, size_t n, int lag)
{
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < n; ++i) {
        const long j = long(i) + lag;
        if (j < 0 || size_t(j) >= n)
            continue;
        xy += double(x[i]) * y[j];
        xx += double(x[i]) * x[i];
        yy += double(y[j]) * y[j];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The lowest correlation, over the microphones, of the two captures, b `lag` samples
// behind a.
double LowestCorrelation(const tCapture& a, const tCapture& b, int lag)
{
    double lowest = 1.0;
    const size_t n = size_t(a.blocks) * kVpBlock;
    for (int m = 0; m < kMics; ++m) {
        const double c = Correlation(&a.out[size_t(m) * n], &b.out[size_t(m) * n], n, lag);
        lowest = std::min(lowest, c);
    }
    return lowest;
}

// The lag (in samples, of b behind a) at which the first microphone's outputs agree
// best: the difference of the two latencies.
int BestLag(const tCapture& a, const tCapture& b)
{
    constexpr int kMostLag = 1024;
    const size_t n = size_t(a.blocks) * kVpBlock;
    int best = 0;
    double bestCorrelation = -2.0;
    for (int lag = -kMostLag; lag <= kMostLag; ++lag) {
        const double c = Correlation(a.out.data(), b.out.data(), n, lag);
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = lag;
        }
    }
    return best;
}

double BlocksToPercent(double cpu, long blocks)
{
    return 100.0 * cpu / (double(blocks) * kVpBlock / kRate);
}

// The latencies, measured: both sides, given unit impulse responses, hear silence with one
// unit pulse after the engine's level and wet/dry ramps have settled; a side's latency is
// how many samples after the pulse its first output holds it. -1 when a side heard
// nothing within kProbeBlocks blocks.
constexpr long kProbeAt = 300;
constexpr long kProbeBlocks = 32;
struct tLatencies
{
    int engine = -1, zita = -1;
};

int FirstPulse(const tCapture& capture)
{
    for (size_t i = 0; i < size_t(capture.blocks) * kVpBlock; ++i)
        if (std::fabs(capture.out[i]) > 0.5f)
            return int(i);
    return -1;
}

tLatencies MeasureLatencies(int length, int engineLength, int minPart)
{
    tLatencies measured;
    const tInput pulse(kProbeAt);
    std::vector<std::vector<float>> unit(size_t(kMics), std::vector<float>(size_t(engineLength), 0.0f));
    for (std::vector<float>& h : unit)
        h[0] = 1.0f;
    tCapture engineOut, zitaOut;
    engineOut.Start(kProbeAt, kProbeBlocks);
    zitaOut.Start(kProbeAt, kProbeBlocks);
    CEngineSide engine(unit, engineLength, false);
    engine.Run(pulse, kProbeAt + kProbeBlocks, &engineOut);
    measured.engine = FirstPulse(engineOut);
    CZitaSide zita;
    if (zita.Start(unit, length, minPart)) {
        zita.Run(pulse, kProbeAt + kProbeBlocks, &zitaOut);
        measured.zita = FirstPulse(zitaOut);
    }
    return measured;
}

// One impulse length: the three sides alternate for `rounds` rounds. The engine is given
// the impulse padded with zeros to engineLength taps (at least `length`), and runs at
// the latency of that length. Returns false when a side could not be set up.
bool Compare(int length, int engineLength, int rounds, double seconds, const tInput& in)
{
    std::vector<std::vector<float>> impulses, padded;
    for (int m = 0; m < kMics; ++m) {
        impulses.push_back(Impulse(length, 100 + unsigned(m)));
        padded.push_back(impulses.back());
        padded.back().resize(size_t(engineLength), 0.0f);
    }
    const int h = VpPartitioningFor(engineLength).c / 8;
    const int minPart = std::max(kZitaMinPart, h / 2);
    const tLatencies latency = MeasureLatencies(length, engineLength, minPart);
    if (latency.engine != h - kVpBlock || latency.zita != 2 * minPart - kVpBlock)
        std::printf("# %d taps: latencies measured %d (engine) and %d (zita-convolver), not %d and %d as "
                    "expected\n",
                    length, latency.engine, latency.zita, h - kVpBlock, 2 * minPart - kVpBlock);
    const int engineLatency = latency.engine;
    const int zitaLatency = latency.zita;
    CEngineSide pure(padded, engineLength, false);
    CEngineSide turbo(padded, engineLength, true);
    CZitaSide zita;
    if (!zita.Start(impulses, length, minPart)) {
        std::printf("%6d  zita-convolver refused its configuration (smallest partition %d)\n", length,
                    minPart);
        return false;
    }

    // Warm-up, then the outputs compared: both sides from block 0 of the same input.
    tCapture pureOut, zitaOut;
    const long compared = long(kCompareSeconds * kRate / kVpBlock);
    pureOut.Start(kWarmBlocks, compared);
    zitaOut.Start(kWarmBlocks, compared);
    pure.Run(in, kWarmBlocks + compared, &pureOut);
    turbo.Run(in, kWarmBlocks + compared, nullptr);
    zita.Run(in, kWarmBlocks + compared, &zitaOut);
    const double correlation = LowestCorrelation(pureOut, zitaOut, zitaLatency - engineLatency);
    const int lag = BestLag(pureOut, zitaOut);

    const long blocks = std::max(1L, long(seconds * kRate / kVpBlock));
    std::vector<double> pureCost, turboCost, zitaCost, ratio;
    for (int r = 0; r < rounds; ++r) {
        const double p0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        zita.Run(in, blocks, nullptr);
        const double engineTurbo = turbo.Run(in, blocks, nullptr);
        const double enginePure = pure.Run(in, blocks, nullptr);
        const double zitaCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - p0 - engineTurbo - enginePure;
        pureCost.push_back(BlocksToPercent(enginePure, blocks));
        turboCost.push_back(BlocksToPercent(engineTurbo, blocks));
        zitaCost.push_back(BlocksToPercent(zitaCpu, blocks));
        ratio.push_back(zitaCpu > 0 ? enginePure / zitaCpu : 0.0);
    }
    const double worst = pure.WorstBlock(in, kWorstBlocks);
    const auto p = SpreadOf(pureCost);
    const auto t = SpreadOf(turboCost);
    const auto z = SpreadOf(zitaCost);
    const auto q = SpreadOf(ratio);
    std::printf("%6d %6d %7d %8d %9.2f %9.2f %9.2f %8.2f %6.2f %6.2f %9.5f %5d %8.0f\n", length, engineLength,
                engineLatency, zitaLatency, p.median, z.median, t.median, q.median, q.low, q.high,
                correlation, lag, worst * 1e6);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    int rounds = 7;
    double seconds = 10.0;
    int at = 1;
    if (at < argc && std::strcmp(argv[at], "--smoke") == 0) {
        smoke = true;
        rounds = 1;
        seconds = 0.25;
        ++at;
    }
    if (at < argc)
        rounds = std::atoi(argv[at++]);
    if (at < argc)
        seconds = std::atof(argv[at++]);
    if (rounds < 1 || rounds > 99 || !(seconds >= 0.01 && seconds <= 600.0) || at != argc) {
        std::fprintf(stderr, "usage: conv_bench [--smoke] [rounds 1-99] [seconds 0.01-600]\n");
        return 2;
    }
    const int cpu = nativebench::PinToOneCpu();
    std::printf(
        "# %d microphones (seven input-output pairs on both sides), 2 inputs, %d-sample blocks at %d Hz\n",
        kMics, kVpBlock, kRate);
    std::printf("# %d rounds of %.2f s of audio per side, alternating on CPU %d; zita-convolver: period %d, "
                "smallest partition h / 2 (%d at least), largest %d, vector mode, FFTW_MEASURE plans\n",
                rounds, seconds, cpu, kVpBlock, kZitaMinPart, kZitaMaxPart);
    std::printf("# the engine's signal column: %s\n",
                SigBestColumn() == kSigColumnAvx2 ? "AVX2 (transforms and product-accumulate; VXI_SIMD=sse2 "
                                                    "keeps the SSE2 floor)"
                                                  : "SSE2");
    std::printf("# %%core: CPU time per second of audio, median over the rounds; ratio: engine (pure) over "
                "zita-convolver within a round, median [min, max] (below 1: the engine is cheaper)\n");
    std::printf("%6s %6s %7s %8s %9s %9s %9s %8s %6s %6s %9s %5s %8s\n", "taps", "eng L", "eng lat",
                "zita lat", "engine %", "zita %", "turbo %", "ratio", "min", "max", "corr", "lag",
                "worst us");
    const tInput in;
    struct tRow
    {
        int length, engineLength;
    };
    // Up to 16k taps, the second row runs the engine at zita-convolver's latency.
    const std::vector<tRow> smokeRows = {{8192, 8192}, {8192, 32768}, {131072, 131072}};
    const std::vector<tRow> allRows = {{8192, 8192},   {8192, 32768},  {16384, 16384},  {16384, 32768},
                                       {32768, 32768}, {65536, 65536}, {131072, 131072}};
    int rc = 0;
    for (const tRow& row : smoke ? smokeRows : allRows)
        if (!Compare(row.length, row.engineLength, rounds, seconds, in))
            rc = 1;
    std::printf(
        "# eng L: the impulse length the engine runs at (the impulse padded with zeros); eng lat, zita "
        "lat: the latencies in samples, measured with a unit pulse through unit impulse responses; corr: the lowest correlation over the microphones of the engine's and "
        "zita-convolver's outputs, the engine's delayed by the difference of the latencies; lag: the delay "
        "at which the first microphone's agree best (the difference of the latencies when both are as "
        "stated); worst us: the engine's (pure) most CPU time in one block of %ld timed alone, against the "
        "%.0f us a block lasts\n",
        kWorstBlocks, 1e6 * kVpBlock / kRate);
    return rc;
}
