// The per-sample pass over one group of four strips: compressor, then the EQ cascade.
//
// The four strip buses are read four samples at a time and transposed, so that each
// vector holds one sample of all four strips; after the pass the vectors are
// transposed back and stored. The pass is instantiated per stage count and with and
// without the compressor, so the filter history and the compressor state stay in
// registers for the whole call.
#include <emmintrin.h>

#include <cstring>

#include "engine/core/dsp/FastLogExp.h"
#include "engine/core/dsp/StripDsp.h"

namespace {

// Values below the smallest normal float become zero, so a decaying tail never runs
// on denormals; normal values pass exactly, so an identity stage leaves its lane bit
// for bit as it was.
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr float kEnvelopeFloor = 1e-8f;
constexpr float kMakeUpSmoothing = 0.1f;
// The gain computer's range in base-2 units: its exponential stays a normal float.
constexpr float kExp2Top = 127.0f;
constexpr float kExp2Bottom = -126.0f;

inline __m128 FlushTiny(__m128 v)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    return _mm_and_ps(v, _mm_cmpnlt_ps(_mm_and_ps(v, magnitude), _mm_set1_ps(kSmallestNormal)));
}

// x * 0 is 0 for finite x and NaN for NaN and the infinities.
inline __m128 NotFinite(__m128 x)
{
    return _mm_mul_ps(x, _mm_setzero_ps());
}

// While a glide runs, each sample's coefficients lie further along an S-curve
// (3u^2 - 2u^3) from where the glide began to the applied set; the last sample lands on
// it exactly. Kept out of the pass object, whose state stays in registers.
void AdvanceGlide(tStripDspGroup& g, uint32_t stages)
{
    if (g.dwGlideLeft > 1) {
        const float u = float(kEqGlideSamples + 1 - g.dwGlideLeft) * (1.0f / float(kEqGlideSamples));
        const __m128 s = _mm_set1_ps(u * u * (3.0f - 2.0f * u));
        for (uint32_t k = 0; k < stages; ++k)
            for (uint32_t c = 0; c < 5; ++c)
                _mm_store_ps(g.fLive[k][c], _mm_add_ps(_mm_load_ps(g.fFrom[k][c]),
                                                       _mm_mul_ps(_mm_load_ps(g.fStep[k][c]), s)));
    } else {
        memcpy(g.fLive, g.fCoef, sizeof(g.fLive));
    }
    --g.dwGlideLeft;
}

template <uint32_t Stages, bool Compress, bool Glide> class CGroupPass
{
public:
    explicit CGroupPass(tStripDspGroup& group) : g(group)
    {
        for (uint32_t k = 0; k < 2 * Stages + 2; ++k)
            h[k] = _mm_load_ps(g.fHistory[k]);
        env = _mm_load_ps(g.fEnvelope);
        gain = _mm_load_ps(g.fGain);
        makeUp = _mm_load_ps(g.fMakeUp);
        blockMin = _mm_set1_ps(1.0f);
        poison = _mm_setzero_ps();
    }

    // Four consecutive samples, one vector per sample, in place.
    void Run4(__m128 (&x)[4])
    {
        if constexpr (Compress)
            CompressN(x, 4);
        else
            for (const __m128& v : x)
                poison = _mm_add_ps(poison, NotFinite(v));
        for (__m128& v : x) {
            if constexpr (Stages > 0)
                v = FlushTiny(Cascade(v));
            poison = _mm_add_ps(poison, NotFinite(v));
        }
    }

    // One sample of the four lanes (for counts that are not a multiple of four).
    __m128 Run1(__m128 x)
    {
        __m128 v[4] = {x, x, x, x};
        if constexpr (Compress)
            CompressN(v, 1);
        else
            poison = _mm_add_ps(poison, NotFinite(x));
        if constexpr (Stages > 0)
            v[0] = FlushTiny(Cascade(v[0]));
        poison = _mm_add_ps(poison, NotFinite(v[0]));
        return v[0];
    }

    // Stores the state back; returns the lanes that met something not finite.
    int Finish()
    {
        // The history is flushed once per call: a tail that decays into denormals
        // does so for at most the rest of one block.
        for (uint32_t k = 0; k < 2 * Stages + 2; ++k)
            _mm_store_ps(g.fHistory[k], FlushTiny(h[k]));
        _mm_store_ps(g.fBlockMin, blockMin);
        if constexpr (Compress) {
            _mm_store_ps(g.fEnvelope, env);
            _mm_store_ps(g.fGain, gain);
            _mm_store_ps(g.fMakeUp, makeUp);
        }
        return _mm_movemask_ps(_mm_cmpunord_ps(poison, poison));
    }

private:
    void CompressN(__m128 (&x)[4], uint32_t n)
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 rise = _mm_load_ps(g.fRise), fall = _mm_load_ps(g.fFall);
        // Peak detector: follows a rise at once, falls slowly. A sample that is not
        // finite does not move it: the lane is silenced for the block, and its gain
        // stays what its stereo partner can go on sharing.
        __m128 e[4];
        __m128 peak = zero;
        for (uint32_t i = 0; i < n; ++i) {
            const __m128 bad = NotFinite(x[i]);
            poison = _mm_add_ps(poison, bad);
            const __m128 dd =
                _mm_and_ps(_mm_sub_ps(_mm_and_ps(x[i], magnitude), env), _mm_cmpeq_ps(bad, zero));
            const __m128 k = _mm_add_ps(fall, _mm_and_ps(_mm_cmpgt_ps(dd, zero), rise));
            env = _mm_max_ps(_mm_add_ps(env, _mm_mul_ps(dd, k)), _mm_set1_ps(kEnvelopeFloor));
            e[i] = env;
            peak = _mm_max_ps(peak, env);
        }
        // Target gains: 1 while every lane's detector is at or below its threshold
        // (lanes whose compressor is off never rise above theirs), else the hard
        // knee, worked out in base-2 logarithms: the gain is
        // 2^(slope x max(log2 level - log2 threshold, 0)).
        __m128 t[4];
        if (_mm_movemask_ps(_mm_cmpgt_ps(peak, _mm_load_ps(g.fThresholdLevel)))) {
            const __m128 threshold = _mm_mul_ps(_mm_load_ps(g.fThreshold), _mm_set1_ps(kLog2E));
            const __m128 slope = _mm_load_ps(g.fSlope);
            for (uint32_t i = 0; i < n; ++i) {
                const __m128 g2 = _mm_mul_ps(slope, _mm_max_ps(_mm_sub_ps(FastLog2(e[i]), threshold), zero));
                t[i] = FastExp2(_mm_max_ps(_mm_min_ps(g2, _mm_set1_ps(kExp2Top)), _mm_set1_ps(kExp2Bottom)));
            }
        } else {
            for (uint32_t i = 0; i < n; ++i)
                t[i] = _mm_set1_ps(1.0f);
        }
        const __m128 attack = _mm_load_ps(g.fAttack), releaseMinusAttack = _mm_load_ps(g.fReleaseMinusAttack);
        const __m128 makeUpTarget = _mm_load_ps(g.fMakeUpTarget);
        for (uint32_t i = 0; i < n; ++i) {
            // The attack time governs a falling gain, the release time a rising one.
            const __m128 c = _mm_add_ps(attack, _mm_and_ps(_mm_cmpgt_ps(t[i], gain), releaseMinusAttack));
            gain = _mm_add_ps(gain, _mm_mul_ps(_mm_sub_ps(t[i], gain), c));
            blockMin = _mm_min_ps(blockMin, gain);
            // Each odd/even pair applies the deeper of its two gains.
            const __m128 linked = _mm_min_ps(gain, _mm_shuffle_ps(gain, gain, _MM_SHUFFLE(2, 3, 0, 1)));
            makeUp = _mm_sub_ps(makeUp,
                                _mm_mul_ps(_mm_sub_ps(makeUp, makeUpTarget), _mm_set1_ps(kMakeUpSmoothing)));
            x[i] = _mm_mul_ps(_mm_mul_ps(x[i], linked), makeUp);
        }
    }

    // Stage k: y = c0 x + c1 x1 + c2 x2 + c3 y1 + c4 y2, summed so that the feedback
    // of the stage's last output is the final multiply and add.
    __m128 Cascade(__m128 x)
    {
        // Calls without a glide run a pass that has no such step at all.
        if constexpr (Glide) {
            if (g.dwGlideLeft)
                AdvanceGlide(g, Stages);
        }
        for (uint32_t k = 0; k < Stages; ++k) {
            const float(*c)[4] = g.fLive[k];
            const __m128 a =
                _mm_add_ps(_mm_mul_ps(_mm_load_ps(c[0]), x), _mm_mul_ps(_mm_load_ps(c[1]), h[2 * k]));
            const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_load_ps(c[2]), h[2 * k + 1]),
                                        _mm_mul_ps(_mm_load_ps(c[4]), h[2 * k + 3]));
            const __m128 y = _mm_add_ps(_mm_add_ps(a, b), _mm_mul_ps(_mm_load_ps(c[3]), h[2 * k + 2]));
            h[2 * k + 1] = h[2 * k];
            h[2 * k] = x;
            x = y;
        }
        h[2 * Stages + 1] = h[2 * Stages];
        h[2 * Stages] = x;
        return x;
    }

    tStripDspGroup& g;
    __m128 h[2 * Stages + 2];
    __m128 env, gain, makeUp, blockMin, poison;
};

template <uint32_t Stages, bool Compress, bool Glide>
int RunGroup(tStripDspGroup& g, float* const lanes[4], uint32_t samples)
{
    CGroupPass<Stages, Compress, Glide> pass(g);
    float* const l0 = lanes[0];
    float* const l1 = lanes[1];
    float* const l2 = lanes[2];
    float* const l3 = lanes[3];
    uint32_t i = 0;
    for (; i + 4 <= samples; i += 4) {
        __m128 x[4] = {_mm_loadu_ps(l0 + i), _mm_loadu_ps(l1 + i), _mm_loadu_ps(l2 + i),
                       _mm_loadu_ps(l3 + i)};
        _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
        pass.Run4(x);
        _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
        _mm_storeu_ps(l0 + i, x[0]);
        _mm_storeu_ps(l1 + i, x[1]);
        _mm_storeu_ps(l2 + i, x[2]);
        _mm_storeu_ps(l3 + i, x[3]);
    }
    for (; i < samples; ++i) {
        alignas(16) float y[4];
        _mm_store_ps(y, pass.Run1(_mm_setr_ps(l0[i], l1[i], l2[i], l3[i])));
        l0[i] = y[0];
        l1[i] = y[1];
        l2[i] = y[2];
        l3[i] = y[3];
    }
    return pass.Finish();
}

// A group that neither compresses nor filters only looks for samples that are not
// finite, lane by lane.
// The four lanes' sums run side by side, so that no lane waits on another's additions.
int ScanGroup(tStripDspGroup& g, float* const lanes[4], uint32_t samples)
{
    __m128 poison[kStripDspLanes] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    uint32_t i = 0;
    for (; i + 4 <= samples; i += 4)
        for (uint32_t lane = 0; lane < kStripDspLanes; ++lane)
            poison[lane] = _mm_add_ps(poison[lane], NotFinite(_mm_loadu_ps(lanes[lane] + i)));
    for (; i < samples; ++i)
        for (uint32_t lane = 0; lane < kStripDspLanes; ++lane)
            poison[lane] = _mm_add_ps(poison[lane], NotFinite(_mm_set1_ps(lanes[lane][i])));
    int bad = 0;
    for (uint32_t lane = 0; lane < kStripDspLanes; ++lane)
        if (_mm_movemask_ps(_mm_cmpunord_ps(poison[lane], poison[lane])))
            bad |= 1 << lane;
    _mm_store_ps(g.fBlockMin, _mm_set1_ps(1.0f));
    return bad;
}

template <bool Compress, bool Glide>
int RunStages(tStripDspGroup& g, float* const lanes[4], uint32_t samples, uint32_t stages)
{
    switch (stages) {
    case 0:
        return RunGroup<0, Compress, Glide>(g, lanes, samples);
    case 1:
        return RunGroup<1, Compress, Glide>(g, lanes, samples);
    case 2:
        return RunGroup<2, Compress, Glide>(g, lanes, samples);
    case 3:
        return RunGroup<3, Compress, Glide>(g, lanes, samples);
    default:
        return RunGroup<4, Compress, Glide>(g, lanes, samples);
    }
}

} // namespace

void FilterStripGroup(tStripDspGroup& g, float* const lanes[4], uint32_t samples, bool cascade)
{
    const uint32_t stages = cascade && g.dwEnabled ? g.bStageCount : 0;
    const bool compress = g.dwEnabled && g.bCompressorOn;
    // Without a cascade to run a glide has nothing to be heard in: it ends at once.
    if (g.dwGlideLeft && !stages) {
        memcpy(g.fLive, g.fCoef, sizeof(g.fLive));
        g.dwGlideLeft = 0;
    }
    const bool glide = g.dwGlideLeft != 0;
    int bad;
    if (compress)
        bad = glide ? RunStages<true, true>(g, lanes, samples, stages)
                    : RunStages<true, false>(g, lanes, samples, stages);
    else if (stages)
        bad = glide ? RunStages<false, true>(g, lanes, samples, stages)
                    : RunStages<false, false>(g, lanes, samples, stages);
    else
        bad = ScanGroup(g, lanes, samples);

    // Without stages the cascade's input history still follows the samples, so that a
    // band coming in finds what its stage would have passed.
    if (!stages && samples) {
        for (uint32_t lane = 0; lane < kStripDspLanes; ++lane) {
            const float last = lanes[lane][samples - 1];
            g.fHistory[1][lane] = samples > 1 ? lanes[lane][samples - 2] : g.fHistory[0][lane];
            g.fHistory[0][lane] = last;
        }
    }
    for (uint32_t lane = 0; bad && lane < kStripDspLanes; ++lane) {
        if (!(bad & (1 << lane)))
            continue;
        for (uint32_t i = 0; i < samples; ++i)
            lanes[lane][i] = 0.0f;
        for (float(&v)[4] : g.fHistory)
            v[lane] = 0.0f;
    }
}
