// The steps of voice allocation: the release that a new note's exclusive group and self
// mask cause, the free record, the steal choices and the set-up of a record taken over.
// Each step reads and changes the records below the voice limit and nothing else, so
// each can be checked on a hand-made table; CNoteHandler::AllocateVoice runs them in
// order. They run on the thread that holds the MIDI processor and allocate nothing.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

namespace VoiceAllocation {

// Release rate of a stolen voice: a fast release.
constexpr uint16_t kStolenRelease = 27104;

// Steal ages, in samples played (the age is compared with its low two bits cleared).
constexpr uint32_t kReleaseVoiceAge = 20000; // a release-trigger voice this old goes first
constexpr uint32_t kStealableAge = 40000;    // a voice this old may be taken over
constexpr uint32_t kOldAge = 80000;
constexpr uint32_t kVeryOldAge = 160000;

// High keys are stolen first: they die away soonest and are missed least.
constexpr uint32_t kHighKey = 77;  // keys above this one first
constexpr uint32_t kUpperKey = 59; // then keys above this one

// The reserve of free records is kept with 4 pairs to spare in pair mode.
constexpr int32_t kPairReserveSlack = 4;
// Active voices beyond the limit by more than this: a hard steal marks a second voice.
constexpr int32_t kOverloadMargin = 64;

inline bool Sounding(const tVoiceRecord& v)
{
    return v.wState != int16_t(kVoiceFree);
}
inline bool SettingUp(const tVoiceRecord& v)
{
    return (v.wVoiceFlags & kVfSettingUp) != 0;
}
inline bool Stolen(const tVoiceRecord& v)
{
    return (v.dwVoiceFlags2 & kVf2FastRelease) != 0;
}
inline uint32_t Age(const tVoiceRecord& v)
{
    return v.dwSamplesPlayed & ~3u;
}

// The records a scan visits: 0 .. limit-1, each record or (pair mode) each even one.
struct tVoiceScan
{
    tVoiceRecord* pVoices;
    uint32_t dwLimit;
    bool bPairs; // pair mode: two records a step, a record's second half marked with it

    uint32_t Step() const { return bPairs ? 2 : 1; }
};

// The note in hand: a record of the same channel, channel block and key is of its key.
struct tNoteKey
{
    uint32_t dwChannel;
    const uint8_t* pChannelBlock;
    uint32_t dwKey;

    bool SameChannel(const tVoiceRecord& v) const
    {
        return v.wChannel == dwChannel && v.pChannelBlock == pChannelBlock;
    }
    bool SameKey(const tVoiceRecord& v) const { return SameChannel(v) && v.wKey == dwKey; }
};

// Steals record `index`: a fast release, key up, and the stolen bit, which is changed
// interlocked because the disk worker may change the flag word at the same time. In
// pair mode the record's sounding second half goes with it.
void Mark(const tVoiceScan& scan, uint32_t index);

// The first note of a key releases the records of its channel that it excludes: those
// of its non-zero key group `group`, and softer ones of its key that carry the self mask.
// Each counted record is marked and gets a release speed from its velocity.
void ReleaseExclusive(const tVoiceScan& scan, const tNoteKey& note, uint32_t velocity, uint32_t group);

// A free record, or -1. A note with no partner to follow (`pairNote`, pair mode) first
// takes an odd record beside a sounding mono note; else the first free record (in pair
// mode with its odd partner free too).
int32_t FreeRecord(const tVoiceScan& scan, bool pairNote);

// Whether taking a free record leaves fewer free than the reserve `transition`: free
// records are the limit less the active voices, or for a `pairNote` the pairs less the
// sounding ones, with the slack above.
bool ReserveShort(const tVoiceScan& scan, bool pairNote, uint32_t activeVoices, uint32_t transition);

// The quiet-old order: the first scan that finds a candidate wins; within a scan the
// lowest level, the lower index on equal levels. -1 when none is found.
int32_t QuietOld(const tVoiceScan& scan);

// The victim marked in advance when no record is free: the lowest old release-trigger
// voice, else the quiet-old order.
int32_t PreStealVictim(const tVoiceScan& scan);

// A stolen record that has finished its fast release, or -1.
int32_t FinishedStolen(const tVoiceScan& scan);

// The record a hard steal takes over, and whether it is an old marked voice of the
// note's own key (then no second victim is marked).
struct tTakeOver
{
    uint32_t dwIndex;
    bool bSameKey;
};
// `firstOfNote` looks for the note's own key first; the last resort continues round
// robin from `lastAllocated`.
tTakeOver TakeOverChoice(const tVoiceScan& scan, const tNoteKey& note, bool firstOfNote,
                         uint32_t lastAllocated);

// Whether the active voices exceed the limit (pairs for a `pairNote`) by the margin.
bool Overloaded(const tVoiceScan& scan, bool pairNote, uint32_t activeVoices);
// The second victim of a hard steal under overload, or -1.
int32_t OverloadVictim(const tVoiceScan& scan, const tNoteKey& note, bool firstOfNote);

// Clears a record taken over: its stream starts again, and unless it is being set up its
// flags go (but the held bit). `wasWide`, when given, receives its 32-bit-sample bit. The
// record may still be streaming, and a refill visit the worker began before this choice
// may still be running on it: its words change in one step each.
void TakeOver(tVoiceRecord& v, int32_t* wasWide);

} // namespace VoiceAllocation
