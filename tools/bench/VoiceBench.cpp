// Voice-rendering benchmark: how many voices the engine renders in real time on one
// core at 44.1 kHz.
//
// The program writes an instrument file of its own (one looped 16-bit mono wave, the
// filter on, envelopes with a sustain level), starts an engine, loads the file through
// the playback reader, holds N notes spread over ports, channels and keys so that no
// voice is stolen, and renders a fixed stretch of audio through the render tick into
// two host ports, timing the rendering thread's CPU time. It prints one line per N with
// the CPU seconds spent per second of audio, per voice and sample, and the voices one
// core would sustain at that rate, then the median of those figures over every N.
// Every N plays the same keys (the 32 keys in turn, so the same pitch ratios in the same
// shares) and every voice filters.
//
// Wine's thread clock ticks in 10-15 ms steps: a run renders `seconds` of audio at a
// time, again and again until at least `least cpu` seconds of CPU time have passed.
//
//   voice_bench [--split] [--offline] [--least-cpu S] [--table R] [seconds] [N ...]
//   (defaults: 1 s of CPU time at least; a table of 4,096 records; 5 s;
//    64 256 1024 2048 4096)
//
// --table sets the voice table's records (N runs up to it): the render's cost should
// follow the voices playing, not the table. The start-up line gives the CPU time of the
// engine's start with that table, the load of the instrument and the stream buffers of
// every record. The vector forms are the process's (VXI_SIMD=sse2 keeps the SSE2 floor);
// the header names them.
//
// --offline renders as a host's export does (the engine told it renders offline): beside
// the same run without it, what the offline wait costs a render that streams nothing.
//
// --split also times the largest N with the voices' filters off, with the voice
// kernels left out, and with the control step left out as well, which shows how the
// time divides between the filter, the rest of the kernels, the per-voice control pass
// and the rest of the tick (voice walk, mixer, host ports). The five runs alternate in
// rounds, each part is taken within a round, and each is printed as its median over the
// rounds with its range.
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
#include "engine/core/kernel/FileInfoQuery.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/base/MemMgr.h"
#include "instfile/DimRegion.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"
#include "tools/bench/BenchSpread.h"
#include "tools/bench/ScratchDir.h"
#include "tools/bench/ThreadClock.h"
#include "tools/demo/HostOutputs.h"
#include "tools/demo/WaveFileBuilder.h"
#include "utils/MessageBox.h"
#include "utils/SimdLevel.h"

namespace {

// --offline: the runs render as a host's export does.
bool g_offline = false;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTickSamples = 128;
// The wave is sized to stay in its 64 KB sample head, so the loop plays from memory and
// the figure is the render path's alone (no disk thread feeding streams).
constexpr uint32_t kWaveFrames = 32000;
constexpr uint32_t kLoopStart = 1000;
constexpr uint32_t kLoopLength = 30000;
constexpr int kUnityNote = 60;
// Keys 40..71 around the unity note: pitch ratios below 2, the range most notes play at.
constexpr int kFirstKey = 40;
constexpr int kKeys = 32;
constexpr uint32_t kPorts = 8, kChannels = 16;
constexpr uint32_t kMaxVoices = kPorts * kChannels * kKeys; // 4096, the voice table's roof

int QuietBox(const char* text, const char* caption, UINT)
{
    fprintf(stderr, "message box: %s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

// A looped sine and saw mix at 220 Hz. Clicks at the loop point do not matter: the
// benchmark listens to nothing.
std::vector<uint8_t> MakeWaveFile()
{
    std::vector<int16_t> samples(kWaveFrames);
    const double step = 220.0 / kRate;
    for (uint32_t i = 0; i < kWaveFrames; ++i) {
        const double phase = std::fmod(i * step, 1.0);
        const double s = 0.6 * std::sin(2.0 * 3.14159265358979 * phase) + 0.3 * (2.0 * phase - 1.0);
        samples[i] = int16_t(std::lround(s * 32767.0 * 0.9));
    }
    return BuildWaveFile(samples, 1, kRate, kUnityNote, kLoopStart, kLoopLength);
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteWholeFile(path.c_str(), bytes.data(), uint32_t(bytes.size()));
}

// The benchmark instrument: one region over every key, one dimension region playing
// the looped wave with the filter on and both envelopes settling on a sustain level.
bool WriteInstrument(const std::string& wavPath, const std::string& path)
{
    CInstrFile model;
    CInstrWave* wave = new CInstrWave();
    if (wave->ImportWavFile(wavPath.c_str(), false, true) != 1) {
        delete wave;
        return false;
    }
    wave->SetName("Bench Wave");
    model.AddWave(wave);
    model.SetInfo(kInfoSlotName, "Voice Bench");

    CInstrument* ins = new CInstrument();
    ins->SetName("Voice Bench");
    ins->SetBankProgram(0, 0);
    CInstrRegion* region = new CInstrRegion();
    region->SetKeyRange(0, 127);
    region->SetDimRegionCount(1);
    region->SetWaveIndex(0, 0);
    CDimRegion* dr = region->GetDimRegion(0);
    tDimParams& p = dr->params;
    p.eg1Attack = 0.01;
    p.eg1Decay1 = 0.2;
    p.eg1Sustain = 70;
    p.eg1Decay2 = 61; // infinite: the voice holds its sustain level
    p.eg1Release = 0.3;
    p.eg2Attack = 0.05;
    p.eg2Decay1 = 0.4;
    p.eg2Sustain = 60;
    p.eg2Decay2 = 61;
    p.eg2Release = 0.5;
    p.filterEnabled = true;
    p.cutoffControlPresent = false;
    p.cutoff = 90;
    p.resonance = 60;
    dr->unityNote = kUnityNote;
    dr->SetLoop(kLoopStart, kLoopLength, 0);
    ins->InsertRegion(region);
    if (model.AddInstrument(ins, false) != 1)
        return false;
    return model.Write(path.c_str(), nullptr, nullptr) == 1;
}

void Send(tLumoraEngine* e, uint8_t status, uint8_t key, uint8_t velocity, uint8_t port)
{
    tMidiEventRecord rec{};
    rec.bStatus = status;
    rec.bData1 = key;
    rec.bData2 = velocity;
    rec.bPort = port;
    EngineCtl::ProcessMidi(e, &rec);
}

// Note i of a run: keys, channels and ports in turn, so that no two notes share a key
// on a channel and every N (a multiple of 32) plays each key as often as the others.
void NoteOf(uint32_t i, uint8_t* port, uint8_t* channel, uint8_t* key)
{
    *key = uint8_t(kFirstKey + i % kKeys);
    *channel = uint8_t((i / kKeys) % kChannels);
    *port = uint8_t(i / (kChannels * kKeys));
}

uint32_t SoundingVoices(const tLumoraEngine* e)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i)
        if (e->pVoiceTable[i].wState != int16_t(kVoiceFree))
            ++n;
    return n;
}

double ThreadCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return -1.0;
    auto secs = [](const FILETIME& f) {
        return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return secs(kernel) + secs(user);
}

// Stand-ins for a split of the time: a kernel that renders nothing, and a control step
// that leaves the voice as it is.
uint32_t SkipRender(tLumoraEngine*, uint32_t, uint32_t start, tVoiceRecord*, uint8_t*, uint32_t, int)
{
    return start;
}
uint32_t SkipControls(tLumoraEngine*, tVoiceRecord* v, uint32_t* phase)
{
    *phase = v->dwPhase;
    return 0;
}

struct tRun
{
    uint32_t voices = 0;
    double cpu = 0, wall = 0, audio = 0;
    float peak = 0;
    bool good = false;
};

class CBench
{
public:
    ~CBench()
    {
        if (m_manager.GetEngine())
            m_manager.Shutdown();
    }

    bool Start(const std::string& instrumentPath, uint32_t records)
    {
        tProductInfo* info = new tProductInfo();
        memset(info, 0, sizeof(*info));
        strcpy(info->szProductName, "Voice Bench");
        strcpy(info->szShortName, "VoiceBench");
        const bool started = m_manager.InitLumoraManager(1, 0, info);
        delete info;
        if (!started) {
            fprintf(stderr, "the engine did not start\n");
            return false;
        }
        e = m_manager.GetEngine();
        e->dwSampleRate = kRate;
        e->wEngineFlags |= kEngineFlagNoDither;
        if (CMemMgr(e).SetVoiceCount(records) != records) {
            fprintf(stderr, "no voice table of %u records\n", records);
            return false;
        }
        CMemMgr(e).SetPolyphony(records);
        e->pKernel->RunQueuedEvents();

        auto& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
        memset(e->LoadRequest, 0, sizeof(e->LoadRequest));
        req.dwLoadFlags = kLoadAll;
        strncpy(req.szPath, instrumentPath.c_str(), sizeof(req.szPath) - 1);
        e->dwCommandResult = 0;
        DispatchEngineCommand(e, kCmdOpenInstrument, 0, 0);
        if (e->dwCommandResult != kCommandDone || !e->pFirstInstrument) {
            fprintf(stderr, "the instrument did not load (result 0x%X)\n", unsigned(e->dwCommandResult));
            return false;
        }
        for (uint32_t port = 0; port < kPorts; ++port)
            for (uint32_t ch = 0; ch < kChannels; ++ch)
                EngineCtl::SetChannelInstrument(e, e->pFirstInstrument, port, ch);

        // Two float host ports take the main pair, as a host's render call would.
        LinkFloatHostOutputs(e, m_rings);
        e->dwStateFlags |= kStateDiskWorker;
        return true;
    }

    // What a run renders: the whole tick, or a split run with stand-ins for some stages
    // (the engine's own stages are back for the releases after every run).
    enum EMode
    {
        kWhole,
        kNoFilter,
        kNoKernels,
        kNoKernelsNoControls,
        kNoNotes
    };

    tRun Run(uint32_t voices, double seconds, double leastCpu, EMode mode = kWhole)
    {
        tRun r;
        r.voices = voices;
        InterlockedExchange(&e->lOfflineRender, g_offline ? 1 : 0);
        CMemMgr(e).SetPolyphony(voices);
        e->pKernel->RunQueuedEvents();
        const uint32_t notes = mode == kNoNotes ? 0 : voices;
        for (uint32_t i = 0; i < notes; ++i) {
            uint8_t port, ch, key;
            NoteOf(i, &port, &ch, &key);
            Send(e, uint8_t(0x90 | ch), key, 100, port);
        }
        const uint32_t started = SoundingVoices(e);
        if (started != notes) {
            fprintf(stderr, "N=%u: %u voices sound after the note-ons\n", voices, started);
            StopAll(notes);
            return r;
        }

        // A short lead-in so that every voice is past its set-up and attack.
        for (int t = 0; t < 32; ++t)
            m_pos = e->pKernel->RenderTick(m_pos, kTickSamples);
        if (!VoicesAsMeant(notes)) {
            StopAll(notes);
            return r;
        }
        if (mode == kNoFilter)
            for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) // as a voice without a filter starts
                e->pVoiceTable[i].dwVoiceFlags2 &= ~(0x4u | 0x8u | 0x7F0u | 0x7800u);
        const tVoiceStages own = e->pKernel->Stages;
        if (mode == kNoKernels || mode == kNoKernelsNoControls)
            e->pKernel->Stages.pfnRenderVoice = SkipRender;
        if (mode == kNoKernelsNoControls)
            e->pKernel->Stages.pfnStepVoiceControls = SkipControls;

        for (auto& ring : m_rings)
            std::fill(ring.begin(), ring.end(), 0.0f);
        const uint32_t ticks = uint32_t(seconds * kRate / kTickSamples);
        uint64_t rendered = 0;
        const double cpu0 = ThreadCpuSeconds();
        const double wall0 = WallSeconds();
        do {
            for (uint32_t t = 0; t < ticks; ++t)
                m_pos = e->pKernel->RenderTick(m_pos, kTickSamples);
            rendered += ticks;
        } while (ThreadCpuSeconds() - cpu0 < leastCpu);
        r.wall = WallSeconds() - wall0;
        r.cpu = ThreadCpuSeconds() - cpu0;
        r.audio = double(rendered) * kTickSamples / kRate;
        for (const auto& ring : m_rings)
            for (float s : ring)
                r.peak = std::max(r.peak, std::fabs(s));

        const uint32_t held = SoundingVoices(e);
        if (held != notes)
            fprintf(stderr, "N=%u: %u voices still sound after the render\n", voices, held);
        e->pKernel->Stages = own;
        r.good = held == notes && (r.peak > 0.0f || mode != kWhole) && r.cpu >= 0.0;
        StopAll(notes);
        return r;
    }

private:
    // Every voice of the run filters, loops from memory and holds its key: a figure of
    // voices that do less would flatter the engine.
    bool VoicesAsMeant(uint32_t voices) const
    {
        uint32_t filtered = 0, looped = 0, held = 0;
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
            const tVoiceRecord& v = e->pVoiceTable[i];
            if (v.wState == int16_t(kVoiceFree))
                continue;
            filtered += (v.dwVoiceFlags2 & kVf2Filter) ? 1 : 0;
            looped += (v.wVoiceFlags & 0x0C00) == 0x0C00 ? 1 : 0;
            held += (v.wKeyState && v.wState != 2) ? 1 : 0;
        }
        if (filtered == voices && looped == voices && held == voices)
            return true;
        fprintf(stderr, "N=%u: %u voices filter, %u loop from memory, %u hold their key\n", voices, filtered,
                looped, held);
        return false;
    }

    // Note-offs for every key of the run, then ticks until the releases have ended.
    void StopAll(uint32_t voices)
    {
        for (uint32_t i = 0; i < voices; ++i) {
            uint8_t port, ch, key;
            NoteOf(i, &port, &ch, &key);
            Send(e, uint8_t(0x80 | ch), key, 0, port);
        }
        for (int t = 0; t < 2000 && SoundingVoices(e); ++t)
            m_pos = e->pKernel->RenderTick(m_pos, kTickSamples);
    }

    CLumoraManager m_manager;
    tLumoraEngine* e = nullptr;
    std::vector<float> m_rings[2];
    uint32_t m_pos = 0;
};

// The split of the tick at N voices: the whole tick and the four runs with stages left
// out, alternating in rounds so that a change in the machine's load meets all five; each
// part is a difference within one round.
bool Split(CBench& bench, uint32_t n, double seconds, double leastCpu)
{
    constexpr int kRounds = 5;
    constexpr CBench::EMode kModes[] = {CBench::kWhole, CBench::kNoFilter, CBench::kNoKernels,
                                        CBench::kNoKernelsNoControls, CBench::kNoNotes};
    constexpr int kParts = 6;
    std::vector<double> parts[kParts];
    for (int round = 0; round < kRounds; ++round) {
        double per[5];
        for (int m = 0; m < 5; ++m) {
            const tRun r = bench.Run(n, seconds, leastCpu, kModes[m]);
            if (!r.good || r.audio <= 0) {
                printf("split at N=%u failed\n", n);
                return false;
            }
            per[m] = r.cpu / r.audio;
        }
        const double values[kParts] = {per[0],          per[0] - per[2], per[2] - per[3],
                                       per[3] - per[4], per[4],          per[0] - per[1]};
        for (int p = 0; p < kParts; ++p)
            parts[p].push_back(values[p]);
    }
    const char* names[kParts] = {"whole tick",
                                 "voice kernels",
                                 "control pass",
                                 "voice walk and stream bookkeeping",
                                 "mixer and host ports with no voice",
                                 "the filter (of the voice kernels)"};
    printf("split at N=%u, cpu s per audio s, median [min, max] over %d rounds:\n", n, kRounds);
    for (int p = 0; p < kParts; ++p) {
        const tSpread v = SpreadOf(parts[p]);
        printf("  %-36s %8.4f [%8.4f, %8.4f]\n", names[p], v.median, v.low, v.high);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    SetMessageBoxHandler(QuietBox);
    double seconds = 5.0;
    double leastCpu = 1.0;
    uint32_t records = kMaxVoices;
    std::vector<uint32_t> counts;
    bool split = false;
    for (bool option = true; option && argc > 1;) {
        option = false;
        if (strcmp(argv[1], "--split") == 0) {
            split = option = true;
            --argc;
            ++argv;
        } else if (strcmp(argv[1], "--offline") == 0) {
            g_offline = option = true;
            --argc;
            ++argv;
        } else if (argc > 2 && strcmp(argv[1], "--least-cpu") == 0) {
            leastCpu = atof(argv[2]);
            option = true;
            argc -= 2;
            argv += 2;
        } else if (argc > 2 && strcmp(argv[1], "--table") == 0) {
            records = uint32_t(atol(argv[2]));
            option = true;
            argc -= 2;
            argv += 2;
        }
    }
    if (records < 1 || records > kMaxVoices) {
        fprintf(stderr, "the table holds 1 to %u records\n", kMaxVoices);
        return 2;
    }
    if (argc > 1)
        seconds = atof(argv[1]);
    if (!(seconds >= 0.1 && seconds <= 600.0) || !(leastCpu >= 0.0 && leastCpu <= 600.0)) {
        fprintf(
            stderr,
            "usage: voice_bench [--split] [--offline] [--least-cpu 0-600] [--table 1-%u] [seconds 0.1-600] "
            "[voices 1-table ...]\n",
            kMaxVoices);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const long n = atol(argv[i]);
        if (n < 1 || n > long(records)) {
            fprintf(stderr, "voice counts run from 1 to the table's %u records\n", records);
            return 2;
        }
        counts.push_back(uint32_t(n));
    }
    if (counts.empty())
        for (uint32_t n : {64u, 256u, 1024u, 2048u, 4096u})
            if (n <= records)
                counts.push_back(n);

    CScratchDir dir("VoiceBench");
    if (!dir.Valid()) {
        fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string wavPath = dir.File("bench.wav");
    const std::string insPath = dir.File("bench.vxi");
    InstallLoadRequirementsProvider();
    if (!WriteFileBytes(wavPath, MakeWaveFile()) || !WriteInstrument(wavPath, insPath)) {
        fprintf(stderr, "the benchmark instrument could not be written\n");
        return 1;
    }

    int rc = 0;
    {
        CBench bench;
        const double cpu0 = ThreadCpuSeconds();
        if (!bench.Start(insPath, records))
            return 1;
        const double startCpu = ThreadCpuSeconds() - cpu0;
        printf("voice_bench: %u Hz, %u-sample ticks, %.1f s of audio at a time until at least %.1f s of CPU "
               "time per run, 16-bit mono looped wave (%u frames, loop %u), 8-tap interpolation, filter and "
               "envelopes on, keys %d to %d in turn at every N\n",
               kRate, kTickSamples, seconds, leastCpu, kWaveFrames, kLoopLength, kFirstKey,
               kFirstKey + kKeys - 1);
        printf(
            "voice table of %u records; vector forms: %s; start-up (engine, table, instrument load with the "
            "stream buffers of every record): %.2f s of CPU\n",
            records, SimdLevel() == kSimdAvx2 ? "AVX2" : "SSE2", startCpu);
        printf("%6s %10s %10s %10s %14s %14s %14s\n", "voices", "audio s", "cpu s", "wall s", "cpu s/audio s",
               "ns/voice-smp", "voices/core");
        tRun last;
        std::vector<double> perCore;
        for (uint32_t n : counts) {
            const tRun r = bench.Run(n, seconds, leastCpu);
            if (!r.good) {
                printf("%6u  failed (see the messages above)\n", n);
                rc = 1;
                continue;
            }
            const double ratio = r.cpu / r.audio;
            printf("%6u %10.2f %10.3f %10.3f %14.4f %14.2f %14.0f\n", n, r.audio, r.cpu, r.wall, ratio,
                   ratio / (double(n) * kRate) * 1e9, ratio > 0 ? n / ratio : 0.0);
            fflush(stdout);
            if (ratio > 0)
                perCore.push_back(n / ratio);
            last = r;
        }
        if (!perCore.empty()) {
            const tSpread v = SpreadOf(perCore);
            printf("one core sustains about %.0f voices in real time (the median over the %zu voice counts; "
                   "%.0f to %.0f)\n",
                   v.median, perCore.size(), v.low, v.high);
        }
        if (split && last.good && !Split(bench, last.voices, seconds, leastCpu))
            rc = 1;
    }
    return rc;
}
