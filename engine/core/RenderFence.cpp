#include "engine/core/RenderFence.h"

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
