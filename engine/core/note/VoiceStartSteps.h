// The arithmetic of the voice start: the fixed-point tables it shares with controller
// handling (VoiceMath), and the steps that turn a note, its dimension region's
// parameters and the channel state into a voice's pitch, gain, pan, LFO and render
// settings (VoiceStart). The steps are functions of their inputs alone, so each can be
// checked on its own; CNoteHandler::StartOne runs them in order on a voice record.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/DimRegionParams.h"

// Fixed-point helpers of the voice start, shared with controller handling.
namespace VoiceMath {
// 8192 x 2^(cents / 1200), never 0.
uint32_t Cents2Ratio(int32_t cents);
// Envelope stage rate of a time word (upper 16 bits cents): 1,024 per second.
uint32_t StageRate(uint32_t time);
// The velocity curves: level index table (17 entries) and time index table (15).
uint8_t LevelCurve(uint32_t index, uint32_t velocity);
uint8_t TimeCurve(uint32_t index, uint32_t velocity);
uint16_t AttenuationCurve(uint32_t d); // tenths of a dB
uint16_t Damping(uint32_t i);
uint16_t ResonanceGain(uint32_t resonance);
uint32_t CutoffTrack(uint32_t i); // 8 x 2^(i / 12)
int32_t NextRandom7(uint32_t& seed);
// Depth shift of an LFO or pitch envelope depth: 16 for none, else 11 - log2 |d|
// within 1..16.
uint32_t DepthShift(int32_t depth);
// LFO depth of a controller mode: 0 the internal depth alone; 1, 2 the controller depth
// scaled by its source; 3, 4 both.
int32_t LfoDepth(uint32_t mode, int32_t internal, int32_t control, uint32_t source);
}

// The state of the note's channel: its rows of the port's channel block (null when the
// port has none). Rows past the channel-state table read 0.
struct tNoteChannel
{
    const tChannelRows* pRows;
    uint32_t dwChannel;

    uint8_t Row(uint32_t row) const
    {
        if (!pRows || row > 24)
            return 0;
        return reinterpret_cast<const uint8_t*>(pRows)[row * 16 + dwChannel];
    }
};

namespace VoiceStart {

// Level scale m (0..127: the level curve and the velocity scaling) and time scale t
// (the time curve) of a velocity.
struct tVelocityScales
{
    uint32_t dwLevel;
    uint32_t dwTime;
};
tVelocityScales VelocityScales(const CDimRegionParams& p, uint32_t velocity);

// LFO step per block of a frequency word; 0 for none.
uint16_t LfoRate(int32_t frequency);

// The resonance word the note plays with: the region's word, static (bit 7 cleared)
// under a cutoff controller, and its resonance taken from a general purpose row when
// the region asks for that.
uint16_t NoteResonance(const CDimRegionParams& p, const tNoteChannel& c);

// The attenuation controller's term added to `a`: the controller (the velocity or a
// channel row) through the crossfade points (wsmp options: in-start, in-end, out-start,
// out-end, 7 bits each; 0 none) and the attenuation curve.
int32_t AttenuationControl(int32_t a, const CDimRegionParams& p, uint32_t crossfade, uint32_t velocity,
                           const tNoteChannel& c);
// An envelope rate `r` of `stage` (bit 24 set: the attack) under the envelope's
// controller word.
int32_t RateInfluence(uint16_t word, uint32_t velocity, const tNoteChannel& c, int32_t r, int32_t stage);

// Attenuation before the controller term: the instrument's (tenths of a dB, x 0xA0000)
// plus the region's gain unless both are negative.
int64_t RegionAttenuation(int16_t instrumentAttenuation, int32_t regionGain);
// Volume gain (Q15 with headroom) of the channel's volume and expression under an
// attenuation that already holds the controller term.
uint16_t VolumeGain(const tNoteChannel& c, int64_t attenuation, uint16_t masterAttenuation);

// Where a voice's sample ends and how long its loop is, in ring bytes.
struct tVoiceEnd
{
    int32_t lEndOffset;
    int32_t lLoopLength;
};
tVoiceEnd VoiceEnd(const tWaveRecord* wave, const tParamBlock* params, uint16_t voiceFlags,
                   uint32_t voiceFlags2, int32_t endOffset);

// Base pitch rate (8192 unison) of a key: the fine tunes, key tracking from the unity
// note and the sample's rate against the engine's.
uint16_t BasePitchRate(const CDimRegionParams& p, const tParamBlock* params, int16_t instrumentFine,
                       uint32_t key, uint32_t engineRate);

// Render code of record `number` of a note; a closed render gate (row below 15)
// silences it.
uint16_t RenderCode(bool channelPair, uint32_t number, const tNoteChannel& c);

// Pan position 0..127 of the channel's pan under the region's pan parameter.
uint32_t PanPosition(uint32_t channelPan, uint32_t regionPan);
// Gain of record `number`: the volume gain, or for a channel pair its pan side's share.
uint16_t StartGain(uint16_t volumeGain, bool channelPair, uint32_t number, uint16_t panLeft,
                   uint16_t panRight);

// Controller-driven cutoff: the cutoff-controller bits of dwVoiceFlags2 and the 0..127
// value of the controller (channel pressure for numbers the channel state has no row
// for), inverted and raised to the minimum as the region asks.
struct tCutoffControl
{
    uint32_t dwFlags;
    uint32_t dwValue;
};
tCutoffControl CutoffControl(const CDimRegionParams& p, const tNoteChannel& c, uint32_t pressure);

// EG2 level scale: the curve of the velocity, scaled by the minimum cutoff byte when no
// controller drives the cutoff.
uint32_t Eg2Level(const CDimRegionParams& p, uint32_t velocity);

} // namespace VoiceStart
