// The engine kernel object of one engine block, and the engine-control call through
// which engine services and the engine's own routines read and change engine state.
// The kernel here holds the engine-event ring's producer and consumer, the voice
// resets they trigger and the kernel reset; the opcode families of the MIDI, stack,
// rule, mixer and effect code join Control as that code is written.
#pragma once

#include <cstdint>

#include "engine/core/EngineRecords.h"

// Instrument stack head; its owner lays it out.
struct tStackHead { uint8_t b[72]; };
constexpr int kStackHeads = 128;

// Kernel opcodes handled here.
enum : uint32_t
{
    kCtlInitialise = 0x100,
    kCtlPushEvent = 0x103,
    kCtlKernelReset = 0x10C,
    kCtlNothing116 = 0x116,
};

class CEngineKernel
{
public:
    explicit CEngineKernel(tLumoraEngine* engine);
    ~CEngineKernel();
    CEngineKernel(const CEngineKernel&) = delete;
    CEngineKernel& operator=(const CEngineKernel&) = delete;

    tLumoraEngine* GetEngine() const { return m_engine; }

    // Runs one opcode with its arguments; leaves `result` alone where the opcode has
    // nothing to report or a condition fails.
    void Control(uint32_t opcode, const uintptr_t* args, int argCount, void* result);

    // Audio thread: runs the engine events queued before this call, oldest first.
    void RunQueuedEvents();
    // Resets the voices that an engine event names.
    void HandleEngineEvent(uint32_t kind, uint32_t port, uint32_t channel, void* instrument);
    void ResetVoice(uint32_t index);
    // Kernel reset with the flags of opcode 0x10C.
    void KernelReset(uint32_t flags);

    tStackHead StackHeads[kStackHeads];
    void* pMidiProcessor;   // made by the MIDI processor once it exists
    void* pVoiceMixer;      // made by the voice mixer once it exists

private:
    tLumoraEngine* m_engine;
};

// Queues an engine event for the next render tick. Writers on several threads take
// turns; a full ring refuses the event (and counts it) rather than overwrite one that
// was not read yet. Never called on the audio thread.
bool PushEngineEvent(tLumoraEngine* engine, uint32_t type, uint32_t kind, uint32_t port,
                     uint32_t channel, void* instrument);

// Engine control: runs `opcode` on the block's kernel with up to ten arguments (each
// converted to a pointer-sized word, so pointers pass whole on every build). Returns 1;
// a block without a kernel changes nothing.
int EngineControlV(tLumoraEngine* engine, uint32_t opcode, void* result, const uintptr_t* args,
                   int argCount);
template <typename... A>
int EngineControl(tLumoraEngine* engine, uint32_t opcode, void* result, A... args)
{
    static_assert(sizeof...(A) <= 10, "engine control takes at most ten arguments");
    const uintptr_t words[sizeof...(A) + 1] = {(uintptr_t)(args)..., 0};
    return EngineControlV(engine, opcode, result, words, int(sizeof...(A)));
}

// The render kernels' layout descriptor (words 1, 2, 5, 6, 7 and 9 are checked against
// the records they share with the engine) and the check the start-up makes.
constexpr int kLayoutDescriptorWords = 10;
void GetRenderLayoutDescriptor(uint32_t descriptor[kLayoutDescriptorWords]);
bool RenderLayoutMatches(const uint32_t descriptor[kLayoutDescriptorWords]);
