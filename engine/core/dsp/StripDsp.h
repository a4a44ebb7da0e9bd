// The channel-strip DSP: every input strip and group strip has a four-band EQ (and a
// compressor, whose vectors live here too). Strips are processed four at a time: four
// consecutive strips form a group whose samples sit side by side in the four lanes of
// a 4-wide float vector, so one pass of the filter code filters four strips.
//
// Each strip packs its active bands into consecutive biquad stages of its lane; the
// group runs as many stages as its busiest strip, the other lanes running identity
// stages. Coefficients are computed on the audio thread by an updater that compares the
// strip record's parameters with what it applied last, so parameter changes from other
// threads need no lock. The block render brings each group up to date just before it
// filters it, so a change (an edit, a restored mixer) is heard in the next block.
//
// New coefficients never step in under a sounding note: a band that comes in glides in
// over one block from an identity stage whose history already holds its input, new
// values of a sounding band are reached by the same glide, and a band that goes out
// first turns flat with its state ringing out and leaves its lane once that has died
// away.
#pragma once

#include <cstdint>

#include "engine/core/dsp/StripDynamics.h"
#include "engine/core/dsp/StripEqCoefficients.h"
#include "engine/core/base/EngineRecords.h"

constexpr uint32_t kStripDspStrips = kInputStrips + kGroupStrips; // 160
constexpr uint32_t kStripDspLanes = 4;
constexpr uint32_t kStripDspStages = 4;
constexpr uint8_t kNoStage = 255;
constexpr uint8_t kBandStateReset = 255;
constexpr uint32_t kStripDspDefaultRate = 48000;
// A change of a sounding band's values glides over this many samples (one block), the
// last of them at the new values.
constexpr uint32_t kEqGlideSamples = 32;

// What the updater applied last for one strip.
struct tStripDspChannel
{
    uint8_t bBandState[4];   // type byte applied, plus bit 6 when the EQ section was off
    uint32_t dwBandKey[4];   // parameters applied (EqBandKey)
    uint8_t bStageCount;     // stages this strip uses (0-4)
    uint8_t bStageOfBand[4]; // stage of each band, kNoStage for none
    uint8_t bFadingBands;    // bit b: band b is ringing out on its way out
    uint8_t bDynMode;
    uint32_t dwDynKey;
    uint32_t dwTimeKey;
};

// One group of four strips; every vector holds one float per lane, lane n = strip
// 4g + n.
struct alignas(16) tStripDspGroup
{
    uint32_t dwEnabled; // some stage or a compressor is on
    uint8_t bCompressorOn;
    uint8_t bStageCount; // the largest stage count of the four strips
    uint8_t bPad[2];
    uint32_t dwGlideLeft; // samples left of a coefficient glide (0: none)
    uint8_t bPad2[4];
    // Compressor.
    float fEnvelope[4];
    float fRise[4];
    float fFall[4];
    float fThreshold[4];
    float fSlope[4];
    float fPow2[4];
    float fAttack[4];
    float fReleaseMinusAttack[4];
    float fGain[4];
    float fBlockMin[4];
    float fMakeUpTarget[4];
    float fMakeUp[4];
    // The threshold as a linear level, for skipping the gain computer while every
    // lane's detector is below it; lanes whose compressor is off hold the largest
    // float.
    float fThresholdLevel[4];
    // Stage k: c0 (input), c1, c2 (input delayed once, twice), c3, c4 (output delayed
    // once, twice), with c3 = -a1 and c4 = -a2: what the updater applied last.
    float fCoef[kStripDspStages][5][4];
    // What the cascade runs now. While dwGlideLeft counts down it moves from fFrom
    // toward fCoef along an S-curve (fStep = fCoef - fFrom), so neither the values nor
    // their rate of change jump. Every stage a lane does not use holds the identity in
    // all three sets.
    float fLive[kStripDspStages][5][4];
    float fFrom[kStripDspStages][5][4];
    float fStep[kStripDspStages][5][4];
    // Shared along the cascade: stage k reads h(2k), h(2k+1) as its input history and
    // h(2k+2), h(2k+3) as its output history, which is stage k+1's input history.
    float fHistory[2 * kStripDspStages + 2][4];
};
static_assert(sizeof(tStripDspGroup) % 16 == 0);

struct alignas(16) tStripDspBlock
{
    tStripDspChannel InputChannels[kInputStrips];
    tStripDspGroup InputGroups[kInputStrips / 4];
    tStripDspChannel GroupChannels[kGroupStrips];
    tStripDspGroup GroupGroups[kGroupStrips / 4];
    uint32_t dwEqCursor;  // strip x 4 + band of the EQ updater
    uint32_t dwDynCursor; // strip of the dynamics updater
    tBiquadCoefficients Scratch;
    uint32_t dwCompressorRate;
};

// Strip numbers 0-127 are input strips, 128-159 group strips.
tStripDspChannel& StripDspChannel(tStripDspBlock& d, uint32_t strip);
tStripDspGroup& StripDspGroup(tStripDspBlock& d, uint32_t strip);

// A fresh block: both rates 48000, every group reset, cursors at 0.
void InitStripDspBlock(tStripDspBlock& d);

// The mixer reset's strip part for the input strips, the group strips or both; a full
// reset also resets the slot ranges and modes and drops the bindings. Parameters go
// to their defaults (all bands off) and the applied state is forgotten, so the
// updater rebuilds every band from the records.
void ResetStripParameters(tStripDspBlock& d, tLumoraEngine& e, bool inputs, bool groups, bool full);

// One step of the amortised updater; `strips` are the engine's 160 strip records.
void UpdateStripDsp(tStripDspBlock& d, const tStripRecord* strips);
// Brings the four strips of the group holding `strip` up to date: every band and each
// strip's compressor settings (a band on its way out leaves once it has rung out). The
// block render runs it before it filters the group.
void UpdateStripGroup(tStripDspBlock& d, const tStripRecord* strips, uint32_t strip);

// Copies the scratch record into one lane of one stage (of the applied set).
void LoadStageCoefficients(tStripDspGroup& g, uint32_t stage, uint32_t lane, const tBiquadCoefficients& c);
// Starts the cascade gliding from what it runs to the applied set.
void StartCoefficientGlide(tStripDspGroup& g);
// Group stage count from its four strips, identity stages in lanes that use fewer.
void RebuildGroupStages(tStripDspBlock& d, uint32_t strip);
// No stages, no compressor, identity coefficients, cleared history.
void ResetStripGroup(tStripDspGroup& g);
// After a strip's compressor mode changed: whether the group compresses at all, and
// unity settings for the lanes whose compressor is off.
void ApplyCompressorMode(tStripDspBlock& d, uint32_t strip);

// Runs the compressor (when a lane has it on) and then the EQ cascade over `samples`
// samples of the four lanes in place; `cascade` false passes the EQ by. The block's
// smallest compressor gains are left in fBlockMin. A lane whose input or output is not
// finite is silenced for this call and its filter history cleared, without touching
// the other lanes (a sample that is not finite does not move its compressor either).
void FilterStripGroup(tStripDspGroup& g, float* const lanes[4], uint32_t samples, bool cascade);
