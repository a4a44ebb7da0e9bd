/*
 * Filters one block of 32 fixed-point samples of a voice in place, with up to two instances per
 * voice. RunInstance gets four target coefficients, from the channel's controllers or from the
 * voice's curves by pitch (A) or by a gliding index (B), then runs the network, which ramps to
 * them over the block. A sample passes lane 0, one sample later lane 1, then four chained all-pass
 * stages and, with both instances on, a low-pass pair. State, coefficients and glide stay in the
 * voice record, so a voice's blocks must run in order, once each.
 */
#include "engine/core/dsp/ExpressionFilter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kNeutral[4] = {1.0f, 0.3203125f, 0.6953125f, 1.0f};
constexpr float kLeak[4] = {0.9999f, 0.9999f, 0.0f, 0.0f};
constexpr float kLaneMask[4] = {1.0f, 1.0f, 0.0f, 0.0f};
constexpr float kAp1 = 0.84375f, kAp2 = 0.6875f;
// For a constant input of 1 a stage settles at 0.98 / (0.98 + 1 - 0.9999), about 0.9999, so the
// leak hardly changes the level.
constexpr float kLowCoef = 0.98f, kLowLeak = 0.9999f;
constexpr float kInScale = 1.0f / 268435456.0f; // 2^-28
constexpr float kOutScale = 268435456.0f;
constexpr float kRampFactor = 1.0f / 32.0f;
// Times 8192 these are 6502 and 10321, the 0x1966 and 0x2851 that ExpressionTargetA branches on;
// they must change together, or the curve jumps where its segments meet.
constexpr float kThirdDown = 0.79370111f, kThirdUp = 1.2598877f;

// Working vectors of an instance in fFilterState: gain (lane 0 the current C0), C rotated,
// the controller coefficient, the per-sample step.
struct tWork
{
    float* gain;
    float* rot;
    float* c3;
    float* ramp;
};
tWork WorkOf(tVoiceRecord* v, int instance)
{
    float* f = v->fFilterState + 16 * instance;
    return {f, f + 4, f + 8, f + 12};
}

// Interpolates from p (at a) to q (at b); a may lie above b. With r = 0.9, a = 1 and b = 0.7937, t
// is about 0.485. Nothing clamps t, so a caller that must not run past q has to check r first.
void Lerp(const float* p, const float* q, float r, float a, float b, float* out)
{
    // Equal ends would divide by zero: the far end is taken.
    if (!(b != a)) {
        memcpy(out, q, 16);
        return;
    }
    const float t = (r - a) / (b - a);
    for (int i = 0; i < 4; ++i)
        out[i] = p[i] + (q[i] - p[i]) * t;
}

// Targets from four 7-bit controller rows of the voice's channel. The first three map 0..127 to
// 1/128..1. The fourth is the input gain: 63 gives 1 and so does 64 in both instances, so the
// halves meet there, while 127 gives 4.9375 in A and 7.3 in B. Without a channel block the rows
// count as 0.
void ControllerTarget(const tVoiceRecord* v, bool instanceA, float t[4])
{
    const tChannelRows* rows = reinterpret_cast<const tChannelRows*>(v->pChannelBlock);
    const uint32_t ch = v->wChannel & 15u;
    uint32_t row[4] = {0, 0, 0, 0};
    if (rows)
        for (int i = 0; i < 4; ++i)
            row[i] = rows->bGeneral1[i][ch] & 0x7Fu;
    for (int i = 0; i < 3; ++i)
        t[i] = float(row[i] + 1) / 128.0f;
    if (row[3] < 64)
        t[3] = float(row[3] + 1) / 64.0f;
    else
        t[3] = instanceA ? float(int32_t(row[3]) - 48) / 16.0f : float(int32_t(row[3]) - 54) * 0.1f;
}

// Both instances share this one record, so each loads it whole, changes its own fields and stores
// it back; a fresh record would wipe the other's.
tExpressionGlide LoadGlide(const tVoiceRecord* v)
{
    tExpressionGlide g;
    memcpy(&g, v->bFilterVectors, sizeof(g));
    return g;
}
void StoreGlide(tVoiceRecord* v, const tExpressionGlide& g)
{
    memcpy(v->bFilterVectors, &g, sizeof(g));
}

int32_t ToFixed(float o)
{
    // The upper bound is the largest float below 2^31. Past it the conversion would return the
    // most negative integer and turn a positive peak into a negative one. With 1.0 = 2^28 there is
    // room up to about 8.
    const float s = std::min(2147483520.0f, std::max(-2147483648.0f, o * kOutScale));
    return _mm_cvtss_si32(_mm_set_ss(s));
}

// A state that went non-finite (it cannot from finite input, but a damaged set could
// hold anything) starts again from rest.
void Recover(tExpressionState* s)
{
    if (std::isfinite(s->fOut) && std::isfinite(s->vCoef[0]) && std::isfinite(s->vCoef[3]))
        return;
    memset(s, 0, sizeof(*s));
    // The next block ramps from the neutral coefficients, not from silence.
    memcpy(s->vCoef, kNeutral, sizeof(kNeutral));
}

// The working vectors keep the block's last coefficients: C0 as the gain's lane 0, C
// rotated, C3.
void StoreWork(const tWork& w, const float c[4])
{
    // Lanes 1 to 3 of gain are left alone: both versions of the network read them as the fixed
    // gains of those lanes.
    w.gain[0] = c[0];
    w.rot[0] = c[1];
    w.rot[1] = c[2];
    w.rot[2] = c[3];
    w.rot[3] = c[0];
    w.c3[0] = c[3];
}

// One block of the network, lane by lane.
void RunReference(tExpressionState* s, const tWork& w, const float target[4], bool lowPass, int32_t* scratch)
{
    float c[4], ramp[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = s->vCoef[i];
        // The step is added before each sample is filtered, so the last of the 32 samples runs at
        // the target: from 0.5 to 1.0 the step is 0.015625.
        ramp[i] = (target[i] - c[i]) * kRampFactor;
        w.ramp[i] = ramp[i];
    }
    float y = s->fOut;
    for (uint32_t n = 0; n < 32; ++n) {
        for (int i = 0; i < 4; ++i)
            c[i] += ramp[i];
        const float gain[4] = {c[0], w.gain[1], w.gain[2], w.gain[3]};
        const float rot[4] = {c[1], c[2], c[3], c[0]};
        // Lane 0 takes the new sample scaled by C3; the other lanes take lane 0's output of the
        // sample before, which for the first sample is the fOut kept from the last block.
        const float x[4] = {float(scratch[n]) * kInScale * c[3], y, y, y};
        float p1[4], p2[4], p3[4], p4[4], p5[4], e[4], yy[4];
        for (int i = 0; i < 4; ++i) {
            // Must be taken before vPole1 is replaced below, as the fifth stage works on this
            // difference.
            s->vInputDiff[i] = x[i] - s->vPole1[i];
            s->vInput[i] = x[i];
            p1[i] = (x[i] - s->vPole1[i]) * gain[i] + s->vPole1[i] * kLeak[i];
            p2[i] = (p1[i] - s->vPole3[i]) * rot[i] + s->vPole3[i] * kLeak[i];
            p3[i] = (p2[i] - s->vPole4[i]) * gain[i] + s->vPole4[i] * kLeak[i];
            p4[i] = (p3[i] - x[i]) * gain[i] + x[i] * kLeak[i];
            p5[i] = (p4[i] - s->vInputDiff[i]) * rot[i] + s->vInputDiff[i] * kLeak[i];
            s->vPole1[i] = p1[i];
            s->vPole2[i] = p2[i];
            s->vPole3[i] = p4[i];
            s->vPole4[i] = p5[i];
            e[i] = p5[i] * kLaneMask[i];
            yy[i] = (e[i] - x[i]) + (s->vEcho[i] - x[i]);
            s->vEcho[i] = e[i];
        }
        // Lane 0 becomes the feedback for the next sample; lane 1 feeds the all-pass chain.
        y = yy[0];
        // Collected before the loop overwrites vApOut, so each stage gets what the stage before it
        // gave one sample ago.
        const float in[4] = {yy[1], s->vApOut[0], s->vApOut[1], s->vApOut[2]};
        for (int i = 0; i < 4; ++i) {
            // A second-order all-pass: the output weights are the feedback weights in reverse
            // order, so it shifts phase and keeps the level.
            const float u = in[i] + kAp1 * s->vAp1[i] - kAp2 * s->vAp2[i];
            const float out = kAp2 * u - kAp1 * s->vAp1[i] + s->vAp2[i];
            s->vAp2[i] = s->vAp1[i];
            s->vAp1[i] = u;
            s->vApOut[i] = out;
        }
        float o = s->vApOut[3];
        if (lowPass) {
            s->vLowB[0] = (o - s->vLowB[0]) * kLowCoef + s->vLowB[0] * kLowLeak;
            s->vLowA[0] = (s->vLowB[0] - s->vLowA[0]) * kLowCoef + s->vLowA[0] * kLowLeak;
            o = s->vLowA[0];
        }
        scratch[n] = ToFixed(o);
    }
    s->fOut = y;
    memcpy(s->vCoef, c, sizeof(c));
    StoreWork(w, c);
    Recover(s);
}

// The same block with the four lanes in one register.
void RunSse2(tExpressionState* s, const tWork& w, const float target[4], bool lowPass, int32_t* scratch)
{
    const __m128 leak = _mm_loadu_ps(kLeak), mask = _mm_loadu_ps(kLaneMask);
    const __m128 a1 = _mm_set1_ps(kAp1), a2 = _mm_set1_ps(kAp2);
    __m128 c = _mm_loadu_ps(s->vCoef);
    const __m128 ramp = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(target), c), _mm_set1_ps(kRampFactor));
    _mm_storeu_ps(w.ramp, ramp);
    __m128 pole1 = _mm_loadu_ps(s->vPole1), pole2 = _mm_loadu_ps(s->vPole2);
    __m128 pole3 = _mm_loadu_ps(s->vPole3), pole4 = _mm_loadu_ps(s->vPole4);
    __m128 input = _mm_loadu_ps(s->vInput), inputDiff = _mm_loadu_ps(s->vInputDiff);
    __m128 ap1 = _mm_loadu_ps(s->vAp1), ap2 = _mm_loadu_ps(s->vAp2), apOut = _mm_loadu_ps(s->vApOut);
    __m128 echo = _mm_loadu_ps(s->vEcho);
    __m128 gainRest = _mm_loadu_ps(w.gain);
    float y = s->fOut;
    float lowB = s->vLowB[0], lowA = s->vLowA[0];
    for (uint32_t n = 0; n < 32; ++n) {
        c = _mm_add_ps(c, ramp);
        // Lane 0 follows the ramp, lanes 1 to 3 keep the stored gains.
        const __m128 gain = _mm_move_ss(gainRest, c);
        const __m128 rot = _mm_shuffle_ps(c, c, _MM_SHUFFLE(0, 3, 2, 1));
        const float x0 =
            float(scratch[n]) * kInScale * _mm_cvtss_f32(_mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3)));
        // _mm_set_ps lists the highest lane first, so x0 lands in lane 0.
        const __m128 x = _mm_set_ps(y, y, y, x0);
        inputDiff = _mm_sub_ps(x, pole1);
        input = x;
        const __m128 p1 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, pole1), gain), _mm_mul_ps(pole1, leak));
        const __m128 p2 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(p1, pole3), rot), _mm_mul_ps(pole3, leak));
        const __m128 p3 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(p2, pole4), gain), _mm_mul_ps(pole4, leak));
        const __m128 p4 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(p3, x), gain), _mm_mul_ps(x, leak));
        const __m128 p5 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(p4, inputDiff), rot), _mm_mul_ps(inputDiff, leak));
        pole1 = p1;
        pole2 = p2;
        pole3 = p4;
        pole4 = p5;
        const __m128 e = _mm_mul_ps(p5, mask);
        const __m128 yy = _mm_add_ps(_mm_sub_ps(e, x), _mm_sub_ps(echo, x));
        echo = e;
        y = _mm_cvtss_f32(yy);
        // (Y1, ApOut0, ApOut1, ApOut2): the lanes chained with one sample of delay.
        const __m128 y1 = _mm_shuffle_ps(yy, yy, _MM_SHUFFLE(1, 1, 1, 1));
        // Shifting by 4 bytes moves each lane up by one and frees lane 0 for Y1.
        const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(apOut), 4));
        const __m128 in = _mm_move_ss(shifted, y1);
        const __m128 u = _mm_sub_ps(_mm_add_ps(in, _mm_mul_ps(a1, ap1)), _mm_mul_ps(a2, ap2));
        const __m128 out = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(a2, u), _mm_mul_ps(a1, ap1)), ap2);
        ap2 = ap1;
        ap1 = u;
        apOut = out;
        float o = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 3, 3, 3)));
        if (lowPass) {
            lowB = (o - lowB) * kLowCoef + lowB * kLowLeak;
            lowA = (lowB - lowA) * kLowCoef + lowA * kLowLeak;
            o = lowA;
        }
        scratch[n] = ToFixed(o);
    }
    // The registers hold the only current state until here, and Recover reads the record, so the
    // stores must come first.
    _mm_storeu_ps(s->vPole1, pole1);
    _mm_storeu_ps(s->vPole2, pole2);
    _mm_storeu_ps(s->vPole3, pole3);
    _mm_storeu_ps(s->vPole4, pole4);
    _mm_storeu_ps(s->vInput, input);
    _mm_storeu_ps(s->vInputDiff, inputDiff);
    _mm_storeu_ps(s->vAp1, ap1);
    _mm_storeu_ps(s->vAp2, ap2);
    _mm_storeu_ps(s->vApOut, apOut);
    _mm_storeu_ps(s->vEcho, echo);
    _mm_storeu_ps(s->vCoef, c);
    s->vLowB[0] = lowB;
    s->vLowA[0] = lowA;
    s->fOut = y;
    float cs[4];
    _mm_storeu_ps(cs, c);
    StoreWork(w, cs);
    Recover(s);
}

} // namespace

tExpressionState* ExpressionState(tVoiceRecord* v, int instance)
{
    // Each instance has 256 bytes. In the first, the bytes from kVoiceResonanceSlot (252) hold the
    // voice's resonance word and its mark, so tExpressionState must end before them: Recover
    // clears its whole size.
    return reinterpret_cast<tExpressionState*>(v->bWorkArea + 256 * instance);
}

// Picks A's coefficients by playback pitch, where index 8192 is the unshifted wave: neutral there,
// through up1 or down1 at the third, to up2 or down2 at the voice's own breakpoints and beyond.
void ExpressionTargetA(tVoiceRecord* v, float t[4])
{
    if (v->dwExpressionFlags & 0x8) {
        ControllerTarget(v, true, t);
        return;
    }
    const auto* dr = static_cast<const tDimRegionRecord*>(v->pDimRegion);
    const tParamBlock* params = dr ? (dr->pParamsK ? dr->pParamsK : dr->pParams) : nullptr;
    // The fallback also keeps the division below from a zero rate.
    const uint64_t waveRate = params && params->dwSampleRate ? params->dwSampleRate : 48000;
    const uint64_t engineRate = v->pEngine ? v->pEngine->dwSampleRate : 44100;
    const uint64_t product = engineRate * v->dwPhaseInc;
    // With equal rates an increment of 4096 gives 4097, so r is about 0.5. A product over 32 bits,
    // at 48000 from an increment of 89479 on, is divided with its low 3 bits dropped and gives a
    // multiple of 8.
    const uint32_t x = product <= 0xFFFFFFFFu ? uint32_t(product / waveRate + 1)
                                              : uint32_t(((product >> 3) / waveRate) << 3);
    tExpressionGlide g = LoadGlide(v);
    g.dwDefIndexA = x;
    StoreGlide(v, g);
    const float r = float(x) / 8192.0f;
    const float* up1 = v->fExpression;
    const float* up2 = v->fExpression + 4;
    const float* down1 = v->fExpression + 8;
    const float* down2 = v->fExpression + 12;
    if (x < 0x2000 && x > 0x1966) {
        Lerp(kNeutral, down1, r, 1.0f, kThirdDown, t);
    } else if (x <= 0x1966) {
        // At or below the breakpoint the far curve is held, since Lerp would run on past it.
        if (float(x) <= std::round(v->fBpLow * 8192.0f))
            memcpy(t, down2, 16);
        else
            Lerp(down1, down2, r, kThirdDown, v->fBpLow, t);
    } else if (x < 0x2851) {
        Lerp(kNeutral, up1, r, 1.0f, kThirdUp, t);
    } else if (float(x) >= std::round(v->fBpHigh * 8192.0f)) {
        memcpy(t, up2, 16);
    } else {
        Lerp(up1, up2, r, kThirdUp, v->fBpHigh, t);
    }
}

// Picks B's coefficients by an index that glides to its target in 64 calls, so it must run once
// per block. A step of 100 moves by 100 >> 6 = 1 per call, 64 in all, and the call after that sets
// the target itself, which makes up the remainder.
void ExpressionTargetB(tVoiceRecord* v, float t[4])
{
    if (v->dwExpressionFlags & 0x8) {
        ControllerTarget(v, false, t);
        return;
    }
    tExpressionGlide g = LoadGlide(v);
    const uint32_t target = v->dwDefGlideTarget;
    if (target != v->dwDefGlideLast) {
        // A target that changes in mid-glide starts from the value reached so far, so the index
        // does not jump.
        const int32_t from = int32_t(g.dwDefGlideCount ? v->dwDefGlideNow : v->dwDefGlideLast);
        g.lDefGlideStep = (int32_t(target) - from) >> 6;
        v->dwDefGlideNow = uint32_t(int32_t(v->dwDefGlideNow) + g.lDefGlideStep);
        g.dwDefGlideCount = 63;
        v->dwDefGlideLast = target;
    } else if (g.dwDefGlideCount) {
        --g.dwDefGlideCount;
        v->dwDefGlideNow = uint32_t(int32_t(v->dwDefGlideNow) + g.lDefGlideStep);
    } else {
        v->dwDefGlideNow = target;
    }
    // Keeps r below 2, so the high curve is approached and never passed.
    v->dwDefGlideNow = uint32_t(std::min(16256, std::max(0, int32_t(v->dwDefGlideNow))));
    g.dwDefIndexB = v->dwDefGlideNow;
    StoreGlide(v, g);
    const float r = float(g.dwDefIndexB) / 8192.0f;
    const float* high = v->fExpression + 16;
    const float* mid = v->fExpression + 20;
    const float* low = v->fExpression + 24;
    // Index 8192 gives the mid curve; 12288 gives r = 1.5, halfway to high.
    if (g.dwDefIndexB < 8192)
        Lerp(mid, low, r, 1.0f, 1.0f / 8192.0f, t);
    else
        Lerp(mid, high, r, 1.0f, 2.0f, t);
}

namespace {
void RunInstance(tVoiceRecord* v, int instance, bool sse2, int32_t* scratch)
{
    // The target is worked out before the network runs, and for B that also moves the glide on.
    float t[4];
    if (instance == 0)
        ExpressionTargetA(v, t);
    else
        ExpressionTargetB(v, t);
    // The low-pass pair runs when both instances do.
    const bool lowPass = (v->dwExpressionFlags & (instance == 0 ? kExprFilterB : kExprFilterA)) != 0;
    (sse2 ? RunSse2 : RunReference)(ExpressionState(v, instance), WorkOf(v, instance), t, lowPass, scratch);
}
} // namespace

void ExpressionFilterA(tVoiceRecord* v, int32_t* scratch)
{
    RunInstance(v, 0, true, scratch);
}

void ExpressionFilterB(tVoiceRecord* v, int32_t* scratch)
{
    RunInstance(v, 1, true, scratch);
}

// Advances the same voice state as the SSE2 version, so comparing the two takes a copy of the
// voice and of the block for each.
void ExpressionFilterAReference(tVoiceRecord* v, int32_t* scratch)
{
    RunInstance(v, 0, false, scratch);
}

void ExpressionFilterBReference(tVoiceRecord* v, int32_t* scratch)
{
    RunInstance(v, 1, false, scratch);
}
