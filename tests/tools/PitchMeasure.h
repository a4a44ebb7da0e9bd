// Pitch of a steady stretch of a rendered wave, for checking that a note sounds at the
// frequency of its key.
#pragma once

#include <cstddef>

// Frequency in Hz from the rising zero crossings of samples [first, first + count),
// each crossing placed between its two samples by linear interpolation. 0 when fewer
// than two crossings are found.
double MeasureFrequency(const float* samples, size_t count, double sampleRate);
// Distance of a frequency from the equal-tempered pitch of a MIDI key, in cents.
double CentsFromKey(double frequency, int key);
