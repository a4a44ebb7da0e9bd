// The disk engine: the worker thread that refills the voices' stream rings, the choice
// of which ring to refill next, and the render side's count of consumed segments.
//
// No lock is taken between the render and the worker: the render raises a voice's
// count of empty segments and moves its stage bits, the worker lowers the count, fills
// the ring and ends streams; each marks what it is working on.
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/base/EngineControl.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/base/SharedVoiceWords.h"
#include "engine/core/base/StreamWindow.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/stream/OutputCapture.h"
#include "engine/core/stream/SampleDecoder.h"

namespace {

constexpr uint32_t kRingHeadCopy = 128;
constexpr UINT kStreamEndMessage = 15032;
constexpr WPARAM kStreamEndCode = 4099;
// Refill requests closer together than this wait for it to pass. Every visit walks the
// whole voice table and reads, in each record, the line that holds the voice's stage
// bits and its count of consumed segments, beside words the render writes for every
// voice it plays: a visit after every 128-sample tick took those lines from the render's
// core thousands of times per tick, and the render slowed by up to a fifth (flat out,
// 4,064 streamed voices). A ring segment lasts tens to hundreds of milliseconds, so
// visits this far apart feed the rings as well as visits after every tick.
constexpr LONGLONG kRefillVisitGapMs = 10;

// The count of segments the worker owes a voice goes on rising while the voice runs ahead
// of its data (it then plays silence), so that the worker reads all it owes, in order,
// and the voice finds its data again where it has got to.
constexpr uint16_t kMostOwedSegments = 0x7FFF;

void CountSegment(tVoiceRecord& v)
{
    if (v.wVoiceFlags & kVfRightChannel)
        return;
    SharedUpdate(v.wEmptySegments, [](uint16_t n) { return uint16_t(n < kMostOwedSegments ? n + 1 : n); });
    ++VoiceSegmentsSinceStart(v);
}

void FreeVoice(tVoiceRecord& v)
{
    v.wState = kVoiceFree;
    SharedStore(v.wVoiceFlags, uint16_t(0));
}

// Replaces a word of a voice by f(old) unless a note-on has taken the voice since the
// worker read `take`. The check comes between reading the word and the exchange: a take
// that begins after the check raises the set-up bit, so a change of the flag word by it
// makes the exchange fail and the next round see the take.
template <typename T, typename F> bool UpdateUnlessTaken(tVoiceRecord& v, uint32_t take, T& word, F f)
{
    for (;;) {
        const T old = SharedLoad(word);
        if (VoiceTakenSince(v, take))
            return false;
        if (SharedReplace(word, old, T(f(old))))
            return true;
    }
}

// The worker's end of a voice it chose: the voice is freed, keeping only `keep` of its
// second flag word, unless a note-on took it since; false then, and the note keeps it.
bool FreeChosenVoice(tVoiceRecord& v, uint32_t take, uint32_t keep)
{
    if (!UpdateUnlessTaken(v, take, v.dwVoiceFlags2, [keep](uint32_t f) { return f & keep; }))
        return false;
    if (!UpdateUnlessTaken(v, take, v.wState, [](int16_t) { return int16_t(kVoiceFree); }))
        return false;
    return UpdateUnlessTaken(v, take, v.wVoiceFlags, [](uint16_t) { return uint16_t(0); });
}

// Zeros `bytes` of a ring from `at`, across the ring's end.
void SilenceRing(uint8_t* ring, uint32_t ringBytes, uint32_t at, uint32_t bytes)
{
    while (bytes && ring && ringBytes) {
        at &= ringBytes - 1;
        const uint32_t n = bytes < ringBytes - at ? bytes : ringBytes - at;
        memset(ring + at, 0, n);
        at += n;
        bytes -= n;
    }
}

// A voice whose stream has put the wave's last sample into the ring, at stream byte
// `endFed`. A voice that has got past it (playing silence for want of data) ends now.
// Once the voice is less than half a ring before it, the ring after the end (which the
// voice has played and will not reach again before the end) is silenced and the voice
// takes the end's ring offset as its end offset, in the lap that holds it, so that the
// render ends it there. Returns false while the end is still far.
bool ReachStreamEnd(tVoiceRecord* v, uint32_t endFed, uint32_t readPos)
{
    const uint32_t at = v->dwStreamLapBase + readPos;
    if (int32_t(at - endFed) >= 0) {
        FreeVoice(*v);
        return true;
    }
    if (endFed - at >= v->dwRingBytes / 2)
        return false;
    const uint32_t end = endFed & v->dwRingMask;
    if (!v->dwStreamSilentEnd) {
        SilenceRing(v->pStreamRing, v->dwRingBytes, end, kStreamEndSilence);
        v->dwStreamSilentEnd = endFed + kStreamEndSilence;
    }
    if (readPos <= end) {
        v->lEndOffset = int32_t(end);
        SharedOr(v->dwVoiceFlags2, uint32_t(kVf2OneShot));
    }
    return true;
}

// Where a stream that does not loop ends, in stream bytes: the wave's memory samples
// from the head's byte at the switch on. 0 for a stream that loops (it never ends).
uint32_t StreamEndOfWave(const tStreamRecord* s, uint32_t switchAt, bool wide)
{
    if (!s || !s->pWave || (s->dwStreamFlags & kStreamLoops))
        return 0;
    const uint64_t bytes = uint64_t(WaveFramesPerChannel(*s->pWave)) * (wide ? 4 : 2);
    return bytes > switchAt && bytes - switchAt < 0x80000000u ? uint32_t(bytes - switchAt) : 0;
}

} // namespace

uint32_t HeadSwitchOffset(uint32_t headBytes, const tWaveRecord* wave)
{
    uint32_t overlap = wave ? wave->dwOverlapBytes : kStreamOverlapBytes;
    if (overlap > headBytes)
        overlap = headBytes;
    return headBytes - overlap;
}

tVoiceRecord* CStreamAccess::PartnerVoice(tStreamRecord* s)
{
    tLumoraEngine* e = m_engine;
    if (!s || !s->pPartner || !e->pVoiceTableUser)
        return nullptr;
    const uint16_t index = s->pPartner->wVoiceIndex;
    return index < e->dwVoiceTableCount ? &e->pVoiceTableUser[index] : nullptr;
}

// ---------------------------------------------------------------------------------
// Render side

void CStreamAccess::AdvanceStream(tLumoraEngine* e, tVoiceRecord* v, uint32_t readPos, uint32_t phaseBase)
{
    (void)e;
    // A voice that ends at a known offset (a wave held whole in its head, or a stream
    // whose end is placed) needs nothing more from the disk.
    if (!v || !(v->wVoiceFlags & kVfStreams) || !v->dwRingBytes || (v->dwVoiceFlags2 & kVf2OneShot))
        return;
    const bool wide = v->dwVoiceFlags2 & kVf2Float;

    if (v->wVoiceFlags & kVfHeadStage) {
        if (readPos <= v->dwRefillMark)
            return;
        if ((v->wVoiceFlags & kVfDoubleSegment) && !(v->wVoiceFlags & kVfSwitchPrepared)) {
            const auto* dr = static_cast<const tDimRegionRecord*>(v->pDimRegion);
            v->dwRefillMark =
                HeadSwitchOffset(v->dwHeadBytes, dr ? (dr->pWaveK ? dr->pWaveK : dr->pWave) : nullptr);
            SharedOr(v->wVoiceFlags, uint16_t(kVfSwitchPrepared));
            if (v->wVoiceFlags & kVfEndOneLeft)
                SharedOr(v->wVoiceFlags, uint16_t(kVfLastSegment));
            CountSegment(*v);
            return;
        }
        const uint32_t switchAt = v->dwRefillMark;
        if (!(v->wVoiceFlags & (kVfLastSegment | kVfNoRing))) {
            // The ring's first byte is the head's byte at the mark: the stream reads the
            // head's last part again. Until the first fill has put it there, the voice
            // plays on from its head, which holds the same samples, while the head reaches.
            v->dwStreamLapBase = 0;
            v->dwStreamSilentEnd = 0;
            v->dwStreamFedSeen = 0;
            const uint32_t reach = BlockReachBytes(*v);
            if (!RingBlockFed(*v, readPos - switchAt, reach) && uint64_t(readPos) + reach <= v->dwHeadBytes)
                return;
        }
        SharedAnd(v->wVoiceFlags, uint16_t(~kVfHeadStage));
        if (v->wVoiceFlags & kVfLastSegment) {
            FreeVoice(*v);
            return;
        }
        if (v->wVoiceFlags & kVfNoRing)
            return;
        // The voice's phase after its block, in the ring.
        v->dwPhase = (v->dwPhase - switchAt * (wide ? 2048u : 4096u)) & v->dwPhaseMask;
        v->dwRefillMark = v->dwRingBytes / 4 - 2;
        v->pSampleBase = v->pStreamRing;
        v->dwStreamEnd = StreamEndOfWave(v->pStreamRecordUser, switchAt, wide);
        CountSegment(*v);
        return;
    }

    // A block that ran across the ring's end begins the next lap.
    if (readPos < ((phaseBase >> (wide ? 11 : 12)) & v->dwRingMask))
        v->dwStreamLapBase += v->dwRingBytes;
    // A voice that has played past its wave's end while its data were late (in silence)
    // ends there, whether or not the worker has read that far.
    if (v->dwStreamEnd && int32_t(v->dwStreamLapBase + readPos - v->dwStreamEnd) >= 0) {
        FreeVoice(*v);
        return;
    }

    const tStreamRecord* s = v->pStreamRecordUser;
    if (s && (SharedLoad(s->dwStreamFlags) & kStreamDataEnd)) {
        // Nothing more to refill: the voice plays to the wave's end in its ring.
        if (ReachStreamEnd(v, s->dwDataEndFed, readPos))
            return;
    }
    const uint32_t mark = v->dwRefillMark;
    if (readPos > mark || uint64_t(readPos) + v->dwRingBytes / 2 < mark) {
        if (s && (s->dwStreamFlags & kStreamDataEnd)) {
            v->dwRefillMark = (mark + v->dwRingBytes / 4) & v->dwRingMask;
            return;
        }
        if (v->wVoiceFlags & kVfLastSegment) {
            FreeVoice(*v);
            return;
        }
        v->dwRefillMark = (mark + v->dwRingBytes / 4) & v->dwRingMask;
        if (v->wVoiceFlags & kVfEndOneLeft) {
            v->dwRefillMark -= wide ? 1024 : 512;
            SharedOr(v->wVoiceFlags, uint16_t(kVfLastSegment));
            return;
        }
        CountSegment(*v);
    }
}

// ---------------------------------------------------------------------------------
// Refill visits

bool CStreamAccess::FillRing(tStreamRecord* s, uint32_t amount)
{
    tLumoraEngine* e = m_engine;
    const uint32_t ring = e->dwBufRingBytes;
    tStreamRecord* p = s->pPartner;
    CStreamReader reader(e);
    while (amount) {
        const uint32_t at = s->dwFilled & e->dwBufRingMask;
        const uint32_t n = amount < ring - at ? amount : ring - at;
        uint8_t* right = p ? p->pRingUser + at : nullptr;
        uint32_t data = 0;
        if (reader.ReadStream(s, s->pRingUser + at, right, n, &data) < 0)
            return false;
        const uint32_t fed = s->dwFedBytes;
        if (!s->dwBytesLeft && !(s->dwStreamFlags & (kStreamLoops | kStreamDataEnd))) {
            // The wave's last sample is in the ring now: the voice ends where it lies.
            s->dwDataEnd = (at + data) & e->dwBufRingMask;
            s->dwDataEndFed = fed + data;
            if (p) {
                p->dwDataEnd = s->dwDataEnd;
                p->dwDataEndFed = s->dwDataEndFed;
            }
            MemoryBarrier();
            SharedOr(s->dwStreamFlags, uint32_t(kStreamDataEnd));
            if (p)
                SharedOr(p->dwStreamFlags, uint32_t(kStreamDataEnd));
        }
        if (at == 0) {
            // The interpolation reads a little past the ring's end.
            memcpy(s->pRingUser + ring, s->pRingUser, kRingHeadCopy);
            if (p)
                memcpy(p->pRingUser + ring, p->pRingUser, kRingHeadCopy);
        }
        s->dwFilled = (at + n) & e->dwBufRingMask;
        if (p)
            p->dwFilled = s->dwFilled;
        // The bytes are in place: the render may read them now.
        SharedStore(s->dwFedBytes, fed + n);
        if (p)
            SharedStore(p->dwFedBytes, fed + n);
        amount -= n;
    }
    return true;
}

void CStreamAccess::ReadFailed(tVoiceRecord* v, tStreamRecord* s, const tVisitClaim& claim)
{
    // The voice ends cleanly instead of playing a ring that was not filled. A note that
    // took the voice since the claim owns its stream: its set-up rewrote the stream and
    // its first fill reads it again.
    InterlockedIncrement(&m_engine->lStreamReadFailures);
    if (VoiceTakenSince(*v, claim.dwTake))
        return;
    SharedAnd(s->dwStreamFlags, uint32_t(~kStreamDataEnd));
    SharedOr(s->dwStreamFlags, uint32_t(kStreamReadFailed | kStreamExhausted));
    s->dwBytesLeft = 0;
    UpdateUnlessTaken(*v, claim.dwTake, v->wEmptySegments, [](uint16_t) { return uint16_t(2); });
    EndStream(v, s, claim);
}

bool CStreamAccess::Claim(tVoiceRecord* v, bool fresh, tVisitClaim& claim)
{
    // The count first, then the flags: a take after the count changes it; a take before
    // it has raised the set-up bit, which the flags show.
    claim.dwTake = SharedLoad(v->dwTakeCount);
    const uint16_t flags = SharedLoad(v->wVoiceFlags);
    tStreamRecord* s = v->pStreamRecordUser;
    if (!(flags & kVfStreams) || (flags & kVfSettingUp) || !s || bool(flags & kVfNew) != fresh)
        return false;
    claim.pPartner = PartnerVoice(s);
    if (claim.pPartner)
        claim.dwPartnerTake = SharedLoad(claim.pPartner->dwTakeCount);
    return true;
}

void CStreamAccess::FirstFill(tVoiceRecord* v, tStreamRecord* s)
{
    tLumoraEngine* e = m_engine;
    tVisitClaim claim;
    if (!Claim(v, true, claim) || !UpdateUnlessTaken(*v, claim.dwTake, v->wVoiceFlags,
                                                     [](uint16_t f) { return uint16_t(f & ~kVfNew); }))
        return;
    SharedOr(s->dwStreamFlags, uint32_t(kStreamBusy | kStreamFirstFill));
    SharedAnd(s->dwStreamFlags, uint32_t(~kStreamRestarted));
    if (VoiceTakenSince(*v, claim.dwTake)) {
        // A note-on took the voice before it saw the busy mark: the note's own first
        // fill reads its stream.
        SharedAnd(s->dwStreamFlags, uint32_t(~(kStreamBusy | kStreamFirstFill)));
        return;
    }
    bool good = true;
    if (!(s->dwStreamFlags & kStreamExhausted)) {
        // What the ring holds is counted again for the note that took the voice: the
        // count is cleared before the take is named, so the render never reads the last
        // note's count as this note's.
        SharedStore(s->dwFedBytes, 0u);
        SharedStore(s->dwFedTake, claim.dwTake);
        if (tStreamRecord* p = s->pPartner) {
            SharedStore(p->dwFedBytes, 0u);
            SharedStore(p->dwFedTake, claim.dwPartnerTake);
        }
        s->dwFilled = 0;
        if (s->pPartner)
            s->pPartner->dwFilled = 0;
        uint32_t amount = e->dwBufSegBytes;
        if (v->wVoiceFlags & kVfDoubleSegment) {
            amount *= 2;
            if ((v->wVoiceFlags & kVfTripleRefill) && v->wEmptySegments > 0) {
                amount += e->dwBufSegBytes;
                SharedUpdate(v->wEmptySegments, [](uint16_t n) { return uint16_t(n ? n - 1 : 0); });
            }
        } else if (s->dwLoopSegCount) {
            amount += s->dwLoopSegBytes;
            --s->dwLoopSegCount;
        }
        if (amount > e->dwBufRingBytes)
            amount = e->dwBufRingBytes;
        // Past this fill the ring still holds the voice's last note; a refill that comes
        // late plays silence there instead of that note.
        SilenceRing(s->pRingUser, e->dwBufRingBytes, amount, e->dwBufRingBytes - amount);
        if (s->pPartner)
            SilenceRing(s->pPartner->pRingUser, e->dwBufRingBytes, amount, e->dwBufRingBytes - amount);
        good = FillRing(s, amount);
        if (!good)
            ReadFailed(v, s, claim);
        else if (!s->dwBytesLeft && !(s->dwStreamFlags & kStreamLoops))
            EndStream(v, s, claim);
    }
    SharedAnd(s->dwStreamFlags, uint32_t(~(kStreamBusy | kStreamFirstFill)));
    SharedOr(s->dwStreamFlags, uint32_t(kStreamFilled));
    // A restart means a note-on took the voice during the fill; its stream starts again
    // whether or not the read for the old note went well.
    if (s->dwStreamFlags & kStreamRestarted) {
        RepositionStream(v, s);
        SharedAnd(s->dwStreamFlags, uint32_t(~kStreamRestarted));
    }
}

int32_t CStreamAccess::PickStreamToRefill()
{
    tLumoraEngine* e = m_engine;
    int32_t result = -1;
    const uint32_t count = e->wVoiceCount < e->wBufVoiceCount ? e->wVoiceCount : e->wBufVoiceCount;
    for (uint32_t guard = 0; guard < 4 * count + 8; ++guard) {
        int32_t best = -1, fresh = -1;
        uint16_t bestEmpty = 0;
        for (uint32_t i = 0; i < count && i < e->dwVoiceTableCount; ++i) {
            tVoiceRecord& v = e->pVoiceTableUser[i];
            // A voice a note-on is still setting up is not the worker's yet: its stream
            // record and flags are being written, and the first fill follows once the
            // voice is complete.
            const uint16_t flags = v.wVoiceFlags;
            if (!(flags & kVfStreams) || (flags & kVfSettingUp) || !v.pStreamRecordUser)
                continue;
            if (flags & kVfNew) {
                if (fresh < 0)
                    fresh = int32_t(i);
                continue;
            }
            tStreamRecord* s = v.pStreamRecordUser;
            uint16_t empty = v.wEmptySegments;
            if ((s->dwStreamFlags & kStreamLoopPending) && empty >= 2) {
                // The pending loop adjustment of a captured loop: the ring holds the
                // loop already; once the voice has moved on it loops there.
                CStreamReader(e).FinishLoopCapture(s, s->pPartner);
                empty = 0;
            }
            const bool better = e->wPickToggle ? empty > bestEmpty : (empty >= bestEmpty && empty > 0);
            if (better) {
                bestEmpty = empty;
                best = int32_t(i);
            }
        }
        if (best >= 0)
            e->wLastPickedVoice = uint16_t(best);
        if (fresh >= 0 && bestEmpty < 3) {
            tVoiceRecord& v = e->pVoiceTableUser[fresh];
            SharedOr(v.dwVoiceFlags2, uint32_t(kVf2Held));
            FirstFill(&v, v.pStreamRecordUser);
            SharedAnd(v.dwVoiceFlags2, uint32_t(~kVf2Held));
            e->wPickToggle ^= 1;
            continue;
        }
        if (best < 0) {
            e->wPickToggle ^= 1;
            result = -1;
            break;
        }
        tVoiceRecord& chosen = e->pVoiceTableUser[best];
        result = ((chosen.wVoiceFlags & kVfDoubleSegment) && bestEmpty < 2) ? -1 : best;
        if (chosen.wEmptySegments < bestEmpty) {
            e->wPickToggle ^= 1;
            continue;
        }
        if (chosen.wVoiceFlags & kVfNew) {
            SharedOr(chosen.dwVoiceFlags2, uint32_t(kVf2Held));
            FirstFill(&chosen, chosen.pStreamRecordUser);
            SharedAnd(chosen.dwVoiceFlags2, uint32_t(~kVf2Held));
            continue;
        }
        e->wPickToggle ^= 1;
        break;
    }
    WriteCapturedQuarters(e);
    return result;
}

bool CStreamAccess::BeginRefill(tVoiceRecord* v, tVisitClaim& claim)
{
    if (!Claim(v, false, claim))
        return false;
    tStreamRecord* s = v->pStreamRecordUser;
    SharedOr(v->dwVoiceFlags2, uint32_t(kVf2Held));
    SharedOr(s->dwStreamFlags, uint32_t(kStreamBusy));
    SharedAnd(s->dwStreamFlags, uint32_t(~kStreamRestarted));
    // A note-on that took the voice after the claim but before it could see the busy
    // mark has rewritten the stream without asking for a restart: the visit leaves it
    // to the note's first fill. A take from here on sees the mark and asks for one.
    if (VoiceTakenSince(*v, claim.dwTake)) {
        SharedAnd(s->dwStreamFlags, uint32_t(~kStreamBusy));
        SharedAnd(v->dwVoiceFlags2, uint32_t(~kVf2Held));
        return false;
    }
    return true;
}

bool CStreamAccess::ReadForRefill(tVoiceRecord* v, tStreamRecord* s)
{
    const uint32_t seg = m_engine->dwBufSegBytes;
    const bool twice = v->wVoiceFlags & kVfDoubleSegment;
    bool good = true;
    if (s->dwStreamFlags & kStreamExhausted) {
        // Nothing more to read.
        SharedStore(v->wEmptySegments, uint16_t(0));
    } else if ((s->dwStreamFlags & kStreamNoFileData) && !(s->dwStreamFlags & kStreamCapturing)) {
        // A captured loop the voice plays in its ring: nothing to read.
        const uint16_t drop = twice ? 2 : 1;
        SharedUpdate(v->wEmptySegments, [drop](uint16_t n) { return uint16_t(n > drop ? n - drop : 0); });
    } else {
        ++VoiceRefillCount(*v);
        if (twice && (v->wVoiceFlags & kVfTripleRefill) && v->wEmptySegments > 2) {
            for (int k = 0; k < 3 && good && (s->dwBytesLeft || (s->dwStreamFlags & kStreamLoops)); ++k)
                good = FillRing(s, seg);
            SharedUpdate(v->wEmptySegments, [](uint16_t n) { return uint16_t(n > 3 ? n - 3 : 0); });
        } else if (twice) {
            good = FillRing(s, 2 * seg);
            SharedUpdate(v->wEmptySegments, [](uint16_t n) { return uint16_t(n >= 2 ? n - 2 : n); });
        } else {
            uint32_t amount = seg;
            uint16_t filled = 1;
            if (s->dwLoopSegCount) {
                amount += s->dwLoopSegBytes;
                --s->dwLoopSegCount;
            } else {
                // Every consumed segment in one read: they lie one after the other
                // ahead of the voice (the read splits at the ring's end).
                const uint16_t empty = SharedLoad(v->wEmptySegments);
                filled = empty > 3 ? 3 : (empty ? empty : 1);
                amount = filled * seg;
            }
            good = FillRing(s, amount);
            SharedUpdate(v->wEmptySegments,
                         [filled](uint16_t n) { return uint16_t(n > filled ? n - filled : 0); });
        }
    }
    return good;
}

void CStreamAccess::EndRefill(tVoiceRecord* v, tStreamRecord* s, const tVisitClaim& claim, bool good)
{
    if (!good) {
        ReadFailed(v, s, claim);
    } else if (!s->dwBytesLeft && !(s->dwStreamFlags & (kStreamLoops | kStreamExhausted))) {
        EndStream(v, s, claim);
    }
    SharedAnd(s->dwStreamFlags, uint32_t(~kStreamBusy));
    if (s->dwStreamFlags & kStreamRestarted) {
        RepositionStream(v, s);
        SharedAnd(s->dwStreamFlags, uint32_t(~kStreamRestarted));
    }
    SharedAnd(v->dwVoiceFlags2, uint32_t(~kVf2Held));
}

uint32_t CStreamAccess::PlanRefills(uint16_t* order)
{
    tLumoraEngine* e = m_engine;
    // Ranks in the order they are served: voices down to their last segment, then new
    // voices waiting for their first fill, then voices with two and with one segment
    // consumed.
    enum : uint8_t
    {
        kRankLast,
        kRankFresh,
        kRankTwo,
        kRankOne,
        kRanks
    };
    uint16_t found[kMaxVoiceRecords];
    uint8_t rank[kMaxVoiceRecords];
    uint32_t count = e->wVoiceCount < e->wBufVoiceCount ? e->wVoiceCount : e->wBufVoiceCount;
    if (count > e->dwVoiceTableCount)
        count = e->dwVoiceTableCount;
    if (count > kMaxVoiceRecords)
        count = kMaxVoiceRecords;
    // The table is read from the engine block once: the render writes that block's first
    // line for every voice it plays, and a walk that read it again for every record would
    // take the line from the render's core thousands of times per visit.
    tVoiceRecord* const table = e->pVoiceTableUser;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        tVoiceRecord& v = table[i];
        // A voice a note-on is still setting up is not the worker's yet.
        const uint16_t flags = v.wVoiceFlags;
        if (!(flags & kVfStreams) || (flags & kVfSettingUp) || !v.pStreamRecordUser)
            continue;
        uint8_t r;
        if (flags & kVfNew) {
            r = kRankFresh;
        } else {
            // The count first: most voices need nothing, and their stream records stay
            // out of the cache.
            uint16_t empty = v.wEmptySegments;
            if (!empty)
                continue;
            tStreamRecord* s = v.pStreamRecordUser;
            if ((s->dwStreamFlags & kStreamLoopPending) && empty >= 2) {
                // The pending loop adjustment of a captured loop: the ring holds the
                // loop already; once the voice has moved on it loops there.
                CStreamReader(e).FinishLoopCapture(s, s->pPartner);
                empty = 0;
            }
            // A voice that streams two segments at a time waits until two are free.
            if (!empty || ((flags & kVfDoubleSegment) && empty < 2))
                continue;
            r = empty >= 3 ? kRankLast : (empty == 2 ? kRankTwo : kRankOne);
        }
        found[n] = uint16_t(i);
        rank[n] = r;
        ++n;
    }
    uint32_t placed = 0;
    for (uint8_t r = 0; r < kRanks; ++r) {
        for (uint32_t k = 0; k < n; ++k) {
            if (rank[k] == r)
                order[placed++] = found[k];
        }
    }
    return placed;
}

bool CStreamAccess::ServePlanned(tVoiceRecord* v)
{
    const uint16_t flags = SharedLoad(v->wVoiceFlags);
    if (!(flags & kVfStreams) || (flags & kVfSettingUp) || !v->pStreamRecordUser)
        return false;
    if (flags & kVfNew) {
        SharedOr(v->dwVoiceFlags2, uint32_t(kVf2Held));
        FirstFill(v, v->pStreamRecordUser);
        SharedAnd(v->dwVoiceFlags2, uint32_t(~kVf2Held));
        return true;
    }
    // What the voice needs now: the render may have moved on since the plan.
    const uint16_t empty = SharedLoad(v->wEmptySegments);
    if (!empty || ((flags & kVfDoubleSegment) && empty < 2))
        return false;
    tVisitClaim claim;
    if (!BeginRefill(v, claim))
        return false;
    tStreamRecord* s = v->pStreamRecordUser;
    const bool good = ReadForRefill(v, s);
    EndRefill(v, s, claim, good);
    return true;
}

void CStreamAccess::ServiceStreams()
{
    tLumoraEngine* e = m_engine;
    if (!(e->wEngineFlags & kEngineFlagStreamVisits))
        return;
    // Busy first, then the pause check and the buffers: a pause or a buffer free either
    // sees the visit (and waits for it) or the visit sees them and stops.
    e->wStreamBusy = 1;
    MemoryBarrier();
    if ((e->dwThreadFlags & kThreadFlagStreamsPaused) || !e->pStreamWork || !e->pVoiceTableUser) {
        e->wStreamBusy = 0;
        return;
    }
    // One walk over the voices plans a round of refills, emptiest rings first; the
    // render goes on meanwhile, so rounds follow until one finds nothing to do. A walk
    // per refill would cost the worker the whole voice table for every segment.
    uint16_t order[kMaxVoiceRecords];
    for (;;) {
        const uint32_t planned = PlanRefills(order);
        bool served = false;
        for (uint32_t k = 0; k < planned; ++k)
            served = ServePlanned(&e->pVoiceTableUser[order[k]]) || served;
        WriteCapturedQuarters(e);
        if (!served || (e->dwThreadFlags & kThreadFlagStreamsPaused))
            break;
    }
    e->wStreamBusy = 0;

    // Give back voices the allocator took away while the streams fell behind.
    if (e->wVoiceCountReq < e->wVoiceCount) {
        bool behind = false;
        for (uint32_t i = 0; i < e->wVoiceCount && i < e->dwVoiceTableCount; ++i)
            behind = behind || e->pVoiceTableUser[i].wEmptySegments > 2;
        if (!behind) {
            if (e->wVoiceLimitHold) {
                --e->wVoiceLimitHold;
            } else {
                const uint32_t req = uint32_t(e->wVoiceCountReq) + 4;
                e->wVoiceCountReq = uint16_t(req < e->wVoiceCount ? req : e->wVoiceCount);
                const uint32_t t = uint32_t(e->wTransitionVoices) + 2;
                e->wTransitionVoices = uint16_t(t < e->wTransitionVoicesMax ? t : e->wTransitionVoicesMax);
            }
        }
    }
}

void CStreamAccess::EndStream(tVoiceRecord* v, tStreamRecord* s, const tVisitClaim& claim)
{
    // A note that took the voice since the claim owns the voice and its stream.
    if (VoiceTakenSince(*v, claim.dwTake))
        return;
    tVoiceRecord* p = claim.pPartner;
    SharedOr(s->dwStreamFlags, uint32_t(kStreamExhausted));
    if (s->pPartner)
        SharedOr(s->pPartner->dwStreamFlags, uint32_t(kStreamExhausted));
    if (!(s->dwStreamFlags & kStreamDataEnd)) {
        FreeChosenVoice(*v, claim.dwTake, kVf2Held);
        if (p)
            FreeChosenVoice(*p, claim.dwPartnerTake, v->dwVoiceFlags2 & kVf2Held);
    }
    UpdateUnlessTaken(*v, claim.dwTake, v->wEmptySegments, [](uint16_t) { return uint16_t(0); });
    if (p)
        UpdateUnlessTaken(*p, claim.dwPartnerTake, p->wEmptySegments, [](uint16_t) { return uint16_t(0); });
    auto* ins = static_cast<tInstrumentRecord*>(v->pInstrument);
    if (ins && (ins->wFlags & kInstrSingleWave) && ins->hNotifyWnd)
        PostMessageA(ins->hNotifyWnd, kStreamEndMessage, kStreamEndCode, LPARAM(ins->dwNotifyValue));
}

void CStreamAccess::RepositionStream(tVoiceRecord* v, tStreamRecord* s)
{
    const tWaveRecord* w = s->pWave;
    if (!w)
        return;
    s->dwDataOffset = w->dwDataOffset;
    s->dwFilePos = w->dwReadPos;
    s->dwFilled = 0;
    SharedAnd(s->dwStreamFlags, uint32_t(~(kStreamExhausted | kStreamDataEnd)));
    if (s->pPartner)
        SharedAnd(s->pPartner->dwStreamFlags, uint32_t(~(kStreamExhausted | kStreamDataEnd)));
    const uint64_t end = uint64_t(w->dwDataOffset) + w->dwDataBytes;
    s->dwBytesLeft = end > s->dwFilePos ? uint32_t(end - s->dwFilePos) : 0;
    if (ReadU32(w->bPacked, 0)) {
        memcpy(s->bDecoder, &w->Decoder, sizeof(w->Decoder));
        s->dwBlocksLeft = s->dwBlocksLeft2 = w->dwBlocksLeft;
        memset(s->wUnpackWords, 0, sizeof(s->wUnpackWords));
        SharedOr(s->dwStreamFlags, uint32_t(kStreamRepositioned));
    }
    SharedStore(v->wEmptySegments, uint16_t(0));
    VoiceSegmentsSinceStart(*v) = 0;
    VoiceRefillCount(*v) = 0;
    if (s->pPartner)
        s->pPartner->dwFilled = 0;
}

// ---------------------------------------------------------------------------------
// The worker

DWORD WINAPI __attribute__((force_align_arg_pointer)) CStreamAccess::DiskEngineThread(LPVOID param)
{
    tLumoraEngine* e = static_cast<tLumoraEngine*>(param);
    HANDLE cmd, ack;
    if (e->dwHostOptions & kHostOptInProcess) {
        cmd = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ack = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    } else {
        cmd = CreateEventA(nullptr, FALSE, FALSE, "XSPLUGIN_DiskEngineCmd");
        ack = CreateEventA(nullptr, FALSE, FALSE, "XSPLUGIN_DiskEngineAck");
    }
    HANDLE init = e->hDiskInitEvent;
    if (!cmd || !ack || !init) {
        if (cmd)
            CloseHandle(cmd);
        if (ack)
            CloseHandle(ack);
        e->dwDiskStatus = 18;
        if (init)
            SetEvent(init);
        return 0;
    }
    e->hDiskCmdEvent = cmd;
    e->hDiskAckEvent = ack;
    e->dwDiskStatus = 0;
    SetEvent(init);
    const auto stopping = [e] {
        return (e->pKernel && e->lDiskStop) || (e->dwDiskCommand & 0x3FFFFFFF) == 1;
    };
    LARGE_INTEGER frequency, lastVisit{};
    QueryPerformanceFrequency(&frequency);
    for (;;) {
        WaitForSingleObject(cmd, INFINITE);
        if (stopping())
            break;
        // A refill request (the render's, which needs no acknowledge) waits for the gap
        // after the last visit; a request that is acknowledged is served at once.
        if ((e->dwDiskCommand & 0x80000000u) && lastVisit.QuadPart && frequency.QuadPart > 0) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            const LONGLONG gap = frequency.QuadPart * kRefillVisitGapMs / 1000;
            const LONGLONG since = now.QuadPart - lastVisit.QuadPart;
            if (since >= 0 && since < gap) {
                Sleep(DWORD((gap - since) * 1000 / frequency.QuadPart) + 1);
                if (stopping())
                    break;
            }
        }
        if (const LONG delay = e->lDiskVisitDelayMs)
            Sleep(DWORD(delay));
        QueryPerformanceCounter(&lastVisit);
        InterlockedIncrement(&e->lDiskVisitsBegun);
        CStreamAccess(e).ServiceStreams();
        InterlockedIncrement(&e->lDiskVisitsEnded);
        e->dwDiskStatus = 0;
        if (!(e->dwDiskCommand & 0x80000000u))
            SetEvent(ack);
    }
    e->hDiskCmdEvent = nullptr;
    e->hDiskAckEvent = nullptr;
    CloseHandle(cmd);
    CloseHandle(ack);
    return 0;
}

bool CStreamAccess::StartDiskEngine()
{
    tLumoraEngine* e = m_engine;
    if (e->hDiskEngineThread)
        return true;
    // The engine runs in-process: its start event has no name another process could
    // take or signal.
    e->hDiskInitEvent = CreateEventA(
        nullptr, FALSE, FALSE, (e->dwHostOptions & kHostOptInProcess) ? nullptr : "XSPLUGIN_DiskEngineInit");
    if (!e->hDiskInitEvent)
        return false;
    // Tests that starve the streams on purpose slow every visit down from outside.
    char delay[16];
    const DWORD length = GetEnvironmentVariableA("VXI_TEST_DISK_DELAY_MS", delay, sizeof(delay));
    if (length > 0 && length < sizeof(delay) && !e->lDiskVisitDelayMs)
        e->lDiskVisitDelayMs = LONG(strtoul(delay, nullptr, 10) % 10000);
    DWORD id = 0;
    e->dwDiskStatus = 18; // until the worker reports that it runs
    HANDLE thread = CreateThread(nullptr, 0, DiskEngineThread, e, 0, &id);
    if (!thread) {
        CloseHandle(e->hDiskInitEvent);
        e->hDiskInitEvent = nullptr;
        e->dwDiskStatus = 18;
        return false;
    }
    // The worker signals once it is ready or has given up; a worker that ends first
    // does not leave the caller waiting.
    HANDLE waits[2] = {e->hDiskInitEvent, thread};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseHandle(e->hDiskInitEvent);
    e->hDiskInitEvent = nullptr;
    if (e->dwDiskStatus != 0) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return false;
    }
    e->hDiskEngineThread = thread;
    e->dwDiskEngineThreadId = id;
    InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateDiskWorker));
    // The engine starts with its streams paused while the stream manager waits
    // suspended. The worker now makes the refill visits itself: lift that pause and leave
    // the stream manager suspended (a later pause suspends it once more and its resume
    // undoes just that).
    e->dwThreadFlags &= ~kThreadFlagStreamsPaused;
    return true;
}

bool CStreamAccess::StopDiskEngine()
{
    tLumoraEngine* e = m_engine;
    if (!e->hDiskEngineThread || !e->hDiskCmdEvent)
        return false;
    // The stop has its own word: a refill request written after it cannot undo it.
    if (e->pKernel)
        InterlockedExchange(&e->lDiskStop, 1);
    e->dwDiskCommand = 1;
    SetEvent(e->hDiskCmdEvent);
    WaitForSingleObject(e->hDiskEngineThread, INFINITE);
    if (e->pKernel)
        InterlockedExchange(&e->lDiskStop, 0);
    CloseHandle(e->hDiskEngineThread);
    e->hDiskEngineThread = nullptr;
    e->dwDiskEngineThreadId = 0;
    e->dwDiskCommand = 0;
    InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(~kStateDiskWorker));
    // Without the worker the streams are paused again until the stream manager resumes.
    if (e->hStreamMgrThread)
        e->dwThreadFlags |= kThreadFlagStreamsPaused;
    return true;
}
