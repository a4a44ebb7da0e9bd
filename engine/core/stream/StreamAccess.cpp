#include "engine/core/stream/StreamAccess.h"

#include <cstdio>

#include "engine/core/base/AlignedAlloc.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/base/RenderFence.h"
#include "utils/MessageBox.h"

bool CStreamAccess::AllocStreamBuffers()
{
    return AllocStreamBuffersFor(m_engine->wVoiceCount);
}

bool CStreamAccess::AllocStreamBuffersFor(uint32_t voices)
{
    tLumoraEngine* e = m_engine;
    if (e->pStreamWork) {
        char text[256];
        _snprintf(text, sizeof(text) - 1,
                  "\r\n\r\nWARNING! A pointer is expected to be NULL. Possible memory leak.\r\n"
                  "%s #%d\r\n\r\n",
                  "..\\XS4Engine\\MemMgr", 1246);
        text[sizeof(text) - 1] = 0;
        ShowMessageBox(text, "KORVEL ASSERTION", MB_OK);
        FreeStreamBuffers();
    }

    CMemMgr mem(e);
    uint8_t* work = static_cast<uint8_t*>(mem.AllocTagged(kStreamWorkBytes, MakeTag("SWrk")));
    if (!work) {
        m_error = kEngineErrNoMemory;
        return false;
    }
    e->dwBufRingBytes = e->dwStreamRingBytes;
    e->dwBufRingMask = e->dwBufRingBytes - 1;
    e->dwBufSegBytes = e->dwStreamSegBytes;

    // The user-side and the kernel-side pointers of every voice, then the records. The
    // record is packed to an odd number of words, and the render and the worker change
    // its flags with locked instructions: each record starts a cache line of its own, so
    // that no flag word spans two lines (a locked access across lines locks the memory
    // bus for every core).
    constexpr size_t kLine = 64;
    constexpr size_t kRecordStride = (sizeof(tStreamRecord) + kLine - 1) / kLine * kLine;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the pointers' size is meant
    const size_t pointers = 2 * sizeof(tStreamRecord*) * voices;
    const size_t bytes = pointers + kLine + voices * kRecordStride;
    uint8_t* table = static_cast<uint8_t*>(mem.AllocTagged(uint32_t(bytes), MakeTag("stst")));
    if (!table && voices) {
        mem.FreeTagged(work);
        m_error = kEngineErrNoMemory;
        return false;
    }
    tStreamRecord** users = reinterpret_cast<tStreamRecord**>(table);
    tStreamRecord** kernels = users + voices;
    const uintptr_t after = reinterpret_cast<uintptr_t>(table) + pointers;
    uint8_t* records = reinterpret_cast<uint8_t*>((after + kLine - 1) & ~uintptr_t(kLine - 1));

    bool good = true;
    for (uint32_t i = 0; i < voices; ++i) {
        tStreamRecord* rec = reinterpret_cast<tStreamRecord*>(records + size_t(i) * kRecordStride);
        users[i] = rec;
        kernels[i] = ToKernelAddress(rec);
        rec->pSelfUser = rec;
        rec->pSelfKernel = kernels[i];
        rec->wVoiceIndex = uint16_t(i);
        if (good) {
            // A voice's first fill writes the whole ring (what it does not read from the
            // wave it silences), and the render copies the ring's first samples into the
            // guard after it before a block reads them there: the ring is not cleared
            // here, so that thousands of rings stay unpaged until their voices play.
            rec->pRingUser = static_cast<uint8_t*>(
                mem.AllocTaggedUncleared(e->dwBufRingBytes + kStreamRingGuard, MakeTag("Strm")));
            rec->pRingKernel = static_cast<uint8_t*>(mem.TranslateAddress(rec->pRingUser));
            // Nothing reads the side buffer before writing it: it is not paged in here.
            rec->pSideBuffer =
                static_cast<uint8_t*>(mem.AllocTaggedUncleared(kStreamSideBytes, MakeTag("Left")));
            good = rec->pRingUser && rec->pSideBuffer;
        }
    }
    if (!good) {
        for (uint32_t i = 0; i < voices; ++i) {
            mem.FreeTagged(users[i]->pRingUser);
            mem.FreeTagged(users[i]->pSideBuffer);
        }
        mem.FreeTagged(table);
        mem.FreeTagged(work);
        m_error = kEngineErrNoMemory;
        return false;
    }

    e->pStreamRecs = users;
    e->pStreamRecsK = ToKernelAddress(kernels);
    e->wBufVoiceCount = uint16_t(voices);
    // Link each voice that exists to its buffers.
    for (uint32_t i = 0; i < voices && i < e->dwVoiceTableCount && e->pVoiceTableUser; ++i) {
        tVoiceRecord& v = e->pVoiceTableUser[i];
        v.dwRingBytes = e->dwBufRingBytes;
        v.pStreamRing = users[i]->pRingKernel;
        v.pStreamRecordUser = users[i]->pSelfUser;
        v.pStreamRecord = users[i]->pSelfKernel;
    }
    e->pStreamWork = work;
    uint64_t used = uint64_t(e->dwMemUsed) + CMemMgr::StreamBufferBytesFor(e, voices);
    e->dwMemUsed = used > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(used);
    mem.UpdateFreePercent();
    return true;
}

void CStreamAccess::FreeStreamBuffers()
{
    tLumoraEngine* e = m_engine;
    if (!e->pStreamWork)
        return;
    uint8_t* work = e->pStreamWork;
    tStreamRecord** records = e->pStreamRecs;
    const uint32_t voices = e->wBufVoiceCount;

    // Unlink first: no voice and no engine field names the buffers while they go, and a
    // render tick or refill visit that may still read them ends before they are freed.
    // The engine's fields go before the voices' links: a voice reset in between (which
    // links a voice to its stream record) then finds no records to link to.
    e->pStreamWork = nullptr;
    e->pStreamRecs = e->pStreamRecsK = nullptr;
    e->wBufVoiceCount = 0;
    MemoryBarrier();
    for (uint32_t i = 0; i < e->dwVoiceTableCount && e->pVoiceTableUser; ++i) {
        tVoiceRecord& v = e->pVoiceTableUser[i];
        v.pStreamRing = nullptr;
        v.pStreamRecordUser = v.pStreamRecord = nullptr;
    }
    WaitForRenderFence(e);
    while (e->wStreamBusy)
        Sleep(1);

    CMemMgr mem(e);
    for (uint32_t i = 0; i < voices && records; ++i) {
        mem.FreeTagged(records[i]->pSideBuffer);
        mem.FreeTagged(records[i]->pRingUser);
    }
    mem.FreeTagged(records);
    mem.FreeTagged(work);
    const uint32_t bytes = CMemMgr::StreamBufferBytesFor(e, voices);
    e->dwMemUsed = e->dwMemUsed > bytes ? e->dwMemUsed - bytes : 0;
    mem.UpdateFreePercent();
}

bool CStreamAccess::PauseStreams()
{
    tLumoraEngine* e = m_engine;
    if (e->dwThreadFlags & kThreadFlagStreamsPaused)
        return false;
    e->dwThreadFlags |= kThreadFlagStreamsPaused;
    // A refill visit that began before the pause ends first (a thread is suspended only
    // outside a visit): the caller is about to use the work buffer and the file handles
    // the visit reads through.
    MemoryBarrier();
    while (e->wStreamBusy)
        Sleep(1);
    if (e->hStreamMgrThread && SuspendAtRest(e) == 0)
        SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    return true;
}

DWORD CStreamAccess::SuspendAtRest(tLumoraEngine* e)
{
    // A thread stopped anywhere keeps what it holds: one stopped in the system's thread
    // start-up (after its first resume, before its own loop) holds the process heap's
    // lock, and the next allocation of any thread waits for ever; one stopped in a
    // visit's first lines (begun after the wait above, about to leave on seeing the
    // pause) keeps the busy word set under a buffer free's wait. Either lets it run on
    // for a moment and is suspended again. A thread that was suspended already was
    // suspended here, or has not run at all.
    for (;;) {
        const DWORD previous = SuspendThread(e->hStreamMgrThread);
        if (previous != 0 || (e->lStreamMgrLooping && !e->wStreamBusy))
            return previous;
        ResumeThread(e->hStreamMgrThread);
        Sleep(1);
    }
}

void CStreamAccess::ResumeStreams()
{
    tLumoraEngine* e = m_engine;
    if (!(e->dwThreadFlags & kThreadFlagStreamsPaused))
        return;
    e->dwThreadFlags &= ~kThreadFlagStreamsPaused;
    if (e->hStreamMgrThread)
        ResumeThread(e->hStreamMgrThread);
}

DWORD WINAPI CStreamAccess::StreamManagerThread(LPVOID param)
{
    tLumoraEngine* e = static_cast<tLumoraEngine*>(param);
    InterlockedExchange(&e->lStreamMgrLooping, 1);
    while (e->dwStreamMgrThreadId != 0) {
        if (!(e->dwHostFlags & kHostFlagSkipStreamVisits))
            CStreamAccess(e).ServiceStreams();
        SleepEx(50, FALSE);
    }
    return 0;
}
