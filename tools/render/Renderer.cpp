#include "tools/render/Renderer.h"

#include "utils/LoadPaths.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "tools/render/BankImport.h"
#include "tools/render/MidiFile.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/VstHost.h"

namespace {

bool CheckOptions(const tRenderOptions& o, std::string& error)
{
    if (o.sampleRate < kRenderMinRate || o.sampleRate > kRenderMaxRate)
        error = "sample rate " + std::to_string(o.sampleRate) + " is outside " +
                std::to_string(kRenderMinRate) + "-" + std::to_string(kRenderMaxRate);
    else if (o.blockSize < 1 || o.blockSize > kRenderMaxBlock)
        error =
            "block size " + std::to_string(o.blockSize) + " is outside 1-" + std::to_string(kRenderMaxBlock);
    else if (!(o.tailSeconds >= 0.0 && o.tailSeconds <= kRenderMaxTail))
        error = "the tail must lie between 0 and " + std::to_string(int(kRenderMaxTail)) + " seconds";
    else if (o.channels < 1 || o.channels > kRenderMaxChannels)
        error = "channel count " + std::to_string(o.channels) + " is outside 1-" +
                std::to_string(kRenderMaxChannels);
    else if (o.outputPath.empty())
        error = "no output file given";
    else
        return true;
    return false;
}

bool CheckInstrument(const std::string& path, std::string& error)
{
    // Longer than a load takes: the plug-in would refuse it as no instrument file.
    if (IsLoadPathTooLong(path.c_str())) {
        error = "the instrument file's path is too long (" + std::to_string(path.size()) +
                " characters; a file to load may have a path of at most 255): " + path;
        return false;
    }
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "instrument file not found: " + path;
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open the instrument file " + path;
        return false;
    }
    LARGE_INTEGER size = {};
    const bool empty = !GetFileSizeEx(file, &size) || size.QuadPart == 0;
    CloseHandle(file);
    if (empty) {
        error = "the instrument file is empty: " + path;
        return false;
    }
    return true;
}

// The list of event pointers handed to the plug-in, laid out as VstEvents with room for
// as many pointers as one block can need.
class CEventList
{
public:
    explicit CEventList(size_t capacity) : m_words(2 + std::max<size_t>(capacity, 2), nullptr) {}
    VstEvents* Events() { return reinterpret_cast<VstEvents*>(m_words.data()); }
    void Clear() { Events()->numEvents = 0; }
    void Add(VstMidiEvent* e) { Events()->events[Events()->numEvents++] = reinterpret_cast<VstEvent*>(e); }

private:
    // The count and the reserved word take exactly two pointer slots on both builds.
    static_assert(offsetof(VstEvents, events) == 2 * sizeof(void*));
    std::vector<void*> m_words;
};

// {bank, program} of every program change of the song, with the bank its channel has
// selected then (controller 0 the high, 32 the low seven bits).
std::vector<tBankPreset> SelectedPresets(const std::vector<tTimedMidiEvent>& timed)
{
    uint32_t banks[16] = {};
    std::vector<tBankPreset> used;
    for (const tTimedMidiEvent& e : timed) {
        const uint32_t channel = e.data[0] & 0x0F;
        if ((e.data[0] & 0xF0) == 0xB0 && e.length == 3 && e.data[1] == 0)
            banks[channel] = uint32_t(e.data[2] & 0x7F) * 128 + (banks[channel] & 0x7F);
        else if ((e.data[0] & 0xF0) == 0xB0 && e.length == 3 && e.data[1] == 32)
            banks[channel] = (banks[channel] & ~0x7Fu) + (e.data[2] & 0x7F);
        else if ((e.data[0] & 0xF0) == 0xC0 && e.length >= 2)
            used.emplace_back(banks[channel], uint32_t(e.data[1] & 0x7F));
    }
    return used;
}

// A SoundFont bank plays a General MIDI song: channel 10 is the drum channel. Before the
// song's own messages it selects the percussion bank (128: controller 0 at 1, 32 at 0)
// and the standard kit in it, and it keeps that bank whatever bank the song selects
// there: General MIDI songs commonly select bank 0 on every channel, the drum channel
// too, and then expect the kit, not the bank's first melodic preset. The song's program
// changes on channel 10 still pick the bank's other kits.
void SelectDrumChannel(std::vector<tTimedMidiEvent>& timed)
{
    constexpr uint8_t kDrumChannel = 9;
    const auto isDrumBankSelect = [](const tTimedMidiEvent& e) {
        return e.length == 3 && e.data[0] == (0xB0 | kDrumChannel) && (e.data[1] == 0 || e.data[1] == 32);
    };
    timed.erase(std::remove_if(timed.begin(), timed.end(), isDrumBankSelect), timed.end());
    const tTimedMidiEvent setup[] = {
        {0, 3, {uint8_t(0xB0 | kDrumChannel), 0, 1}},
        {0, 3, {uint8_t(0xB0 | kDrumChannel), 32, 0}},
        {0, 2, {uint8_t(0xC0 | kDrumChannel), 0, 0}},
    };
    timed.insert(timed.begin(), std::begin(setup), std::end(setup));
}

// A program change to a bank the SoundFont lacks plays bank 0 of that program, as General
// MIDI players do (a song written for a sound module's variation banks still gets its
// instruments). Before such a change the channel's bank becomes 0, and after it the
// song's own bank again, so the song's later program changes are judged by its own bank.
// The drum channel keeps its percussion bank (SelectDrumChannel).
void FallBackToBankZero(std::vector<tTimedMidiEvent>& timed, const std::vector<tBankPreset>& presets)
{
    constexpr uint8_t kDrumChannel = 9;
    const auto has = [&presets](uint32_t bank, uint32_t program) {
        return std::find(presets.begin(), presets.end(), tBankPreset(bank, program)) != presets.end();
    };
    uint32_t banks[16] = {};
    std::vector<tTimedMidiEvent> out;
    out.reserve(timed.size());
    for (const tTimedMidiEvent& e : timed) {
        const uint8_t channel = e.data[0] & 0x0F;
        const auto bankSelect = [&e, channel](uint8_t controller, uint32_t value) {
            return tTimedMidiEvent{e.sample, 3, {uint8_t(0xB0 | channel), controller, uint8_t(value & 0x7F)}};
        };
        if ((e.data[0] & 0xF0) == 0xB0 && e.length == 3 && e.data[1] == 0)
            banks[channel] = uint32_t(e.data[2] & 0x7F) * 128 + (banks[channel] & 0x7F);
        else if ((e.data[0] & 0xF0) == 0xB0 && e.length == 3 && e.data[1] == 32)
            banks[channel] = (banks[channel] & ~0x7Fu) + (e.data[2] & 0x7F);
        const uint32_t program = e.data[1] & 0x7Fu;
        if ((e.data[0] & 0xF0) == 0xC0 && e.length >= 2 && channel != kDrumChannel &&
            !has(banks[channel], program) && has(0, program)) {
            out.push_back(bankSelect(0, 0));
            out.push_back(bankSelect(32, 0));
            out.push_back(e);
            out.push_back(bankSelect(0, banks[channel] >> 7));
            out.push_back(bankSelect(32, banks[channel]));
            continue;
        }
        out.push_back(e);
    }
    timed.swap(out);
}

} // namespace

double tRenderSummary::PeakDbfs() const
{
    return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -std::numeric_limits<double>::infinity();
}

// CPU time of the whole process (the plug-in's own threads, such as its disk engine,
// count too), for the benchmark figures.
static double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto seconds = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

bool RenderMidiToWav(const tRenderOptions& options, tRenderSummary& summary, std::string& error)
{
    if (!CheckOptions(options, error))
        return false;
    CMidiFile midi;
    if (!midi.Load(options.midiPath.c_str(), error))
        return false;
    if (options.chunkPath.empty() && options.performancePath.empty() && options.presetPath.empty() &&
        !CheckInstrument(options.instrumentPath, error))
        return false;
    // A SoundFont bank plays through an instrument file imported from it, with every
    // preset loaded so that the song's program changes pick them.
    CBankImport bank;
    const bool isBank = options.chunkPath.empty() && CBankImport::IsBankPath(options.instrumentPath);
    std::vector<tTimedMidiEvent> timed = midi.GetTimedEvents(options.sampleRate);
    if (isBank)
        SelectDrumChannel(timed);
    std::vector<tBankPreset> used = SelectedPresets(timed);
    // Bank 0 of every program the song picks is kept too: the fallback of a missing bank.
    for (size_t i = 0, n = used.size(); i < n; ++i)
        used.emplace_back(0, used[i].second);
    if (isBank && !bank.Import(options.instrumentPath, used, error))
        return false;
    if (isBank)
        FallBackToBankZero(timed, bank.Presets());
    const std::string& instrumentPath = isBank ? bank.InstrumentPath() : options.instrumentPath;
    // A saved chunk or mixer is outside input: bounded in size and checked by the
    // plug-in (chunk) or before it is applied (mixer).
    constexpr uint32_t kMaxChunkBytes = 256u << 20;
    std::vector<uint8_t> savedChunk, mixer;
    if (!options.chunkPath.empty() && !ReadProjectFile(options.chunkPath, kMaxChunkBytes, savedChunk, error))
        return false;
    if (!savedChunk.empty() &&
        (savedChunk.size() < 4 || memcmp(savedChunk.data(), &kProjectChunkMagic, 4) != 0)) {
        error = "not a chunk of the plug-in: " + options.chunkPath;
        return false;
    }
    if (!options.mixerPath.empty() && !ReadProjectFile(options.mixerPath, kMaxChunkBytes, mixer, error))
        return false;

    const uint64_t lastEvent = timed.empty() ? 0 : timed.back().sample + 1;
    const uint64_t total = lastEvent + uint64_t(std::llround(options.tailSeconds * options.sampleRate));
    // The WAV size limit, checked before anything is started.
    const uint64_t bytesPerFrame =
        uint64_t(options.channels) * (options.format == eWavSampleFormat::Pcm16 ? 2 : 4);
    if (total * bytesPerFrame > 0xFFFFFFFFull - 64) {
        error = "the song is too long for a WAV file at this rate and channel count";
        return false;
    }

    CVstHost host;
    if (!host.Load(options.pluginPath.c_str(), options.sampleRate, options.blockSize, error))
        return false;
    if (host.GetOutputCount() < options.channels) {
        error = "the plug-in has " + std::to_string(host.GetOutputCount()) + " outputs, fewer than the " +
                std::to_string(options.channels) + " channels asked for";
        return false;
    }
    if ((host.GetEffect()->flags & effFlagsProgramChunks) == 0) {
        error = "the plug-in takes no chunks, so it cannot load the instrument";
        return false;
    }
    uint8_t productInfo[kProductInfoSize];
    host.GetProductInfo(productInfo);
    std::vector<uint8_t> chunk = savedChunk;
    if (!options.performancePath.empty() &&
        !BuildPerformanceChunk(options.performancePath.c_str(), productInfo, chunk, error))
        return false;
    if (!options.presetPath.empty() &&
        !BuildPresetChunk(options.presetPath.c_str(), productInfo, chunk, error))
        return false;
    tChunkEffect effect;
    effect.libraryPath = options.effectPath;
    effect.index = options.effectIndex;
    effect.impulseSetPath = options.convolutionSetPath;
    const bool effects = !effect.libraryPath.empty() || !effect.impulseSetPath.empty();
    if (chunk.empty() &&
        !BuildInstrumentChunk(instrumentPath.c_str(), productInfo, chunk, error,
                              mixer.empty() ? nullptr : &mixer, isBank ? -1 : 0, effects ? &effect : nullptr))
        return false;

    host.SetProcessLevel(options.realTime || options.maxSpeed > 0.0 ? kVstProcessLevelRealtime
                                                                    : kVstProcessLevelOffline);
    host.Start();
    host.SetChunk(chunk.data(), uint32_t(chunk.size()));
    // Read once the instrument is in place, as hosts read it after switching a plug-in on.
    const int32_t latency = host.GetInitialDelay();
    if (latency < 0 || latency > kRenderMaxLatency) {
        error = "the plug-in reports a latency of " + std::to_string(latency) + " samples, outside 0-" +
                std::to_string(kRenderMaxLatency);
        return false;
    }
    // The plug-in runs `latency` samples longer; its first `latency` samples are dropped.
    const uint64_t delay = uint64_t(latency);

    CWavWriter wav;
    if (!wav.Open(options.outputPath.c_str(), options.sampleRate, options.channels, options.format, error))
        return false;

    // Buffers for every pin the plug-in has; only the first `channels` outputs are kept.
    const size_t block = size_t(options.blockSize);
    std::vector<float> inputMemory(size_t(host.GetInputCount()) * block, 0.0f);
    std::vector<float> outputMemory(size_t(host.GetOutputCount()) * block, 0.0f);
    std::vector<float*> inputs(size_t(host.GetInputCount()) + 1, nullptr);
    std::vector<float*> outputs(size_t(host.GetOutputCount()) + 1, nullptr);
    for (int i = 0; i < host.GetInputCount(); ++i)
        inputs[i] = inputMemory.data() + i * block;
    for (int i = 0; i < host.GetOutputCount(); ++i)
        outputs[i] = outputMemory.data() + i * block;

    size_t mostInBlock = 0;
    for (size_t first = 0, i = 0; i < timed.size(); ++i) {
        while (timed[i].sample / block != timed[first].sample / block)
            ++first;
        mostInBlock = std::max(mostInBlock, i - first + 1);
    }
    std::vector<VstMidiEvent> midiEvents(std::max<size_t>(mostInBlock, 1));
    CEventList list(mostInBlock);

    std::vector<float*> kept(options.channels, nullptr);
    float peak = 0.0f;
    size_t next = 0;
    bool ok = true;
    const double cpuStart = ProcessCpuSeconds();
    const ULONGLONG wallStart = GetTickCount64();
    for (uint64_t start = 0; start < total + delay && ok; start += block) {
        const int32_t frames = int32_t(std::min<uint64_t>(block, total + delay - start));
        list.Clear();
        for (size_t n = 0; next < timed.size() && timed[next].sample < start + uint64_t(frames);
             ++next, ++n) {
            VstMidiEvent& e = midiEvents[n];
            e = VstMidiEvent{};
            e.type = kVstMidiType;
            e.byteSize = int32_t(sizeof(VstMidiEvent) - 2 * sizeof(VstInt32));
            e.deltaFrames = int32_t(timed[next].sample - start);
            for (int b = 0; b < timed[next].length; ++b)
                e.midiData[b] = char(timed[next].data[b]);
            list.Add(&e);
        }
        if (options.maxSpeed > 0.0) {
            const double due = double(start) / options.sampleRate / options.maxSpeed * 1000.0;
            while (double(GetTickCount64() - wallStart) < due)
                Sleep(1);
        }
        std::fill(outputMemory.begin(), outputMemory.end(), 0.0f);
        host.Process(list.Events(), inputs.data(), outputs.data(), frames);
        // The samples of this block that lie past the plug-in's latency go to the file.
        const int32_t skip = int32_t(std::min<uint64_t>(delay > start ? delay - start : 0, uint64_t(frames)));
        if (skip == frames)
            continue;
        for (uint16_t c = 0; c < options.channels && ok; ++c) {
            kept[c] = outputs[c] + skip;
            for (int32_t i = skip; i < frames; ++i) {
                const float v = outputs[c][i];
                if (!std::isfinite(v)) {
                    char at[32];
                    snprintf(at, sizeof at, "%.3f", double(start + uint64_t(i) - delay) / options.sampleRate);
                    error = "the plug-in produced an invalid sample (not a number) on output " +
                            std::to_string(c + 1) + " at " + at + " s";
                    ok = false;
                    break;
                }
                peak = std::max(peak, std::fabs(v));
            }
        }
        if (ok)
            ok = wav.WriteFrames(kept.data(), uint32_t(frames - skip), error);
    }
    summary.renderCpuSeconds = ProcessCpuSeconds() - cpuStart;
    summary.renderWallSeconds = double(GetTickCount64() - wallStart) / 1000.0;
    uint32_t stream[3];
    summary.streamStats = host.GetStreamStats(stream);
    summary.streamUnderruns = stream[0];
    summary.streamReadFailures = stream[1];
    summary.offlineWaitTimeouts = stream[2];
    uint32_t notes[4];
    summary.noteStats = host.GetNoteStats(notes);
    summary.voicesCut = notes[0];
    summary.notesNotStarted = notes[1];
    summary.voicesEndedWithoutData = notes[2];
    summary.noteOnsDropped = notes[3];
    host.Unload();
    if (!ok) {
        wav.Abort();
        return false;
    }
    if (!wav.Commit(error))
        return false;

    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(options.outputPath.c_str(), MAX_PATH, full, nullptr);
    summary.outputPath = length > 0 && length < MAX_PATH ? full : options.outputPath;
    summary.frames = total;
    summary.seconds = double(total) / options.sampleRate;
    summary.peak = peak;
    return true;
}
