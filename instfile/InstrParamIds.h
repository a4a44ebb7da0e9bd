// The ids of the instrument parameters, the editor's vocabulary: ids 0 to 88 belong to
// a dimension region (its parameter record, its 'wsmp' and its loop), 89 and 90 to the
// instrument. The file model answers them (CDimRegion::GetParam), the editor's row
// table describes them (CInstrParamTable) and its codec reads and writes them in the
// engine's records (CEditParamCodec); every table, switch and test names them from here.
#pragma once

enum tInstrParamId : int
{
    // Amplitude envelope (EG1).
    kParamEg1PreAttack = 0,       // percent
    kParamEg1Attack = 1,          // seconds
    kParamEg1Decay1 = 2,          // seconds
    kParamEg1Hold = 3,            // no/yes
    kParamEg1Sustain = 4,         // percent
    kParamEg1Decay2 = 5,          // seconds; above 60 never ends
    kParamEg1SustainInfinite = 6, // the second decay never ends
    kParamEg1Release = 7,         // seconds
    // Filter envelope (EG2).
    kParamEg2PreAttack = 8,
    kParamEg2Attack = 9,
    kParamEg2Decay1 = 10,
    kParamEg2Sustain = 11,
    kParamEg2Decay2 = 12,
    kParamEg2SustainInfinite = 13,
    kParamEg2Release = 14,
    // Pitch envelope (EG3).
    kParamEg3Depth = 15,  // cents
    kParamEg3Attack = 16, // seconds
    // Amplitude LFO (LFO1), filter LFO (LFO2) and pitch LFO (LFO3).
    kParamLfo1Frequency = 17,     // Hz
    kParamLfo1InternalDepth = 18, // cents
    kParamLfo1ExternalDepth = 19, // cents
    kParamLfo1ControlSource = 20,
    kParamLfo1PhaseFlip = 21,
    kParamLfo1Synch = 22,
    kParamLfo2Frequency = 23,
    kParamLfo2InternalDepth = 24,
    kParamLfo2ExternalDepth = 25,
    kParamLfo2ControlSource = 26,
    kParamLfo2PhaseFlip = 27,
    kParamLfo2Synch = 28,
    kParamLfo3Frequency = 29,
    kParamLfo3InternalDepth = 30,
    kParamLfo3ExternalDepth = 31,
    kParamLfo3ControlSource = 32,
    kParamLfo3Synch = 33,
    // Velocity and release response.
    kParamVelocityCurve = 34,
    kParamVelocityCurveRange = 35,
    kParamVelocityScaling = 36,
    kParamReleaseCurve = 37,
    kParamReleaseCurveRange = 38,
    kParamReleaseTriggerDecay = 39,
    // Placement, tracking and attenuation control.
    kParamPan = 40, // -64..63
    kParamChannelOffset = 41,
    kParamSampleStart = 42, // frames
    kParamPitchTracking = 43,
    kParamDimensionBypass = 44,
    kParamAttenuationController = 45,
    kParamAttenuationControlInvert = 46,
    kParamAttenuationThreshold = 47,
    kParamSelfMask = 48,
    kParamSustainDefeat = 49,
    kParamMidSideDecode = 50,
    // The 'wsmp' attenuation (dB), and the channel word's upper half.
    kParamAttenuation = 51,
    kParamBoost6dB = 52, // the attenuation is -6 dB
    kParamReserved = 53,
    // Crossfade points.
    kParamCrossfadeInStart = 54,
    kParamCrossfadeInFinish = 55,
    kParamCrossfadeOutStart = 56,
    kParamCrossfadeOutFinish = 57,
    // Filter.
    kParamFilterType = 58,
    kParamCutoffController = 59,
    kParamFilterVelocityCurve = 60,
    kParamFilterVelocityRange = 61,
    kParamFilterCutoff = 62,
    kParamFilterMinCutoff = 63,
    kParamFilterResonance = 64,
    kParamFilterDynamicResonance = 65,
    kParamFilterKeyTracking = 66,
    kParamFilterKeyBreakpoint = 67,
    kParamFilterTurboLowPass = 68,
    kParamResonanceController = 69,
    kParamFilterControlInvert = 70,
    // Envelope modulation.
    kParamEg1ModSource = 71,
    kParamEg1ModInvert = 72,
    kParamEg1AttackModDepth = 73,
    kParamEg1DecayModDepth = 74,
    kParamEg1ReleaseModDepth = 75,
    kParamEg2ModSource = 76,
    kParamEg2ModInvert = 77,
    kParamEg2AttackModDepth = 78,
    kParamEg2DecayModDepth = 79,
    kParamEg2ReleaseModDepth = 80,
    // Tuning and loop ('wsmp').
    kParamUnityNote = 81,
    kParamFineTuning = 82, // cents
    kParamLoopEnabled = 83,
    kParamLoopStart = 84, // frames
    kParamLoopEnd = 85,   // frames
    kParamLoopLength = 86,
    kParamVelocitySplitPoint = 87,
    kParamVolume = 88, // dB, minus the attenuation
    // The instrument.
    kParamPitchBendRange = 89, // semitones
    kParamPianoReleaseMode = 90,

    kFirstInstrumentParam = kParamPitchBendRange,
    kLastDimRegionParam = kParamVolume,
    kParamCount = 91,
};
