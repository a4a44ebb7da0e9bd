#include "tools/demo/room/DemoRoomInstrument.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/engine/VpEngState.h"
#include "fx/convolution/files/IisFile.h"
#include "fx/convolution/files/PresetRecord.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "fx/convolution/files/UtilsFIOVXAIIS.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VexaFXData.h"
#include "fx/convolution/model/VpModelEngineBinding.h"
#include "instfile/InstrFormat.h"
#include "instfile/VxaAccess.h"
#include "tools/demo/DemoInstrument.h"

namespace demoroom {

namespace {

constexpr double kPi = 3.141592653589793;
// The early reflections (delay in ms, level) of each microphone: the floor, the near and
// far side walls and the back wall, later and softer at the microphone further from each.
struct tReflection
{
    double ms;
    double level;
};
constexpr tReflection kReflections[kRoomMics][5] = {
    {{4.1, 0.62}, {9.7, 0.48}, {14.3, 0.35}, {21.9, 0.30}, {29.4, 0.22}},
    {{4.6, 0.60}, {11.2, 0.45}, {13.1, 0.37}, {23.8, 0.28}, {27.7, 0.24}},
};
// Where the tail starts, and how long it takes to build up to its full density.
constexpr double kTailStartMs = 8.0;
constexpr double kTailRiseMs = 25.0;

// A repeatable uniform noise in [-1, 1): the same room every time the maker runs.
class CNoise
{
public:
    explicit CNoise(uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    double Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return double(m_state >> 8) / double(1u << 23) - 1.0;
    }

private:
    uint32_t m_state;
};

} // namespace

std::vector<float> RoomImpulse(int mic)
{
    std::vector<double> h(kRoomSamples, 0.0);
    const double rate = double(kRoomRate);
    // The tail: noise under an envelope that falls 60 dB over the decay time, through a
    // low-pass whose cut-off falls as the tail decays (walls take the highs first).
    CNoise noise(uint32_t(11 + 7 * mic));
    const double decayPerSample = std::log(1000.0) / (kRoomDecaySeconds * rate);
    const size_t tailStart = size_t(kTailStartMs * rate / 1000.0);
    double smoothed = 0.0;
    for (size_t n = tailStart; n < h.size(); ++n) {
        const double t = double(n - tailStart);
        const double rise = std::min(1.0, t / (kTailRiseMs * rate / 1000.0));
        const double cutoff = 9000.0 * std::exp(-t / rate * 1.6) + 1200.0;
        const double a = 1.0 - std::exp(-2.0 * kPi * cutoff / rate);
        smoothed += a * (noise.Next() - smoothed);
        h[n] = 0.5 * rise * std::exp(-decayPerSample * t) * smoothed;
    }
    // The reflections: short bright clicks on top of the building tail.
    for (const tReflection& r : kReflections[mic]) {
        const size_t at = size_t(r.ms * rate / 1000.0);
        for (size_t k = 0; k < 8 && at + k < h.size(); ++k)
            h[at + k] += r.level * std::exp(-double(k) * 0.9) * (k % 2 == 0 ? 1.0 : -0.6);
    }
    // Scaled so that a full-level note keeps its level through the room: the impulse's
    // energy is one quarter.
    double energy = 0.0;
    for (double v : h)
        energy += v * v;
    const double gain = energy > 0.0 ? std::sqrt(0.25 / energy) : 0.0;
    std::vector<float> out(h.size());
    for (size_t n = 0; n < h.size(); ++n)
        out[n] = float(h[n] * gain);
    // The last samples fade out: the impulse ends in silence, not in a step.
    constexpr size_t kFade = 480;
    for (size_t i = 0; i < kFade; ++i)
        out[out.size() - kFade + i] *= float(kFade - i) / float(kFade);
    return out;
}

} // namespace demoroom

namespace {

using namespace demoroom;

template <size_t N> void PutText(char (&field)[N], const char* text)
{
    snprintf(field, N, "%s", text);
}

// The set: the fixed block, two microphones in one group, one placement with the two
// impulses.
_tagIISFile_ MakeRoomSet()
{
    CUtilsFIOIIS utils;
    _tagIISFile_ file;
    file.fix.version = kIisVersionScrambled;
    PutText(file.fix.name, kRoomSetName);
    PutText(file.fix.description, "A small room, synthesized by the demo instrument maker");
    file.fix.defaultPlacement = 0;
    file.fix.roomRangeIsXY = 1;
    file.fix.roomMin[0] = -4.0f;
    file.fix.roomMin[1] = 0.0f;
    file.fix.roomMax[0] = 4.0f;
    file.fix.roomMax[1] = 6.0f;
    file.fix.wetDryPresent = 1;
    file.fix.wetDryPercent = 30;
    const char* const shortLabels[kRoomMics] = {"L", "R"};
    const char* const labels[kRoomMics] = {"Left", "Right"};
    const char* const names[kRoomMics] = {"Left mic", "Right mic"};
    for (int m = 0; m < kRoomMics; ++m) {
        tIisMicPosition mic = {};
        mic.id = uint32_t(100 + m);
        mic.coords.value[0] = m == 0 ? -1.5f : 1.5f;
        mic.coords.value[1] = 4.0f;
        mic.coords.isXY = 1;
        mic.group = 0;
        PutText(mic.shortLabel, shortLabels[m]);
        PutText(mic.label, labels[m]);
        PutText(mic.name, names[m]);
        file.micPositions.push_back(mic);
    }
    tIisMicGroup group = {};
    group.size = kRoomMics;
    PutText(group.shortName, "Room");
    PutText(group.title, "ROOM MICS");
    PutText(group.abbreviation, "R");
    file.micGroups.push_back(group);

    tIisPlacement placement = {};
    placement.coords.value[0] = 0.0f;
    placement.coords.value[1] = 1.0f;
    placement.coords.isXY = 1;
    PutText(placement.name, "Stage");
    PutText(placement.label, "Stage");
    PutText(placement.shortLabel, "S");
    file.placements.push_back(placement);
    tIisPlacementBlocks blocks;
    blocks.impulseSet = std::make_unique<_tagIIS_ImpulseSet>();
    blocks.impulseSet->header.sampleCount = kRoomSamples;
    blocks.impulseSet->header.sampleRate = kRoomRate;
    for (int m = 0; m < kRoomMics; ++m) {
        tIisMicSlot slot;
        utils.SetMicAttribs(&slot.attribs, kRoomSamples, uint16_t(kRoomRate), 0, uint16_t(m), 0);
        const std::vector<float> impulse = RoomImpulse(m);
        slot.samples.resize(impulse.size() * sizeof(float));
        memcpy(slot.samples.data(), impulse.data(), slot.samples.size());
        blocks.impulseSet->mics.push_back(std::move(slot));
    }
    file.placementBlocks.push_back(std::move(blocks));
    file.SyncSizes();
    return file;
}

// The instrument's effect record: one candidate, the convolution effect, looked for among
// the effect libraries' modules; the key its sets are stored under.
InstrEffectEntry RoomEffectEntry()
{
    InstrEffectEntry effect = {};
    const uint32_t one = 1;
    const uint32_t type = kVPulseUniqueId;
    memcpy(effect.head, &one, sizeof one);
    memcpy(effect.head + 4, &type, sizeof type);
    effect.value100 = 0;
    const char id[] = "VXI demo room";
    memcpy(effect.effectId, id, sizeof id <= sizeof effect.effectId ? sizeof id : sizeof effect.effectId);
    const char key[] = "demo room set";
    memcpy(effect.setKey, key, sizeof key <= sizeof effect.setKey ? sizeof key : sizeof effect.setKey);
    PutText(effect.name, kRoomEffectName);
    return effect;
}

// A record of the current format that names itself and nothing else: what the set holds
// until the effect's own state after loading the set can be taken.
std::vector<uint8_t> PlaceholderPreset()
{
    std::vector<uint8_t> record(kPresetRecordSize, 0);
    auto put = [&](size_t offset, uint32_t value) { memcpy(record.data() + offset, &value, 4); };
    put(kPresetEffectIdOffset, kPresetEffectPlayer7);
    put(kPresetGenVersionOffset, kPresetFormatOldest);
    put(kPresetCompatibleOffset, kPresetEffectPlayer7);
    put(kPresetCompatibleOffset + 4, 0xFFFFFFFFu);
    put(kPresetMinVersionOffset, kPresetFormatOldest);
    put(kPresetFormatOffset, kPresetFormatCurrent);
    const std::string name = kRoomSetName;
    for (size_t i = 0; i < name.size(); ++i)
        record[kPresetNameOffset + 2 * i] = uint8_t(name[i]);
    return record;
}

bool Fail(const char* what)
{
    fprintf(stderr, "demo room: %s\n", what);
    return false;
}

// Stores the set with `preset` into the instrument file at `path`; `effect` becomes the
// effect record as the instrument keeps it (with the key its sets are stored under).
bool StoreSet(const char* path, InstrEffectEntry& effect, const _tagIISFile_& set,
              const std::vector<uint8_t>& preset)
{
    const InstrEffectEntry given = effect;
    CUtilsFIOVXAIIS bridge;
    tImpulseSetParts parts;
    if (bridge.ConvertIIS2DataObj(set, 0, preset.data(), 1, uint32_t(preset.size()), parts) != 0)
        return Fail("the impulse set could not be put into parts");
    VxaAccessCommandBlock block = {1, nullptr};
    if (VxaAccessCommand(&block, path, 0, nullptr) != 1)
        return Fail("the instrument file could not be opened for its impulse set");
    tStoreSetRequest request = {0, &given, true, &parts, kRoomSetName, &effect};
    block.command = 90;
    int header = -1;
    const int stored = VxaAccessCommand(&block, &request, 0, &header);
    block.command = 2;
    VxaAccessCommand(&block, nullptr, 0, nullptr);
    return stored == 0 || Fail("the impulse set could not be stored in the instrument file");
}

// The state the effect saves as the set's preset: an effect bound to the instrument file
// loads the set's impulses, and its model saves what it then plays.
bool PresetOfLoadedSet(const char* path, InstrEffectEntry effect, std::vector<uint8_t>& preset)
{
    constexpr int kStride = 64;
    void* memory = DspMalloc(int(sizeof(tVpEngState)));
    if (memory == nullptr)
        return Fail("no memory for the effect's state");
    auto* state = new (memory) tVpEngState();
    bool ok = false;
    auto record = std::make_unique<VPulsePresetRecord>();
    memset(record.get(), 0, sizeof *record);
    {
        CVpEngDataIO engine;
        const tVpEffectSetup setup{12, int32_t(kRoomRate), kStride * int32_t(sizeof(float)), kVpMaxMics, 0};
        if (engine.Init(setup, state) == 0) {
            state->setup = tVpEffectSetup{9, int32_t(kRoomRate), kStride * 4, 2, 0};
            state->setupValid = 1;
            if (engine.BindInstrument(&effect, path) == 0) {
                CVpModelEngineBinding binding(engine);
                CVPulseUIData model(&binding);
                model.BindFileManager();
                IVpModelFiles* files = model.Files();
                // Every microphone must take its impulse, or the room would play silent.
                if (files != nullptr && files->RefreshBankList(0, 1, 0) > 0 && files->SelectBank(0) == 0 &&
                    model.LoadBankImpulses(0, kFxMark) == 0 && engine.FailedMics() == 0) {
                    model.RefreshFromEngine(kFxMark);
                    model.SaveState(record.get(), kRoomSetName, 0, true);
                    // The effect saves a set's preset while the set is its bank: the record
                    // names it.
                    PutRecordText(record->bankPath, files->GetBankPath(0));
                    PutRecordText(record->bankName, files->GetBankDisplayName(0));
                    ok = true;
                }
            }
        }
    }
    state->~tVpEngState();
    DspFree(state);
    if (!ok)
        return Fail("the effect could not load the room's impulses");
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.get());
    preset.assign(bytes, bytes + sizeof *record);
    return true;
}

} // namespace

bool MakeDemoRoomInstrument(const char* path)
{
    if (path == nullptr || !*path)
        return false;
    const _tagIISFile_ set = MakeRoomSet();
    InstrEffectEntry effect = RoomEffectEntry();
    // First the set with a preset that only names itself, so that the effect can load the
    // set from the file; then the file again with the preset the effect saved.
    std::vector<uint8_t> preset;
    if (!MakeDemoInstrument(path, demo::kToneFrames, false, kRoomInstrumentName) ||
        !StoreSet(path, effect, set, PlaceholderPreset()) || !PresetOfLoadedSet(path, effect, preset))
        return false;
    effect = RoomEffectEntry();
    return MakeDemoInstrument(path, demo::kToneFrames, false, kRoomInstrumentName) &&
           StoreSet(path, effect, set, preset);
}
