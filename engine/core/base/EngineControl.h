// The engine-control call and the engine-event queue: how any part of the engine asks
// the kernel of an engine block to do something. The kernel defines them; code below
// the kernel calls them without knowing it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Engine-control opcodes the kernel runs itself (the insert and mixer-routing opcodes
// are the voice mixer's).
enum : uint32_t
{
    kCtlHostPortLink = 0x800, // a0 host port, a1 4 link / 5 unlink
    kCtlInitialise = 0x100,
    kCtlAllocItem = 0x101,            // a0 size; out handle or -1
    kCtlFreeItem = 0x102,             // a0 handle
    kCtlPushEvent = 0x103,            // a0 kind, a1 port, a2 channel, a3 instrument
    kCtlBindController = 0x104,       // a0 slot, a1 port, a2 channel, a3 controller; out 1/0
    kCtlUnbindController = 0x105,     // a0 slot; out 1 when it was bound
    kCtlIsBound = 0x106,              // a0 slot; out 1/0
    kCtlNonNull = 0x109,              // a0; out 1 when a0 is given
    kCtlProcessMidi = 0x10A,          // a0 MIDI record; out 0
    kCtlTriggerCommand = 0x10B,       // a0 code, a1 instrument, a2 out word, a3 name word; out 0
    kCtlKernelReset = 0x10C,          // a0 flags
    kCtlRenderHold = 0x10D,           // a0 hold; out the hold word
    kCtlRemoveInstrument = 0x10F,     // a0 instrument; out 0
    kCtlSetChannelInstrument = 0x110, // a0 instrument, a1 port, a2 channel
    kCtlBindController2 = 0x112,      // a0 slot, a1..a3 key, a4..a6 second key, a7 flags
    kCtlKernelAddress = 0x113,        // a0 address, a1; out the kernel-side address
    kCtlStoredControllers = 0x115,    // a0 instrument, a1 port, a2 channel
    kCtlAttach = 0x1000,              // a0 instrument, a1 port, a2 channel, a3 attach
    kCtlStackCount = 0x1001,          // a0 head
    kCtlStackValue = 0x1002,          // a0 head, a1 member, a2 index, a3 value/pointer, a4 set
    kCtlStackValues = 0x1003,         // a0 head, a1 member, a2 32-byte destination
    kCtlRemoveStack = 0x1004,         // a0 head, a1 number
    kCtlNothing114 = 0x114,
    kCtlNothing116 = 0x116,
    kCtlTakeInstrumentId = 0x2004, // a0 take; out id (take) or in id (release)
    kCtlClearIdBits = 0x2005,      // a0 id
    kCtlOrIdBits = 0x2006,         // a0 bits
    // Instruments, regions and dimension regions (kernel/EngineKernelInstruments.cpp).
    kCtlFindByProgram = 0x107,           // a0 bank, a1 program; out the open instrument
    kCtlFindById = 0x111,                // a0 16-byte id; out the open instrument or null
    kCtlPreviewInfo = 0x1800,            // a0 instrument, a1 info record (tPreviewInfo)
    kCtlPreviewControl = 0x1801,         // a0 instrument
    kCtlPreviewParams = 0x1802,          // a0 instrument, a1 region index, a2 mode
    kCtlNotifyWindow = 0x1803,           // a0 instrument, a1 value, a2 window; out 1/0
    kCtlPreviewSounding = 0x1804,        // a0 instrument; out 1 when its first voice sounds
    kCtlPreviewTrigger = 0x1805,         // a0 instrument; out 0 (the note test's empty code)
    kCtlInstrumentRecord = 0x2000,       // a0 instrument or stack head; out the record copy
    kCtlListCount = 0x2001,              // out instruments + non-empty stacks
    kCtlList = 0x2002,                   // out array of instruments, then stack heads
    kCtlStackMembers = 0x2003,           // a0 stack head; out array of member instruments
    kCtlDimensionDefs = 0x2007,          // a0 instrument, a1 8,192-byte destination, a2 0
    kCtlZoneLimits = 0x2008,             // a0 instrument, a1 dimension, a2 destination
    kCtlKeyMap = 0x2009,                 // a0 instrument, a1 key map, a2 controller map, a3 0
    kCtlSetProgram = 0x200A,             // a0 instrument, a1 bank, a2 program
    kCtlSetName = 0x200B,                // a0 instrument, a1 256-byte name
    kCtlLoopRecord = 0x2800,             // a0 dimension region, a1 loop record, a2 set; out 1/0
    kCtlSaveInstrumentState = 0x2801,    // a0 instrument, a1 cursor or null, a2 size in/out
    kCtlRestoreInstrumentState = 0x2802, // a0 instrument, a1 blob, a2 size, a3 record copy
};

// The record kCtlPreviewInfo fills for a preview: the instrument's name and the first
// wave of its first region. It holds no pointers: the same 276 bytes on every build.
#pragma pack(push, 1)
struct tPreviewInfo
{
    char szName[256];         // zero-terminated, at most 255 characters
    uint32_t dwWaveUses;      // waves the instrument uses, at least 1
    uint32_t dwSampleRate;    // the wave's; 0 without one
    uint32_t dwBitsPerSample; // 16, or 32 for a 24-bit wave
    uint32_t dwDataBytes;
    uint32_t dwChannels; // 1 or 2
};
#pragma pack(pop)
static_assert(sizeof(tPreviewInfo) == 276);
static_assert(offsetof(tPreviewInfo, dwWaveUses) == 256);
static_assert(offsetof(tPreviewInfo, dwSampleRate) == 260);
static_assert(offsetof(tPreviewInfo, dwBitsPerSample) == 264);
static_assert(offsetof(tPreviewInfo, dwDataBytes) == 268);
static_assert(offsetof(tPreviewInfo, dwChannels) == 272);

// Audio thread: asks the disk worker for a refill visit that needs no acknowledge. The
// request is one bit of the command word, set with an interlocked operation, so that it
// never overwrites a command another thread wrote there.
inline void RequestDiskRefill(tLumoraEngine* engine)
{
    InterlockedOr(reinterpret_cast<volatile LONG*>(&engine->dwDiskCommand), LONG(0x80000000u));
}

// Queues an engine event for the next render tick. Writers on several threads take
// turns; a full ring refuses the event (and counts it) rather than overwrite one that
// was not read yet. Never called on the audio thread.
bool PushEngineEvent(tLumoraEngine* engine, uint32_t type, uint32_t kind, uint32_t port, uint32_t channel,
                     void* instrument);

// Engine control: runs `opcode` on the block's kernel with up to ten arguments (each
// converted to a pointer-sized word, so pointers pass whole on every build). Returns 1;
// a block without a kernel changes nothing.
int EngineControlV(tLumoraEngine* engine, uint32_t opcode, void* result, const uintptr_t* args, int argCount);
template <typename... A> int EngineControl(tLumoraEngine* engine, uint32_t opcode, void* result, A... args)
{
    static_assert(sizeof...(A) <= 10, "engine control takes at most ten arguments");
    const uintptr_t words[sizeof...(A) + 1] = {(uintptr_t)(args)..., 0};
    return EngineControlV(engine, opcode, result, words, int(sizeof...(A)));
}

// The engine core's own way to the kernel from a folder below it: runs `opcode` on the
// block's kernel like EngineControl, but is not an engine-control call from outside, so
// the watch below does not see it. A block without a kernel changes nothing.
void EngineCoreCallV(tLumoraEngine* engine, uint32_t opcode, void* result, const uintptr_t* args,
                     int argCount);
template <typename... A> void EngineCoreCall(tLumoraEngine* engine, uint32_t opcode, void* result, A... args)
{
    static_assert(sizeof...(A) <= 10, "engine control takes at most ten arguments");
    const uintptr_t words[sizeof...(A) + 1] = {(uintptr_t)(args)..., 0};
    EngineCoreCallV(engine, opcode, result, words, int(sizeof...(A)));
}

// Test seam: a watch sees every engine-control call, with its opcode, result pointer
// and words, before the kernel runs it, and may store an answer through the result
// pointer. One watch per process; null removes it.
typedef void (*PFN_ENGINE_CONTROL_WATCH)(void* context, tLumoraEngine* engine, uint32_t opcode, void* result,
                                         const uintptr_t* args, int argCount);
void SetEngineControlWatch(PFN_ENGINE_CONTROL_WATCH watch, void* context);
