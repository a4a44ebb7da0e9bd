/*
 * Builds and takes down one engine block and keeps the process-wide list of live blocks.
 * InitLumoraManager re-roots the settings, reads the debug words, has CreateEngineBlock make the
 * block, applies the settings, builds the memory, and last creates the stream thread, suspended.
 * Each later step works on what earlier ones left in the block, so the order matters. Once
 * m_engine is set, a step that fails ends in Teardown, the same path Shutdown takes, so Teardown
 * has to cope with a half-built engine. Blocks join the list when created and leave it before
 * their memory goes.
 */
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/load/FileHandler.h"
#include "engine/core/kernel/FileInfoQuery.h"
#include "engine/core/load/WaveRelink.h"
#include "engine/core/stream/OutputCapture.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "engine/core/base/AlignedAlloc.h"
#include "engine/core/base/EngineCommands.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/midi/RuleHeader.h"
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/kernel/SystemInfo.h"
#include "instfile/LoadRequirements.h"
#include "utils/LogFile.h"
#include "utils/Settings.h"

namespace {

// Setting ids the start-up reads and writes.
enum : int
{
    kIdPolyphony = 0,
    kIdTransitionVoices = 3,
    kIdDitherEnable = 4,
    kIdDitherType = 5,
    kIdMasterAttn = 6,
    kIdStackedBank = 7,
    kIdLoggingEnabledFlags = 106,
    kIdDebugFlags = 107,
    kIdTraceLevelUserMode = 108, // 108 to 111: the four debug words
    kIdMaskSse = 113,            // 113 and 114 are one registry value, "Mask3DNOW"
    kIdMask3DNow = 114,
};

// The three words below are shared by all managers of the process and changed with Interlocked
// calls, so engines may start and stop on different threads. The thread creator after them is a
// plain pointer and is best swapped while no engine is starting.
volatile LONG g_liveBlocks = 0;
volatile LONG g_messageThreadId = 0;
volatile LONG g_processFlags = 0;
CLumoraManager::PFN_CREATE_THREAD g_createThread = CreateThread;

// Saturates instead of cutting off the high bits: a setting of 70000 becomes 65535, where a bare
// cast would give 4464.
uint16_t ClampU16(uint32_t v)
{
    return uint16_t(v > 0xFFFF ? 0xFFFF : v);
}

// The live engine blocks, for code that holds an address of engine memory and must
// find its engine. A block leaves the list before it is freed.
struct tLiveEngines
{
    tLiveEngines() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::vector<tLumoraEngine*> blocks;
};
tLiveEngines& LiveEngines()
{
    // Constructed on first use, so the lock exists before any caller can enter it, whatever the
    // order in which other static objects are built.
    static tLiveEngines live;
    return live;
}

} // namespace

bool VisitLiveEngines(PFN_VISIT_ENGINE visit, void* context)
{
    // The lock is held across the callbacks, so no other thread can free a block while it is being
    // visited. The visitor must not create or destroy an engine itself: the same thread may enter
    // the lock again, and the list would change under the loop. The first visitor call that
    // returns true ends the walk; a null visitor yields false.
    tLiveEngines& live = LiveEngines();
    bool found = false;
    EnterCriticalSection(&live.lock);
    for (size_t i = 0; visit && !found && i < live.blocks.size(); ++i)
        found = visit(live.blocks[i], context);
    LeaveCriticalSection(&live.lock);
    return found;
}

// ---------------------------------------------------------------------------------
// Engine block

tLumoraEngine* CreateEngineBlock(tEngineStartRecord* record)
{
    // A returned block does not mean success: when the layout differs or the kernel could not be
    // made, the block still comes back, counted and listed, with the reason in dwError. The caller
    // must test dwError and destroy such a block.
    if (!record)
        return nullptr;
    tLumoraEngine* e = static_cast<tLumoraEngine*>(AllocAligned("Glob", sizeof(tLumoraEngine), true));
    if (!e) {
        record->dwError = kStartNoMemory;
        return nullptr;
    }

    e->dwPortCount = 0;
    for (tEnginePort& port : e->Ports) {
        port.pCcBindings = static_cast<uint32_t*>(AllocAligned("Glob", kCcBindingBytes, true));
        port.pChannelBlock = static_cast<uint8_t*>(AllocAligned("Hsit", kChannelBlockBytes, true));
        // Only ports that got their channel block are counted; a failed allocation leaves a null
        // pointer and the loop goes on.
        if (port.pChannelBlock)
            ++e->dwPortCount;
        // Every rule slot starts out marked empty with no data pointer, which is the state
        // FreeRuleHeaderData meets at destruction if no rule was ever loaded.
        for (tRuleHeader& h : port.RuleHeaders)
            h = tRuleHeader{kRuleHeaderEmpty, 0, nullptr, 0};
    }

    record->pEngine = e;
    if (record->pProductInfo)
        memcpy(&e->ProductInfo, record->pProductInfo, sizeof(tProductInfo));
    e->pUserBase = e;
    e->dwSize = uint32_t(sizeof(tLumoraEngine));
    e->dwHostOptions = record->dwOptions;
    e->dwTraceLevelUser = record->dwDebugWords[0];
    e->dwTraceLevelKernel = record->dwDebugWords[1];
    e->dwBreakpointsUser = record->dwDebugWords[2];
    e->dwBreakpointsKernel = record->dwDebugWords[3];
    e->dwDebugFlags = record->dwDebugFlags;
    for (int i = 0; i < 4; ++i)
        e->dwStartDebugWords[i] = record->dwDebugWords[i];
    e->dwStartDebugWords[4] = record->dwDebugFlags;

    uint32_t layout[kLayoutDescriptorWords];
    // The layout is compared before the kernel object exists, so with a mismatch none of the
    // kernel's code runs on the block.
    GetRenderLayoutDescriptor(layout);
    if (RenderLayoutMatches(layout)) {
        // The block was allocated zeroed, so a pVoiceMixer that is set afterwards can only come
        // from the kernel's construction; that makes it a usable sign of success.
        e->pKernel = new (std::nothrow) CEngineKernel(e);
        // A kernel without its mixer could not render: no memory for the engine.
        if (e->pKernel && !e->pVoiceMixer) {
            delete e->pKernel;
            e->pKernel = nullptr;
        }
        record->dwError = e->pKernel ? kStartGood : kStartNoMemory;
    } else {
        record->dwError = kStartLayoutDiffers;
    }

    // The increment returns the new count, so the first live block gets 0 and the next 1. It is a
    // position among the live blocks, not a lasting identity: with 0 and 1 live, destroying 0 and
    // creating another gives 1 again.
    e->dwInstance = uint32_t(InterlockedIncrement(&g_liveBlocks) - 1);
    tLiveEngines& live = LiveEngines();
    EnterCriticalSection(&live.lock);
    live.blocks.push_back(e);
    LeaveCriticalSection(&live.lock);
    return e;
}

void DestroyEngineBlock(tLumoraEngine* e)
{
    if (!e)
        return;
    // Leaving the list comes first. Taking the lock waits for a visit in progress, and later
    // visits no longer find the block, so nobody reaches it through the list while its parts are
    // freed.
    tLiveEngines& live = LiveEngines();
    EnterCriticalSection(&live.lock);
    live.blocks.erase(std::remove(live.blocks.begin(), live.blocks.end(), e), live.blocks.end());
    LeaveCriticalSection(&live.lock);
    for (tEnginePort& port : e->Ports) {
        FreeAligned(port.pCcBindings);
        FreeAligned(port.pChannelBlock);
        port.pCcBindings = nullptr;
        port.pChannelBlock = nullptr;
        for (tRuleHeader& h : port.RuleHeaders)
            FreeRuleHeaderData(&h);
    }
    delete e->pKernel;
    e->pKernel = nullptr;
    FreeAligned(e);
    InterlockedDecrement(&g_liveBlocks);
}

void ResetEngineDefaults(tLumoraEngine* e, int mode)
{
    // Done in both modes, and nothing is freed here: the list heads are simply dropped. Call this
    // only while no instrument or wave file is open, or their memory can no longer be reached from
    // the block.
    e->wInstrumentCount = 0;
    e->pFirstWaveFile = nullptr;
    e->pFirstInstrument = nullptr;
    e->pFirstInstrumentK = nullptr;
    if (mode == 1) {
        for (HWND& wnd : e->hNotifyWnd)
            if (wnd && !IsWindow(wnd))
                wnd = nullptr;
        return;
    }
    e->dwStreamSegBytes = kStreamSegmentBytes;
    e->dwStreamQuantum = 0x4000;
    e->dwStreamRingBytes = kStreamRingBytes;
    // With bit 0x4 set here, the head size comes out as 0x10000, equal to kDefaultSampleHeadBytes,
    // with which the stored loading requirements are counted.
    e->wOptions |= 0x4;
    e->dwSampleHeadBytes = (e->wOptions & 0x4) ? 0x10000 : 0x8000;
    // Index of the highest set bit: 14 for 0x4000, 31 for a negative value, 0 for 0.
    uint32_t shift = 0;
    for (uint32_t q = e->dwStreamQuantum; q > 1; q >>= 1)
        ++shift;
    e->dwStreamQuantumShift = shift;
    for (HWND& wnd : e->hNotifyWnd)
        wnd = nullptr;
}

// ---------------------------------------------------------------------------------
// Start-up

LONG CLumoraManager::LiveEngineCount()
{
    return g_liveBlocks;
}
DWORD CLumoraManager::MessageThreadId()
{
    return DWORD(g_messageThreadId);
}
uint32_t CLumoraManager::ProcessFlags()
{
    return uint32_t(g_processFlags);
}

CLumoraManager::PFN_CREATE_THREAD CLumoraManager::SetThreadCreator(PFN_CREATE_THREAD creator)
{
    PFN_CREATE_THREAD old = g_createThread;
    // Null puts the system's CreateThread back. The previous creator is returned so that a caller
    // can restore it afterwards.
    g_createThread = creator ? creator : CreateThread;
    return old;
}

void CLumoraManager::RerootSettings(const tProductInfo* info)
{
    if (!info)
        return;
    // The short name becomes one key below the maker's "Instruments" key: it must be a
    // single, non-empty key name.
    char name[sizeof(info->szShortName)];
    // The name is copied and its last byte forced to zero because the record's field may be filled
    // to the end without a terminator.
    memcpy(name, info->szShortName, sizeof(name));
    name[sizeof(name) - 1] = 0;
    if (!name[0] || strpbrk(name, "\\/") || !strcmp(name, ".") || !strcmp(name, "..")) {
        LogSystemMessage("InitLumoraManager(): the short name \"%s\" names no settings key \r\n", name);
        return;
    }
    // The prefix takes 12 characters and the name at most sizeof(name) with its terminator, so 16
    // spare bytes are enough for the unchecked string calls.
    char root[16 + sizeof(name)];
    strcpy(root, "Instruments\\");
    strcat(root, name);
    if (!SetSettingsProductName(root))
        LogSystemMessage("InitLumoraManager(): settings not moved to %s \r\n", root);
}

bool CLumoraManager::InitLumoraManager(int mode, uint32_t value, const tProductInfo* info)
{
    m_error = 0;
    m_engine = nullptr;
    // Must precede the first ReadSettingDword, or the debug words would be read from the old
    // settings root.
    if (mode != 0) {
        InterlockedOr(&g_processFlags, 1);
        RerootSettings(info);
    }

    CSystemInfo system;
    tEngineStartRecord record;
    memset(&record, 0, sizeof(record));
    if (system.dwProcessors > 1)
        record.dwOptions |= kHostOptMultiCpu;
    for (int i = 0; i < 4; ++i)
        record.dwDebugWords[i] = ReadSettingDword(kIdTraceLevelUserMode + i, 0);
    record.dwDebugFlags = ReadSettingDword(kIdDebugFlags, 0);
    record.pProductInfo = info;

    tLumoraEngine* e = nullptr;
    if (mode == 1) {
        // Instrument files saved in this process (by the plug-in's editors too) take
        // their loading requirements from the engine's reader; a provider installed
        // before, by a tool of its own, stays.
        if (!GetLoadRequirementsProvider(nullptr))
            InstallLoadRequirementsProvider();
        InstallWaveRelinkHandler();
        e = CreateEngineBlock(&record);
        if (record.dwError != kStartGood) {
            LogSystemMessage("Serious Kernel initialization error %d \r\n", int(record.dwError));
            // Without a kernel object no engine-control call could run: no engine.
            if (e) {
                // Teardown works on m_engine, so the failed block is handed to it first; clearing
                // e afterwards leads to the common failure exit below.
                m_engine = e;
                Teardown();
                e = nullptr;
            }
        } else {
            e->dwHostOptions |= kHostOptInProcess;
        }
    }
    if (!e) {
        m_error = kEngineErrFailed;
        return false;
    }
    m_engine = e;

    // Debug settings go back as the engine holds them (the logging word stays 0).
    WriteSettingDword(kIdTraceLevelUserMode + 0, e->dwTraceLevelUser);
    WriteSettingDword(kIdTraceLevelUserMode + 1, e->dwTraceLevelKernel);
    WriteSettingDword(kIdTraceLevelUserMode + 2, e->dwBreakpointsUser);
    WriteSettingDword(kIdTraceLevelUserMode + 3, e->dwBreakpointsKernel);
    WriteSettingDword(kIdDebugFlags, e->dwDebugFlags);
    WriteSettingDword(kIdLoggingEnabledFlags, e->dwLoggingFlags);

    // Has to run before InitMemory: it zeroes the voice table pointers and count, which would lose
    // a table already built, and it sets the polyphony the table is sized for.
    ApplySettings(e);

    CMemMgr mem(e);
    mem.InitMemory();
    // InitMemory's outcome is read from the block. ApplySettings left the count at 0, so any other
    // value means that the table was built.
    if (e->dwVoiceTableCount == 0) {
        LogSystemMessage("InitLumoraManager(): no memory for the voice table \r\n");
        Teardown();
        m_error = kEngineErrFailed;
        return false;
    }

    e->pfnDispatch = DispatchEngineCommand;
    InterlockedExchange(&g_messageThreadId, LONG(GetCurrentThreadId()));
    e->dwInitValue = value;
    e->pKernelBase = e;
    e->wEngineFlags |= kEngineFlagStart10 | kEngineFlagStreamVisits;

    ResetEngineDefaults(e, 0);
    e->dwHostFlags = kHostFlagStart;
    e->dwHostFlags |= kHostFlagAdaptiveLimit;

    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    // If the query fails, the size and therefore the limit are 0. Sizes beyond 32 bits are capped:
    // 8 GB is kept as 0xFFFFFFFF, and less a quarter (0x3FFFFFFF) the limit is 0xC0000000.
    uint64_t phys = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
    e->dwTotalPhys = phys > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(phys);
    e->dwMemLimit = MemoryLimitFor(e->dwTotalPhys);
    e->dwMemUsed = 0;
    e->bMemFreePct = 100;

    CCpuInfo cpu;
    if (cpu.bMmx)
        e->wEngineFlags |= kEngineFlagMmx;
    // A non-zero mask setting hides the feature even on a processor that has it. MMX above has no
    // such mask.
    if (ReadSettingDword(kIdMaskSse, 0) == 0 && cpu.bSse)
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateSse));
    if (ReadSettingDword(kIdMask3DNow, 0) == 0 && cpu.b3DNow)
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kState3DNow));

    // Comes after the block's fields are filled, since the thread receives the block as its
    // argument. It is created suspended and does not run until it is resumed.
    if (!StartStreamManager(e)) {
        Teardown();
        m_error = kEngineErrFailed;
        return false;
    }

    e->dwHostOptions |= kHostOptStart400;
    if (e->pKernel)
        e->pKernel->Initialise();
    return m_error == 0;
}

void CLumoraManager::ApplySettings(tLumoraEngine* e)
{
    e->pVoiceTable = nullptr;
    e->pVoiceTableUser = nullptr;
    e->wRenderHold = 0;
    e->wMasterAttn = 1;
    e->dwVoiceTableCount = 0;
    // The polyphony is brought down to the voice table when the table is built.
    e->wVoiceCount = ClampU16(ReadSettingDword(kIdPolyphony, 64));
    e->wVoiceCountReq = e->wVoiceCount;
    e->wVoiceCountAlloc = e->wVoiceCount;
    e->wTransitionVoices = ClampU16(ReadSettingDword(kIdTransitionVoices, 10));
    InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateRunning));
    e->wEngineFlags |= kEngineFlagStart200;
    // One bit for each port: port 0 gives 0x01, port 3 gives 0x08. The byte has room for ports 0
    // to 7.
    for (int i = 0; i < kEnginePorts; ++i)
        e->bPortBit[i] = uint8_t(1u << i);

    // The flag is the inverse of the setting, so a missing setting, read as 0, means no dithering.
    if (ReadSettingDword(kIdDitherEnable, 0) == 0)
        e->wEngineFlags |= kEngineFlagNoDither;
    if (ReadSettingDword(kIdDitherType, 0) != 0)
        e->wEngineFlags |= kEngineFlagDitherType;

    e->wMasterAttn = ClampU16(ReadSettingDword(kIdMasterAttn, 1));
    e->dwStackedBank = ReadSettingDword(kIdStackedBank, 8192);
}

bool CLumoraManager::StartStreamManager(tLumoraEngine* e)
{
    DWORD id = 0;
    e->lStreamMgrLooping = 0;
    HANDLE thread = g_createThread(nullptr, 0, CStreamAccess::StreamManagerThread, e, CREATE_SUSPENDED, &id);
    if (!thread) {
        // Read at once, because any later system call may overwrite the error code. The text
        // starts empty, so a failed FormatMessageA still leaves a valid string to log.
        const DWORD code = GetLastError();
        char text[200] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                       sizeof(text) - 1, nullptr);
        LogSystemMessage("%s %s \r\n", "InitLumoraManager(): CreateThread():", text);
        return false;
    }
    e->hStreamMgrThread = thread;
    // Teardown stores 0 in this field to tell the thread to end, so a creator that reports no id
    // gets 1 instead.
    e->dwStreamMgrThreadId = id ? id : 1;
    // Suspended: the streams count as paused until they are resumed.
    e->dwThreadFlags |= kThreadFlagStreamMgr | kThreadFlagStreamsPaused;
    return true;
}

// ---------------------------------------------------------------------------------
// Shut-down

bool CLumoraManager::Shutdown()
{
    m_error = 0;
    if (!m_engine) {
        m_error = kEngineErrFailed;
        return false;
    }
    Teardown();
    InterlockedAnd(&g_processFlags, ~LONG(7));
    return true;
}

void CLumoraManager::Teardown()
{
    // Also serves starts that failed halfway, so each handle is tested before use. m_engine is
    // cleared at the end, which makes a second call do nothing.
    tLumoraEngine* e = m_engine;
    if (!e)
        return;

    // Threads of the out-of-process design; this system never starts them, but a block
    // that holds their handles still gets them stopped and closed.
    if (e->hMidiLoopThread) {
        CloseHandle(e->hMidiLoopThread);
        e->hMidiLoopThread = nullptr;
    }
    for (HANDLE* h : {&e->hMidiCmdEvent, &e->hMidiAckEvent}) {
        if (*h)
            CloseHandle(*h);
        *h = nullptr;
    }
    if (e->hEventThread) {
        // The command is stored before the event is signalled, so a thread woken by the event
        // finds it in place.
        e->dwCommand = 0x3FFFFFFF;
        if (e->hDriverCmdEvent)
            SetEvent(e->hDriverCmdEvent);
        CloseHandle(e->hEventThread);
        e->hEventThread = nullptr;
    }
    for (HANDLE* h : {&e->hDriverCmdEvent, &e->hDriverAckEvent}) {
        if (*h)
            CloseHandle(*h);
        *h = nullptr;
    }

    // The worker stops before the rings and instruments it reads go; a capture ends
    // with its files completed.
    CStreamAccess(e).StopDiskEngine();
    // The loop also ends as soon as the block no longer has a capture object.
    for (uint32_t port = 0; port < uint32_t(kHostPorts) && e->pCapture; ++port)
        StopCapture(e, port);
    // Every open instrument closes, the single-wave ones too.
    CFileHandler::UnloadAll(e, 0x4);

    if (e->hStreamMgrThread) {
        CStreamAccess(e).ResumeStreams();
        // The id is cleared before the thread is let run, so it sees the request to end.
        // ResumeThread returns the suspend count from before the call: from a count of 3 it
        // returns 3, 2, 1, and at 1 the thread runs. A failure returns -1 as an int and ends the
        // loop too.
        e->dwStreamMgrThreadId = 0;
        // The thread must run to see that it is to end: a pause still in force while the
        // worker made the visits leaves it suspended more than once.
        while (int(ResumeThread(e->hStreamMgrThread)) > 1) {
        }
        // The wait keeps the memory and the block, both used by the thread, from being freed under
        // it.
        WaitForSingleObject(e->hStreamMgrThread, INFINITE);
        CloseHandle(e->hStreamMgrThread);
        e->hStreamMgrThread = nullptr;
        e->dwThreadFlags &= ~kThreadFlagStreamMgr;
    }

    // Needs the block to find what it must free, so it goes before DestroyEngineBlock.
    CMemMgr(e).FreeAllMemory();
    DestroyEngineBlock(e);
    m_engine = nullptr;
}
