/*
 * Runs engine-control opcodes and passes voice resets from other threads to the audio thread
 * through a ring. PushEngineEvent fills a slot under a spin lock and then moves dwWrite;
 * RunQueuedEvents takes no lock, moves dwRead and hands resets to HandleEngineEvent, which picks
 * the matching voices. KernelReset calls HandleEngineEvent directly, without the ring. The two
 * layout functions at the end must agree on the values shared with the render kernels.
 */
#include "engine/core/EngineKernel.h"

#include <windows.h>
#include <cstring>

#include "engine/core/VoiceTable.h"

CEngineKernel::CEngineKernel(tLumoraEngine* engine)
    : pMidiProcessor(nullptr), pVoiceMixer(nullptr), m_engine(engine)
{
    memset(StackHeads, 0, sizeof(StackHeads));
}

CEngineKernel::~CEngineKernel() = default;

void CEngineKernel::Control(uint32_t opcode, const uintptr_t* args, int argCount, void* result)
{
    // Arguments beyond argCount read as 0, so a short list is not read past its end.
    auto arg = [&](int i) -> uintptr_t { return i < argCount ? args[i] : 0; };
    switch (opcode) {
    case kCtlInitialise:
        KernelReset(0xFFFFFFFFu);
        break;
    case kCtlPushEvent:
        PushEngineEvent(m_engine, kEngineEventResetVoices, uint32_t(arg(0)), uint32_t(arg(1)),
                        uint32_t(arg(2)), reinterpret_cast<void*>(arg(3)));
        break;
    case kCtlKernelReset:
        KernelReset(uint32_t(arg(0)));
        break;
    default:
        (void)result;
        break;
    }
}

void CEngineKernel::RunQueuedEvents()
{
    tEventRing& ring = m_engine->EventRing;
    // Counted once: an event queued while this runs waits for the next tick.
    uint32_t waiting = RingWaiting(ring.dwWrite, ring.dwRead);
    // Pairs with the barrier in PushEngineEvent: records are read after the dwWrite that published
    // them.
    MemoryBarrier();
    while (waiting--) {
        // A copy, because moving dwRead gives the slot back to the writers before the event is
        // handled.
        const tEngineEvent ev = ring.Records[ring.dwRead & kRingMask];
        ring.dwRead = (ring.dwRead + 1) & kRingMask;
        if (ev.dwType == kEngineEventResetVoices)
            HandleEngineEvent(ev.dwKind, ev.dwPort, ev.dwChannel, ev.pInstrument);
    }
}

// Lower kinds match on port and channel alone; kEventKindInstrument also needs the same instrument
// pointer. A higher kind or a missing voice table resets nothing.
void CEngineKernel::HandleEngineEvent(uint32_t kind, uint32_t port, uint32_t channel,
                                      void* instrument)
{
    tLumoraEngine* e = m_engine;
    tVoiceRecord* table = e->pVoiceTable;
    if (!table || kind > kEventKindInstrument)
        return;
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
        const tVoiceRecord& v = table[i];
        if (v.wChannel != channel || v.wPort != port)
            continue;
        if (kind == kEventKindInstrument && v.pInstrument != instrument)
            continue;
        ResetVoice(i);
    }
}

void CEngineKernel::ResetVoice(uint32_t index)
{
    // The instrument's mono-mode rules return to idle here once rules exist.
    ResetVoiceRecord(m_engine, index);
}

// The two halves of flags act separately. 0xFFFFFFFF runs both, 1 clears just the peak count, 2
// just resets the voices of port 0, channel 0, and 0x10000 returns before the low half.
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
    }
    if ((flags & 0xFFFF) == 0)
        return;
    if (flags != 1)
        HandleEngineEvent(kEventKindPortChannel, 0, 0, nullptr);
    if (flags & 1)
        e->dwPeakVoices = 0;
}

bool PushEngineEvent(tLumoraEngine* engine, uint32_t type, uint32_t kind, uint32_t port,
                     uint32_t channel, void* instrument)
{
    while (InterlockedCompareExchange(&engine->lEventRingLock, 1, 0) != 0)
        Sleep(0);
    tEventRing& ring = engine->EventRing;
    const uint32_t write = ring.dwWrite & kRingMask;
    const uint32_t next = (write + 1) & kRingMask;
    bool queued = false;
    // One slot stays empty, so equal positions mean an empty ring: 8 slots would hold 7 events.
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

int EngineControlV(tLumoraEngine* engine, uint32_t opcode, void* result, const uintptr_t* args,
                   int argCount)
{
    if (engine && engine->pKernel)
        engine->pKernel->Control(opcode, args, argCount, result);
    return 1;
}

void GetRenderLayoutDescriptor(uint32_t d[kLayoutDescriptorWords])
{
    // d is a pointer here, so the size has to come from the word count.
    memset(d, 0, kLayoutDescriptorWords * sizeof(uint32_t));
    d[1] = 8;
    d[2] = 32;
    d[5] = 16;
    d[6] = 20;
    d[7] = uint32_t(sizeof(tStripRecord));
    d[9] = uint32_t(sizeof(tVoiceRecord));
}

// Words 0, 3, 4 and 8 are not compared.
bool RenderLayoutMatches(const uint32_t d[kLayoutDescriptorWords])
{
    return d[1] == 8 && d[2] == 32 && d[5] == 16 && d[6] == 20 &&
           d[7] == sizeof(tStripRecord) && d[9] == sizeof(tVoiceRecord);
}
