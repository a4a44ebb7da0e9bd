// Listening checks shared by the host's playback tests: a least-squares fit of a tone's
// first three harmonics to a stretch of samples, and the level of a stretch.
#pragma once

#include <cstddef>
#include <vector>

// The largest difference between the samples and the fit, where it is, and the fitted
// harmonics' amplitudes.
struct tHarmonicFit
{
    double worst = 0;
    size_t worstAt = 0;
    double amplitude[3] = {};
};

// Fits the first three harmonics of `hz` (a sine and a cosine each) at `rate` to
// samples [from, to).
tHarmonicFit FitHarmonics(const std::vector<float>& y, size_t from, size_t to, double hz, double rate);

// Root-mean-square level of samples [from, to).
double Rms(const std::vector<float>& y, size_t from, size_t to);
