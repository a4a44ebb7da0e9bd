#include "engine/core/voice/VoiceTable.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

void ResetVoiceRecord(tLumoraEngine* engine, uint32_t index, uint32_t linkBelow)
{
    if (!engine->pVoiceTableUser || index >= engine->dwVoiceTableCount)
        return;
    tVoiceRecord& v = engine->pVoiceTableUser[index];
    // The voice is free before any of its fields changes, and stays free while they
    // are cleared: a reader on another thread (the disk worker) never sees it live
    // with its sample and region gone.
    v.wState = int16_t(kVoiceFree);
    MemoryBarrier();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&v);
    const size_t state = offsetof(tVoiceRecord, wState);
    memset(bytes, 0, state);
    memset(bytes + state + sizeof(v.wState), 0, sizeof(v) - state - sizeof(v.wState));

    // Only the records the stream buffers were built for have a stream record.
    if (engine->pStreamRecs && index < linkBelow && index < engine->wBufVoiceCount) {
        tStreamRecord* rec = engine->pStreamRecs[index];
        v.dwRingBytes = engine->dwBufRingBytes;
        v.pStreamRing = rec->pRingKernel;
        v.pStreamRecordUser = rec->pSelfUser;
        v.pStreamRecord = rec->pSelfKernel;
        v.pEngine = engine;
    }
    v.wState = int16_t(kVoiceFree);
    v.wVoiceIndex = uint16_t(index);

    // Filter state: per channel group of 16 values, then the two groups of four.
    for (int ch = 0; ch < 2; ++ch) {
        float* f = &v.fFilterState[ch * 16];
        f[0] = 1.0f;
        f[1] = 0.55f;
        f[4] = 0.3203125f;
        f[5] = 0.6953125f;
        f[8] = 1.0f;
    }
    for (int i = 0; i < 4; ++i) {
        v.fFilterState[32 + i] = 2.0f;
        v.fFilterState[36 + i] = 0.5f;
    }
}
