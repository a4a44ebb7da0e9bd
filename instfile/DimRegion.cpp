#include "instfile/DimRegion.h"

#include <cstring>

#include "instfile/InstrRegion.h"

namespace {

// A curve byte holds the curve type and its range as type x 5 + range; the parameters
// show the two apart as whole numbers.
int CurveType(uint8_t curve)
{
    return curve / 5;
}
int CurveRange(uint8_t curve)
{
    return curve % 5;
}

} // namespace

CDimRegion::CDimRegion(CInstrRegion* owner)
    : crossfade{0, 0, 0, 0}, unityNote(60), fineTune(0), attenuation(0.0), engineRegion(nullptr),
      engineRecord(nullptr), slotIndex(-1), sampleMode(0), region(owner)
{}

void CDimRegion::CopyFrom(const CDimRegion& other)
{
    if (&other == this)
        return;
    params = other.params;
    memcpy(crossfade, other.crossfade, sizeof(crossfade));
    unityNote = other.unityNote;
    fineTune = other.fineTune;
    attenuation = other.attenuation;
    loop = other.loop;
    sampleMode = other.sampleMode;
    slotIndex = -1;
}

void CDimRegion::SetLoop(uint32_t firstFrame, uint32_t length, uint32_t type)
{
    loop.firstFrame = firstFrame;
    loop.length = length;
    loop.type = type;
}

uint32_t CDimRegion::GetCrossfadeWord() const
{
    return uint32_t(crossfade[0]) | uint32_t(crossfade[1]) << 8 | uint32_t(crossfade[2]) << 16 |
           uint32_t(crossfade[3]) << 24;
}

void CDimRegion::SetCrossfadeWord(uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        crossfade[i] = uint8_t(word >> (8 * i));
}

double CDimRegion::GetParam(int id) const
{
    const tDimParams& p = params;
    auto source = [](const tEnvControl& c) { return double(c.source); };
    switch (id) {
    case 0:
        return p.eg1PreAttack;
    case 1:
        return p.eg1Attack;
    case 2:
        return p.eg1Decay1;
    case 3:
        return p.eg1Hold ? 1 : 0;
    case 4:
        return p.eg1Sustain;
    case 5:
        return p.eg1Decay2;
    case 6:
        return p.eg1Decay2 >= 60.0 ? 1 : 0;
    case 7:
        return p.eg1Release;
    case 8:
        return p.eg2PreAttack;
    case 9:
        return p.eg2Attack;
    case 10:
        return p.eg2Decay1;
    case 11:
        return p.eg2Sustain;
    case 12:
        return p.eg2Decay2;
    case 13:
        return p.eg2Decay2 >= 60.0 ? 1 : 0;
    case 14:
        return p.eg2Release;
    case 15:
        return p.eg3Depth;
    case 16:
        return p.eg3Attack;
    case 17:
        return p.lfo1Frequency;
    case 18:
        return p.lfo1InternalDepth;
    case 19:
        return p.lfo1ExternalDepth;
    case 20:
        return p.lfo1ControlSource;
    case 21:
        return p.lfo1PhaseFlip ? 1 : 0;
    case 22:
        return p.lfo1Synch ? 1 : 0;
    case 23:
        return p.lfo2Frequency;
    case 24:
        return p.lfo2InternalDepth;
    case 25:
        return p.lfo2ExternalDepth;
    case 26:
        return p.lfo2ControlSource;
    case 27:
        return p.lfo2PhaseFlip ? 1 : 0;
    case 28:
        return p.lfo2Synch ? 1 : 0;
    case 29:
        return p.lfo3Frequency;
    case 30:
        return p.lfo3InternalDepth;
    case 31:
        return p.lfo3ExternalDepth;
    case 32:
        return p.lfo3ControlSource;
    case 33:
        return p.lfo3Synch ? 1 : 0;
    case 34:
        return CurveType(p.velocityCurve);
    case 35:
        return CurveRange(p.velocityCurve);
    case 36:
        return p.velocityScaling;
    case 37:
        return CurveType(p.releaseCurve);
    case 38:
        return CurveRange(p.releaseCurve);
    case 39:
        return p.releaseTriggerDecay;
    case 40:
        return DecodePanByte(p.panByte);
    case 41:
        return p.channelOffset;
    case 42:
        return p.sampleStart;
    case 43:
        return p.pitchTracking;
    case 44:
        return p.dimensionBypass;
    case 45:
        return p.attenuationControlPresent ? p.attenuationController : -1;
    case 46:
        return p.attenuationControlInvert ? 1 : 0;
    case 47:
        return p.attenuationThreshold;
    case 48:
        return p.selfMask ? 1 : 0;
    case 49:
        return p.sustainDefeat ? 1 : 0;
    case 50:
        return p.midSideDecode ? 1 : 0;
    case 51:
        return attenuation;
    case 52:
        return attenuation == -6.0 ? 1 : 0;
    case 53:
        return p.reserved;
    case 54:
    case 55:
    case 56:
    case 57:
        return crossfade[id - 54];
    case 58:
        return p.filterEnabled ? p.filterType : -1;
    case 59:
        return p.cutoffControlPresent ? p.cutoffController : -1;
    case 60:
        return CurveType(p.filterVelocityCurve);
    case 61:
        return CurveRange(p.filterVelocityCurve);
    case 62:
        return p.cutoff;
    case 63:
        return p.minimumCutoff;
    case 64:
        return p.resonance;
    case 65:
        return p.dynamicResonance ? 1 : 0;
    case 66:
        return p.keyTracking ? 1 : 0;
    case 67:
        return p.keyTrackBreakpoint;
    case 68:
        return p.filterTurboLowPass ? 1 : 0;
    case 69:
        return p.resonanceControlPresent ? p.resonanceController : -1;
    case 70:
        return p.filterControlInvert ? 1 : 0;
    case 71:
        return source(p.eg1Control);
    case 72:
        return p.eg1Control.invert ? 1 : 0;
    case 73:
        return p.eg1Control.attackDepth;
    case 74:
        return p.eg1Control.decayDepth;
    case 75:
        return p.eg1Control.releaseDepth;
    case 76:
        return source(p.eg2Control);
    case 77:
        return p.eg2Control.invert ? 1 : 0;
    case 78:
        return p.eg2Control.attackDepth;
    case 79:
        return p.eg2Control.decayDepth;
    case 80:
        return p.eg2Control.releaseDepth;
    case 81:
        return unityNote;
    case 82:
        return fineTune;
    case 83:
        return HasLoop() ? 1 : 0;
    case 84:
        return loop.firstFrame;
    case 85:
        return HasLoop() ? double(loop.firstFrame) + loop.length - 1 : 0;
    case 86:
        return loop.length;
    case 87: {
        int slot = region ? region->FindSlotOfType(kDimVelocity) : -1;
        return slot < 0 ? 127 : p.upperLimits[slot];
    }
    case 88:
        return -attenuation;
    default:
        return 0;
    }
}
