// The steps of voice allocation over the records below the voice limit.
#include "engine/core/note/VoiceAllocationSteps.h"

#include "engine/core/base/SharedVoiceWords.h"
#include "engine/core/voice/VoiceTable.h"

namespace VoiceAllocation {

namespace {

bool Held(const tVoiceRecord& v)
{
    return (v.dwVoiceFlags2 & kVf2Held) != 0;
}
// Held by a rule or starved: the disk side depends on the record as it is.
bool HeldOrStarved(const tVoiceRecord& v)
{
    return (v.dwVoiceFlags2 & (kVf2Held | kVf2Starved)) != 0;
}

// The quietest record (lowest EG1 level, the lower index on equal levels) of a scan that
// `accept` takes, or -1.
template <class Accept> int32_t Quietest(const tVoiceScan& scan, Accept accept)
{
    int32_t best = -1;
    for (uint32_t i = 0; i < scan.dwLimit; i += scan.Step())
        if (accept(scan.pVoices[i]) && (best < 0 || scan.pVoices[i].lEg1Level < scan.pVoices[best].lEg1Level))
            best = int32_t(i);
    return best;
}

// The first (or, with `last`, the last) record of a scan that `accept` takes, or -1.
template <class Accept> int32_t FirstOf(const tVoiceScan& scan, Accept accept, bool last = false)
{
    int32_t found = -1;
    for (uint32_t i = 0; i < scan.dwLimit; i += scan.Step()) {
        if (!accept(scan.pVoices[i]))
            continue;
        found = int32_t(i);
        if (!last)
            break;
    }
    return found;
}

// The release speed a counted record gets: N = its velocity, at least 16, scales each
// rate. A record of the group gives way faster to another key than to its own, and at
// once (stage release, attack rate set) after a louder retrigger of the same scan.
void ReleaseCounted(tVoiceRecord& v, bool sameKey, bool groupEqual, bool louderSeen)
{
    const int16_t keyState = v.wKeyState;
    v.wKeyState = 0;
    SharedOr(v.dwVoiceFlags2, uint32_t(kVf2FastRelease));
    const int32_t n = (v.wVelocity & 0x7F) > 16 ? (v.wVelocity & 0x7F) : 16;
    if (groupEqual && louderSeen) {
        v.wState = kEgRelease;
        v.lEg1Rate = sameKey ? n * 92928 / 63 : n * 137728 / 63;
        v.wEg1ReleaseRate = uint16_t(sameKey ? n * 452 / 63 : n * 3952 / 63);
    } else if (groupEqual) {
        v.wEg1ReleaseRate = uint16_t(sameKey                            ? n * 952 / 63
                                     : (v.dwVoiceFlags2 & kVf2SelfMask) ? n * 2752 / 63
                                                                        : n * 3452 / 63);
    } else if (!(v.wState == kEgRelease && v.wEg1ReleaseRate >= n * 202 / 63)) {
        v.wState = kEgRelease;
        if (keyState) {
            v.lEg1Rate = n * 92928 / 63;
            v.wEg1ReleaseRate = uint16_t(n * 1452 / 63);
        } else {
            v.lEg1Rate = n * 12928 / 63;
            v.wEg1ReleaseRate = uint16_t(n * 202 / 63);
        }
    }
}

// Whether a record may be chosen by the quiet-old scan `scan` (1..5).
bool QuietOldCandidate(const tVoiceRecord& v, int scan)
{
    const uint32_t age = Age(v);
    switch (scan) {
    case 1:
        return age >= kVeryOldAge && v.wKey > kHighKey;
    case 2:
        return age >= kVeryOldAge && Sounding(v) && v.wKey > kUpperKey;
    case 3:
        return age >= kOldAge && Sounding(v);
    case 4:
        return age >= kStealableAge && Sounding(v);
    default:
        return Sounding(v);
    }
}

// The level the third quiet-old scan compares: low keys weigh louder, because they are
// heard longer after a steal.
int64_t KeyWeightedLevel(const tVoiceRecord& v)
{
    int64_t level = v.lEg1Level;
    if (v.wKey < 60)
        level += level / 2;
    if (v.wKey < 48)
        level += level / 4;
    if (v.wKey < 42)
        level += level / 16;
    return level;
}

} // namespace

void Mark(const tVoiceScan& scan, uint32_t index)
{
    tVoiceRecord& v = scan.pVoices[index];
    SharedOr(v.dwVoiceFlags2, uint32_t(kVf2FastRelease));
    v.wKeyState = 0;
    v.wEg1ReleaseRate = kStolenRelease;
    const uint32_t next = index + 1;
    if (scan.bPairs && next < scan.dwLimit && Sounding(scan.pVoices[next]) &&
        (scan.pVoices[next].dwVoiceFlags2 & kVf2SecondHalf)) {
        tVoiceRecord& n = scan.pVoices[next];
        SharedOr(n.dwVoiceFlags2, uint32_t(kVf2FastRelease));
        n.wKeyState = 0;
        n.wEg1ReleaseRate = kStolenRelease;
    }
}

void ReleaseExclusive(const tVoiceScan& scan, const tNoteKey& note, uint32_t velocity, uint32_t group)
{
    bool louderSeen = false;
    // Every record, in pair mode too: each half of a pair answers for itself.
    for (uint32_t i = 0; i < scan.dwLimit; ++i) {
        tVoiceRecord& v = scan.pVoices[i];
        if (!Sounding(v) || SettingUp(v) || Stolen(v) || !note.SameChannel(v))
            continue;
        const bool sameKey = v.wKey == note.dwKey;
        const bool groupEqual = group && v.dwKeyGroup == group;
        const bool louder =
            (v.dwVoiceFlags2 & kVf2SelfMask) && sameKey && int32_t(v.wVelocity) < int32_t(velocity);
        if (!louder && !groupEqual)
            continue;
        louderSeen = louderSeen || louder;
        ReleaseCounted(v, sameKey, groupEqual, louderSeen);
    }
}

int32_t FreeRecord(const tVoiceScan& scan, bool pairNote)
{
    const tVoiceRecord* voices = scan.pVoices;
    if (pairNote) {
        for (uint32_t i = 1; i < scan.dwLimit; i += 2) {
            const tVoiceRecord& partner = voices[i - 1];
            if (!(partner.dwVoiceFlags2 & kVf2SecondHalf) && Sounding(partner) && !Stolen(partner) &&
                IsVoiceFree(voices[i]))
                return int32_t(i);
        }
    }
    for (uint32_t i = 0; i < scan.dwLimit; i += scan.Step())
        if (IsVoiceFree(voices[i]) && (!scan.bPairs || (i + 1 < scan.dwLimit && IsVoiceFree(voices[i + 1]))))
            return int32_t(i);
    return -1;
}

bool ReserveShort(const tVoiceScan& scan, bool pairNote, uint32_t activeVoices, uint32_t transition)
{
    int32_t available = int32_t(scan.dwLimit) - int32_t(activeVoices);
    if (pairNote) {
        int32_t busyPairs = 0;
        for (uint32_t i = 0; i < scan.dwLimit; i += 2)
            busyPairs += Sounding(scan.pVoices[i]) ? 1 : 0;
        available = int32_t(scan.dwLimit / 2) - busyPairs + kPairReserveSlack;
    }
    return available < int32_t(transition);
}

int32_t QuietOld(const tVoiceScan& scan)
{
    for (int pass = 1; pass <= 5; ++pass) {
        int32_t best = -1;
        int64_t bestLevel = 0;
        for (uint32_t i = 0; i < scan.dwLimit; i += scan.Step()) {
            const tVoiceRecord& v = scan.pVoices[i];
            // Held voices are never stolen, not even in advance.
            if (SettingUp(v) || Stolen(v) || Held(v) || !QuietOldCandidate(v, pass))
                continue;
            // The third scan weighs the candidate's level by its key but remembers the
            // winner's own level.
            const int64_t level = pass == 3 ? KeyWeightedLevel(v) : v.lEg1Level;
            if (best < 0 || level < bestLevel) {
                best = int32_t(i);
                bestLevel = v.lEg1Level;
            }
        }
        if (best >= 0)
            return best;
    }
    return -1;
}

int32_t PreStealVictim(const tVoiceScan& scan)
{
    const int32_t releaseVoice = FirstOf(scan, [](const tVoiceRecord& v) {
        return Sounding(v) && v.wVelocity < 0 && Age(v) >= kReleaseVoiceAge && !SettingUp(v) && !Stolen(v);
    });
    return releaseVoice >= 0 ? releaseVoice : QuietOld(scan);
}

int32_t FinishedStolen(const tVoiceScan& scan)
{
    return FirstOf(scan, [](const tVoiceRecord& v) {
        return v.wState == int16_t(kVoiceFree) && Stolen(v) && !SettingUp(v) && !Held(v);
    });
}

tTakeOver TakeOverChoice(const tVoiceScan& scan, const tNoteKey& note, bool firstOfNote,
                         uint32_t lastAllocated)
{
    // An old stolen voice of the note's own key.
    if (firstOfNote) {
        const int32_t same = FirstOf(scan, [&note](const tVoiceRecord& v) {
            return note.SameKey(v) && Age(v) >= kStealableAge && !SettingUp(v) && !Held(v) && Stolen(v);
        });
        if (same >= 0)
            return {uint32_t(same), true};
    }
    // The quietest old stolen voice; the last stolen one; the quietest not stolen.
    int32_t d = Quietest(scan, [](const tVoiceRecord& v) {
        return Age(v) >= kStealableAge && !SettingUp(v) && !HeldOrStarved(v) && Stolen(v);
    });
    if (d < 0)
        d = FirstOf(
            scan, [](const tVoiceRecord& v) { return Stolen(v) && !SettingUp(v) && !HeldOrStarved(v); },
            true);
    if (d < 0)
        d = Quietest(scan,
                     [](const tVoiceRecord& v) { return !SettingUp(v) && !HeldOrStarved(v) && !Stolen(v); });
    if (d >= 0)
        return {uint32_t(d), false};
    // Round robin from the record handed out last; the index may be stale after the
    // limit fell, so it wraps on >=.
    uint32_t i = lastAllocated + 2;
    if (i >= scan.dwLimit)
        i = 0;
    if (Held(scan.pVoices[i])) {
        i += 2;
        if (i >= scan.dwLimit)
            i = 0;
    }
    return {i, false};
}

bool Overloaded(const tVoiceScan& scan, bool pairNote, uint32_t activeVoices)
{
    const uint32_t records = pairNote ? scan.dwLimit / 2 : scan.dwLimit;
    return int32_t(activeVoices) > int32_t(records) + kOverloadMargin;
}

int32_t OverloadVictim(const tVoiceScan& scan, const tNoteKey& note, bool firstOfNote)
{
    auto takeable = [](const tVoiceRecord& v) { return !SettingUp(v) && !Stolen(v); };
    int32_t m = -1;
    if (firstOfNote)
        m = FirstOf(scan, [&](const tVoiceRecord& v) {
            return note.SameKey(v) && Age(v) >= kStealableAge && takeable(v);
        });
    if (m < 0)
        m = Quietest(scan, [&](const tVoiceRecord& v) {
            return Age(v) >= kStealableAge && v.wKey > kHighKey && takeable(v);
        });
    if (m < 0)
        m = Quietest(scan, [&](const tVoiceRecord& v) {
            return Age(v) >= kOldAge && v.wKey > kUpperKey && Sounding(v) && takeable(v);
        });
    if (m < 0)
        m = Quietest(scan,
                     [&](const tVoiceRecord& v) { return Age(v) >= kOldAge && Sounding(v) && takeable(v); });
    if (m < 0)
        m = FirstOf(scan, takeable, true);
    return m;
}

void TakeOver(tVoiceRecord& v, int32_t* wasWide)
{
    SharedStore(v.wEmptySegments, uint16_t(0));
    if (wasWide)
        *wasWide = int32_t(v.dwVoiceFlags2 & kVf2Float);
    if (!SettingUp(v)) {
        SharedAnd(v.dwVoiceFlags2, uint32_t(kVf2Held));
        SharedStore(v.wVoiceFlags, uint16_t(0));
    }
}

} // namespace VoiceAllocation
