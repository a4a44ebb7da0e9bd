/*
 * Judges captured audio by fitting a tone to it instead of comparing it with stored samples.
 * ExpectDemoNoteWhole finds the onset, measures the pitch with FitTone, hands that pitch to
 * FitHarmonics for amplitudes and the worst deviation, and compares the release with the sustain
 * through Rms. Its ASSERT checks leave that function early, so the caller carries on after a
 * failure.
 */
#include "tests/host/HarmonicFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/tools/ToneCheck.h"
#include "tools/demo/DemoInstrument.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

tHarmonicFit FitHarmonics(const std::vector<float>& y, size_t from, size_t to, double hz, double rate)
{
    const int n = 6;
    // Normal equations of the least-squares fit: six columns of basis products, and the products
    // with the samples in the seventh.
    double a[6][7] = {};
    auto basis = [&](size_t i, double* b) {
        // The phase counts from sample 0, not from `from`, so both passes over the samples see the
        // same basis.
        const double x = kTwoPi * hz * double(i) / rate;
        for (int h = 0; h < 3; ++h) {
            b[2 * h] = std::sin((h + 1) * x);
            b[2 * h + 1] = std::cos((h + 1) * x);
        }
    };
    for (size_t i = from; i < to; ++i) {
        double b[6];
        basis(i, b);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c)
                a[r][c] += b[r] * b[c];
            a[r][n] += b[r] * y[i];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < n; ++col) {
        // The range must be long enough to tell the six functions apart, or a pivot comes out as
        // zero.
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        for (int c = 0; c <= n; ++c)
            std::swap(a[col][c], a[pivot][c]);
        // Rows above the pivot are cleared as well, which leaves a diagonal matrix and makes one
        // division per row enough afterwards.
        for (int r = 0; r < n; ++r) {
            if (r == col)
                continue;
            const double f = a[r][col] / a[col][col];
            for (int c = col; c <= n; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    double coef[6];
    for (int r = 0; r < n; ++r)
        coef[r] = a[r][n] / a[r][r];
    tHarmonicFit fit;
    // Sine and cosine parts combine to an amplitude free of phase: 0.3 and 0.4 give 0.5.
    for (int h = 0; h < 3; ++h)
        fit.amplitude[h] = std::hypot(coef[2 * h], coef[2 * h + 1]);
    for (size_t i = from; i < to; ++i) {
        double b[6];
        basis(i, b);
        double model = 0;
        for (int r = 0; r < n; ++r)
            model += coef[r] * b[r];
        const double e = std::fabs(model - y[i]);
        // On a tie the earlier sample is kept.
        if (e > fit.worst) {
            fit.worst = e;
            fit.worstAt = i;
        }
    }
    return fit;
}

double Rms(const std::vector<float>& y, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(y[i]) * y[i];
    // The range must not be empty, since its length is the divisor.
    return std::sqrt(sum / double(to - from));
}

void ExpectDemoNoteWhole(const std::vector<float>& y, size_t on, size_t off, size_t late, size_t quiet,
                         size_t block, double rate)
{
    ASSERT_LE(off, y.size());
    for (size_t i = 0; i < on; ++i)
        ASSERT_EQ(y[i], 0.0f) << "sound before the note at " << i;
    size_t onset = on;
    // Samples under 0.001 still count as silence, so a soft attack moves the onset a little later.
    while (onset < off && std::fabs(y[onset]) < 1e-3f)
        ++onset;
    EXPECT_LT(onset, on + late) << "the note starts late";

    // The sustain: one steady pitch, and the demo tone sample for sample across every
    // block boundary.
    const size_t from = onset + 2048;
    const tToneFit tone = FitTone(y.data(), from, off, demo::kLowHz / rate);
    const double hz = tone.cyclesPerSample * rate;
    // The difference is in cents, 1200 to the octave; one cent is about 0.06 percent of the
    // frequency.
    EXPECT_NEAR(1200.0 * std::log2(hz / demo::kLowHz), 0.0, 1.0) << hz << " Hz";
    const tHarmonicFit fit = FitHarmonics(y, from, off, hz, rate);
    EXPECT_GT(fit.amplitude[0], 0.05) << "the note is too quiet";
    EXPECT_NEAR(fit.amplitude[1] / fit.amplitude[0], 0.2, 0.02);
    EXPECT_NEAR(fit.amplitude[2] / fit.amplitude[0], 0.1, 0.02);
    // A skipped or repeated block shifts the phase against the single fitted tone, which shows as
    // a large deviation from there on.
    EXPECT_LT(fit.worst, fit.amplitude[0] * 0.02) << "the sustain departs from the tone at sample "
                                                  << fit.worstAt << " (block " << fit.worstAt / block << ")";

    // The release dies away.
    const double sustain = Rms(y, off - 4096, off);
    // Rms does not check its range, so the capture has to reach past the window first.
    ASSERT_LT(quiet + 1024, y.size());
    EXPECT_LT(Rms(y, quiet, quiet + 1024), sustain * 0.01) << "the note did not end";
}
