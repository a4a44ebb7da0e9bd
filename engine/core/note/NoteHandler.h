// Notes of the MIDI processor: the region and dimension regions a key selects, voice
// allocation and stealing, note-off and release-trigger voices, and the voice start
// that computes a new voice's pitch, envelopes, LFOs, filter and gain.
//
// A CNoteHandler is a short-lived view over the processor of one engine: it is made on
// the stack for each message and holds no state of its own beyond the choice list of
// the note in hand. What lasts between notes lives in the engine block (the record
// handed out last), the regions (round-robin counters) and the instrument records.
// Everything here runs on the thread that holds the MIDI processor and allocates
// nothing.
#pragma once

#include <cstdint>

#include "engine/core/kernel/EngineRecords.h"
#include "engine/core/midi/MidiProcessor.h"

constexpr uint16_t kNoVoice = 0xFFFF;

// Fills the processor's note hooks (note-on, note-off, voice start, the voice terms of
// the volume and pan updates, controller updates of a sounding voice).
void InstallNoteHooks(CMidiProcessor* processor);

// Dimension-region choices of one note: entries are choice indices into the region's
// table; a layered region that is not split by channel follows each with -1.
struct tChoiceList
{
    uint32_t dwCount;   // voices the note needs
    uint32_t dwEntries; // entries written (with the -1 separators)
    int16_t wEntry[512];
    uint32_t dwIndex; // NextChoice: the entry in hand
    int32_t lRemaining;
    bool bPairs;          // stereo: the entries come in channel pairs
    bool bRetriggerFound; // a release voice found the note it answers
};

// Fixed-point helpers of the voice start, shared with controller handling.
namespace VoiceMath {
// Time words (16.16 cents of a second) are kept to 2^-20 s .. 2^15 s (about nine hours)
// where they enter the engine; the special words for none and infinite stay as they are.
constexpr int32_t kShortestStageTimeCents = -24000;
constexpr int32_t kLongestStageTimeCents = 18000;
// 8192 x 2^(cents / 1200), never 0.
uint32_t Cents2Ratio(int32_t cents);
// Envelope stage rate of a time word (upper 16 bits cents): 1,024 per second.
uint32_t StageRate(uint32_t time);
// Keeps the time and frequency words of a 148-byte dimension-region image inside the
// bounds above, as the image is read from a file.
void BoundImageTimes(uint8_t* image);
// The velocity curves: level index table (17 entries) and time index table (15).
uint8_t LevelCurve(uint32_t index, uint32_t velocity);
uint8_t TimeCurve(uint32_t index, uint32_t velocity);
uint16_t AttenuationCurve(uint32_t d); // tenths of a dB
uint16_t Damping(uint32_t i);
uint16_t ResonanceGain(uint32_t resonance);
uint32_t CutoffTrack(uint32_t i); // 8 x 2^(i / 12)
int32_t NextRandom7(uint32_t& seed);
}

class CNoteHandler
{
public:
    explicit CNoteHandler(CMidiProcessor* processor);

    // Selection
    int SelectDimensionRegion(tChoiceList& list, bool isKeyDown);
    tDimRegionRecord* NextChoice(tChoiceList& list, tInstrumentRecord* instrument, uint32_t key,
                                 bool isKeyDown);
    void KeyswitchKey(tInstrumentRecord* instrument, uint32_t key);

    // Notes and voices
    int32_t NoteOn(tInstrumentRecord* instrument, uint32_t key, uint32_t velocity, bool isKeyDown,
                   tStackMember* layer);
    uint16_t AllocateVoice(tInstrumentRecord* instrument, uint32_t key, bool firstOfNote, bool moreFollow,
                           uint32_t velocity, bool dontAllocate, const tDimRegionRecord* choice,
                           int32_t* wasWide);
    void AdaptVoiceLimit();
    void NoteOff(int32_t voiceChain, tStackMember* layer, tInstrumentRecord* instrument);
    bool ReleaseVoice(tVoiceRecord& v);
    bool IsVoiceOfNote(const tVoiceRecord& v, const tInstrumentRecord* instrument) const;
    bool HasReleaseTriggerDimension(const tInstrumentRecord* instrument, uint32_t key) const;
    int32_t ReleaseTriggerVelocity(const tInstrumentRecord* instrument, const tVoiceRecord& v) const;

    // Voice start of the note whose first record is `first`.
    void StartVoice(uint16_t first, bool isReleaseVoice);
    void SelectStrip(tVoiceRecord& v);
    int32_t AttenuationControl(int32_t a, const tVoiceRecord& v, const tDimRegionRecord* dr) const;
    int32_t RateInfluence(const tVoiceRecord& v, int32_t r, int32_t stage, bool isEg2) const;
    void SetCutoffAtStart(uint32_t value, tVoiceRecord& v, const tDimRegionRecord* dr) const;
    void SetCutoffFromController(uint32_t value, tVoiceRecord& v, const tDimRegionRecord* dr) const;
    // LFO depth shifts of a sounding voice after its controller (1, 2, 4, or 0x7F0 for
    // channel pressure) moved.
    void ControllerDepths(tVoiceRecord& v, uint32_t controller) const;

    // The voice limit that the scans run over (never above the table).
    uint32_t Limit() const;
    bool PairMode() const;

private:
    uint8_t ChannelRow(uint32_t row) const;
    uint8_t DimensionValue(uint8_t type) const;
    void Mark(uint32_t index);
    int32_t QuietOld(uint32_t limit, uint32_t step) const;
    void PairFollowUp(uint32_t index, bool moreFollow);
    void FillStream(tVoiceRecord& v, tStreamRecord* s, const tDimRegionRecord* choice, bool right,
                    tStreamRecord* firstChannel, const tInstrumentRecord* instrument);
    void StartOne(tVoiceRecord& v, uint32_t number, bool isReleaseVoice);
    void Envelope(tVoiceRecord& v, const uint8_t* image, bool eg2, uint32_t m, uint32_t t);
    uint32_t Scaled(uint64_t x) const;

    CMidiProcessor* m_p;
    tLumoraEngine* m_e;
    tVoiceRecord* m_voices;
};

// Reads of the dimension-region parameter image.
inline const uint8_t* DimImage(const tDimRegionRecord* dr)
{
    return dr && dr->pParams ? dr->pParams->Image : nullptr;
}
inline uint32_t ImageU32(const uint8_t* image, uint32_t offset)
{
    return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 | uint32_t(image[offset + 2]) << 16 |
           uint32_t(image[offset + 3]) << 24;
}
inline uint16_t ImageU16(const uint8_t* image, uint32_t offset)
{
    return uint16_t(image[offset] | image[offset + 1] << 8);
}
