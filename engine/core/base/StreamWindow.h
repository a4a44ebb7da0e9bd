// What a streaming voice may read of its ring. The disk worker puts a wave's data into
// the voice's ring in order and counts, in the stream record, the bytes it has put there
// since the note's first fill (dwFedBytes, for the note whose take count is dwFedTake).
// The render counts where its voice reads in the same units: the stream byte at the
// ring's offset 0 in the lap the voice reads (dwStreamLapBase) plus the voice's ring
// offset. A block reads the ring only where the worker has put this note's data:
// anywhere else the ring still holds what it held a lap or a note before, and the block
// plays silence instead while the voice moves on as it would have played, so that it
// keeps its place in the wave and ends where the wave ends.
//
// The render and the worker share no lock: the worker publishes a count only after the
// bytes it counts, and restarts it (after the note-on that takes a record) by clearing
// it before it names the new take.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/SharedVoiceWords.h"

// Silence the render puts into a ring after the wave's last sample once the voice comes
// near it: a block at sixteen times the sample's speed reads this far past the end
// before the voice ends.
constexpr uint32_t kStreamEndSilence = 4096;

// The samples of one voice block and the bytes the interpolation reads past a block's
// last position (16-bit and float samples).
constexpr uint32_t kStreamBlockSamples = 32;
constexpr uint32_t kInterpWindow16 = 16;
constexpr uint32_t kInterpWindowFloat = 32;

// Bytes of the voice's memory samples that its next block reads from its start offset,
// at the speed the kernel will read them.
inline uint32_t BlockReachBytes(const tVoiceRecord& v)
{
    const bool wide = (v.dwVoiceFlags2 & kVf2Float) != 0;
    const uint64_t inc = (uint64_t(v.dwPitchRate) * v.dwRateFactor) >> 23;
    return uint32_t((inc * kStreamBlockSamples >> (wide ? 11 : 12)) + 2 +
                    (wide ? kInterpWindowFloat : kInterpWindow16));
}

// True once the stream's data need nothing more from the worker: a short loop kept in
// the ring, which the voice plays there for good.
inline bool StreamPlaysFromRing(uint32_t streamFlags)
{
    return (streamFlags & kStreamNoFileData) && !(streamFlags & kStreamCapturing);
}

// True when the worker has put the voice's note into its stream record's ring through
// stream byte `to` (exclusive), or when what lies before `to` past the wave's end is the
// silence the render put there.
inline bool StreamFedThrough(const tVoiceRecord& v, const tStreamRecord& s, uint32_t to)
{
    const uint32_t flags = SharedLoad(s.dwStreamFlags);
    if (StreamPlaysFromRing(flags))
        return true;
    // The take first: the worker clears the count before it names a new take.
    if (SharedLoad(s.dwFedTake) != v.dwTakeCount)
        return false;
    if (int32_t(to - SharedLoad(s.dwFedBytes)) <= 0)
        return true;
    return (flags & kStreamDataEnd) && v.dwStreamSilentEnd && int32_t(to - v.dwStreamSilentEnd) <= 0;
}

// Whether the block of a voice that plays its ring, reading `reach` bytes from ring
// offset `offset`, finds its note's data there. What the render saw filled last time
// stays filled for the note: the stream record (whose lines the worker writes) is read
// only when the block reaches beyond it. A voice's sight starts again where it moves
// onto its ring.
inline bool RingBlockFed(tVoiceRecord& v, uint32_t offset, uint32_t reach)
{
    const uint32_t to = v.dwStreamLapBase + offset + reach;
    if (int32_t(to - v.dwStreamFedSeen) <= 0)
        return true;
    const tStreamRecord* s = v.pStreamRecordUser;
    if (!s)
        return true;
    if (!StreamFedThrough(v, *s, to))
        return false;
    if (SharedLoad(s->dwFedTake) == v.dwTakeCount && !StreamPlaysFromRing(SharedLoad(s->dwStreamFlags)))
        v.dwStreamFedSeen = SharedLoad(s->dwFedBytes);
    return true;
}

// True for a streaming voice whose block reads its stream ring (not its sample head).
inline bool VoiceReadsRing(const tVoiceRecord& v)
{
    return (v.wVoiceFlags & kVfStreams) && !(v.wVoiceFlags & kVfHeadStage) && v.pStreamRing &&
           v.pSampleBase == v.pStreamRing && v.dwRingBytes;
}

// What an offline block asks the worker to have put into a voice's ring before it plays:
// twice what the block would read now, since its speed may change a little in its own
// control step (a glide, the LFOs).
inline uint32_t OfflineWaitReach(const tVoiceRecord& v)
{
    return 2 * BlockReachBytes(v) + 64;
}

// The stream byte from which a streaming voice's next block, reading `reach` bytes, reads
// data the worker brings: in its ring, or, for a voice about to move from its head onto
// its ring, the ring's first bytes (which repeat the head's last part). False when the
// block reads only what its head holds.
inline bool NextBlockStreamRead(const tVoiceRecord& v, uint32_t reach, uint32_t& from)
{
    const uint16_t flags = v.wVoiceFlags;
    if (!(flags & kVfStreams) || (flags & kVfSettingUp))
        return false;
    const bool wide = (v.dwVoiceFlags2 & kVf2Float) != 0;
    const uint32_t offset = v.dwPhase >> (wide ? 11 : 12);
    if (VoiceReadsRing(v)) {
        from = v.dwStreamLapBase + (offset & v.dwRingMask);
        return true;
    }
    if ((flags & kVfHeadStage) && !(flags & (kVfLastSegment | kVfNoRing)) &&
        (!(flags & kVfDoubleSegment) || (flags & kVfSwitchPrepared)) && offset + reach > v.dwRefillMark) {
        from = offset > v.dwRefillMark ? offset - v.dwRefillMark : 0;
        return true;
    }
    return false;
}

// Whether an offline block must look at a voice before it plays: its next block may read
// ring data it has not yet seen fed (a voice about to leave its head always may). Read
// from the voice's own words alone, as the render walks its voices: the worker's stream
// record is read only for the few voices this names.
inline bool VoiceMayRunShort(const tVoiceRecord& v)
{
    // Most voices of most renders: nothing streamed, or not yet set up.
    if ((v.wVoiceFlags & (kVfStreams | kVfSettingUp)) != kVfStreams)
        return false;
    const uint32_t reach = OfflineWaitReach(v);
    uint32_t from = 0;
    if (!NextBlockStreamRead(v, reach, from))
        return false;
    return !VoiceReadsRing(v) || int32_t(from + reach - v.dwStreamFedSeen) > 0;
}
