// Listening checks shared by the host's playback tests: a least-squares fit of a tone's
// first three harmonics to a stretch of samples, the level of a stretch, and the demo
// instrument's low note heard whole.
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

// The demo instrument's low note heard whole in one channel of a capture made in
// `block`-sample blocks at `rate`: silent before `on`, sounding within `late` samples of
// it, its tone (pitch and harmonics) sample for sample from 2048 samples after the
// onset up to `off`, and below 1% of the sustain's level over 1024 samples from `quiet`.
void ExpectDemoNoteWhole(const std::vector<float>& y, size_t on, size_t off, size_t late, size_t quiet,
                         size_t block, double rate);
