/*
 * Implements the in-memory side of a dimension region: copying it, setting its loop, packing its
 * crossfades and answering parameter queries by id. GetParam gives every value as a double,
 * drawing on the unpacked params as well as the tuning, attenuation, crossfade and loop kept
 * beside them. Values that are not stored, such as the loop end or the volume, are derived on each
 * call, so they follow the members they come from. The velocity split point also needs the owning
 * region, which knows the slot its velocity dimension uses.
 */
#include "instfile/DimRegion.h"

#include <cstring>

#include "instfile/InstrRegion.h"

namespace {

// A curve byte holds the curve type and its range as type x 5 + range; the parameters
// show the two apart as whole numbers.
int CurveType(uint8_t curve)
{
    // A curve byte of 13 is type 2, since 13 / 5 = 2, with range 3 from CurveRange.
    return curve / 5;
}
// The remainder is 0-4, so type x 5 + range rebuilds the byte exactly: 2 x 5 + 3 = 13.
int CurveRange(uint8_t curve)
{
    return curve % 5;
}

} // namespace

// The parameters start from the defaults in tDimParams. The engine links start null, so
// PushToEngine and PushWaveToEngine return false until a caller sets them. The owner is held as a
// plain pointer and may be null.
CDimRegion::CDimRegion(CInstrRegion* owner)
    : crossfade{0, 0, 0, 0}, unityNote(60), fineTune(0), attenuation(0.0), engineRegion(nullptr),
      engineRecord(nullptr), slotIndex(-1), sampleMode(0), region(owner)
{}

// The engine links are left alone on purpose of use: after a copy, a push still goes to this
// object's own engine record, now with the copied values.
void CDimRegion::CopyFrom(const CDimRegion& other)
{
    // Without this check, copying a region onto itself would still reset its slot index below.
    if (&other == this)
        return;
    params = other.params;
    memcpy(crossfade, other.crossfade, sizeof(crossfade));
    unityNote = other.unityNote;
    fineTune = other.fineTune;
    attenuation = other.attenuation;
    loop = other.loop;
    sampleMode = other.sampleMode;
    // The position of the source says nothing about this object, and its own previous index is
    // cleared too, so code that relies on the index must set it again after a copy.
    slotIndex = -1;
}

// Sets these three members only, while the overload taking a WaveLoop replaces the whole
// structure. A length of 0 means no loop, because HasLoop looks at the length alone.
void CDimRegion::SetLoop(uint32_t firstFrame, uint32_t length, uint32_t type)
{
    loop.firstFrame = firstFrame;
    loop.length = length;
    loop.type = type;
}

uint32_t CDimRegion::GetCrossfadeWord() const
{
    // Each byte is widened to unsigned before its shift, since a value of 128 or more moved up by
    // 24 would not fit a signed int. Bytes 1, 2, 3, 4 give 0x04030201 on any machine, whatever its
    // byte order.
    return uint32_t(crossfade[0]) | uint32_t(crossfade[1]) << 8 | uint32_t(crossfade[2]) << 16 |
           uint32_t(crossfade[3]) << 24;
}

void CDimRegion::SetCrossfadeWord(uint32_t word)
{
    // Undoes GetCrossfadeWord: the cast keeps just the low eight bits after each shift, so
    // 0x04030201 gives 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i)
        crossfade[i] = uint8_t(word >> (8 * i));
}

// Flags answer 1 or 0. A double holds every 32-bit integer exactly, so frame positions lose
// nothing on the way out.
double CDimRegion::GetParam(int id) const
{
    const tDimParams& p = params;
    auto source = [](const tEnvControl& c) { return double(c.source); };
    switch (id) {
    case kParamEg1PreAttack:
        return p.eg1PreAttack;
    case kParamEg1Attack:
        return p.eg1Attack;
    case kParamEg1Decay1:
        return p.eg1Decay1;
    case kParamEg1Hold:
        return p.eg1Hold ? 1 : 0;
    case kParamEg1Sustain:
        return p.eg1Sustain;
    case kParamEg1Decay2:
        return p.eg1Decay2;
    case kParamEg1SustainInfinite:
        // No separate flag is stored; the answer comes from the second decay, so the 61 that
        // stands for infinite gives 1 and a decay of 2 s gives 0.
        return p.eg1Decay2 >= 60.0 ? 1 : 0;
    case kParamEg1Release:
        return p.eg1Release;
    case kParamEg2PreAttack:
        return p.eg2PreAttack;
    case kParamEg2Attack:
        return p.eg2Attack;
    case kParamEg2Decay1:
        return p.eg2Decay1;
    case kParamEg2Sustain:
        return p.eg2Sustain;
    case kParamEg2Decay2:
        return p.eg2Decay2;
    case kParamEg2SustainInfinite:
        return p.eg2Decay2 >= 60.0 ? 1 : 0;
    case kParamEg2Release:
        return p.eg2Release;
    case kParamEg3Depth:
        return p.eg3Depth;
    case kParamEg3Attack:
        return p.eg3Attack;
    case kParamLfo1Frequency:
        return p.lfo1Frequency;
    case kParamLfo1InternalDepth:
        return p.lfo1InternalDepth;
    case kParamLfo1ExternalDepth:
        return p.lfo1ExternalDepth;
    case kParamLfo1ControlSource:
        return p.lfo1ControlSource;
    case kParamLfo1PhaseFlip:
        return p.lfo1PhaseFlip ? 1 : 0;
    case kParamLfo1Synch:
        return p.lfo1Synch ? 1 : 0;
    case kParamLfo2Frequency:
        return p.lfo2Frequency;
    case kParamLfo2InternalDepth:
        return p.lfo2InternalDepth;
    case kParamLfo2ExternalDepth:
        return p.lfo2ExternalDepth;
    case kParamLfo2ControlSource:
        return p.lfo2ControlSource;
    case kParamLfo2PhaseFlip:
        return p.lfo2PhaseFlip ? 1 : 0;
    case kParamLfo2Synch:
        return p.lfo2Synch ? 1 : 0;
    case kParamLfo3Frequency:
        return p.lfo3Frequency;
    case kParamLfo3InternalDepth:
        return p.lfo3InternalDepth;
    case kParamLfo3ExternalDepth:
        return p.lfo3ExternalDepth;
    case kParamLfo3ControlSource:
        return p.lfo3ControlSource;
    case kParamLfo3Synch:
        return p.lfo3Synch ? 1 : 0;
    case kParamVelocityCurve:
        // Type and range share one byte but are answered under separate ids; the release and
        // filter curves below work the same way.
        return CurveType(p.velocityCurve);
    case kParamVelocityCurveRange:
        return CurveRange(p.velocityCurve);
    case kParamVelocityScaling:
        return p.velocityScaling;
    case kParamReleaseCurve:
        return CurveType(p.releaseCurve);
    case kParamReleaseCurveRange:
        return CurveRange(p.releaseCurve);
    case kParamReleaseTriggerDecay:
        return p.releaseTriggerDecay;
    case kParamPan:
        return DecodePanByte(p.panByte);
    case kParamChannelOffset:
        return p.channelOffset;
    case kParamSampleStart:
        return p.sampleStart;
    case kParamPitchTracking:
        return p.pitchTracking;
    case kParamDimensionBypass:
        return p.dimensionBypass;
    case kParamAttenuationController:
        // Controller 0 can be a real choice when the present flag is set, so absence needs a value
        // of its own.
        return p.attenuationControlPresent ? p.attenuationController : -1;
    case kParamAttenuationControlInvert:
        return p.attenuationControlInvert ? 1 : 0;
    case kParamAttenuationThreshold:
        return p.attenuationThreshold;
    case kParamSelfMask:
        return p.selfMask ? 1 : 0;
    case kParamSustainDefeat:
        return p.sustainDefeat ? 1 : 0;
    case kParamMidSideDecode:
        return p.midSideDecode ? 1 : 0;
    case kParamAttenuation:
        return attenuation;
    case kParamBoost6dB:
        // The boost is an attenuation of exactly -6.0, a value a double holds exactly; -5.9
        // answers 0.
        return attenuation == -6.0 ? 1 : 0;
    case kParamReserved:
        return p.reserved;
    case kParamCrossfadeInStart:
    case kParamCrossfadeInFinish:
    case kParamCrossfadeOutStart:
    case kParamCrossfadeOutFinish:
        // The id is turned into an array index, so the four crossfade ids must stay consecutive
        // and in the order of the array.
        return crossfade[id - kParamCrossfadeInStart];
    case kParamFilterType:
        // Type 0 is a valid filter type, so a disabled filter answers -1 even though its stored
        // type is kept.
        return p.filterEnabled ? p.filterType : -1;
    case kParamCutoffController:
        return p.cutoffControlPresent ? p.cutoffController : -1;
    case kParamFilterVelocityCurve:
        return CurveType(p.filterVelocityCurve);
    case kParamFilterVelocityRange:
        return CurveRange(p.filterVelocityCurve);
    case kParamFilterCutoff:
        return p.cutoff;
    case kParamFilterMinCutoff:
        return p.minimumCutoff;
    case kParamFilterResonance:
        return p.resonance;
    case kParamFilterDynamicResonance:
        return p.dynamicResonance ? 1 : 0;
    case kParamFilterKeyTracking:
        return p.keyTracking ? 1 : 0;
    case kParamFilterKeyBreakpoint:
        return p.keyTrackBreakpoint;
    case kParamFilterTurboLowPass:
        return p.filterTurboLowPass ? 1 : 0;
    case kParamResonanceController:
        // The stored controller may be nonzero while its flag is clear, so the flag decides.
        return p.resonanceControlPresent ? p.resonanceController : -1;
    case kParamFilterControlInvert:
        return p.filterControlInvert ? 1 : 0;
    case kParamEg1ModSource:
        return source(p.eg1Control);
    case kParamEg1ModInvert:
        return p.eg1Control.invert ? 1 : 0;
    case kParamEg1AttackModDepth:
        return p.eg1Control.attackDepth;
    case kParamEg1DecayModDepth:
        return p.eg1Control.decayDepth;
    case kParamEg1ReleaseModDepth:
        return p.eg1Control.releaseDepth;
    case kParamEg2ModSource:
        return source(p.eg2Control);
    case kParamEg2ModInvert:
        return p.eg2Control.invert ? 1 : 0;
    case kParamEg2AttackModDepth:
        return p.eg2Control.attackDepth;
    case kParamEg2DecayModDepth:
        return p.eg2Control.decayDepth;
    case kParamEg2ReleaseModDepth:
        return p.eg2Control.releaseDepth;
    case kParamUnityNote:
        return unityNote;
    case kParamFineTuning:
        return fineTune;
    case kParamLoopEnabled:
        return HasLoop() ? 1 : 0;
    case kParamLoopStart:
        // Answers the stored start even when there is no loop; kParamLoopEnabled tells whether it
        // is in use.
        return loop.firstFrame;
    case kParamLoopEnd:
        // The end is the last frame inside the loop: start 100 and length 50 give 149. The sum is
        // done in double, so it cannot wrap at 32 bits, and the check avoids answering one frame
        // before the start when the length is 0.
        return HasLoop() ? double(loop.firstFrame) + loop.length - 1 : 0;
    case kParamLoopLength:
        return loop.length;
    case kParamVelocitySplitPoint: {
        // The limits are stored by dimension slot, so the region must say which slot holds
        // velocity. Without a region or a velocity dimension the zone reaches the top velocity,
        // 127. A slot that is found must be below 8, the size of the limit array.
        int slot = region ? region->FindSlotOfType(kDimVelocity) : -1;
        return slot < 0 ? 127 : p.upperLimits[slot];
    }
    case kParamVolume:
        // Volume is the attenuation with its sign turned: an attenuation of -6 dB answers 6.
        return -attenuation;
    default:
        // An unknown id cannot be told from a parameter whose value is 0, so callers must pass ids
        // that belong to a dimension region.
        return 0;
    }
}
