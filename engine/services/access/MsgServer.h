// The client side of the engine's command channel: a four-field mailbox in the engine
// block through which the engine services hand one engine command at a time to the
// engine's command dispatcher and get its 16-bit result back. Callers make a
// short-lived CMsgServer on the stack for each command or group of commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Results of SendCommand besides the dispatcher's own codes.
enum : uint16_t
{
    kMsgChannelBusy = 0x12, // another command owns the channel; nothing was sent
    kMsgNoEngine = 272,     // the server has no engine block
};

class CMsgServer
{
public:
    explicit CMsgServer(tLumoraEngine* engine) : m_engine(engine) {}
    virtual ~CMsgServer() {}

    // Claims the channel, runs the command on the calling thread and frees the channel
    // again. Returns 0 on success, the dispatcher's error, or kMsgChannelBusy at once
    // (mailbox untouched) when another command is being run. A caller that finds the
    // channel busy must not retry in a tight loop.
    uint16_t SendCommand(uint16_t command, uint32_t longValue, uint16_t shortValue);

private:
    tLumoraEngine* m_engine;
};

// Request of the exported engine dispatch (code 0x100D): an instrument file's facts.
// Every field is pointer-sized: four 32-bit fields on the shipped build.
struct tEngineFileInfoRequest
{
    const char* pszPath; // the instrument file
    void* pInfo;         // the info record to fill (a tLoadReqRecord)
    intptr_t lIndex;     // instrument index, -1 for all instruments of the file
    uintptr_t dwValue;   // format version of the file: 2, or 0 for the current format
};
#if defined(__i386__)
static_assert(sizeof(tEngineFileInfoRequest) == 16, "four 32-bit fields on the shipped build");
static_assert(offsetof(tEngineFileInfoRequest, lIndex) == 8);
static_assert(offsetof(tEngineFileInfoRequest, dwValue) == 12);
#endif

constexpr uint32_t kDispatchFileInfo = 0x100D;

// The exported entry (stdcall, three 32-bit arguments). Returns 0 in every case; the
// info record is filled only when the file could be read, else it is left as it came.
// VXI.dll exports it as "_XSEngineDispatch@12"; the object symbol has one plain name on
// every build so that the module definition can name it.
#if defined(__i386__)
#define VXI_ENGINE_DISPATCH_SYMBOL "_XSEngineDispatchEntry"
#else
#define VXI_ENGINE_DISPATCH_SYMBOL "XSEngineDispatchEntry"
#endif
extern "C" uint16_t __stdcall XSEngineDispatch(uint32_t code, uint32_t reserved,
                                               void* request) __asm__(VXI_ENGINE_DISPATCH_SYMBOL);
