/*
 * Measures rendered audio against what an ideal signal would give: a steady sine, a straight decay
 * or a clean spectrum. CheckSteadyTone joins two of the measures: FitTone finds the sine closest
 * to the samples, then LargestSecondDifference looks for bends sharper than that sine can have.
 * The remaining functions stand alone. Frequencies are in cycles per sample, and ranges run from
 * the first index up to but not including the last.
 */
#include "tests/tools/ToneCheck.h"

#include "tools/bench/ComplexFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The sine of `cps` that fits [from, to) best: its two coefficients, and the energy it
// explains. The sine and cosine are stepped by rotation.
void Project(const float* y, size_t from, size_t to, double cps, double& a, double& b, double& energy)
{
    // Sums for the least-squares equations. The cross term sc is needed because sine and cosine
    // are not orthogonal over a stretch that holds a broken number of cycles.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    const std::complex<double> step(std::cos(2 * kPi * cps), std::sin(2 * kPi * cps));
    std::complex<double> z(1, 0);
    for (size_t i = from; i < to; ++i) {
        const double s = z.imag(), c = z.real();
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
        z *= step;
        // Rounding makes the length of z drift from 1 as it is multiplied, so it is set back every
        // 1024 samples.
        if (((i - from) & 1023) == 1023)
            z /= std::abs(z);
    }
    // Becomes zero when the sine vanishes at every sample, as at cps 0, so cps has to lie above 0
    // and below 0.5.
    const double det = ss * cc - sc * sc;
    a = (ys * cc - yc * sc) / det;
    b = (yc * ss - ys * sc) / det;
    // The fitted sine's sum of squares; the larger it is, the less of the signal is left over.
    energy = a * ys + b * yc;
}

} // namespace

tToneFit FitTone(const float* y, size_t from, size_t to, double cps)
{
    tToneFit fit;
    if (to <= from + 2)
        return fit;
    // The frequency may differ from the nominal one by the engine's tuning steps (a
    // fraction of a cent): it is found first, within a tenth of a percent.
    double a = 0, b = 0, best = -1, bestCps = cps;
    // Tries 81 frequencies. For a cps of 0.01 they reach 0.00001 to either side in steps of
    // 0.00000025.
    const double span = cps * 1e-3;
    for (int k = -40; k <= 40; ++k) {
        const double c = cps + span * k / 40.0;
        double ca, cb, e;
        Project(y, from, to, c, ca, cb, e);
        if (e > best) {
            best = e;
            bestCps = c;
        }
    }
    // Golden-section search between the neighbours of the best grid point. Each round keeps 0.618
    // of the interval, so 40 rounds shrink it to a few billionths of its width.
    double lo = bestCps - span / 40.0, hi = bestCps + span / 40.0;
    for (int k = 0; k < 40; ++k) {
        const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
        double ca, cb, e1, e2;
        Project(y, from, to, m1, ca, cb, e1);
        Project(y, from, to, m2, ca, cb, e2);
        if (e1 > e2)
            hi = m2;
        else
            lo = m1;
    }
    fit.cyclesPerSample = (lo + hi) / 2;
    double energy;
    Project(y, from, to, fit.cyclesPerSample, a, b, energy);
    fit.amplitude = std::sqrt(a * a + b * b);
    // a sin + b cos equals amplitude * sin(wt + phase), with t counted from sample `from`; the
    // error loop below must count from there too.
    fit.phase = std::atan2(b, a);
    const double w = 2 * kPi * fit.cyclesPerSample;
    for (size_t i = from; i < to; ++i) {
        const double e =
            std::fabs(y[i] - (a * std::sin(w * double(i - from)) + b * std::cos(w * double(i - from))));
        if (e > fit.worstError) {
            fit.worstError = e;
            fit.worstAt = i;
        }
    }
    return fit;
}

// A straight line gives 0 and a lone step of 0.1 gives 0.1, so a click stands out from a slow
// wave. The end samples lack a neighbour and are not judged themselves.
double LargestSecondDifference(const float* y, size_t from, size_t to, size_t* at)
{
    double worst = 0;
    size_t where = from;
    for (size_t i = from + 1; i + 1 < to; ++i) {
        const double d = std::fabs(double(y[i - 1]) - 2.0 * y[i] + y[i + 1]);
        if (d > worst) {
            worst = d;
            where = i;
        }
    }
    if (at)
        *at = where;
    return worst;
}

size_t FirstAbove(const float* y, size_t n, float threshold)
{
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(y[i]) > threshold)
            return i;
    // n, one past the last index, means that no sample is above the threshold.
    return n;
}

size_t LastAbove(const float* y, size_t n, float threshold)
{
    // The test comes before the decrement, so index 0 is visited and the unsigned counter never
    // wraps inside the loop.
    for (size_t i = n; i-- > 0;)
        if (std::fabs(y[i]) > threshold)
            return i;
    return n;
}

double DecayTimeFromEnergy(const float* y, size_t n, double* worstBend)
{
    // edc[i] is the energy from sample i to the end. Summing backwards gives a curve that never
    // rises, which a line fits far better than the oscillating samples.
    std::vector<double> edc(n + 1, 0.0);
    for (size_t i = n; i-- > 0;)
        edc[i] = edc[i + 1] + double(y[i]) * y[i];
    const double total = edc[0];
    auto level = [&](size_t i) { return 10 * std::log10(edc[i] / total + 1e-300); };
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        const double db = level(i);
        // Leaves out the onset and the tail, where the curve bends down because the recording
        // ends.
        if (db > -5 || db < -35)
            continue;
        const double t = double(i);
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++m;
    }
    const double slope = (double(m) * sxy - sx * sy) / (double(m) * sxx - sx * sx);
    const double at0 = (sy - slope * sx) / double(m);
    if (worstBend) {
        *worstBend = 0;
        for (size_t i = 0; i < n; ++i) {
            const double db = level(i);
            if (db <= -5 && db >= -35)
                *worstBend = std::fmax(*worstBend, std::fabs(db - (at0 + slope * double(i))));
        }
    }
    // The slope is in dB per sample, so the result is in samples: -0.001 gives 60000.
    return -60.0 / slope;
}

tSpectrumCheck CheckSpectrum(const float* y, size_t from, size_t count)
{
    std::vector<std::complex<double>> a(count);
    for (size_t i = 0; i < count; ++i) {
        const double x = 2 * kPi * double(i) / double(count);
        // A Blackman-Harris window, which keeps the tone's leakage into distant bins very low even
        // when it falls between two bins.
        const double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = std::complex<double>(y[from + i] * w, 0);
    }
    ComplexFft(a);
    const size_t half = count / 2;
    // Bin 0 is skipped so that a constant offset is not taken for the tone; the loop below can
    // still report it as a disturbance.
    size_t peak = 1;
    for (size_t k = 1; k < half; ++k)
        if (std::abs(a[k]) > std::abs(a[peak]))
            peak = k;
    tSpectrumCheck r;
    r.peakCyclesPerSample = double(peak) / double(count);
    const double top = std::abs(a[peak]);
    // The window's main lobe is four bins either side; the interpolation's gain moves a
    // little with the fraction of the position, which puts sidebands within a percent of
    // the tone at high speeds. Both belong to the tone.
    const size_t lobe = std::max<size_t>(6, peak / 100);
    for (size_t k = 0; k < half; ++k) {
        // Adding lobe to k avoids an unsigned wrap when the peak lies near bin 0. A peak at 1000
        // leaves out bins 990 to 1010.
        if (k + lobe >= peak && k <= peak + lobe)
            continue;
        const double db = 20 * std::log10(std::abs(a[k]) / top + 1e-30);
        if (db > r.worstOtherDb) {
            r.worstOtherDb = db;
            r.worstOtherCyclesPerSample = double(k) / double(count);
        }
    }
    return r;
}

std::string CheckSteadyTone(const float* y, size_t from, size_t to, double cps, double tolerance,
                            double curvatureMargin)
{
    char text[512];
    const tToneFit fit = FitTone(y, from, to, cps);
    // The limit below is worked out from the frequency found, not the nominal one.
    cps = fit.cyclesPerSample;
    auto around = [&](size_t at) {
        std::string s;
        // Shows up to three samples on either side, cut off at the ends of the range.
        for (size_t i = at > from + 3 ? at - 3 : from; i < at + 4 && i < to; ++i) {
            char v[32];
            snprintf(v, sizeof(v), "%s%.5f", s.empty() ? "" : " ", double(y[i]));
            s += v;
        }
        return s;
    };
    if (fit.worstError > tolerance) {
        snprintf(text, sizeof(text),
                 "leaves the sine (amplitude %.5f) by %.5f at sample %zu of [%zu, %zu); samples there: %s",
                 fit.amplitude, fit.worstError, fit.worstAt, from, to, around(fit.worstAt).c_str());
        return text;
    }
    // A sine's second difference is at most 4 sin²(pi * cps) times its amplitude: about 0.00197
    // for amplitude 0.5 and cps 0.01.
    const double limit = fit.amplitude * 4 * std::pow(std::sin(kPi * cps), 2) + curvatureMargin;
    size_t at = 0;
    const double worst = LargestSecondDifference(y, from, to, &at);
    if (worst > limit) {
        snprintf(
            text, sizeof(text),
            "second difference %.6f at sample %zu is %.1f times what the sine can have (%.6f); samples there: %s",
            worst, at, worst / (limit - curvatureMargin), limit - curvatureMargin, around(at).c_str());
        return text;
    }
    // An empty text means that both checks passed.
    return "";
}
