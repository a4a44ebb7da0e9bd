// What the voice kernels and the render pass read from a voice's dimension region: by
// default the playback reader's dimension-region record (tDimRegionRecord) the voice
// points at. Tests may put a reader of their own in place before any engine renders.
#pragma once

#include <cstdint>

#include "engine/core/EngineRecords.h"

struct tVoiceRegionView
{
    uint32_t dwFlags;           // flag word: 0x100 inverts the right channel
    uint32_t dwEg1Sustain;      // amplitude sustain word: level in the upper 16 bits
    uint32_t dwEg2Sustain;      // filter-envelope sustain word, likewise
    uint32_t dwControllerWord;  // envelope controller word: EG1 low half, EG2 upper half
    uint32_t dwFirstLoopStart;  // start of the first loop in samples; kNoLoopStart none
    uint8_t  bResonance;        // 0..127
};
constexpr uint32_t kRegionInvertRight = 0x100;
constexpr uint32_t kNoLoopStart = 0xFFFFFFFFu;

// Fills `view` from the voice's dimension region; false when the voice has none.
typedef bool (*PFN_READ_VOICE_REGION)(const tVoiceRecord* voice, tVoiceRegionView* view);

// Installs a reader (null restores the record reader). Start-up only.
void SetVoiceRegionReader(PFN_READ_VOICE_REGION reader);

// The voice's dimension-region view; a voice without one gets a zeroed view and false.
bool ReadVoiceRegion(const tVoiceRecord* voice, tVoiceRegionView* view);
