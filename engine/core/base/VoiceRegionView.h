// What the voice kernels and the render pass read from a voice's dimension region: by
// default the playback reader's dimension-region record (tDimRegionRecord) the voice
// points at. Tests may put a reader of their own in place before any engine renders.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/DimRegionParams.h"

struct tVoiceRegionView
{
    uint32_t dwFlags;          // flag word: 0x100 inverts the right channel
    uint32_t dwEg1Sustain;     // amplitude sustain word: level in the upper 16 bits
    uint32_t dwEg2Sustain;     // filter-envelope sustain word, likewise
    uint32_t dwControllerWord; // envelope controller word: EG1 low half, EG2 upper half
    uint32_t dwFirstLoopStart; // start of the first loop in samples; kNoLoopStart none
    uint8_t bResonance;        // 0..127
};
constexpr uint32_t kRegionInvertRight = 0x100;
constexpr uint32_t kNoLoopStart = 0xFFFFFFFFu;

// Fills `view` from the voice's dimension region; false when the voice has none.
typedef bool (*PFN_READ_VOICE_REGION)(const tVoiceRecord* voice, tVoiceRegionView* view);

// Installs a reader (null restores the record reader). Start-up only.
void SetVoiceRegionReader(PFN_READ_VOICE_REGION reader);

// The voice's dimension-region view; a voice without one gets a zeroed view and false.
bool ReadVoiceRegion(const tVoiceRecord* voice, tVoiceRegionView* view);

// The resonance word a voice plays with: its dimension region's word with the resonance
// its note-on took from a controller. The voice start keeps it
// in the voice's work area, marked, so that no note writes the region's image (which the
// editor and a state save read); a voice set up without it plays the image's word.
// The word lies in bytes the expression filter's state leaves free (after the first
// instance's vectors).
constexpr uint32_t kVoiceResonanceSlot = 252;
inline void SetVoiceResonance(tVoiceRecord& v, uint16_t word)
{
    memcpy(v.bWorkArea + kVoiceResonanceSlot, &word, 2);
    v.bWorkArea[kVoiceResonanceSlot + 2] = 1;
}
inline uint16_t VoiceResonance(const tVoiceRecord& v, const CDimRegionParams& p)
{
    if (!v.bWorkArea[kVoiceResonanceSlot + 2])
        return p.ResonanceWord();
    uint16_t word;
    memcpy(&word, v.bWorkArea + kVoiceResonanceSlot, 2);
    return word;
}
inline uint16_t VoiceResonance(const tVoiceRecord& v, const uint8_t* image)
{
    return VoiceResonance(v, CDimRegionParams(image));
}
