// The AVX2 form of the grouped voice kernel's hot loop: eight voices' interpolation and
// first filter stage, voice k in lane k. The SSE2 form (InterpStageQuadVec in
// VoiceKernels.cpp) runs four voices per vector: each sample of the four filter chains
// waits on two dependent lane products, and the two-operand SSE2 encoding spends nearly
// half its instructions on register copies. Here the same latency carries eight chains,
// and the three-operand encoding needs no copies. Four voices take the same path with
// lanes 4-7 repeating lanes 0-3 (their results are dropped).
//
// The arithmetic is the SSE2 form's, lane for lane: the dot products summed with
// wrapping additions (in any order the same bits), the Q15 products split exactly as
// Mul15Vec splits them. Compiled for AVX2 alone (vxi_avx2_sources); it includes
// nothing with inline code of its own and is entered only where the processor runs it.
#include <immintrin.h>

#include "engine/core/dsp/VoiceKernelLanes.h"

namespace {

constexpr uint32_t kRowBytes = 16;                     // eight Q15 taps
constexpr uint32_t kRowsMask = (1024 - 1) * kRowBytes; // the 16-bit tables' 1,024 rows
constexpr uint32_t kWindowMask = 0xFFFFE;              // byte offset of a 16-bit position

// (a x q) >> 15 for q in 0..0x7FFF, exactly: 2 x aH x q + ((aL x 2q) >> 16). qh holds q
// in each lane's upper 16 bits, q2 holds 2q in its lower 16.
inline __m256i Mul15(__m256i a, __m256i qh, __m256i q2)
{
    const __m256i high = _mm256_madd_epi16(a, qh);
    const __m256i low = _mm256_mulhi_epu16(a, q2);
    return _mm256_add_epi32(_mm256_add_epi32(high, high), low);
}

// Lane k of each 128-bit half: the sum across the four products of m_k's half.
inline __m256i SumAcross(__m256i m0, __m256i m1, __m256i m2, __m256i m3)
{
    const __m256i t01 = _mm256_add_epi32(_mm256_unpacklo_epi32(m0, m1), _mm256_unpackhi_epi32(m0, m1));
    const __m256i t23 = _mm256_add_epi32(_mm256_unpacklo_epi32(m2, m3), _mm256_unpackhi_epi32(m2, m3));
    return _mm256_add_epi32(_mm256_unpacklo_epi64(t01, t23), _mm256_unpackhi_epi64(t01, t23));
}

inline __m256i Lanes(const uint32_t* v)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
}

inline __m128i Load128(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Voices k and k + 4 of sample i: their windows times their rows, in the two halves.
struct tReads
{
    alignas(32) uint32_t window[kLaneBlock][8];
    alignas(32) uint32_t row[kLaneBlock][8];
    const uint8_t* base[8];
    const uint8_t* rows[8];

    __m256i Products(uint32_t i, int k) const
    {
        const __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(base[k] + window[i][k])),
                                                  Load128(base[k + 4] + window[i][k + 4]), 1);
        const __m256i r = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(rows[k] + row[i][k])),
                                                  Load128(rows[k + 4] + row[i][k + 4]), 1);
        return _mm256_madd_epi16(w, r);
    }
};

template <int kOut>
inline __m256i Step(__m256i& P, __m256i& Q, __m256i& B, __m256i x, __m256i fh, __m256i f2, __m256i dh,
                    __m256i d2)
{
    const __m256i h = _mm256_sub_epi32(_mm256_sub_epi32(x, P), Mul15(B, dh, d2));
    const __m256i lowOut = P, bandOut = B;
    const __m256i p = _mm256_add_epi32(Q, Mul15(B, fh, f2));
    Q = P;
    P = p;
    B = _mm256_add_epi32(B, Mul15(h, fh, f2));
    switch (kOut) {
    case kLaneOutLow:
        return lowOut;
    case kLaneOutBand:
        return bandOut;
    case kLaneOutHigh:
        return _mm256_sub_epi32(_mm256_setzero_si256(), h);
    default:
        return _mm256_add_epi32(lowOut, h);
    }
}

// Eight rows of eight lanes to eight lanes of eight rows: out[k] holds lane k of in[0..7].
inline void Transpose8(const __m256i* in, __m256i* out)
{
    __m256i a[8], b[8];
    for (int j = 0; j < 8; j += 2) {
        a[j] = _mm256_unpacklo_epi32(in[j], in[j + 1]);
        a[j + 1] = _mm256_unpackhi_epi32(in[j], in[j + 1]);
    }
    for (int j = 0; j < 8; j += 4) {
        b[j] = _mm256_unpacklo_epi64(a[j], a[j + 2]);
        b[j + 1] = _mm256_unpackhi_epi64(a[j], a[j + 2]);
        b[j + 2] = _mm256_unpacklo_epi64(a[j + 1], a[j + 3]);
        b[j + 3] = _mm256_unpackhi_epi64(a[j + 1], a[j + 3]);
    }
    for (int j = 0; j < 4; ++j) {
        out[j] = _mm256_permute2x128_si256(b[j], b[j + 4], 0x20);
        out[j + 4] = _mm256_permute2x128_si256(b[j], b[j + 4], 0x31);
    }
}

template <int kOut>
void RunLanes(const uint32_t* lane, uint32_t voices, tLaneReader* readers, tLaneFilter* states,
              int32_t* const* ys, __m256i c, __m256i cStep, __m256i dh, __m256i d2)
{
    tReads reads;
    alignas(32) uint32_t phase0[8], inc[8], mask[8];
    for (int k = 0; k < 8; ++k) {
        const tLaneReader& r = readers[lane[k]];
        reads.base[k] = r.base;
        reads.rows[k] = reinterpret_cast<const uint8_t*>(r.rows);
        reads.window[0][k] = uint32_t(r.window - r.base);
        phase0[k] = r.phase;
        inc[k] = r.inc;
        mask[k] = r.mask;
    }
    // Where each voice reads through the block, before the loop that reads.
    __m256i phase = Lanes(phase0);
    const __m256i incs = Lanes(inc), masks = Lanes(mask);
    const __m256i rowBits = _mm256_set1_epi32(int32_t(kRowsMask));
    const __m256i windowBits = _mm256_set1_epi32(int32_t(kWindowMask));
    __m256i next = _mm256_setzero_si256();
    for (int i = 0; i < kLaneBlock; ++i) {
        // Row (phase >> 3) & 1023 of 16 bytes: (phase << 1) & 0x3FF0.
        _mm256_store_si256(reinterpret_cast<__m256i*>(reads.row[i]),
                           _mm256_and_si256(_mm256_slli_epi32(phase, 1), rowBits));
        phase = _mm256_and_si256(_mm256_add_epi32(phase, incs), masks);
        next = _mm256_and_si256(_mm256_srli_epi32(phase, 12), windowBits);
        if (i + 1 < kLaneBlock)
            _mm256_store_si256(reinterpret_cast<__m256i*>(reads.window[i + 1]), next);
    }

    alignas(32) int32_t p0[8], q0[8], b0[8];
    for (int k = 0; k < 8; ++k) {
        const tLaneFilter& s = states[lane[k]];
        p0[k] = s.P;
        q0[k] = s.Q;
        b0[k] = s.B;
    }
    __m256i P = _mm256_load_si256(reinterpret_cast<const __m256i*>(p0));
    __m256i Q = _mm256_load_si256(reinterpret_cast<const __m256i*>(q0));
    __m256i B = _mm256_load_si256(reinterpret_cast<const __m256i*>(b0));
    __m256i y[kLaneBlock];
    for (int i = 0; i < kLaneBlock; ++i) {
        const __m256i sums = SumAcross(reads.Products(uint32_t(i), 0), reads.Products(uint32_t(i), 1),
                                       reads.Products(uint32_t(i), 2), reads.Products(uint32_t(i), 3));
        // The sums' lanes run 0-3 in the low half and 4-7 in the high one: voice order.
        c = _mm256_sub_epi32(c, cStep);
        const __m256i f = _mm256_srai_epi32(c, 16);
        y[i] = Step<kOut>(P, Q, B, _mm256_srai_epi32(sums, 3), _mm256_slli_epi32(f, 16),
                          _mm256_add_epi32(f, f), dh, d2);
    }

    // Back to the voices: their states, readers and rows of outputs.
    _mm256_store_si256(reinterpret_cast<__m256i*>(p0), P);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q0), Q);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b0), B);
    alignas(32) uint32_t phaseEnd[8], windowEnd[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(phaseEnd), phase);
    _mm256_store_si256(reinterpret_cast<__m256i*>(windowEnd), next);
    for (uint32_t k = 0; k < voices; ++k) {
        states[k] = tLaneFilter{p0[k], q0[k], b0[k]};
        readers[k].phase = phaseEnd[k];
        readers[k].window = readers[k].base + windowEnd[k];
    }
    for (int i = 0; i < kLaneBlock; i += 8) {
        __m256i t[8];
        Transpose8(y + i, t);
        for (uint32_t k = 0; k < voices; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(ys[k] + i), t[k]);
    }
}

// Whether no lane of `bits` has a bit of `mask` set.
inline bool NoneOf(__m256i bits, uint32_t mask)
{
    return _mm256_testz_si256(bits, _mm256_set1_epi32(int32_t(mask))) != 0;
}

} // namespace

bool ScalePannedBlockAvx2(int32_t* y, const int32_t* factor, int32_t panL, int32_t panR, int32_t* left,
                          int32_t* right)
{
    // Every factor within 0..0x7FFF and every sample within +-2^29 (x ^ (x >> 31) below
    // 2^29): then neither doubling can saturate, a Q15 product lying between 0 and its
    // input.
    __m256i bits = _mm256_setzero_si256(), span = _mm256_setzero_si256();
    for (int i = 0; i < kLaneBlock; i += 8) {
        bits = _mm256_or_si256(bits, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factor + i)));
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        span = _mm256_or_si256(span, _mm256_xor_si256(x, _mm256_srai_epi32(x, 31)));
    }
    if (!NoneOf(bits, 0xFFFF8000u) || !NoneOf(span, 0xE0000000u))
        return false;
    const __m256i lh = _mm256_set1_epi32(panL << 16), l2 = _mm256_set1_epi32(panL + panL);
    const __m256i rh = _mm256_set1_epi32(panR << 16), r2 = _mm256_set1_epi32(panR + panR);
    for (int i = 0; i < kLaneBlock; i += 8) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factor + i));
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        const __m256i g = _mm256_slli_epi32(Mul15(x, _mm256_slli_epi32(q, 16), _mm256_add_epi32(q, q)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + i), g);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), _mm256_slli_epi32(Mul15(g, lh, l2), 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + i), _mm256_slli_epi32(Mul15(g, rh, r2), 1));
    }
    return true;
}

void AddBlockAvx2(uint8_t* slots, const int32_t* v, bool subtract)
{
    const __m256i maxv = _mm256_set1_epi32(0x7FFFFFFF);
    __m256i* dst = reinterpret_cast<__m256i*>(slots);
    for (int i = 0; i < kLaneBlock / 8; ++i) {
        const __m256i a = _mm256_loadu_si256(dst + i);
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * i));
        __m256i sum, over;
        if (subtract) {
            sum = _mm256_sub_epi32(a, b);
            over = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, sum));
        } else {
            sum = _mm256_add_epi32(a, b);
            over = _mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum));
        }
        // On overflow the result takes the limit on the side of the bus value.
        const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), maxv);
        _mm256_storeu_si256(dst + i, _mm256_blendv_epi8(sum, limit, _mm256_srai_epi32(over, 31)));
    }
}

bool InterpStageLanesAvx2(int out, uint32_t voices, tLaneReader* readers, tLaneFilter* states,
                          int32_t* const* ys, const int32_t* c0, const uint32_t* cStep, const int32_t* d)
{
    if (voices != 4 && voices != 8)
        return false;
    // Lane k runs voice lane[k]: four voices fill the upper lanes with themselves again.
    const uint32_t lane[8] = {0,
                              1,
                              2,
                              3,
                              voices == 8 ? 4u : 0u,
                              voices == 8 ? 5u : 1u,
                              voices == 8 ? 6u : 2u,
                              voices == 8 ? 7u : 3u};
    alignas(32) uint32_t cv[8], sv[8], dv[8];
    for (int k = 0; k < 8; ++k) {
        cv[k] = uint32_t(c0[lane[k]]);
        sv[k] = cStep[lane[k]];
        dv[k] = uint32_t(d[lane[k]]);
    }
    const __m256i c = Lanes(cv), step = Lanes(sv), dl = Lanes(dv);
    // Every factor of the block within 0..0x7FFF: no bit above the low 15 in any.
    __m256i bits = dl, ci = c;
    for (int i = 0; i < kLaneBlock; ++i) {
        ci = _mm256_sub_epi32(ci, step);
        bits = _mm256_or_si256(bits, _mm256_srai_epi32(ci, 16));
    }
    if (!_mm256_testz_si256(bits, _mm256_set1_epi32(int32_t(0xFFFF8000u))))
        return false;
    const __m256i dh = _mm256_slli_epi32(dl, 16), d2 = _mm256_add_epi32(dl, dl);
    switch (out) {
    case kLaneOutBand:
        RunLanes<kLaneOutBand>(lane, voices, readers, states, ys, c, step, dh, d2);
        break;
    case kLaneOutHigh:
        RunLanes<kLaneOutHigh>(lane, voices, readers, states, ys, c, step, dh, d2);
        break;
    case kLaneOutReject:
        RunLanes<kLaneOutReject>(lane, voices, readers, states, ys, c, step, dh, d2);
        break;
    default:
        RunLanes<kLaneOutLow>(lane, voices, readers, states, ys, c, step, dh, d2);
        break;
    }
    return true;
}
