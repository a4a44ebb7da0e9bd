// Convolution effect benchmark: inside the engine as the effect uses it, the time a full
// reload takes (microphone models of every group, then the placement impulses of all
// seven microphones: file reads, model filters, resampling from 48 kHz, partitioning),
// and the render cost of seven microphones at 44.1 kHz in 32-sample blocks, pure, Turbo
// and Turbo with the tail extension, on the thread's CPU clock. Impulses are 131,072 samples, the longest the
// engine takes.
//
//   conv_effect_bench [seconds of audio]   (default 60)
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tools/bench/ScratchDir.h"
#include "tools/bench/ThreadClock.h"

namespace {

constexpr int kRate = 44100;
constexpr int kMics = 7;
constexpr uint32_t kImpulse = 131072;
// Floats from one channel's first sample to the next channel's in the bus. The setup in main takes
// it in bytes (64 * 4 = 256), while the bus and the noise writes count in floats, so all of them
// must follow this one constant.
constexpr int kStride = 64;

// Linear congruential noise: the 32-bit state wraps on overflow, is read as signed and is scaled
// by 2^-31 into -1 to 1. The caller owns the state, so a given seed yields the same samples on
// each run and the timings stay comparable.
float NextNoise(uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return float(int32_t(s)) * (1.0f / 2147483648.0f);
}

// A set of one placement of seven microphones in four groups (two each, the last one).
bool WriteSet(const std::string& path)
{
    _tagIISFile_ file;
    file.fix.version = kIisVersionPlain;
    std::snprintf(file.fix.name, sizeof file.fix.name, "Bench Hall");
    CUtilsFIOIIS utils;
    for (int m = 0; m < kMics; ++m) {
        tIisMicPosition mic = {};
        mic.id = uint32_t(100 + m);
        // Integer division pairs the microphones: 0 and 1 go to group 0, 4 and 5 to group 2, and 6
        // alone to group 3. The group sizes written below (2, 2, 2, 1) must match this split.
        mic.group = m / 2;
        mic.attribute = m & 1;
        std::snprintf(mic.name, sizeof mic.name, "Mic %d", m);
        file.micPositions.push_back(mic);
    }
    for (int g = 0; g < 4; ++g) {
        tIisMicGroup group = {};
        group.size = g < 3 ? 2 : 1;
        file.micGroups.push_back(group);
    }
    tIisPlacement placement = {};
    std::snprintf(placement.name, sizeof placement.name, "Stage");
    file.placements.push_back(placement);
    tIisPlacementBlocks blocks;
    blocks.impulseSet = std::make_unique<_tagIIS_ImpulseSet>();
    blocks.impulseSet->header.sampleCount = kImpulse;
    blocks.impulseSet->header.sampleRate = 48000;
    uint32_t seed = 7;
    for (int m = 0; m < kMics; ++m) {
        tIisMicSlot slot;
        // Length and rate repeat what the set's header says; change them together.
        utils.SetMicAttribs(&slot.attribs, kImpulse, uint16_t(48000), 0, uint16_t(m), 0);
        std::vector<float> room(kImpulse);
        // The noise falls by a factor of e every 30,000 samples, so the last of the 131,072 still
        // stands at about 1.3 % of the starting level: the impulse has content over its whole
        // length.
        for (uint32_t i = 0; i < kImpulse; ++i)
            room[i] = NextNoise(seed) * float(std::exp(-double(i) / 30000.0));
        // The slot keeps its samples as raw bytes, four per float, so the buffer is sized in bytes
        // before the copy.
        slot.samples.resize(room.size() * 4);
        std::memcpy(slot.samples.data(), room.data(), slot.samples.size());
        blocks.impulseSet->mics.push_back(std::move(slot));
    }
    file.placementBlocks.push_back(std::move(blocks));
    file.SyncSizes();
    return utils.SaveToIISFileNoProgress(path.c_str(), file) == 0;
}

// A model set of one model whose filter is 16,384 taps of decaying noise.
bool WriteModels(const std::string& ini, const std::string& data, uint32_t seed)
{
    WritePrivateProfileStringA("General", "PolarMaskCount", "1", ini.c_str());
    WritePrivateProfileStringA("General", "RolloffMaskCount", "1", ini.c_str());
    WritePrivateProfileStringA("General", "Microphones", "1", ini.c_str());
    WritePrivateProfileStringA("Microphone0", "Name", "Bench", ini.c_str());
    // The model list gets the bare file name, without the folder. If the path has no backslash,
    // find_last_of returns npos, the added 1 wraps to 0 and the whole string is kept.
    const std::string name = data.substr(data.find_last_of('\\') + 1);
    WritePrivateProfileStringA("Microphone0", "Impulse", name.c_str(), ini.c_str());
    WritePrivateProfileStringA("Microphone0", "PolarMask", "FF", ini.c_str());
    WritePrivateProfileStringA("Microphone0", "RolloffMask", "FF", ini.c_str());
    constexpr uint32_t kTaps = 16384;
    // Twelve 4-byte header words, then two runs of 16,384 taps: 32,780 floats in all. The header's
    // three integers are copied in bit for bit below, not converted to float; its other nine words
    // stay zero.
    std::vector<float> block(12 + 2 * kTaps, 0.0f);
    const uint32_t header[3] = {1, kTaps, 48000};
    std::memcpy(block.data(), header, sizeof header);
    // The modulo restarts the decay at tap 16,384, so both runs begin at full level.
    for (uint32_t i = 0; i < 2 * kTaps; ++i)
        block[12 + i] = NextNoise(seed) * float(std::exp(-double(i % kTaps) / 800.0));
    FILE* f = std::fopen(data.c_str(), "wb");
    if (f == nullptr)
        return false;
    // The file is closed even after a short write, and a failed close also counts as failure,
    // since buffered data may reach the disk only then.
    const bool ok = std::fwrite(block.data(), sizeof(float), block.size(), f) == block.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t seed0 = 5;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    CScratchDir dir("convbench");
    const std::string set = dir.File("hall.iis");
    const std::string models[2] = {dir.File("orig.ini"), dir.File("repl.ini")};
    if (!dir.Valid() || !WriteSet(set) || !WriteModels(models[0], dir.File("orig.dat"), 11) ||
        !WriteModels(models[1], dir.File("repl.dat"), 12)) {
        std::printf("cannot write the impulse files\n");
        return 1;
    }

    // The state is built by placement new in memory from DspMalloc, so it can't be deleted: the
    // end of main calls its destructor by hand and then DspFree.
    void* memory = DspMalloc(int(sizeof(tVpEngState)));
    auto* state = new (memory) tVpEngState();
    auto* engine = new CVpEngDataIO();
    const tVpEffectSetup setup{12, kRate, kStride * int(sizeof(float)), kMics, 0};
    engine->Init(setup, state);
    engine->SetFileLayer(std::make_unique<CMapsFileIO_Master>(false, nullptr, nullptr));
    // The lambda holds models by reference, so that array must outlive the engine. Kind 0 gets the
    // first list, any other kind the second.
    engine->FileLayer()->Models().SetListSource(
        [&](int kind, int) { return std::vector<std::string>{models[kind ? 1 : 0]}; });
    engine->ResetLevels(0, true);
    engine->SetInputMode(2);
    for (int m = 0; m < kMics; ++m)
        engine->SetPresence(m, 127);

    // The set, then a model of each kind for every group (each selection reloads).
    double t0 = WallSeconds();
    double c0 = ThreadSeconds();
    engine->LoadImpulseSetFile(set.c_str());
    const double openSet = WallSeconds() - t0;
    const double openSetCpu = ThreadSeconds() - c0;
    engine->BeginUpdate();
    for (int g = 0; g < 4; ++g) {
        engine->SelectModel(g, 0, 0);
        engine->SelectModel(g, 1, 0);
    }
    // A full reload: models of every group, then every placement impulse.
    const int runs = 5;
    t0 = WallSeconds();
    c0 = ThreadSeconds();
    // The first of the five runs ends the update opened before the selections; the loop adds the
    // other four, hence its start at 1.
    engine->EndUpdate(true);
    for (int r = 1; r < runs; ++r) {
        engine->BeginUpdate();
        engine->EndUpdate(true);
    }
    const double reload = (WallSeconds() - t0) / runs;
    const double reloadCpu = (ThreadSeconds() - c0) / runs;
    // Printed with the reload time: a count below 7 means the figure covers less than the full
    // work.
    uint32_t loaded = 0;
    for (int m = 0; m < kMics; ++m)
        loaded += engine->MicLoaded(m) ? 1 : 0;
    std::printf(
        "opening the set (7 microphones, %u samples at 48 kHz into %d Hz): %.0f ms (%.0f ms of CPU)\n",
        kImpulse, kRate, openSet * 1000.0, openSetCpu * 1000.0);
    std::printf(
        "full reload with both models of every group, %u of 7 microphones loaded: %.0f ms (%.0f ms of CPU; "
        "mean of %d)\n",
        loaded, reload * 1000.0, reloadCpu * 1000.0, runs);

    // The parts of one placement load.
    {
        // The three timings share these buffers in order: b's noise is resampled into a, a is
        // partitioned into c, and then a is convolved with b's first 16,384 samples as the filter.
        std::vector<float> a(kVpWorkFloats, 0.0f), b(kVpWorkFloats, 0.0f), c(kVpWorkFloats, 0.0f);
        for (uint32_t i = 0; i < kImpulse; ++i)
            b[i] = NextNoise(seed0);
        const int n = 20;
        double w = ThreadSeconds();
        for (int k = 0; k < n; ++k)
            VpResampleImpulse(a.data(), b.data(), int(kImpulse), 48000, kRate, engine->Coeffs().resampling);
        const double resample = (ThreadSeconds() - w) / n;
        w = ThreadSeconds();
        for (int k = 0; k < n; ++k)
            engine->PrepareImpulse(c.data(), a.data(), int(kImpulse), false);
        const double prepare = (ThreadSeconds() - w) / n;
        w = ThreadSeconds();
        for (int k = 0; k < n; ++k)
            ConvolveSignal(b.data(), 16384, a.data(), int(kImpulse), c.data());
        const double model = (ThreadSeconds() - w) / n;
        std::printf("one load's parts: resampling %.1f ms, partitioning %.1f ms, one model filter %.1f ms\n",
                    resample * 1000.0, prepare * 1000.0, model * 1000.0);
    }
    std::vector<float> bus(size_t(kStride) * kMics);
    uint32_t seed = 3;
    // Rounded down to whole blocks: 60 s at 44,100 Hz in blocks of 32 is 82,687.
    const int blocks = int(seconds * kRate / kVpBlock);
    // Pass 0 is pure, pass 1 Turbo, pass 2 Turbo with the extension. Both switches are set on each
    // pass because the engine is carried over from the one before.
    for (int pass = 0; pass < 3; ++pass) {
        const bool turbo = pass > 0;
        const bool extension = pass == 2;
        engine->SetTurbo(turbo);
        engine->SetTailExtension(extension ? 127 : 0, 1);
        const double passStart = ThreadSeconds();
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kVpBlock; ++i) {
                // Fresh noise within a quarter of full scale for the first two channels, at
                // offsets 0 and 64. Generating it falls inside the timed stretch.
                bus[size_t(i)] = 0.25f * NextNoise(seed);
                bus[size_t(kStride + i)] = 0.25f * NextNoise(seed);
            }
            engine->ProcessBlock(state, bus.data(), nullptr, kVpBlock);
        }
        const double cpu = ThreadSeconds() - passStart;
        std::printf("render, 7 microphones, %s: %.1f %% of one core (%.1f s of CPU for %.0f s of audio)\n",
                    extension ? "Turbo with the tail extension" : (turbo ? "Turbo" : "pure"),
                    100.0 * cpu / seconds, cpu, seconds);
    }
    // The engine goes first, as it was initialised with a pointer to the state.
    delete engine;
    state->~tVpEngState();
    DspFree(memory);
    return 0;
}
