// The signal-processing layer the convolution engine computes with: real FFTs in the
// packed "Perm" layout, spectrum and vector arithmetic on 32-bit floats, aligned memory.
// Every routine exists in columns (plain C++ and SSE2) that compute the same results;
// the engine reaches them only through its dispatch table of kSigSlotCount slots, which
// it fills from one column.
//
// Perm layout of an N-point real spectrum (N even), N floats:
//   [Re X0, Re X(N/2), Re X1, Im X1, Re X2, Im X2, ..., Re X(N/2-1), Im X(N/2-1)]
// The forward transform is unscaled (X_k = sum x_n e^(-2 pi i k n / N)); the inverse
// carries 1/N when the description is made with kSigFftDivInvByN.
#pragma once

#include <cstdint>

// Every routine returns a status; kSigOk is success, negative values are errors and
// positive values warnings (the routine did nothing harmful).
typedef int SigStatus;
enum : SigStatus
{
    kSigOk = 0,
    kSigUnsupported = 1, // the request is understood and not carried out
    kSigNullPtr = -1,
    kSigBadSize = -2,
    kSigBadOrder = -3,
    kSigBadFlag = -4,
    kSigNoMemory = -5,
    kSigDivByZero = -6,
};

// Real FFT orders the descriptions accept (N = 4 ... 1,048,576).
constexpr int kSigFftMinOrder = 2;
constexpr int kSigFftMaxOrder = 20;

// Scaling of a real FFT description.
enum : int
{
    kSigFftNoScale = 0,   // neither direction is scaled
    kSigFftDivInvByN = 2, // the inverse is scaled by 1/N
};

// Speed hints are accepted and ignored: every description is built the same way.
enum : int
{
    kSigHintNone = 0,
    kSigHintFast = 1,
    kSigHintAccurate = 2,
};

// A real FFT description: twiddles and index tables for one order, read-only once made,
// shared by all columns.
struct tSigFftSpec;

// The routines, one type per slot. Lengths are element counts.
typedef SigStatus (*tSigFftCreateFn)(tSigFftSpec** spec, int order, int flag, int hint);
typedef SigStatus (*tSigFftFreeFn)(tSigFftSpec* spec);
typedef SigStatus (*tSigFftWorkSizeFn)(const tSigFftSpec* spec, int* bytes);
// Forward: N real samples to N Perm floats. Inverse: N Perm floats to N samples. src may
// equal dst; work holds the description's work size in bytes.
typedef SigStatus (*tSigFftFn)(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
// dst = src1 * src2 (MulPerm) or dst += src1 * src2 (MulPermAdd), both in Perm layout: the
// first two floats multiply as reals, the following pairs as complex numbers. len even.
// MulBlocksAdd: dst += src1 * src2 with all three in the layout of blocks of four.
typedef SigStatus (*tSigPermMulFn)(const float* src1, const float* src2, float* dst, int len);
// Blocks of four: a Perm spectrum of len floats (a multiple of 8) regrouped so that each
// run of eight floats holds the first floats of its four pairs, then their second floats
// (four real parts, then the four imaginary parts; the first run's first pair is
// Re X0, Re X(N/2)). Products then need no shuffling of pairs. PermToBlocks and
// BlocksToPerm convert; src may equal dst.
typedef SigStatus (*tSigRegroupFn)(const float* src, float* dst, int len);
typedef SigStatus (*tSigMulCFn)(const float* src, float value, float* dst, int len);
typedef SigStatus (*tSigMulFn)(const float* src1, const float* src2, float* dst, int len);
// In-place forms: Mul_I srcdst *= src, Add_I srcdst += src, Sub_I srcdst -= src.
typedef SigStatus (*tSigInPlaceFn)(const float* src, float* srcdst, int len);
typedef SigStatus (*tSigDivCIFn)(float value, float* srcdst, int len);
typedef SigStatus (*tSigCopyFn)(const float* src, float* dst, int len);
typedef SigStatus (*tSigZeroFn)(float* dst, int len);
// dst[i] = offset + i * slope.
typedef SigStatus (*tSigRampFn)(float* dst, int len, float offset, float slope);
// Linear convolution, len1 + len2 - 1 outputs (at most 2^kSigFftMaxOrder).
typedef SigStatus (*tSigConvFn)(const float* src1, int len1, const float* src2, int len2, float* dst);
// At least kSigAlignment-byte aligned; null for a size <= 0 or when memory is short.
typedef void* (*tSigMallocFn)(int bytes);
typedef void (*tSigFreeFn)(void* ptr);
// The request to flush denormal numbers to zero: answered kSigUnsupported. The floating-
// point control word belongs to the calling thread (the host's audio thread) and is left
// alone; the engine keeps denormals away by itself.
typedef SigStatus (*tSigFlushDenormalsFn)(int on);
// Per-process preparation of the layer; nothing to do, kSigOk.
typedef SigStatus (*tSigCpuInitFn)();
// What the unused slots hold: kSigUnsupported.
typedef SigStatus (*tSigReservedFn)();

constexpr int kSigAlignment = 64;

// The slots of a column, in table order.
enum eSigSlot
{
    kSigSlotFftCreate,
    kSigSlotFftFree,
    kSigSlotFftWorkSize,
    kSigSlotFftFwdPerm,
    kSigSlotFftInvPerm,
    kSigSlotMulPerm,
    kSigSlotMulPermAdd,
    kSigSlotMulC,
    kSigSlotMul,
    kSigSlotMulI,
    kSigSlotAddI,
    kSigSlotSubI,
    kSigSlotDivCI,
    kSigSlotCopy,
    kSigSlotZero,
    kSigSlotRamp,
    kSigSlotConv,
    kSigSlotMalloc,
    kSigSlotFree,
    kSigSlotFlushDenormals,
    kSigSlotCpuInit,
    kSigSlotPermToBlocks,
    kSigSlotBlocksToPerm,
    kSigSlotMulBlocksAdd,
    kSigSlotFirstReserved, // up to the end of the table
    kSigSlotCount = 32
};

// A slot's entry in the table's common pointer type; the caller converts it back to the
// slot's own type before the call.
typedef void (*tSigEntry)();

// The columns the layer provides.
enum eSigColumn
{
    kSigColumnGeneric, // plain C++: any x86 processor
    kSigColumnSse2,    // needs SSE2
    kSigColumnAvx2,    // the SSE2 column with AVX2 and FMA transforms and product-accumulate: needs both
    kSigColumnCount
};

// The kSigSlotCount entries of a column; null for an unknown column, and for the AVX2
// column on a processor (or system) that does not run it.
const tSigEntry* SigColumn(int column);
// The widest column of the SSE2 level this process runs, chosen once (utils/SimdLevel.h):
// kSigColumnAvx2 where the processor runs it and VXI_SIMD=sse2 does not keep the floor,
// else kSigColumnSse2.
int SigBestColumn();
