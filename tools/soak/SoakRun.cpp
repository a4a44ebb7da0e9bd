/*
 * Puts one plug-in instance under load from several threads and balances the books afterwards. A
 * render thread plays the host's audio thread with blocks of random size, workers fire weighted
 * random operations, and the calling thread polls for hangs. Two engine hooks count the note-ons
 * that arrive and inspect the voices before they render. The hooks go in before the threads start
 * and come out after the last notes have drained, just before the instance closes. Notes and
 * controllers run freely against everything, while loading, restoring and restarting take turns
 * under one lock.
 */
#include "tools/soak/SoakRun.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/client/VexaUserInterface.h"
#include "plugin/VendorProtocol.h"
#include "plugin/VexaPlugin.h"
#include "plugin/VstEntry.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/soak/ThreadPlace.h"

namespace {

constexpr int kMaxBlock = 512;
// As many as the largest count kOpOutputCount announces, 2 + 2 * 3, so the plug-in is not told of
// more outputs than there are buffers.
constexpr int kBuffers = 8; // output buffers handed to the plug-in
constexpr int kSampleRate = 44100;

// ---- The host ------------------------------------------------------------------------

volatile LONG g_channelCount = 2; // what the stand-alone host answers when asked

// Poses as the stand-alone host: it knows two questions, both passed as text with index 0, and
// answers 0 to whatever else is asked, apart from the version.
VstIntPtr VSTCALLBACK SoakHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        // VST 2.4.
        return 2400;
    case audioMasterVendorSpecific:
        if (index == 0 && ptr != nullptr) {
            const char* q = static_cast<const char*>(ptr);
            if (strcmp(q, kAskStandAlone) == 0)
                return kStandAloneAnswer;
            // Read afresh at each question, so a requery after kOpOutputCount gets the new count.
            if (strcmp(q, kAskChannelCount) == 0)
                return g_channelCount;
        }
        return 0;
    default:
        return 0;
    }
}

// ---- What the engine sees --------------------------------------------------------------

struct tEngineWatch
{
    // The three counters are raised with interlocked adds, because a hook runs on whichever thread
    // calls into the engine.
    volatile LONG64 heard = 0;
    volatile LONG64 checks = 0;
    volatile LONG64 bad = 0;
    // Describes the first bad voice and is written once per run.
    char problem[160] = {};
    // The engine's own functions, called on by the hooks and put back before the instance closes.
    int (*portRule)(CMidiProcessor*, uint32_t) = nullptr;
    void (*prepare)(tLumoraEngine*, uint32_t) = nullptr;
};
// Global because the hooks are plain function pointers with no room for a context. One run at a
// time can use it.
tEngineWatch g_watch;

// Every message the processor takes passes the port rule: note-ons are counted there.
int CountingPortRule(CMidiProcessor* p, uint32_t port)
{
    // The mask drops the channel, so 0x91 counts like 0x90. A note-on with velocity 0 is a
    // note-off in MIDI and is not counted.
    if ((p->Message.bStatus & 0xF0) == 0x90 && p->Message.bData2 != 0)
        InterlockedIncrement64(&g_watch.heard);
    // The engine's own rule still decides; the hook changes neither the message nor the result.
    return g_watch.portRule(p, port);
}

// Before every tick's voices render: no live voice lacks its records.
void CheckedPrepare(tLumoraEngine* e, uint32_t blocks)
{
    // Counted even when no voice is live: Clean wants more than 0, so a hook that was not reached
    // cannot pass for a good run.
    InterlockedIncrement64(&g_watch.checks);
    const tVoiceRecord* table = e->pVoiceTable;
    // Bounded by the table and by the voice count, whichever is smaller; without a table nothing
    // is looked at.
    for (uint32_t i = 0; table && i < e->dwVoiceTableCount && i < e->wVoiceCount; ++i) {
        const tVoiceRecord& v = table[i];
        // A free voice may lack its records; the rule holds for live ones.
        if (v.wState == int16_t(kVoiceFree))
            continue;
        if (!v.pSampleBase || !v.pRegion || !v.pDimRegion || !v.pInstrument) {
            // The increment returns 1 to one caller alone, so a single thread writes the text and
            // later findings leave it be.
            if (InterlockedIncrement64(&g_watch.bad) == 1)
                snprintf(
                    g_watch.problem, sizeof(g_watch.problem),
                    "voice %u live (state %d) with sample %p region %p dimension region %p instrument %p", i,
                    int(v.wState), v.pSampleBase, v.pRegion, v.pDimRegion, v.pInstrument);
        }
    }
    // Called after the check, so the voices are seen as they stand before this stage touches them.
    g_watch.prepare(e, blocks);
}

// ---- The run ---------------------------------------------------------------------------

struct tActivity
{
    volatile LONG busy = 0;   // an operation (or host block) is in progress
    volatile DWORD since = 0; // tick count at its start
    // The render thread keeps -1 here, which SoakOpName turns into "host block".
    volatile LONG op = -1;
    // Lets CheckHang show where the thread stands.
    HANDLE thread = nullptr;
};

// Everything the threads share. It lives on the stack of RunSoak, which therefore has to see the
// render and worker threads end before it returns.
struct tRun
{
    const tSoakOptions* options;
    AEffect* effect;
    VexaPlugin* plugin;
    CVexaUserInterface* client;
    // Set before the threads start, for the hang report and not for the operations.
    tLumoraEngine* engine = nullptr;
    std::string instrumentA, instrumentB;
    // Raised once the render thread has ended; workers look at it between operations, so one
    // already begun is finished.
    volatile LONG stop = 0;
    volatile LONG renderDone = 0;
    // Raised by the render thread and the workers alike, hence interlocked.
    volatile LONG64 notesSent = 0;
    volatile LONG64 ops[kOpKinds] = {};
    CRITICAL_SECTION structural; // host and loader work: one at a time, as a host does it
    tActivity render;
    // Sized before the first thread starts and not resized after, since workers and CheckHang
    // reach into it without a lock.
    std::vector<tActivity> workers;
    // Render results (render thread only).
    uint64_t hostBlocks = 0, samples = 0, badSamples = 0;
    std::string sampleProblem;
};

// The operation and its start go in before busy is raised. The other way round, CheckHang could
// pair a new operation with an old start and see a hang.
void Begin(tActivity& a, int op)
{
    a.op = op;
    a.since = GetTickCount();
    InterlockedExchange(&a.busy, 1);
}
// The operation and the start time stay as they were, so a hang report can still name what an idle
// worker did last.
void End(tActivity& a)
{
    InterlockedExchange(&a.busy, 0);
}

// Renders one host block into the buffers and checks every sample of it.
void RenderHostBlock(tRun& run, std::vector<std::vector<float>>& buffers, float** outs, int n)
{
    // Clears the n frames about to be rendered, and n must not exceed kMaxBlock. An output the
    // plug-in does not write then counts as silence and passes.
    for (auto& b : buffers)
        std::fill(b.begin(), b.begin() + n, 0.0f);
    run.effect->processReplacing(run.effect, nullptr, outs, n);
    for (int c = 0; c < kBuffers; ++c) {
        for (int i = 0; i < n; ++i) {
            const float s = buffers[c][i];
            // Full scale is 1.0, so 1000 is 60 dB above it: loud mixes pass, a runaway filter or a
            // stray value does not.
            if (!std::isfinite(s) || std::fabs(s) > 1000.0f) {
                // Every bad sample is counted; the first alone is described.
                if (run.badSamples++ == 0) {
                    char text[128];
                    snprintf(text, sizeof(text), "sample %g on output %d in host block %llu", double(s), c,
                             static_cast<unsigned long long>(run.hostBlocks));
                    run.sampleProblem = text;
                }
            }
        }
    }
    // Counts samples over all buffers, not frames: a block of 512 adds 4096. RunSoak divides by
    // kBuffers to get back to seconds.
    run.samples += uint64_t(n) * kBuffers;
    ++run.hostBlocks;
}

DWORD WINAPI RenderThread(void* p)
{
    tRun& run = *static_cast<tRun*>(p);
    // The same seed draws the same sequence of blocks and notes again; how the threads interleave
    // is still up to the system.
    std::mt19937 rng(run.options->seed * 7919u + 1);
    std::vector<std::vector<float>> buffers(kBuffers, std::vector<float>(kMaxBlock));
    float* outs[kBuffers + 1];
    for (int c = 0; c < kBuffers; ++c)
        outs[c] = buffers[c].data();
    outs[kBuffers] = nullptr;
    const uint64_t target = uint64_t(run.options->audioSeconds * kSampleRate);
    uint64_t rendered = 0;
    const DWORD start = GetTickCount();
    while (rendered < target) {
        // Paced, so that the other threads' operations spread over the whole stretch.
        if (run.options->speed > 0) {
            // The time at which the audio so far should be done: 88200 frames at speed 2 are due
            // after 1000 ms. The thread sleeps when it is ahead by more than 1 ms and does not
            // wait when it is behind. A speed of 0 or less runs without pacing.
            const double due = double(rendered) * 1000.0 / kSampleRate / run.options->speed;
            const double now = double(GetTickCount() - start);
            if (due > now + 1.0)
                Sleep(DWORD(due - now));
        }
        // Begins after the sleep, so that pacing does not count as time spent in a block.
        Begin(run.render, -1);
        // The host's own MIDI, on the audio thread before the block.
        if (rng() % 8 == 0) {
            VstMidiEvent ev[2] = {};
            tVstEventBlock<2> list{};
            const int key = 40 + int(rng() % 40);
            // The first event is a note-on, the second a note-off three keys higher. With key 60
            // the note-off goes to 63, so the list does not end the note it starts.
            for (int i = 0; i < 2; ++i) {
                ev[i].type = kVstMidiType;
                ev[i].byteSize = sizeof(VstMidiEvent);
                ev[i].deltaFrames = int(rng() % 64);
                ev[i].midiData[0] = char(i == 0 ? 0x90 : 0x80);
                ev[i].midiData[1] = char(key + i * 3);
                ev[i].midiData[2] = char(90);
                list.events[i] = reinterpret_cast<VstEvent*>(&ev[i]);
            }
            list.numEvents = 2;
            run.effect->dispatcher(run.effect, effProcessEvents, 0, 0, list.AsEvents(), 0.0f);
            // One per list, as the list holds one note-on.
            InterlockedIncrement64(&run.notesSent);
        }
        // From 1 to 512 frames, never 0. The last block may carry the total a little past the
        // target.
        const int n = 1 + int(rng() % kMaxBlock);
        RenderHostBlock(run, buffers, outs, n);
        End(run.render);
        rendered += uint64_t(n);
    }
    InterlockedExchange(&run.renderDone, 1);
    return 0;
}

// The argument of one worker thread. RunSoak keeps these in a vector until the threads have ended.
struct tWorker
{
    tRun* run;
    int index;
};

// Takes the editor's way into the plug-in, on the calling thread, without a host event list.
void SendEditorMidi(tRun& run, uint8_t status, uint8_t key, uint8_t velocity)
{
    char bytes[4] = {char(status), char(key), char(velocity), 0};
    run.plugin->OnEditorCallback(kEditorSendMidi, bytes, 0, 0);
}

// Carries out one operation on the calling worker. Each note-on sent is counted in notesSent, or
// the balance in Clean would not come out. The short random sleeps let the render thread get in
// between the two halves of an operation.
void DoOp(tRun& run, int op, std::mt19937& rng)
{
    AEffect* fx = run.effect;
    // Keys 36 to 83.
    const uint8_t key = uint8_t(36 + rng() % 48);
    switch (op) {
    case kOpEditorNote:
        SendEditorMidi(run, 0x90, key, 100);
        InterlockedIncrement64(&run.notesSent);
        Sleep(rng() % 3);
        SendEditorMidi(run, 0x80, key, 0);
        break;
    case kOpVendorNote: {
        HostMidiShortMessage rec{};
        rec.bStatus = 0x90;
        rec.bData1 = key;
        rec.bData2 = 80;
        fx->dispatcher(fx, effVendorSpecific, kVendorMidiShortMessage, 0, &rec, 0.0f);
        InterlockedIncrement64(&run.notesSent);
        Sleep(rng() % 3);
        // The record is used again with the status alone changed, so the note-off names the same
        // key.
        rec.bStatus = 0x80;
        fx->dispatcher(fx, effVendorSpecific, kVendorMidiShortMessage, 0, &rec, 0.0f);
        break;
    }
    case kOpVendorPackets: {
        VstMidiEvent ev = {};
        tVstEventBlock<1> list{};
        ev.type = kVstMidiType;
        ev.byteSize = sizeof(ev);
        ev.midiData[0] = char(0x90);
        ev.midiData[1] = char(key);
        ev.midiData[2] = char(70);
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&ev);
        fx->dispatcher(fx, effVendorSpecific, kVendorMidiPackets, kMidiFormatVst, list.AsEvents(), 1.0f);
        InterlockedIncrement64(&run.notesSent);
        Sleep(rng() % 3);
        // The list still points at this event, so changing its status turns the whole packet into
        // the note-off.
        ev.midiData[0] = char(0x80);
        fx->dispatcher(fx, effVendorSpecific, kVendorMidiPackets, kMidiFormatVst, list.AsEvents(), 1.0f);
        break;
    }
    case kOpController: {
        static const uint8_t kControllers[] = {1, 7, 10, 11, 71, 74, 91, 93};
        // The entries are single bytes, so sizeof gives their number.
        SendEditorMidi(run, 0xB0, kControllers[rng() % sizeof(kControllers)], uint8_t(rng() % 128));
        break;
    }
    case kOpChunk: {
        EnterCriticalSection(&run.structural);
        void* data = nullptr;
        const VstIntPtr size = fx->dispatcher(fx, effGetChunk, 0, 0, &data, 0.0f);
        if (size > 0 && data) {
            // The bytes belong to the plug-in, and the restore may replace them while it still
            // reads, so it is given a copy.
            std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            fx->dispatcher(fx, effSetChunk, 0, VstIntPtr(copy.size()), copy.data(), 0.0f);
        }
        LeaveCriticalSection(&run.structural);
        break;
    }
    case kOpLoadUnload: {
        EnterCriticalSection(&run.structural);
        // The second instrument goes to channel index 1, beside the first one on index 0, so the
        // notes of the other operations still have an instrument to play.
        CMPort* port = run.client->GetPort(0);
        if (port && port->LoadOrAssign(run.instrumentB.c_str(), 0, 1, 0, 255, -1, nullptr)) {
            // It sounds when it goes.
            SendEditorMidi(run, 0x91, key, 110);
            InterlockedIncrement64(&run.notesSent);
            Sleep(rng() % 20);
            // Looked up again after the sleep; if the channel has no instrument by then, nothing
            // is unloaded.
            if (CInstrumentList* list = run.client->GetInstrumentList())
                if (CLXInstrument* ins = list->GetChannelInstrument(0, 1))
                    list->UnloadInstrument(ins);
        }
        LeaveCriticalSection(&run.structural);
        break;
    }
    case kOpAudioRestart:
        EnterCriticalSection(&run.structural);
        // Audio off and on again. The render thread does not take the lock, so its blocks go on
        // arriving in between.
        fx->dispatcher(fx, effMainsChanged, 0, 0, nullptr, 0.0f);
        Sleep(rng() % 5);
        fx->dispatcher(fx, effMainsChanged, 0, 1, nullptr, 0.0f);
        LeaveCriticalSection(&run.structural);
        break;
    case kOpOutputCount:
        EnterCriticalSection(&run.structural);
        // Gives 2, 4, 6 or 8. It is stored before the requery, because the plug-in gets its answer
        // from SoakHost.
        InterlockedExchange(&g_channelCount, LONG(2 + 2 * (rng() % 4)));
        fx->dispatcher(fx, effVendorSpecific, kVendorRequeryChannels, 0, nullptr, 0.0f);
        LeaveCriticalSection(&run.structural);
        break;
    case kOpDiskRestart:
        EnterCriticalSection(&run.structural);
        // Held notes stream from the file, so for up to 2 ms voices may want data while nobody
        // reads the disk.
        run.client->StopDiskEngine();
        Sleep(rng() % 3);
        run.client->StartDiskEngine();
        LeaveCriticalSection(&run.structural);
        break;
    default:
        break;
    }
}

DWORD WINAPI WorkerThread(void* p)
{
    const tWorker* w = static_cast<const tWorker*>(p);
    tRun& run = *w->run;
    // The index gives each worker a sequence of its own, and the seed makes it repeatable.
    std::mt19937 rng(run.options->seed * 104729u + uint32_t(w->index) * 31u + 7u);
    // Notes and controllers come often, the heavy operations now and then.
    static const int kWeights[kOpKinds] = {30, 20, 20, 20, 3, 3, 2, 2, 2};
    int weights[kOpKinds];
    int total = 0;
    for (int op = 0; op < kOpKinds; ++op) {
        // Bit op of the mask allows operation op; one that is not allowed gets weight 0 and is not
        // drawn.
        weights[op] = (run.options->opMask & (1u << op)) ? kWeights[op] : 0;
        total += weights[op];
    }
    // With a mask that allows nothing the worker ends at once, and the render thread runs alone.
    if (total == 0)
        return 0;
    while (!run.stop) {
        int pick = int(rng() % uint32_t(total));
        int op = 0;
        // Walks the weights until the pick falls inside one. With all operations allowed the total
        // is 102: a pick of 55 passes 30 and leaves 25, passes 20 and leaves 5, and stops at
        // operation 2. As the pick is below the total, the walk ends inside the array.
        while (pick >= weights[op])
            pick -= weights[op++];
        Begin(run.workers[size_t(w->index)], op);
        DoOp(run, op, rng);
        End(run.workers[size_t(w->index)]);
        // Counted when it is done, so Summary shows completed operations.
        InterlockedIncrement64(&run.ops[op]);
        // Between 0 and opPauseMs, both included, and outside Begin and End, so that a pause is
        // not taken for a hang.
        if (run.options->opPauseMs)
            Sleep(rng() % (run.options->opPauseMs + 1));
    }
    return 0;
}

// A thread that has been in one operation for longer than the time-out hangs: the run
// cannot go on, so it reports and ends the process.
void CheckHang(tRun& run, tSoakReport& report)
{
    const DWORD now = GetTickCount();
    auto hung = [&](const tActivity& a) { return a.busy && now - a.since > run.options->timeoutMs; };
    std::string what;
    auto add = [&](const std::string& s) { what += (what.empty() ? "" : ", ") + s; };
    if (hung(run.render))
        add("a host block");
    for (const tActivity& a : run.workers)
        if (hung(a))
            add(std::string("operation ") + SoakOpName(a.op));
    // The usual way out: no thread is over its time.
    if (what.empty())
        return;
    // Every thread that is still busy, and for how long.
    char state[160];
    snprintf(state, sizeof(state), " (render busy %ld for %lu ms;", run.render.busy, now - run.render.since);
    what += state;
    for (const tActivity& a : run.workers) {
        snprintf(state, sizeof(state), " %s busy %ld for %lu ms;", SoakOpName(a.op), a.busy, now - a.since);
        what += state;
    }
    what += ")";
    DWORD busy = 0;
    if (run.engine) {
        // The id of the thread that holds the MIDI processor, 0 when it cannot be asked.
        busy =
            run.engine->pKernel && run.engine->pMidiProcessor ? run.engine->pMidiProcessor->BusyThread() : 0;
        snprintf(
            state, sizeof(state),
            " host flags %#lx, state flags %#x, render hold %u, tick sequence %ld, processor held by thread %lu",
            static_cast<unsigned long>(run.engine->dwHostFlags), run.engine->dwStateFlags,
            run.engine->wRenderHold, run.engine->lRenderSeq, busy);
        what += state;
    }
    // The ids let the holder named above be matched with a thread of this run, or be recognised as
    // one from elsewhere.
    snprintf(state, sizeof(state), "; render thread %lu", GetThreadId(run.render.thread));
    what += state;
    for (const tActivity& a : run.workers) {
        snprintf(state, sizeof(state), ", %s thread %lu", SoakOpName(a.op), GetThreadId(a.thread));
        what += state;
    }
    report.hang = true;
    report.firstProblem = what + ": did not end within the time-out";
    fprintf(stderr, "soak: %s\n", report.firstProblem.c_str());
    PrintThreadPlace("render thread", run.render.thread);
    // The holder may be a thread this run did not start, so it is opened by its id and the handle
    // is closed again.
    if (busy) {
        HANDLE holder = OpenThread(THREAD_ALL_ACCESS, FALSE, busy);
        PrintThreadPlace("processor holder", holder);
        if (holder)
            CloseHandle(holder);
    }
    // Idle workers are left out; they are not part of the blockage.
    for (const tActivity& a : run.workers)
        if (a.busy)
            PrintThreadPlace(SoakOpName(a.op), a.thread);
    fflush(stderr);
    // Ended hard and not through exit, whose clean-up could wait for the very thread that hangs.
    // That skips the runtime's flushing too, hence the fflush before it.
    TerminateProcess(GetCurrentProcess(), 3);
}

// Closing has a thread of its own so that RunSoak can wait for it with a time limit. Audio is
// switched off before the instance is closed.
DWORD WINAPI CloseThread(void* p)
{
    AEffect* fx = static_cast<AEffect*>(p);
    fx->dispatcher(fx, effMainsChanged, 0, 0, nullptr, 0.0f);
    fx->dispatcher(fx, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}

} // namespace

const char* SoakOpName(int op)
{
    // The names stand in the order of the operation numbers; a new operation needs its name at the
    // same place, and its weight in WorkerThread too.
    static const char* const kNames[kOpKinds] = {"editor note",   "vendor note",  "vendor packets",
                                                 "controller",    "chunk",        "load and unload",
                                                 "audio restart", "output count", "disk restart"};
    return op >= 0 && op < kOpKinds ? kNames[op] : "host block";
}

bool tSoakReport::Clean() const
{
    // Each note-on sent must be heard or counted as dropped: 1000 sent with 990 heard and 10
    // dropped is in balance, 989 heard is a lost note. The self-checks must have run at all.
    return !hang && shutDown && badVoices == 0 && badSamples == 0 && selfChecks > 0 &&
           notesSent == notesHeard + notesRefused;
}

std::string tSoakReport::Summary() const
{
    // Line by line, each formatted into a buffer of its own (cut, never overrun).
    char line[512];
    snprintf(line, sizeof(line),
             "audio %.1f s in %.1f s wall, %llu host blocks, %llu samples checked, %llu ticks self-checked\n",
             audioSeconds, wallSeconds, static_cast<unsigned long long>(hostBlocks),
             static_cast<unsigned long long>(samplesChecked), static_cast<unsigned long long>(selfChecks));
    std::string s(line);
    uint64_t total = 0;
    for (int op = 0; op < kOpKinds; ++op) {
        total += ops[op];
        snprintf(line, sizeof(line), "  %-16s %llu\n", SoakOpName(op),
                 static_cast<unsigned long long>(ops[op]));
        s += line;
    }
    snprintf(
        line, sizeof(line),
        "operations %llu; note-ons sent %llu, heard %llu, dropped by the engine (full ring, MIDI paused, reset) %llu\n"
        "voices live without records %llu, bad samples %llu, hang %s, shut-down %s\n",
        static_cast<unsigned long long>(total), static_cast<unsigned long long>(notesSent),
        static_cast<unsigned long long>(notesHeard), static_cast<unsigned long long>(notesRefused),
        static_cast<unsigned long long>(badVoices), static_cast<unsigned long long>(badSamples),
        hang ? "yes" : "no", shutDown ? "completed" : "did not complete");
    s += line;
    if (!firstProblem.empty())
        s += "first problem: " + firstProblem + "\n";
    return s;
}

bool RunSoak(const tSoakOptions& options, tSoakReport& report, std::string& error)
{
    // Emptied first, so an early return leaves no results of an earlier run.
    report = tSoakReport();
    tRun run;
    run.options = &options;
    run.instrumentA = options.folder + "\\SoakA.vxi";
    run.instrumentB = options.folder + "\\SoakB.vxi";
    // Tones longer than a sample head: every held note streams from the file, so the disk
    // worker refills rings while voices start, end and are cut by unloads and restores.
    if (!MakeDemoInstrument(run.instrumentA.c_str(), demo::kStreamedToneFrames) ||
        !MakeDemoInstrument(run.instrumentB.c_str(), demo::kStreamedToneFrames)) {
        error = "cannot write the instrument files into " + options.folder;
        return false;
    }
    // The count outlives a run, so it goes back to stereo before the plug-in starts and may ask
    // for it.
    InterlockedExchange(&g_channelCount, 2);
    run.effect = VSTPluginMain(SoakHost);
    if (!run.effect) {
        error = "the plug-in did not start";
        return false;
    }
    // The pointer is stored untyped, so it is first turned back into the base class and then into
    // the derived one; that stays right even if the base does not lie at the start of the object.
    run.plugin = static_cast<VexaPlugin*>(static_cast<AudioEffect*>(run.effect->object));
    run.client = run.plugin->GetEngineClient();
    CMPort* port = run.client ? run.client->GetPort(0) : nullptr;
    tLumoraEngine* e = run.client ? run.client->GetEngine() : nullptr;
    // The order matters: the instrument is loaded last, once port, engine, kernel and processor
    // are known to be there.
    if (!port || !e || !e->pKernel || !e->pMidiProcessor ||
        !port->LoadOrAssign(run.instrumentA.c_str(), 0, 0, 0, 255, -1, nullptr)) {
        error = "the instrument did not load";
        run.effect->dispatcher(run.effect, effClose, 0, 0, nullptr, 0.0f);
        return false;
    }
    // Sample rate and block size are set while audio is still off, as VST 2 expects; the last call
    // switches it on.
    run.effect->dispatcher(run.effect, effSetSampleRate, 0, 0, nullptr, float(kSampleRate));
    run.effect->dispatcher(run.effect, effSetBlockSize, 0, kMaxBlock, nullptr, 0.0f);
    run.effect->dispatcher(run.effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    // The watch goes in before any tick runs.
    g_watch.heard = 0;
    g_watch.checks = 0;
    g_watch.bad = 0;
    g_watch.problem[0] = 0;
    CMidiProcessor* proc = e->pMidiProcessor;
    // The engine's function is saved before the hook replaces it, or the hook would have nothing
    // to call on to.
    g_watch.portRule = proc->Hooks.pfnPortRule;
    proc->Hooks.pfnPortRule = CountingPortRule;
    g_watch.prepare = e->pKernel->Stages.pfnPrepareVoiceBlock;
    e->pKernel->Stages.pfnPrepareVoiceBlock = CheckedPrepare;
    // The engine's counter is not reset for the run, so the report uses the difference from here.
    const LONG droppedBefore = e->lNoteOnsDropped;

    run.engine = e;
    InitializeCriticalSection(&run.structural);
    // At least one worker, even when the options ask for none.
    run.workers.resize(size_t(options.workers > 0 ? options.workers : 1));
    const DWORD start = GetTickCount();
    HANDLE render = CreateThread(nullptr, 0, RenderThread, &run, 0, nullptr);
    run.render.thread = render;
    // Sized in advance: the threads get pointers to these entries, which a growing vector would
    // move.
    std::vector<tWorker> workers(run.workers.size());
    std::vector<HANDLE> threads;
    for (size_t i = 0; i < workers.size(); ++i) {
        workers[i] = tWorker{&run, int(i)};
        threads.push_back(CreateThread(nullptr, 0, WorkerThread, &workers[i], 0, nullptr));
        run.workers[i].thread = threads.back();
    }
    // Every 50 ms without an end leads to one look for hangs.
    while (WaitForSingleObject(render, 50) == WAIT_TIMEOUT)
        CheckHang(run, report);
    // Not before the render thread is done, so that audio and operations overlap for the whole
    // stretch.
    InterlockedExchange(&run.stop, 1);
    // Windows waits for at most 64 handles in one call, which limits the number of workers.
    while (WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, 50) == WAIT_TIMEOUT)
        CheckHang(run, report);
    for (HANDLE h : threads)
        CloseHandle(h);
    CloseHandle(render);
    run.render.thread = nullptr;
    for (tActivity& a : run.workers)
        a.thread = nullptr;

    // Every note still in a ring plays out: this thread is the audio thread now.
    {
        std::vector<std::vector<float>> buffers(kBuffers, std::vector<float>(kMaxBlock));
        float* outs[kBuffers + 1];
        for (int c = 0; c < kBuffers; ++c)
            outs[c] = buffers[c].data();
        outs[kBuffers] = nullptr;
        run.effect->dispatcher(run.effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        // 44100 / 512 gives 86 full blocks, just under a second. Note-ons still waiting reach the
        // counting hook here; without this they would look lost. The blocks count towards the
        // report as well.
        for (int i = 0; i < kSampleRate / kMaxBlock; ++i)
            RenderHostBlock(run, buffers, outs, kMaxBlock);
    }
    report.wallSeconds = (GetTickCount() - start) / 1000.0;
    // Samples over all buffers back to seconds: the 86 blocks above are 352256 samples, over 8
    // buffers and 44100 frames a second about 1.0.
    report.audioSeconds = double(run.samples) / kBuffers / kSampleRate;
    report.hostBlocks = run.hostBlocks;
    report.samplesChecked = run.samples;
    report.badSamples = run.badSamples;
    for (int op = 0; op < kOpKinds; ++op)
        report.ops[op] = uint64_t(run.ops[op]);
    report.notesSent = uint64_t(run.notesSent);
    report.notesHeard = uint64_t(g_watch.heard);
    // What the engine dropped during this run, without what it had dropped before.
    report.notesRefused = uint64_t(e->lNoteOnsDropped - droppedBefore);
    report.selfChecks = uint64_t(g_watch.checks);
    report.badVoices = uint64_t(g_watch.bad);
    // One problem is kept, in this order: a voice without records, a bad sample, a note balance
    // that does not come out.
    if (report.badVoices)
        report.firstProblem = g_watch.problem;
    else if (report.badSamples)
        report.firstProblem = run.sampleProblem;
    else if (report.notesSent != report.notesHeard + report.notesRefused) {
        char text[256];
        // The balance failed, so the text shows what is left in each ring and the flags that can
        // hold MIDI back. The mask turns the read counter into a slot of the ring.
        const tMidiRing& host = e->HostMidiRing;
        snprintf(text, sizeof(text),
                 "note-ons were lost (left waiting: host ring %u, first due at %u with the clock at %u; "
                 "message ring %u; export ring %u; render hold %u, state flags %#x, host flags %#lx)",
                 RingWaiting(host.dwWrite, host.dwRead), host.Records[host.dwRead & kRingMask].dwTime,
                 e->dwSampleClock, RingWaiting(e->MessageRing.dwWrite, e->MessageRing.dwRead),
                 RingWaiting(e->ExportMidiRing.dwWrite, e->ExportMidiRing.dwRead), e->wRenderHold,
                 e->dwStateFlags, static_cast<unsigned long>(e->dwHostFlags));
        report.firstProblem = text;
    }

    // Shut-down, under the time-out.
    proc->Hooks.pfnPortRule = g_watch.portRule;
    // Both hooks are out before the instance closes. No thread renders any more, so the pointers
    // can change without a lock.
    e->pKernel->Stages.pfnPrepareVoiceBlock = g_watch.prepare;
    HANDLE closer = CreateThread(nullptr, 0, CloseThread, run.effect, 0, nullptr);
    report.shutDown = WaitForSingleObject(closer, options.timeoutMs) == WAIT_OBJECT_0;
    // An earlier problem keeps its place; a failed shut-down still shows in shutDown.
    if (!report.shutDown && report.firstProblem.empty())
        report.firstProblem = "the instance did not close within the time-out";
    CloseHandle(closer);
    DeleteCriticalSection(&run.structural);
    // True means that the run took place, not that it went well; that is for Clean to say.
    return true;
}
