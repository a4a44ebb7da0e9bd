// A render that runs offline (a host's export or bounce) waits, before each block, for
// the disk worker to put into the rings what the block's voices read: played faster than
// real time, the render would otherwise outrun the worker and play silence where a
// real-time render would have found its data. A real-time render never comes here.
#include "engine/core/stream/StreamAccess.h"

#include "engine/core/base/StreamWindow.h"
#include "engine/core/voice/LiveVoices.h"

namespace {

// The longest a block waits for the worker. A file that vanished or cannot be read ends
// its voices at once, so only a worker that has stopped serving (or a disk that takes
// this long for one read) reaches it; the block then plays as a real-time block would.
constexpr ULONGLONG kOfflineWaitMs = 10000;
// How long one wait for the worker's answer lasts before the voices are looked at again.
constexpr DWORD kOfflineWaitSliceMs = 20;

// True when a voice's next block reads stream bytes the worker has not yet put into its
// ring, and the worker has more to put there.
bool VoiceWaitsForData(const tVoiceRecord& v)
{
    const uint16_t flags = v.wVoiceFlags;
    if (v.wState == int16_t(kVoiceFree) || !(flags & kVfStreams) || (flags & kVfSettingUp))
        return false;
    const tStreamRecord* s = v.pStreamRecordUser;
    if (!s || (SharedLoad(s->dwStreamFlags) & (kStreamExhausted | kStreamReadFailed)))
        return false;
    const bool wide = (v.dwVoiceFlags2 & kVf2Float) != 0;
    const uint32_t offset = v.dwPhase >> (wide ? 11 : 12);
    // The block's speed may change a little in its own control step (a glide, the
    // LFOs): the wait asks for twice what the block would read now.
    const uint32_t reach = 2 * BlockReachBytes(v) + 64;
    uint32_t from;
    if (VoiceReadsRing(v)) {
        from = v.dwStreamLapBase + (offset & v.dwRingMask);
    } else if ((flags & kVfHeadStage) && !(flags & (kVfLastSegment | kVfNoRing)) &&
               (!(flags & kVfDoubleSegment) || (flags & kVfSwitchPrepared)) &&
               offset + reach > v.dwRefillMark) {
        // About to move onto its ring, whose first bytes repeat the head's last part.
        from = offset > v.dwRefillMark ? offset - v.dwRefillMark : 0;
    } else {
        return false;
    }
    return !StreamFedThrough(v, *s, from + reach);
}

bool AnyVoiceWaitsForData(const tLumoraEngine* e)
{
    const tVoiceRecord* table = e->pVoiceTable;
    if (!table)
        return false;
    const uint32_t count = e->wVoiceCount < e->dwVoiceTableCount ? e->wVoiceCount : e->dwVoiceTableCount;
    bool waits = false;
    ForLiveVoices(e, count, [&](uint32_t i) { waits = waits || VoiceWaitsForData(table[i]); });
    return waits;
}

// Only a worker that makes visits can bring the data: none while the streams are paused
// (a load pauses them) or the worker is stopped.
bool WorkerServes(const tLumoraEngine* e)
{
    return (e->dwStateFlags & kStateDiskWorker) && (e->wEngineFlags & kEngineFlagStreamVisits) &&
           !(e->dwThreadFlags & kThreadFlagStreamsPaused) && e->hDiskCmdEvent && e->hDiskAckEvent;
}

} // namespace

void CStreamAccess::AwaitBlockData(tLumoraEngine* e)
{
    if (!e->lOfflineRender || !WorkerServes(e) || !AnyVoiceWaitsForData(e))
        return;
    // The worker closes its events only once it has stopped, which a stop does only after
    // the render it waits for has ended.
    HANDLE cmd = e->hDiskCmdEvent, ack = e->hDiskAckEvent;
    const ULONGLONG start = GetTickCount64();
    do {
        if (GetTickCount64() - start >= kOfflineWaitMs) {
            InterlockedIncrement(&e->lOfflineWaitTimeouts);
            return;
        }
        // A request that is acknowledged: the worker serves it at once, without the pause
        // it keeps between the render's own requests, and signals when it is done.
        InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwDiskCommand), LONG(0x7FFFFFFF));
        SetEvent(cmd);
        WaitForSingleObject(ack, kOfflineWaitSliceMs);
    } while (WorkerServes(e) && AnyVoiceWaitsForData(e));
}
