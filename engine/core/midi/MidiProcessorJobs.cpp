// Work that threads other than the audio thread hand to the MIDI processor. While the
// render runs, only the audio thread plays messages and changes voices: other threads
// post their work to a job slot, and the tick runs it before its blocks. With the
// render stopped or held, the work runs at once on the calling thread.
#include "engine/core/midi/MidiProcessor.h"

#include "engine/core/base/RenderFence.h"

bool CMidiProcessor::RenderLive() const
{
    return (pEngine->dwStateFlags & kStateRunning) && !RenderHeld(pEngine);
}

void CMidiProcessor::RunHeld(tJobFn job, void* context)
{
    const bool entered = Enter();
    // A tick that began before the render was held or stopped ends before the job runs.
    WaitForRenderFence(pEngine);
    m_inJobBody = true;
    job(this, context);
    m_inJobBody = false;
    Leave(entered);
}

void CMidiProcessor::RunJob(tJobFn job, void* context)
{
    // Work started from inside the processor's own work runs in place.
    if (HeldByThisThread()) {
        const bool body = m_inJobBody;
        m_inJobBody = true;
        job(this, context);
        m_inJobBody = body;
        return;
    }
    if (!RenderLive()) {
        RunHeld(job, context);
        return;
    }
    // A host that has stopped calling the render was seen by an earlier job, and no
    // tick has run since: hold the render and run at once rather than wait again.
    const LONG seq = pEngine->lRenderSeq;
    if (seq == m_lIdleSeq) {
        CRenderHold hold(pEngine);
        RunHeld(job, context);
        return;
    }
    tJob* slot = nullptr;
    while (!slot) {
        for (tJob& j : m_jobs) {
            if (InterlockedCompareExchange(&j.lState, kJobClaimed, kJobFree) == kJobFree) {
                slot = &j;
                break;
            }
        }
        if (!slot)
            Sleep(1);
    }
    slot->pfn = job;
    slot->pContext = context;
    InterlockedExchange(&slot->lState, kJobPosted);
    // A host that stops calling the render leaves the engine running without ticks:
    // after dwTickWaitMs the work is taken back.
    const DWORD start = GetTickCount();
    for (;;) {
        const LONG state = slot->lState;
        if (state == kJobDone)
            break;
        if (state == kJobPosted && (!RenderLive() || GetTickCount() - start > dwTickWaitMs)) {
            // No tick took it: take it back (unless a tick takes it this instant) and
            // run it with the render held.
            if (InterlockedCompareExchange(&slot->lState, kJobClaimed, kJobPosted) == kJobPosted) {
                if (pEngine->lRenderSeq == seq)
                    InterlockedExchange(&m_lIdleSeq, seq);
                CRenderHold hold(pEngine);
                RunHeld(job, context);
                break;
            }
            continue;
        }
        Sleep(state == kJobRunning ? 0 : 1);
    }
    InterlockedExchange(&slot->lState, kJobFree);
}

void CMidiProcessor::RunPostedJobs()
{
    bool any = false;
    for (const tJob& j : m_jobs)
        any = any || j.lState == kJobPosted;
    if (!any || HeldByThisThread() || !TakeBusy())
        return;
    for (tJob& j : m_jobs) {
        if (InterlockedCompareExchange(&j.lState, kJobRunning, kJobPosted) != kJobPosted)
            continue;
        m_inJobBody = true;
        j.pfn(this, j.pContext);
        m_inJobBody = false;
        InterlockedExchange(&j.lState, kJobDone);
    }
    ReleaseBusy();
}

void CMidiProcessor::PlayNow(const tMidiEventRecord* record)
{
    // A paused engine drops the record unless it is marked to pass.
    if ((pEngine->dwHostFlags & kHostFlagMidiPause) && !(record->dwFlags & kMidiEvenPaused)) {
        CountDroppedNoteOn(pEngine, *record);
        return;
    }
    if (record->bPort >= kEnginePorts)
        return;
    // What the message sends in turn is skipped, as before: it does not re-enter.
    const bool body = m_inJobBody;
    m_inJobBody = false;
    Deliver(record);
    m_inJobBody = body;
}

void CMidiProcessor::ProcessMessageNow(const tMidiEventRecord* record)
{
    if (!record)
        return;
    tMidiEventRecord copy = *record;
    if (HeldByThisThread()) {
        // Inside a job the record plays at once; inside a message it is skipped rather
        // than waited for.
        if (m_inJobBody)
            PlayNow(&copy);
        return;
    }
    RunJob(
        [](CMidiProcessor* p, void* context) { p->PlayNow(static_cast<const tMidiEventRecord*>(context)); },
        &copy);
}
