#include "engine/core/dsp/StripDsp.h"

#include <cstring>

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
// A detector level no signal reaches.
constexpr float kLevelNever = 3.40282347e38f;
constexpr uint32_t kDynModeBits = kDynCompressorOn | kDynAutoMakeUp;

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

void IdentityStage(float (&coef)[kStripDspStages][5][4], uint32_t stage, uint32_t lane)
{
    coef[stage][0][lane] = 1.0f;
    for (int k = 1; k < 5; ++k)
        coef[stage][k][lane] = 0.0f;
}

// A stage no lane runs: the identity in the applied set and in the one the cascade runs.
void UnusedStage(tStripDspGroup& g, uint32_t stage, uint32_t lane)
{
    IdentityStage(g.fCoef, stage, lane);
    IdentityStage(g.fLive, stage, lane);
    IdentityStage(g.fFrom, stage, lane);
    for (int k = 0; k < 5; ++k)
        g.fStep[stage][k][lane] = 0.0f;
}

// A band on its way out keeps its poles and takes them as its zeros too: the stage's
// response goes flat (its zeros glide there), while what the band's state still holds
// rings out as it would after its input stopped.
void RingOutStage(tStripDspGroup& g, uint32_t stage, uint32_t lane)
{
    const float c3 = g.fCoef[stage][3][lane], c4 = g.fCoef[stage][4][lane];
    g.fCoef[stage][0][lane] = 1.0f;
    g.fCoef[stage][1][lane] = -c3;
    g.fCoef[stage][2][lane] = -c4;
}

// Whether a ringing-out stage has died away: its output history is its input history
// to within -120 dB, so the stage can leave the cascade unheard.
bool StageAtRest(const tStripDspGroup& g, uint32_t stage, uint32_t lane)
{
    constexpr float kRest = 1e-6f;
    for (uint32_t j = 0; j < 2; ++j) {
        const float in = g.fHistory[2 * stage + j][lane], out = g.fHistory[2 * stage + 2 + j][lane];
        const float diff = out - in;
        if (!(diff <= kRest * (1.0f + (in < 0 ? -in : in)) && -diff <= kRest * (1.0f + (in < 0 ? -in : in))))
            return false;
    }
    return true;
}

bool AllFinite(const tBiquadCoefficients& c)
{
    const float v[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    for (float x : v)
        if (!(x - x == 0.0f))
            return false;
    return true;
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
    g.dwGlideLeft = 0;
    for (uint32_t s = 0; s < kStripDspStages; ++s)
        for (uint32_t lane = 0; lane < kStripDspLanes; ++lane)
            UnusedStage(g, s, lane);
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
    Fill4(g.fThresholdLevel, kLevelNever);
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
            ch.bFadingBands = 0;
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
        IdentityStage(g.fCoef, stage, lane);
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
            UnusedStage(g, s, lane);
    // A stage that starts running is an identity stage until its glide begins: its
    // output history is its input history, so the cascade goes on without a step.
    for (uint32_t k = g.bStageCount; k < count; ++k) {
        memcpy(g.fHistory[2 * k + 2], g.fHistory[2 * k], sizeof(g.fHistory[0]));
        memcpy(g.fHistory[2 * k + 3], g.fHistory[2 * k + 1], sizeof(g.fHistory[0]));
    }
    g.bStageCount = uint8_t(count);
    g.dwEnabled = (count > 0 || g.bCompressorOn) ? 1 : 0;
}

void StartCoefficientGlide(tStripDspGroup& g)
{
    memcpy(g.fFrom, g.fLive, sizeof(g.fFrom));
    for (uint32_t k = 0; k < kStripDspStages; ++k)
        for (uint32_t c = 0; c < 5; ++c)
            for (uint32_t lane = 0; lane < kStripDspLanes; ++lane)
                g.fStep[k][c][lane] = g.fCoef[k][c][lane] - g.fFrom[k][c][lane];
    g.dwGlideLeft = kEqGlideSamples;
}

namespace {

// Takes stage `gone` (an identity stage by now, in both sets) out of the strip's lane:
// the later stages of the lane move down one, with their filter history, so each goes
// on from the state it had.
void RemoveLaneStage(tStripDspGroup& g, uint32_t lane, uint32_t gone, uint32_t laneStages)
{
    for (uint32_t k = gone; k + 1 < laneStages; ++k) {
        for (int c = 0; c < 5; ++c) {
            g.fCoef[k][c][lane] = g.fCoef[k + 1][c][lane];
            g.fLive[k][c][lane] = g.fLive[k + 1][c][lane];
        }
    }
    // The removed stage's output history equals its input history, which the next
    // stage now takes as its input history; each later output history moves down.
    for (uint32_t h = 2 * gone + 2; h + 2 < 2 * uint32_t(g.bStageCount) + 2; ++h)
        g.fHistory[h][lane] = g.fHistory[h + 2][lane];
}

// The band's coefficients for type `t` and `key` into its stage of the lane, glided to.
void GlideBandTo(tStripDspBlock& d, tStripDspGroup& g, uint8_t t, uint32_t key, uint32_t stage, uint32_t lane)
{
    ComputeBandCoefficients(d.Scratch, t, key);
    LoadStageCoefficients(g, stage, lane, d.Scratch);
    StartCoefficientGlide(g);
}

// What the band now runs (or is off with), and that it is not on its way out.
void MarkApplied(tStripDspChannel& ch, uint32_t b, uint8_t t, uint32_t key)
{
    ch.bFadingBands = uint8_t(ch.bFadingBands & ~(1u << b));
    ch.bBandState[b] = t;
    ch.dwBandKey[b] = key;
}

// One band position of one strip; true when something was applied (a stage added,
// removed or retyped, or a band started on its way out).
// The band's parameters as the updater keys them, and its type byte with the EQ
// section's switch folded in.
inline uint32_t RecordBandKey(const tStripRecord& rec, uint32_t b)
{
    return EqBandKey(rec.EqParams[4 + b].dwValue, rec.EqParams[b].dwValue, rec.EqParams[8 + b].dwValue);
}

inline uint8_t RecordBandType(const tStripRecord& rec, uint32_t b)
{
    const uint8_t t = rec.bEqBandType[b];
    return (rec.dwFlags & kStripEqOn) ? t : uint8_t(t | kBandOffBit);
}

// Whether none of the strip's four bands has anything to apply: every one runs what its
// record asks for and none is on its way out. The block render asks this of every strip
// in every block, so it reads the record once and calls nothing.
inline bool StripBandsApplied(const tStripRecord& rec, const tStripDspChannel& ch)
{
    if (ch.bFadingBands)
        return false;
    uint32_t differ = 0;
    for (uint32_t b = 0; b < 4; ++b)
        differ |=
            (RecordBandKey(rec, b) ^ ch.dwBandKey[b]) | uint32_t(RecordBandType(rec, b) ^ ch.bBandState[b]);
    return differ == 0;
}

bool UpdateBand(tStripDspBlock& d, const tStripRecord* strips, uint32_t s, uint32_t b)
{
    // The record's flag word's bit 0 is the strip's "no direct output"; such a strip
    // still feeds its sends and keeps following its EQ settings.
    const tStripRecord& rec = strips[s];
    const uint32_t key = RecordBandKey(rec, b);
    const uint8_t t = RecordBandType(rec, b);
    tStripDspChannel& ch = StripDspChannel(d, s);
    const uint8_t old = ch.bBandState[b];
    const uint8_t fadeBit = uint8_t(1u << b);
    const bool fading = (ch.bFadingBands & fadeBit) != 0;
    if (key == ch.dwBandKey[b] && t == old && !fading)
        return false;

    tStripDspGroup& g = StripDspGroup(d, s);
    const uint32_t lane = s & 3;
    const bool was = EqBandTypeActive(old), now = EqBandTypeActive(t);
    if (t == old || (!was && !now)) {
        // Only the parameters changed (or an unheard band changed, or a band on its way
        // out came back): nothing is rebuilt, the cascade glides to the new values.
        if (now)
            GlideBandTo(d, g, t, key, ch.bStageOfBand[b], lane);
        MarkApplied(ch, b, t, key);
        return false;
    }
    if (was && !now) {
        const uint32_t gone = ch.bStageOfBand[b];
        if (!fading) {
            // First the band's response goes flat and its state rings out; it leaves
            // its lane once that has died away.
            RingOutStage(g, gone, lane);
            StartCoefficientGlide(g);
            ch.bFadingBands = uint8_t(ch.bFadingBands | fadeBit);
            return true;
        }
        if (g.dwGlideLeft || !StageAtRest(g, gone, lane))
            return false;
        RemoveLaneStage(g, lane, gone, ch.bStageCount);
        for (uint8_t& stage : ch.bStageOfBand)
            if (stage != kNoStage && stage > gone)
                --stage;
        ch.bStageOfBand[b] = kNoStage;
        --ch.bStageCount;
        RebuildGroupStages(d, s);
    } else if (!was && now) {
        // The band's stage ran the identity, so its history holds its input; from there
        // the band glides in.
        ch.bStageOfBand[b] = ch.bStageCount++;
        RebuildGroupStages(d, s);
        GlideBandTo(d, g, t, key, ch.bStageOfBand[b], lane);
    } else {
        GlideBandTo(d, g, t, key, ch.bStageOfBand[b], lane);
    }
    MarkApplied(ch, b, t, key);
    return true;
}

void UpdateStripEq(tStripDspBlock& d, const tStripRecord* strips)
{
    for (int visit = 0; visit < 2; ++visit) {
        const uint32_t s = (d.dwEqCursor >> 2) % kStripDspStrips;
        const uint32_t b = d.dwEqCursor & 3;
        d.dwEqCursor = (s + (b == 3 ? 1 : 0)) % kStripDspStrips * 4 + ((b + 1) & 3);
        if (UpdateBand(d, strips, s, b))
            break;
    }
}

// One strip's compressor settings per call, converted only when their packed key
// changes.
// The compressor's settings and its times as the updater keys them. The make-up range
// (8172..8212) keeps its low byte distinct.
inline uint32_t RecordDynamicsKey(const tStripRecord& rec)
{
    const uint32_t mode = rec.dwDynMode & kDynModeBits;
    const uint32_t threshold = rec.DynamicsParams[0].dwValue & 0xFF;
    const uint32_t ratio = rec.DynamicsParams[1].dwValue & 0xFF;
    const uint32_t makeUp = rec.DynamicsParams[4].dwValue & 0xFFFF;
    return (mode << 24) + (threshold << 16) + (ratio << 8) + (makeUp & 0xFF);
}

inline uint32_t RecordDynamicsTimeKey(const tStripRecord& rec)
{
    const uint32_t attack = rec.DynamicsParams[2].dwValue & 0xFFFF;
    const uint32_t release = rec.DynamicsParams[3].dwValue & 0xFFFF;
    return (attack << 16) + release;
}

void UpdateStripDynamics(tStripDspBlock& d, const tStripRecord* strips, uint32_t s)
{
    const tStripRecord& rec = strips[s];
    tStripDspChannel& ch = StripDspChannel(d, s);
    tStripDspGroup& g = StripDspGroup(d, s);
    const uint32_t lane = s & 3;

    const uint32_t mode = rec.dwDynMode & kDynModeBits;
    const uint32_t threshold = rec.DynamicsParams[0].dwValue & 0xFF;
    const uint32_t ratio = rec.DynamicsParams[1].dwValue & 0xFF;
    const uint32_t makeUp = rec.DynamicsParams[4].dwValue & 0xFFFF;
    const uint32_t key = RecordDynamicsKey(rec);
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
            g.fThresholdLevel[lane] = DbToLinear(float(int32_t(threshold) - int32_t(kDynThresholdTop)));
            g.fSlope[lane] = h - 1.0f;
            g.fMakeUpTarget[lane] = DbToLinear(makeUpDb);
        } else {
            g.fMakeUpTarget[lane] = 1.0f;
        }
    }
    const uint32_t attack = rec.DynamicsParams[2].dwValue & 0xFFFF;
    const uint32_t release = rec.DynamicsParams[3].dwValue & 0xFFFF;
    const uint32_t timeKey = RecordDynamicsTimeKey(rec);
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
    const uint32_t s = d.dwDynCursor % kStripDspStrips;
    d.dwDynCursor = (s + 1) % kStripDspStrips;
    UpdateStripDynamics(d, strips, s);
}

void UpdateStripGroup(tStripDspBlock& d, const tStripRecord* strips, uint32_t strip)
{
    const uint32_t first = (strip % kStripDspStrips) & ~3u;
    // Bands ringing out leave first once they have died away.
    for (uint32_t s = first; s < first + kStripDspLanes; ++s)
        for (uint32_t b = 0; b < 4; ++b)
            if (StripDspChannel(d, s).bFadingBands & (1u << b))
                UpdateBand(d, strips, s, b);
    // Most blocks find every strip as it was: the checks below are the updaters' own
    // first tests, made without a call.
    for (uint32_t s = first; s < first + kStripDspLanes; ++s) {
        const tStripRecord& rec = strips[s];
        const tStripDspChannel& ch = StripDspChannel(d, s);
        if (!StripBandsApplied(rec, ch))
            for (uint32_t b = 0; b < 4; ++b)
                UpdateBand(d, strips, s, b);
        if (RecordDynamicsKey(rec) != ch.dwDynKey || RecordDynamicsTimeKey(rec) != ch.dwTimeKey)
            UpdateStripDynamics(d, strips, s);
    }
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
        g.fThresholdLevel[lane] = kLevelNever;
        g.fAttack[lane] = 0.5f;
        g.fReleaseMinusAttack[lane] = 0.0f;
        g.fMakeUpTarget[lane] = 1.0f;
        g.fGain[lane] = 1.0f;
    }
}
