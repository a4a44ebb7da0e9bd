// What the voice kernels and the render pass read from a voice's dimension region. The
// engine's dimension-region records belong to the playback reader; it installs a reader
// here once, before any engine renders, and the audio thread only calls it. Until it
// does, every voice counts as having no dimension record (no resonance, no controller
// scaling, no held attack).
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

// Installs the reader (null restores the default). Start-up only.
void SetVoiceRegionReader(PFN_READ_VOICE_REGION reader);

// The voice's dimension-region view; a voice without one gets a zeroed view and false.
bool ReadVoiceRegion(const tVoiceRecord* voice, tVoiceRegionView* view);
