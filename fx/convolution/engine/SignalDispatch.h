// How the convolution engine reaches the signal layer: it identifies the processor once,
// copies the matching column of the layer's routines into a table of kSigSlotCount slots,
// and calls every routine through a thunk that jumps through its slot. A new selection
// takes effect for all later calls. Every column computes the same results, so a second
// effect instance selecting again while audio runs changes nothing audible.
#pragma once

#include <cstdint>

#include "platform/sigproc/SigLib.h"

// Processor feature flags.
enum : uint32_t
{
    kCpuMmx = 1,   // leaf 1, EDX bit 23
    kCpuSse = 2,   // leaf 1, EDX bit 25
    kCpuSse2 = 4,  // leaf 1, EDX bit 26
    kCpu3DNow = 8, // leaf 0x80000001, EDX bit 31
};

// Routine variants, in order of increasing instruction set.
enum eSigVariant
{
    kSigVariantGeneric,
    kSigVariantMmx,
    kSigVariantSse,
    kSigVariantSse2,
    kSigVariantCount
};

// What the processor answered to cpuid.
struct tCpuidAnswers
{
    bool hasCpuid;
    uint32_t leaf1Edx;
    uint32_t maxExtendedLeaf; // leaf 0x80000000's EAX
    uint32_t extendedLeaf1Edx;
};

// The feature flags of the answers; 0 without cpuid.
uint32_t CpuFeaturesFrom(const tCpuidAnswers& answers);
// The feature flags of this processor (whether the system saves the registers of an
// instruction set is not asked: every system this runs on does).
uint32_t DetectCpuFeatures();

// One slot's entry points, variants in eSigVariant order.
struct tSigVariantRow
{
    int slot;
    tSigEntry variant[kSigVariantCount];
};

class CSignalDispatch
{
public:
    // The layer's variants by slot, kSigSlotCount rows: the MMX- and SSE-level variants
    // are the plain column, the SSE2 level the SSE2 column, or its AVX2 form where the
    // processor runs it (SigBestColumn).
    static const tSigVariantRow* LibraryVariants();

    // Selects for the features from rows (kSigSlotCount rows, any order): the preferred
    // variant is 3 with SSE2, else 2 with SSE, else 1, and the first variant from it down
    // to 0 whose entries are all present fills the slots. With 3DNow! the layer prepares
    // itself and the slots keep what they hold. Returns the selected variant, or -1 after
    // telling the user when no variant is complete (the slots are then unchanged).
    static int SelectFor(uint32_t features, const tSigVariantRow* rows);
    // The variant whose routines fill the slots.
    static int SelectedVariant();
    static tSigEntry Slot(int slot);
    // Puts the plain column back in every slot.
    static void ResetToGeneric();
};

// Tells the user that no variant suits the processor (beep and message box). Kept in a
// file of its own, the one part of the dispatch that needs Windows.
void ReportNoSignalVariant();

// Identifies the processor and selects the layer's variant. Returns 1287, which callers
// do not test.
int SelectIppVariant();

// The thunks: the layer's operations through the slots (argument meanings in SigLib.h).
SigStatus DspFftCreate(tSigFftSpec** spec, int order, int flag, int hint);
SigStatus DspFftFree(tSigFftSpec* spec);
SigStatus DspFftWorkSize(const tSigFftSpec* spec, int* bytes);
SigStatus DspFftFwdPerm(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
SigStatus DspFftInvPerm(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
SigStatus DspMulPerm(const float* src1, const float* src2, float* dst, int len);
SigStatus DspMulPermAdd(const float* src1, const float* src2, float* dst, int len);
SigStatus DspPermToBlocks(const float* src, float* dst, int len);
SigStatus DspBlocksToPerm(const float* src, float* dst, int len);
SigStatus DspMulBlocksAdd(const float* src1, const float* src2, float* dst, int len);
SigStatus DspMulC(const float* src, float value, float* dst, int len);
SigStatus DspMul(const float* src1, const float* src2, float* dst, int len);
SigStatus DspMulI(const float* src, float* srcdst, int len);
SigStatus DspAddI(const float* src, float* srcdst, int len);
SigStatus DspSubI(const float* src, float* srcdst, int len);
SigStatus DspDivCI(float value, float* srcdst, int len);
SigStatus DspCopy(const float* src, float* dst, int len);
SigStatus DspZero(float* dst, int len);
SigStatus DspRamp(float* dst, int len, float offset, float slope);
SigStatus DspConv(const float* src1, int len1, const float* src2, int len2, float* dst);
void* DspMalloc(int bytes);
void DspFree(void* ptr);
SigStatus DspFlushDenormals(int on);

// The engine's checked forms: 0 when the layer succeeds, 1287 when it reports anything.
constexpr int kDspFailed = 1287;
int FreeFftSpec(tSigFftSpec* spec);
int CopySignal(const float* src, float* dst, int len);
int ConvolveSignal(const float* src1, int len1, const float* src2, int len2, float* dst);
