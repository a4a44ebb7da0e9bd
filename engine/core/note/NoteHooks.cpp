// The note hooks of the MIDI processor: each call makes a note handler over the
// processor for the message in hand.
#include "engine/core/note/NoteHandler.h"

#include <cstring>

namespace {

int32_t HookNoteOn(CMidiProcessor* p, void* instrument, uint8_t key, uint8_t velocity, tStackMember* layer)
{
    return CNoteHandler(p).NoteOn(static_cast<tInstrumentRecord*>(instrument), key, velocity, true, layer);
}

void HookNoteOff(CMidiProcessor* p, void* instrument, uint8_t, uint8_t, tStackMember* layer)
{
    // The key and velocity of the hook go unused here: the handler gets -1 as its first argument
    // and finds its work through the layer and the instrument.
    CNoteHandler(p).NoteOff(-1, layer, static_cast<tInstrumentRecord*>(instrument));
}

void HookVoiceStart(CMidiProcessor* p, int32_t voice)
{
    // A negative voice number is dropped before the 16-bit cast, which would turn -1 into 65535.
    if (voice >= 0)
        CNoteHandler(p).StartVoice(uint16_t(voice), false);
}

// The cutoff of a voice whose filter follows the controller (0x7F0: channel pressure).
void HookVoiceController(CMidiProcessor* p, tVoiceRecord* v, uint32_t controller)
{
    const auto* dr = static_cast<const tDimRegionRecord*>(v->pDimRegion);
    const uint8_t* image = DimImage(dr);
    if (!image)
        return;
    // The LFO depths are refreshed before the filter tests, so pressure still moves an LFO when
    // the engine option below keeps it away from the filters.
    if (controller == 1 || controller == 2 || controller == 4 || controller == kPressureController)
        CNoteHandler(p).ControllerDepths(*v, controller);
    // Pressure reaches the filters unless the engine keeps controllers away from them.
    if (controller == kPressureController && (p->pEngine->wOptions & kOptionNoControllerFilter))
        return;
    const uint32_t drives = controller == kPressureController
                                ? kVf2CutoffController
                                : (controller << kVf2CutoffControllerShift) & kVf2CutoffController;
    // StartOne keeps the driving controller in this bit field of the voice, with every bit set for
    // pressure. A voice without a filter, or one that follows another controller, leaves here.
    if (!(v->dwVoiceFlags2 & kVf2Filter) || (v->dwVoiceFlags2 & kVf2CutoffController) != drives)
        return;
    const tChannelRows* r = p->Rows();
    if (!r)
        return;
    const uint32_t ch = p->bChannel;
    uint32_t value;
    // The case numbers are those that StartOne accepts for a cutoff controller. It stores any
    // other number as pressure, which is why the default reads the pressure row.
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
    default:
        value = r->bPressure[ch];
        break;
    }
    // The handler applies the region's inversion and minimum, so the raw row value is passed.
    CNoteHandler(p).SetCutoffFromController(value, *v, dr);
}

int32_t HookVoiceAttenuation(CMidiProcessor* p, tVoiceRecord* v)
{
    const auto* dr = static_cast<const tDimRegionRecord*>(v->pDimRegion);
    if (!DimImage(dr))
        return 0;
    int16_t instrumentAttenuation = 0;
    if (v->pInstrument)
        memcpy(&instrumentAttenuation, static_cast<const tInstrumentRecord*>(v->pInstrument)->Params + 2, 2);
    // This is the rule of StartOne's gain step: a negative region gain counts only when the
    // instrument's attenuation is positive. With an instrument value of 0 a gain of -65536 becomes
    // 0; with 3 it stays -65536.
    const int32_t own = (instrumentAttenuation > 0 || dr->pParams->lGain >= 0) ? dr->pParams->lGain : 0;
    return CNoteHandler(p).AttenuationControl(own, *v, dr);
}

uint8_t HookVoicePan(CMidiProcessor*, tVoiceRecord* v)
{
    const uint8_t* image = DimImage(static_cast<const tDimRegionRecord*>(v->pDimRegion));
    // Without an image the answer is 64, which is neutral in StartOne's pan step: it leaves the
    // channel's pan as it is.
    return image ? image[109] & 0x7F : 64;
}

} // namespace

void InstallNoteHooks(CMidiProcessor* p)
{
    p->Hooks.pfnNoteOn = HookNoteOn;
    p->Hooks.pfnNoteOff = HookNoteOff;
    p->Hooks.pfnVoiceStart = HookVoiceStart;
    p->Hooks.pfnVoiceController = HookVoiceController;
    p->Hooks.pfnVoiceAttenuation = HookVoiceAttenuation;
    p->Hooks.pfnVoicePanParam = HookVoicePan;
}
