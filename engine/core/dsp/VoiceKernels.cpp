#include "engine/core/dsp/VoiceKernels.h"
#include "engine/core/dsp/ExpressionFilter.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "engine/core/base/VoiceRegionView.h"
#include "engine/core/dsp/InterpTables.h"
#include "engine/core/dsp/VoiceKernelLanes.h"
#include "utils/SimdLevel.h"

namespace {

// What a voice reads while its ring lacks its note's data for a block (StreamWindow.h):
// zeros over a whole ring and its guard, so that the voice plays silence there while its
// position moves on as it would have played. Never written.
alignas(64) uint8_t g_silentRing[kStreamRingBytes + kStreamRingGuard];

// Damping at full resonance, by cutoff index (Q15).
const uint16_t kDampingAtFullResonance[128] = {
    883,  972,  1074, 1181, 1288, 1389, 1480, 1565, 1648,  1738,  1838,  1947,  2063,  2183,  2306,  2425,
    2537, 2639, 2727, 2806, 2868, 2923, 2975, 3033, 3106,  3188,  3276,  3361,  3436,  3496,  3541,  3579,
    3621, 3684, 3764, 3868, 3984, 4104, 4226, 4333, 4433,  4522,  4608,  4695,  4778,  4864,  4946,  5028,
    5108, 5185, 5261, 5332, 5408, 5476, 5546, 5613, 5678,  5747,  5807,  5872,  5931,  5991,  6052,  6109,
    6167, 6221, 6278, 6335, 6392, 6447, 6495, 6547, 6585,  6628,  6672,  6724,  6794,  6868,  6959,  7050,
    7145, 7239, 7324, 7404, 7477, 7553, 7625, 7700, 7774,  7840,  7913,  7970,  8032,  8093,  8157,  8237,
    8314, 8404, 8492, 8582, 8671, 8754, 8833, 8904, 8980,  9050,  9121,  9192,  9257,  9335,  9396,  9467,
    9531, 9589, 9647, 9694, 9746, 9800, 9869, 9951, 10042, 10137, 10217, 10284, 10308, 10319, 10327, 10333};

// ---------------------------------------------------------------------------------
// Fixed-point helpers. Sums wrap as 32-bit registers do; products with a Q15 factor are
// exact in 64 bits and kept to 32.

inline int32_t Wrap(int64_t x)
{
    return int32_t(uint32_t(uint64_t(x)));
}

inline int32_t Sat(int64_t x)
{
    return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : int32_t(x);
}

inline int32_t Mul15(int32_t a, int32_t q15)
{
    return Wrap((int64_t(a) * q15) >> 15);
}
inline int32_t Mul15Sat(int32_t a, int32_t q15)
{
    return Sat((int64_t(a) * q15) >> 15);
}
inline int32_t Double(int32_t x)
{
    return Sat(int64_t(x) * 2);
}

// Float to integer, nearest, limited to the 32-bit range.
inline int32_t RoundSat(float x)
{
    if (!(x > -2147483520.0f))
        return x != x ? 0 : INT32_MIN;
    if (x > 2147483520.0f)
        return INT32_MAX;
    return _mm_cvtss_si32(_mm_set_ss(x));
}

// ---------------------------------------------------------------------------------
// Interpolation: 8 taps, plain and SSE2 forms with the same arithmetic.

inline int32_t Dot16Plain(const uint8_t* window, const int16_t* row)
{
    uint32_t sum = 0;
    for (int k = 0; k < kInterpTaps; ++k) {
        int16_t s;
        memcpy(&s, window + 2 * k, 2);
        sum += uint32_t(int32_t(s) * int32_t(row[k]));
    }
    return int32_t(sum);
}

inline int32_t Dot16Simd(const uint8_t* window, const int16_t* row)
{
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(row));
    __m128i p = _mm_madd_epi16(s, c);
    p = _mm_add_epi32(p, _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 3, 2)));
    p = _mm_add_epi32(p, _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(p);
}

// Four sets of products (from _mm_madd_epi16) summed across, the sum of set k in lane k.
// The sums wrap as Dot16Simd's do, so the order does not change a bit.
inline __m128i SumAcross(__m128i m0, __m128i m1, __m128i m2, __m128i m3)
{
    const __m128i t01 = _mm_add_epi32(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1));
    const __m128i t23 = _mm_add_epi32(_mm_unpacklo_epi32(m2, m3), _mm_unpackhi_epi32(m2, m3));
    return _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
}

// The float sum is taken in the order the vector form takes it: lanes k and k + 4 first,
// then lanes 0 + 2 and 1 + 3, then the two halves.
inline float DotFloatPlain(const uint8_t* window, const float* row)
{
    float s[8];
    memcpy(s, window, sizeof(s));
    float t[4];
    for (int k = 0; k < 4; ++k)
        t[k] = s[k] * row[k] + s[k + 4] * row[k + 4];
    const float u0 = t[0] + t[2];
    const float u1 = t[1] + t[3];
    return u0 + u1;
}

inline float DotFloatSimd(const uint8_t* window, const float* row)
{
    const float* w = reinterpret_cast<const float*>(window);
    const __m128 a = _mm_mul_ps(_mm_loadu_ps(w), _mm_loadu_ps(row));
    const __m128 b = _mm_mul_ps(_mm_loadu_ps(w + 4), _mm_loadu_ps(row + 4));
    const __m128 t = _mm_add_ps(a, b);
    const __m128 u = _mm_add_ps(t, _mm_movehl_ps(t, t));
    const __m128 s = _mm_add_ss(u, _mm_shuffle_ps(u, u, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(s);
}

// ---------------------------------------------------------------------------------
// State-variable filter, one stage. P is the low state, Q the low state of the sample
// before, B the band state.
struct tSvf
{
    int32_t P, Q, B;

    void Load(uint64_t low, uint64_t lowPrev, uint64_t band)
    {
        P = int32_t(uint32_t(low));
        Q = int32_t(uint32_t(lowPrev));
        B = int32_t(uint32_t(band));
    }
    void Store(uint64_t* low, uint64_t* lowPrev, uint64_t* band) const
    {
        *low = uint32_t(P);
        *lowPrev = uint32_t(Q);
        *band = uint32_t(B);
    }
};

enum eFilterOut
{
    kOutLow,
    kOutBand,
    kOutHigh,
    kOutReject,
    kOutNewLow
};

// The output `kOut` selects of one filter step, in the scalar and the vector form.
template <int kOut, class T> inline T SelectOutput(T low, T band, T high, T reject, T newLow)
{
    switch (kOut) {
    case kOutLow:
        return low;
    case kOutBand:
        return band;
    case kOutHigh:
        return high;
    case kOutReject:
        return reject;
    default:
        return newLow;
    }
}

// One sample of a filter stage; returns the output `kOut` selects.
template <int kOut>
inline int32_t SvfStep(int32_t& P, int32_t& Q, int32_t& B, int32_t x, int32_t f, int32_t d)
{
    const int32_t h = Wrap(int64_t(x) - P - Mul15(B, d));
    const int32_t lowOut = P, bandOut = B;
    const int32_t p = Wrap(int64_t(Q) + Mul15(B, f));
    Q = P;
    P = p;
    B = Wrap(int64_t(B) + Mul15(h, f));
    return SelectOutput<kOut>(lowOut, bandOut, Wrap(-int64_t(h)), Wrap(int64_t(lowOut) + h), p);
}

// One filter stage over a block: x = in >> shift, the cutoff factor ramping down from
// c0 by cStep per sample, damping d (Q15). `out` may be `in`.
template <int kOut>
void RunStage(tSvf& s, const int32_t* in, int shift, int32_t* out, int32_t c0, uint32_t cStep, int32_t d)
{
    int32_t P = s.P, Q = s.Q, B = s.B;
    uint32_t c = uint32_t(c0);
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        c -= cStep;
        out[i] = SvfStep<kOut>(P, Q, B, in[i] >> shift, int32_t(c) >> 16, d);
    }
    s.P = P;
    s.Q = Q;
    s.B = B;
}

// Reading position of a 16-bit voice through one block.
struct tReader16
{
    const uint8_t* base;
    const uint8_t* window;
    const int16_t* rows;
    uint32_t phase;
    uint32_t inc;
    uint32_t mask;

    // The eight products of the next sample summed in pairs (four lanes), and on.
    __m128i Products()
    {
        const int16_t* row = rows + ((phase >> 3) & (kInterpRows16 - 1)) * kInterpTaps;
        const __m128i p = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(row)));
        phase = (phase + inc) & mask;
        window = base + ((phase >> 12) & kOffsetMask16);
        return p;
    }
    // The next four samples' sums, as four calls of Next<true> give them.
    __m128i Next4()
    {
        const __m128i m0 = Products(), m1 = Products(), m2 = Products(), m3 = Products();
        return SumAcross(m0, m1, m2, m3);
    }

    template <bool kSimd> int32_t Next()
    {
        const int16_t* row = rows + ((phase >> 3) & (kInterpRows16 - 1)) * kInterpTaps;
        const int32_t sum = kSimd ? Dot16Simd(window, row) : Dot16Plain(window, row);
        phase = (phase + inc) & mask;
        window = base + ((phase >> 12) & kOffsetMask16);
        return sum;
    }
};

// Interpolation and the first filter stage of a 16-bit voice in one pass: the dot
// products do not depend on the filter state, so they overlap with its serial chain.
// The reader and the states are copied into locals so that they stay in registers
// (the output stores could otherwise alias them).
template <bool kSimd, int kOut>
void InterpStage(tReader16& reader, tSvf& s, int shift, int32_t* out, int32_t c0, uint32_t cStep, int32_t d)
{
    tReader16 rd = reader;
    int32_t P = s.P, Q = s.Q, B = s.B;
    uint32_t c = uint32_t(c0);
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        c -= cStep;
        const int32_t sum = rd.template Next<kSimd>();
        out[i] = SvfStep<kOut>(P, Q, B, sum >> shift, int32_t(c) >> 16, d);
    }
    reader = rd;
    s.P = P;
    s.Q = Q;
    s.B = B;
}

template <bool kSimd>
void InterpTypedStage(uint32_t type, tReader16& rd, tSvf& s, int shift, int32_t* out, int32_t c0,
                      uint32_t cStep, int32_t d)
{
    if (type & kVf2BandPass)
        InterpStage<kSimd, kOutBand>(rd, s, shift, out, c0, cStep, d);
    else if (type & kVf2HighPass)
        InterpStage<kSimd, kOutHigh>(rd, s, shift, out, c0, cStep, d);
    else if (type & kVf2BandReject)
        InterpStage<kSimd, kOutReject>(rd, s, shift, out, c0, cStep, d);
    else
        InterpStage<kSimd, kOutLow>(rd, s, shift, out, c0, cStep, d);
}

// The filter type's output; no type bit is a low-pass.
void RunTypedStage(uint32_t type, tSvf& s, const int32_t* in, int shift, int32_t* out, int32_t c0,
                   uint32_t cStep, int32_t d)
{
    if (type & kVf2BandPass)
        RunStage<kOutBand>(s, in, shift, out, c0, cStep, d);
    else if (type & kVf2HighPass)
        RunStage<kOutHigh>(s, in, shift, out, c0, cStep, d);
    else if (type & kVf2BandReject)
        RunStage<kOutReject>(s, in, shift, out, c0, cStep, d);
    else
        RunStage<kOutLow>(s, in, shift, out, c0, cStep, d);
}

inline uint32_t CutoffIndex(int32_t c)
{
    const int32_t i = c >> 24;
    return i < 0 ? 0 : i > 127 ? 127 : uint32_t(i);
}

// Damping is recomputed from the cutoff when the filter LFO sweeps fast or the voice
// does not keep a steady damping.
inline bool DampingFollowsCutoff(const tVoiceRecord* v)
{
    return (v->wLfo2On && v->wLfo2Shift <= 2) || !(v->dwVoiceFlags2 & kVf2SteadyDamping);
}

// ---------------------------------------------------------------------------------
// Saturating addition of a block into a bus channel. `wide` takes the AVX2 form for a
// block that does not wrap round the ring (every block the render makes): the same bits.

template <bool kSimd>
void AddBlock(uint8_t* channel, uint32_t pos, const int32_t* v, bool subtract, bool wide = false)
{
    pos &= 2047;
    if (kSimd && wide && pos + 4 * kKernelBlock <= 2048) {
        AddBlockAvx2(channel + pos, v, subtract);
        return;
    }
    if (kSimd && pos + 4 * kKernelBlock <= 2048) {
        const __m128i maxv = _mm_set1_epi32(INT32_MAX);
        __m128i* dst = reinterpret_cast<__m128i*>(channel + pos);
        for (uint32_t i = 0; i < kKernelBlock; i += 4) {
            const __m128i a = _mm_loadu_si128(dst + i / 4);
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
            __m128i sum, over;
            if (subtract) {
                sum = _mm_sub_epi32(a, b);
                over = _mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, sum));
            } else {
                sum = _mm_add_epi32(a, b);
                over = _mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum));
            }
            over = _mm_srai_epi32(over, 31);
            // On overflow the result takes the limit on the side of the bus value.
            const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), maxv);
            _mm_storeu_si128(dst + i / 4,
                             _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, sum)));
        }
        return;
    }
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        int32_t* slot = reinterpret_cast<int32_t*>(channel + ((pos + 4 * i) & 2047));
        *slot = Sat(subtract ? int64_t(*slot) - v[i] : int64_t(*slot) + v[i]);
    }
}

// ---------------------------------------------------------------------------------
// Gain and pan products of a block: Double^k((a x q) >> 15), saturating. A Q15 factor of
// 0..0x7FFF never takes the product itself out of the 32-bit range, so the vector form
// splits a into its signed upper and unsigned lower 16 bits and stays exact; other
// factors take the plain form.

inline __m128i SatAddVec(__m128i a, __m128i b)
{
    const __m128i sum = _mm_add_epi32(a, b);
    const __m128i over = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, sum));
}

// With a = aH x 2^16 + aL (aH signed, aL unsigned) and q in 0..0x7FFF, (a x q) >> 15 is
// 2 x aH x q + ((aL x 2q) >> 16) exactly, and neither part nor their sum leaves 32 bits.
// qh holds each lane's q in its upper 16 bits (lower 16 zero), ql2 holds 2q in its lower
// 16 bits (upper 16 zero).
inline __m128i Mul15Vec(__m128i a, __m128i qh, __m128i ql2)
{
    const __m128i high = _mm_madd_epi16(a, qh);  // aH x q
    const __m128i low = _mm_mulhi_epu16(a, ql2); // (aL x 2q) >> 16; the upper half 0
    return _mm_add_epi32(_mm_add_epi32(high, high), low);
}

inline int32_t ScaleOne(int32_t a, int32_t q, int doublings)
{
    int32_t r = Mul15Sat(a, q);
    for (int k = 0; k < doublings; ++k)
        r = Double(r);
    return r;
}

// (a x q) >> 15 with q in 0..0x7FFF lies between 0 and a, so when every a of the block
// lies within +-2^(31 - doublings) the doublings cannot saturate and are plain shifts.
inline bool DoublingsAreShifts(const int32_t* a, int doublings)
{
    if (doublings <= 0)
        return false;
    __m128i span = _mm_setzero_si128();
    for (uint32_t i = 0; i < kKernelBlock; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        span = _mm_or_si128(span, _mm_xor_si128(x, _mm_srai_epi32(x, 31)));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(span, 31 - doublings), _mm_setzero_si128())) ==
           0xFFFF;
}

inline __m128i DoubleVec(__m128i r, int doublings, bool shifts)
{
    if (shifts)
        return _mm_sll_epi32(r, _mm_cvtsi32_si128(doublings));
    for (int k = 0; k < doublings; ++k)
        r = SatAddVec(r, r);
    return r;
}

// out[i] = Double^doublings((a[i] x q[i]) >> 15); `q` null uses `p` for every sample.
template <bool kSimd>
void ScaleBlock(const int32_t* a, const int32_t* q, int32_t p, int doublings, int32_t* out)
{
    bool vector = kSimd;
    if (vector) {
        // Every factor within 0..0x7FFF: no bit above the low 15 in any of them.
        uint32_t bits = uint32_t(p);
        if (q)
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                bits |= uint32_t(q[i]);
        vector = (bits & ~0x7FFFu) == 0;
    }
    if (!vector) {
        for (uint32_t i = 0; i < kKernelBlock; ++i)
            out[i] = ScaleOne(a[i], q ? q[i] : p, doublings);
        return;
    }
    const bool shifts = DoublingsAreShifts(a, doublings);
    const __m128i ph = _mm_set1_epi32(p << 16);
    const __m128i pl2 = _mm_set1_epi32(p + p);
    for (uint32_t i = 0; i < kKernelBlock; i += 4) {
        __m128i qh = ph, ql2 = pl2;
        if (q) {
            const __m128i qv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            qh = _mm_slli_epi32(qv, 16);
            ql2 = _mm_add_epi32(qv, qv);
        }
        const __m128i r = Mul15Vec(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), qh, ql2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), DoubleVec(r, doublings, shifts));
    }
}

// Both pan products of a block in one pass: ScaleBlock(a, nullptr, pL, doublings, l) and
// the same with pR into r.
template <bool kSimd>
void ScalePair(const int32_t* a, int32_t pL, int32_t pR, int doublings, int32_t* l, int32_t* r)
{
    if (!kSimd || ((uint32_t(pL) | uint32_t(pR)) & ~0x7FFFu) != 0) {
        ScaleBlock<kSimd>(a, nullptr, pL, doublings, l);
        ScaleBlock<kSimd>(a, nullptr, pR, doublings, r);
        return;
    }
    const bool shifts = DoublingsAreShifts(a, doublings);
    const __m128i lh = _mm_set1_epi32(pL << 16), l2 = _mm_set1_epi32(pL + pL);
    const __m128i rh = _mm_set1_epi32(pR << 16), r2 = _mm_set1_epi32(pR + pR);
    for (uint32_t i = 0; i < kKernelBlock; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l + i),
                         DoubleVec(Mul15Vec(x, lh, l2), doublings, shifts));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i),
                         DoubleVec(Mul15Vec(x, rh, r2), doublings, shifts));
    }
}

// Where a block goes: one channel, or panned into the pair with the right channel
// subtracted when the region inverts it.
// A block kept back (`hold` set) is copied there instead, with what the additions need.
template <bool kSimd> struct tEmit
{
    uint8_t* bus;
    uint32_t pos;
    bool panned;
    bool invert;
    int32_t panL, panR;
    tVoiceBlockOut* hold;
    bool wide; // the AVX2 forms where the kernel state runs them

    void Single(const int32_t* v) const
    {
        if (hold) {
            memcpy(hold->lLeft, v, sizeof(hold->lLeft));
            return;
        }
        AddBlock<kSimd>(bus, pos, v, false, wide);
    }
    void Pair(const int32_t* l, const int32_t* r) const
    {
        if (hold) {
            memcpy(hold->lLeft, l, sizeof(hold->lLeft));
            memcpy(hold->lRight, r, sizeof(hold->lRight));
            return;
        }
        AddBlock<kSimd>(bus, pos, l, false, wide);
        AddBlock<kSimd>(bus + kPairChannelBytes, pos, r, invert, wide);
    }
    // One-stage filter scaling: single out, panned 2 x (out x pan).
    void Filtered(const int32_t* o) const
    {
        if (!panned)
            return Single(o);
        // A block kept back is scaled straight into its hold.
        if (hold)
            return ScalePair<kSimd>(o, panL, panR, 1, hold->lLeft, hold->lRight);
        alignas(16) int32_t l[kKernelBlock], r[kKernelBlock];
        ScalePair<kSimd>(o, panL, panR, 1, l, r);
        Pair(l, r);
    }
    // Second-stage low-pass scaling: x 16 single; panned doubled, panned, then x 4.
    void Boosted(const int32_t* o) const
    {
        alignas(16) int32_t l[kKernelBlock], r[kKernelBlock];
        if (!panned) {
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                l[i] = Double(Double(Double(Double(o[i]))));
            return Single(l);
        }
        alignas(16) int32_t d[kKernelBlock];
        for (uint32_t i = 0; i < kKernelBlock; ++i)
            d[i] = Double(o[i]);
        ScalePair<kSimd>(d, panL, panR, 3, l, r);
        Pair(l, r);
    }
};

// One voice's block: the set-up every path shares, and the end of the block.
template <bool kSimd> struct tBlock
{
    tVoiceRecord* v;
    uint32_t flags;
    bool isFloat, filter, twoStage;
    uint32_t expr;
    uint32_t inc;
    uint32_t type;
    tVoiceRegionView region;
    tEmit<kSimd> out;
    tReader16 rd;
    int32_t g0;
    uint32_t gStep;
    alignas(16) int32_t gain[kKernelBlock];   // the whole gain of each sample
    alignas(16) int32_t factor[kKernelBlock]; // its upper 16 bits
    int32_t c0;
    uint32_t cStep;
    tSvf s1, s2;

    void Begin(uint32_t mode, uint32_t busPos, uint32_t start, tVoiceRecord* voice, uint8_t* bus,
               uint32_t phase, tVoiceBlockOut* hold, const tVoiceRegionView* view)
    {
        v = voice;
        flags = v->dwVoiceFlags2;
        isFloat = (flags & kVf2Float) != 0;
        filter = (flags & kVf2Filter) != 0;
        expr = v->dwExpressionFlags & (kExprFilterA | kExprFilterB);

        v->dwBlockLeft = kKernelBlock;
        inc = uint32_t((uint64_t(v->dwPitchRate) * v->dwRateFactor) >> 23);
        // A starved voice reads silence in place of its ring (whose bytes are not yet its
        // note's) and moves on; it leaves the ring's guard to the blocks that read it.
        const bool silent = (flags & kVf2Starved) && v->pStreamRing && v->pSampleBase == v->pStreamRing &&
                            v->dwRingBytes && v->dwRingBytes <= kStreamRingBytes;
        v->dwPhaseInc = inc;
        v->qwGainStep = uint64_t(uint32_t(v->lEg1GainStep)) << 32;
        v->qwCutoffStep = uint64_t(uint32_t(v->lEg2GainStep)) << 32;
        // Windows that run past the end of the ring read its first samples from the guard.
        // A voice still reading its sample head never reads the ring, and the copy is made
        // again before any block whose windows may reach past the ring's end: only those
        // read the guard. (A copy in every block touched two more cache lines per voice
        // and block, the ring's first and the guard's, which streaming thousands of
        // voices waited on.)
        if (!silent && v->pStreamRing && v->dwRingBytes && v->pSampleBase == v->pStreamRing) {
            const uint32_t window = isFloat ? 32 : 16;
            const uint64_t reach = (uint64_t(inc) * kKernelBlock >> (isFloat ? 11 : 12)) + 2 + window;
            if (uint64_t(start) + reach > v->dwRingBytes)
                memcpy(v->pStreamRing + v->dwRingBytes, v->pStreamRing, window);
        }

        if (view)
            region = *view;
        else
            ReadVoiceRegion(v, &region);
        out.bus = bus;
        out.pos = busPos;
        out.panned = (mode & kRenderModePanned) != 0;
        out.invert = out.panned && (region.dwFlags & kRegionInvertRight);
        out.panL = v->wPanLeftNow;
        out.panR = v->wPanRightNow;
        out.hold = hold;
        out.wide = false;
        if (hold) {
            hold->dwPanned = out.panned ? 1 : 0;
            hold->dwInvert = out.invert ? 1 : 0;
        }

        rd.phase = phase;
        rd.inc = inc;
        rd.mask = v->dwPhaseMask;
        rd.base = silent ? g_silentRing : v->pSampleBase;
        if (!isFloat) {
            rd.window = rd.base + (start & v->dwRingMask);
            rd.rows = InterpTable16(ChooseInterpTable(inc));
            v->pInterpTable = rd.rows;
        }

        // The gain ramp: g steps down by the gain step before each sample.
        g0 = v->lEg1Gain;
        gStep = uint32_t(v->lEg1GainStep);
        for (uint32_t i = 0; i < kKernelBlock; ++i) {
            gain[i] = int32_t(uint32_t(g0) - (i + 1) * gStep);
            factor[i] = gain[i] >> 16;
        }
        c0 = v->lEg2Gain;
        cStep = uint32_t(v->lEg2GainStep);
        type = flags & kVf2FilterTypes;
        twoStage = filter && (flags & kVf2TwoStage);
        s1.Load(v->qwLow, v->qwLowPrev, v->qwBand);
        s2.Load(v->qwLow2, v->qwLowPrev2, v->qwBand2);
    }

    uint32_t Finish(uint32_t* phaseIo)
    {
        if (filter) {
            s1.Store(&v->qwLow, &v->qwLowPrev, &v->qwBand);
            s2.Store(&v->qwLow2, &v->qwLowPrev2, &v->qwBand2);
            v->lEg2Gain = int32_t(uint32_t(c0) - kKernelBlock * cStep);
        }
        v->lEg1Gain = gain[kKernelBlock - 1];
        v->dwBlockLeft = 0;
        v->dwPhase = rd.phase;
        *phaseIo = rd.phase;
        const uint32_t next =
            isFloat ? (rd.phase >> 11) & kOffsetMaskFloat : (rd.phase >> 12) & kOffsetMask16;
        if (out.hold) {
            out.hold->dwNextOffset = next;
            out.hold->dwPhase = rd.phase;
        }
        return next;
    }

    // One-stage filter of a 16-bit voice, before its stage runs.
    void PrepareOneStage()
    {
        if (DampingFollowsCutoff(v))
            UpdateFilterDamping(v, CutoffIndex(c0), region.bResonance);
    }
    // ... and after it: gain, doubling and the bus.
    void EmitOneStage(int32_t* y)
    {
        if (EmitPannedOneStage(y))
            return;
        ScaleBlock<kSimd>(y, factor, 0, 1, y);
        out.Filtered(y);
    }
    // The gain, its doubling and both pan products with theirs in one pass, when plain
    // shifts give every doubling exactly: all gain and pan factors within 0..0x7FFF and
    // every sample within +-2^29 (a Q15 product lies between 0 and its input, so neither
    // doubling can saturate). The bits are those of the separate passes; false leaves the
    // block to them.
    bool EmitPannedOneStage(int32_t* y)
    {
        if (!kSimd || !out.panned || ((uint32_t(out.panL) | uint32_t(out.panR)) & ~0x7FFFu) != 0)
            return false;
        if (out.wide) {
            alignas(16) int32_t wl[kKernelBlock], wr[kKernelBlock];
            if (!ScalePannedBlockAvx2(y, factor, out.panL, out.panR, out.hold ? out.hold->lLeft : wl,
                                      out.hold ? out.hold->lRight : wr))
                return false;
            if (!out.hold)
                out.Pair(wl, wr);
            return true;
        }
        uint32_t bits = 0;
        for (uint32_t i = 0; i < kKernelBlock; ++i)
            bits |= uint32_t(factor[i]);
        if ((bits & ~0x7FFFu) != 0 || !DoublingsAreShifts(y, 2))
            return false;
        alignas(16) int32_t l[kKernelBlock], r[kKernelBlock];
        int32_t* left = out.hold ? out.hold->lLeft : l;
        int32_t* right = out.hold ? out.hold->lRight : r;
        const __m128i lh = _mm_set1_epi32(out.panL << 16), l2 = _mm_set1_epi32(out.panL + out.panL);
        const __m128i rh = _mm_set1_epi32(out.panR << 16), r2 = _mm_set1_epi32(out.panR + out.panR);
        for (uint32_t i = 0; i < kKernelBlock; i += 4) {
            const __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(factor + i));
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
            const __m128i g = _mm_slli_epi32(Mul15Vec(x, _mm_slli_epi32(q, 16), _mm_add_epi32(q, q)), 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), g);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), _mm_slli_epi32(Mul15Vec(g, lh, l2), 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), _mm_slli_epi32(Mul15Vec(g, rh, r2), 1));
        }
        if (!out.hold)
            out.Pair(l, r);
        return true;
    }
};

template <bool kSimd>
uint32_t RenderBlock(tVoiceKernelState* ks, uint32_t mode, uint32_t busPos, uint32_t start,
                     tVoiceRecord* voice, uint8_t* bus, uint32_t* phaseIo, tVoiceBlockOut* hold,
                     const tVoiceRegionView* view)
{
    tBlock<kSimd> b;
    b.Begin(mode, busPos, start, voice, bus, *phaseIo, hold, view);
    b.out.wide = kSimd && ks->dwSimdLevel == kSimdAvx2;
    tVoiceRecord* v = b.v;
    tEmit<kSimd>& out = b.out;
    tReader16& rd = b.rd;
    const bool isFloat = b.isFloat, filter = b.filter, twoStage = b.twoStage;
    const uint32_t expr = b.expr, inc = b.inc, type = b.type, mask = b.rd.mask;
    const int32_t g0 = b.g0, c0 = b.c0;
    const uint32_t gStep = b.gStep, cStep = b.cStep;
    const int32_t* gain = b.gain;
    int32_t* factor = b.factor;
    tSvf& s1 = b.s1;
    tSvf& s2 = b.s2;
    const tVoiceRegionView& region = b.region;

    // 1. Interpolation of the block (16-bit voices with a filter interpolate in their
    // first filter stage).
    alignas(16) int32_t isum[kKernelBlock];
    alignas(16) float fsum[kKernelBlock];
    if (!isFloat) {
        if (!filter && kSimd) {
            // The reader is copied into a local so that its position stays in registers:
            // the vector stores may alias the block's own copy, which kept every step's
            // position going to memory and back.
            tReader16 local = rd;
            for (uint32_t i = 0; i < kKernelBlock; i += 4)
                _mm_store_si128(reinterpret_cast<__m128i*>(isum + i), local.Next4());
            rd = local;
        } else if (!filter)
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                isum[i] = rd.template Next<kSimd>();
    } else {
        const uint8_t* base = rd.base;
        const float* rows = InterpTableFloat();
        v->pInterpTable = rows;
        const uint8_t* window = base + (start & kOffsetMaskFloat);
        uint32_t phase = rd.phase;
        for (uint32_t i = 0; i < kKernelBlock; ++i) {
            const float* row = rows + ((phase >> 1) & (kInterpRowsFloat - 1)) * kInterpTaps;
            fsum[i] = kSimd ? DotFloatSimd(window, row) : DotFloatPlain(window, row);
            phase = (phase + inc) & mask;
            window = base + ((phase >> 11) & kOffsetMaskFloat);
        }
        rd.phase = phase;
    }

    int32_t* scratch = ks->lScratch;
    alignas(16) int32_t y[kKernelBlock];
    alignas(16) int32_t r[kKernelBlock];

    // 2. Filter and output by path.
    if (!isFloat) {
        if (!filter) {
            alignas(16) int32_t m[kKernelBlock];
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                m[i] = int32_t(int16_t(uint32_t(isum[i]) >> 16)) * factor[i];
            if (out.panned) {
                ScalePair<kSimd>(m, out.panL, out.panR, 0, y, r);
                out.Pair(y, r);
            } else {
                for (uint32_t i = 0; i < kKernelBlock; ++i)
                    y[i] = m[i] >> 1;
                out.Single(y);
            }
        } else if (!twoStage) {
            b.PrepareOneStage();
            InterpTypedStage<kSimd>(type, rd, s1, 3, y, c0, cStep, v->wDamping);
            b.EmitOneStage(y);
        } else {
            // In 16-bit voices the second stage is a low-pass whatever the type.
            UpdateFilterDamping(v, CutoffIndex(c0), region.bResonance);
            InterpStage<kSimd, kOutNewLow>(rd, s1, 5, scratch, c0, cStep, v->wDamping);
            RunStage<kOutLow>(s2, scratch, 2, y, c0, cStep, v->wDamping);
            ScaleBlock<kSimd>(y, factor, 0, 0, y);
            out.Boosted(y);
        }
    } else if (!filter && !expr) {
        // Unfiltered float voices use the whole gain before the sample's step.
        const float scale = v->fSampleScale;
        for (uint32_t i = 0; i < kKernelBlock; ++i) {
            const float gf = float(int32_t(uint32_t(g0) - i * gStep));
            if (out.panned) {
                const float m = fsum[i] * gf * scale;
                y[i] = RoundSat(m * float(int32_t(uint32_t(out.panL) << 16)));
                r[i] = RoundSat(m * float(int32_t(uint32_t(out.panR) << 16)));
            } else {
                y[i] = RoundSat(fsum[i] * gf * 0.125f);
            }
        }
        if (out.panned)
            out.Pair(y, r);
        else
            out.Single(y);
    } else {
        const float scale = v->fSampleScale;
        for (uint32_t i = 0; i < kKernelBlock; ++i)
            scratch[i] = RoundSat(fsum[i] * scale);
        // The gain ramp waits for the final stage.
        v->qwGainSave = uint32_t(g0);
        if ((expr & kExprFilterA) && ks->pfnExpressionA) {
            AddScratchNoise(ks, scratch, kKernelBlock);
            ks->pfnExpressionA(v, scratch);
        }
        if ((expr & kExprFilterB) && ks->pfnExpressionB) {
            AddScratchNoise(ks, scratch, kKernelBlock);
            ks->pfnExpressionB(v, scratch);
        }
        if (twoStage) {
            UpdateFilterDamping(v, CutoffIndex(c0), region.bResonance);
            RunStage<kOutLow>(s1, scratch, 1, scratch, c0, cStep, v->wDamping);
        }
        if (filter) {
            if (!twoStage && DampingFollowsCutoff(v))
                UpdateFilterDamping(v, CutoffIndex(c0), region.bResonance);
            const bool lowPass = !(type & (kVf2BandPass | kVf2HighPass | kVf2BandReject));
            RunTypedStage(type, s2, scratch, 2, y, c0, cStep, v->wDamping);
            ScaleBlock<kSimd>(y, factor, 0, lowPass ? 0 : 1, y);
            if (lowPass)
                out.Boosted(y);
            else
                out.Filtered(y);
        } else {
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                y[i] = Sat((int64_t(gain[i]) * scratch[i]) >> 29);
            out.Filtered(y);
        }
    }
    return b.Finish(phaseIo);
}

// ---------------------------------------------------------------------------------
// Two voices through their one-stage filters in one loop: the same steps as
// InterpStage, the two chains interleaved so that each fills the other's waits.

// The interpolation and the cutoff ramp of both voices come first, into small arrays:
// they do not depend on the filter states, and with them out of the way the loop of the
// two chains keeps all six states and both dampings in registers.
template <int kOutA, int kOutB>
void InterpStagePair(tReader16& readerA, tSvf& sa, int32_t* ya, int32_t ca0, uint32_t caStep, int32_t da,
                     tReader16& readerB, tSvf& sb, int32_t* yb, int32_t cb0, uint32_t cbStep, int32_t db)
{
    alignas(16) int32_t xa[kKernelBlock], xb[kKernelBlock], fa[kKernelBlock], fb[kKernelBlock];
    tReader16 ra = readerA, rb = readerB;
    for (uint32_t i = 0; i < kKernelBlock; i += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(xa + i), _mm_srai_epi32(ra.Next4(), 3));
        _mm_store_si128(reinterpret_cast<__m128i*>(xb + i), _mm_srai_epi32(rb.Next4(), 3));
    }
    readerA = ra;
    readerB = rb;
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        fa[i] = int32_t(uint32_t(ca0) - (i + 1) * caStep) >> 16;
        fb[i] = int32_t(uint32_t(cb0) - (i + 1) * cbStep) >> 16;
    }
    int32_t Pa = sa.P, Qa = sa.Q, Ba = sa.B;
    int32_t Pb = sb.P, Qb = sb.Q, Bb = sb.B;
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        ya[i] = SvfStep<kOutA>(Pa, Qa, Ba, xa[i], fa[i], da);
        yb[i] = SvfStep<kOutB>(Pb, Qb, Bb, xb[i], fb[i], db);
    }
    sa.P = Pa;
    sa.Q = Qa;
    sa.B = Ba;
    sb.P = Pb;
    sb.Q = Qb;
    sb.B = Bb;
}

typedef void (*PFN_STAGE_PAIR)(tReader16&, tSvf&, int32_t*, int32_t, uint32_t, int32_t, tReader16&, tSvf&,
                               int32_t*, int32_t, uint32_t, int32_t);

// The output a filter type selects, in the order RunTypedStage tests the type bits.
inline int OutputOfType(uint32_t type)
{
    return (type & kVf2BandPass)     ? kOutBand
           : (type & kVf2HighPass)   ? kOutHigh
           : (type & kVf2BandReject) ? kOutReject
                                     : kOutLow;
}

template <int kOutA>
constexpr PFN_STAGE_PAIR kStagePairs[4] = {
    &InterpStagePair<kOutA, kOutLow>, &InterpStagePair<kOutA, kOutBand>, &InterpStagePair<kOutA, kOutHigh>,
    &InterpStagePair<kOutA, kOutReject>};

PFN_STAGE_PAIR StagePair(int outA, int outB)
{
    switch (outA) {
    case kOutBand:
        return kStagePairs<kOutBand>[outB];
    case kOutHigh:
        return kStagePairs<kOutHigh>[outB];
    case kOutReject:
        return kStagePairs<kOutReject>[outB];
    default:
        return kStagePairs<kOutLow>[outB];
    }
}

// Four voices of one filter type: the same, four chains deep. The inputs and outputs of
// one sample of the four voices lie together, so that the loop addresses them all from
// one index and keeps the twelve states in registers.
struct tQuadSample
{
    int32_t x[4], f[4], y[4];
};

template <int kOut>
void InterpStageQuadPlain(tReader16* readers, tSvf* states, int32_t* const* ys, const int32_t* c0,
                          const uint32_t* cStep, const int32_t* d)
{
    tQuadSample q[kKernelBlock];
    for (int k = 0; k < 4; k += 2) {
        tReader16 ra = readers[k], rb = readers[k + 1];
        for (uint32_t i = 0; i < kKernelBlock; ++i) {
            q[i].x[k] = ra.template Next<true>() >> 3;
            q[i].x[k + 1] = rb.template Next<true>() >> 3;
        }
        readers[k] = ra;
        readers[k + 1] = rb;
    }
    for (uint32_t i = 0; i < kKernelBlock; ++i)
        for (int k = 0; k < 4; ++k)
            q[i].f[k] = int32_t(uint32_t(c0[k]) - (i + 1) * cStep[k]) >> 16;
    int32_t P0 = states[0].P, Q0 = states[0].Q, B0 = states[0].B;
    int32_t P1 = states[1].P, Q1 = states[1].Q, B1 = states[1].B;
    int32_t P2 = states[2].P, Q2 = states[2].Q, B2 = states[2].B;
    int32_t P3 = states[3].P, Q3 = states[3].Q, B3 = states[3].B;
    const int32_t d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3];
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        tQuadSample& s = q[i];
        s.y[0] = SvfStep<kOut>(P0, Q0, B0, s.x[0], s.f[0], d0);
        s.y[1] = SvfStep<kOut>(P1, Q1, B1, s.x[1], s.f[1], d1);
        s.y[2] = SvfStep<kOut>(P2, Q2, B2, s.x[2], s.f[2], d2);
        s.y[3] = SvfStep<kOut>(P3, Q3, B3, s.x[3], s.f[3], d3);
    }
    states[0] = tSvf{P0, Q0, B0};
    states[1] = tSvf{P1, Q1, B1};
    states[2] = tSvf{P2, Q2, B2};
    states[3] = tSvf{P3, Q3, B3};
    for (int k = 0; k < 4; ++k)
        for (uint32_t i = 0; i < kKernelBlock; ++i)
            ys[k][i] = q[i].y[k];
}

// The vector form: voice k in lane k of every vector, so that one sample of the four
// chains costs one filter step's worth of vector operations. Mul15Vec is exact for
// factors of 0..0x7FFF only; a block with a cutoff factor or a damping outside that range
// takes the plain form.
template <int kOut>
inline __m128i SvfStepVec(__m128i& P, __m128i& Q, __m128i& B, __m128i x, __m128i fh, __m128i f2, __m128i dh,
                          __m128i d2)
{
    const __m128i h = _mm_sub_epi32(_mm_sub_epi32(x, P), Mul15Vec(B, dh, d2));
    const __m128i lowOut = P, bandOut = B;
    const __m128i p = _mm_add_epi32(Q, Mul15Vec(B, fh, f2));
    Q = P;
    P = p;
    B = _mm_add_epi32(B, Mul15Vec(h, fh, f2));
    return SelectOutput<kOut>(lowOut, bandOut, _mm_sub_epi32(_mm_setzero_si128(), h),
                              _mm_add_epi32(lowOut, h), p);
}

// Lanes of four vectors to rows: out[k] holds lane k of a, b, c and d.
inline void Transpose4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i out[4])
{
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    out[0] = _mm_unpacklo_epi64(ab0, cd0);
    out[1] = _mm_unpackhi_epi64(ab0, cd0);
    out[2] = _mm_unpacklo_epi64(ab1, cd1);
    out[3] = _mm_unpackhi_epi64(ab1, cd1);
}

// Where the four voices read through a block, worked out in lanes before the loop that
// reads: the byte offset of each sample's window from the voice's base and of its row in
// the voice's table. The first window is the one the reader holds; the readers end as
// Next would leave them.
struct tQuadReads
{
    alignas(16) uint32_t window[kKernelBlock][4];
    alignas(16) uint32_t row[kKernelBlock][4];
    const uint8_t* base[4];
    const uint8_t* rows[4];

    void Plan(tReader16* readers)
    {
        __m128i phase = _mm_setr_epi32(int32_t(readers[0].phase), int32_t(readers[1].phase),
                                       int32_t(readers[2].phase), int32_t(readers[3].phase));
        const __m128i inc = _mm_setr_epi32(int32_t(readers[0].inc), int32_t(readers[1].inc),
                                           int32_t(readers[2].inc), int32_t(readers[3].inc));
        const __m128i mask = _mm_setr_epi32(int32_t(readers[0].mask), int32_t(readers[1].mask),
                                            int32_t(readers[2].mask), int32_t(readers[3].mask));
        const __m128i rowBits = _mm_set1_epi32((kInterpRows16 - 1) * kInterpTaps * 2);
        const __m128i windowBits = _mm_set1_epi32(int32_t(kOffsetMask16));
        for (int k = 0; k < 4; ++k) {
            base[k] = readers[k].base;
            rows[k] = reinterpret_cast<const uint8_t*>(readers[k].rows);
            window[0][k] = uint32_t(readers[k].window - readers[k].base);
        }
        for (uint32_t i = 0; i < kKernelBlock; ++i) {
            // Row (phase >> 3) & 1023 of 16 bytes: (phase << 1) & 0x3FF0.
            _mm_store_si128(reinterpret_cast<__m128i*>(row[i]),
                            _mm_and_si128(_mm_slli_epi32(phase, 1), rowBits));
            phase = _mm_and_si128(_mm_add_epi32(phase, inc), mask);
            const __m128i next = _mm_and_si128(_mm_srli_epi32(phase, 12), windowBits);
            if (i + 1 < kKernelBlock)
                _mm_store_si128(reinterpret_cast<__m128i*>(window[i + 1]), next);
            else
                EndReaders(readers, phase, next);
        }
    }
    __m128i Products(uint32_t i, int k) const
    {
        return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base[k] + window[i][k])),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(rows[k] + row[i][k])));
    }

private:
    void EndReaders(tReader16* readers, __m128i phase, __m128i next) const
    {
        alignas(16) uint32_t p[4], w[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(p), phase);
        _mm_store_si128(reinterpret_cast<__m128i*>(w), next);
        for (int k = 0; k < 4; ++k) {
            readers[k].phase = p[k];
            readers[k].window = base[k] + w[k];
        }
    }
};

// Interpolation and filter in one loop: the dot products of the next samples do not wait
// on the chains, so they fill the chains' waits. The outputs stay in lanes.
template <int kOut>
void InterpStageQuadVec(tReader16* readers, tSvf* states, __m128i* y, const __m128i* fh, const __m128i* f2,
                        __m128i dh, __m128i d2)
{
    tQuadReads reads;
    reads.Plan(readers);
    __m128i P = _mm_setr_epi32(states[0].P, states[1].P, states[2].P, states[3].P);
    __m128i Q = _mm_setr_epi32(states[0].Q, states[1].Q, states[2].Q, states[3].Q);
    __m128i B = _mm_setr_epi32(states[0].B, states[1].B, states[2].B, states[3].B);
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        const __m128i sums =
            SumAcross(reads.Products(i, 0), reads.Products(i, 1), reads.Products(i, 2), reads.Products(i, 3));
        y[i] = SvfStepVec<kOut>(P, Q, B, _mm_srai_epi32(sums, 3), fh[i], f2[i], dh, d2);
    }
    alignas(16) int32_t p[4], q[4], b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(p), P);
    _mm_store_si128(reinterpret_cast<__m128i*>(q), Q);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), B);
    for (int k = 0; k < 4; ++k)
        states[k] = tSvf{p[k], q[k], b[k]};
}

// Lanes of a block to one row per voice.
void LanesToRows(const __m128i* lanes, int32_t* const* rows)
{
    for (uint32_t i = 0; i < kKernelBlock; i += 4) {
        __m128i t[4];
        Transpose4(lanes[i], lanes[i + 1], lanes[i + 2], lanes[i + 3], t);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[k] + i), t[k]);
    }
}

// Whether no lane of `bits` has a bit above the low 15 set: factors Mul15Vec takes.
inline bool FactorsFit(__m128i bits)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(bits, 15), _mm_setzero_si128())) == 0xFFFF;
}

// Four voices' interpolation and first stage: into `lanes` (true) when every factor fits
// the vector form, else into the rows `ys` (false).
template <int kOut>
bool InterpStageQuad(tReader16* readers, tSvf* states, int32_t* const* ys, __m128i* lanes, const int32_t* c0,
                     const uint32_t* cStep, const int32_t* d)
{
    // The cutoff factors of the block, voice k in lane k.
    __m128i fh[kKernelBlock], f2[kKernelBlock];
    const __m128i step =
        _mm_setr_epi32(int32_t(cStep[0]), int32_t(cStep[1]), int32_t(cStep[2]), int32_t(cStep[3]));
    __m128i c = _mm_setr_epi32(c0[0], c0[1], c0[2], c0[3]);
    const __m128i dv = _mm_setr_epi32(d[0], d[1], d[2], d[3]);
    __m128i bits = dv;
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        c = _mm_sub_epi32(c, step);
        const __m128i f = _mm_srai_epi32(c, 16);
        bits = _mm_or_si128(bits, f);
        fh[i] = _mm_slli_epi32(f, 16);
        f2[i] = _mm_add_epi32(f, f);
    }
    if (!FactorsFit(bits)) {
        InterpStageQuadPlain<kOut>(readers, states, ys, c0, cStep, d);
        return false;
    }
    InterpStageQuadVec<kOut>(readers, states, lanes, fh, f2, _mm_slli_epi32(dv, 16), _mm_add_epi32(dv, dv));
    return true;
}

typedef bool (*PFN_STAGE_QUAD)(tReader16*, tSvf*, int32_t* const*, __m128i*, const int32_t*, const uint32_t*,
                               const int32_t*);

PFN_STAGE_QUAD StageQuad(int out)
{
    switch (out) {
    case kOutBand:
        return &InterpStageQuad<kOutBand>;
    case kOutHigh:
        return &InterpStageQuad<kOutHigh>;
    case kOutReject:
        return &InterpStageQuad<kOutReject>;
    default:
        return &InterpStageQuad<kOutLow>;
    }
}

// One voice's part in a group: where its block goes.
struct tGroupJob
{
    uint32_t mode, busPos, start, phase;
    tVoiceRecord* v;
    uint8_t* bus;
    tVoiceBlockOut* hold;
    const tVoiceRegionView* view;
    uint32_t next;
};

// The wide form takes the kernels' reader, filter state and output numbering as they are.
static_assert(int(kOutLow) == kLaneOutLow && int(kOutBand) == kLaneOutBand && int(kOutHigh) == kLaneOutHigh &&
              int(kOutReject) == kLaneOutReject);
static_assert(kLaneBlock == int(kKernelBlock) && kInterpRows16 == 1024 && kOffsetMask16 == 0xFFFFE);

// Four voices of one filter type through the SSE2 form.
void QuadStage(tBlock<true>* b, const tGroupJob* jobs, int32_t (*y)[kKernelBlock])
{
    tReader16 readers[4] = {b[0].rd, b[1].rd, b[2].rd, b[3].rd};
    tSvf states[4] = {b[0].s1, b[1].s1, b[2].s1, b[3].s1};
    int32_t* const ys[4] = {y[0], y[1], y[2], y[3]};
    const int32_t c0[4] = {b[0].c0, b[1].c0, b[2].c0, b[3].c0};
    const uint32_t cStep[4] = {b[0].cStep, b[1].cStep, b[2].cStep, b[3].cStep};
    const int32_t d[4] = {jobs[0].v->wDamping, jobs[1].v->wDamping, jobs[2].v->wDamping, jobs[3].v->wDamping};
    __m128i lanes[kKernelBlock];
    const bool inLanes = StageQuad(OutputOfType(b[0].type))(readers, states, ys, lanes, c0, cStep, d);
    for (uint32_t k = 0; k < 4; ++k) {
        b[k].rd = readers[k];
        b[k].s1 = states[k];
    }
    if (inLanes)
        LanesToRows(lanes, ys);
}

// Four or eight voices of one filter type through the AVX2 form; false (nothing changed)
// when a factor of the block lies outside what its lane products take.
bool WideStage(uint32_t n, tBlock<true>* b, const tGroupJob* jobs, int32_t (*y)[kKernelBlock])
{
    tLaneReader readers[8];
    tLaneFilter states[8];
    int32_t* ys[8];
    int32_t c0[8], d[8];
    uint32_t cStep[8];
    for (uint32_t k = 0; k < n; ++k) {
        const tReader16& r = b[k].rd;
        readers[k] = tLaneReader{r.base, r.window, r.rows, r.phase, r.inc, r.mask};
        states[k] = tLaneFilter{b[k].s1.P, b[k].s1.Q, b[k].s1.B};
        ys[k] = y[k];
        c0[k] = b[k].c0;
        cStep[k] = b[k].cStep;
        d[k] = jobs[k].v->wDamping;
    }
    if (!InterpStageLanesAvx2(OutputOfType(b[0].type), n, readers, states, ys, c0, cStep, d))
        return false;
    for (uint32_t k = 0; k < n; ++k) {
        b[k].rd.phase = readers[k].phase;
        b[k].rd.window = readers[k].window;
        b[k].s1 = tSvf{states[k].P, states[k].Q, states[k].B};
    }
    return true;
}

// `n` (1, 2, 4 or 8) voices that take the grouped kernel, together; four or eight are of
// one filter type. `simd` is the kernel state's level.
void RenderGrouped(tGroupJob* jobs, uint32_t n, uint32_t simd)
{
    tBlock<true> b[8];
    alignas(16) int32_t y[8][kKernelBlock];
    for (uint32_t k = 0; k < n; ++k) {
        b[k].Begin(jobs[k].mode, jobs[k].busPos, jobs[k].start, jobs[k].v, jobs[k].bus, jobs[k].phase,
                   jobs[k].hold, jobs[k].view);
        b[k].out.wide = simd == kSimdAvx2;
        b[k].PrepareOneStage();
    }
    if (n >= 4) {
        if (simd != kSimdAvx2 || !WideStage(n, b, jobs, y))
            for (uint32_t q = 0; q < n; q += 4)
                QuadStage(b + q, jobs + q, y + q);
    } else if (n == 2) {
        StagePair(OutputOfType(b[0].type),
                  OutputOfType(b[1].type))(b[0].rd, b[0].s1, y[0], b[0].c0, b[0].cStep, jobs[0].v->wDamping,
                                           b[1].rd, b[1].s1, y[1], b[1].c0, b[1].cStep, jobs[1].v->wDamping);
    } else {
        InterpTypedStage<true>(b[0].type, b[0].rd, b[0].s1, 3, y[0], b[0].c0, b[0].cStep,
                               jobs[0].v->wDamping);
    }
    for (uint32_t k = 0; k < n; ++k) {
        b[k].EmitOneStage(y[k]);
        jobs[k].next = b[k].Finish(&jobs[k].phase);
    }
}

} // namespace

void InitVoiceKernelState(tVoiceKernelState* state)
{
    memset(state, 0, sizeof(*state));
    state->dwNoise = 0x55555555u;
    state->dwSimdLevel = uint32_t(SimdLevel());
    state->pfnExpressionA = ExpressionFilterA;
    state->pfnExpressionB = ExpressionFilterB;
}

uint32_t RenderVoice(tVoiceKernelState* state, uint32_t mode, uint32_t busPos, uint32_t start,
                     tVoiceRecord* voice, uint8_t* bus, uint32_t* phase, const tVoiceRegionView* view)
{
    return RenderBlock<true>(state, mode, busPos, start, voice, bus, phase, nullptr, view);
}

uint32_t RenderVoiceReference(tVoiceKernelState* state, uint32_t mode, uint32_t busPos, uint32_t start,
                              tVoiceRecord* voice, uint8_t* bus, uint32_t* phase)
{
    return RenderBlock<false>(state, mode, busPos, start, voice, bus, phase, nullptr, nullptr);
}

bool VoiceRendersPaired(const tVoiceRecord* v)
{
    return (v->dwVoiceFlags2 & (kVf2Filter | kVf2Float | kVf2TwoStage)) == kVf2Filter;
}

uint32_t RenderVoiceGroup(tVoiceKernelState* state, uint32_t mode, uint32_t busPos, uint32_t start,
                          tVoiceRecord* first, uint8_t* bus, uint32_t* phase, tVoiceBlockJob* others,
                          uint32_t count, const tVoiceRegionView* view)
{
    tGroupJob jobs[1 + kMaxHeldVoices];
    if (count > kMaxHeldVoices)
        count = kMaxHeldVoices;
    jobs[0] = tGroupJob{mode, busPos, start, *phase, first, bus, nullptr, view, 0};
    for (uint32_t k = 0; k < count; ++k)
        jobs[1 + k] = tGroupJob{others[k].dwMode,
                                0,
                                others[k].dwStart,
                                others[k].dwPhase,
                                others[k].pVoice,
                                nullptr,
                                &others[k].Out,
                                others[k].dwHasView == 1 ? &others[k].View : nullptr,
                                0};
    const uint32_t n = 1 + count;
    // Voices in table order; the grouped kernel takes runs of voices that fit it.
    for (uint32_t k = 0; k < n;) {
        tGroupJob& j = jobs[k];
        if (!VoiceRendersPaired(j.v)) {
            j.next =
                RenderBlock<true>(state, j.mode, j.busPos, j.start, j.v, j.bus, &j.phase, j.hold, j.view);
            ++k;
            continue;
        }
        uint32_t run = 1;
        while (k + run < n && run < 8 && VoiceRendersPaired(jobs[k + run].v))
            ++run;
        // The voices from k on that share the first one's filter type, up to `run`.
        uint32_t same = 1;
        while (same < run && OutputOfType(jobs[k + same].v->dwVoiceFlags2 & kVf2FilterTypes) ==
                                 OutputOfType(j.v->dwVoiceFlags2 & kVf2FilterTypes))
            ++same;
        const uint32_t take = same == 8 && state->dwSimdLevel == kSimdAvx2 ? 8
                              : same >= 4                                  ? 4
                              : run >= 2                                   ? 2
                                                                           : 1;
        RenderGrouped(&jobs[k], take, state->dwSimdLevel);
        k += take;
    }
    for (uint32_t k = 0; k < count; ++k) {
        others[k].Out.dwNextOffset = jobs[1 + k].next;
        others[k].Out.dwPhase = jobs[1 + k].phase;
    }
    *phase = jobs[0].phase;
    return jobs[0].next;
}

void EmitVoiceBlock(const tVoiceBlockOut* out, uint8_t* bus, uint32_t busPos, uint32_t simd)
{
    const bool wide = simd == kSimdAvx2;
    AddBlock<true>(bus, busPos, out->lLeft, false, wide);
    if (out->dwPanned)
        AddBlock<true>(bus + kPairChannelBytes, busPos, out->lRight, out->dwInvert != 0, wide);
}

uint16_t FilterDampingAtFullResonance(uint32_t cutoffIndex)
{
    return kDampingAtFullResonance[cutoffIndex > 127 ? 127 : cutoffIndex];
}

uint16_t ResonanceGain(uint32_t r)
{
    if (r <= 50)
        return 0xFFFF;
    if (r > 127)
        r = 127;
    return uint16_t(65013 - 522 * (r - 51));
}

void UpdateFilterDamping(tVoiceRecord* v, uint32_t cutoffIndex, uint32_t r)
{
    if (r > 127)
        r = 127;
    const uint32_t t1 = FilterDampingAtFullResonance(cutoffIndex);
    v->lDamping = int32_t(0x7FFF - ((r * (0x7FFF - t1)) >> 7));
    memset(v->bRenderWork2 + 2, 0, 4);
    v->wResonanceGain = ResonanceGain(r);
    v->wGain = uint16_t((uint32_t(v->wGainBase) * v->wResonanceGain) >> 16);
}

void UpdateFilterDamping(tVoiceRecord* v, uint32_t cutoffIndex)
{
    tVoiceRegionView region;
    ReadVoiceRegion(v, &region);
    UpdateFilterDamping(v, cutoffIndex, region.bResonance);
}

void GetDspLayout(uint32_t d[kDspLayoutWords])
{
    d[0] = 8;
    d[1] = kKernelBlock;
    d[3] = 0;
    d[4] = 16;
    d[5] = 20;
    d[6] = uint32_t(sizeof(tStripRecord));
    d[8] = uint32_t(sizeof(tVoiceRecord));
}

bool DspLayoutMatches(const uint32_t d[kDspLayoutWords])
{
    return d[0] == 8 && d[1] == kKernelBlock && d[4] == 16 && d[5] == 20 && d[6] == sizeof(tStripRecord) &&
           d[8] == sizeof(tVoiceRecord);
}

void AddScratchNoise(tVoiceKernelState* state, int32_t* scratch, uint32_t count)
{
    uint32_t s = state->dwNoise;
    for (uint32_t i = 0; i < count; ++i) {
        const bool carry = (s & 0x80000000u) != 0;
        s <<= 1;
        if (carry)
            s ^= 0x1D872B41u;
        scratch[i] = Wrap(int64_t(scratch[i]) + (int32_t(s) >> 24));
    }
    state->dwNoise = s;
}
