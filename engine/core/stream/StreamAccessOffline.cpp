// A render that runs offline (a host's export or bounce) waits, before each block, for
// the disk worker to put into the rings what the block's voices read: played faster than
// real time, the render would otherwise outrun the worker and play silence where a
// real-time render would have found its data. A real-time render never comes here.
//
// The wait is bounded by what the worker does, not by the clock: while the render waits,
// nothing the worker's choices depend on changes, so a whole visit that brings none of
// the waiting voices anything shows that no later visit will. The voices whose block then
// still lacks its data end at once (counted), and the render goes on.
#include "engine/core/stream/StreamAccess.h"

#include "engine/core/base/StreamWindow.h"
#include "engine/core/voice/LiveVoices.h"

namespace {

// The longest a block waits for a worker that makes no visit at all (a disk that takes
// this long for one read); the block then plays as a real-time block would.
constexpr ULONGLONG kOfflineWaitMs = 10000;
// How long one wait for the worker's answer lasts before the voices are looked at again.
constexpr DWORD kOfflineWaitSliceMs = 20;

// True when a voice's next block, reading `reach` bytes, reads stream bytes the worker
// has not yet put into its ring, and the worker has more to put there. A voice on its
// ring that is fed through remembers how far, as its render does: the render's walk then
// names it again only once it comes near that.
bool VoiceWaitsForData(tVoiceRecord& v, uint32_t reach)
{
    if (v.wState == int16_t(kVoiceFree))
        return false;
    uint32_t from = 0;
    if (!NextBlockStreamRead(v, reach, from))
        return false;
    const tStreamRecord* s = v.pStreamRecordUser;
    if (!s || (SharedLoad(s->dwStreamFlags) & (kStreamExhausted | kStreamReadFailed)))
        return false;
    if (VoiceReadsRing(v))
        return !RingBlockFed(v, from - v.dwStreamLapBase, reach);
    return !StreamFedThrough(v, *s, from + reach);
}

uint32_t LiveVoiceCount(const tLumoraEngine* e)
{
    if (!e->pVoiceTable)
        return 0;
    return e->wVoiceCount < e->dwVoiceTableCount ? e->wVoiceCount : e->dwVoiceTableCount;
}

// The voices a block looks at: those the render's last walk named, or every live voice
// (without the live-voice bits, a table set up by hand, always every one).
struct tLookSet
{
    uint16_t wVoices[kOfflineLookSlots];
    uint32_t dwCount;
    bool bAll;

    explicit tLookSet(const tLumoraEngine* e)
        : dwCount(e->pLiveVoices ? e->pLiveVoices->dwOfflineLookCount : kOfflineLookAll),
          bAll(dwCount > kOfflineLookSlots)
    {
        for (uint32_t i = 0; i < dwCount && !bAll; ++i)
            wVoices[i] = e->pLiveVoices->wOfflineLook[i];
    }
    template <class Fn> void ForEach(const tLumoraEngine* e, Fn fn) const
    {
        const uint32_t count = LiveVoiceCount(e);
        if (bAll) {
            ForLiveVoices(e, count, fn);
            return;
        }
        for (uint32_t i = 0; i < dwCount; ++i)
            if (wVoices[i] < count)
                fn(uint32_t(wVoices[i]));
    }
};

// What the waiting voices have been fed, folded into one word that changes whenever the
// worker brings any of them anything (a fill, or a first fill that names a new take);
// `waiting` receives how many wait.
uint32_t FedTrace(tLumoraEngine* e, const tLookSet& look, uint32_t& waiting)
{
    tVoiceRecord* table = e->pVoiceTable;
    uint32_t trace = 0;
    waiting = 0;
    look.ForEach(e, [&](uint32_t i) {
        tVoiceRecord& v = table[i];
        if (!VoiceWaitsForData(v, OfflineWaitReach(v)))
            return;
        ++waiting;
        const tStreamRecord* s = v.pStreamRecordUser;
        trace = trace * 31u + SharedLoad(s->dwFedBytes) + SharedLoad(s->dwFedTake) * 0x9E3779B9u + i;
    });
    return trace;
}

// Only a worker that makes visits can bring the data: none while the streams are paused
// (a load pauses them) or the worker is stopped.
bool WorkerServes(const tLumoraEngine* e)
{
    return (e->dwStateFlags & kStateDiskWorker) && (e->wEngineFlags & kEngineFlagStreamVisits) &&
           !(e->dwThreadFlags & kThreadFlagStreamsPaused) && e->hDiskCmdEvent && e->hDiskAckEvent;
}

void EndVoice(tLumoraEngine* e, tVoiceRecord& v)
{
    v.wState = int16_t(kVoiceFree);
    SharedStore(v.wVoiceFlags, uint16_t(0));
    InterlockedIncrement(&e->lVoicesEndedNoData);
}

// Ends the voices whose block reads data the worker will not bring, each with the other
// channel of its note: each would otherwise wait a whole visit for every block it has
// left (and the other channel, whose ring the same refills feed, would starve after it).
void EndStarvedVoices(tLumoraEngine* e, const tLookSet& look)
{
    tVoiceRecord* table = e->pVoiceTable;
    const uint32_t count = LiveVoiceCount(e);
    look.ForEach(e, [&](uint32_t i) {
        tVoiceRecord& v = table[i];
        if (!VoiceWaitsForData(v, BlockReachBytes(v)))
            return;
        const tStreamRecord* partner = v.pStreamRecordUser->pPartner;
        EndVoice(e, v);
        if (!partner || partner->wVoiceIndex >= count)
            return;
        tVoiceRecord& other = table[partner->wVoiceIndex];
        if (other.wState != int16_t(kVoiceFree) && (other.wVoiceFlags & kVfStreams) &&
            other.pStreamRecordUser == partner)
            EndVoice(e, other);
    });
}

} // namespace

void CStreamAccess::AwaitBlockData(tLumoraEngine* e)
{
    // Most blocks: no voice can be short, which the render's own walk has told.
    if (!e->lOfflineRender || !e->pVoiceTable || (e->pLiveVoices && !e->pLiveVoices->dwOfflineLookCount))
        return;
    const tLookSet look(e);
    uint32_t waiting = 0;
    uint32_t trace = FedTrace(e, look, waiting);
    if (!waiting)
        return;
    if (!WorkerServes(e))
        return;
    // The worker closes its events only once it has stopped, which a stop does only after
    // the render it waits for has ended.
    HANDLE cmd = e->hDiskCmdEvent, ack = e->hDiskAckEvent;
    LONG asked = e->lDiskVisitsBegun;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // A request that is acknowledged: the worker serves it at once, without the pause
        // it keeps between the render's own requests, and signals when it is done.
        InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwDiskCommand), LONG(0x7FFFFFFF));
        SetEvent(cmd);
        WaitForSingleObject(ack, kOfflineWaitSliceMs);
        if (!WorkerServes(e))
            return;
        const LONG ended = e->lDiskVisitsEnded;
        const uint32_t now = FedTrace(e, look, waiting);
        if (!waiting)
            return;
        if (int32_t(ended - asked) > 0) {
            // A whole visit began and ended since the last look.
            if (now == trace) {
                EndStarvedVoices(e, look);
                return;
            }
            trace = now;
            asked = e->lDiskVisitsBegun;
        } else if (GetTickCount64() - start >= kOfflineWaitMs) {
            InterlockedIncrement(&e->lOfflineWaitTimeouts);
            return;
        }
    }
}
