// Start-up and shut-down of one engine instance. The plug-in makes one CLumoraManager,
// calls InitLumoraManager(1, 0, &productInfo) once while it is built and Shutdown once
// when it is destroyed; after a failed start-up it has no engine.
#pragma once

#include <windows.h>
#include <cstdint>

#include "engine/core/base/EngineAccess.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/LiveEngines.h"

// Start record: filled by the start-up, read by CreateEngineBlock.
struct tEngineStartRecord
{
    tLumoraEngine* pEngine; // out
    uint32_t dwReserved[2];
    uint32_t dwOptions;       // becomes dwHostOptions; 0x40 more than one processor
    uint32_t dwDebugWords[4]; // settings 108 to 111
    uint32_t dwDebugFlags;    // setting 107
    uint32_t dwError;         // out: 0 good, 1 render layout differs, 2 no memory
    const tProductInfo* pProductInfo;
};

enum : uint32_t
{
    kStartGood = 0,
    kStartLayoutDiffers = 1,
    kStartNoMemory = 2,
};

// Creates a zeroed block with its port blocks and kernel object; null without a record
// or memory. Sets the record's error.
tLumoraEngine* CreateEngineBlock(tEngineStartRecord* record);
// Frees the port blocks, the kernel object and the block.
void DestroyEngineBlock(tLumoraEngine* engine);
// Mode 0: the stream and notification defaults of a new engine. Mode 1 only drops
// notification windows that no longer exist.
void ResetEngineDefaults(tLumoraEngine* engine, int mode);

class CLumoraManager : public CEngineAccess
{
public:
    explicit CLumoraManager(tLumoraEngine* engine = nullptr) : CEngineAccess(engine) {}

    // Mode 1 starts the engine (GetEngine() then names it); every other mode fails after
    // re-rooting the settings. `value` is kept in the block unread. True when the
    // engine runs.
    bool InitLumoraManager(int mode, uint32_t value, const tProductInfo* info);
    // Stops the threads, frees all engine memory and destroys the block. False when
    // there was no engine.
    bool Shutdown();

    // Sample-memory limit for a machine: physical memory less a quarter.
    static uint32_t MemoryLimitFor(uint32_t totalPhys) { return totalPhys - totalPhys / 4; }

    // Process-wide values: live engine blocks, the thread of the latest start-up (the
    // thread on which stream-end messages are posted) and the start-up flag word.
    static LONG LiveEngineCount();
    static DWORD MessageThreadId();
    static uint32_t ProcessFlags();

    // The function that creates the engine's threads; tests put a failing one in place.
    typedef HANDLE(WINAPI* PFN_CREATE_THREAD)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                                              DWORD, LPDWORD);
    static PFN_CREATE_THREAD SetThreadCreator(PFN_CREATE_THREAD creator);

private:
    void RerootSettings(const tProductInfo* info);
    void ApplySettings(tLumoraEngine* e);
    bool StartStreamManager(tLumoraEngine* e);
    void Teardown();
};
