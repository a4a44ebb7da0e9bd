#include "engine/services/MsgServer.h"

#include <windows.h>

#include "engine/core/EngineCommands.h"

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

extern "C" uint16_t __stdcall XSEngineDispatch(uint32_t code, uint32_t reserved, void* request)
{
    if (code != kDispatchFileInfo || !request)
        return 0;
    // The file facts come from the instrument-file handler of an engine shared by the
    // whole process. The plug-in keeps every engine to its own instance and shares
    // none, so there is no handler to ask and the request is left as it came.
    return 0;
}
