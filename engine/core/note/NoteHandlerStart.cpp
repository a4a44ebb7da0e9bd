// Voice start: everything the render pass and the kernels need from a new note, the
// channel state and the dimension-region parameters. StartOne runs the steps of
// VoiceStartSteps.h in order on one record of the note; what needs the other voices of
// the channel (LFO sync) or the handler's engine (strip, sample rate) is here.
#include "engine/core/note/NoteHandler.h"

#include <cstring>

#include "engine/core/base/InstrumentFields.h"
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/base/SharedVoiceWords.h"
#include "engine/core/voice/LiveVoices.h"
#include "engine/core/base/VoiceRegionView.h"
#include "instfile/InstrFormat.h"

namespace {

uint16_t Sat16(int64_t x)
{
    return x > 0xFFFF ? 0xFFFF : x < 0 ? 0 : uint16_t(x);
}

// The fields of the filter (LFO2) or amplitude (LFO1) LFO of a voice.
struct tLfoFields
{
    uint16_t& wController;
    uint16_t& wRate;
    uint16_t& wRateStart;
    uint8_t& bDirection;
    int16_t& wPhase;
    int16_t& wOn;
    uint16_t& wShift;
    uint8_t& bShiftTarget;
};
tLfoFields LfoFields(tVoiceRecord& v, bool amplitude)
{
    if (amplitude)
        return {v.wLfo1Controller, v.wLfo1Rate, v.wLfo1RateStart, v.bLfo1Direction,
                v.wLfo1Phase,      v.wLfo1On,   v.wLfo1Shift,     v.bLfo1ShiftTarget};
    return {v.wLfo2Controller, v.wLfo2Rate, v.wLfo2RateStart, v.bLfo2Direction,
            v.wLfo2Phase,      v.wLfo2On,   v.wLfo2Shift,     v.bLfo2ShiftTarget};
}

} // namespace

uint32_t CNoteHandler::Scaled(uint64_t x) const
{
    const uint32_t rate = m_e->dwSampleRate;
    if (rate == 44100 || rate == 0)
        return uint32_t(x);
    const uint64_t y = x * 44100 / rate;
    return y > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(y);
}

int32_t CNoteHandler::AttenuationControl(int32_t a, const tVoiceRecord& v, const tDimRegionRecord* dr) const
{
    const CDimRegionParams p(dr);
    if (!p.Valid())
        return a;
    return VoiceStart::AttenuationControl(a, p, dr->pParams->dwWsmpOptions, uint32_t(v.wVelocity), Channel());
}

int32_t CNoteHandler::RateInfluence(const tVoiceRecord& v, int32_t r, int32_t stage, bool isEg2) const
{
    const CDimRegionParams p(static_cast<const tDimRegionRecord*>(v.pDimRegion));
    if (!p.Valid())
        return r;
    return VoiceStart::RateInfluence(p.EnvelopeControl(isEg2), uint32_t(v.wVelocity), Channel(), r, stage);
}

namespace {

// Cutoff from a 0-127 value with the resonance word's key tracking, then the damping and
// gain that the resonance gives at that cutoff.
void ApplyCutoff(uint32_t value, tVoiceRecord& v, uint16_t res)
{
    uint32_t f;
    if (res & 0x8000) {
        const int32_t k = int32_t(v.wKey) - int32_t((res >> 8) & 0x7F);
        f = k >= 0 ? 8 * value * VoiceMath::CutoffTrack(uint32_t(k))
                   : 512 * value / VoiceMath::CutoffTrack(uint32_t(-k));
    } else {
        f = 64 * value;
    }
    v.wCutoff = uint16_t(f > 8128 ? 8128 : f);
    const uint32_t resonance = res & 0x7F;
    v.lDamping = int32_t(0x7FFF - ((0x7FFF - VoiceMath::Damping((v.wCutoff >> 6) & 0xFE)) * resonance >> 7));
    v.wResonanceGain = resonance > 26 ? VoiceMath::ResonanceGain(resonance) : 0xFFFF;
    v.wGain = uint16_t((uint32_t(v.wResonanceGain) * v.wGainBase) >> 16);
}

} // namespace

void CNoteHandler::SetCutoffAtStart(uint32_t value, tVoiceRecord& v, const tDimRegionRecord* dr) const
{
    const CDimRegionParams p(dr);
    if (!p.Valid())
        return;
    ApplyCutoff(value, v, VoiceResonance(v, p));
    v.wCutoffNow = v.wCutoff;
    v.wDamping = uint16_t(v.lDamping);
    v.wVolume = v.wGain;
}

void CNoteHandler::SetCutoffFromController(uint32_t value, tVoiceRecord& v, const tDimRegionRecord* dr) const
{
    const CDimRegionParams p(dr);
    if (!p.Valid())
        return;
    value &= 0x7F;
    if (p.CutoffInverted())
        value = 127 - value;
    if (value < p.CutoffMinimum())
        value = p.CutoffMinimum();
    ApplyCutoff(value, v, VoiceResonance(v, p));
}

void CNoteHandler::SelectStrip(tVoiceRecord& v)
{
    tLumoraEngine* e = m_e;
    const tEnginePort* port = m_p->pPort;
    const uint32_t ch = m_p->bChannel;
    const int32_t strips = int32_t(e->dwStripCount ? e->dwStripCount : kInputStrips);
    int32_t base = port ? int32_t(port->bChannelStrip[ch]) * 2 : 0;
    if (base >= strips - 1)
        base = 0;
    int32_t index;
    const auto* layer = static_cast<const tStackMember*>(v.pLayer);
    if (layer) {
        const int32_t own = int32_t(layer->dwValues[kMemberStrip] & 0xFF) * 2;
        index = (layer->dwValues[kMemberFlags] & kMemberOwnStrip) ? own + 32 : base + own;
    } else {
        index = base + ((port && (port->dwChannelSlotFlags[ch] & kSlotOwnStrip)) ? 32 : 0);
    }
    const CDimRegionParams p(static_cast<const tDimRegionRecord*>(v.pDimRegion));
    if (p.Valid())
        index += int32_t(p.StripOffset());
    if (index < 0 || index >= strips - 1)
        index = base;
    v.pStrip = &e->Strips[index];
    v.dwBusOffset = uint32_t(index) * 2080;
}

void CNoteHandler::Envelope(tVoiceRecord& v, const CDimRegionParams& p, bool eg2, uint32_t m, uint32_t t)
{
    const CDimRegionParams::tEnvelope env = p.Envelope(eg2);
    const int32_t attack = env.lAttack;
    const int32_t decay1 = env.lDecay1;
    const uint32_t sustain = env.dwSustain;
    const int32_t release = env.lRelease;
    const int32_t decay2 = env.lDecay2;
    const uint32_t preAttack = env.dwPreAttack;
    const uint16_t word = env.wControl;
    const uint32_t G = eg2 ? v.wCutoff : v.wGain;
    const bool hasDecay1 = decay1 != kParamNone && (sustain >> 16) < 930;

    int32_t level = int32_t(((m | 1) << 24) | 0x800000);
    auto gainOf = [&](int32_t l) {
        const int64_t x = (int64_t(l) * G) >> 13;
        return int32_t(x > 0x7FFF0000 ? 0x7FFF0000 : x);
    };
    int32_t rate = 0;
    int32_t stage;
    uint16_t attackStep = 0, d1Rate = 0xFFFF;
    uint32_t n = 0;
    if (attack != kParamNone) {
        n = VoiceMath::StageRate(uint32_t(attack));
        if (n > 0x7F00)
            n = 0x7F00;
    } else if ((word & 1) && (word & 0x600)) {
        const uint32_t row = (word >> 1) & 0x7F;
        uint32_t value = (word & 0xFF) == 0xFF ? (v.wVelocity & 0x7F) : row <= 24 ? ChannelRow(row) : 0;
        if (word & 0x100)
            value = 127 - value;
        if (value > 10)
            n = 0x7F00;
    }
    const uint32_t sustainSpan = (0x3F20000u - (sustain > 0x3F20000u ? 0x3F20000u : sustain)) >> 10;
    const uint16_t peak = uint16_t(m * 0x6FFF >> 7);
    bool attacking = false;
    if (n) {
        const int32_t f = int32_t(Scaled(uint64_t(m) * n >> 1));
        attackStep = uint16_t(int16_t(-f >> 8));
        rate = RateInfluence(v, -f, -1, eg2) | 1;
        if (hasDecay1) {
            const uint32_t r16 = (VoiceMath::StageRate(uint32_t(decay1)) * t >> 7) & 0xFFFF;
            d1Rate = Sat16(Scaled((uint64_t(sustainSpan) * r16) >> 16));
        }
        const uint32_t P = Scaled(uint64_t(t) * preAttack * 28 >> 7);
        if (P < peak) {
            level = int32_t(P << 16);
            stage = kEgAttack;
            attacking = true;
        }
    }
    if (!attacking) {
        if (hasDecay1) {
            const uint64_t x =
                ((uint64_t(VoiceMath::StageRate(uint32_t(decay1))) * t) >> 1) * sustainSpan >> 16;
            rate = RateInfluence(v, int32_t(Scaled(x)), 0, eg2);
            d1Rate = uint32_t(rate) >> 6 > 0xFFFF ? 0xFFFF : uint16_t(uint32_t(rate) >> 6);
            stage = kEgDecay1;
        } else {
            d1Rate = 0xFFFF;
            stage = kEgDecay2;
        }
    }
    uint16_t d2Rate;
    if (decay2 == kParamNone) {
        d2Rate = 0xFFFF;
        if (stage == kEgDecay2)
            stage = kEgRelease;
    } else if (decay2 > kLongestFiniteDecay2) {
        d2Rate = 0;
    } else {
        const uint64_t x = uint64_t(VoiceMath::StageRate(uint32_t(decay2))) * t >> 6;
        d2Rate = Sat16(Scaled(x + x / 2));
    }
    if (!attacking && !hasDecay1)
        rate = RateInfluence(v, int32_t(d2Rate) * 16, stage, eg2);
    const uint16_t releaseRate =
        release == kParamNone ? 0xFFFF
                              : Sat16(Scaled(uint64_t(VoiceMath::StageRate(uint32_t(release))) * t >> 7));
    const uint16_t sustainLevel = uint16_t(m * (sustain >> 16) >> 2);
    const int32_t step = int32_t((int64_t(rate) * G) >> 13);
    if (!eg2) {
        v.lEg1Level = level;
        v.lEg1Gain = gainOf(level);
        v.wEg1AttackStep = int16_t(attackStep);
        v.lEg1Rate = rate;
        v.wEg1Decay1Rate = d1Rate;
        v.wEg1Decay2Rate = d2Rate;
        v.wEg1ReleaseRate = releaseRate;
        v.wEg1Peak = peak;
        v.wEg1Sustain = sustainLevel;
        v.wKeyState = 1;
        v.lEg1GainStep = step;
        v.dwSamplesPlayed = 0;
        const auto* dr = static_cast<const tDimRegionRecord*>(v.pDimRegion);
        const tParamBlock* params = dr->pParamsK ? dr->pParamsK : dr->pParams;
        const bool loop = params->dwLoopCount && params->pLoopsK && params->pLoopsK[0].dwLength;
        if (p.HoldAtLoop() && loop) {
            SharedUpdate(v.wVoiceFlags,
                         [](uint16_t f) { return uint16_t((f & ~kVfHoldReleased) | kVfHoldAttack); });
            if (stage != kEgAttack)
                v.lEg1Rate = v.lEg1GainStep = 0;
        }
        v.wState = int16_t(stage);
    } else {
        v.lEg2Level = level;
        v.lEg2Gain = gainOf(level);
        v.wEg2AttackStep = int16_t(attackStep);
        v.lEg2Rate = rate;
        v.wEg2Decay1Rate = d1Rate;
        v.wEg2Decay2Rate = d2Rate;
        v.wEg2ReleaseRate = releaseRate;
        v.wEg2Peak = peak;
        v.wEg2Sustain = sustainLevel;
        v.lEg2GainStep = step;
        v.wEg2State = uint16_t(int16_t(stage));
    }
}

void CNoteHandler::StartVoice(uint16_t first, const tNoteValue& note, bool isReleaseVoice)
{
    if (!m_voices)
        return;
    const uint32_t limit = Limit();
    uint32_t number = 0;
    for (int32_t i = first; i >= 0 && uint32_t(i) < limit && number < limit; ++number) {
        tVoiceRecord& v = m_voices[i];
        StartOne(v, note, number, isReleaseVoice);
        i = v.lNextLinkedVoice == kNoLinkedVoice ? -1 : v.lNextLinkedVoice;
    }
    if (first < limit && m_voices[first].pLayer)
        m_p->RefreshLayerNote(first);
}

// The first other sounding record of the voice's channel whose LFO `lfo` (3 pitch, 2
// filter, 1 amplitude) runs (any record for the pitch LFO), or null.
const tVoiceRecord* CNoteHandler::SyncSource(const tVoiceRecord& v, uint32_t lfo) const
{
    for (uint32_t i = 0; i < Limit(); ++i) {
        const tVoiceRecord& o = m_voices[i];
        if (&o != &v && o.wState != int16_t(kVoiceFree) && !(o.wVoiceFlags & kVfSettingUp) &&
            o.wChannel == v.wChannel && o.pChannelBlock == m_p->pChannelBlock &&
            (lfo == 3 || (lfo == 2 ? o.wLfo2On : o.wLfo1On) != 0))
            return &o;
    }
    return nullptr;
}

// Who the voice is: the note, its channel, the filter passes and whether each channel of
// a stereo sample is a record of its own.
void CNoteHandler::StartIdentity(tVoiceRecord& v, const tNoteValue& note, const CDimRegionParams& p,
                                 bool isReleaseVoice)
{
    const auto* region = static_cast<const tRegionRecord*>(v.pRegion);
    SharedAnd(v.dwVoiceFlags2, uint32_t(~(kVf2TwoStage | kVf2ChannelPair)));
    if (p.TwoStageFilter())
        SharedOr(v.dwVoiceFlags2, uint32_t(kVf2TwoStage));
    if (region && region->Dims[0].bType == kDimStereo && region->Dims[0].bBits)
        SharedOr(v.dwVoiceFlags2, uint32_t(kVf2ChannelPair));
    v.wChannel = uint16_t(note.dwChannel);
    v.wKey = uint16_t(note.dwKey & 0x7F);
    v.wVelocity = int16_t((note.dwVelocity & 0x7F) | (isReleaseVoice ? 0x8000 : 0));
    v.pChannelBlock = m_p->pChannelBlock;
    v.dwSampleRate = m_e->dwSampleRate;
}

// The pitch LFO, or the pitch envelope in its place, and its sync to the channel.
void CNoteHandler::StartPitchLfo(tVoiceRecord& v, const CDimRegionParams& p, const tNoteChannel& c)
{
    const uint32_t k = p.Lfo3Mode();
    const uint32_t modWheel = c.pRows ? c.pRows->bModWheel[c.dwChannel] : 0;
    const uint32_t pressure = c.pRows ? c.pRows->bPressure[c.dwChannel] : 0;
    v.wLfo3Controller = k == 1 ? 4 : k == 2 ? 3 : 0;
    v.wLfo3Rate = v.wLfo3RateStart = VoiceStart::LfoRate(p.Lfo3Frequency());
    const uint32_t shift = VoiceMath::DepthShift(VoiceMath::LfoDepth(
        k, p.Lfo3InternalDepth(), p.Lfo3ControlDepth(), (k == 1 || k == 3) ? modWheel : pressure));
    v.wLfo3ByController = k != 0;
    v.wLfo3Shift = uint16_t(shift);
    v.bLfo3ShiftTarget = uint8_t(shift);
    v.bLfo3Direction = 1;
    v.wLfo3Phase = 0x7FFF;
    const int32_t eg3Attack = p.Eg3Attack();
    const int32_t eg3Depth = p.Eg3Depth();
    if (eg3Attack != kParamNone && eg3Depth) {
        if (eg3Depth < 0) {
            v.bLfo3Direction = 0;
            v.wLfo3Phase = int16_t(0x8001);
        }
        v.wLfo3Shift = uint16_t(VoiceMath::DepthShift(eg3Depth));
        v.wLfo3Rate = uint16_t(VoiceMath::StageRate(uint32_t(eg3Attack)) * 12 / 256);
    }
    if (p.Lfo3Sync()) {
        if (const tVoiceRecord* o = SyncSource(v, 3)) {
            v.wLfo3Phase = o->wLfo3Phase;
            v.bLfo3Direction = o->bLfo3Direction;
        }
    }
}

// The filter LFO or the amplitude LFO: off in mode 0 without an internal depth; else
// running from its start phase, its depth from the mod wheel (modes 1, 3) or its own
// controller (foot or breath), and synced to the channel when asked.
void CNoteHandler::StartLfo(tVoiceRecord& v, const CDimRegionParams& p, const tNoteChannel& c, bool amplitude)
{
    const tLfoFields f = LfoFields(v, amplitude);
    const uint32_t mode = amplitude ? p.Lfo1Mode() : p.Lfo2Mode();
    const int32_t internal = amplitude ? p.Lfo1InternalDepth() : p.Lfo2InternalDepth();
    const uint32_t flip = amplitude ? p.Lfo1Flip() : p.Lfo2Flip();
    f.wController = mode == 1 ? 4 : mode == 2 ? 3 : 0;
    f.wRate = f.wRateStart = VoiceStart::LfoRate(amplitude ? p.Lfo1Frequency() : p.Lfo2Frequency());
    f.bDirection = uint8_t(flip != 0);
    f.wPhase = 0;
    if (mode == 0 && internal == 0) {
        f.wOn = 0;
        return;
    }
    f.wOn = 1;
    SharedOr(v.dwVoiceFlags2, uint32_t(amplitude ? kVf2Lfo1Running : kVf2Lfo2Running));
    const uint32_t ch = c.dwChannel;
    const uint32_t modWheel = c.pRows ? c.pRows->bModWheel[ch] : 0;
    const uint32_t own = c.pRows ? (amplitude ? c.pRows->bBreath[ch] : c.pRows->bFoot[ch]) : 0;
    const int32_t control = amplitude ? p.Lfo1ControlDepth() : p.Lfo2ControlDepth();
    f.wShift = uint16_t(VoiceMath::DepthShift(
        VoiceMath::LfoDepth(mode, internal, control, (mode == 1 || mode == 3) ? modWheel : own)));
    f.bShiftTarget = uint8_t(f.wShift);
    if (!(amplitude ? p.Lfo1Sync() : p.Lfo2Sync()))
        return;
    if (const tVoiceRecord* o = SyncSource(v, amplitude ? 1 : 2)) {
        const CDimRegionParams other(static_cast<const tDimRegionRecord*>(o->pDimRegion));
        const uint32_t otherFlip = other.Valid() ? (amplitude ? other.Lfo1Flip() : other.Lfo2Flip()) : 0;
        const int16_t phase = amplitude ? o->wLfo1Phase : o->wLfo2Phase;
        const uint8_t direction = amplitude ? o->bLfo1Direction : o->bLfo2Direction;
        f.wPhase = flip != otherFlip ? int16_t(-phase) : phase;
        f.bDirection = flip != otherFlip ? uint8_t(!direction) : direction;
    }
}

// The filter: its type, the controller that drives the cutoff and the cutoff at start.
void CNoteHandler::StartFilter(tVoiceRecord& v, const CDimRegionParams& p, const tNoteChannel& c,
                               uint8_t resonance)
{
    SharedAnd(v.dwVoiceFlags2, uint32_t(~kVf2CutoffController));
    v.wResonanceGain = 0xFFFF;
    if (!p.FilterOn()) {
        SharedAnd(v.dwVoiceFlags2,
                  uint32_t(~(kVf2Filter | kVf2SteadyDamping | kVf2CutoffController | kVf2FilterTypes)));
        return;
    }
    SharedAnd(v.dwVoiceFlags2, uint32_t(~(kVf2Filter | kVf2SteadyDamping | kVf2FilterTypes)));
    SharedOr(v.dwVoiceFlags2, uint32_t(kVf2Filter | ((resonance & 0x80) ? uint32_t(kVf2SteadyDamping) : 0u) |
                                       (kVf2LowPass << p.FilterType())));
    uint32_t value;
    if (p.CutoffControlled()) {
        const uint32_t pressure = c.pRows ? c.pRows->bPressure[c.dwChannel] : 0;
        const VoiceStart::tCutoffControl control = VoiceStart::CutoffControl(p, c, pressure);
        SharedOr(v.dwVoiceFlags2, control.dwFlags);
        value = control.dwValue;
    } else {
        value = p.Cutoff();
    }
    SetCutoffAtStart(value, v, static_cast<const tDimRegionRecord*>(v.pDimRegion));
}

// The volume gain of the channel, the instrument and the region with its attenuation
// controller.
void CNoteHandler::StartGain(tVoiceRecord& v, const tParamBlock* params, const tInstrumentRecord* instrument)
{
    tChannelRows* rows = m_p->Rows();
    if (rows)
        rows->wReserved31[m_p->bChannel] = 0;
    const int64_t attenuation =
        VoiceStart::RegionAttenuation(InstrumentAttenuation(instrument), params->lGain) + 0x3C0000;
    const auto* dr = static_cast<const tDimRegionRecord*>(v.pDimRegion);
    v.wVolumeGain =
        VoiceStart::VolumeGain(Channel(), AttenuationControl(int32_t(attenuation), v, dr), m_e->wMasterAttn);
    v.wGlideActive = 0;
    v.wEg2AttackStep = 0;
}

// The base pitch and the channel's tuning and bend on it.
void CNoteHandler::StartPitch(tVoiceRecord& v, const CDimRegionParams& p, const tParamBlock* params,
                              const tInstrumentRecord* instrument)
{
    v.wBasePitchRate =
        VoiceStart::BasePitchRate(p, params, InstrumentFineTune(instrument), v.wKey, m_e->dwSampleRate);
    if (const tChannelRows* rows = m_p->Rows()) {
        const uint32_t ch = m_p->bChannel;
        const uint64_t factor = (uint64_t(rows->wTuningFactor[ch]) * rows->wBendFactor[ch]) >> 14;
        v.dwPitchRate = v.dwPitchRateOut = uint32_t((uint64_t(v.wBasePitchRate) * factor) >> 14);
    } else {
        v.dwPitchRate = v.dwPitchRateOut = v.wBasePitchRate;
    }
}

// Render code, pan and the gain that both give record `number` of the note.
void CNoteHandler::StartPan(tVoiceRecord& v, const CDimRegionParams& p, uint32_t number)
{
    tChannelRows* rows = m_p->Rows();
    const uint32_t ch = m_p->bChannel;
    const bool channelPair = (v.dwVoiceFlags2 & kVf2ChannelPair) != 0;
    v.wRenderCode = VoiceStart::RenderCode(channelPair, number, Channel());
    if (rows)
        rows->bProgramChanged[ch] = 0;
    const uint32_t pan = VoiceStart::PanPosition(rows ? rows->bPan[ch] : 64, p.Pan());
    v.wPanRight = v.wPanRightNow = CMidiProcessor::PanGain(pan);
    v.wPanLeft = v.wPanLeftNow = CMidiProcessor::PanGain(127 - pan);
    v.wGainBase = v.wVolume = v.wGain =
        VoiceStart::StartGain(v.wVolumeGain, channelPair, number, v.wPanLeft, v.wPanRight);
}

// The self mask, and the instrument's bend range on the channel.
void CNoteHandler::StartBendRange(tVoiceRecord& v, const CDimRegionParams& p,
                                  const tInstrumentRecord* instrument)
{
    const uint32_t selfMask = p.SelfMask() ? uint32_t(kVf2SelfMask) : 0u;
    SharedUpdate(v.dwVoiceFlags2,
                 [selfMask](uint32_t f) { return (f & ~uint32_t(kVf2SelfMask)) | selfMask; });
    const uint16_t bend = InstrumentBendRange(instrument);
    tChannelRows* rows = m_p->Rows();
    if (bend < 13 && rows) {
        const uint16_t factor = uint16_t((bend * 128 + 3) / 6);
        rows->bBendRange[m_p->bChannel] = uint8_t(bend);
        if (rows->wBendRangeFactor[m_p->bChannel] != factor) {
            rows->wBendRangeFactor[m_p->bChannel] = factor;
            m_p->Rebend();
        }
    }
}

namespace {

// The filter stages' state, the per-sample steps and the kernel masks of a new voice.
void ClearKernelState(tVoiceRecord& v)
{
    v.qwLowPrev = v.qwBand = v.qwLow = 0;
    v.qwLowPrev2 = v.qwBand2 = v.qwLow2 = 0;
    v.lEg2GainStep = 0;
    v.qwGainStep = v.qwCutoffStep = 0;
    v.qwPanMask = 0xFFFF0000FFFF0000ull;
    v.qwLaneMask = 0x00000000FFFFFFFFull;
}

// The render's bookkeeping of a new voice: its work area (holding the note's resonance),
// the ring masks, the refill mark and the start phase.
void StartRenderWords(tVoiceRecord& v, const CDimRegionParams& p, const tWaveRecord* wave, bool wide,
                      uint16_t resonanceWord)
{
    v.dwExpressionFlags &=
        ~uint32_t(kExprGlide | kExprLevelRamp | kExprFilterA | kExprFilterB | kExprUsesEg2);
    v.dwRateFactor = 0x800000;
    memset(v.bWorkArea, 0, sizeof(v.bWorkArea));
    SetVoiceResonance(v, resonanceWord);
    v.dwRingMask = v.dwRingBytes - 1;
    v.dwPhaseMask = v.dwRingBytes * (wide ? 2048 : 4096) - 1;
    v.dwRefillMark =
        (v.wVoiceFlags & kVfDoubleSegment) ? v.dwRingBytes / 4 - 2 : HeadSwitchOffset(v.dwHeadBytes, wave);
    v.dwPhase = (p.SampleStart() & 0x7FFF) << 13;
}

} // namespace

// The voice carries its set-up bit until the end, so the disk worker begins no visit on
// it; a visit begun before the note-on took the record may still be running, so the
// voice's two flag words change only by interlocked updates here.
void CNoteHandler::StartOne(tVoiceRecord& v, const tNoteValue& note, uint32_t number, bool isReleaseVoice)
{
    const auto* dr = static_cast<tDimRegionRecord*>(v.pDimRegion);
    const auto* instrument = static_cast<const tInstrumentRecord*>(v.pInstrument);
    if (!dr || !dr->pParams || !instrument) {
        SharedAnd(v.wVoiceFlags, uint16_t(~kVfSettingUp));
        return;
    }
    const CDimRegionParams p(dr);
    const tParamBlock* params = dr->pParamsK ? dr->pParamsK : dr->pParams;
    const tNoteChannel channel = Channel();
    const uint32_t velocity = note.dwVelocity & 0x7F;

    StartIdentity(v, note, p, isReleaseVoice);
    const VoiceStart::tVelocityScales scales = VoiceStart::VelocityScales(p, velocity);
    SelectStrip(v);
    if (m_p->pPort) {
        const uint16_t words[2] = {10, 6};
        memcpy(m_p->pPort->bChannelNoteInfo[channel.dwChannel], words, 4);
    }
    StartPitchLfo(v, p, channel);
    // The resonance is this note's: the voice keeps it, the region's image stays as
    // loaded.
    const uint16_t resonanceWord = VoiceStart::NoteResonance(p, channel);
    SetVoiceResonance(v, resonanceWord);
    SharedAnd(v.dwVoiceFlags2, uint32_t(~(kVf2Lfo2Running | kVf2Lfo1Running)));
    StartLfo(v, p, channel, false);
    v.wLfo1ByController = p.Lfo1Mode() != 0;
    StartLfo(v, p, channel, true);
    StartGain(v, params, instrument);

    const tWaveRecord* wave = dr->pWaveK ? dr->pWaveK : dr->pWave;
    const bool wide = (v.dwVoiceFlags2 & kVf2Float) != 0;
    const VoiceStart::tVoiceEnd end =
        VoiceStart::VoiceEnd(wave, params, v.wVoiceFlags, v.dwVoiceFlags2, v.lEndOffset);
    v.lEndOffset = end.lEndOffset;
    v.lLoopLength = end.lLoopLength;
    // The instrument's bend range first: a wheel already held bends this note by it.
    StartBendRange(v, p, instrument);
    StartPitch(v, p, params, instrument);
    StartPan(v, p, number);

    // The amplitude envelope's stage makes the voice live: it is stored last, below.
    Envelope(v, p, false, scales.dwLevel, scales.dwTime);
    const int16_t liveState = v.wState;
    v.wState = int16_t(kVoiceFree);
    StartFilter(v, p, channel, uint8_t(resonanceWord));
    ClearKernelState(v);
    Envelope(v, p, true, VoiceStart::Eg2Level(p, velocity), scales.dwTime);
    StartRenderWords(v, p, wave, wide, resonanceWord);
    // The chunk's modulation step has already run when a note starts inside a chunk: until
    // the next one, the volume and cutoff smoothing head for these targets. They are the
    // voice's own start values, not what the record's last voice left (nothing on a fresh
    // record, which made the first note after a load start softer).
    v.wVolumeTarget = v.wGain;
    v.wCutoffTarget = v.wCutoff;

    // Everything the render and the disk worker read is in place before they see the
    // voice live.
    SharedAnd(v.wVoiceFlags, uint16_t(~kVfSettingUp));
    MemoryBarrier();
    v.wState = liveState;
    // The render walks the records marked live, the state stored first (LiveVoices.h).
    MarkVoiceLive(m_e, uint32_t(&v - m_voices));
}

void CNoteHandler::ControllerDepths(tVoiceRecord& v, uint32_t controller) const
{
    const CDimRegionParams p(static_cast<const tDimRegionRecord*>(v.pDimRegion));
    const tChannelRows* rows = m_p->Rows();
    if (!p.Valid() || !rows)
        return;
    const uint32_t ch = v.wChannel & 0xF;
    const uint32_t modWheel = rows->bModWheel[ch];
    const bool pitchEnvelope = p.Eg3Attack() != kParamNone && p.Eg3Depth();
    const uint32_t k = p.Lfo3Mode();
    const bool pitchByWheel = controller == 1 && (k == 1 || k == 3);
    const bool pitchByPressure = controller == kPressureController && (k == 2 || k == 4);
    if (!pitchEnvelope && (pitchByWheel || pitchByPressure)) {
        const uint32_t shift = VoiceMath::DepthShift(VoiceMath::LfoDepth(
            k, p.Lfo3InternalDepth(), p.Lfo3ControlDepth(), pitchByWheel ? modWheel : rows->bPressure[ch]));
        v.bLfo3ShiftTarget = uint8_t(shift);
        if (v.dwVoiceFlags2 & kVf2Lfo3Running)
            v.wLfo3Shift = uint16_t(shift);
    }
    const uint32_t mode2 = p.Lfo2Mode();
    if (v.wLfo2On && ((controller == 1 && (mode2 == 1 || mode2 == 3)) ||
                      (controller == 4 && (mode2 == 2 || mode2 == 4)))) {
        const uint32_t shift =
            VoiceMath::DepthShift(VoiceMath::LfoDepth(mode2, p.Lfo2InternalDepth(), p.Lfo2ControlDepth(),
                                                      controller == 1 ? modWheel : rows->bFoot[ch]));
        v.bLfo2ShiftTarget = uint8_t(shift);
        if (v.dwVoiceFlags2 & kVf2Lfo2Running)
            v.wLfo2Shift = uint16_t(shift);
    }
    const uint32_t mode1 = p.Lfo1Mode();
    if (v.wLfo1On && ((controller == 1 && (mode1 == 1 || mode1 == 3)) ||
                      (controller == 2 && (mode1 == 2 || mode1 == 4)))) {
        const uint32_t shift =
            VoiceMath::DepthShift(VoiceMath::LfoDepth(mode1, p.Lfo1InternalDepth(), p.Lfo1ControlDepth(),
                                                      controller == 1 ? modWheel : rows->bBreath[ch]));
        v.bLfo1ShiftTarget = uint8_t(shift);
        if (v.dwVoiceFlags2 & kVf2Lfo1Running)
            v.wLfo1Shift = uint16_t(shift);
    }
}
