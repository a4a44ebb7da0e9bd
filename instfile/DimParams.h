// The dimension-region parameters in editor units (seconds, percent, cents, MIDI
// values), and their packing into and out of the 148-byte DimRegionParams record.
//
// Packing is exact for what the editor shows: a record unpacked and packed again may
// differ from the bytes first read (reading rounds times and levels to three decimals),
// but from then on every unpack-pack round gives the same bytes.
#pragma once

#include <cstdint>

#include "instfile/InstrFormat.h"

// Envelope controller of EG1 or EG2 (see the controller-word table in InstrFormat.h).
struct tEnvControl
{
    int source = -1; // channel-state row 0-24, kEnvSourceVelocity, or -1 for none
    bool invert = false;
    int attackDepth = 0;  // 0-3
    int decayDepth = 0;   // 0-3
    int releaseDepth = 0; // 0-3
};

struct tDimParams
{
    // Amplitude envelope (EG1).
    double eg1PreAttack = 0; // percent
    double eg1Attack = 0;    // seconds
    double eg1Decay1 = 0.005;
    bool eg1Hold = false;
    double eg1Sustain = 100; // percent
    double eg1Decay2 = 61;   // seconds; above 60 is infinite
    double eg1Release = 0.3;
    // Filter envelope (EG2).
    double eg2PreAttack = 0;
    double eg2Attack = 0;
    double eg2Decay1 = 0.005;
    double eg2Sustain = 100;
    double eg2Decay2 = 61;
    double eg2Release = 2.0;
    tEnvControl eg1Control;
    tEnvControl eg2Control;
    // Pitch envelope (EG3).
    double eg3Attack = 0;
    int eg3Depth = 0; // cents, -2048..2047 as stored

    // LFO1 amplitude, LFO2 filter, LFO3 pitch.
    double lfo1Frequency = 3.0; // Hz
    int lfo1InternalDepth = 0;  // cents
    int lfo1ExternalDepth = 0;
    int lfo1ControlSource = 0; // 0-15
    bool lfo1Synch = false;
    bool lfo1PhaseFlip = false;
    double lfo2Frequency = 3.0;
    int lfo2InternalDepth = 0;
    int lfo2ExternalDepth = 0;
    int lfo2ControlSource = 0;
    bool lfo2Synch = false;
    bool lfo2PhaseFlip = false;
    double lfo3Frequency = 5.0;
    int lfo3InternalDepth = 0;
    int lfo3ExternalDepth = 0;
    int lfo3ControlSource = 0;
    bool lfo3Synch = false;

    // Curves and velocity.
    uint8_t velocityCurve = 0; // curve byte: type x 5 + range
    uint8_t releaseCurve = 0;
    uint8_t velocityScaling = 20;
    uint8_t attenuationThreshold = 0;
    int releaseTriggerDecay = 3; // 0-15

    // Tracking word.
    int pitchTracking = 0;   // 0-15
    int dimensionBypass = 0; // 0-15
    uint8_t panByte = 0;     // 0-63 = 0..+63, 64-127 = -1..-64
    bool selfMask = false;

    // Attenuation controller and filter controls of the LFO word.
    bool attenuationControlPresent = false;
    int attenuationController = 0; // 0 when not present
    bool attenuationControlInvert = false;
    bool filterTurboLowPass = false;
    bool resonanceControlPresent = false;
    int resonanceController = 0; // 0-3

    // Channel word.
    int channelOffset = 0; // 0-63
    bool midSideDecode = false;
    bool sustainDefeat = false;
    uint16_t reserved = 0;        // upper half, shown as "Reserved"
    uint32_t channelKeptBits = 0; // bits 0-1 and 10-15, carried unchanged

    // Filter.
    int cutoff = 127;
    bool filterEnabled = false;
    int cutoffController = 1;
    bool cutoffControlPresent = false;
    int minimumCutoff = 20;
    bool filterControlInvert = false;
    int resonance = 0;
    bool dynamicResonance = false;
    int keyTrackBreakpoint = 60;
    bool keyTracking = false;
    uint8_t filterVelocityCurve = 3; // curve byte, 4 bits
    uint8_t filterType = 0;

    uint32_t sampleStart = 0;     // frames
    uint32_t keptValue100 = 10;   // carried unchanged
    uint32_t velocityLimitV2 = 0; // offset 124, format 2 only
    uint8_t upperLimits[8] = {};  // zone upper limit per dimension slot
};

// Record to editor units. `size` is the number of valid bytes of the record (148, or
// 140 for format 2: the zone upper limits are then 0); bytes beyond it read as zero.
void UnpackDimParams(const void* record, uint32_t size, tDimParams& params);
// Editor units to record: fills all 148 bytes (size 148, offset 124 zero).
void PackDimParams(const tDimParams& params, DimRegionParams& record);

// Pan of the tracking byte: -64..63.
int DecodePanByte(uint8_t panByte);
uint8_t EncodePan(int pan);
