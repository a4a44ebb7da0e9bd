// The engine kernel object of one engine block: the engine-control call through which
// engine services and the engine's own routines read and change engine state, the
// engine-event ring with the voice resets its events trigger, the kernel reset, and
// the render tick that renders whole 128-sample chunks as four 32-sample blocks.
// Control runs the kernel, host-port, channel-slot, stack and instrument opcodes, and
// hands the insert and mixer-routing opcodes to the voice mixer; any other opcode does
// nothing. Code outside the engine core calls it through the typed
// calls of EngineControl*.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/core/base/EngineControl.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/base/StackRecords.h"
#include "engine/core/base/VoiceStages.h"
#include "engine/core/dsp/VoiceKernels.h"

class CRuleStorage;

class CEngineKernel
{
public:
    explicit CEngineKernel(tLumoraEngine* engine);
    ~CEngineKernel();
    CEngineKernel(const CEngineKernel&) = delete;
    CEngineKernel& operator=(const CEngineKernel&) = delete;

    tLumoraEngine* GetEngine() const { return m_engine; }

    // Runs one opcode with its arguments; leaves `result` alone where the opcode has
    // nothing to report or a condition fails. The entry of engine services and plug-in
    // clients; the engine core calls the methods below directly.
    void Control(uint32_t opcode, const uintptr_t* args, int argCount, void* result);

    // Kernel start: the voice mixer's initialise, then a kernel reset with every flag.
    void Initialise();
    // Runs one MIDI record through the MIDI processor at once.
    void ProcessMessageNow(const tMidiEventRecord* record);
    // Applies the instrument's two stored controller settings on the channel and tells
    // the MIDI processor that the instrument plays there.
    void ApplyStoredControllers(void* instrument, uint32_t port, uint32_t channel);

    // Audio thread: renders `samples` (128 from the engine client) and returns the
    // voice mixer's output position; the position unchanged when the engine is not
    // running or its render is held.
    uint32_t RenderTick(uint32_t position, uint32_t samples);
    // Audio thread, before each block: the host MIDI due in the block (its time on the
    // engine's sample clock below the block's end), then every untimed message.
    void ProcessBlockEvents();
    // Audio thread: runs the engine events queued before this call, oldest first.
    void RunQueuedEvents();
    // Resets the voices that an engine event names.
    void HandleEngineEvent(uint32_t kind, uint32_t port, uint32_t channel, void* instrument);
    void ResetVoice(uint32_t index);
    // Resets every sounding voice that plays the instrument, whatever its channel,
    // between ticks (at once when the render is stopped or held).
    void ResetInstrumentVoices(void* instrument);
    // Kernel reset with the flags of opcode 0x10C.
    void KernelReset(uint32_t flags);

    // Channel instrument slots and instrument stacks (EngineKernelChannels.cpp). Results follow
    // the engine-control opcodes: the attach gives -1 for a single instrument put into
    // an empty slot as well as for a refusal; AttachSucceeded tells them apart.
    int32_t AttachToChannel(void* instrument, uint32_t port, uint32_t channel, bool attach);
    bool AttachSucceeded() const { return m_lastAttachGood; }
    int32_t SetChannelInstrument(void* instrument, uint32_t port, uint32_t channel);
    int32_t RemoveInstrumentEverywhere(void* instrument);
    void RemoveFromStacks(void* instrument);
    int32_t RemoveStack(tStackHead* head, uint32_t number);
    uint32_t GetStackMemberCount(const tStackHead* head) const;
    uint32_t StackMemberValue(tStackHead* head, void* member, uint32_t index, uintptr_t value, bool set);
    uint32_t ReadStackMemberValues(tStackHead* head, void* member, uint32_t* values) const;
    void RecheckInsertRouting(void* target);
    bool IsStackHead(const void* p) const;
    bool IsOpenInstrument(const void* p) const;
    bool IsPortBlock(const void* p) const;
    tStackMember* FindMember(const tStackHead* head, const void* instrument) const;
    // The instrument, region and dimension-region opcodes; false for any other opcode.
    bool InstrumentControl(uint32_t opcode, const uintptr_t* args, int argCount, void* result);
    bool IsOpenDimRegion(const void* p) const;
    // The MIDI-rule opcodes (0x3000 to 0x3009, EngineKernelRules.cpp).
    void RuleControl(uint32_t opcode, const uintptr_t* args, int argCount, void* result);
    // The rule storage of an open instrument, stack head or port (its index in `port`);
    // an empty view for anything else.
    CRuleStorage RuleStorageOf(void* target, uint32_t* port);

    // What the kernel owns and the engine block points at for the lower folders: the
    // stack heads, the render tick's stages and the voice kernels' state. The voice
    // mixer and the MIDI processor, made with the kernel, are the block's pVoiceMixer
    // and pMidiProcessor.
    tStackHead StackHeads[kStackHeads];
    tVoiceStages Stages;
    tVoiceKernelState KernelState; // this engine's kernel scratch and noise register

private:
    CVoiceMixer* Mixer() const { return m_engine->pVoiceMixer; }
    CMidiProcessor* Processor() const { return m_engine->pMidiProcessor; }
    void RenderVoices(uint32_t phase);
    void LinkHostPort(uint32_t index, uint32_t op);
    bool AddMember(tStackHead* head, void* instrument, int32_t order, bool own, uint8_t strip);
    void CollapseStack(tStackHead* head, tStackMember* last);
    void TellInstrumentOnChannel(void* instrument, uint32_t port, uint32_t channel);
    void FreeStackRules(tStackHead* head);
    bool AddRule(CRuleStorage& rules, uint32_t code, const uint8_t* data, uint32_t length);
    bool RemoveRule(CRuleStorage& rules, uint32_t code);
    bool RuleData(CRuleStorage& rules, void* target, uint32_t code, uint8_t* buffer, uint32_t length,
                  bool write);
    void SwapRules(CRuleStorage& rules, uint32_t codeB, uint32_t codeA, void* result);
    static void SaveRules(const CRuleStorage& rules, uint8_t* out);
    uint32_t RestoreRules(CRuleStorage& rules, void* target, uint32_t port, const uint8_t* data,
                          uint32_t size, const uint16_t* channelMasks, const uint8_t* ruleMasks);
    void WaitForMidiReaders();

    tLumoraEngine* m_engine;
    bool m_lastAttachGood = false;
};

// The render kernels' layout descriptor (words 1, 2, 5, 6, 7 and 9 are checked against
// the records they share with the engine) and the check the start-up makes.
constexpr int kLayoutDescriptorWords = 10;
void GetRenderLayoutDescriptor(uint32_t descriptor[kLayoutDescriptorWords]);
bool RenderLayoutMatches(const uint32_t descriptor[kLayoutDescriptorWords]);
