// Typed calls of the kernel family of engine control (0x01xx) and of the client notices
// (0x50xx) for code outside the engine core: each packs its arguments into the words of
// its opcode in this one place. The engine core itself calls the kernel's methods.
// A result the engine leaves unanswered comes back as the value each call names.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/core/base/EngineControl.h"

// Client notices: opcodes the engine client sends when its mode changes; the engine
// has no handler for them.
enum : uint32_t
{
    kCtlHostMode = 0x500D,           // a0 host-driven on, a1 render event, a2 acknowledge event
    kCtlDiskEngineStarting = 0x500E, // out the start error word
    kCtlDiskEngineStopping = 0x500F,
    kCtlPaused = 0x5011,
    kCtlResumed = 0x5012,
};

namespace EngineCtl {

// Kernel start: the voice mixer's initialise and a kernel reset with every flag.
inline void Initialise(tLumoraEngine* e)
{
    EngineControl(e, kCtlInitialise, nullptr);
}

// Queues a voice reset for the next render tick: kind 0 or 1 the voices of the port and
// channel, 2 only those that play `instrument` there.
inline void PushResetEvent(tLumoraEngine* e, uint32_t kind, uint32_t port, uint32_t channel, void* instrument)
{
    EngineControl(e, kCtlPushEvent, nullptr, kind, port, channel, instrument);
}

// Runs one MIDI record through the MIDI processor at once.
inline void ProcessMidi(tLumoraEngine* e, const tMidiEventRecord* record)
{
    uint32_t out = 0;
    EngineControl(e, kCtlProcessMidi, &out, record);
}

// Holds (or releases) the render; the hold word after the change, 0 unanswered.
inline uint32_t RenderHold(tLumoraEngine* e, bool hold)
{
    uint32_t word = 0;
    EngineControl(e, kCtlRenderHold, &word, uint32_t(hold ? 1 : 0));
    return word;
}

inline void KernelReset(tLumoraEngine* e, uint32_t flags)
{
    EngineControl(e, kCtlKernelReset, nullptr, flags);
}

// Puts the instrument (or stack head) on the channel; the kernel's result, 0 unanswered.
inline int32_t SetChannelInstrument(tLumoraEngine* e, void* instrument, uint32_t port, uint32_t channel)
{
    int32_t result = 0;
    EngineControl(e, kCtlSetChannelInstrument, &result, instrument, port, channel);
    return result;
}

// The first open instrument of the bank and program; null when none.
inline void* FindByProgram(tLumoraEngine* e, uint32_t bank, uint32_t program)
{
    void* found = nullptr;
    EngineControl(e, kCtlFindByProgram, &found, bank, program);
    return found;
}

// Client notices.
inline void HostMode(tLumoraEngine* e, bool hostDriven, HANDLE renderEvent, HANDLE ackEvent)
{
    EngineControl(e, kCtlHostMode, nullptr, uint32_t(hostDriven ? 1 : 0), renderEvent, ackEvent);
}
// `error` keeps what the caller put there unless the engine answers.
inline void DiskEngineStarting(tLumoraEngine* e, int32_t* error)
{
    EngineControl(e, kCtlDiskEngineStarting, error);
}
inline void DiskEngineStopping(tLumoraEngine* e)
{
    EngineControl(e, kCtlDiskEngineStopping, nullptr);
}
inline void Paused(tLumoraEngine* e)
{
    EngineControl(e, kCtlPaused, nullptr);
}
inline void Resumed(tLumoraEngine* e)
{
    EngineControl(e, kCtlResumed, nullptr);
}

} // namespace EngineCtl
