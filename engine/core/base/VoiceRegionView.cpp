/*
 * Reads a voice's dimension-region settings into a view through one reader function shared by all
 * voices. The default reader takes the kernel-side pointers where they are set and the plain ones
 * otherwise. ReadVoiceRegion sets the defaults before it calls the reader, so a reader that finds
 * no loop can leave the loop start alone.
 */
#include "engine/core/base/VoiceRegionView.h"

#include <cstring>

namespace {

// The playback reader's dimension-region record: its parameter block (the audio thread
// uses the kernel-side pointers) with the '3lxa' image and the sample loops.
bool ReadDimRegionRecord(const tVoiceRecord* voice, tVoiceRegionView* view)
{
    const auto* dr = static_cast<const tDimRegionRecord*>(voice->pDimRegion);
    const tParamBlock* params = dr->pParamsK ? dr->pParamsK : dr->pParams;
    if (!params)
        return false;
    const CDimRegionParams p(params->Image);
    view->dwFlags = p.ChannelWord();
    view->dwEg1Sustain = p.Eg1Sustain();
    view->dwEg2Sustain = p.Eg2Sustain();
    view->dwControllerWord = p.EnvelopeControls();
    const tLoopRecord* loops = params->pLoopsK ? params->pLoopsK : params->pLoops;
    if (params->dwLoopCount && loops)
        view->dwFirstLoopStart = loops[0].dwStart;
    view->bResonance = uint8_t(VoiceResonance(*voice, p) & 0x7F);
    return true;
}

PFN_READ_VOICE_REGION g_reader = ReadDimRegionRecord;

} // namespace

void SetVoiceRegionReader(PFN_READ_VOICE_REGION reader)
{
    g_reader = reader ? reader : ReadDimRegionRecord;
}

bool ReadVoiceRegion(const tVoiceRecord* voice, tVoiceRegionView* view)
{
    memset(view, 0, sizeof(*view));
    view->dwFirstLoopStart = kNoLoopStart;
    // A reader may fail after it has filled part of the view, so the defaults are set again.
    if (!voice->pDimRegion || !g_reader(voice, view)) {
        memset(view, 0, sizeof(*view));
        view->dwFirstLoopStart = kNoLoopStart;
        return false;
    }
    if (view->bResonance > 127)
        view->bResonance = 127;
    return true;
}
