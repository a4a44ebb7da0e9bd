// Engine commands: the coarse operations that may take long or touch files and
// threads (instrument files, the voice table, the streams, the object heap), run one
// at a time on the thread of whoever owns the engine block's command channel. Also the
// two small item pools through which engine-control calls and commands exchange data,
// and the notification of the windows registered with the engine.
#pragma once

#include <windows.h>
#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Engine commands.
enum : uint16_t
{
    kCmdOpenInstrument = 0x8005,
    kCmdCloseInstrument = 0x8006,
    kCmdStartCapture = 0x8007,
    kCmdStopCapture = 0x8008,
    kCmdNothing = 0x8009,
    kCmdCloseAll = 0x800C,
    kCmdVoices = 0x800D,       // b voice records, a polyphony
    kCmdWaveLookup = 0x800F,   // b item handle
    kCmdDebugRequest = 0x8010, // b item handle of a tDebugRequest
    kCmdStreams = 0x8011,      // b non-zero resumes, zero pauses
    kCmdDiskEngine = 0x8013,
    kCmdObjectHeap = 0x8014, // a mode, b size
};
constexpr uint32_t kCommandDone = 0x10000; // dwCommandResult = kCommandDone | result

// Runs one command and, when the command reports, leaves kCommandDone | result in
// dwCommandResult. A command without a handler leaves dwCommandResult alone.
void DispatchEngineCommand(tLumoraEngine* engine, uint16_t command, uint16_t a, uint32_t b);

// Item pools: handles are (item size << 16) | index, -1 for none.
constexpr int32_t kNoItem = -1;
// Takes the first free item of the pool that fits `size` (16 bytes and less: the
// 16-byte pool; up to 128: the 128-byte pool); -1 when none fits or is free. Any thread.
int32_t AllocEngineItem(tLumoraEngine* engine, uint32_t size);
void FreeEngineItem(tLumoraEngine* engine, int32_t handle);
// The item's address; null for -1, another size or an index out of range.
uint8_t* GetEngineItem(tLumoraEngine* engine, int32_t handle);

// Debug request, the content of a 128-byte item (command 0x8010).
#pragma pack(push, 1)
struct tDebugRequest
{
    uint32_t dwType;   // 0 tagged blocks, 2 records or address space, 3..8 debug words
    uint32_t dwObject; // type 0: 0 counts only, 1 writes the report
    char szText[115];  // heading line, zero-terminated
    uint32_t dwValue;
};
#pragma pack(pop)
static_assert(sizeof(tDebugRequest) <= 128);

// Message 15033 with wParam = code and lParam = value to each registered window, posted
// when `post` is 1 and sent otherwise; nothing unless bit 0x10 of dwHostFlags is set.
constexpr UINT kEngineNotifyMessage = 15033;
void NotifyEngineWindows(tLumoraEngine* engine, uint16_t code, uint32_t value, int post);

// 1 on an NT-platform Windows, else 0.
extern "C" int IsNTOsRunning();
