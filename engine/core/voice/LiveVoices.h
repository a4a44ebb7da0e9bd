// The voices that sound, one bit per record of the voice table, so that the render's
// voice walk and the chunk's control pass visit the sounding voices instead of every
// record of the table: their cost follows the voices playing, not the table's size.
//
// A record's bit is set when a voice start makes it live (after its state is stored)
// and dropped by the walk that finds the record free again, so the bits are a superset
// of the sounding records and the walk, which still tests each record's state, renders
// exactly what a walk over the whole table would, in the same order. Ends need no call:
// a voice that ends in its control step, or a record reset to free, loses its bit at
// the next walk. Code that makes a record sound by writing it directly marks it too.
//
// Starts may come from another thread while the audio thread walks: a bit is set and
// dropped with one interlocked operation each, and a drop looks at the record's state
// again afterwards, so a start that races with the drop keeps its bit.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/MemMgr.h"

constexpr uint32_t kLiveVoiceWords = kMaxVoiceRecords / 32;
constexpr uint32_t kOfflineLookSlots = 32;
constexpr uint32_t kOfflineLookAll = 0xFFFFFFFFu;

struct tLiveVoices
{
    volatile LONG lBits[kLiveVoiceWords]; // bit i % 32 of word i / 32: record i
    // Offline, the records an offline block looks at before it plays: those whose next
    // block may read stream data they have not seen fed, as the render's last walk found
    // them. A count above the list (kOfflineLookAll, which a note-on that starts a
    // streaming voice sets) asks for every live record. Written and read by the render
    // thread, and set to all by the note-on beside it.
    uint16_t wOfflineLook[kOfflineLookSlots];
    uint32_t dwOfflineLookCount;
};

// A note-on started a streaming voice: the next offline block looks at every voice.
inline void LookAtEveryVoiceOffline(tLumoraEngine* engine)
{
    if (engine->pLiveVoices)
        engine->pLiveVoices->dwOfflineLookCount = kOfflineLookAll;
}

// The engine's bits, made with its first voice table (false when there is no memory for
// them) and freed with its last; a new table starts with none set.
bool AllocLiveVoices(tLumoraEngine* engine);
void FreeLiveVoices(tLumoraEngine* engine);
void ClearLiveVoices(tLumoraEngine* engine);

// Record `index` has gone live (its state is stored).
void MarkVoiceLive(tLumoraEngine* engine, uint32_t index);
// The walk found record `index` free: its bit goes unless the record is live again.
void DropFreeVoice(tLumoraEngine* engine, uint32_t index);

// Calls visit(index) for every record below `count` whose bit is set, in table order,
// with each word of bits read once as the walk reaches it. Without bits (a table set up
// by hand) every record below `count` is visited.
template <typename F> void ForLiveVoices(const tLumoraEngine* engine, uint32_t count, F visit)
{
    const tLiveVoices* live = engine->pLiveVoices;
    if (!live) {
        for (uint32_t i = 0; i < count; ++i)
            visit(i);
        return;
    }
    const uint32_t words = (count + 31) / 32;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t bits = uint32_t(live->lBits[w]);
        if (w == count / 32)
            bits &= (1u << (count % 32)) - 1;
        while (bits) {
            const uint32_t b = uint32_t(__builtin_ctz(bits));
            bits &= bits - 1;
            visit(w * 32 + b);
        }
    }
}
