/*
 * Runs chains of hosted effects on a thread of its own. Each queue entry ties one ring of the host
 * port table to its effects, and each wake-up through the named event makes one pass over the
 * queue, processing blocks in the ring's own memory. The thread holds the mutex for the whole
 * pass, and callers take it to change the queue or the block size. When a caller's wait runs out,
 * Abandon parks the thread and marks the queued effects failed; later calls then skip the lock,
 * and whatever the thread may still be using stays allocated.
 */
#include "engine/services/fxhost/VstFxThread.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/access/HostPortTable.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "utils/LogFile.h"
#include "utils/Settings.h"

namespace {
// Channel pointers handed to a plug-in: as many as an accepted effect may have.
constexpr int kMaxPluginChannels = 64;
constexpr uint32_t kFloatBytes = 4;

float* NewBlock(uint32_t frames)
{
    // VirtualAlloc hands out zero-filled pages, so a new block starts as silence; null on failure,
    // which AllocBuffers reports.
    auto* block = static_cast<float*>(
        VirtualAlloc(nullptr, frames * kFloatBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    return block;
}

void FreeBlock(float*& block)
{
    // The pointer comes by reference so that it is nulled here: AllocBuffers fills only null
    // pointers, and ProcessQueue takes a null one as not started.
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
    block = nullptr;
}

// Bytes by which `ahead` leads `behind` in a ring of `ringBytes`.
uint32_t Lead(uint32_t ahead, uint32_t behind, uint32_t ringBytes)
{
    // With a ring of 4096 bytes, ahead 1024 and behind 3072 give 1024 + 4096 - 3072 = 2048. Equal
    // positions give 0, never a full ring.
    return ahead >= behind ? ahead - behind : ahead + ringBytes - behind;
}
} // namespace

CVstFxThread::CVstFxThread(CFxPluginManager* manager)
    : m_out{nullptr, nullptr}, m_stop(0), m_thread(nullptr), m_threadId(0),
      m_blockSize(manager ? manager->GetBlockSize(-1) : 256),
      m_sampleRate(int32_t(manager ? manager->GetSampleRate() : 44100)), m_cycles(0), m_samplesPerCycle(0.0f),
      m_manager(manager), m_lock(CreateMutexA(nullptr, FALSE, nullptr)), m_silence(nullptr),
      m_discard(nullptr), m_mono(nullptr), m_abandoned(0), m_passes(0), m_waitLimit(kVstFxWaitDefault),
      m_priority(THREAD_PRIORITY_NORMAL)
{
    ComputeSamplesPerCycle();
}

CVstFxThread::~CVstFxThread()
{
    // Stop comes before the test of m_abandoned because its own wait can run out and set that
    // flag.
    Stop();
    if (m_abandoned)
        return; // the parked thread may still own the lock and use the buffers
    for (tVstQueueEntry* entry : m_queue)
        delete entry;
    m_queue.clear();
    if (m_lock)
        CloseHandle(m_lock);
}

void CVstFxThread::ComputeSamplesPerCycle()
{
    // At 3000 MHz and 48000 samples a second this is 48000 / 3e9 = 0.000016 samples per cycle. A
    // clock setting of 0 leaves 0, for which GetLoad answers 0.
    const uint32_t mhz = ReadSettingDword(SettingId::MHz, 0);
    m_samplesPerCycle = mhz ? float(double(m_sampleRate) / (double(mhz) * 1e6)) : 0.0f;
}

bool CVstFxThread::AllocBuffers()
{
    // Blocks already there are kept at their old size, so a change of m_blockSize has to free them
    // first, as Reconfigure does.
    for (float** block : {&m_out[0], &m_out[1], &m_silence, &m_discard, &m_mono})
        if (!*block)
            *block = NewBlock(m_blockSize);
    return m_out[0] && m_out[1] && m_silence && m_discard && m_mono;
}

void CVstFxThread::FreeBuffers()
{
    for (float** block : {&m_out[0], &m_out[1], &m_silence, &m_discard, &m_mono})
        FreeBlock(*block);
}

bool CVstFxThread::Start()
{
    // A second Start on a running thread answers true. After Abandon m_thread is null, so the
    // answer is false and no new thread is made for this object.
    if (m_thread || m_abandoned || !m_lock)
        return m_thread != nullptr;
    if (!AllocBuffers()) {
        FreeBuffers();
        return false;
    }
    // Cleared before the thread exists; a flag left set by an earlier Stop would end the new
    // thread before its first pass.
    InterlockedExchange(&m_stop, 0);
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, &m_threadId);
    UpdatePriority();
    return m_thread != nullptr;
}

void CVstFxThread::Stop()
{
    if (!m_thread)
        return;
    // The flag goes up before the event is signalled, so the thread finds it set when it wakes.
    InterlockedExchange(&m_stop, 1);
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, kVstFxEventName)) {
        SetEvent(event);
        CloseHandle(event);
    }
    // The thread creates the event first thing; one that has not got that far yet
    // sees the stop flag before its first wait.
    if (WaitForSingleObject(m_thread, m_waitLimit) != WAIT_OBJECT_0) {
        Abandon("stop");
        return;
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
    // Freed only after the wait has shown the thread ended, since a pass writes to these blocks.
    FreeBuffers();
}

void CVstFxThread::Abandon(const char* where)
{
    // The exchange lets the first caller do the parking; later ones find 1 and return.
    if (InterlockedExchange(&m_abandoned, 1))
        return;
    if (m_thread) {
        // The thread stops wherever it is, so a mutex it holds stays held. Clearing m_thread
        // afterwards makes later Stop and UpdatePriority calls return at once.
        SuspendThread(m_thread);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    int hung = 0;
    // Nothing records which effect was running, so each effect in the queue is marked.
    for (tVstQueueEntry* entry : m_queue)
        for (CEffectsPlugin* effect : entry->effects) {
            effect->MarkFailed();
            ++hung;
        }
    LogSystemMessage("VST effects thread did not answer (%s): %d effect(s) dropped.\r\n", where, hung);
}

bool CVstFxThread::Lock()
{
    if (m_abandoned || !m_lock)
        return false;
    const DWORD r = WaitForSingleObject(m_lock, m_waitLimit);
    // WAIT_ABANDONED also gives ownership: the thread that held the mutex ended without releasing
    // it. Both results need a matching Unlock, while after false the caller must not call it.
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED)
        return true;
    Abandon("lock");
    return false;
}

void CVstFxThread::Unlock()
{
    ReleaseMutex(m_lock);
}

tVstQueueEntry* CVstFxThread::FindEntry(int32_t ring)
{
    for (tVstQueueEntry* entry : m_queue)
        if (entry->ring == ring)
            return entry;
    return nullptr;
}

int CVstFxThread::AddEffect(CEffectsPlugin* effect, int32_t ring)
{
    if (!effect || m_abandoned)
        return 0;
    tVstQueueEntry* entry = FindEntry(ring);
    tVstQueueEntry* fresh = nullptr;
    if (!entry) {
        CHostPortTable ports(m_manager ? m_manager->GetEngine() : nullptr);
        tHostPortRecord* port = ports.Entry(ring);
        if (!port)
            return 0;
        fresh = new tVstQueueEntry();
        fresh->ring = ring;
        // This is the port's own pointer array, not a copy of the pointers, so buffers that change
        // when the ring is reopened are seen without touching the entry.
        fresh->buffers = port->pBuffer;
        fresh->state = port;
        entry = fresh;
    }
    // Both insertions can move a vector's storage, which a running pass would be iterating over.
    const bool locked = Lock();
    entry->effects.push_back(effect);
    if (fresh)
        m_queue.push_back(fresh);
    if (locked)
        Unlock();
    UpdatePriority();
    return 1;
}

int CVstFxThread::RemoveEffect(CEffectsPlugin* effect)
{
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        tVstQueueEntry* entry = *it;
        auto at = std::find(entry->effects.begin(), entry->effects.end(), effect);
        if (at == entry->effects.end())
            continue;
        // Getting the lock means that no pass is under way, so once the effect is erased the
        // thread no longer reaches it.
        const bool locked = Lock();
        entry->effects.erase(at);
        const int left = int(entry->effects.size());
        if (left == 0)
            m_queue.erase(it);
        if (locked)
            Unlock();
        // Read after Lock, which may itself have parked the thread; a parked thread can be in the
        // middle of this entry, so the entry is then left allocated.
        if (left == 0 && !m_abandoned)
            delete entry;
        UpdatePriority();
        return left;
    }
    return -1;
}

bool CVstFxThread::IsQueued(const CEffectsPlugin* effect)
{
    for (tVstQueueEntry* entry : m_queue)
        if (std::find(entry->effects.begin(), entry->effects.end(), effect) != entry->effects.end())
            return true;
    return false;
}

void CVstFxThread::RemoveAllEffects()
{
    while (!m_queue.empty()) {
        tVstQueueEntry* entry = m_queue.front();
        if (entry->effects.empty()) {
            m_queue.erase(m_queue.begin());
            if (!m_abandoned)
                delete entry;
            continue;
        }
        CEffectsPlugin* effect = entry->effects.front();
        // The manager's removal may already take the effect off the queue and free the entry, so
        // the entry is not used after this call. The second removal then just answers -1, and the
        // loop starts again from the front.
        if (m_manager)
            m_manager->RemoveEffect(effect);
        // Whatever the manager did, the effect leaves the queue.
        RemoveEffect(effect);
    }
}

void CVstFxThread::Reconfigure()
{
    if (!m_manager || m_abandoned)
        return;
    const uint32_t block = m_manager->GetBlockSize(-1);
    const int32_t rate = int32_t(m_manager->GetSampleRate());
    if (block == m_blockSize && rate == m_sampleRate)
        return;
    // Held across the whole change, so that a pass cannot combine the new block size with old
    // buffers or a half-opened ring.
    const bool locked = Lock();
    m_blockSize = block;
    m_sampleRate = rate;
    CHostPortTable ports(m_manager->GetEngine());
    for (tVstQueueEntry* entry : m_queue) {
        for (CEffectsPlugin* effect : entry->effects) {
            if (effect->IsFailed())
                continue;
            effect->SetBlockSize(block);
            effect->SetSampleRate(uint32_t(rate));
        }
        ports.Control(entry->ring, kPortOpClose, nullptr);
        tHostPortProps props{};
        // Four blocks of 4-byte samples per channel: 256 frames give 4096 bytes and mask 4095.
        // Positions wrap with this mask, so the block size must be a power of two.
        props.dwRingMask = block * 16 - 1;
        props.dwLatency = block;
        ports.SetProperties(entry->ring, kPropRingMask | kPropLatency, &props);
        // Opening sizes the new buffers and resets the positions.
        ports.Control(entry->ring, kPortOpOpen, nullptr);
    }
    // Without a running thread the blocks stay freed and Start allocates them at the new size. A
    // parked thread may still use the old ones, so they are left alone.
    if (!m_abandoned) {
        FreeBuffers();
        if (m_thread)
            AllocBuffers();
    }
    ComputeSamplesPerCycle();
    if (locked)
        Unlock();
}

uint32_t CVstFxThread::GetLoad() const
{
    if (m_samplesPerCycle == 0.0f || m_blockSize == 0)
        return 0;
    // The last pass as a percentage of the cycles in one block's time. With 256 frames and
    // 0.000016 samples per cycle a block lasts 16,000,000 cycles, so a pass of 4,100,000 reports
    // 25. A pass over several blocks can exceed 100.
    return uint32_t(double(m_cycles) * 100.0 / (double(m_blockSize) / double(m_samplesPerCycle)));
}

void CVstFxThread::UpdatePriority()
{
    if (!m_thread)
        return;
    // The old measurement belongs to the queue as it was before, so the load reads 0 until the
    // next pass.
    m_cycles = 0;
    m_priority = m_queue.empty() ? THREAD_PRIORITY_IDLE : THREAD_PRIORITY_TIME_CRITICAL;
    SetThreadPriority(m_thread, m_priority);
}

DWORD WINAPI CVstFxThread::ThreadProc(void* self)
{
    return static_cast<CVstFxThread*>(self)->Run();
}

DWORD CVstFxThread::Run()
{
    tLumoraEngine* engine = m_manager ? m_manager->GetEngine() : nullptr;
    if (!engine)
        return 0;
    // A manual-reset event, found by name from outside; it stays signalled until the loop resets
    // it.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, kVstFxEventName);
    if (!event)
        return 0;
    m_manager->SetEffectsWake(true);
    while (!m_stop) {
        InterlockedOr(reinterpret_cast<volatile LONG*>(&engine->dwStateFlags), LONG(kStateFxThread));
        WaitForSingleObject(event, INFINITE);
        // Reset before the pass, so a signal that arrives during it causes another pass. Several
        // signals before this point merge into one, which still covers all the waiting blocks.
        ResetEvent(event);
        if (m_stop)
            break;
        // Held through the plug-ins' processing, which is why a hung plug-in shows up as a timeout
        // in a caller's Lock.
        if (WaitForSingleObject(m_lock, INFINITE) == WAIT_FAILED)
            break;
        const uint64_t start = __builtin_ia32_rdtsc();
        ProcessQueue();
        m_cycles = int32_t(__builtin_ia32_rdtsc() - start);
        ReleaseMutex(m_lock);
        // Counted after the work, so a caller that sees the count rise knows the pass is over.
        InterlockedIncrement(&m_passes);
    }
    m_manager->SetEffectsWake(false);
    CloseHandle(event);
    return 0;
}

// Takes no lock itself; Run holds the mutex around the call.
void CVstFxThread::ProcessQueue()
{
    if (!m_out[0] || !m_out[1] || !m_silence || !m_discard || !m_mono)
        return; // not started
    const uint32_t blockBytes = m_blockSize * kFloatBytes;
    for (tVstQueueEntry* entry : m_queue) {
        tHostPortRecord* port = entry->state;
        if (!port || !(port->dwFlags & kPortOpen) || !entry->buffers[0])
            continue;
        const uint32_t ringBytes = port->dwRingMask + 1;
        // RunBlock hands out pointers straight into the ring, so a block must never run past its
        // end: the ring has to hold a whole number of blocks.
        if (ringBytes < blockBytes || ringBytes % blockBytes != 0)
            continue;
        // Every block the engine has written and not read back yet runs, oldest first,
        // so that a render of several blocks per wake-up never lets one through dry.
        for (uint32_t n = 0; n < ringBytes / blockBytes; ++n) {
            const uint32_t at = port->dwValue4 & port->dwRingMask;
            const uint32_t read = port->dwValue3 & port->dwRingMask;
            // Latency is in frames, so times 8 is two latencies in bytes. With 256 frames, a
            // 4096-byte ring and both positions at 0, blocks run at 0, 1024 and 2048; at 3072 the
            // lead exceeds 2048 and the loop stops.
            if (Lead(at, read, ringBytes) > uint64_t(port->dwLatency) * 8 || at % blockBytes != 0)
                break;
            RunBlock(*entry, at);
            port->dwValue4 = (at + blockBytes) & port->dwRingMask;
        }
    }
}

void CVstFxThread::RunBlock(tVstQueueEntry& entry, uint32_t offset)
{
    float* channel[2];
    for (int c = 0; c < 2; ++c)
        channel[c] = entry.buffers[c] ? reinterpret_cast<float*>(entry.buffers[c] + offset) : nullptr;
    if (!channel[1]) {
        // A one-channel ring: the second input is a block of scratch.
        memset(m_mono, 0, m_blockSize * kFloatBytes);
        channel[1] = m_mono;
    }
    float* inputs[kMaxPluginChannels];
    float* outputs[kMaxPluginChannels];
    for (CEffectsPlugin* effect : entry.effects) {
        AEffect* vst = effect->GetInstance() ? effect->GetInstance()->GetVstEffect() : nullptr;
        // A skipped effect leaves the channels untouched, so the signal passes on to the next
        // effect unchanged.
        if (!vst || effect->IsFailed() || effect->GetStoredBypass() || !(vst->flags & effFlagsCanReplacing) ||
            !vst->processReplacing)
            continue;
        // Zeroed anew for each effect, since the previous one may have written to its inputs.
        memset(m_silence, 0, m_blockSize * kFloatBytes);
        // All 64 pointers are set whatever counts the effect reports, so a channel past the second
        // meets a real block instead of an uninitialized pointer.
        for (int c = 0; c < kMaxPluginChannels; ++c) {
            inputs[c] = c < 2 ? channel[c] : m_silence;
            outputs[c] = c < 2 ? m_out[c] : m_discard;
        }
        // Outputs are separate from the ring, so an effect does not overwrite input it has yet to
        // read; cleared, so samples it leaves unwritten are silence.
        memset(m_out[0], 0, m_blockSize * kFloatBytes);
        memset(m_out[1], 0, m_blockSize * kFloatBytes);
        vst->processReplacing(vst, inputs, outputs, VstInt32(m_blockSize));
        // An effect with one output replaces the first channel only and the second keeps its
        // input. Results copied back here are the next effect's input.
        const int outs = std::min(std::max(vst->numOutputs, 0), 2);
        for (int c = 0; c < outs; ++c)
            memcpy(channel[c], m_out[c], m_blockSize * kFloatBytes);
    }
}
