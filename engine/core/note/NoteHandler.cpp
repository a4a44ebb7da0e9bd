// Where notes enter the note handler: the note hooks of the MIDI processor. Each call
// makes a note handler over the processor and hands it the note of the message in hand.
#include "engine/core/note/NoteHandler.h"

#include "engine/core/base/InstrumentFields.h"

namespace {

// Key and velocity come from the caller; channel, port, flags and time are the processor's at the
// moment of the call. HookReleaseVoice can therefore name a key that the message in hand does not
// carry.
tNoteValue NoteOf(const CMidiProcessor* p, uint32_t key, uint32_t velocity)
{
    return {key, velocity, p->bChannel, p->dwPort, p->Message.dwFlags, p->qwTimeMs};
}

int32_t HookNoteOn(CMidiProcessor* p, void* instrument, uint8_t key, uint8_t velocity, tStackMember* layer)
{
    return CNoteHandler(p).NoteOn(static_cast<tInstrumentRecord*>(instrument), NoteOf(p, key, velocity), true,
                                  layer);
}

void HookNoteOff(CMidiProcessor* p, void* instrument, uint8_t key, uint8_t velocity, tStackMember* layer)
{
    CNoteHandler(p).NoteOff(-1, NoteOf(p, key, velocity), layer, static_cast<tInstrumentRecord*>(instrument));
}

void HookReleaseVoice(CMidiProcessor* p, void* instrument, int32_t voice, uint8_t key)
{
    CNoteHandler(p).NoteOff(voice, NoteOf(p, key, 0), nullptr, static_cast<tInstrumentRecord*>(instrument));
}

// The processor starts the voices of the note-on it just played.
void HookVoiceStart(CMidiProcessor* p, int32_t voice)
{
    // A negative index must stop here, since the cast to uint16_t would turn -1 into 65535.
    if (voice >= 0)
        CNoteHandler(p).StartVoice(uint16_t(voice), NoteOf(p, p->Message.bData1, p->Message.bData2), false);
}

// The cutoff of a voice whose filter follows the controller (0x7F0: channel pressure).
void HookVoiceController(CMidiProcessor* p, tVoiceRecord* v, uint32_t controller)
{
    const auto* dr = static_cast<const tDimRegionRecord*>(v->pDimRegion);
    if (!CDimRegionParams(dr).Valid())
        return;
    // The LFO depths come before the filter tests below, so a voice without a controller-driven
    // filter still follows its wheel, breath, foot or pressure.
    if (controller == 1 || controller == 2 || controller == 4 || controller == kPressureController)
        CNoteHandler(p).ControllerDepths(*v, controller);
    // Pressure reaches the filters unless the engine keeps controllers away from them.
    if (controller == kPressureController && (p->pEngine->wOptions & kOptionNoControllerFilter))
        return;
    // The voice's flag field holds the driving controller's number shifted into place; pressure
    // has no such number and is marked by the whole field set.
    const uint32_t drives = controller == kPressureController
                                ? kVf2CutoffController
                                : (controller << kVf2CutoffControllerShift) & kVf2CutoffController;
    // The whole field is compared, so a voice driven by another controller keeps its cutoff.
    if (!(v->dwVoiceFlags2 & kVf2Filter) || (v->dwVoiceFlags2 & kVf2CutoffController) != drives)
        return;
    const tChannelRows* r = p->Rows();
    if (!r)
        return;
    const uint32_t ch = p->bChannel;
    uint32_t value;
    switch (controller) {
    case 1:
        value = r->bModWheel[ch];
        break;
    case 2:
        value = r->bBreath[ch];
        break;
    case 4:
        value = r->bFoot[ch];
        break;
    case 12:
        value = r->bEffectCtl[0][ch];
        break;
    case 13:
        value = r->bEffectCtl[1][ch];
        break;
    case 64:
        value = r->bSustain[ch];
        break;
    case 67:
        value = r->bSoftPedal[ch];
        break;
    case 82:
        value = r->bGeneral5[2][ch];
        break;
    case 83:
        value = r->bGeneral5[3][ch];
        break;
    // Pressure takes this branch, since kPressureController has no case of its own.
    default:
        value = r->bPressure[ch];
        break;
    }
    // Inversion and the minimum cutoff are applied in there. It sets the cutoff and gain but,
    // unlike the voice start, leaves the current values wCutoffNow and wVolume alone.
    CNoteHandler(p).SetCutoffFromController(value, *v, dr);
}

int32_t HookVoiceAttenuation(CMidiProcessor* p, tVoiceRecord* v)
{
    const auto* dr = static_cast<const tDimRegionRecord*>(v->pDimRegion);
    if (!CDimRegionParams(dr).Valid())
        return 0;
    const int16_t instrumentAttenuation = v->pInstrument ? InstrumentAttenuation(v->pInstrument) : int16_t(0);
    // A negative region gain counts only beside a positive instrument attenuation: with lGain
    // -100, an instrument value of 0 passes 0, and one of 5 passes -100. A gain of zero or more
    // passes unchanged.
    const int32_t own = (instrumentAttenuation > 0 || dr->pParams->lGain >= 0) ? dr->pParams->lGain : 0;
    return CNoteHandler(p).AttenuationControl(own, *v, dr);
}

uint8_t HookVoicePan(CMidiProcessor*, tVoiceRecord* v)
{
    const CDimRegionParams params(static_cast<const tDimRegionRecord*>(v->pDimRegion));
    // Without valid parameters the voice sits at 64, the centre.
    return params.Valid() ? uint8_t(params.Pan()) : 64;
}

} // namespace

void InstallNoteHooks(CMidiProcessor* p)
{
    // The hooks keep no state and get the processor on each call, so the same functions can serve
    // several processors.
    p->Hooks.pfnNoteOn = HookNoteOn;
    p->Hooks.pfnNoteOff = HookNoteOff;
    p->Hooks.pfnVoiceStart = HookVoiceStart;
    p->Hooks.pfnVoiceController = HookVoiceController;
    p->Hooks.pfnVoiceAttenuation = HookVoiceAttenuation;
    p->Hooks.pfnVoicePanParam = HookVoicePan;
    p->Hooks.pfnReleaseVoice = HookReleaseVoice;
}
