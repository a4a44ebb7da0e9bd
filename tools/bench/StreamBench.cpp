// Streaming benchmark: how many voices the disk engine keeps fed at 44.1 kHz.
//
// The program writes an instrument file of its own in which every voice of a run has a
// wave of its own (16-bit mono, no loop, several seconds long, far beyond the 64 KB
// sample head), so that every voice streams from its own part of the file for the
// whole run and no voice reads pages another voice brought in. Each port carries up
// to 16 instruments, one per MIDI channel, each with 128 one-key regions at their own
// unity note: every voice plays at pitch ratio 1 and so reads exactly 88,200 bytes per
// second. N runs up to what the engine's voice table holds (4,096 records, less the
// spare voices the allocator needs). The engine is started with its disk-engine
// worker, the file is loaded through the playback reader, and the render tick runs as
// a host would run it: after every tick that left a voice short of data the worker is
// woken with a refill request that needs no acknowledge.
//
// Two modes:
//   paced     one 128-sample tick every 128/44100 s (the thread sleeps until each
//             tick's due time): does the worker keep N voices fed in real time? A run
//             counts as fed only when, beyond every voice being fed, its wall time
//             stayed within real time (within 1 %): a render that fell behind its
//             ticks was not real time whatever the worker did.
//   flat-out  ticks back to back, the engine told that it renders offline (as a host's
//             export does): before each block whose data the worker has not yet put
//             into a ring, the render waits for the worker. The audio seconds per wall
//             second times N are the voices the pair sustains: the ceiling, counted only
//             when every voice was fed in time. The line gives the render thread's CPU
//             seconds too: wall time beyond them is time it did not run (waiting for the
//             worker or in Wine, or its CPU taken by another thread).
//
// A voice is kept fed when it never plays a block whose data the worker has not put
// into its ring: the engine plays such a block silent and counts it (an underrun). The
// runs take the engine's own counts of underruns, of failed reads and of offline waits
// that gave up.
//
//   stream_bench [--paced | --flat-out | --where] [--seconds S] [--file PATH [--reuse | --write-only]]
//                [--no-wait] [--no-header] [N ...]
//   (defaults: both modes, 6 s, a temporary file, N = 64 128 256 512 1024 2048)
//
// --where times the render alone, in ns per voice-sample, at each N in three stretches
// of the same run: the voices playing their sample heads (each its own wave in memory),
// then playing rings the worker filled before while it stays idle (no refill is asked
// for; the rings hold more than the stretch plays), then playing while the worker
// refills them as it does in play. Where the second costs what the first does, the
// render's own reads of the rings cost no more than reads of memory; where the third
// costs more, the worker's refills do.
//
// The last line names the largest N that was fed in real time, and the smaller N that
// were not, if any.
//
// --no-wait takes the offline wait out of the render (as a build without it would be),
// for the wait's cost against the same run with it: flat out, voices then play silence
// where the worker falls behind.
//
// --file keeps the instrument file at PATH; with --reuse it is read as it stands (its
// pages may then be cold) instead of being written; --write-only writes it and stops.
// Voices start spread over the first second; the figures are taken over the `seconds`
// after one further second.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/EngineControlKernel.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/kernel/FileInfoQuery.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/stream/StreamAccess.h"
#include "instfile/DimRegion.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"
#include "tools/bench/ScratchDir.h"
#include "tools/bench/ThreadClock.h"
#include "tools/demo/HostOutputs.h"
#include "tools/demo/WaveFileBuilder.h"
#include "utils/MessageBox.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTickSamples = 128;
constexpr double kBytesPerVoiceSecond = kRate * 2.0;
constexpr uint32_t kKeys = 128;
constexpr uint32_t kChannels = 16;
constexpr uint32_t kPortVoices = kKeys * kChannels; // one wave per voice, 2,048 on a port
constexpr double kRampSeconds = 1.0;                // note-ons spread over this
constexpr double kSettleSeconds = 1.0;              // then this before measuring
constexpr double kSpareSeconds = 1.5;               // wave data beyond the run
// Voices beyond N: the allocator steals old voices once fewer than its transition
// reserve (10 by default) are free, and no voice of a run may be stolen.
constexpr uint32_t kSpareVoices = 32;
constexpr uint32_t kMaxVoices = kMaxVoiceRecords - kSpareVoices;
// Wall time may exceed the audio by this share before a paced run is behind real time.
constexpr double kRealTimeSlack = 0.01;

int QuietBox(const char* text, const char* caption, UINT)
{
    fprintf(stderr, "message box: %s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

// A wave of `frames` frames of a 220 Hz sine and saw mix, with no loop (each region
// gives its own unity note).
std::vector<uint8_t> MakeWaveFile(uint32_t frames)
{
    std::vector<int16_t> samples(frames);
    const double step = 220.0 / kRate;
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase = std::fmod(i * step, 1.0);
        const double s = 0.6 * std::sin(2.0 * 3.14159265358979 * phase) + 0.3 * (2.0 * phase - 1.0);
        samples[i] = int16_t(std::lround(s * 32767.0 * 0.5));
    }
    return BuildWaveFile(samples, 1, kRate, 60, 0, 0);
}

// The benchmark file: `waves` copies of the wave (each its own data in the file), and
// one instrument per 128 waves (program c, bank 0) whose region for key k plays wave
// 128 c + k at unity note k.
bool WriteInstrument(const std::string& wavPath, const std::string& path, uint32_t waves)
{
    CInstrFile model;
    for (uint32_t w = 0; w < waves; ++w) {
        CInstrWave* wave = new CInstrWave();
        if (wave->ImportWavFile(wavPath.c_str(), true, true) != 1) {
            delete wave;
            return false;
        }
        wave->SetName("Stream " + std::to_string(w));
        model.AddWave(wave);
    }
    model.SetInfo(kInfoSlotName, "Stream Bench");
    for (uint32_t c = 0; c * kKeys < waves; ++c) {
        CInstrument* ins = new CInstrument();
        ins->SetName("Stream Bench " + std::to_string(c));
        ins->SetBankProgram(0, c);
        for (uint32_t k = 0; k < kKeys && c * kKeys + k < waves; ++k) {
            CInstrRegion* region = new CInstrRegion();
            region->SetKeyRange(int(k), int(k));
            region->SetDimRegionCount(1);
            region->SetWaveIndex(0, int(c * kKeys + k));
            CDimRegion* dr = region->GetDimRegion(0);
            tDimParams& p = dr->params;
            p.eg1Attack = 0.01;
            p.eg1Decay1 = 0.2;
            p.eg1Sustain = 70;
            p.eg1Decay2 = 61; // infinite: the voice holds its sustain level
            p.eg1Release = 0.05;
            p.filterEnabled = false;
            dr->unityNote = int16_t(k);
            ins->InsertRegion(region);
        }
        if (model.AddInstrument(ins, false) != 1)
            return false;
    }
    return model.Write(path.c_str(), nullptr, nullptr) == 1;
}

// Voice i of a run: key i % 128 of channel (i / 128) % 16 of port i / 2048.
void SendFor(tLumoraEngine* e, uint8_t status, uint32_t voice, uint8_t velocity)
{
    tMidiEventRecord rec{};
    rec.bStatus = uint8_t(status | (voice / kKeys) % kChannels);
    rec.bData1 = uint8_t(voice % kKeys);
    rec.bData2 = velocity;
    rec.bPort = uint8_t(voice / kPortVoices);
    // The benchmark plays its notes on the thread that renders, between its own ticks: held,
    // the render lets the message play at once instead of posting it to a tick that only
    // this thread could run (and waiting for it in vain).
    CRenderHold hold(e);
    EngineCtl::ProcessMidi(e, &rec);
}

double ThreadCpuSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!thread || !GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return -1.0;
    auto secs = [](const FILETIME& f) {
        return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return secs(kernel) + secs(user);
}

struct tRun
{
    uint32_t voices = 0;
    bool good = false;          // the run itself worked (voices started and held)
    double audio = 0, wall = 0; // measured stretch
    double bytes = 0;           // read from the file in the measured stretch
    double workerCpu = -1;      // the disk worker's CPU seconds in it
    double renderCpu = -1;      // the render thread's CPU seconds in the measured stretch
    uint32_t lateTicks = 0;     // paced: ticks that began more than one tick late
    // Voice blocks played silent for want of data, refills whose read failed, offline
    // waits that gave up, voices that ended before the run did.
    uint32_t underruns = 0, readFailures = 0, timeouts = 0, ended = 0;

    bool Fed() const { return good && !underruns && !readFailures && !timeouts && !ended; }
    bool InRealTime() const { return wall <= audio * (1.0 + kRealTimeSlack); }
};

class CBench
{
public:
    ~CBench()
    {
        if (e) {
            // The shut-down wakes the suspended stream manager only when the streams
            // count as paused: put the pause back once the worker has stopped.
            CStreamAccess(e).StopDiskEngine();
            e->dwThreadFlags |= kThreadFlagStreamsPaused;
        }
        if (m_manager.GetEngine())
            m_manager.Shutdown();
    }

    bool Start(const std::string& instrumentPath, uint32_t voices)
    {
        tProductInfo* info = new tProductInfo();
        memset(info, 0, sizeof(*info));
        strcpy(info->szProductName, "Stream Bench");
        strcpy(info->szShortName, "StreamBench");
        const bool started = m_manager.InitLumoraManager(1, 0, info);
        delete info;
        if (!started) {
            fprintf(stderr, "the engine did not start\n");
            return false;
        }
        e = m_manager.GetEngine();
        e->dwSampleRate = kRate;
        e->wEngineFlags |= kEngineFlagNoDither;
        // Sample heads and rings of a few thousand voices: far below a real machine's
        // memory, but above the share the engine allows itself by default.
        e->dwMemLimit = 0x7FFFFFFF;
        if (CMemMgr(e).SetVoiceCount(voices + kSpareVoices) != voices + kSpareVoices) {
            fprintf(stderr, "no voice table of %u records\n", voices + kSpareVoices);
            return false;
        }
        if (e->wTransitionVoices >= kSpareVoices) {
            fprintf(stderr, "a transition reserve of %u voices would steal voices of the run\n",
                    unsigned(e->wTransitionVoices));
            return false;
        }
        CMemMgr(e).SetPolyphony(voices + kSpareVoices);
        // The adaptive voice limit sheds voices when streams fall behind at a note-on;
        // here a stream that falls behind is the figure, so no voice is shed.
        e->dwHostFlags &= ~kHostFlagAdaptiveLimit;
        e->pKernel->RunQueuedEvents();

        auto& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
        memset(e->LoadRequest, 0, sizeof(e->LoadRequest));
        req.dwLoadFlags = kLoadAll;
        req.bPatch = 255; // each instrument keeps its program: one per channel
        strncpy(req.szPath, instrumentPath.c_str(), sizeof(req.szPath) - 1);
        e->dwCommandResult = 0;
        const double t0 = WallSeconds();
        DispatchEngineCommand(e, kCmdOpenInstrument, 0, 0);
        m_loadSeconds = WallSeconds() - t0;
        if (e->dwCommandResult != kCommandDone || !e->pFirstInstrument) {
            fprintf(stderr, "the instrument file did not load (result 0x%X)\n", unsigned(e->dwCommandResult));
            return false;
        }
        for (uint32_t c = 0; c * kKeys < voices; ++c) {
            void* ins = EngineCtl::FindByProgram(e, 0, c);
            if (!ins) {
                fprintf(stderr, "the file has no instrument for program %u: write it for %u voices\n", c,
                        voices);
                return false;
            }
            EngineCtl::SetChannelInstrument(e, ins, c / kChannels, c % kChannels);
        }

        // Two float host ports take the main pair, as a host's render call would.
        LinkFloatHostOutputs(e, m_rings);
        if (!CStreamAccess(e).StartDiskEngine() || !e->hDiskCmdEvent) {
            fprintf(stderr, "the disk-engine worker did not start (status %u)\n", unsigned(e->dwDiskStatus));
            return false;
        }
        // The engine starts with its streams paused (the stream manager suspended), and
        // a paused engine's refill visits do nothing. Beside the worker the stream
        // manager stays suspended: only the pause bit is lifted, the thread is not woken.
        e->dwThreadFlags &= ~kThreadFlagStreamsPaused;
        return true;
    }

    double LoadSeconds() const { return m_loadSeconds; }
    // The render without its offline wait.
    void DropOfflineWait() { e->pVoiceStages->pfnAwaitBlockData = nullptr; }

    tRun Run(uint32_t voices, double seconds, bool paced)
    {
        tRun r;
        r.voices = voices;
        CMemMgr(e).SetPolyphony(voices + kSpareVoices);
        e->pKernel->RunQueuedEvents();
        InterlockedExchange(&e->lOfflineRender, 0);
        LONG underruns0 = e->lStreamUnderruns, timeouts0 = e->lOfflineWaitTimeouts;
        const LONG failures0 = e->lStreamReadFailures;

        const double tick = double(kTickSamples) / kRate;
        const uint32_t rampTicks = uint32_t(kRampSeconds / tick);
        const uint32_t measureFrom = rampTicks + uint32_t(kSettleSeconds / tick);
        const uint32_t ticks = measureFrom + uint32_t(seconds / tick);
        uint32_t started = 0;
        double left0 = 0, wall0 = 0, cpu0 = -1, renderCpu0 = -1;
        const double begin = WallSeconds();
        double due = begin;
        for (uint32_t t = 0; t < ticks; ++t) {
            // Note-ons spread evenly over the ramp, as a player's chords would come.
            const uint32_t upTo = t >= rampTicks ? voices : uint32_t(uint64_t(voices) * (t + 1) / rampTicks);
            for (; started < upTo; ++started)
                SendFor(e, 0x90, started, 100);
            if (t == rampTicks && !StartedAsMeant(voices)) {
                StopAll(voices);
                return r;
            }
            if (t == measureFrom) {
                left0 = BytesLeft();
                wall0 = WallSeconds();
                cpu0 = ThreadCpuSeconds(e->hDiskEngineThread);
                renderCpu0 = ThreadCpuSeconds(GetCurrentThread());
                underruns0 = e->lStreamUnderruns;
                timeouts0 = e->lOfflineWaitTimeouts;
                // Flat out the render runs ahead of real time from here on, as an export.
                if (!paced)
                    InterlockedExchange(&e->lOfflineRender, 1);
            }
            m_pos = e->pKernel->RenderTick(m_pos, kTickSamples);
            if (e->dwStateFlags & kStateNeedStreamData) {
                // A refill request that needs no acknowledge, as the plug-in's render
                // call makes it.
                e->dwDiskCommand = 0x80000000u;
                SetEvent(e->hDiskCmdEvent);
            }
            // Flat out, the voices still start in real time: the allocator sheds voices
            // when note-ons meet streams that have fallen behind, and no voice of the
            // run may be shed.
            if (paced || t < measureFrom) {
                due += tick;
                const double now = WallSeconds();
                if (now > due + tick && paced)
                    ++r.lateTicks;
                WaitUntil(due);
                if (t + 1 == measureFrom)
                    due = WallSeconds();
            }
        }
        InterlockedExchange(&e->lOfflineRender, 0);
        const double wall1 = WallSeconds();
        const double cpu1 = ThreadCpuSeconds(e->hDiskEngineThread);
        const double renderCpu1 = ThreadCpuSeconds(GetCurrentThread());
        r.renderCpu = renderCpu0 >= 0 && renderCpu1 >= 0 ? renderCpu1 - renderCpu0 : -1;
        r.bytes = left0 - BytesLeft();
        r.wall = wall1 - wall0;
        r.audio = double(ticks - measureFrom) * tick;
        r.workerCpu = cpu0 >= 0 && cpu1 >= 0 ? cpu1 - cpu0 : -1;
        r.underruns = uint32_t(e->lStreamUnderruns - underruns0);
        r.timeouts = uint32_t(e->lOfflineWaitTimeouts - timeouts0);
        r.readFailures = uint32_t(e->lStreamReadFailures - failures0);
        r.ended = voices - Streaming();
        r.good = true;
        StopAll(voices);
        return r;
    }

    // The render's cost per voice-sample in the three stretches of --where (see the head
    // of the file): head, rings filled before with the worker idle, rings being refilled.
    // False when the voices did not play as the stretches need.
    bool RunWhere(uint32_t voices, double stretch, double* ns)
    {
        CMemMgr(e).SetPolyphony(voices + kSpareVoices);
        e->pKernel->RunQueuedEvents();
        for (uint32_t i = 0; i < voices; ++i)
            SendFor(e, 0x90, i, 100);
        const double tick = double(kTickSamples) / kRate;
        const uint32_t stretchTicks = uint32_t(stretch / tick);
        bool feed = true;
        auto render = [&](uint32_t ticks) {
            const double cpu0 = ThreadCpuSeconds(GetCurrentThread());
            for (uint32_t t = 0; t < ticks; ++t) {
                m_pos = e->pKernel->RenderTick(m_pos, kTickSamples);
                if (feed && (e->dwStateFlags & kStateNeedStreamData)) {
                    e->dwDiskCommand = 0x80000000u;
                    SetEvent(e->hDiskCmdEvent);
                }
            }
            return (ThreadCpuSeconds(GetCurrentThread()) - cpu0) / (double(ticks) * kTickSamples * voices) *
                   1e9;
        };
        // Heads: from a little after the note-ons to before the first voice leaves its head.
        render(uint32_t(0.05 / tick));
        const bool headsOnly = Streaming() == voices && RingVoices() == 0;
        ns[0] = render(stretchTicks);
        // Until every voice plays its ring and every ring is full.
        bool ready = false;
        for (uint32_t t = 0; t < uint32_t(2.0 / tick) && !ready; t += 8) {
            render(8);
            ready = RingVoices() == voices && FullRings() == voices;
            if (!ready) {
                // The worker serves refill requests at most every 10 ms: wait for its
                // visit and its end before the render goes on.
                Sleep(12);
                while (e->wStreamBusy)
                    Sleep(1);
                ready = RingVoices() == voices && FullRings() == voices;
            }
        }
        while (e->wStreamBusy)
            Sleep(1);
        feed = false;
        const LONG failures0 = e->lStreamReadFailures;
        ns[1] = render(stretchTicks);
        const bool notDry = RingVoices() == voices;
        feed = true;
        ns[2] = render(stretchTicks);
        const bool good =
            headsOnly && ready && notDry && Streaming() == voices && e->lStreamReadFailures == failures0;
        if (!good)
            fprintf(stderr, "N=%u: heads only %d, rings ready %d, none dry %d, streaming %u\n", voices,
                    headsOnly, ready, notDry, Streaming());
        StopAll(voices);
        return good;
    }

private:
    // Voices that play their ring (past their sample head).
    uint32_t RingVoices() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            const tVoiceRecord& v = e->pVoiceTable[i];
            n += (v.wState != int16_t(kVoiceFree) && (v.wVoiceFlags & kVfStreams) &&
                  !(v.wVoiceFlags & (kVfHeadStage | kVfNew)) && v.pSampleBase == v.pStreamRing)
                     ? 1
                     : 0;
        }
        return n;
    }
    // Voices whose ring has no consumed segment left.
    uint32_t FullRings() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            const tVoiceRecord& v = e->pVoiceTable[i];
            n += (v.wState != int16_t(kVoiceFree) && (v.wVoiceFlags & kVfStreams) && v.wEmptySegments == 0)
                     ? 1
                     : 0;
        }
        return n;
    }

    // Every voice sounds and streams: a figure of voices that play from memory would
    // flatter the disk side.
    bool StartedAsMeant(uint32_t voices) const
    {
        const uint32_t streaming = Streaming();
        if (streaming == voices)
            return true;
        fprintf(stderr, "N=%u: %u voices stream after the note-ons\n", voices, streaming);
        return false;
    }

    uint32_t Streaming() const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            const tVoiceRecord& v = e->pVoiceTable[i];
            n += (v.wState != int16_t(kVoiceFree) && (v.wVoiceFlags & kVfStreams)) ? 1 : 0;
        }
        return n;
    }

    // Bytes the streams have still to read; what they read is the drop.
    double BytesLeft() const
    {
        double left = 0;
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            const tVoiceRecord& v = e->pVoiceTable[i];
            if (v.wState != int16_t(kVoiceFree) && v.pStreamRecordUser)
                left += v.pStreamRecordUser->dwBytesLeft;
        }
        return left;
    }

    // Sleeps to within a millisecond of `due`, then yields until it has come.
    static void WaitUntil(double due)
    {
        for (;;) {
            const double left = due - WallSeconds();
            if (left <= 0)
                return;
            if (left > 0.0015)
                Sleep(DWORD((left - 0.001) * 1000.0));
            else
                Sleep(0);
        }
    }

    // Note-offs for every key of the run, then ticks until the releases have ended and
    // the worker has nothing left to do.
    void StopAll(uint32_t voices)
    {
        for (uint32_t i = 0; i < voices; ++i)
            SendFor(e, 0x80, i, 0);
        for (int t = 0; t < 4000; ++t) {
            m_pos = e->pKernel->RenderTick(m_pos, kTickSamples);
            bool sounding = false;
            for (uint32_t i = 0; i < e->dwVoiceTableCount && !sounding; ++i)
                sounding = e->pVoiceTable[i].wState != int16_t(kVoiceFree);
            if (!sounding)
                break;
        }
        while (e->wStreamBusy)
            Sleep(1);
    }

    CLumoraManager m_manager;
    tLumoraEngine* e = nullptr;
    std::vector<float> m_rings[2];
    uint32_t m_pos = 0;
    double m_loadSeconds = 0;
};

int Usage()
{
    fprintf(
        stderr,
        "usage: stream_bench [--paced | --flat-out] [--seconds 1-60] [--file PATH [--reuse | --write-only]] "
        "[--load-only] [--no-wait] [--no-header] [voices 1-%u ...]\n",
        kMaxVoices);
    return 2;
}

void PrintRun(const tRun& r, bool paced)
{
    const double mbs = r.wall > 0 ? r.bytes / r.wall / 1048576.0 : 0;
    const double cpu = r.workerCpu >= 0 && r.wall > 0 ? r.workerCpu / r.wall : -1;
    char cpuText[16] = "-";
    if (cpu >= 0)
        snprintf(cpuText, sizeof(cpuText), "%.3f", cpu);
    if (paced) {
        printf("paced    %6u %8.2f %8.2f %9.1f %9u %6u %6u %6u %6u %9s  %s\n", r.voices, r.audio, r.wall, mbs,
               r.underruns, r.timeouts, r.readFailures, r.ended, r.lateTicks, cpuText,
               !r.Fed() ? "NOT FED" : (r.InRealTime() ? "fed in real time" : "fed, BEHIND REAL TIME"));
    } else {
        const double speed = r.wall > 0 ? r.audio / r.wall : 0;
        // Only a run whose every voice was fed in time counts for the ceiling.
        char figure[48] = "NOT FED";
        if (r.Fed())
            snprintf(figure, sizeof(figure), "%.0f voices", r.voices * speed);
        printf("flat-out %6u %8.2f %8.2f %9.1f %9u %6u %6u %6u %6.2fx %9s  %s (render ran %.2f s of CPU)\n",
               r.voices, r.audio, r.wall, mbs, r.underruns, r.timeouts, r.readFailures, r.ended, speed,
               cpuText, figure, r.renderCpu);
    }
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    SetMessageBoxHandler(QuietBox);
    bool paced = true, flatOut = true, reuse = false, header = true, writeOnly = false, where = false;
    bool noWait = false, loadOnly = false;
    double seconds = 6.0;
    std::string file;
    std::vector<uint32_t> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--paced") {
            flatOut = false;
        } else if (a == "--flat-out") {
            paced = false;
        } else if (a == "--where") {
            where = true;
        } else if (a == "--reuse") {
            reuse = true;
        } else if (a == "--write-only") {
            writeOnly = true;
        } else if (a == "--load-only") {
            loadOnly = true;
        } else if (a == "--no-header") {
            header = false;
        } else if (a == "--no-wait") {
            noWait = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = atof(argv[++i]);
            if (!(seconds >= 1.0 && seconds <= 60.0))
                return Usage();
        } else if (a == "--file" && i + 1 < argc) {
            file = argv[++i];
            if (file.empty() || file.size() >= MAX_PATH)
                return Usage();
        } else {
            const long n = atol(a.c_str());
            if (n < 1 || n > long(kMaxVoices))
                return Usage();
            counts.push_back(uint32_t(n));
        }
    }
    if ((!paced && !flatOut) || (reuse && file.empty()) || (writeOnly && (reuse || file.empty())))
        return Usage();
    if (counts.empty())
        counts = {64, 128, 256, 512, 1024, 2048};
    const uint32_t most = *std::max_element(counts.begin(), counts.end());
    // Each voice reads its wave from the ring's first fill to the end of the run.
    const double waveSeconds = kRampSeconds + kSettleSeconds + seconds + kSpareSeconds;
    const uint32_t frames = uint32_t(waveSeconds * kRate);
    if (uint64_t(most) * frames * 2 > 0x7F000000u) {
        fprintf(stderr,
                "%u voices of %.1f s waves exceed the 2 GB an instrument file holds; "
                "ask for fewer seconds\n",
                most, waveSeconds);
        return 2;
    }

    CScratchDir dir("StreamBench");
    if (!dir.Valid()) {
        fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string insPath = file.empty() ? dir.File("streams.vxi") : file;
    double writeSeconds = 0;
    if (!reuse) {
        const std::string wavPath = dir.File("stream.wav");
        InstallLoadRequirementsProvider();
        const double t0 = WallSeconds();
        const std::vector<uint8_t> wav = MakeWaveFile(frames);
        if (!WriteWholeFile(wavPath.c_str(), wav.data(), uint32_t(wav.size())) ||
            !WriteInstrument(wavPath, insPath, (most + kKeys - 1) / kKeys * kKeys)) {
            fprintf(stderr, "the benchmark instrument could not be written\n");
            return 1;
        }
        writeSeconds = WallSeconds() - t0;
        if (writeOnly) {
            printf("instrument file for %u voices written in %.1f s\n", most, writeSeconds);
            return 0;
        }
    }

    int rc = 0;
    CBench bench;
    if (!bench.Start(insPath, most))
        return 1;
    if (noWait)
        bench.DropOfflineWait();
    if (loadOnly) {
        // The load alone: the whole file through the playback reader, every wave's head.
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        const double megabytes =
            GetFileAttributesExA(insPath.c_str(), GetFileExInfoStandard, &data)
                ? (double(data.nFileSizeHigh) * 4294967296.0 + data.nFileSizeLow) / 1048576.0
                : 0.0;
        printf("load: %.0f MB instrument file, %u waves, loaded in %.3f s\n", megabytes,
               (most + kKeys - 1) / kKeys * kKeys, bench.LoadSeconds());
        return 0;
    }
    if (header) {
        printf("stream_bench: %u Hz, %u-sample ticks, 16-bit mono, one wave of its own per voice "
               "(%.1f s, no loop), 128 KB ring per voice in four 32 KB segments, 64 KB sample heads\n",
               kRate, kTickSamples, waveSeconds);
        printf("voices start over %.0f s; figures over %.1f s of audio after %.0f s more; "
               "one voice reads %.0f bytes per second\n",
               kRampSeconds, seconds, kSettleSeconds, kBytesPerVoiceSecond);
        if (!reuse)
            printf("instrument file written in %.1f s; ", writeSeconds);
        printf("loaded in %.2f s\n", bench.LoadSeconds());
        printf(
            "mode     voices  audio s   wall s      MB/s underruns  gave-up  fails  ended  late-ticks/speed "
            "worker-cpu/s\n");
    } else {
        printf("(loaded in %.2f s)\n", bench.LoadSeconds());
    }
    fflush(stdout);

    if (where) {
        constexpr double kStretch = 0.5; // within a head, and well within a full ring
        printf("render only, ns per voice-sample over %.1f s stretches (the render thread's CPU time)\n",
               kStretch);
        printf("voices   heads   rings-filled-before(worker idle)   rings-being-refilled\n");
        for (uint32_t n : counts) {
            double ns[3] = {};
            if (!bench.RunWhere(n, kStretch, ns)) {
                printf("%6u  failed (see the messages above)\n", n);
                rc = 1;
                continue;
            }
            printf("%6u %7.2f %34.2f %22.2f\n", n, ns[0], ns[1], ns[2]);
            fflush(stdout);
        }
        return rc;
    }

    uint32_t largestFed = 0;
    std::vector<uint32_t> notFed;
    for (int mode = 0; mode < 2; ++mode) {
        const bool isPaced = mode == 0;
        if ((isPaced && !paced) || (!isPaced && !flatOut))
            continue;
        for (uint32_t n : counts) {
            const tRun r = bench.Run(n, seconds, isPaced);
            if (!r.good) {
                printf("%-8s %6u  failed (see the messages above)\n", isPaced ? "paced" : "flat-out", n);
                rc = 1;
                if (isPaced)
                    notFed.push_back(n);
                continue;
            }
            PrintRun(r, isPaced);
            if (isPaced && r.Fed() && r.InRealTime())
                largestFed = std::max(largestFed, n);
            else if (isPaced)
                notFed.push_back(n);
        }
    }
    if (paced) {
        printf("largest N kept fed in real time: %u%s", largestFed,
               notFed.empty() ? " (every N asked for)" : "");
        const char* lead = ", though not at N =";
        for (uint32_t n : notFed) {
            if (n < largestFed) {
                printf("%s %u", lead, n);
                lead = "";
            }
        }
        printf("\n");
    }
    return rc;
}
