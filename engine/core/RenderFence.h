// The render fence: memory that the audio thread may still read (a replaced voice
// table, stream rings, rule data) is freed only once no render tick that could have
// seen it is still running. The render tick brackets itself with RenderSeqEnter and
// RenderSeqLeave (two interlocked increments, so the sequence is odd while a tick
// runs); a writer unlinks the memory first, then waits here, then frees it.
#pragma once

#include <windows.h>
#include <xmmintrin.h>

#include "engine/core/EngineRecords.h"

inline void RenderSeqEnter(tLumoraEngine* engine) { InterlockedIncrement(&engine->lRenderSeq); }
inline void RenderSeqLeave(tLumoraEngine* engine) { InterlockedIncrement(&engine->lRenderSeq); }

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
    explicit CRenderScope(tLumoraEngine* engine)
        : m_engine(engine), m_entered((engine->lRenderSeq & 1) == 0), m_mxcsr(_mm_getcsr())
    {
        if (m_entered)
            RenderSeqEnter(engine);
        _mm_setcsr(m_mxcsr | kFlushToZero | kDenormalsAreZero);
    }
    ~CRenderScope()
    {
        _mm_setcsr(m_mxcsr);
        if (m_entered)
            RenderSeqLeave(m_engine);
    }
    CRenderScope(const CRenderScope&) = delete;
    CRenderScope& operator=(const CRenderScope&) = delete;

    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;

private:
    tLumoraEngine* m_engine;
    bool m_entered;
    unsigned m_mxcsr;
};

// Returns once every tick that was running when it was called has ended. Never call it
// on the audio thread.
void WaitForRenderFence(tLumoraEngine* engine);
