// The signal layer's real FFT against FFTW's single-precision real FFT: one forward and
// one inverse transform per pair, N = 128 ... 4096, in interleaved rounds.
//
// Built natively for Linux by run-fft-bench.sh: the layer's sources need no Windows
// header, and FFTW ships in the distribution only for the native target. Code under Wine
// runs at native speed, so the figures hold for the x86-64 test build. Times are the
// thread's CPU time.
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <time.h>

#include "platform/sigproc/SigRoutines.h"

namespace {

// The thread's CPU time in ns: time the thread spends switched out does not count, so
// the figures hold up on a busy machine better than wall time.
double ThreadNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// CPU time in ns per call of body over a slice of about 20 ms.
template <typename F> double SliceNs(F body)
{
    long calls = 0;
    const double start = ThreadNs();
    double now = start;
    do {
        for (int i = 0; i < 32; ++i)
            body();
        calls += 32;
        now = ThreadNs();
    } while (now - start < 20e6);
    return (now - start) / double(calls);
}

// The machine is shared: FFTW and our columns are timed in turn, slice after slice, so
// that a change in load hits all of them alike, and the ratio is taken within each round.
constexpr int kRounds = 15;

// Sorts v (so v[0] and v[n - 1] are then the extremes) and returns its median.
double Median(double* v, int n)
{
    std::sort(v, v + n);
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct tOurs
{
    tSigFftFn fwd, inv;
    const char* name;
};

} // namespace

int main()
{
    const tOurs ours[] = {{&SigFftFwdPerm_Sse2, &SigFftInvPerm_Sse2, "ours SSE2"},
                          {&SigFftFwdPerm_C, &SigFftInvPerm_C, "ours plain"}};
    std::printf(
        "# %d rounds; in each round FFTW, ours SSE2 and ours plain run one slice of ~20 ms each in turn\n",
        kRounds);
    std::printf("# ns = best round; ratio = SSE2/FFTW within a round: median [min, max] over the rounds\n");
    std::printf("%6s %10s %12s %13s %8s %8s %8s\n", "N", "FFTW ns", "ours SSE2 ns", "ours plain ns", "ratio",
                "min", "max");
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

        double fftwBest = 1e30, best[2] = {1e30, 1e30}, ratio[kRounds];
        for (int round = 0; round < kRounds; ++round) {
            const double fftwNs = SliceNs([&] {
                fftwf_execute(fwdPlan);
                fftwf_execute(invPlan);
            });
            double ns[2];
            for (int c = 0; c < 2; ++c) {
                const tOurs& o = ours[c];
                ns[c] = SliceNs([&] {
                    o.fwd(x, y, spec, work);
                    o.inv(y, x, spec, work);
                });
                best[c] = std::min(best[c], ns[c]);
            }
            fftwBest = std::min(fftwBest, fftwNs);
            ratio[round] = ns[0] / fftwNs;
        }
        const double median = Median(ratio, kRounds);
        std::printf("%6d %10.1f %12.1f %13.1f %8.2f %8.2f %8.2f\n", n, fftwBest, best[0], best[1], median,
                    ratio[0], ratio[kRounds - 1]);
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
