// Inside of a real FFT description, shared by the columns' transforms.
//
// An N-point real transform runs as an M = N/2-point complex transform of the even and
// odd samples taken as real and imaginary parts, followed by a split pass that separates
// the two half spectra. The plain column's complex transform is an iterative radix-2
// decimation in time: a bit-reversed copy, then log2 M passes of butterflies with
// half-widths 1, 2, 4, ... The SSE2 column's is a radix-4 decimation in frequency that
// sorts itself (see RealFftSse2.cpp) and reads its twiddles from vecTwiddle.
#pragma once

#include <cstdint>

#include "platform/sigproc/SigLib.h"

// Below this many complex points the SSE2 column uses the plain transform.
constexpr int kSigSse2MinPoints = 16;
constexpr int kSigFftMaxPasses = 16;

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
    // The SSE2 passes' twiddles in the order the passes read them (empty below
    // kSigSse2MinPoints complex points). A pass of radix r over sub-length len has twiddles
    // W^p, W^2p, ... W^(r-1)p (W = e^(-2 pi i / len)) for each butterfly p < len / r,
    // stored in blocks of 8 (r - 1) floats: four real parts of W^p, four imaginary parts of
    // W^p, then the same for W^2p ... The first pass (sub-length m) has one block per four
    // neighbouring p, each lane its own p; the middle passes one block per p, the value in
    // all four lanes. The last pass needs none.
    const float* vecTwiddle;
    // e^(-2 pi i k / n) for k <= m / 2, interleaved: the split pass's factors.
    const float* split;
    // The same for k < m / 2 as m / 2 real parts, then m / 2 imaginary parts (SSE2).
    const float* vecSplit;
    // The SSE2 passes: how many, and their radices first to last (see FftPassRadices).
    int passes;
    int radices[kSigFftMaxPasses];
    void* block; // the one allocation holding the tables
};

// The radices (4 or 8) of the SSE2 passes for m >= kSigSse2MinPoints complex points, first
// to last, into radices (unless null); returns the number of passes.
int FftPassRadices(int m, int* radices);

// Floats of vecTwiddle for m complex points, and the table itself.
int FftVecTwiddleFloats(int m);
void FftFillVecTwiddle(float* table, int m);
