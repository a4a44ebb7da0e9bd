#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/stream/StreamAccess.h"

#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/base/AlignedAlloc.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/core/midi/ControllerBindings.h"
#include "engine/core/base/EngineCommands.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/note/NoteHandler.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/base/StreamWindow.h"
#include "engine/core/midi/MidiRules.h"
#include "engine/core/midi/PerformanceRules.h"
#include "engine/core/midi/Portamento.h"
#include "engine/core/midi/RuleHeader.h"
#include "engine/core/voice/LiveVoices.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/core/voice/VoiceRenderPass.h"
#include "engine/core/voice/VoiceTable.h"

namespace {

// The MIDI processor's entry for one record of a block; a kernel without a processor
// takes the record and does nothing with it.
bool ProcessorMessage(tLumoraEngine* e, const tMidiEventRecord* rec)
{
    CMidiProcessor* processor = e->pMidiProcessor;
    return processor ? processor->TryProcessMessageNow(rec) : true;
}

void Store32(void* result, uint32_t value)
{
    if (result)
        *static_cast<uint32_t*>(result) = value;
}

} // namespace

CEngineKernel::CEngineKernel(tLumoraEngine* engine) : m_engine(engine)
{
    memset(StackHeads, 0, sizeof(StackHeads));
    // The words the lower folders share with the kernel start afresh with it.
    engine->pStackHeads = StackHeads;
    engine->pVoiceMixer = nullptr;
    engine->pMidiProcessor = nullptr;
    engine->pEffectRecords = nullptr;
    engine->pVoiceStages = &Stages;
    engine->pKernelState = &KernelState;
    engine->lBoundLinks = 0;
    engine->lNoteOnsDropped = 0;
    engine->lDiskStop = 0;
    engine->lRenderHolds = 0;
    engine->dwRenderThread = 0;
    Stages = tVoiceStages{};
    Stages.pfnAdvanceStream = CStreamAccess::AdvanceStream;
    Stages.pfnAwaitBlockData = CStreamAccess::AwaitBlockData;
    Stages.pfnProcessMessageNow = ProcessorMessage;
    InitVoiceKernelState(&KernelState);
    InstallVoiceRenderStages(&Stages);
    Stages.pfnExpressionStep = UpdateVoiceExpression; // glides and the expression filter's source
    for (uint32_t i = 0; i < uint32_t(kStackHeads); ++i) {
        StackHeads[i].dwNumber = i;
        for (tRuleHeader& h : StackHeads[i].RuleHeaders)
            h.dwRuleWord = kRuleHeaderEmpty;
    }
    CVoiceMixer* mixer = new (std::nothrow) CVoiceMixer(engine);
    if (mixer && !mixer->IsValid()) {
        delete mixer;
        mixer = nullptr;
    }
    // Without a processor the kernel counts as having no memory (the mixer's check).
    CMidiProcessor* processor = new (std::nothrow) CMidiProcessor(engine);
    if (processor) {
        InstallNoteHooks(processor);
        InstallRuleHooks(processor);
    } else {
        delete mixer;
        mixer = nullptr;
    }
    engine->pVoiceMixer = mixer;
    engine->pEffectRecords = mixer;
    engine->pMidiProcessor = processor;
}

CEngineKernel::~CEngineKernel()
{
    if (m_engine->pStackHeads == StackHeads)
        m_engine->pStackHeads = nullptr;
    for (tStackHead& head : StackHeads) {
        while (head.pFirst) {
            tStackMember* next = head.pFirst->pNext;
            delete head.pFirst;
            head.pFirst = next;
        }
        for (tRuleHeader& h : head.RuleHeaders)
            FreeRuleHeaderData(&h);
    }
    delete m_engine->pMidiProcessor;
    m_engine->pMidiProcessor = nullptr;
    // The mixer's instances go with it; the built-in effects' tables they read after them.
    tQfxAlgorithmTables* tables = m_engine->pVoiceMixer ? m_engine->pVoiceMixer->pQfxTables : nullptr;
    delete m_engine->pVoiceMixer;
    FreeBuiltinQfxTables(tables);
    m_engine->pVoiceMixer = nullptr;
    m_engine->pEffectRecords = nullptr;
    if (m_engine->pVoiceStages == &Stages)
        m_engine->pVoiceStages = nullptr;
    if (m_engine->pKernelState == &KernelState)
        m_engine->pKernelState = nullptr;
}

void CEngineKernel::Control(uint32_t opcode, const uintptr_t* args, int argCount, void* result)
{
    auto arg = [&](int i) -> uintptr_t { return i < argCount ? args[i] : 0; };
    tLumoraEngine* e = m_engine;
    switch (opcode) {
    case kCtlHostPortLink:
        LinkHostPort(uint32_t(arg(0)), uint32_t(arg(1)));
        break;
    case kCtlInitialise:
        Initialise();
        break;
    case kCtlAllocItem:
        if (result && arg(0) <= uint32_t(kLargeItemBytes))
            Store32(result, uint32_t(AllocEngineItem(e, uint32_t(arg(0)))));
        break;
    case kCtlFreeItem:
        if (int32_t(arg(0)) != -1)
            FreeEngineItem(e, int32_t(arg(0)));
        break;
    case kCtlPushEvent:
        PushEngineEvent(e, kEngineEventResetVoices, uint32_t(arg(0)), uint32_t(arg(1)), uint32_t(arg(2)),
                        reinterpret_cast<void*>(arg(3)));
        break;
    case kCtlBindController:
        if (result)
            Store32(result,
                    uint32_t(BindController(e, reinterpret_cast<tParamSlot*>(arg(0)), uint32_t(arg(1)),
                                            uint32_t(arg(2)), uint32_t(arg(3)), false)));
        break;
    case kCtlBindController2:
        Store32(result, uint32_t(BindController(e, reinterpret_cast<tParamSlot*>(arg(0)), uint32_t(arg(1)),
                                                uint32_t(arg(2)), uint32_t(arg(3)), true, (arg(7) & 0x8) != 0,
                                                uint32_t(arg(4)), uint32_t(arg(5)), uint32_t(arg(6)))));
        break;
    case kCtlUnbindController:
        Store32(result, uint32_t(UnbindController(e, reinterpret_cast<tParamSlot*>(arg(0)))));
        break;
    case kCtlIsBound: {
        const int bound = IsControllerBound(e, reinterpret_cast<tParamSlot*>(arg(0)));
        if (bound >= 0)
            Store32(result, uint32_t(bound));
        break;
    }
    case kCtlNonNull:
        if (arg(0))
            Store32(result, 1);
        break;
    case kCtlProcessMidi:
        ProcessMessageNow(reinterpret_cast<const tMidiEventRecord*>(arg(0)));
        Store32(result, 0);
        break;
    case kCtlRemoveInstrument:
        Store32(result, uint32_t(RemoveInstrumentEverywhere(reinterpret_cast<void*>(arg(0)))));
        break;
    case kCtlSetChannelInstrument:
        Store32(result, uint32_t(SetChannelInstrument(reinterpret_cast<void*>(arg(0)), uint32_t(arg(1)),
                                                      uint32_t(arg(2)))));
        break;
    case kCtlStoredControllers:
        ApplyStoredControllers(reinterpret_cast<void*>(arg(0)), uint32_t(arg(1)), uint32_t(arg(2)));
        break;
    case kCtlAttach:
        Store32(result, uint32_t(AttachToChannel(reinterpret_cast<void*>(arg(0)), uint32_t(arg(1)),
                                                 uint32_t(arg(2)), arg(3) != 0)));
        break;
    case kCtlStackCount:
        if (result && IsStackHead(reinterpret_cast<void*>(arg(0))))
            Store32(result, GetStackMemberCount(reinterpret_cast<tStackHead*>(arg(0))));
        break;
    case kCtlStackValue:
        Store32(result,
                StackMemberValue(reinterpret_cast<tStackHead*>(arg(0)), reinterpret_cast<void*>(arg(1)),
                                 uint32_t(arg(2)), arg(3), arg(4) != 0));
        break;
    case kCtlStackValues:
        Store32(result,
                ReadStackMemberValues(reinterpret_cast<tStackHead*>(arg(0)), reinterpret_cast<void*>(arg(1)),
                                      reinterpret_cast<uint32_t*>(arg(2))));
        break;
    case kCtlRemoveStack:
        Store32(result, uint32_t(RemoveStack(reinterpret_cast<tStackHead*>(arg(0)), uint32_t(arg(1)))));
        break;
    case kCtlKernelReset:
        KernelReset(uint32_t(arg(0)));
        break;
    case kCtlRenderHold:
        if (arg(0)) {
            if (e->wRenderHold == 0)
                e->wRenderHold = 1;
        } else {
            e->wRenderHold = 0;
        }
        Store32(result, e->wRenderHold);
        break;
    case kCtlKernelAddress:
        // One address space: the kernel-side address is the address itself.
        if (arg(0) && arg(1) && result)
            *static_cast<void**>(result) = ToKernelAddress(reinterpret_cast<void*>(arg(0)));
        break;
    case kCtlTakeInstrumentId:
        if (!result)
            break;
        if (arg(0)) {
            uint32_t id = 128;
            for (uint32_t i = 0; i < 128; ++i) {
                if (!(e->bInstrumentIds[i] & 0x80)) {
                    e->bInstrumentIds[i] |= 0x83;
                    id = i;
                    break;
                }
            }
            Store32(result, id);
        } else {
            const uint32_t id = *static_cast<uint32_t*>(result);
            if (id < 128)
                e->bInstrumentIds[id] = 0;
        }
        break;
    case kCtlClearIdBits:
        if (arg(0) < 128)
            e->bInstrumentIds[arg(0)] &= uint8_t(~0x3);
        break;
    case kCtlOrIdBits:
        for (uint8_t& id : e->bInstrumentIds)
            if (id & 0x80)
                id |= uint8_t(arg(0));
        break;
    default:
        // 0x108, 0x10E, 0x114, 0x116 and the opcodes no family handles do nothing.
        if ((opcode & 0xFF00u) == 0x3000u) {
            RuleControl(opcode, args, argCount, result);
            break;
        }
        if (Mixer() && Mixer()->InsertControl(opcode, args, argCount, result))
            break;
        InstrumentControl(opcode, args, argCount, result);
        break;
    }
}

void CEngineKernel::Initialise()
{
    if (Mixer()) {
        RegisterBuiltinQfxEffects(Mixer());
        Mixer()->Initialize();
    }
    KernelReset(0xFFFFFFFFu);
}

void CEngineKernel::ProcessMessageNow(const tMidiEventRecord* record)
{
    if (record && Processor())
        Processor()->ProcessMessageNow(record);
}

void CEngineKernel::ApplyStoredControllers(void* instrument, uint32_t port, uint32_t channel)
{
    if (Processor())
        Processor()->ApplyStoredControllers(instrument, port, channel);
}

void CEngineKernel::LinkHostPort(uint32_t index, uint32_t op)
{
    tLumoraEngine* e = m_engine;
    if (index >= uint32_t(kHostPorts) || (op != 4 && op != 5))
        return;
    tHostPortRecord* port = &e->HostPorts[index];
    tHostPortRecord** head = (port->dwFlags & kPortDriverSide)   ? &e->pTapList
                             : (port->dwFlags & kPortOutput)     ? &e->pHostOutList
                             : (port->dwFlags & kPortEffectRing) ? &e->pFxRingList
                                                                 : nullptr;
    if (!head)
        return;
    // Unlink first in both cases: a port is never on its list twice, so a repeated
    // link cannot make the render's walk run in a circle.
    for (tHostPortRecord** p = head; *p; p = &(*p)->pNextPort) {
        if (*p == port) {
            *p = port->pNextPort;
            break;
        }
    }
    port->pNextPort = nullptr;
    if (op == 5)
        return;
    tHostPortRecord** tail = head;
    while (*tail)
        tail = &(*tail)->pNextPort;
    // The entry is complete (link cleared) before the render can reach it.
    MemoryBarrier();
    *tail = port;
}

// ---------------------------------------------------------------------------------
// Render tick

uint32_t CEngineKernel::RenderTick(uint32_t position, uint32_t samples)
{
    tLumoraEngine* e = m_engine;
    if (!(e->dwStateFlags & kStateRunning) || !Mixer())
        return position;
    CRenderScope scope(e);
    const uint32_t shift = e->dwBlockShift < 31 ? e->dwBlockShift : 31;
    const uint32_t blocks = (samples / kBlockSamples) >> shift;
    InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwStateFlags),
                   LONG(~(kStateMixerEnd | kStateNeedStreamData)));

    RunQueuedEvents();
    if (RenderHeld(e))
        return position;

    // Work other threads handed over runs first, between ticks as it were.
    if (Processor()) {
        Processor()->RunPostedJobs();
        Processor()->DrainMidiRings();
    }
    Stages.pfnPrepareVoiceBlock(e, blocks);
    for (uint32_t n = 0; n < blocks; ++n) {
        ProcessBlockEvents();
        // Offline, the block waits for the disk's data instead of playing silence.
        if (e->lOfflineRender && Stages.pfnAwaitBlockData)
            Stages.pfnAwaitBlockData(e);
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateRenderingBlock));
        Mixer()->BeginBlock();
        RenderVoices(0);
        if (e->wActiveVoices > e->dwPeakVoices)
            e->dwPeakVoices = e->wActiveVoices;
        position = Mixer()->EndBlock(position);
        InterlockedAnd(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(~kStateRenderingBlock));
    }
    return position;
}

void CEngineKernel::RenderVoices(uint32_t phase)
{
    tLumoraEngine* e = m_engine;
    tVoiceRecord* table = e->pVoiceTable;
    if (!table) {
        e->wActiveVoices = 0;
        return;
    }
    CVoiceMixer* mixer = Mixer();
    const uint32_t count = e->wVoiceCount < e->dwVoiceTableCount ? e->wVoiceCount : e->dwVoiceTableCount;
    const uint32_t ringPos = mixer->dwRingPos & kBusRingMask;
    // The count of voices played and the request for stream data are written to the
    // engine block once, after the walk: the disk worker reads that block's first line
    // while it plans refills, and a write for every voice would pull the line back and
    // forth between the two cores for every voice.
    uint32_t active = 0;
    bool needData = false;
    tLiveVoices* lookList = e->lOfflineRender ? e->pLiveVoices : nullptr;
    uint32_t look = 0;
    // The records that may sound, in table order: the same voices in the same order as a
    // walk over the whole table, at the cost of the voices playing.
    ForLiveVoices(e, count, [&](uint32_t i) {
        tVoiceRecord* v = &table[i];
        if (v->wState == int16_t(kVoiceFree)) {
            DropFreeVoice(e, i);
            return;
        }
        if (v->dwExpressionFlags && Stages.pfnExpressionStep)
            Stages.pfnExpressionStep(e, v);
        uint32_t voicePhase = phase;
        const uint32_t start = Stages.pfnStepVoiceControls(e, v, &voicePhase);
        if (v->wState == int16_t(kVoiceFree)) {
            DropFreeVoice(e, i);
            return;
        }

        ++active;
        // The voice's strip record and the one after it (the pair's second channel)
        // count as played into.
        const uintptr_t strip = reinterpret_cast<uintptr_t>(v->pStrip);
        const uintptr_t first = reinterpret_cast<uintptr_t>(&e->Strips[0]);
        if (strip >= first && strip < reinterpret_cast<uintptr_t>(&e->Strips[kInputStrips - 1]) &&
            (strip - first) % sizeof(tStripRecord) == 0) {
            tStripRecord* rec = reinterpret_cast<tStripRecord*>(strip);
            rec[0].bActive = 1;
            rec[1].bActive = 1;
        }
        v->dwSamplesPlayed += uint32_t((uint64_t(v->dwPitchRate) * 32 + 1024) >> 11);

        // A bus offset must leave room for the channels the voice writes.
        const uint32_t code = v->wRenderCode;
        uint8_t* bus = VoiceBusHasRoom(*v) ? mixer->pStripBus + v->dwBusOffset : nullptr;
        uint32_t readPos = start;
        if (bus) {
            if (code == kRenderCodePanned)
                readPos = Stages.pfnRenderVoice(e, ringPos, start, v, bus, voicePhase, 1);
            else if (code == kRenderCodeLeft)
                readPos = Stages.pfnRenderVoice(e, ringPos, start, v, bus, voicePhase, 0);
            else if (code == kRenderCodeRight)
                readPos = Stages.pfnRenderVoice(e, ringPos, start, v, bus + kBusChannelBytes, voicePhase, 0);

            const int32_t s = *reinterpret_cast<const int32_t*>(bus + ringPos);
            v->dwMeterSum += uint32_t(std::abs(int64_t(s)) >> 10);
            if (++v->dwMeterCount >= 192) {
                v->dwMeterLevel = v->dwMeterSum;
                v->dwMeterSum = 0;
                v->dwMeterCount = 0;
            }
        }
        Stages.pfnAdvanceStream(e, v, readPos, voicePhase);
        // A voice that refills a segment at a time has only the one ahead of the segment
        // it plays: it asks as soon as it owes one.
        needData = needData || (v->wVoiceFlags & kVfNew) ||
                   v->wEmptySegments >= ((v->wVoiceFlags & kVfDoubleSegment) ? 2 : 1);
        // Offline, the next block looks only at the voices that may run short.
        if (lookList && v->wState != int16_t(kVoiceFree) && VoiceMayRunShort(*v)) {
            if (look < kOfflineLookSlots)
                lookList->wOfflineLook[look] = uint16_t(i);
            ++look;
        }
    });
    if (lookList)
        lookList->dwOfflineLookCount = look <= kOfflineLookSlots ? look : kOfflineLookAll;
    e->wActiveVoices = uint16_t(active);
    if (needData)
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateNeedStreamData));
}

void CEngineKernel::ProcessBlockEvents()
{
    tLumoraEngine* e = m_engine;
    // Host records carry the sample clock at which they are due, so a record left in the
    // ring keeps its time however the host cuts its blocks. A record is due when that
    // time falls before the end of this block; the clock wraps, so the two are compared
    // by their difference, and a time already passed is due at once.
    const uint32_t blockEnd = e->dwSampleClock + kBlockSamples;
    tMidiRing& host = e->HostMidiRing;
    uint32_t waiting = RingWaiting(host.dwWrite, host.dwRead);
    MemoryBarrier();
    while (waiting--) {
        const tMidiEventRecord& rec = host.Records[host.dwRead & kRingMask];
        if (int32_t(rec.dwTime - blockEnd) >= 0)
            break;
        const tMidiEventRecord copy = rec;
        // Taken only when the processor was free: otherwise it waits for the next block.
        if (!Stages.pfnProcessMessageNow(e, &copy))
            return;
        host.dwRead = (host.dwRead + 1) & kRingMask;
        ++e->dwHostMidiTaken;
    }

    tMidiRing& messages = e->MessageRing;
    waiting = RingWaiting(messages.dwWrite, messages.dwRead);
    MemoryBarrier();
    while (waiting--) {
        const tMidiEventRecord copy = messages.Records[messages.dwRead & kRingMask];
        if (!Stages.pfnProcessMessageNow(e, &copy))
            return;
        messages.dwRead = (messages.dwRead + 1) & kRingMask;
    }
}

void CEngineKernel::RunQueuedEvents()
{
    tEventRing& ring = m_engine->EventRing;
    // Counted once: an event queued while this runs waits for the next tick.
    uint32_t waiting = RingWaiting(ring.dwWrite, ring.dwRead);
    MemoryBarrier();
    while (waiting--) {
        const tEngineEvent ev = ring.Records[ring.dwRead & kRingMask];
        ring.dwRead = (ring.dwRead + 1) & kRingMask;
        if (ev.dwType == kEngineEventResetVoices)
            HandleEngineEvent(ev.dwKind, ev.dwPort, ev.dwChannel, ev.pInstrument);
    }
}

void CEngineKernel::HandleEngineEvent(uint32_t kind, uint32_t port, uint32_t channel, void* instrument)
{
    tLumoraEngine* e = m_engine;
    tVoiceRecord* table = e->pVoiceTable;
    if (!table || kind > kEventKindInstrument)
        return;
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
        const tVoiceRecord& v = table[i];
        // A free voice plays nothing; resetting it would only rewrite its stream links.
        if (v.wState == int16_t(kVoiceFree))
            continue;
        if (v.wChannel != channel || v.wPort != port)
            continue;
        if (kind == kEventKindInstrument && v.pInstrument != instrument)
            continue;
        ResetVoice(i);
    }
}

void CEngineKernel::ResetInstrumentVoices(void* instrument)
{
    if (!instrument)
        return;
    auto reset = [](CMidiProcessor* p, void* context) {
        tLumoraEngine* e = p->GetEngine();
        tVoiceRecord* table = e->pVoiceTable;
        for (uint32_t i = 0; table && i < e->dwVoiceTableCount; ++i)
            if (table[i].wState != int16_t(kVoiceFree) && table[i].pInstrument == context)
                e->pKernel->ResetVoice(i);
    };
    if (Processor())
        Processor()->RunJob(reset, instrument);
}

void CEngineKernel::ResetVoice(uint32_t index)
{
    // A mono rule of the voice's instrument forgets the line it was following.
    if (m_engine->pVoiceTable && index < m_engine->dwVoiceTableCount &&
        m_engine->pVoiceTable[index].wState != int16_t(kVoiceFree))
        ResetInstrumentMonoState(m_engine->pVoiceTable[index].pInstrument);
    ResetVoiceRecord(m_engine, index);
}

void CEngineKernel::KernelReset(uint32_t flags)
{
    tLumoraEngine* e = m_engine;
    if (flags & 0xFFFF0000u) {
        e->dwPeakVoices = 0;
        e->dwRenderCyclesAvg = e->dwRenderCyclesAvg2 = 0;
        e->qwCycleSum[0] = e->qwCycleSum[1] = 0;
        e->dwRenderCountdown = 8;
        HandleEngineEvent(kEventKindPortChannel, 0, 0, nullptr);
        e->wVoiceLimitHold = 0;
        if (Mixer())
            Mixer()->Reset(flags);
    }
    if ((flags & 0xFFFF) == 0)
        return;
    if (flags != 1)
        HandleEngineEvent(kEventKindPortChannel, 0, 0, nullptr);
    if (flags & 1)
        e->dwPeakVoices = 0;
    if (flags & 2)
        memset(e->MidiMonitor.bKeyVelocity, 0, sizeof(e->MidiMonitor.bKeyVelocity));
    if (Processor())
        Processor()->Reset(flags);
}

bool PushEngineEvent(tLumoraEngine* engine, uint32_t type, uint32_t kind, uint32_t port, uint32_t channel,
                     void* instrument)
{
    while (InterlockedCompareExchange(&engine->lEventRingLock, 1, 0) != 0)
        Sleep(0);
    tEventRing& ring = engine->EventRing;
    const uint32_t write = ring.dwWrite & kRingMask;
    const uint32_t next = (write + 1) & kRingMask;
    bool queued = false;
    if (next == ring.dwRead) {
        InterlockedIncrement(&engine->lEventRingDropped);
    } else {
        tEngineEvent& slot = ring.Records[write];
        slot.dwType = type;
        slot.dwKind = kind;
        slot.dwPort = port;
        slot.dwChannel = channel;
        slot.pInstrument = instrument;
        slot.dwReserved = 0;
        // The record is complete before the reader can see it.
        MemoryBarrier();
        ring.dwWrite = next;
        queued = true;
    }
    InterlockedExchange(&engine->lEventRingLock, 0);
    return queued;
}

namespace {
PFN_ENGINE_CONTROL_WATCH g_pfnControlWatch = nullptr;
void* g_pControlWatchContext = nullptr;
} // namespace

void SetEngineControlWatch(PFN_ENGINE_CONTROL_WATCH watch, void* context)
{
    g_pControlWatchContext = context;
    g_pfnControlWatch = watch;
}

int EngineControlV(tLumoraEngine* engine, uint32_t opcode, void* result, const uintptr_t* args, int argCount)
{
    if (PFN_ENGINE_CONTROL_WATCH watch = g_pfnControlWatch)
        watch(g_pControlWatchContext, engine, opcode, result, args, argCount);
    if (engine && engine->pKernel)
        engine->pKernel->Control(opcode, args, argCount, result);
    return 1;
}

void EngineCoreCallV(tLumoraEngine* engine, uint32_t opcode, void* result, const uintptr_t* args,
                     int argCount)
{
    if (engine && engine->pKernel)
        engine->pKernel->Control(opcode, args, argCount, result);
}

void GetRenderLayoutDescriptor(uint32_t d[kLayoutDescriptorWords])
{
    // Word 0 is unused here; the kernels' own descriptor follows it.
    memset(d, 0, kLayoutDescriptorWords * sizeof(uint32_t));
    GetDspLayout(d + 1);
}

bool RenderLayoutMatches(const uint32_t d[kLayoutDescriptorWords])
{
    return DspLayoutMatches(d + 1);
}
