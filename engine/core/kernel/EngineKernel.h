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

#include "engine/core/kernel/EngineRecords.h"
#include "engine/core/dsp/VoiceKernels.h"

class CVoiceMixer;
class CMidiProcessor;
class CRuleStorage;

// Member of an instrument stack: a node of the head's singly linked list. The eight
// member values: 0 flags (bit 0 enabled, bit 1 plays into the insert pair of value 4),
// 1 volume, 2 pan, 3 fine tune, 4 strip pair, 5 transpose, 6 mute, 7 solo.
struct tStackMember
{
    tStackMember* pNext;
    void* pInstrument;
    uint32_t dwValues[8];
    int32_t lOrder;
};
VXI_ASSERT_I686(sizeof(tStackMember) == 44, "stack member");

enum : uint32_t
{
    kMemberEnabled = 0x1,
    kMemberOwnStrip = 0x2,
    kMemberFlags = 0,
    kMemberVolume = 1,
    kMemberPan = 2,
    kMemberFine = 3,
    kMemberStrip = 4,
    kMemberTranspose = 5,
    kMemberMute = 6,
    kMemberSolo = 7,
};

// Stack head: free while its list is empty.
struct tStackHead
{
    tStackMember* pFirst;
    uint32_t dwNumber; // 0..127; the stack's program number
    tRuleHeader RuleHeaders[4];
};
VXI_ASSERT_I686(sizeof(tStackHead) == 72, "stack head");
constexpr int kStackHeads = 128;

// Engine-control opcodes handled here.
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
    // Instruments, regions and dimension regions (InstrumentControl.cpp).
    kCtlFindByProgram = 0x107,     // a0 bank, a1 program; out the open instrument
    kCtlFindById = 0x111,          // a0 16-byte id; out the open instrument or null
    kCtlPreviewInfo = 0x1800,      // a0 instrument, a1 276-byte info record
    kCtlPreviewControl = 0x1801,   // a0 instrument
    kCtlPreviewParams = 0x1802,    // a0 instrument, a1 region index, a2 mode
    kCtlNotifyWindow = 0x1803,     // a0 instrument, a1 value, a2 window; out 1/0
    kCtlPreviewSounding = 0x1804,  // a0 instrument; out 1 when its first voice sounds
    kCtlPreviewTrigger = 0x1805,   // a0 instrument; out 0 (the note test's empty code)
    kCtlInstrumentRecord = 0x2000, // a0 instrument or stack head; out the record copy
    kCtlListCount = 0x2001,        // out instruments + non-empty stacks
    kCtlList = 0x2002,             // out array of instruments, then stack heads
    kCtlStackMembers = 0x2003,     // a0 stack head; out array of member instruments
    kCtlDimensionDefs = 0x2007,    // a0 instrument, a1 8,192-byte destination, a2 0
    kCtlZoneLimits = 0x2008,       // a0 instrument, a1 dimension, a2 destination
    kCtlKeyMap = 0x2009,           // a0 instrument, a1 key map, a2 controller map, a3 0
    kCtlSetProgram = 0x200A,       // a0 instrument, a1 bank, a2 program
    kCtlSetName = 0x200B,          // a0 instrument, a1 256-byte name
    kCtlLoopRecord = 0x2800,       // a0 dimension region, a1 loop record, a2 set; out 1/0
};

// The stages of the render tick that a benchmark or test may put its own function in
// place of, to watch or skip one. The kernel starts with the engine's own: the voice
// render pass (InstallVoiceRenderStages), the stream bookkeeping and the MIDI processor.
struct tVoiceStages
{
    // Once per tick, before the first block.
    void (*pfnPrepareVoiceBlock)(tLumoraEngine* e, uint32_t blocks);
    // Dynamic Expression Filter step of a voice with expression flags, before its
    // control step; null runs none.
    void (*pfnExpressionStep)(tLumoraEngine* e, tVoiceRecord* v);
    // Control step of one block: returns the start offset; may free the voice.
    uint32_t (*pfnStepVoiceControls)(tLumoraEngine* e, tVoiceRecord* v, uint32_t* phase);
    // Adds one block of the voice into `bus` (mode 1 panned into the pair, 0 into one
    // channel); returns the read position.
    uint32_t (*pfnRenderVoice)(tLumoraEngine* e, uint32_t ringPos, uint32_t start, tVoiceRecord* v,
                               uint8_t* bus, uint32_t phase, int mode);
    void (*pfnAdvanceStream)(tLumoraEngine* e, tVoiceRecord* v, uint32_t readPos, uint32_t phase);
    // The MIDI processor's entry: takes one record; false leaves it in its ring for a
    // later block (the processor was busy with a record from another thread).
    bool (*pfnProcessMessageNow)(tLumoraEngine* e, const tMidiEventRecord* rec);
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

    // Channel instrument slots and instrument stacks (ChannelSlots.cpp). Results follow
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
    static uint8_t ModeRuleValue(const void* instrument, uint32_t key);
    // The MIDI-rule opcodes (0x3000 to 0x3009, RuleControl.cpp).
    void RuleControl(uint32_t opcode, const uintptr_t* args, int argCount, void* result);
    // The rule storage of an open instrument, stack head or port (its index in `port`);
    // an empty view for anything else.
    CRuleStorage RuleStorageOf(void* target, uint32_t* port);

    tStackHead StackHeads[kStackHeads];
    CMidiProcessor* pMidiProcessor; // made with the kernel; null when it had no memory
    CVoiceMixer* pVoiceMixer;       // made with the kernel; null when it had no memory
    tVoiceStages Stages;
    tVoiceKernelState KernelState;  // this engine's kernel scratch and noise register
    volatile LONG lBoundLinks = 0;  // links the controller binds made into their chains
    volatile LONG lRenderHolds = 0; // threads holding the render for a moment (CRenderHold)
    // Note-ons the engine could not play: refused by a full ring, dropped while MIDI was
    // paused, or discarded when a reset emptied the rings.
    volatile LONG lNoteOnsDropped = 0;
    // The disk worker's stop, a word of its own: the render's refill requests share the
    // command word and must not be able to overwrite a stop.
    volatile LONG lDiskStop = 0;
    volatile DWORD dwRenderThread = 0; // the thread inside a render, 0 outside

private:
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

// Test seam: a watch sees every engine-control call, with its opcode, result pointer
// and words, before the kernel runs it, and may store an answer through the result
// pointer. One watch per process; null removes it.
typedef void (*PFN_ENGINE_CONTROL_WATCH)(void* context, tLumoraEngine* engine, uint32_t opcode, void* result,
                                         const uintptr_t* args, int argCount);
void SetEngineControlWatch(PFN_ENGINE_CONTROL_WATCH watch, void* context);

// The render kernels' layout descriptor (words 1, 2, 5, 6, 7 and 9 are checked against
// the records they share with the engine) and the check the start-up makes.
constexpr int kLayoutDescriptorWords = 10;
void GetRenderLayoutDescriptor(uint32_t descriptor[kLayoutDescriptorWords]);
bool RenderLayoutMatches(const uint32_t descriptor[kLayoutDescriptorWords]);
