// Checks of a rendered note against the pure tone it should be: one sine of fixed
// amplitude and phase, no sample whose curvature a sine of that level cannot have, the
// place where the sound ends, and the spectrum of a stretch. Made for tests that play
// synthesized sine waves through the engine and listen to the whole note.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

struct tToneFit
{
    double cyclesPerSample = 0; // of the best-fitting sine, near the one asked for
    double amplitude = 0;
    double phase = 0;      // radians, of the sine at sample `from`
    double worstError = 0; // largest |sample - fitted sine| in the stretch
    size_t worstAt = 0;    // where it is
};

// Least-squares fit of one sine of about `cyclesPerSample` (within a tenth of a percent)
// to samples [from, to).
tToneFit FitTone(const float* y, size_t from, size_t to, double cyclesPerSample);

// Largest |y[i-1] - 2 y[i] + y[i+1]| for i in [from + 1, to - 1), and where.
double LargestSecondDifference(const float* y, size_t from, size_t to, size_t* at);

// The first and the last index whose magnitude exceeds `threshold`; `n` when none.
size_t FirstAbove(const float* y, size_t n, float threshold);
size_t LastAbove(const float* y, size_t n, float threshold);

// The decay time (to -60 dB, in samples) of a dying sound y[0, n), from its energy decay
// curve (the squared samples summed backwards) and the straight line fitted to it
// between -5 and -35 dB. `worstBend` receives how far (dB) the curve strays from that
// line there: a smooth decay is straight.
double DecayTimeFromEnergy(const float* y, size_t n, double* worstBend);

struct tSpectrumCheck
{
    double peakCyclesPerSample = 0; // the strongest component
    double worstOtherDb = -400;     // the strongest bin outside its lobe, dB re the peak
    double worstOtherCyclesPerSample = 0;
};

// Spectrum of `count` samples from `from` (count a power of two) under a four-term
// Blackman-Harris window; the strongest component and the strongest bin outside a
// percent of its frequency (at least six bins).
tSpectrumCheck CheckSpectrum(const float* y, size_t from, size_t count);

// The whole-note check of a sine played at its own pitch: samples [from, to) follow
// one sine of about `cyclesPerSample` within `tolerance` (absolute), and no second difference
// in [from, to) exceeds what that sine can have by more than `curvatureMargin`
// (absolute). Returns "" when it holds, else what failed, where, and the values
// around it.
std::string CheckSteadyTone(const float* y, size_t from, size_t to, double cyclesPerSample, double tolerance,
                            double curvatureMargin);
