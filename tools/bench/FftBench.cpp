// The signal layer's real FFT against FFTW's single-precision real FFT: one forward and
// one inverse transform per pair, N = 128 ... 4096, in interleaved rounds. Each of our
// columns is timed: the AVX2 one (where the processor runs it), the SSE2 one (the
// floor) and the plain one.
//
// Built natively for Linux by run-fft-bench.sh: the layer's sources need no Windows
// header, and FFTW ships in the distribution only for the native target. Code under Wine
// runs at native speed, so the figures hold for the x86-64 test build. Times are the
// thread's CPU time, on the one CPU the program pins itself to.
//
//   fft_bench [--smoke]   (--smoke: three rounds of 2 ms slices, for the test suite)
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/sigproc/SigRoutines.h"
#include "tools/bench/BenchSpread.h"
#include "tools/bench/NativeBench.h"

namespace {

// CPU time in ns per call of body over a slice of `sliceNs`: time the thread spends
// switched out does not count, so the figures hold up on a busy machine better than
// wall time.
template <typename F> double SliceNs(F body, double sliceNs)
{
    long calls = 0;
    const double start = nativebench::Seconds(CLOCK_THREAD_CPUTIME_ID) * 1e9;
    double now = start;
    do {
        for (int i = 0; i < 32; ++i)
            body();
        calls += 32;
        now = nativebench::Seconds(CLOCK_THREAD_CPUTIME_ID) * 1e9;
    } while (now - start < sliceNs);
    return (now - start) / double(calls);
}

struct tOurs
{
    tSigFftFn fwd, inv;
    const char* name;
};

} // namespace

int main(int argc, char** argv)
{
    // The machine is shared: FFTW and our columns are timed in turn, slice after slice,
    // so that a change in load hits all of them alike, and the ratio is taken within
    // each round.
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int rounds = smoke ? 3 : 15;
    const double sliceNs = smoke ? 2e6 : 20e6;
    const int cpu = nativebench::PinToOneCpu();
    std::vector<tOurs> ours;
    if (SigColumn(kSigColumnAvx2))
        ours.push_back({&SigFftFwdPerm_Avx2, &SigFftInvPerm_Avx2, "AVX2"});
    ours.push_back({&SigFftFwdPerm_Sse2, &SigFftInvPerm_Sse2, "SSE2"});
    ours.push_back({&SigFftFwdPerm_C, &SigFftInvPerm_C, "plain"});
    const size_t columns = ours.size();
    std::printf(
        "# %d rounds on CPU %d; in each round FFTW and each of our columns run one slice of ~%.0f ms in "
        "turn\n",
        rounds, cpu, sliceNs * 1e-6);
    std::printf(
        "# ns = best round; ratio = ours/FFTW within a round: median [min, max] over the rounds, for our "
        "widest column (%s) and the SSE2 floor (below 1: ours is faster)\n",
        ours[0].name);
    std::printf("%6s %10s", "N", "FFTW ns");
    for (const tOurs& o : ours)
        std::printf(" %9s ns", o.name);
    std::printf(" %8s %8s %8s %10s %8s %8s\n", "ratio", "min", "max", "SSE2 ratio", "min", "max");
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int order = 7; order <= 12; ++order) {
        const int n = 1 << order;
        auto* x = static_cast<float*>(SigMalloc(n * int(sizeof(float))));
        auto* y = static_cast<float*>(SigMalloc(n * int(sizeof(float))));
        auto* work = static_cast<uint8_t*>(SigMalloc(n * int(sizeof(float))));
        for (int i = 0; i < n; ++i)
            x[i] = noise(rng);

        // FFTW: out-of-place real-to-complex and back, planned with measurement.
        auto* fx = fftwf_alloc_real(size_t(n));
        auto* fc = fftwf_alloc_complex(size_t(n) / 2 + 1);
        const fftwf_plan fwdPlan = fftwf_plan_dft_r2c_1d(n, fx, fc, FFTW_MEASURE);
        const fftwf_plan invPlan = fftwf_plan_dft_c2r_1d(n, fc, fx, FFTW_MEASURE);
        std::memcpy(fx, x, sizeof(float) * size_t(n));
        tSigFftSpec* spec = nullptr;
        SigFftCreate(&spec, order, kSigFftDivInvByN, kSigHintFast);

        double fftwBest = 1e30;
        std::vector<double> best(columns, 1e30);
        std::vector<double> ratio, sse2Ratio;
        for (int round = 0; round < rounds; ++round) {
            const double fftwNs = SliceNs(
                [&] {
                    fftwf_execute(fwdPlan);
                    fftwf_execute(invPlan);
                },
                sliceNs);
            std::vector<double> ns(columns);
            for (size_t c = 0; c < columns; ++c) {
                const tOurs& o = ours[c];
                ns[c] = SliceNs(
                    [&] {
                        o.fwd(x, y, spec, work);
                        o.inv(y, x, spec, work);
                    },
                    sliceNs);
                best[c] = std::min(best[c], ns[c]);
            }
            fftwBest = std::min(fftwBest, fftwNs);
            ratio.push_back(ns[0] / fftwNs);
            sse2Ratio.push_back(ns[columns - 2] / fftwNs);
        }
        const tSpread r = SpreadOf(ratio), r2 = SpreadOf(sse2Ratio);
        std::printf("%6d %10.1f", n, fftwBest);
        for (size_t c = 0; c < columns; ++c)
            std::printf(" %12.1f", best[c]);
        std::printf(" %8.2f %8.2f %8.2f %10.2f %8.2f %8.2f\n", r.median, r.low, r.high, r2.median, r2.low,
                    r2.high);
        SigFftFree(spec);
        fftwf_destroy_plan(invPlan);
        fftwf_destroy_plan(fwdPlan);
        fftwf_free(fc);
        fftwf_free(fx);
        SigFree(work);
        SigFree(y);
        SigFree(x);
    }
    return 0;
}
