// The voice kernels' 8-tap interpolation tables. Each row holds the eight taps for one
// fraction of a sample; the interpolated point lies between taps 3 and 4, so a voice
// sounds three samples late. The rows are Kaiser-windowed sincs (beta 5) generated when
// the library loads; every engine reads them and nobody writes them afterwards.
#pragma once

#include <cstdint>

constexpr int kInterpTaps = 8;
constexpr int kInterpRows16 = 1024;       // fraction bits 3..12 of the phase
constexpr int kInterpRowsFloat = 4096;    // fraction bits 1..12 of the phase
constexpr int32_t kInterpUnity16 = 32756; // centre tap of row 0 (Q15)
constexpr double kInterpUnityFloat = 0.99969;

enum eInterpTable
{
    kInterpA = 0,
    kInterpB = 1,
    kInterpC = 2
};

// Row `row` of table A (full band), B (0.8 of Nyquist) or C (broad low-pass) for 16-bit
// samples: eight Q15 taps, 16-byte aligned.
const int16_t* InterpRow16(int table, uint32_t row);
// The whole table (kInterpRows16 rows of eight taps).
const int16_t* InterpTable16(int table);
// The float table: the single-precision form of table A, kInterpRowsFloat rows.
const float* InterpTableFloat();

// Table chosen for a 16-bit voice by its phase increment (8192 = the sample's own speed):
// A below 1.5 times the speed, B below 0x4100, C above.
inline int ChooseInterpTable(uint32_t phaseInc)
{
    return phaseInc < 0x3000 ? kInterpA : phaseInc < 0x4100 ? kInterpB : kInterpC;
}
