#include "engine/core/voice/LiveVoices.h"

#include <cstring>

#include "engine/core/base/AlignedAlloc.h"

bool AllocLiveVoices(tLumoraEngine* engine)
{
    if (!engine->pLiveVoices)
        engine->pLiveVoices = static_cast<tLiveVoices*>(AllocAligned("Live", sizeof(tLiveVoices), true));
    return engine->pLiveVoices != nullptr;
}

void FreeLiveVoices(tLumoraEngine* engine)
{
    tLiveVoices* live = engine->pLiveVoices;
    engine->pLiveVoices = nullptr;
    FreeAligned(live);
}

void ClearLiveVoices(tLumoraEngine* engine)
{
    if (tLiveVoices* live = engine->pLiveVoices) {
        for (volatile LONG& word : live->lBits)
            InterlockedExchange(&word, 0);
        live->dwOfflineLookCount = kOfflineLookAll;
    }
}

void MarkVoiceLive(tLumoraEngine* engine, uint32_t index)
{
    tLiveVoices* live = engine->pLiveVoices;
    if (live && index < kMaxVoiceRecords)
        InterlockedOr(&live->lBits[index / 32], LONG(1u << (index % 32)));
}

void DropFreeVoice(tLumoraEngine* engine, uint32_t index)
{
    tLiveVoices* live = engine->pLiveVoices;
    if (!live || index >= kMaxVoiceRecords || index >= engine->dwVoiceTableCount || !engine->pVoiceTable)
        return;
    const LONG bit = LONG(1u << (index % 32));
    InterlockedAnd(&live->lBits[index / 32], ~bit);
    // A start on another thread stores the state before it sets the bit: if the state
    // is live now, that start may have set the bit before the drop took it away.
    const volatile int16_t& state = engine->pVoiceTable[index].wState;
    if (state != int16_t(kVoiceFree))
        InterlockedOr(&live->lBits[index / 32], bit);
}
