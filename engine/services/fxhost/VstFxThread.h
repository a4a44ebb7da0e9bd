// The thread that runs hosted VST effects. They never run inside the engine's render:
// the engine writes a strip's signal into an effect ring of the host port table and
// reads the processed signal back a ring's latency later; this thread runs each ring's
// chain of effects over every block the engine has written, in place.
//
// A plug-in is outside code and may hang. Every wait on this thread (its lock, its
// end) is bounded: a thread that does not answer in time is parked for good, its
// effects are marked failed and dropped from processing, and nothing that it may still
// touch (its lock, its buffers, the hung instance) is ever freed.
#pragma once

#include <windows.h>
#include <cstdint>
#include <vector>

#include "platform/vst2/VstAbi.h"

class CEffectsPlugin;
class CFxPluginManager;
class CHostPortTable;
struct tHostPortRecord;

// One ring with its chain of effects, in insertion order.
struct tVstQueueEntry
{
    int32_t ring;
    uint8_t** buffers;      // the port entry's two channel buffers
    tHostPortRecord* state; // the port entry: positions, mask and latency
    std::vector<CEffectsPlugin*> effects;
};

constexpr DWORD kVstFxWaitDefault = 5000;
constexpr const char* kVstFxEventName = "XSPLUGIN_VSTPlugins";

class CVstFxThread
{
public:
    explicit CVstFxThread(CFxPluginManager* manager);
    ~CVstFxThread();
    CVstFxThread(const CVstFxThread&) = delete;
    CVstFxThread& operator=(const CVstFxThread&) = delete;

    bool Start();
    // Ends the thread, waiting at most the wait limit; a thread that does not end is
    // parked (see above).
    void Stop();
    bool IsRunning() const { return m_thread != nullptr; }
    // True once the thread was found hung and parked.
    bool IsAbandoned() const { return m_abandoned != 0; }

    // Answers 1 when the ring has an entry (the effect then runs on it).
    int AddEffect(CEffectsPlugin* effect, int32_t ring);
    // Effects left in the effect's entry, or -1 when it was not queued.
    int RemoveEffect(CEffectsPlugin* effect);
    // Every queued effect goes through the manager's removal.
    void RemoveAllEffects();
    bool IsQueued(const CEffectsPlugin* effect);
    int GetEntryCount() const { return int(m_queue.size()); }
    // Block size and sample rate follow the manager's again.
    void Reconfigure();
    uint32_t GetLoad() const;
    void UpdatePriority();
    // The priority last given to the thread (what was asked for; some systems keep
    // their own idea of it).
    int GetPriority() const { return m_priority; }
    uint32_t GetBlockSize() const { return m_blockSize; }
    uint32_t GetSampleRate() const { return uint32_t(m_sampleRate); }
    // Passes run since the start: a caller that signalled the event can tell when the
    // pass it asked for has been made.
    uint32_t GetPassCount() const { return uint32_t(m_passes); }
    // How long a wait on the thread may take before it is taken as hung.
    void SetWaitLimit(DWORD ms) { m_waitLimit = ms; }

    // One pass over the queue (the thread's work after each wake-up).
    void ProcessQueue();

private:
    static DWORD WINAPI ThreadProc(void* self);
    DWORD Run();
    // Bounded: false when the thread holding the lock is hung (it is parked then and
    // the caller goes on alone).
    bool Lock();
    void Unlock();
    void Abandon(const char* where);
    void RunBlock(tVstQueueEntry& entry, uint32_t offset);
    bool AllocBuffers();
    void FreeBuffers();
    void ComputeSamplesPerCycle();
    tVstQueueEntry* FindEntry(int32_t ring);

    float* m_out[2];
    volatile LONG m_stop;
    HANDLE m_thread;
    DWORD m_threadId;
    uint32_t m_blockSize;
    int32_t m_sampleRate;
    int32_t m_cycles;
    float m_samplesPerCycle;
    std::vector<tVstQueueEntry*> m_queue;
    CFxPluginManager* m_manager;
    HANDLE m_lock; // a mutex: its waits can be bounded
    // Stand-ins for channels a ring or an effect lacks: silence in, discarded out.
    float* m_silence;
    float* m_discard;
    float* m_mono; // the second input of a one-channel ring
    volatile LONG m_abandoned;
    volatile LONG m_passes;
    DWORD m_waitLimit;
    int m_priority;
};
