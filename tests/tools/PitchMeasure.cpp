/*
 * Averages the period between the first and last rising zero crossing of a wave, and turns a
 * frequency into its distance in cents from a key's pitch.
 */
#include "tests/tools/PitchMeasure.h"

#include <cmath>

double MeasureFrequency(const float* samples, size_t count, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < count; ++i) {
        const double a = samples[i - 1], b = samples[i];
        if (a < 0.0 && b >= 0.0) {
            const double at = double(i - 1) + (-a) / (b - a);
            if (crossings == 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Crossings bound one period fewer than their count: 11 crossings spanning 1000 samples at
    // 44100 Hz give 441 Hz.
    return (crossings - 1) * sampleRate / (last - first);
}

double CentsFromKey(double frequency, int key)
{
    const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    return 1200.0 * std::log2(frequency / expected);
}
