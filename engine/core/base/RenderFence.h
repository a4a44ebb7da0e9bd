// The render fence: memory that the audio thread may still read (a replaced voice
// table, stream rings, rule data) is freed only once no render tick that could have
// seen it is still running. The render tick brackets itself with RenderSeqEnter and
// RenderSeqLeave (two interlocked increments, so the sequence is odd while a tick
// runs); a writer unlinks the memory first, then waits here, then frees it.
#pragma once

#include <windows.h>
#include <xmmintrin.h>

#include "engine/core/base/EngineRecords.h"

inline void RenderSeqEnter(tLumoraEngine* engine)
{
    InterlockedIncrement(&engine->lRenderSeq);
}
inline void RenderSeqLeave(tLumoraEngine* engine)
{
    InterlockedIncrement(&engine->lRenderSeq);
}

// The audio thread's side of the fence for one render call, however deep: the host
// block (which reads and writes the output rings and their hold values around the
// ticks) and the tick inside it count as one render. One thread renders an engine, so
// an odd sequence on entry means this thread is already inside.
//
// The scope also gives the render its floating-point mode: denormal inputs read as
// zero and tiny results flush to zero (decaying filters and envelopes would otherwise
// crawl through denormals), and the host's own MXCSR comes back on exit.
class CRenderScope
{
public:
    explicit CRenderScope(tLumoraEngine* engine);
    ~CRenderScope();
    CRenderScope(const CRenderScope&) = delete;
    CRenderScope& operator=(const CRenderScope&) = delete;

    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;

private:
    tLumoraEngine* m_engine;
    bool m_entered;
    unsigned m_mxcsr;
};

// Returns once every tick that was running when it was called has ended. On the audio
// thread inside its own render (work it runs between blocks) it returns at once: that
// render is not reading anything while the caller runs.
void WaitForRenderFence(tLumoraEngine* engine);

// True while the render is held: by the engine's pause word, or by a thread that holds
// it for a moment (CRenderHold). A held render runs queued voice resets only.
bool RenderHeld(const tLumoraEngine* engine);

// Holds the render for the life of the object: once the constructor returns, no tick
// is rendering and none starts until the destructor. Holds nest and several threads
// may hold at once; the engine's own pause word is left alone.
class CRenderHold
{
public:
    explicit CRenderHold(tLumoraEngine* engine);
    ~CRenderHold();
    CRenderHold(const CRenderHold&) = delete;
    CRenderHold& operator=(const CRenderHold&) = delete;

private:
    tLumoraEngine* m_engine;
};
