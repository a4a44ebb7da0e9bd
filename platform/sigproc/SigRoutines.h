// The layer's routines by column, for the column tables and the layer's own tests and
// benchmarks. The engine does not call these: it calls through its dispatch table.
#pragma once

#include "platform/sigproc/SigLib.h"

// Shared by both columns.
SigStatus SigFftCreate(tSigFftSpec** spec, int order, int flag, int hint);
SigStatus SigFftFree(tSigFftSpec* spec);
SigStatus SigFftWorkSize(const tSigFftSpec* spec, int* bytes);
SigStatus SigCopy(const float* src, float* dst, int len);
SigStatus SigZero(float* dst, int len);
void* SigMalloc(int bytes);
void SigFree(void* ptr);
SigStatus SigFlushDenormals(int on);
SigStatus SigCpuInit();
SigStatus SigReserved();

// Plain C++ column.
SigStatus SigFftFwdPerm_C(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
SigStatus SigFftInvPerm_C(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
SigStatus SigMulPerm_C(const float* src1, const float* src2, float* dst, int len);
SigStatus SigMulPermAdd_C(const float* src1, const float* src2, float* dst, int len);
SigStatus SigMulC_C(const float* src, float value, float* dst, int len);
SigStatus SigMul_C(const float* src1, const float* src2, float* dst, int len);
SigStatus SigMulI_C(const float* src, float* srcdst, int len);
SigStatus SigAddI_C(const float* src, float* srcdst, int len);
SigStatus SigSubI_C(const float* src, float* srcdst, int len);
SigStatus SigDivCI_C(float value, float* srcdst, int len);
SigStatus SigRamp_C(float* dst, int len, float offset, float slope);
SigStatus SigConv_C(const float* src1, int len1, const float* src2, int len2, float* dst);
SigStatus SigPermToBlocks_C(const float* src, float* dst, int len);
SigStatus SigBlocksToPerm_C(const float* src, float* dst, int len);
SigStatus SigMulBlocksAdd_C(const float* src1, const float* src2, float* dst, int len);

// SSE2 column.
SigStatus SigFftFwdPerm_Sse2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
SigStatus SigFftInvPerm_Sse2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
SigStatus SigMulPerm_Sse2(const float* src1, const float* src2, float* dst, int len);
SigStatus SigMulPermAdd_Sse2(const float* src1, const float* src2, float* dst, int len);
SigStatus SigMulC_Sse2(const float* src, float value, float* dst, int len);
SigStatus SigMul_Sse2(const float* src1, const float* src2, float* dst, int len);
SigStatus SigMulI_Sse2(const float* src, float* srcdst, int len);
SigStatus SigAddI_Sse2(const float* src, float* srcdst, int len);
SigStatus SigSubI_Sse2(const float* src, float* srcdst, int len);
SigStatus SigDivCI_Sse2(float value, float* srcdst, int len);
SigStatus SigRamp_Sse2(float* dst, int len, float offset, float slope);
SigStatus SigConv_Sse2(const float* src1, int len1, const float* src2, int len2, float* dst);
SigStatus SigPermToBlocks_Sse2(const float* src, float* dst, int len);
SigStatus SigBlocksToPerm_Sse2(const float* src, float* dst, int len);
SigStatus SigMulBlocksAdd_Sse2(const float* src1, const float* src2, float* dst, int len);

// AVX2 column: the SSE2 column's routines but for the transforms and the product-
// accumulate in blocks of four (the same bits as the SSE2 one's).
SigStatus SigFftFwdPerm_Avx2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
SigStatus SigFftInvPerm_Avx2(const float* src, float* dst, const tSigFftSpec* spec, uint8_t* work);
SigStatus SigMulBlocksAdd_Avx2(const float* src1, const float* src2, float* dst, int len);
