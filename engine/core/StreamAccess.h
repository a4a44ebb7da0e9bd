// Stream side of an engine block: the per-voice stream buffers and the stream-manager
// thread that refills them on a timer. The refill visits themselves belong to the disk
// engine.
#pragma once

#include <windows.h>

#include "engine/core/EngineAccess.h"
#include "engine/core/EngineRecords.h"

class CStreamAccess : public CEngineAccess
{
public:
    explicit CStreamAccess(tLumoraEngine* engine) : CEngineAccess(engine) {}

    // Builds the work buffer, the stream record table and each voice's ring and side
    // buffer for the current polyphony. All or nothing: on failure error 5 and no
    // buffers. Counts the bytes in use on success.
    bool AllocStreamBuffers();
    // The same for `voices` voices (a polyphony not yet published).
    bool AllocStreamBuffersFor(uint32_t voices);
    // Frees what AllocStreamBuffers built; nothing when there is nothing.
    void FreeStreamBuffers();

    // The streams count as paused while bit 0x2 of the thread flags is set; pausing
    // suspends the stream-manager thread. False when they were paused already.
    bool PauseStreams();
    void ResumeStreams();

    // Thread entry: runs until the block's stream-manager thread id is cleared.
    static DWORD WINAPI StreamManagerThread(LPVOID engine);
};
