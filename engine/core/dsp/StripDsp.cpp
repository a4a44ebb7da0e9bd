#include "engine/core/dsp/StripDsp.h"

#include <emmintrin.h>

#include <cstring>

#include "engine/core/midi/ControllerBindings.h"

namespace {

// Slot modes of a parameter slot's byte 0 (the controller reading of the MIDI
// processor): a 7-bit value clamped to the range, or a 14-bit value scaled into it.
constexpr uint8_t kSlotSevenBit = 0x01;
constexpr uint8_t kSlotClamp = 0x10;
constexpr uint8_t kSlotScale = 0x20;

// Defaults of bands 0-3: high shelf 11840 Hz, peaking 3520 Hz and 440 Hz, low shelf
// 110 Hz, all switched off.
constexpr uint32_t kDefaultFreq[4] = {114, 93, 57, 33};
constexpr uint32_t kDefaultBandwidth[4] = {12, 6, 6, 12};
constexpr uint8_t kDefaultType[4] = {kEqBandHighShelf | 0x80, kEqBandPeaking | 0x80, kEqBandPeaking | 0x80,
                                     kEqBandLowShelf | 0x80};
constexpr uint32_t kEqFreqMaxValue = 124;
constexpr uint8_t kBandOffBit = 0x40;

// Compressor reset values.
constexpr float kDetectorRise = 0.99621445f;
constexpr float kDetectorFall = 0.0037855301f;
constexpr float kDefaultAttack = 0.0037855301f;
constexpr uint32_t kDefaultRatio = 115;
constexpr uint32_t kDefaultAttackMs = 10;
constexpr uint32_t kDefaultReleaseMs = 150;
constexpr float kEnvelopeFloor = 1e-8f;
constexpr float kMakeUpSmoothing = 0.1f;
constexpr uint32_t kDynModeBits = kDynCompressorOn | kDynAutoMakeUp;

// Stage outputs below the smallest normal float become zero, so a decaying tail never
// runs on denormals; normal values pass exactly, so an identity stage leaves its lane
// bit for bit as it was.
constexpr float kSmallestNormal = 1.17549435e-38f;

void SetSlot(tParamSlot& s, uint32_t value, uint32_t lo, uint32_t hi, uint8_t mode, bool full)
{
    s.dwValue = value;
    if (full) {
        s.dwMinimum = lo;
        s.dwMaximum = hi;
        s.bBinding = kParamSlotFull;
        s.bValue = mode;
    } else {
        s.bBinding = uint8_t(s.bBinding | kParamSlotFull);
        s.bValue = uint8_t((s.bValue & kBindSecondKey) | mode);
    }
}

void Fill4(float (&v)[4], float x)
{
    v[0] = v[1] = v[2] = v[3] = x;
}

void IdentityStage(tStripDspGroup& g, uint32_t stage, uint32_t lane)
{
    g.fCoef[stage][0][lane] = 1.0f;
    for (int k = 1; k < 5; ++k)
        g.fCoef[stage][k][lane] = 0.0f;
}

bool AllFinite(const tBiquadCoefficients& c)
{
    const float v[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    for (float x : v)
        if (!(x - x == 0.0f))
            return false;
    return true;
}

// ln of positive normal floats, lane by lane: exponent plus a rational approximation
// of the mantissa's logarithm.
__m128 FastLog(__m128 v)
{
    const __m128i bits = _mm_castps_si128(v);
    const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 u = _mm_div_ps(_mm_add_ps(_mm_sub_ps(m, one), _mm_sub_ps(m, one)), _mm_add_ps(m, one));
    const __m128 z = _mm_mul_ps(u, u);
    const __m128 num = _mm_sub_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.7895803f), z), _mm_set1_ps(16.386665f)), z),
        _mm_set1_ps(64.141f));
    const __m128 den =
        _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-35.67228f), z), _mm_set1_ps(312.09378f)), z),
                   _mm_set1_ps(769.69196f));
    const __m128 r = _mm_add_ps(u, _mm_mul_ps(_mm_mul_ps(u, z), _mm_div_ps(num, den)));
    return _mm_add_ps(_mm_mul_ps(e, _mm_set1_ps(0.6931472f)), r);
}

// exp of values within +/-88.376, lane by lane: a power of two built from its bits
// times a rational approximation on the remainder.
__m128 FastExp(__m128 g)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 y = _mm_add_ps(_mm_mul_ps(g, _mm_set1_ps(1.442695f)), _mm_set1_ps(0.5f));
    __m128 n = _mm_cvtepi32_ps(_mm_cvttps_epi32(y));
    n = _mm_sub_ps(n, _mm_and_ps(_mm_cmplt_ps(y, n), one)); // floor
    n = _mm_max_ps(_mm_min_ps(n, _mm_set1_ps(127.0f)), _mm_set1_ps(-126.0f));
    const __m128 x = _mm_sub_ps(_mm_sub_ps(g, _mm_mul_ps(n, _mm_set1_ps(0.693145751953125f))),
                                _mm_mul_ps(n, _mm_set1_ps(1.428606765e-6f)));
    const __m128 z = _mm_mul_ps(x, x);
    const __m128 p =
        _mm_add_ps(x, _mm_mul_ps(_mm_mul_ps(x, z), _mm_add_ps(_mm_set1_ps(0.03029944f),
                                                              _mm_mul_ps(_mm_set1_ps(0.0001261772f), z))));
    __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.001985e-6f), z), _mm_set1_ps(0.0025244835f));
    q = _mm_add_ps(_mm_mul_ps(q, z), _mm_set1_ps(0.22726555f));
    q = _mm_add_ps(_mm_mul_ps(q, z), _mm_set1_ps(2.0f));
    const __m128 pow2 =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23));
    const __m128 r = _mm_add_ps(one, _mm_div_ps(_mm_add_ps(p, p), _mm_sub_ps(q, p)));
    return _mm_mul_ps(pow2, r);
}

} // namespace

tStripDspChannel& StripDspChannel(tStripDspBlock& d, uint32_t strip)
{
    return strip < uint32_t(kInputStrips) ? d.InputChannels[strip] : d.GroupChannels[strip - kInputStrips];
}

tStripDspGroup& StripDspGroup(tStripDspBlock& d, uint32_t strip)
{
    return strip < uint32_t(kInputStrips) ? d.InputGroups[strip / 4]
                                          : d.GroupGroups[(strip - kInputStrips) / 4];
}

void ResetStripGroup(tStripDspGroup& g)
{
    g.dwEnabled = 0;
    g.bCompressorOn = 0;
    g.bStageCount = 0;
    for (uint32_t s = 0; s < kStripDspStages; ++s)
        for (uint32_t lane = 0; lane < kStripDspLanes; ++lane)
            IdentityStage(g, s, lane);
    memset(g.fHistory, 0, sizeof(g.fHistory));
    Fill4(g.fEnvelope, 0.0f);
    Fill4(g.fRise, kDetectorRise);
    Fill4(g.fFall, kDetectorFall);
    Fill4(g.fThreshold, 0.0f);
    Fill4(g.fSlope, 0.0f);
    Fill4(g.fPow2, 0.0f);
    Fill4(g.fAttack, kDefaultAttack);
    Fill4(g.fReleaseMinusAttack, 0.0f);
    Fill4(g.fGain, 1.0f);
    Fill4(g.fBlockMin, 1.0f);
    Fill4(g.fMakeUpTarget, 1.0f);
    Fill4(g.fMakeUp, 1.0f);
}

void InitStripDspBlock(tStripDspBlock& d)
{
    memset(&d, 0, sizeof(d));
    for (tStripDspGroup& g : d.InputGroups)
        ResetStripGroup(g);
    for (tStripDspGroup& g : d.GroupGroups)
        ResetStripGroup(g);
    d.Scratch.dwSampleRate = kStripDspDefaultRate;
    ResetBiquadCoefficients(d.Scratch);
    d.dwCompressorRate = kStripDspDefaultRate;
}

void ResetStripParameters(tStripDspBlock& d, tLumoraEngine& e, bool inputs, bool groups, bool full)
{
    auto resetStrips = [&](uint32_t first, uint32_t count) {
        for (uint32_t s = first; s < first + count; ++s) {
            tStripRecord& rec = e.Strips[s];
            for (uint32_t b = 0; b < 4; ++b) {
                SetSlot(rec.EqParams[b], kEqGainZero, kEqGainZero - kEqGainLimit, kEqGainZero + kEqGainLimit,
                        kSlotScale, full);
                SetSlot(rec.EqParams[4 + b], kDefaultFreq[b], 0, kEqFreqMaxValue, kSlotSevenBit | kSlotClamp,
                        full);
                SetSlot(rec.EqParams[8 + b], kDefaultBandwidth[b], kEqBandwidthMin, kEqBandwidthMax,
                        kSlotScale, full);
                rec.bEqBandType[b] = kDefaultType[b];
            }
            // Threshold and ratio follow a 7-bit controller, the times and the make-up
            // a 14-bit one, each scaled into its range.
            SetSlot(rec.DynamicsParams[0], kDynThresholdTop, 0, kDynThresholdTop, kSlotSevenBit | kSlotScale,
                    full);
            SetSlot(rec.DynamicsParams[1], kDefaultRatio, 0, kDynRatioMax, kSlotSevenBit | kSlotScale, full);
            SetSlot(rec.DynamicsParams[2], kDefaultAttackMs, 0, 100, kSlotScale, full);
            SetSlot(rec.DynamicsParams[3], kDefaultReleaseMs, 1, 5000, kSlotScale, full);
            SetSlot(rec.DynamicsParams[4], kDynMakeUpZero, kDynMakeUpZero - 20, kDynMakeUpZero + 20,
                    kSlotScale, full);
            rec.dwDynMode = 0;
            rec.fDynMeter = 1.0f;
            tStripDspChannel& ch = StripDspChannel(d, s);
            memset(ch.bBandState, kBandStateReset, sizeof(ch.bBandState));
            memset(ch.dwBandKey, 0, sizeof(ch.dwBandKey));
            ch.bStageCount = 0;
            memset(ch.bStageOfBand, kNoStage, sizeof(ch.bStageOfBand));
            ch.bDynMode = 255;
            ch.dwDynKey = ch.dwTimeKey = 0;
        }
        ResetBiquadCoefficients(d.Scratch);
        for (uint32_t s = first; s < first + count; s += 4)
            ResetStripGroup(StripDspGroup(d, s));
    };
    if (inputs) {
        resetStrips(0, kInputStrips);
        d.dwEqCursor = 0;
        d.dwDynCursor = 0;
        if (e.dwSampleRate) {
            d.Scratch.dwSampleRate = e.dwSampleRate;
            d.dwCompressorRate = e.dwSampleRate;
        }
    }
    if (groups)
        resetStrips(kInputStrips, kGroupStrips);
}

void LoadStageCoefficients(tStripDspGroup& g, uint32_t stage, uint32_t lane, const tBiquadCoefficients& c)
{
    // A set that is not finite never reaches the filter: the stage passes the signal.
    if (!AllFinite(c)) {
        IdentityStage(g, stage, lane);
        return;
    }
    g.fCoef[stage][0][lane] = c.b0;
    g.fCoef[stage][1][lane] = c.b1;
    g.fCoef[stage][2][lane] = c.b2;
    g.fCoef[stage][3][lane] = -c.a1;
    g.fCoef[stage][4][lane] = -c.a2;
}

void RebuildGroupStages(tStripDspBlock& d, uint32_t strip)
{
    const uint32_t first = strip & ~3u;
    tStripDspGroup& g = StripDspGroup(d, first);
    uint32_t count = 0;
    for (uint32_t lane = 0; lane < kStripDspLanes; ++lane) {
        const uint32_t c = StripDspChannel(d, first + lane).bStageCount;
        count = c > count ? c : count;
    }
    for (uint32_t lane = 0; lane < kStripDspLanes; ++lane)
        for (uint32_t s = StripDspChannel(d, first + lane).bStageCount; s < count; ++s)
            IdentityStage(g, s, lane);
    // Stages that start running again begin from silence, not from what their outputs
    // held when they last ran.
    if (count > g.bStageCount)
        memset(g.fHistory[2 * g.bStageCount + 2], 0, (count - g.bStageCount) * 2 * sizeof(g.fHistory[0]));
    g.bStageCount = uint8_t(count);
    g.dwEnabled = (count > 0 || g.bCompressorOn) ? 1 : 0;
}

namespace {

void UpdateStripEq(tStripDspBlock& d, const tStripRecord* strips)
{
    for (int visit = 0; visit < 2; ++visit) {
        const uint32_t s = (d.dwEqCursor >> 2) % kStripDspStrips;
        const uint32_t b = d.dwEqCursor & 3;
        d.dwEqCursor = (s + (b == 3 ? 1 : 0)) % kStripDspStrips * 4 + ((b + 1) & 3);

        // The record's flag word's bit 0 is the strip's "no direct output"; such a
        // strip still feeds its sends and keeps following its EQ settings.
        const tStripRecord& rec = strips[s];
        const uint32_t key =
            EqBandKey(rec.EqParams[4 + b].dwValue, rec.EqParams[b].dwValue, rec.EqParams[8 + b].dwValue);
        uint8_t t = rec.bEqBandType[b];
        if (!(rec.dwFlags & kStripEqOn))
            t = uint8_t(t | kBandOffBit);
        tStripDspChannel& ch = StripDspChannel(d, s);
        const uint8_t old = ch.bBandState[b];
        if (key == ch.dwBandKey[b] && t == old)
            continue;

        tStripDspGroup& g = StripDspGroup(d, s);
        const uint32_t lane = s & 3;
        const bool was = EqBandTypeActive(old), now = EqBandTypeActive(t);
        if (t == old || (!was && !now)) {
            // Only the parameters changed (or an unheard band changed): nothing is
            // rebuilt.
            if (now) {
                ComputeBandCoefficients(d.Scratch, t, key);
                LoadStageCoefficients(g, ch.bStageOfBand[b], lane, d.Scratch);
            }
            ch.bBandState[b] = t;
            ch.dwBandKey[b] = key;
            continue;
        }
        if (was && !now) {
            const uint32_t gone = ch.bStageOfBand[b];
            for (uint32_t k = gone; k + 1 < ch.bStageCount; ++k)
                for (int c = 0; c < 5; ++c)
                    g.fCoef[k][c][lane] = g.fCoef[k + 1][c][lane];
            for (uint8_t& stage : ch.bStageOfBand)
                if (stage != kNoStage && stage > gone)
                    --stage;
            ch.bStageOfBand[b] = kNoStage;
            --ch.bStageCount;
            RebuildGroupStages(d, s);
        } else if (!was && now) {
            ComputeBandCoefficients(d.Scratch, t, key);
            ch.bStageOfBand[b] = ch.bStageCount++;
            LoadStageCoefficients(g, ch.bStageOfBand[b], lane, d.Scratch);
            RebuildGroupStages(d, s);
        } else {
            ComputeBandCoefficients(d.Scratch, t, key);
            LoadStageCoefficients(g, ch.bStageOfBand[b], lane, d.Scratch);
        }
        ch.bBandState[b] = t;
        ch.dwBandKey[b] = key;
        break;
    }
}

// One strip's compressor settings per call, converted only when their packed key
// changes.
void UpdateStripDynamics(tStripDspBlock& d, const tStripRecord* strips)
{
    const uint32_t s = d.dwDynCursor % kStripDspStrips;
    d.dwDynCursor = (s + 1) % kStripDspStrips;
    const tStripRecord& rec = strips[s];
    tStripDspChannel& ch = StripDspChannel(d, s);
    tStripDspGroup& g = StripDspGroup(d, s);
    const uint32_t lane = s & 3;

    const uint32_t mode = rec.dwDynMode & kDynModeBits;
    const uint32_t threshold = rec.DynamicsParams[0].dwValue & 0xFF;
    const uint32_t ratio = rec.DynamicsParams[1].dwValue & 0xFF;
    const uint32_t makeUp = rec.DynamicsParams[4].dwValue & 0xFFFF;
    // The make-up range (8172..8212) keeps its low byte distinct.
    const uint32_t key = (mode << 24) + (threshold << 16) + (ratio << 8) + (makeUp & 0xFF);
    if (key != ch.dwDynKey) {
        ch.dwDynKey = key;
        if (mode != ch.bDynMode) {
            // The times are applied in this visit, the settings once more on the next.
            ch.bDynMode = uint8_t(mode);
            ch.dwDynKey = ch.dwTimeKey = 0;
            ApplyCompressorMode(d, s);
        }
        float makeUpDb = 0.0f;
        if (mode & kDynCompressorOn) {
            makeUpDb = float(int32_t(makeUp) - int32_t(kDynMakeUpZero));
            const float h = RatioToSlope(ratio);
            // Half the reduction a full-scale signal would get.
            if (mode & kDynAutoMakeUp)
                makeUpDb += float(int32_t(threshold) - int32_t(kDynThresholdTop)) * (1.0f - h) * -0.5f;
            g.fThreshold[lane] = ThresholdToLog(threshold);
            g.fSlope[lane] = h - 1.0f;
            g.fMakeUpTarget[lane] = DbToLinear(makeUpDb);
        } else {
            g.fMakeUpTarget[lane] = 1.0f;
        }
    }
    const uint32_t attack = rec.DynamicsParams[2].dwValue & 0xFFFF;
    const uint32_t release = rec.DynamicsParams[3].dwValue & 0xFFFF;
    const uint32_t timeKey = (attack << 16) + release;
    if (timeKey != ch.dwTimeKey) {
        ch.dwTimeKey = timeKey;
        g.fAttack[lane] = TimeToCoefficient(attack, d.dwCompressorRate);
        g.fReleaseMinusAttack[lane] = TimeToCoefficient(release, d.dwCompressorRate) - g.fAttack[lane];
    }
}

} // namespace

void UpdateStripDsp(tStripDspBlock& d, const tStripRecord* strips)
{
    UpdateStripEq(d, strips);
    UpdateStripDynamics(d, strips);
}

void ApplyCompressorMode(tStripDspBlock& d, uint32_t strip)
{
    const uint32_t first = strip & ~3u;
    tStripDspGroup& g = StripDspGroup(d, first);
    bool any = false;
    for (uint32_t lane = 0; lane < kStripDspLanes; ++lane) {
        const uint8_t mode = StripDspChannel(d, first + lane).bDynMode;
        any = any || (mode != 255 && (mode & kDynCompressorOn));
    }
    if (!any) {
        g.bCompressorOn = 0;
        g.dwEnabled = g.bStageCount > 0 ? 1 : 0;
        return;
    }
    g.bCompressorOn = 1;
    g.dwEnabled = 1;
    for (uint32_t lane = 0; lane < kStripDspLanes; ++lane) {
        const uint8_t mode = StripDspChannel(d, first + lane).bDynMode;
        if (mode != 255 && (mode & kDynCompressorOn))
            continue;
        g.fSlope[lane] = 0.0f;
        g.fAttack[lane] = 0.5f;
        g.fReleaseMinusAttack[lane] = 0.0f;
        g.fMakeUpTarget[lane] = 1.0f;
        g.fGain[lane] = 1.0f;
    }
}

void FilterStripGroup(tStripDspGroup& g, float* const lanes[4], uint32_t samples, bool cascade)
{
    const uint32_t stages = cascade && g.dwEnabled ? g.bStageCount : 0;
    const bool compress = g.dwEnabled && g.bCompressorOn;
    const __m128 zero = _mm_setzero_ps();
    const __m128 smallest = _mm_set1_ps(kSmallestNormal);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 h[2 * kStripDspStages + 2];
    for (uint32_t k = 0; k < 2 * stages + 2; ++k)
        h[k] = _mm_load_ps(g.fHistory[k]);

    // Compressor state and settings.
    __m128 env = _mm_load_ps(g.fEnvelope);
    const __m128 rise = _mm_load_ps(g.fRise), fall = _mm_load_ps(g.fFall);
    const __m128 threshold = _mm_load_ps(g.fThreshold), slope = _mm_load_ps(g.fSlope);
    const __m128 attack = _mm_load_ps(g.fAttack), releaseMinusAttack = _mm_load_ps(g.fReleaseMinusAttack);
    __m128 gain = _mm_load_ps(g.fGain);
    __m128 blockMin = _mm_set1_ps(1.0f);
    const __m128 makeUpTarget = _mm_load_ps(g.fMakeUpTarget);
    __m128 makeUp = _mm_load_ps(g.fMakeUp);
    const __m128 envFloor = _mm_set1_ps(kEnvelopeFloor);
    const __m128 gLimit = _mm_set1_ps(kDynGainLogLimit), gFloor = _mm_set1_ps(-kDynGainLogLimit);
    const __m128 smoothing = _mm_set1_ps(kMakeUpSmoothing);

    // Lanes that met something not finite: x * 0 is NaN only for NaN and infinities.
    __m128 poison = zero;
    alignas(16) float y[4];
    for (uint32_t i = 0; i < samples; ++i) {
        __m128 x = _mm_setr_ps(lanes[0][i], lanes[1][i], lanes[2][i], lanes[3][i]);
        poison = _mm_add_ps(poison, _mm_mul_ps(x, zero));
        if (compress) {
            // Peak detector: follows a rise at once, falls slowly. A sample that is not
            // finite does not move it: the lane is silenced for the block, and its gain
            // stays what its stereo partner can go on sharing.
            const __m128 finite = _mm_cmpeq_ps(_mm_mul_ps(x, zero), zero);
            const __m128 dd = _mm_and_ps(_mm_sub_ps(_mm_and_ps(x, magnitude), env), finite);
            const __m128 k = _mm_add_ps(fall, _mm_and_ps(_mm_cmpgt_ps(dd, zero), rise));
            env = _mm_max_ps(_mm_add_ps(env, _mm_mul_ps(dd, k)), envFloor);
            // Hard knee above the threshold, in natural-log units.
            __m128 gl = _mm_mul_ps(slope, _mm_max_ps(_mm_sub_ps(FastLog(env), threshold), zero));
            gl = _mm_max_ps(_mm_min_ps(gl, gLimit), gFloor);
            const __m128 t = FastExp(gl);
            // The attack time governs a falling gain, the release time a rising one.
            const __m128 c = _mm_add_ps(attack, _mm_and_ps(_mm_cmpgt_ps(t, gain), releaseMinusAttack));
            gain = _mm_add_ps(gain, _mm_mul_ps(_mm_sub_ps(t, gain), c));
            blockMin = _mm_min_ps(blockMin, gain);
            // Each odd/even pair applies the deeper of its two gains.
            const __m128 linked = _mm_min_ps(gain, _mm_shuffle_ps(gain, gain, _MM_SHUFFLE(2, 3, 0, 1)));
            makeUp = _mm_sub_ps(makeUp, _mm_mul_ps(_mm_sub_ps(makeUp, makeUpTarget), smoothing));
            x = _mm_mul_ps(_mm_mul_ps(x, linked), makeUp);
        }
        for (uint32_t k = 0; k < stages; ++k) {
            const float(*c)[4] = g.fCoef[k];
            __m128 out = _mm_mul_ps(_mm_load_ps(c[0]), x);
            out = _mm_add_ps(out, _mm_mul_ps(_mm_load_ps(c[1]), h[2 * k]));
            out = _mm_add_ps(out, _mm_mul_ps(_mm_load_ps(c[2]), h[2 * k + 1]));
            out = _mm_add_ps(out, _mm_mul_ps(_mm_load_ps(c[3]), h[2 * k + 2]));
            out = _mm_add_ps(out, _mm_mul_ps(_mm_load_ps(c[4]), h[2 * k + 3]));
            out = _mm_and_ps(out, _mm_cmpnlt_ps(_mm_and_ps(out, magnitude), smallest));
            h[2 * k + 1] = h[2 * k];
            h[2 * k] = x;
            x = out;
        }
        if (stages) {
            h[2 * stages + 1] = h[2 * stages];
            h[2 * stages] = x;
        }
        poison = _mm_add_ps(poison, _mm_mul_ps(x, zero));
        if (stages || compress) {
            _mm_store_ps(y, x);
            for (uint32_t lane = 0; lane < kStripDspLanes; ++lane)
                lanes[lane][i] = y[lane];
        }
    }
    for (uint32_t k = 0; k < 2 * stages + 2; ++k)
        _mm_store_ps(g.fHistory[k], h[k]);
    _mm_store_ps(g.fBlockMin, blockMin);
    if (compress) {
        _mm_store_ps(g.fEnvelope, env);
        _mm_store_ps(g.fGain, gain);
        _mm_store_ps(g.fMakeUp, makeUp);
    }

    const int bad = _mm_movemask_ps(_mm_cmpunord_ps(poison, poison));
    for (uint32_t lane = 0; bad && lane < kStripDspLanes; ++lane) {
        if (!(bad & (1 << lane)))
            continue;
        for (uint32_t i = 0; i < samples; ++i)
            lanes[lane][i] = 0.0f;
        for (float(&v)[4] : g.fHistory)
            v[lane] = 0.0f;
    }
}
