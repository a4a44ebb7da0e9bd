/*
 * Fills a voice's region view through one replaceable reader, and leaves the caller defined values
 * even when there is no region.
 */
#include "engine/core/VoiceRegionView.h"

#include <cstring>

namespace {

bool NoRegion(const tVoiceRecord*, tVoiceRegionView*) { return false; }

PFN_READ_VOICE_REGION g_reader = NoRegion;

} // namespace

void SetVoiceRegionReader(PFN_READ_VOICE_REGION reader) { g_reader = reader ? reader : NoRegion; }

bool ReadVoiceRegion(const tVoiceRecord* voice, tVoiceRegionView* view)
{
    memset(view, 0, sizeof(*view));
    view->dwFirstLoopStart = kNoLoopStart;
    if (!voice->pDimRegion || !g_reader(voice, view)) {
        // A reader that fails may already have written part of the view.
        memset(view, 0, sizeof(*view));
        view->dwFirstLoopStart = kNoLoopStart;
        return false;
    }
    if (view->bResonance > 127)
        view->bResonance = 127;
    return true;
}
