#include "engine/core/RenderFence.h"

#include "engine/core/EngineKernel.h"

void WaitForRenderFence(tLumoraEngine* engine)
{
    // The full barrier orders the caller's unlinking stores before the read of the
    // sequence: a tick that starts after it reads the new links.
    MemoryBarrier();
    const LONG seq = engine->lRenderSeq;
    if ((seq & 1) == 0)
        return;
    while (engine->lRenderSeq == seq)
        Sleep(1);
}

bool RenderHeld(const tLumoraEngine* engine)
{
    return engine->wRenderHold != 0 || (engine->pKernel && engine->pKernel->lRenderHolds != 0);
}

CRenderHold::CRenderHold(tLumoraEngine* engine) : m_engine(engine)
{
    if (engine->pKernel)
        InterlockedIncrement(&engine->pKernel->lRenderHolds);
    WaitForRenderFence(engine);
}

CRenderHold::~CRenderHold()
{
    if (m_engine->pKernel)
        InterlockedDecrement(&m_engine->pKernel->lRenderHolds);
}
