// The memory manager's voice table and polyphony: a new count rebuilds the voice
// records and, while instruments are open, the stream buffers the voices play from.
#include "engine/core/base/MemMgr.h"

#include <windows.h>

#include "engine/core/base/EngineControl.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/voice/LiveVoices.h"
#include "engine/core/voice/VoiceTable.h"
#include "utils/Settings.h"

namespace {

constexpr int kIdPolyphonyRoof = 1; // setting "PolyphonyRoof"

uint32_t ReadRoof()
{
    uint32_t roof = ReadSettingDword(kIdPolyphonyRoof, kDefaultVoiceRecords);
    if (roof == 0)
        roof = kDefaultVoiceRecords;
    return roof > kMaxVoiceRecords ? kMaxVoiceRecords : roof;
}

} // namespace

uint32_t CMemMgr::SetVoiceCount(uint32_t count)
{
    tLumoraEngine* e = m_engine;
    if (count == 0xFFFFFFFFu)
        count = ReadRoof();
    if (count > kMaxVoiceRecords)
        count = kMaxVoiceRecords;
    if (count == e->dwVoiceTableCount)
        return count;

    // The new table is built before the old one goes, so a failure keeps the old one.
    tVoiceRecord* table = nullptr;
    if (count) {
        table =
            static_cast<tVoiceRecord*>(AllocTagged(count * uint32_t(sizeof(tVoiceRecord)), MakeTag("Rtbl")));
        if (!table || !AllocLiveVoices(e)) {
            FreeTagged(table);
            m_error = kEngineErrNoMemory;
            return e->dwVoiceTableCount;
        }
    }

    // Unlink the old table and stop every voice walk, then wait out a running tick.
    const uint16_t polyphony = e->wVoiceCount;
    const uint16_t limit = e->wVoiceCountReq;
    const uint16_t alloc = e->wVoiceCountAlloc;
    tVoiceRecord* old = e->pVoiceTableUser;
    e->wVoiceCountReq = 0;
    e->wVoiceCount = 0;
    e->dwVoiceTableCount = 0;
    e->pVoiceTable = nullptr;
    e->pVoiceTableUser = nullptr;
    WaitForRenderFence(e);
    FreeTagged(old);
    // Every record of the new table starts free; without a table the walk needs no bits.
    if (count)
        ClearLiveVoices(e);
    else
        FreeLiveVoices(e);

    // The polyphony never passes the records the table holds.
    auto clamp = [count](uint16_t v) { return uint16_t(v > count ? count : v); };
    e->pVoiceTableUser = table;
    e->dwVoiceTableCount = count;
    for (uint32_t i = 0; i < count; ++i)
        ResetVoiceRecord(e, i, clamp(polyphony));
    e->pVoiceTable = static_cast<tVoiceRecord*>(TranslateAddress(table));
    MemoryBarrier();
    e->wVoiceCountAlloc = clamp(alloc);
    e->wVoiceCount = clamp(polyphony);
    e->wVoiceCountReq = clamp(limit);

    // The render side resets the voices of port 0, channel 0 as well: every record of a
    // fresh table.
    if (count)
        PushEngineEvent(e, kEngineEventResetVoices, kEventKindPortChannel, 0, 0, nullptr);
    return count;
}

void CMemMgr::SetPolyphony(uint32_t count)
{
    tLumoraEngine* e = m_engine;
    if (count > e->dwVoiceTableCount)
        count = e->dwVoiceTableCount;
    if (count == e->wVoiceCount)
        return;
    ApplyPolyphony(uint16_t(count));
}

void CMemMgr::ApplyPolyphony(uint16_t count)
{
    tLumoraEngine* e = m_engine;
    if (!e->wInstrumentCount) {
        e->wVoiceCountReq = count;
        e->wVoiceCount = count;
        e->wVoiceCountAlloc = count;
        return;
    }

    // Instruments are open: the voices play from the stream buffers, which are rebuilt
    // for the new count while no voice is visited.
    const uint16_t old = e->wVoiceCount;
    e->wVoiceCountReq = 0;
    e->wVoiceCount = 0;
    WaitForRenderFence(e);
    CStreamAccess streams(e);
    streams.FreeStreamBuffers();
    if (!streams.AllocStreamBuffersFor(count)) {
        m_error = kEngineErrNoMemory;
        count = old;
        if (!streams.AllocStreamBuffersFor(old))
            count = 0; // no buffers: no voice may play
    }
    const uint16_t published = count;
    e->wVoiceCount = 0;
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i)
        ResetVoiceRecord(e, i, published);
    MemoryBarrier();
    e->wVoiceCountAlloc = published;
    e->wVoiceCount = published;
    e->wVoiceCountReq = published;
}
