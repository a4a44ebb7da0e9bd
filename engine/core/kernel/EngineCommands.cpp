/*
 * Runs the engine's numbered commands on the calling thread and answers through one result word in
 * the engine block. DispatchEngineCommand is the way in: it guards the switch in RunEngineCommand,
 * which hands the work to the memory manager, the file handler, stream access or the capture code.
 * Arguments too big for the two parameters travel in pool items: the caller claims one, fills it,
 * passes its handle as b, reads back any answer and frees the handle. Several threads share the
 * pools, and the kernel's control opcodes allocate and free from them too. Separate helpers
 * message the host's windows and test for an NT platform.
 */
#include "engine/core/base/EngineCommands.h"
#include "engine/core/load/FileHandler.h"
#include "engine/core/stream/OutputCapture.h"

#include <cstring>

#include "engine/core/base/MemMgr.h"
#include "engine/core/stream/StreamAccess.h"
#include "utils/LogFile.h"
#include "utils/Settings.h"

namespace {

// One store carries both the done mark and the 16-bit result, so a reader that finds the mark has
// the matching result beside it.
void SetResult(tLumoraEngine* e, uint16_t result)
{
    e->dwCommandResult = kCommandDone | result;
}

// Tags that value v of a tagged-block report leaves out.
bool TagLeftOut(uint32_t value, uint32_t tag)
{
    // The parameter takes an array of exactly five chars, four letters and the terminator, so a
    // tag literal of another length does not compile.
    auto is = [tag](const char(&t)[5]) { return tag == MakeTag(t); };
    // The value is matched whole, not as a set of bits: 3 is not 1 and 2 together but falls to the
    // default, which leaves nothing out.
    switch (value) {
    case 1:
        return is("Heap") || is("IObj");
    case 2:
        return is("Deck");
    case 4:
        return is("Ptbl") || is("DArr") || is("Deck");
    case 8:
        return is("SWrk") || is("Strm") || is("Left");
    case 16:
        return is("SWrk") || is("Strm") || is("Left") || is("Deck");
    default:
        return false;
    }
}

void ReportTaggedBlocks(tLumoraEngine* e, const tDebugRequest& req, const char* text)
{
    // Counts the blocks that pass the filter, not list positions: if the first two blocks are left
    // out, the third is reported as node 0.
    uint32_t node = 0;
    const bool write = req.dwObject == 1;
    if (write)
        LogSystemMessage("%s\r\n", text);
    for (tMemTag* t = e->pFirstTag; t; t = t->pNextTag) {
        if (TagLeftOut(req.dwValue, t->uTag))
            continue;
        if (write) {
            // The tag is four raw characters with no terminator; the fifth byte supplies the one
            // %s needs.
            char tag[5];
            memcpy(tag, &t->uTag, 4);
            tag[4] = 0;
            // %x takes an unsigned, so addresses are logged as their low 32 bits: 0x123456789
            // appears as 23456789.
            LogSystemMessage(" \t\t node %d, %x\r\n", int(node), unsigned(uintptr_t(t)));
            LogSystemMessage(" \t\t\t pKernelAddress = %x\r\n", unsigned(uintptr_t(t->pKernelAddress)));
            LogSystemMessage(" \t\t\t dwSize         = %x\r\n", unsigned(t->dwSize));
            LogSystemMessage(" \t\t\t dwMemory       = %x\r\n", unsigned(uintptr_t(t->dwMemory)));
            LogSystemMessage(" \t\t\t pNextTag       = %x\r\n", unsigned(uintptr_t(t->pNextTag)));
            LogSystemMessage(" \t\t\t uTag           = %s\r\n", tag);
        }
        ++node;
    }
}

const char* StateName(DWORD state)
{
    switch (state) {
    case MEM_COMMIT:
        return "MEM_COMMIT";
    case MEM_FREE:
        return "MEM_FREE";
    case MEM_RESERVE:
        return "MEM_RESERVE";
    default:
        return "";
    }
}

const char* ProtectName(DWORD protect)
{
    // The low byte holds the basic protection; modifiers such as PAGE_GUARD (0x100) sit above it.
    // Without the mask, 0x104 would match no case instead of giving PAGE_READWRITE. The report
    // prints the unmasked number beside the name.
    switch (protect & 0xFF) {
    case PAGE_NOACCESS:
        return "PAGE_NOACCESS";
    case PAGE_READONLY:
        return "PAGE_READONLY";
    case PAGE_READWRITE:
        return "PAGE_READWRITE";
    case PAGE_WRITECOPY:
        return "PAGE_WRITECOPY";
    case PAGE_EXECUTE:
        return "PAGE_EXECUTE";
    case PAGE_EXECUTE_READ:
        return "PAGE_EXECUTE_READ";
    case PAGE_EXECUTE_READWRITE:
        return "PAGE_EXECUTE_READWRITE";
    case PAGE_EXECUTE_WRITECOPY:
        return "PAGE_EXECUTE_WRITECOPY";
    default:
        return "";
    }
}

// The process's address space, region by region. `filter` (the value's top four bits)
// picks the states listed: bit 0 committed, bit 1 free, bit 2 reserved; 0 lists all.
// The totals always count every region.
void ReportAddressSpace(uint32_t filter)
{
    uint64_t total[3] = {0, 0, 0}; // free, commit, reserve
    MEMORY_BASIC_INFORMATION info;
    const uint8_t* p = nullptr;
    HANDLE process = GetCurrentProcess();
    // Each query describes the region holding p. Past the last address the process can use the
    // call returns 0, which ends the walk.
    while (VirtualQueryEx(process, p, &info, sizeof(info)) == sizeof(info)) {
        const int kind = info.State == MEM_FREE ? 0 : info.State == MEM_COMMIT ? 1 : 2;
        total[kind] += info.RegionSize;
        // The filter's bits are not in the order of the totals: committed is total 1 but bit 1,
        // free is total 0 but bit 2, reserved is total 2 but bit 4.
        const uint32_t bit = kind == 1 ? 1u : kind == 0 ? 2u : 4u;
        if (filter == 0 || (filter & bit)) {
            LogSystemMessage("Base 0x%x (0x%x): \r\n", unsigned(uintptr_t(info.BaseAddress)),
                             unsigned(uintptr_t(info.AllocationBase)));
            LogSystemMessage("\tsize = %x bytes\r\n", unsigned(info.RegionSize));
            LogSystemMessage("\tstate= %s(%x) \r\n", StateName(info.State), unsigned(info.State));
            LogSystemMessage("\tprot = %s(%x) \r\n", ProtectName(info.Protect), unsigned(info.Protect));
            LogSystemMessage("\ttype = %x \r\n", unsigned(info.Type));
        }
        const uint8_t* next = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
        // The next address must lie beyond this one. A sum that wrapped past the top of the
        // address space would otherwise restart the walk from low memory and never end.
        if (next <= p)
            break;
        p = next;
    }
    LogSystemMessage("Totals:\r\n");
    LogSystemMessage("\tsize of FREE=     %d bytes\r\n", int(total[0]));
    LogSystemMessage("\tsize of COMMIT=   %d bytes\r\n", int(total[1]));
    LogSystemMessage("\tsize of RESERVED= %d bytes\r\n", int(total[2]));
}

void RunDebugRequest(tLumoraEngine* e, const tDebugRequest& req)
{
    // szText may fill its whole array without a terminator, so the copy has one byte more and is
    // ended by hand before it is used as a string.
    char text[sizeof(req.szText) + 1];
    memcpy(text, req.szText, sizeof(req.szText));
    text[sizeof(req.szText)] = 0;
    switch (req.dwType) {
    case 0:
        ReportTaggedBlocks(e, req, text);
        break;
    case 2:
        // The low 28 bits choose the report and the top four are its filter: 0x50000002 calls
        // ReportAddressSpace(5), which lists committed and reserved regions.
        if (req.dwValue == 0)
            LogSystemMessage("%s\r\n", text); // the text alone: no list of open instruments
        else if ((req.dwValue & 0x0FFFFFFF) == 2)
            ReportAddressSpace(req.dwValue >> 28);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        // The order here must follow the request types, since type minus 3 is the index: type 3
        // sets dwTraceLevelUser, type 7 takes words[4] and sets dwDebugFlags.
        uint32_t* const words[] = {&e->dwTraceLevelUser,    &e->dwTraceLevelKernel, &e->dwBreakpointsUser,
                                   &e->dwBreakpointsKernel, &e->dwDebugFlags,       &e->dwLoggingFlags};
        *words[req.dwType - 3] = req.dwValue;
        // One word changed, but all six are written, so the stored settings match the engine's
        // words whichever type came in.
        WriteSettingDword(SettingId::TraceLevelUserMode, e->dwTraceLevelUser);
        WriteSettingDword(SettingId::TraceLevelKernel, e->dwTraceLevelKernel);
        WriteSettingDword(SettingId::BreakpointsUsermode, e->dwBreakpointsUser);
        WriteSettingDword(SettingId::BreakpointsKernel, e->dwBreakpointsKernel);
        WriteSettingDword(SettingId::DebugFlags, e->dwDebugFlags);
        WriteSettingDword(SettingId::LoggingEnabledFlags, e->dwLoggingFlags);
        break;
    }
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// Item pools

int32_t AllocEngineItem(tLumoraEngine* e, uint32_t size)
{
    // The size picks the smallest class that holds it, and the search stays in that class: a small
    // request is refused when the small items run out, even if large ones are free. A claimed item
    // keeps its previous bytes, so the caller must fill it.
    volatile LONG* used;
    int count;
    uint32_t itemBytes;
    if (size <= uint32_t(kSmallItemBytes)) {
        used = e->lSmallItemUsed;
        count = kSmallItems;
        itemBytes = kSmallItemBytes;
    } else if (size <= uint32_t(kLargeItemBytes)) {
        used = e->lLargeItemUsed;
        count = kLargeItems;
        itemBytes = kLargeItemBytes;
    } else {
        // An oversized request is refused without being counted; lItemPoolRefused counts the times
        // a pool was full.
        return kNoItem;
    }
    // Several threads allocate: the flag is claimed with one interlocked exchange.
    for (int i = 0; i < count; ++i)
        if (InterlockedCompareExchange(&used[i], 1, 0) == 0)
            return int32_t(itemBytes << 16 | uint32_t(i));
    InterlockedIncrement(&e->lItemPoolRefused);
    return kNoItem;
}

// The handle carries the item size in its upper 16 bits and the slot in its lower 16: with a size
// of 0x40, slot 3 is 0x00400003. A handle whose size or slot fits neither pool is ignored. Once
// the flag is 0 another thread may claim the slot and receive the same handle, so the caller must
// not use or free it again.
void FreeEngineItem(tLumoraEngine* e, int32_t handle)
{
    if (handle == kNoItem)
        return;
    const uint32_t size = uint32_t(handle) >> 16;
    const uint32_t index = uint32_t(handle) & 0xFFFF;
    if (size == uint32_t(kSmallItemBytes) && index < uint32_t(kSmallItems))
        InterlockedExchange(&e->lSmallItemUsed[index], 0);
    else if (size == uint32_t(kLargeItemBytes) && index < uint32_t(kLargeItems))
        InterlockedExchange(&e->lLargeItemUsed[index], 0);
}

// Decodes the handle as FreeEngineItem does and returns a pointer into the pool's own storage, so
// the caller gives back the handle, not the pointer. A handle that names no slot gives null, which
// callers must test.
uint8_t* GetEngineItem(tLumoraEngine* e, int32_t handle)
{
    if (handle == kNoItem)
        return nullptr;
    const uint32_t size = uint32_t(handle) >> 16;
    const uint32_t index = uint32_t(handle) & 0xFFFF;
    if (size == uint32_t(kSmallItemBytes) && index < uint32_t(kSmallItems))
        return e->SmallItems[index];
    if (size == uint32_t(kLargeItemBytes) && index < uint32_t(kLargeItems))
        return e->LargeItems[index];
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Commands

namespace {
void RunEngineCommand(tLumoraEngine* e, uint16_t command, uint16_t a, uint32_t b);
}

// The work is finished when this returns. With no engine there is nowhere to put a result, so the
// call does nothing.
void DispatchEngineCommand(tLumoraEngine* e, uint16_t command, uint16_t a, uint32_t b)
{
    if (!e)
        return;
    // Commands run on the callers' threads (loader, host, editor): a C++ exception from
    // one (a failed allocation while reading a file, say) fails the command instead of
    // leaving the engine.
    try {
        RunEngineCommand(e, command, a, b);
    } catch (...) {
        OutputDebugStringA("engine: a command ended in an exception and was refused\n");
        // The catch takes any C++ exception, so this code can stand for causes other than memory.
        SetResult(e, kEngineErrNoMemory);
    }
}

namespace {
// What a and b mean depends on the command: b may be a voice count, an item handle, an on/off
// switch or a value passed straight through.
void RunEngineCommand(tLumoraEngine* e, uint16_t command, uint16_t a, uint32_t b)
{
    switch (command) {
    case kCmdNothing:
        SetResult(e, 0);
        break;
    case kCmdVoices: {
        CMemMgr mem(e);
        mem.SetVoiceCount(b);
        mem.SetPolyphony(a);
        SetResult(e, 0);
        break;
    }
    case kCmdWaveLookup: {
        // Two pointer-sized words: the wave index in, the wave out; the instrument
        // record in, the wave's render-side address out. Both end as 0 unless the
        // instrument is open and its wave pool holds a loaded wave at that index.
        uint8_t* item = GetEngineItem(e, int32_t(b));
        if (item) {
            // The smallest item must hold both words, 16 bytes in a 64-bit build. That is why a
            // handle from either pool will do here.
            static_assert(2 * sizeof(uintptr_t) <= kSmallItemBytes);
            uintptr_t in[2];
            memcpy(in, item, sizeof(in));
            uintptr_t words[2] = {0, 0};
            // The record must be an open instrument; the index must lie inside its pool.
            tInstrumentRecord* rec = CFileHandler(e).FindInstrumentById(reinterpret_cast<void*>(in[1]));
            tWavePoolFile* pool = rec ? rec->pPool : nullptr;
            if (pool && in[0] < pool->dwPoolCount && pool->pWaves[in[0]].pWave) {
                words[0] = reinterpret_cast<uintptr_t>(pool->pWaves[in[0]].pWave);
                words[1] =
                    reinterpret_cast<uintptr_t>(CMemMgr(e).TranslateAddress(pool->pWaves[in[0]].pWave));
            }
            memcpy(item, words, sizeof(words));
        }
        SetResult(e, 0);
        break;
    }
    case kCmdDebugRequest: {
        const uint8_t* item = GetEngineItem(e, int32_t(b));
        // A request is read at its full size, so an item from the small pool is not accepted. The
        // command still answers 0 then, so the result does not tell whether the request ran.
        if (item && (uint32_t(b) >> 16) == uint32_t(kLargeItemBytes)) {
            tDebugRequest req;
            memcpy(&req, item, sizeof(req));
            RunDebugRequest(e, req);
        }
        SetResult(e, 0);
        break;
    }
    case kCmdStreams: {
        CStreamAccess streams(e);
        if (b)
            streams.ResumeStreams();
        else
            streams.PauseStreams();
        SetResult(e, 0);
        break;
    }
    case kCmdOpenInstrument:
        SetResult(e, CFileHandler::LoadFile(e));
        break;
    case kCmdCloseInstrument: {
        // The id is the first instrument the last load made.
        const tLoadRequest& req = *reinterpret_cast<const tLoadRequest*>(e->LoadRequest);
        // Load ids are 32 bits wide, so pSelfK is cut to the same width for the comparison. If no
        // record matches, id stays null and UnloadInstrument's answer to null becomes the result.
        tInstrumentRecord* id = nullptr;
        for (auto* r = static_cast<tInstrumentRecord*>(e->pFirstInstrument); r; r = r->pNext)
            if (uint32_t(uintptr_t(r->pSelfK)) == req.dwLoadedIds[0])
                id = r;
        const uint16_t error = CFileHandler::UnloadInstrument(e, id);
        e->dwLastError = error;
        SetResult(e, error);
        break;
    }
    // Both capture commands answer 1 for success and 0 for failure, the reverse of the disk engine
    // command.
    case kCmdStartCapture:
        SetResult(e, StartCapture(e, b) ? 1 : 0);
        break;
    case kCmdStopCapture:
        SetResult(e, StopCapture(e, b) ? 1 : 0);
        break;
    case kCmdDiskEngine: {
        // 0 on success; a start that fails answers 0xFFFF (a stop always answers 0).
        CStreamAccess streams(e);
        if (b)
            SetResult(e, streams.StartDiskEngine() ? 0 : 0xFFFF);
        else {
            streams.StopDiskEngine();
            SetResult(e, 0);
        }
        break;
    }
    case kCmdCloseAll:
        CFileHandler::UnloadAll(e, b);
        SetResult(e, 0);
        break;
    case kCmdObjectHeap: {
        CMemMgr mem(e);
        mem.ObjectHeapCommand(a, b);
        // The error belongs to this CMemMgr object, so it is read from the one that ran the
        // command.
        SetResult(e, mem.GetError());
        break;
    }
    default:
        // Instrument files, output capture and the disk engine join as their code is
        // written; commands without a handler leave the result as the caller set it.
        break;
    }
}
} // namespace

// ---------------------------------------------------------------------------------

void NotifyEngineWindows(tLumoraEngine* e, uint16_t code, uint32_t value, int post)
{
    if (!e || !(e->dwHostFlags & kHostFlagNotify))
        return;
    for (HWND wnd : e->hNotifyWnd) {
        // Empty slots are skipped rather than ending the walk, so a window may follow a gap.
        if (!wnd)
            continue;
        // A posted message is queued and the call returns at once. Otherwise SendMessageA waits
        // until the window's thread has handled it, so the caller must not hold anything that
        // thread needs.
        if (post == 1)
            PostMessageA(wnd, kEngineNotifyMessage, WPARAM(code), LPARAM(value));
        else
            SendMessageA(wnd, kEngineNotifyMessage, WPARAM(code), LPARAM(value));
    }
}

extern "C" int IsNTOsRunning()
{
    OSVERSIONINFOEXA ex;
    memset(&ex, 0, sizeof(ex));
    // GetVersionExA tells the extended structure from the plain one by this size, so it must be
    // set before the call. A system that refuses the extended form is asked again with the plain
    // one, and if both fail the answer is 0.
    ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) {
        OSVERSIONINFOA plain;
        memset(&plain, 0, sizeof(plain));
        plain.dwOSVersionInfoSize = sizeof(plain);
        if (!GetVersionExA(&plain))
            return 0;
        return plain.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
    }
    return ex.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
}
