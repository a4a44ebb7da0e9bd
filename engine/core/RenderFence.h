// The render fence: memory that the audio thread may still read (a replaced voice
// table, stream rings, rule data) is freed only once no render tick that could have
// seen it is still running. The render tick brackets itself with RenderSeqEnter and
// RenderSeqLeave (two interlocked increments, so the sequence is odd while a tick
// runs); a writer unlinks the memory first, then waits here, then frees it.
#pragma once

#include <windows.h>

#include "engine/core/EngineRecords.h"

inline void RenderSeqEnter(tLumoraEngine* engine) { InterlockedIncrement(&engine->lRenderSeq); }
inline void RenderSeqLeave(tLumoraEngine* engine) { InterlockedIncrement(&engine->lRenderSeq); }

// Returns once every tick that was running when it was called has ended. Never call it
// on the audio thread.
void WaitForRenderFence(tLumoraEngine* engine);
