// The engine's interpreter of MIDI channel messages: one per engine, owned by the
// kernel. The render tick hands it the records due in each 32-sample block and the
// export ring; engine services hand it single records. It keeps each port's controller
// table and channel-state block, routes messages to the channel's instrument (through
// stacks), passes notes to voice allocation, and applies controllers, pitch bend,
// channel pressure and program changes to the sounding voices of the channel.
//
// Only one thread works in the processor at a time: the busy bit of dwHostFlags is
// taken with an interlocked operation. The audio thread never waits for it (a record
// it cannot take stays in its ring); other threads wait their turn.
#pragma once

#include <windows.h>
#include <cstdint>

#include "engine/core/midi/RuleEvents.h"
#include "engine/core/midi/NoteSelectionState.h"
#include "engine/core/base/StackRecords.h"
#include "engine/core/base/EngineRecords.h"

class CMidiProcessor;

// Flags of a MIDI record.
enum : uint32_t
{
    kMidiOnlyNamedPort = 0x1,
    kMidiEvenPaused = 0x2,   // delivered while the MIDI pause bit is set; also lets a
                             // program change select a hidden instrument
    kMidiReleaseAll = 0x4,   // a note-off releases its voices even under the pedal
    kMidiNoNotify = 0x8,     // export: no window notification of program changes
    kMidiNoRetrigger = 0x10, // a note-off starts no release-trigger voices
    kMidiSkipPortRule = 0x20,
    kMidiFromRule = 0x10000000,
};

// The MIDI running bit of dwHostFlags: at least one port was opened through the exports.
constexpr uint32_t kHostFlagMidiRunning = 0x2;
// Program number that leaves a channel without instrument.
constexpr uint8_t kProgramNone = 255;

// The controller number the voice hooks give channel pressure: the cutoff-controller
// bits of a voice it drives are all set.
constexpr uint32_t kPressureController = kVf2CutoffController;

// Where the processor hands over to the note handler and the MIDI rules. The processor
// fills every entry with a function that does nothing (the rule entries let everything
// through); the kernel puts the note handler's in place when it makes the processor, and tests
// and the soak put observers here.
struct tMidiHooks
{
    // Note-on of the current message: the first voice of the note, or -1.
    int32_t (*pfnNoteOn)(CMidiProcessor* p, void* instrument, uint8_t key, uint8_t velocity,
                         tStackMember* layer);
    void (*pfnNoteOff)(CMidiProcessor* p, void* instrument, uint8_t key, uint8_t velocity,
                       tStackMember* layer);
    // Voice start of the note that began at `voice`.
    void (*pfnVoiceStart)(CMidiProcessor* p, int32_t voice);
    // Instrument rules of the current message: -1 consumes it.
    int (*pfnInstrumentRules)(CMidiProcessor* p, void* instrument);
    // The port's mapping rule: -1 drops the message.
    int (*pfnPortRule)(CMidiProcessor* p, uint32_t port);
    // The stack rule of a layer: true blocks the message for that layer.
    bool (*pfnStackRuleBlocks)(CMidiProcessor* p, tStackHead* head, uint32_t layer);
    void (*pfnAfterNoteOn)(CMidiProcessor* p, void* instrument);
    void (*pfnMonoNoteOff)(CMidiProcessor* p, void* instrument);
    // An instrument now plays on the port and channel (its rules and presets apply).
    void (*pfnInstrumentOnChannel)(CMidiProcessor* p, void* instrument, uint32_t port, uint32_t channel);
    // An instrument closes: rule state that names it goes.
    void (*pfnDropInstrument)(CMidiProcessor* p, void* instrument);
    // A stack's rule with data is about to be freed.
    void (*pfnReleaseRule)(CMidiProcessor* p, tRuleHeader* rule);
    // A controller (or 0x7F0 for channel pressure) changed for a sounding voice: LFO
    // depths, cutoff and resonance that follow it.
    void (*pfnVoiceController)(CMidiProcessor* p, tVoiceRecord* v, uint32_t controller);
    // Attenuation terms of the voice beyond the instrument's (dimension region and
    // attenuation controller), in the units of the volume update.
    int32_t (*pfnVoiceAttenuation)(CMidiProcessor* p, tVoiceRecord* v);
    // The dimension region's pan parameter 0..127 (64 leaves the channel's pan).
    uint8_t (*pfnVoicePanParam)(CMidiProcessor* p, tVoiceRecord* v);
    // Releases the voices of the note that began at `voice` (a rule ends a note it
    // started), as a note-off of `key` with the current message's flags.
    void (*pfnReleaseVoice)(CMidiProcessor* p, void* instrument, int32_t voice, uint8_t key);
};

// Codes of the engine's note test.
enum : uint32_t
{
    kTriggerNoteOn = 0x10000,
    kTriggerNoteOff = 0x10001,
    kTriggerSounding = 0x10002,
    kTriggerNothing = 0x10003,
};

class CMidiProcessor
{
public:
    explicit CMidiProcessor(tLumoraEngine* engine);

    // Clears the saved copy and the current message; bit 4 also empties the rings and
    // the monitors, bit 2 resets every channel's controllers, bank and flags.
    void Reset(uint32_t flags);

    // Audio thread: one record from a ring. False when another thread holds the
    // processor: the caller leaves the record where it is.
    bool TryProcessMessageNow(const tMidiEventRecord* record);
    // Any other thread: one record, played before this returns. While the render runs
    // the record is played by the audio thread between two blocks (so no message ever
    // crosses a voice being rendered); otherwise at once, waiting for the processor.
    void ProcessMessageNow(const tMidiEventRecord* record);

    // Work on the processor, voices and channel state from a thread other than the
    // audio thread. While the render runs, `job` runs on the audio thread before the
    // next tick's blocks, with the processor held; otherwise at once on the calling
    // thread, with the processor held and no tick in progress. When no tick comes for
    // it soon (a host that stopped calling the render), the caller holds the render and
    // runs it itself. Returns once it ran. Messages sent from inside a job play at once.
    typedef void (*tJobFn)(CMidiProcessor* p, void* context);
    void RunJob(tJobFn job, void* context);
    // Audio thread, from the render tick: runs the jobs posted by other threads, when
    // the processor is free (else they wait for the next tick).
    void RunPostedJobs();
    // True while render ticks run: the engine runs and its render is not held.
    bool RenderLive() const;
    // How long RunJob waits for a tick to take its work before it holds the render and
    // runs the work itself, in ms of the system tick count (which moves in steps of
    // about 16 ms, more on a busy machine).
    DWORD dwTickWaitMs = 25;
    // Audio thread: every record of the export ring, to the ports of its routing mask.
    void DrainMidiRings();

    int32_t ProcessMessage(void* instrument, tStackMember* layer, bool applyRules);
    void LoadMessage(const tMidiEventRecord* record);
    void MakeMessage(uint32_t port, uint32_t channel, uint8_t status, uint8_t data1, uint8_t data2,
                     uint32_t flags);
    void SelectPort(uint32_t port);
    // Saves the current message and state; false (with an assertion box) when a copy is
    // already held.
    bool PushState();
    void PopState();
    void UpdateTime();
    uint32_t PackMessage() const;

    // The instrument plays on the port and channel now (attach, program change, 0x115).
    void InstrumentOnChannel(void* instrument, uint32_t port, uint32_t channel);
    void DropInstrument(void* instrument);
    void ReleaseRule(tRuleHeader* rule);
    // Re-applies volume (1), pan (2), fine (3) or coarse tuning (5) on the first port and
    // channel that plays the instrument.
    void RefreshChannelOfInstrument(void* instrument, uint8_t status, uint32_t kind);
    // After a note that came through a stack layer started: the channel's pan, volume
    // and tuning are applied again so that the layer's own values reach the new voices,
    // which take pan and gain at once (`first` is the note's first record).
    void RefreshLayerNote(uint16_t first);
    // Runs the instrument's two stored controller settings on the port and channel.
    void ApplyStoredControllers(void* instrument, uint32_t port, uint32_t channel);
    // The note test of an open instrument (kTrigger... codes): plays or ends its test
    // note (the note-on tells through `outName` the data bytes of the wave that key
    // plays), or tells through `out` and the result whether the first voice the
    // instrument started still sounds (1) or not (0).
    int32_t TriggerCommand(uint32_t code, void* instrument, uint32_t* out, uint32_t* outName);
    // Bends the current channel's voices by the wheel position it last received at the
    // channel's present bend range: after a new range, the held wheel sounds at once as
    // the next wheel message would make it sound.
    void Rebend();

    // Factor tables: pitch(f) with 16384 = unison, semitone[i] with 8192 = unison at 72.
    static uint32_t Pitch(int32_t f);
    static uint32_t Semitone(uint32_t i);
    static uint8_t FoldCoarse(uint32_t v);
    static uint16_t VolumeCurve(uint32_t level);
    static uint16_t PanGain(uint32_t p);
    // Q14 attenuation in 0.8 dB steps (s < 119) and the headroom of master setting n.
    static uint16_t AttenuationGain(uint32_t s);
    static uint16_t HeadroomGain(uint32_t n);

    // Any thread but the audio thread: holds the processor (waits while another thread
    // has it) so that kernel changes do not cross a message in progress. Returns false
    // when the calling thread already holds it; pass the result to Leave.
    bool Enter();
    void Leave(bool entered);

    tLumoraEngine* GetEngine() const { return pEngine; }
    tChannelRows* Rows() const { return reinterpret_cast<tChannelRows*>(pChannelBlock); }

    // The thread that holds the processor now, 0 none (for diagnostics).
    DWORD BusyThread() const { return m_busyThread; }

    tMidiHooks Hooks;

    tLumoraEngine* pEngine;
    tMidiEventRecord Message;
    uint16_t wVoice;
    uint8_t bChannel;
    uint32_t dwPort;
    uint8_t* pChannelBlock;
    tEnginePort* pPort;
    void* pInstrument;
    uint64_t qwTimeMs; // sample clock in ms (64-bit: no wrap after 97 s)
    bool bIsControlChange, bIsNoteMessage, bIsNoteOn, bIsSustain, bIsNoteOff, bIsActiveSensing, bIsSystem;

    // The last 128 non-system records.
    tMidiEventRecord Recent[128];
    uint32_t dwRecentWrite;

    // Round-robin steps per port and channel (the records of the instruments stay as
    // loaded).
    CNoteSelectionState Selection;

    // MIDI rules (MidiRules.cpp). Events the rules schedule: a copy of the given message
    // fields with kMidiFromRule added, due `delayMs` after the processor clock.
    CRuleEventPool Events;
    int AddEvent(uint8_t status, uint8_t data1, uint8_t data2, uint32_t port, uint32_t flags,
                 uint32_t delayMs, void* instrument, tRuleEventFn callback);
    bool IsEventPending(int node) const { return Events.IsActive(node); }
    // Delivers an active node now (saving and restoring the current message with `save`).
    void FireEvent(int node, bool save);
    // Runs the callbacks of the due events and delivers them.
    void RunDueEvents();
    void CancelInstrumentEvents(void* instrument);
    void CancelKeyEvents(void* instrument, uint8_t key);
    // Presets of an instrument's rules (the glide-time controller of a mono rule with
    // portamento) into the port controller table: for the port and channel, or with
    // `all` for every channel that plays the instrument.
    void ApplyRulePresets(void* instrument, uint32_t port, uint32_t channel, bool all);
    // The instrument has a "Release Trigger with Tracking" rule.
    static bool HasTrackingRule(const void* instrument);

private:
    struct tSaved
    {
        tMidiEventRecord Message;
        void* pInstrument;
        uint64_t qwTimeMs;
        uint16_t wVoice;
        uint32_t dwPort;
        bool bHeld;
    } m_saved;

    bool TakeBusy();
    void ReleaseBusy();
    bool HeldByThisThread() const;

    volatile DWORD m_busyThread; // the thread holding the busy bit, 0 none

    // Jobs posted for the audio thread: a slot goes free -> posted -> running -> done ->
    // free; the poster may take a slot back from posted (when no tick came for it).
    enum : LONG
    {
        kJobFree,
        kJobClaimed,
        kJobPosted,
        kJobRunning,
        kJobDone
    };
    struct tJob
    {
        tJobFn pfn;
        void* pContext;
        volatile LONG lState;
    };
    static constexpr int kJobSlots = 8;
    tJob m_jobs[kJobSlots];
    void RunHeld(tJobFn job, void* context);
    bool TryPushState(); // PushState without the report
    void ReportRefusedPush();
    void PlayNow(const tMidiEventRecord* record);
    void PlayTestNote(void* instrument, uint8_t status, uint8_t velocity);
    bool m_pushRefused = false; // a state push was refused while the processor was held
    bool m_inJobBody = false;   // a job's own code runs (not a message it plays)
    // The render sequence at which a poster last found no tick taking its job (-1: none):
    // while the sequence stays there the host is not rendering, and jobs run at once.
    volatile LONG m_lIdleSeq = -1;
    void Deliver(const tMidiEventRecord* record);
    void RouteThroughStack(tStackHead* head);
    void NoteOff(void* instrument, tStackMember* layer);
    void NoteOn(void* instrument, tStackMember* layer);
    void ControlChange();
    void DataEntry(uint8_t value);
    void ResetControllers(uint32_t port, uint32_t channel);
    void AllNotesOff();
    void ProgramChange();
    void ChannelPressure();
    void PitchBend();
    void SystemMessage();
    void WalkChain(uint32_t controller, uint32_t value);
    void VoiceControllerUpdate(uint32_t controller);
    void VolumeUpdate();
    void PanUpdate();
    void PitchUpdate(uint32_t factor);
    template <typename F> void ForChannelVoices(F f);
    void QueueNotify(uint32_t value);
    void Refresh(void* instrument, uint8_t status, uint32_t kind);
    void ResetState(uint32_t flags);
};

// Writes one record into a MIDI ring that several threads may write: the writers take
// turns through `lock`, the reader (the audio thread) never waits. Data bytes are
// masked to 7 bits (a program change keeps 255, "no instrument"); a port of 8 or more
// is refused. A full ring refuses the record and counts it in lMidiRingDropped instead
// of overwriting one not yet read. True when queued.
bool PushMidiRecord(tLumoraEngine* engine, tMidiRing& ring, volatile LONG* lock,
                    const tMidiEventRecord& record);
// Untimed MIDI for the next block (the engine services' message ring).
inline bool QueueUntimedMidi(tLumoraEngine* engine, const tMidiEventRecord& record)
{
    return PushMidiRecord(engine, engine->MessageRing, &engine->lMessageRingLock, record);
}

// Counts a note-on the engine could not play (tLumoraEngine::lNoteOnsDropped).
void CountDroppedNoteOn(tLumoraEngine* engine, const tMidiEventRecord& record);

// The processor of an engine block, or null.
CMidiProcessor* GetMidiProcessor(tLumoraEngine* engine);
