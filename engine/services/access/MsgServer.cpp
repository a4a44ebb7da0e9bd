#include "engine/services/access/MsgServer.h"

#include <windows.h>

#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/kernel/FileInfoQuery.h"

uint16_t CMsgServer::SendCommand(uint16_t command, uint32_t longValue, uint16_t shortValue)
{
    tLumoraEngine* e = m_engine;
    if (!e)
        return kMsgNoEngine;
    // One interlocked step claims the channel, so two threads never both own it.
    volatile LONG* word = reinterpret_cast<volatile LONG*>(&e->dwCommand);
    if (InterlockedCompareExchange(word, LONG(command), 0) != 0)
        return kMsgChannelBusy;
    e->wCommandArg = shortValue;
    e->dwCommandArg = longValue;
    e->dwCommandResult = 0;
    PFN_ENGINE_DISPATCH dispatch = e->pfnDispatch ? e->pfnDispatch : DispatchEngineCommand;
    dispatch(e, uint16_t(e->dwCommand & 0xFFFF), e->wCommandArg, e->dwCommandArg);
    const uint16_t result = uint16_t(e->dwCommandResult & 0xFFFF);
    InterlockedExchange(word, 0);
    return result;
}

extern "C" uint16_t __stdcall XSEngineDispatch(uint32_t code, uint32_t /*reserved*/, void* request)
{
    if (code != kDispatchFileInfo || !request)
        return 0;
    const tEngineFileInfoRequest* r = static_cast<const tEngineFileInfoRequest*>(request);
    if (!r->pszPath || !r->pInfo || strnlen(r->pszPath, MAX_PATH) >= MAX_PATH)
        return 0;
    // Index -1 asks for the whole file; the reader knows instruments 0-255 only.
    if (r->lIndex < -1 || r->lIndex > 255)
        return 0;
    const int version = r->dwValue == 2 ? 2 : 0;
    // The plug-in shares no engine across the process, so the query runs on a private
    // engine block that is never started. It works on a copy so that a file that cannot be read leaves the caller's
    // record untouched.
    tLoadReqRecord record;
    memcpy(&record, r->pInfo, sizeof(record));
    uint8_t* bitmap = nullptr;
    uint32_t bitmapBytes = 0;
#if defined(__i386__)
    // The record's slot holds the address of the wave bitmap that follows its 48 bytes
    // in the caller's size count; only a 32-bit slot can hold an address.
    if (record.dwBitmapSlot && record.dwRecordSize > sizeof(tLoadReqRecord)) {
        bitmap = reinterpret_cast<uint8_t*>(uintptr_t(record.dwBitmapSlot));
        bitmapBytes = record.dwRecordSize - uint32_t(sizeof(tLoadReqRecord));
    }
#endif
    // Nothing may leave the library towards its caller, not even a failed allocation.
    try {
        if (QueryInstrumentFileInfo(r->pszPath, version, int32_t(r->lIndex), &record, bitmap, bitmapBytes))
            memcpy(r->pInfo, &record, sizeof(record));
    } catch (...) {
        OutputDebugStringA("engine: the file information query ended in an exception\n");
    }
    return 0;
}
