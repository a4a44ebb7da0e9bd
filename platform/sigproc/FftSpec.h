// Inside of a real FFT description, shared by the columns' transforms.
//
// An N-point real transform runs as an M = N/2-point complex transform of the even and
// odd samples taken as real and imaginary parts, followed by a split pass that separates
// the two half spectra. The complex transform is an iterative radix-2 decimation in time:
// a bit-reversed copy, then log2 M passes of butterflies with half-widths 1, 2, 4, ...
#pragma once

#include <cstdint>

#include "platform/sigproc/SigLib.h"

struct tSigFftSpec
{
    int order;
    int n; // real points
    int m; // complex points, n / 2
    int flag;
    // Source complex index of each destination index in the bit-reversed copy.
    const int32_t* bitrev;
    // e^(-2 pi i j / m) for j < m / 2, interleaved re, im.
    const float* twiddle;
    // The same twiddles per pass of half-width h >= 2, two at a time in the form the SSE2
    // butterflies use: [wr0, wr0, wr1, wr1] then [-wi0, wi0, -wi1, wi1]; 4 floats per
    // twiddle, passes one after the other from h = 2.
    const float* passTwiddle;
    // e^(-2 pi i k / n) for k <= m / 2, interleaved: the split pass's factors.
    const float* split;
    void* block; // the one allocation holding the tables
};

// Offset in floats of the pass of half-width h inside passTwiddle.
inline int PassTwiddleOffset(int h)
{
    return 4 * (h - 2); // passes 2, 4, ... h/2 hold 4 * (2 + 4 + ... + h/2) = 4 * (h - 2)
}

// The parts that both columns share, so that their results agree bit for bit.
// Copies the m complex values of src into dst in bit-reversed order (src != dst).
void FftBitReverseCopy(const tSigFftSpec* spec, const float* src, float* dst);
// The complex transform's results in data (m complex) to the Perm spectrum in place.
void FftSplitForward(const tSigFftSpec* spec, float* data);
// A Perm spectrum src to the conjugate of the half-length complex spectrum in dst
// (src != dst), ready for a forward complex transform that inverts it.
void FftSplitInverse(const tSigFftSpec* spec, const float* src, float* dst);
// The conjugated complex results in data to real samples, scaled as the description says.
void FftFinishInverse(const tSigFftSpec* spec, float* data);

// A column's complex transform of m values in place (bit-reversed input).
typedef void (*tComplexFftFn)(const tSigFftSpec* spec, float* data);
// The real transforms around a column's complex transform: checks (the work buffer is
// required), the bit-reversed copy, the transform and the split pass. src may equal dst.
SigStatus FftForward(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work, tComplexFftFn fft);
SigStatus FftInverse(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work, tComplexFftFn fft);
