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

#include "engine/core/base/EngineRecords.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/note/VoiceAllocationSteps.h"
#include "engine/core/note/VoiceStartSteps.h"
#include "engine/core/base/DimRegionParams.h"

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

// One note as it enters the note handler: the message of a note-on or note-off, or the
// release-trigger note the note handler makes from a note-off.
struct tNoteValue
{
    uint32_t dwKey;      // 0..127
    uint32_t dwVelocity; // 0..127
    uint32_t dwChannel;  // 0..15
    uint32_t dwPort;     // 0..7
    uint32_t dwFlags;    // the message's flags
    uint64_t qwTimeMs;   // sample clock in ms
};

class CNoteHandler
{
public:
    explicit CNoteHandler(CMidiProcessor* processor);

    // Selection
    int SelectDimensionRegion(tChoiceList& list, const tNoteValue& note, bool isKeyDown);
    tDimRegionRecord* NextChoice(tChoiceList& list, tInstrumentRecord* instrument, uint32_t key,
                                 bool isKeyDown);
    void KeyswitchKey(tInstrumentRecord* instrument, uint32_t key);

    // Notes and voices
    int32_t NoteOn(tInstrumentRecord* instrument, const tNoteValue& note, bool isKeyDown,
                   tStackMember* layer);
    // A record for a voice of `key` (kNoVoice for none), stealing when none is free; the
    // steps are in VoiceAllocationSteps.h. `wasWide` receives the 32-bit-sample bit of a
    // record taken over.
    uint16_t AllocateVoice(uint32_t key, bool firstOfNote, bool moreFollow, uint32_t velocity,
                           bool dontAllocate, const tDimRegionRecord* choice, int32_t* wasWide);
    void AdaptVoiceLimit();
    void NoteOff(int32_t voiceChain, const tNoteValue& note, tStackMember* layer,
                 tInstrumentRecord* instrument);
    bool ReleaseVoice(tVoiceRecord& v, const tNoteValue& note);
    bool IsVoiceOfNote(const tVoiceRecord& v, const tNoteValue& note,
                       const tInstrumentRecord* instrument) const;
    bool HasReleaseTriggerDimension(const tInstrumentRecord* instrument, uint32_t key) const;
    int32_t ReleaseTriggerVelocity(const tInstrumentRecord* instrument, const tVoiceRecord& v) const;

    // Voice start of the note whose first record is `first`.
    void StartVoice(uint16_t first, const tNoteValue& note, bool isReleaseVoice);
    void SelectStrip(tVoiceRecord& v);
    int32_t AttenuationControl(int32_t a, const tVoiceRecord& v, const tDimRegionRecord* dr) const;
    int32_t RateInfluence(const tVoiceRecord& v, int32_t r, int32_t stage, bool isEg2) const;
    void SetCutoffAtStart(uint32_t value, tVoiceRecord& v, const tDimRegionRecord* dr) const;
    void SetCutoffFromController(uint32_t value, tVoiceRecord& v, const tDimRegionRecord* dr) const;
    // LFO depth shifts of a sounding voice after its controller (1, 2, 4, or
    // kPressureController) moved.
    void ControllerDepths(tVoiceRecord& v, uint32_t controller) const;

    // The voice limit that the scans run over (never above the table), and the free
    // records kept in reserve for the notes to come.
    uint32_t Limit() const;
    uint32_t Reserve() const;
    bool PairMode() const;

private:
    tNoteChannel Channel() const { return {m_p->Rows(), m_p->bChannel}; }
    uint8_t ChannelRow(uint32_t row) const { return Channel().Row(row); }
    uint8_t DimensionValue(uint8_t type) const;
    // The value 0..127 a dimension of the key's region reads for the note, whether its
    // zones split equally, and whether it asks for the release zone of a release voice.
    struct tDimInput
    {
        uint32_t dwValue;
        bool bEqualSplit;
        bool bReleaseMode;
    };
    // False for the dimensions chosen elsewhere (stereo, layer, velocity) and types
    // without a value.
    bool DimensionInput(const tDimDef& d, uint32_t slot, tRegionRecord* region, const tNoteValue& note,
                        bool isKeyDown, tDimInput& in);
    // The velocity of the sounding note of the key that a release voice answers.
    uint32_t ReleaseVelocity(const tNoteValue& note) const;
    uint16_t HandOut(const VoiceAllocation::tVoiceScan& scan, uint32_t index, bool moreFollow);
    // Releases a voice fast to make room (a steal in advance), counting a sounding voice
    // cut short.
    void Cut(const VoiceAllocation::tVoiceScan& scan, uint32_t index);
    void FillStream(tVoiceRecord& v, tStreamRecord* s, const tDimRegionRecord* choice, bool right,
                    tStreamRecord* firstChannel, const tInstrumentRecord* instrument);

    // The steps of the voice start that need the handler: the other voices of the
    // channel, the engine, the port.
    void StartOne(tVoiceRecord& v, const tNoteValue& note, uint32_t number, bool isReleaseVoice);
    void StartIdentity(tVoiceRecord& v, const tNoteValue& note, const CDimRegionParams& p,
                       bool isReleaseVoice);
    void StartPitchLfo(tVoiceRecord& v, const CDimRegionParams& p, const tNoteChannel& c);
    void StartLfo(tVoiceRecord& v, const CDimRegionParams& p, const tNoteChannel& c, bool amplitude);
    void StartFilter(tVoiceRecord& v, const CDimRegionParams& p, const tNoteChannel& c, uint8_t resonance);
    void StartGain(tVoiceRecord& v, const tParamBlock* params, const tInstrumentRecord* instrument);
    void StartPitch(tVoiceRecord& v, const CDimRegionParams& p, const tParamBlock* params,
                    const tInstrumentRecord* instrument);
    void StartPan(tVoiceRecord& v, const CDimRegionParams& p, uint32_t number);
    void StartBendRange(tVoiceRecord& v, const CDimRegionParams& p, const tInstrumentRecord* instrument);
    void Envelope(tVoiceRecord& v, const CDimRegionParams& p, bool eg2, uint32_t m, uint32_t t);
    const tVoiceRecord* SyncSource(const tVoiceRecord& v, uint32_t lfo) const;
    uint32_t Scaled(uint64_t x) const;

    CMidiProcessor* m_p;
    tLumoraEngine* m_e;
    tVoiceRecord* m_voices;
};
