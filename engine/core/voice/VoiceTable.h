// Voice table records: the reset that turns a record into a free voice linked to its
// stream buffers.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Clears voice `index` of the table to a free voice: zeros, the filter state defaults,
// its own index and, while stream buffers exist for it, the links to its stream record
// and ring. Only voices below `linkBelow` are linked (the polyphony, or the polyphony
// about to be published). An index outside the table does nothing.
void ResetVoiceRecord(tLumoraEngine* engine, uint32_t index, uint32_t linkBelow);
inline void ResetVoiceRecord(tLumoraEngine* engine, uint32_t index)
{
    ResetVoiceRecord(engine, index, engine->wVoiceCount);
}

// True when allocation may hand the record out as a free voice.
inline bool IsVoiceFree(const tVoiceRecord& v)
{
    return v.wState == kVoiceFree && !(v.wVoiceFlags & kVfSettingUp) &&
           !(v.dwVoiceFlags2 & (kVf2Held | kVf2FastRelease));
}
