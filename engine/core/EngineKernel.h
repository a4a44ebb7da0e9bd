// The engine kernel object of one engine block: the engine-control call through which
// engine services and the engine's own routines read and change engine state, the
// engine-event ring with the voice resets its events trigger, the kernel reset, and
// the render tick that renders whole 128-sample chunks as four 32-sample blocks.
// Opcode families of the instrument, stack, rule and effect code join Control as that
// code is written.
#pragma once

#include <cstdint>

#include "engine/core/EngineRecords.h"

class CVoiceMixer;

// Instrument stack head; its owner lays it out.
struct tStackHead { uint8_t b[72]; };
constexpr int kStackHeads = 128;

// Engine-control opcodes handled here.
enum : uint32_t
{
    kCtlHostPortLink = 0x800,       // a0 host port, a1 4 link / 5 unlink
    kCtlInitialise = 0x100,
    kCtlAllocItem = 0x101,          // a0 size; out handle or -1
    kCtlFreeItem = 0x102,           // a0 handle
    kCtlPushEvent = 0x103,          // a0 kind, a1 port, a2 channel, a3 instrument
    kCtlNonNull = 0x109,            // a0; out 1 when a0 is given
    kCtlKernelReset = 0x10C,        // a0 flags
    kCtlRenderHold = 0x10D,         // a0 hold; out the hold word
    kCtlKernelAddress = 0x113,      // a0 address, a1; out the kernel-side address
    kCtlNothing114 = 0x114,
    kCtlNothing116 = 0x116,
    kCtlTakeInstrumentId = 0x2004,  // a0 take; out id (take) or in id (release)
    kCtlClearIdBits = 0x2005,       // a0 id
    kCtlOrIdBits = 0x2006,          // a0 bits
};

// Voice stages of the render tick. The voice render pass, kernels, stream bookkeeping
// and MIDI processor put their own functions here; until they do, the stand-ins
// leave voices and buses as they are.
struct tVoiceStages
{
    // Once per tick, before the first block.
    void (*pfnPrepareVoiceBlock)(tLumoraEngine* e, uint32_t blocks);
    // Dynamic Expression Filter step of a voice with expression flags.
    void (*pfnExpressionStep)(tLumoraEngine* e, tVoiceRecord* v);
    // Control step of one block: returns the start offset; may free the voice.
    uint32_t (*pfnStepVoiceControls)(tLumoraEngine* e, tVoiceRecord* v, uint32_t* phase);
    // Adds one block of the voice into `bus` (mode 1 panned into the pair, 0 into one
    // channel); returns the read position.
    uint32_t (*pfnRenderVoice)(tLumoraEngine* e, uint32_t ringPos, uint32_t start,
                               tVoiceRecord* v, uint8_t* bus, uint32_t phase, int mode);
    void (*pfnAdvanceStream)(tLumoraEngine* e, tVoiceRecord* v, uint32_t readPos,
                             uint32_t phase);
    // The MIDI processor's entries.
    void (*pfnProcessMessageNow)(tLumoraEngine* e, const tMidiEventRecord* rec);
    void (*pfnDrainMidiRings)(tLumoraEngine* e);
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

    // Audio thread: renders `samples` (128 from the engine client) and returns the
    // voice mixer's output position; the position unchanged when the engine is not
    // running or its render is held.
    uint32_t RenderTick(uint32_t position, uint32_t samples);
    // Audio thread, before each block: the host MIDI due in the block (its time below
    // the block's end, counted from the start of the host's render call), then every
    // untimed message.
    void ProcessBlockEvents();
    // Audio thread: runs the engine events queued before this call, oldest first.
    void RunQueuedEvents();
    // Resets the voices that an engine event names.
    void HandleEngineEvent(uint32_t kind, uint32_t port, uint32_t channel, void* instrument);
    void ResetVoice(uint32_t index);
    // Kernel reset with the flags of opcode 0x10C.
    void KernelReset(uint32_t flags);

    tStackHead StackHeads[kStackHeads];
    void* pMidiProcessor;       // made by the MIDI processor once it exists
    CVoiceMixer* pVoiceMixer;   // made with the kernel; null when it had no memory
    tVoiceStages Stages;

private:
    void RenderVoices(uint32_t phase);
    void LinkHostPort(uint32_t index, uint32_t op);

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
