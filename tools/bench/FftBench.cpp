// The signal layer's real FFT against FFTW's single-precision real FFT: one forward and
// one inverse transform per pair, N = 128 ... 4096, best of several timed runs.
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

// Runs body for at least about 50 ms of CPU time, seven times, and returns the best time
// per call in ns.
template <typename F> double BestNs(F body)
{
    double best = 1e30;
    for (int run = 0; run < 7; ++run) {
        long calls = 0;
        const double start = ThreadNs();
        double now = start;
        do {
            for (int i = 0; i < 64; ++i)
                body();
            calls += 64;
            now = ThreadNs();
        } while (now - start < 50e6);
        best = std::min(best, (now - start) / double(calls));
    }
    return best;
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
    std::printf("%6s %14s %14s %14s %12s\n", "N", "FFTW ns", "ours SSE2 ns", "ours plain ns", "SSE2/FFTW");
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
        const double fftwNs = BestNs([&] {
            fftwf_execute(fwdPlan);
            fftwf_execute(invPlan);
        });

        double ns[2];
        tSigFftSpec* spec = nullptr;
        SigFftCreate(&spec, order, kSigFftDivInvByN, kSigHintFast);
        for (int c = 0; c < 2; ++c) {
            const tOurs& o = ours[c];
            ns[c] = BestNs([&] {
                o.fwd(x, y, spec, work);
                o.inv(y, x, spec, work);
            });
        }
        std::printf("%6d %14.1f %14.1f %14.1f %12.2f\n", n, fftwNs, ns[0], ns[1], ns[0] / fftwNs);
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
