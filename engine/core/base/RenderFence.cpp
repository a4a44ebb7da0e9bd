#include "engine/core/base/RenderFence.h"

CRenderScope::CRenderScope(tLumoraEngine* engine)
    : m_engine(engine), m_entered((engine->lRenderSeq & 1) == 0), m_mxcsr(_mm_getcsr())
{
    if (m_entered) {
        if (engine->pKernel)
            engine->dwRenderThread = GetCurrentThreadId();
        RenderSeqEnter(engine);
    }
    _mm_setcsr(m_mxcsr | kFlushToZero | kDenormalsAreZero);
}

CRenderScope::~CRenderScope()
{
    _mm_setcsr(m_mxcsr);
    if (m_entered) {
        if (m_engine->pKernel)
            m_engine->dwRenderThread = 0;
        RenderSeqLeave(m_engine);
    }
}

void WaitForRenderFence(tLumoraEngine* engine)
{
    // Waiting here for its own render would never end.
    if (engine->pKernel && engine->dwRenderThread == GetCurrentThreadId())
        return;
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
    return engine->wRenderHold != 0 || (engine->pKernel && engine->lRenderHolds != 0);
}

CRenderHold::CRenderHold(tLumoraEngine* engine) : m_engine(engine)
{
    if (engine->pKernel)
        InterlockedIncrement(&engine->lRenderHolds);
    WaitForRenderFence(engine);
}

CRenderHold::~CRenderHold()
{
    if (m_engine->pKernel)
        InterlockedDecrement(&m_engine->lRenderHolds);
}
