#include "engine/core/dsp/VoiceKernels.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "engine/core/VoiceRegionView.h"
#include "engine/core/dsp/InterpTables.h"

namespace {

// Damping at full resonance, by cutoff index (Q15).
const uint16_t kDampingAtFullResonance[128] = {
    883,   972,   1074,  1181,  1288,  1389,  1480,  1565,  1648,  1738,  1838,  1947,  2063,
    2183,  2306,  2425,  2537,  2639,  2727,  2806,  2868,  2923,  2975,  3033,  3106,  3188,
    3276,  3361,  3436,  3496,  3541,  3579,  3621,  3684,  3764,  3868,  3984,  4104,  4226,
    4333,  4433,  4522,  4608,  4695,  4778,  4864,  4946,  5028,  5108,  5185,  5261,  5332,
    5408,  5476,  5546,  5613,  5678,  5747,  5807,  5872,  5931,  5991,  6052,  6109,  6167,
    6221,  6278,  6335,  6392,  6447,  6495,  6547,  6585,  6628,  6672,  6724,  6794,  6868,
    6959,  7050,  7145,  7239,  7324,  7404,  7477,  7553,  7625,  7700,  7774,  7840,  7913,
    7970,  8032,  8093,  8157,  8237,  8314,  8404,  8492,  8582,  8671,  8754,  8833,  8904,
    8980,  9050,  9121,  9192,  9257,  9335,  9396,  9467,  9531,  9589,  9647,  9694,  9746,
    9800,  9869,  9951,  10042, 10137, 10217, 10284, 10308, 10319, 10327, 10333};

// ---------------------------------------------------------------------------------
// Fixed-point helpers. Sums wrap as 32-bit registers do; products with a Q15 factor are
// exact in 64 bits and kept to 32.

inline int32_t Wrap(int64_t x) { return int32_t(uint32_t(uint64_t(x))); }

inline int32_t Sat(int64_t x)
{
    return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : int32_t(x);
}

inline int32_t Mul15(int32_t a, int32_t q15) { return Wrap((int64_t(a) * q15) >> 15); }
inline int32_t Mul15Sat(int32_t a, int32_t q15) { return Sat((int64_t(a) * q15) >> 15); }
inline int32_t Double(int32_t x) { return Sat(int64_t(x) * 2); }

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

enum eFilterOut { kOutLow, kOutBand, kOutHigh, kOutReject, kOutNewLow };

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
    switch (kOut) {
    case kOutLow: return lowOut;
    case kOutBand: return bandOut;
    case kOutHigh: return Wrap(-int64_t(h));
    case kOutReject: return Wrap(int64_t(lowOut) + h);
    default: return p;
    }
}

// One filter stage over a block: x = in >> shift, the cutoff factor ramping down from
// c0 by cStep per sample, damping d (Q15). `out` may be `in`.
template <int kOut>
void RunStage(tSvf& s, const int32_t* in, int shift, int32_t* out, int32_t c0, uint32_t cStep,
              int32_t d)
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

    template <bool kSimd>
    int32_t Next()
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
template <bool kSimd, int kOut>
void InterpStage(tReader16& rd, tSvf& s, int shift, int32_t* out, int32_t c0, uint32_t cStep,
                 int32_t d)
{
    int32_t P = s.P, Q = s.Q, B = s.B;
    uint32_t c = uint32_t(c0);
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        c -= cStep;
        const int32_t sum = rd.template Next<kSimd>();
        out[i] = SvfStep<kOut>(P, Q, B, sum >> shift, int32_t(c) >> 16, d);
    }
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

constexpr uint32_t kFilterTypes = kVf2LowPass | kVf2BandPass | kVf2HighPass | kVf2BandReject;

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
// Saturating addition of a block into a bus channel.

template <bool kSimd>
void AddBlock(uint8_t* channel, uint32_t pos, const int32_t* v, bool subtract)
{
    pos &= 2047;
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
            _mm_storeu_si128(dst + i / 4, _mm_or_si128(_mm_and_si128(over, limit),
                                                       _mm_andnot_si128(over, sum)));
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
    const __m128i over =
        _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, sum));
}

// q holds each lane's factor in both of its 16-bit halves.
inline __m128i Mul15Vec(__m128i a, __m128i q)
{
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i lo = _mm_mullo_epi16(a, q);
    const __m128i hiU = _mm_mulhi_epu16(a, q);
    const __m128i hiS = _mm_mulhi_epi16(a, q);
    const __m128i lowPart = _mm_or_si128(_mm_and_si128(lo, low16), _mm_slli_epi32(hiU, 16));
    const __m128i highPart = _mm_or_si128(_mm_srli_epi32(lo, 16), _mm_andnot_si128(low16, hiS));
    return _mm_add_epi32(_mm_add_epi32(highPart, highPart), _mm_srli_epi32(lowPart, 15));
}

inline int32_t ScaleOne(int32_t a, int32_t q, int doublings)
{
    int32_t r = Mul15Sat(a, q);
    for (int k = 0; k < doublings; ++k)
        r = Double(r);
    return r;
}

// out[i] = Double^doublings((a[i] x q[i]) >> 15); `q` null uses `p` for every sample.
template <bool kSimd>
void ScaleBlock(const int32_t* a, const int32_t* q, int32_t p, int doublings, int32_t* out)
{
    bool vector = kSimd;
    if (vector) {
        if (q) {
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                vector &= uint32_t(q[i]) <= 0x7FFF;
        } else {
            vector = uint32_t(p) <= 0x7FFF;
        }
    }
    if (!vector) {
        for (uint32_t i = 0; i < kKernelBlock; ++i)
            out[i] = ScaleOne(a[i], q ? q[i] : p, doublings);
        return;
    }
    const __m128i pv = _mm_set1_epi32(p | p << 16);
    for (uint32_t i = 0; i < kKernelBlock; i += 4) {
        __m128i qv = pv;
        if (q) {
            qv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            qv = _mm_or_si128(qv, _mm_slli_epi32(qv, 16));
        }
        __m128i r = Mul15Vec(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), qv);
        for (int k = 0; k < doublings; ++k)
            r = SatAddVec(r, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
}

// Where a block goes: one channel, or panned into the pair with the right channel
// subtracted when the region inverts it.
template <bool kSimd>
struct tEmit
{
    uint8_t* bus;
    uint32_t pos;
    bool panned;
    bool invert;
    int32_t panL, panR;

    void Single(const int32_t* v) const { AddBlock<kSimd>(bus, pos, v, false); }
    void Pair(const int32_t* l, const int32_t* r) const
    {
        AddBlock<kSimd>(bus, pos, l, false);
        AddBlock<kSimd>(bus + kPairChannelBytes, pos, r, invert);
    }
    // One-stage filter scaling: single out, panned 2 x (out x pan).
    void Filtered(const int32_t* o) const
    {
        if (!panned)
            return Single(o);
        alignas(16) int32_t l[kKernelBlock], r[kKernelBlock];
        ScaleBlock<kSimd>(o, nullptr, panL, 1, l);
        ScaleBlock<kSimd>(o, nullptr, panR, 1, r);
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
        ScaleBlock<kSimd>(d, nullptr, panL, 3, l);
        ScaleBlock<kSimd>(d, nullptr, panR, 3, r);
        Pair(l, r);
    }
};

template <bool kSimd>
uint32_t RenderBlock(tVoiceKernelState* ks, uint32_t mode, uint32_t busPos, uint32_t start,
                     tVoiceRecord* v, uint8_t* bus, uint32_t* phaseIo)
{
    const uint32_t flags = v->dwVoiceFlags2;
    const bool isFloat = (flags & kVf2Float) != 0;
    const bool filter = (flags & kVf2Filter) != 0;
    const uint32_t expr = v->dwExpressionFlags & (kExprFilterA | kExprFilterB);

    v->dwBlockLeft = kKernelBlock;
    const uint32_t inc =
        (flags & kVf2Starved) ? 0 : uint32_t((uint64_t(v->dwPitchRate) * v->dwRateFactor) >> 23);
    v->dwPhaseInc = inc;
    v->qwGainStep = uint64_t(uint32_t(v->lEg1GainStep)) << 32;
    v->qwCutoffStep = uint64_t(uint32_t(v->lEg2GainStep)) << 32;
    // Windows that run past the end of the ring read its first samples from the guard.
    if (v->pStreamRing && v->dwRingBytes)
        memcpy(v->pStreamRing + v->dwRingBytes, v->pStreamRing, isFloat ? 32 : 16);

    tVoiceRegionView region;
    ReadVoiceRegion(v, &region);
    tEmit<kSimd> out;
    out.bus = bus;
    out.pos = busPos;
    out.panned = (mode & kRenderModePanned) != 0;
    out.invert = out.panned && (region.dwFlags & kRegionInvertRight);
    out.panL = v->wPanLeftNow;
    out.panR = v->wPanRightNow;

    // 1. Interpolation of the block (16-bit voices with a filter interpolate in their
    // first filter stage).
    const uint32_t mask = v->dwPhaseMask;
    alignas(16) int32_t isum[kKernelBlock];
    alignas(16) float fsum[kKernelBlock];
    tReader16 rd;
    if (!isFloat) {
        rd.base = v->pSampleBase;
        rd.window = rd.base + (start & v->dwRingMask);
        rd.rows = InterpTable16(ChooseInterpTable(inc));
        rd.phase = *phaseIo;
        rd.inc = inc;
        rd.mask = mask;
        v->pInterpTable = rd.rows;
        if (!filter)
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                isum[i] = rd.template Next<kSimd>();
    } else {
        const uint8_t* base = v->pSampleBase;
        const float* rows = InterpTableFloat();
        v->pInterpTable = rows;
        const uint8_t* window = base + (start & kOffsetMaskFloat);
        uint32_t phase = *phaseIo;
        for (uint32_t i = 0; i < kKernelBlock; ++i) {
            const float* row = rows + ((phase >> 1) & (kInterpRowsFloat - 1)) * kInterpTaps;
            fsum[i] = kSimd ? DotFloatSimd(window, row) : DotFloatPlain(window, row);
            phase = (phase + inc) & mask;
            window = base + ((phase >> 11) & kOffsetMaskFloat);
        }
        rd.phase = phase;
    }

    // 2. The gain ramp: g steps down by the gain step before each sample.
    const int32_t g0 = v->lEg1Gain;
    const uint32_t gStep = uint32_t(v->lEg1GainStep);
    alignas(16) int32_t gain[kKernelBlock];     // the whole gain of each sample
    alignas(16) int32_t factor[kKernelBlock];   // its upper 16 bits
    for (uint32_t i = 0; i < kKernelBlock; ++i) {
        gain[i] = int32_t(uint32_t(g0) - (i + 1) * gStep);
        factor[i] = gain[i] >> 16;
    }
    const int32_t c0 = v->lEg2Gain;
    const uint32_t cStep = uint32_t(v->lEg2GainStep);
    const uint32_t type = flags & kFilterTypes;
    const bool twoStage = filter && (flags & kVf2TwoStage);

    tSvf s1, s2;
    s1.Load(v->qwLow, v->qwLowPrev, v->qwBand);
    s2.Load(v->qwLow2, v->qwLowPrev2, v->qwBand2);
    int32_t* scratch = ks->lScratch;
    alignas(16) int32_t y[kKernelBlock];
    alignas(16) int32_t r[kKernelBlock];

    // 3. Filter and output by path.
    if (!isFloat) {
        if (!filter) {
            alignas(16) int32_t m[kKernelBlock];
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                m[i] = int32_t(int16_t(uint32_t(isum[i]) >> 16)) * factor[i];
            if (out.panned) {
                ScaleBlock<kSimd>(m, nullptr, out.panL, 0, y);
                ScaleBlock<kSimd>(m, nullptr, out.panR, 0, r);
                out.Pair(y, r);
            } else {
                for (uint32_t i = 0; i < kKernelBlock; ++i)
                    y[i] = m[i] >> 1;
                out.Single(y);
            }
        } else if (!twoStage) {
            if (DampingFollowsCutoff(v))
                UpdateFilterDamping(v, CutoffIndex(c0), region.bResonance);
            InterpTypedStage<kSimd>(type, rd, s1, 3, y, c0, cStep, v->wDamping);
            ScaleBlock<kSimd>(y, factor, 0, 1, y);
            out.Filtered(y);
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

    if (filter) {
        s1.Store(&v->qwLow, &v->qwLowPrev, &v->qwBand);
        s2.Store(&v->qwLow2, &v->qwLowPrev2, &v->qwBand2);
        v->lEg2Gain = int32_t(uint32_t(c0) - kKernelBlock * cStep);
    }
    v->lEg1Gain = gain[kKernelBlock - 1];
    v->dwBlockLeft = 0;
    v->dwPhase = rd.phase;
    *phaseIo = rd.phase;
    return isFloat ? (rd.phase >> 11) & kOffsetMaskFloat : (rd.phase >> 12) & kOffsetMask16;
}

} // namespace

void InitVoiceKernelState(tVoiceKernelState* state)
{
    memset(state, 0, sizeof(*state));
    state->dwNoise = 0x55555555u;
}

uint32_t RenderVoice(tVoiceKernelState* state, uint32_t mode, uint32_t busPos, uint32_t start,
                     tVoiceRecord* voice, uint8_t* bus, uint32_t* phase)
{
    return RenderBlock<true>(state, mode, busPos, start, voice, bus, phase);
}

uint32_t RenderVoiceReference(tVoiceKernelState* state, uint32_t mode, uint32_t busPos,
                              uint32_t start, tVoiceRecord* voice, uint8_t* bus, uint32_t* phase)
{
    return RenderBlock<false>(state, mode, busPos, start, voice, bus, phase);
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
    return d[0] == 8 && d[1] == kKernelBlock && d[4] == 16 && d[5] == 20 &&
           d[6] == sizeof(tStripRecord) && d[8] == sizeof(tVoiceRecord);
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
