#include "instfile/DimParams.h"

#include <cstring>

#include "instfile/UnitConversions.h"

namespace {
uint32_t Bits(uint32_t word, int first, int count)
{
    return (word >> first) & ((1u << count) - 1);
}

uint32_t Put(uint32_t value, int first, int count)
{
    return (value & ((1u << count) - 1)) << first;
}

tEnvControl UnpackEnvControl(uint16_t word)
{
    tEnvControl c;
    c.source = (word & 1) ? int(Bits(word, 1, 7)) : -1;
    c.invert = Bits(word, 8, 1) != 0;
    c.attackDepth = int(Bits(word, 9, 2));
    c.decayDepth = int(Bits(word, 11, 2));
    c.releaseDepth = int(Bits(word, 13, 2));
    return c;
}

uint16_t PackEnvControl(const tEnvControl& c)
{
    uint32_t w = 0;
    if (c.source >= 0)
        w |= 1 | Put(uint32_t(c.source), 1, 7);
    w |= Put(c.invert, 8, 1) | Put(uint32_t(c.attackDepth), 9, 2) | Put(uint32_t(c.decayDepth), 11, 2) |
         Put(uint32_t(c.releaseDepth), 13, 2);
    return uint16_t(w);
}

// Second decay times: 0x7FFFFFFF is infinite; every value above 60 s reads as 61.
double ReadDecay2(int32_t v)
{
    double s = v == kDecayInfinite ? 61.0 : TimeCentsToSeconds(v);
    return s > 60.0 ? 61.0 : s;
}

int32_t WriteDecay2(double seconds)
{
    return seconds > 60.0 ? kDecayInfinite : SecondsToTimeCents(seconds);
}

double ReadDecay1(int32_t v)
{
    double s = TimeCentsToSeconds(v);
    return s < 0.005 ? 0.005 : s;
}

// LFO1 and LFO2: a frequency that reads as 0 is the default 3 Hz.
double ReadLfoFrequency(int32_t v)
{
    double f = TimeCentsToSeconds(v);
    return f == 0.0 ? 3.0 : f;
}

int ReadDepth(int32_t v)
{
    return int(FixedToRoundedInt(v));
}
}

int DecodePanByte(uint8_t panByte)
{
    panByte &= 0x7F;
    return panByte < 64 ? int(panByte) : 63 - int(panByte);
}

uint8_t EncodePan(int pan)
{
    if (pan > 63)
        pan = 63;
    if (pan < -64)
        pan = -64;
    return uint8_t(pan >= 0 ? pan : 63 - pan);
}

void UnpackDimParams(const void* record, uint32_t size, tDimParams& p)
{
    DimRegionParams r;
    memset(&r, 0, sizeof(r));
    if (record)
        memcpy(&r, record, size < sizeof(r) ? size : sizeof(r));

    // Encoded fields, with the read rules of each.
    p.lfo3Frequency = TimeCentsToSeconds(r.lfo3Frequency);
    p.eg3Attack = TimeCentsToSeconds(r.eg3Attack);
    if (p.eg3Attack > 10.0)
        p.eg3Attack = 10.0;
    p.lfo1InternalDepth = ReadDepth(r.lfo1InternalDepth);
    p.lfo3InternalDepth = ReadDepth(r.lfo3InternalDepth);
    p.lfo1ExternalDepth = ReadDepth(r.lfo1ExternalDepth);
    p.lfo3ExternalDepth = ReadDepth(r.lfo3ExternalDepth);
    p.eg1Attack = TimeCentsToSeconds(r.eg1Attack);
    p.eg1Decay1 = ReadDecay1(r.eg1Decay1);
    p.eg1Sustain = DlsPercentToValue(r.eg1Sustain);
    p.eg1Release = TimeCentsToSeconds(r.eg1Release);
    p.eg1Control = UnpackEnvControl(r.eg1ControlWord);
    p.eg2Control = UnpackEnvControl(r.eg2ControlWord);
    p.lfo1Frequency = ReadLfoFrequency(r.lfo1Frequency);
    p.eg2Attack = TimeCentsToSeconds(r.eg2Attack);
    p.eg2Decay1 = ReadDecay1(r.eg2Decay1);
    p.eg2Sustain = DlsPercentToValue(r.eg2Sustain);
    p.eg2Release = TimeCentsToSeconds(r.eg2Release);
    p.lfo2ExternalDepth = r.lfo2ExternalDepth == kLogCentsZero ? 0 : ReadDepth(r.lfo2ExternalDepth);
    p.lfo2Frequency = ReadLfoFrequency(r.lfo2Frequency);
    p.lfo2InternalDepth = ReadDepth(r.lfo2InternalDepth);
    p.eg1Decay2 = ReadDecay2(r.eg1Decay2);
    p.eg1PreAttack = DlsPercentToValue(r.eg1PreAttack);
    p.eg2Decay2 = ReadDecay2(r.eg2Decay2);
    p.eg2PreAttack = DlsPercentToValue(r.eg2PreAttack);

    // Bytes and bit words.
    p.velocityCurve = r.velocityCurve;
    p.releaseCurve = r.releaseCurve;
    p.velocityScaling = r.velocityScaling;
    p.attenuationThreshold = uint8_t(r.attenuationThreshold & 0x7F);
    p.keptValue100 = r.keptValue100;
    p.sampleStart = r.sampleStart;

    p.pitchTracking = int(Bits(r.trackingWord, 0, 4));
    p.dimensionBypass = int(Bits(r.trackingWord, 4, 4));
    p.panByte = uint8_t(Bits(r.trackingWord, 8, 8));
    p.selfMask = Bits(r.trackingWord, 16, 1) != 0;

    uint32_t w = r.lfoFilterWord;
    p.lfo3ControlSource = int(Bits(w, 0, 4));
    p.lfo3Synch = Bits(w, 5, 1) != 0;
    p.filterTurboLowPass = Bits(w, 6, 1) != 0;
    p.attenuationControlInvert = Bits(w, 7, 1) != 0;
    p.attenuationControlPresent = Bits(w, 8, 1) != 0;
    p.attenuationController = p.attenuationControlPresent ? int(Bits(w, 9, 7)) : 0;
    p.lfo2ControlSource = int(Bits(w, 16, 4));
    p.lfo2Synch = Bits(w, 21, 1) != 0;
    p.resonanceControlPresent = Bits(w, 22, 1) != 0;
    p.lfo2PhaseFlip = Bits(w, 23, 1) != 0;
    p.lfo1ControlSource = int(Bits(w, 24, 4));
    p.resonanceController = int(Bits(w, 28, 2));
    p.lfo1Synch = Bits(w, 30, 1) != 0;
    p.lfo1PhaseFlip = Bits(w, 31, 1) != 0;

    uint32_t depth = Bits(r.eg3Depth, 0, 12);
    p.eg3Depth = depth > 2048 ? int(depth) - 4096 : int(depth);

    w = r.channelWord;
    p.channelKeptBits = w & 0x0000FC03u;
    p.channelOffset = int(Bits(w, 2, 6));
    p.midSideDecode = Bits(w, 8, 1) != 0;
    p.sustainDefeat = Bits(w, 9, 1) != 0;
    p.reserved = uint16_t(w >> 16);

    p.velocityLimitV2 = r.velocityLimitV2;
    p.eg1Hold = Bits(r.holdWord, 31, 1) != 0;
    p.releaseTriggerDecay = int(Bits(r.holdWord, 0, 4));

    w = r.filterWord1;
    p.cutoff = int(Bits(w, 0, 7));
    p.filterEnabled = Bits(w, 7, 1) != 0;
    p.cutoffController = int(Bits(w, 8, 7));
    p.cutoffControlPresent = Bits(w, 15, 1) != 0;
    p.minimumCutoff = int(Bits(w, 16, 7));
    p.filterControlInvert = Bits(w, 23, 1) != 0;

    w = r.filterWord2;
    p.resonance = int(Bits(w, 0, 7));
    p.dynamicResonance = Bits(w, 7, 1) == 0;
    p.keyTrackBreakpoint = int(Bits(w, 8, 7));
    p.keyTracking = Bits(w, 15, 1) != 0;
    p.filterVelocityCurve = uint8_t(Bits(w, 16, 4));
    p.filterType = uint8_t(Bits(w, 24, 8));

    memcpy(p.upperLimits, r.upperLimits, sizeof(p.upperLimits));
}

void PackDimParams(const tDimParams& p, DimRegionParams& r)
{
    memset(&r, 0, sizeof(r));
    r.size = kSize3lxaV3;
    r.lfo3Frequency = SecondsToTimeCents(p.lfo3Frequency);
    r.eg3Attack = SecondsToTimeCents(p.eg3Attack);
    r.lfo1InternalDepth = ValueToFixed16(p.lfo1InternalDepth);
    r.lfo3InternalDepth = ValueToFixed16(p.lfo3InternalDepth);
    r.lfo1ExternalDepth = ValueToFixed16(p.lfo1ExternalDepth);
    r.lfo3ExternalDepth = ValueToFixed16(p.lfo3ExternalDepth);
    r.eg1Attack = SecondsToTimeCents(p.eg1Attack);
    r.eg1Decay1 = SecondsToTimeCents(p.eg1Decay1);
    r.eg1Sustain = ValueToDlsPercent(p.eg1Sustain);
    r.eg1Release = SecondsToTimeCents(p.eg1Release);
    r.eg1ControlWord = PackEnvControl(p.eg1Control);
    r.eg2ControlWord = PackEnvControl(p.eg2Control);
    r.lfo1Frequency = SecondsToTimeCents(p.lfo1Frequency);
    r.eg2Attack = SecondsToTimeCents(p.eg2Attack);
    r.eg2Decay1 = SecondsToTimeCents(p.eg2Decay1);
    r.eg2Sustain = ValueToDlsPercent(p.eg2Sustain);
    r.eg2Release = SecondsToTimeCents(p.eg2Release);
    r.lfo2ExternalDepth = ValueToFixed16(p.lfo2ExternalDepth);
    r.lfo2Frequency = SecondsToTimeCents(p.lfo2Frequency);
    r.lfo2InternalDepth = ValueToFixed16(p.lfo2InternalDepth);
    r.eg1Decay2 = WriteDecay2(p.eg1Decay2);
    r.eg1PreAttack = ValueToDlsPercent(p.eg1PreAttack);
    r.eg2Decay2 = WriteDecay2(p.eg2Decay2);
    r.eg2PreAttack = ValueToDlsPercent(p.eg2PreAttack);

    r.velocityCurve = p.velocityCurve;
    r.releaseCurve = p.releaseCurve;
    r.velocityScaling = p.velocityScaling;
    r.attenuationThreshold = uint8_t(p.attenuationThreshold & 0x7F);
    r.keptValue100 = p.keptValue100;
    r.sampleStart = p.sampleStart;

    r.trackingWord = Put(uint32_t(p.pitchTracking), 0, 4) | Put(uint32_t(p.dimensionBypass), 4, 4) |
                     Put(p.panByte, 8, 8) | Put(p.selfMask, 16, 1);

    r.lfoFilterWord =
        Put(uint32_t(p.lfo3ControlSource), 0, 4) | Put(p.lfo3Synch, 5, 1) | Put(p.filterTurboLowPass, 6, 1) |
        Put(p.attenuationControlInvert, 7, 1) | Put(p.attenuationControlPresent, 8, 1) |
        (p.attenuationControlPresent ? Put(uint32_t(p.attenuationController), 9, 7) : 0) |
        Put(uint32_t(p.lfo2ControlSource), 16, 4) | Put(p.lfo2Synch, 21, 1) |
        Put(p.resonanceControlPresent, 22, 1) | Put(p.lfo2PhaseFlip, 23, 1) |
        Put(uint32_t(p.lfo1ControlSource), 24, 4) | Put(uint32_t(p.resonanceController), 28, 2) |
        Put(p.lfo1Synch, 30, 1) | Put(p.lfo1PhaseFlip, 31, 1);

    r.eg3Depth = Put(uint32_t(p.eg3Depth), 0, 12);

    r.channelWord = (p.channelKeptBits & 0x0000FC03u) | Put(uint32_t(p.channelOffset), 2, 6) |
                    Put(p.midSideDecode, 8, 1) | Put(p.sustainDefeat, 9, 1) | uint32_t(p.reserved) << 16;

    r.velocityLimitV2 = 0;
    r.holdWord = Put(p.eg1Hold, 31, 1) | Put(uint32_t(p.releaseTriggerDecay), 0, 4);

    r.filterWord1 = Put(uint32_t(p.cutoff), 0, 7) | Put(p.filterEnabled, 7, 1) |
                    Put(uint32_t(p.cutoffController), 8, 7) | Put(p.cutoffControlPresent, 15, 1) |
                    Put(uint32_t(p.minimumCutoff), 16, 7) | Put(p.filterControlInvert, 23, 1);
    r.filterWord2 = Put(uint32_t(p.resonance), 0, 7) | Put(!p.dynamicResonance, 7, 1) |
                    Put(uint32_t(p.keyTrackBreakpoint), 8, 7) | Put(p.keyTracking, 15, 1) |
                    Put(p.filterVelocityCurve, 16, 4) | Put(p.filterType, 24, 8);

    memcpy(r.upperLimits, p.upperLimits, sizeof(r.upperLimits));
}
