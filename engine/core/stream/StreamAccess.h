// Stream side of an engine block: the per-voice stream buffers and the stream-manager
// thread that refills them on a timer. The refill visits themselves belong to the disk
// engine.
#pragma once

#include <windows.h>

#include "engine/core/base/EngineAccess.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/SharedVoiceWords.h"

// What a refill visit chose: the voice's take count at the choice, and its partner's
// (the other channel of a stereo stream). A note-on that takes either voice meanwhile
// changes its count, and the visit then leaves that voice and its stream to the note.
struct tVisitClaim
{
    uint32_t dwTake = 0;
    tVoiceRecord* pPartner = nullptr;
    uint32_t dwPartnerTake = 0;
};

class CStreamAccess : public CEngineAccess
{
public:
    explicit CStreamAccess(tLumoraEngine* engine) : CEngineAccess(engine) {}

    // Builds the work buffer, the stream record table and each voice's ring and side
    // buffer for the current polyphony. All or nothing: on failure error 5 and no
    // buffers. Counts the bytes in use on success.
    bool AllocStreamBuffers();
    // The same for `voices` voices (a polyphony not yet published).
    bool AllocStreamBuffersFor(uint32_t voices);
    // Frees what AllocStreamBuffers built; nothing when there is nothing.
    void FreeStreamBuffers();

    // The streams count as paused while bit 0x2 of the thread flags is set; pausing
    // suspends the stream-manager thread. False when they were paused already.
    bool PauseStreams();
    void ResumeStreams();

    // Thread entry: runs until the block's stream-manager thread id is cleared.
    static DWORD WINAPI StreamManagerThread(LPVOID engine);

    // The disk-engine worker: refills the voices' rings whenever its command event is
    // signalled. False when the worker could not be started (then no worker runs).
    bool StartDiskEngine();
    bool StopDiskEngine();
    static DWORD WINAPI DiskEngineThread(LPVOID engine);

    // One refill visit: serves the voices closest to running dry first, in rounds, until
    // none is short.
    void ServiceStreams();
    // The steps of serving one chosen voice. BeginRefill claims the voice and marks its
    // stream busy; false when a note-on took it first (then nothing is marked).
    // ReadForRefill reads what the voice needs; false when a read failed. EndRefill ends
    // the stream or the voice as the read found, unless a note-on took the voice since
    // the claim, and clears the marks.
    bool BeginRefill(tVoiceRecord* voice, tVisitClaim& claim);
    bool ReadForRefill(tVoiceRecord* voice, tStreamRecord* stream);
    void EndRefill(tVoiceRecord* voice, tStreamRecord* stream, const tVisitClaim& claim, bool good);
    // The next voice to refill, or -1; gives new voices their first fill on the way.
    int32_t PickStreamToRefill();
    // Render side: a voice's read position after a block; counts consumed segments.
    static void AdvanceStream(tLumoraEngine* engine, tVoiceRecord* voice, uint32_t readPos,
                              uint32_t phaseBase);
    // Puts a stream back at its wave's restart point.
    void RepositionStream(tVoiceRecord* voice, tStreamRecord* stream);
    // Render side, before each block of a render that runs offline (lOfflineRender):
    // waits, a bounded time, until the disk worker has put into the rings what the
    // block's voices read. Returns at once for a real-time render.
    static void AwaitBlockData(tLumoraEngine* engine);

private:
    // Suspends the stream-manager thread where it holds nothing; the suspend count it
    // had before, as SuspendThread returns it.
    static DWORD SuspendAtRest(tLumoraEngine* engine);
    void FirstFill(tVoiceRecord* voice, tStreamRecord* stream);
    // One round of a visit: writes to `order` (room for kMaxVoiceRecords) the voices that
    // need a fill, those about to run dry first, then new voices, then the rest by how
    // much they consumed; returns how many.
    uint32_t PlanRefills(uint16_t* order);
    // Serves a planned voice as it stands now; false when it needed nothing after all
    // (or a note-on took it).
    bool ServePlanned(tVoiceRecord* voice);
    // Reads the take counts of a voice the worker is about to serve; false when a
    // note-on is setting it up or it is not the kind of voice the visit expects.
    bool Claim(tVoiceRecord* voice, bool fresh, tVisitClaim& claim);
    // Reads `amount` bytes per channel at the ring's write offset, splitting the read at
    // the ring's end; false when the read failed.
    bool FillRing(tStreamRecord* stream, uint32_t amount);
    // The wave's data are all read: the voice plays on to where they end in its ring
    // (the render places that end); without a known end (a failed read) it stops now.
    void EndStream(tVoiceRecord* voice, tStreamRecord* stream, const tVisitClaim& claim);
    void ReadFailed(tVoiceRecord* voice, tStreamRecord* stream, const tVisitClaim& claim);
    tVoiceRecord* PartnerVoice(tStreamRecord* stream);
};

// Where in its sample head a streaming voice moves onto its ring: the ring starts with
// the head's last part (the stream overlap), which the stream reads again, so the switch
// comes where that part begins and the voice's position moves back by as much.
uint32_t HeadSwitchOffset(uint32_t headBytes, const tWaveRecord* wave);

// The refill visit's bookkeeping words of a voice.
inline uint16_t& VoiceRefillCount(tVoiceRecord& v)
{
    return v.wStreamWork[0];
}
inline uint16_t& VoiceSegmentsSinceStart(tVoiceRecord& v)
{
    return v.wStreamWork[1];
}

// A note-on taking a voice record: first the set-up bit (the disk worker begins no visit
// on the record from then on), then the take count (a visit begun before sees it change).
inline void TakeVoiceRecord(tVoiceRecord& v)
{
    SharedOr(v.wVoiceFlags, uint16_t(kVfSettingUp));
    SharedAdd(v.dwTakeCount, 1u);
}
// True once a note-on has taken the voice since a visit read `take` from it.
inline bool VoiceTakenSince(const tVoiceRecord& v, uint32_t take)
{
    return (SharedLoad(v.wVoiceFlags) & kVfSettingUp) || SharedLoad(v.dwTakeCount) != take;
}
