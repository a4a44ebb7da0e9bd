#include "tests/fx/convolution/InstrumentWithSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/engine/VpResample.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "instfile/VxaAccess.h"
#include "fx/convolution/files/UtilsFIOVXAIIS.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpModelEngineBinding.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"
#include "tests/support/GoldenInstruments.h"

namespace {

// Adds the set to the instrument file at `path`, holding `preset`, under `name`.
void StoreSet(const std::string& path, InstrEffectEntry& effect, const _tagIISFile_& image,
              std::vector<uint8_t> preset, const std::string& name)
{
    CUtilsFIOVXAIIS bridge;
    tImpulseSetParts parts;
    ASSERT_EQ(0, bridge.ConvertIIS2DataObj(image, 0, preset.data(), 1, uint32_t(preset.size()), parts));
    VxaAccessCommandBlock block = {1, nullptr};
    VxaAccessCommand(&block, path.c_str(), 0, nullptr);
    tStoreSetRequest request = {0, &effect, true, &parts, name, &effect};
    block.command = 90;
    int header = -1;
    ASSERT_EQ(0, VxaAccessCommand(&block, &request, 0, &header));
    block.command = 2;
    VxaAccessCommand(&block, nullptr, 0, nullptr);
}

// The state record of a model whose engine has just loaded the impulses of set `set`,
// named "Warm": what the effect stores as the set's preset.
std::vector<uint8_t> PresetOfLoadedSet(const std::string& path, InstrEffectEntry& effect, int set,
                                       const std::function<void(VPulsePresetRecord&)>& change)
{
    constexpr int kStride = 64;
    auto record = std::make_unique<VPulsePresetRecord>();
    std::memset(record.get(), 0, sizeof *record);
    {
        tEngineOnBus bus(kVpMaxMics, 48000, kStride);
        bus.state->setup = tVpEffectSetup{9, 48000, kStride * 4, 2, 0};
        bus.state->setupValid = 1;
        EXPECT_EQ(0, bus.engine->BindInstrument(&effect, path.c_str()));
        CVpModelEngineBinding binding(*bus.engine);
        CVPulseUIData model(&binding);
        // The set's impulses alone (its placeholder preset is not applied).
        model.BindFileManager();
        EXPECT_NE(nullptr, model.Files());
        EXPECT_GT(model.Files() != nullptr ? model.Files()->RefreshBankList(0, 1, 0) : 0, set);
        if (model.Files() != nullptr) {
            EXPECT_EQ(0, model.Files()->SelectBank(set));
        }
        EXPECT_EQ(0, model.LoadBankImpulses(set, kFxMark));
        model.RefreshFromEngine(kFxMark);
        model.SaveState(record.get(), "Warm", 0, true);
        // The effect saves a set's preset while that set is its current bank: the record
        // names it (the model here never chose a bank, only the file layer's set).
        if (model.Files() != nullptr) {
            PutRecordText(record->bankPath, model.Files()->GetBankPath(set));
            PutRecordText(record->bankName, model.Files()->GetBankDisplayName(set));
        }
    }
    if (change)
        change(*record);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.get());
    return std::vector<uint8_t>(bytes, bytes + sizeof *record);
}

} // namespace

namespace {

// The instrument file with one set per shape: each set's preset is first a placeholder,
// then the state of a model that loaded the set's impulses (the effect's encode to an
// instrument saves the state it plays), written over it.
void WriteSets(const std::string& path, InstrEffectEntry& effect,
               const std::vector<tInstrumentSetShape>& sets,
               std::vector<std::array<std::vector<float>, 2>>& rooms, uint32_t candidateType,
               const std::function<void(VPulsePresetRecord&)>& changePreset)
{
    constexpr int kRoom = kInstrumentRoomLength;
    effect = {};
    if (candidateType != 0) {
        // One candidate: its type id is the first word of the 16 bytes from byte 4; the
        // module list searched (0, the effect libraries) is the word at byte 100.
        const uint32_t one = 1;
        std::memcpy(effect.head, &one, sizeof one);
        std::memcpy(effect.head + 4, &candidateType, sizeof candidateType);
        effect.value100 = 0;
    }
    effect.effectId[0] = 1;
    effect.setKey[0] = 0x41;
    std::snprintf(effect.name, sizeof effect.name, "Room Effect");
    std::vector<_tagIISFile_> images;
    rooms.assign(sets.size(), {});
    for (size_t s = 0; s < sets.size(); ++s) {
        tTestSetShape shape;
        shape.placements = 1;
        shape.samples = kRoom;
        shape.pictures = false;
        images.push_back(MakeTestSet(shape));
        CUtilsFIOIIS utils;
        for (uint32_t m = 0; m < shape.mics; ++m) {
            tIisMicSlot& slot = images.back().ImpulseSet(0)->mics[m];
            utils.SetMicAttribs(&slot.attribs, kRoom, uint16_t(48000), 0, uint16_t(m), 0);
            std::vector<float>& room = rooms[s][m];
            room = Noise(kRoom, sets[s].seed + m);
            for (int i = 0; i < kRoom; ++i)
                room[size_t(i)] *= float(std::exp(-double(i) / sets[s].decay));
            std::memcpy(slot.samples.data(), room.data(), slot.samples.size());
        }
        images.back().SyncSizes();
    }
    WriteAllBytes(path, BuildGoldenInstrumentFile());
    for (size_t s = 0; s < sets.size(); ++s)
        StoreSet(path, effect, images[s], MakePresetRecord(kPresetFormatCurrent, L"Warm"), sets[s].name);
    std::vector<std::vector<uint8_t>> presets;
    for (size_t s = 0; s < sets.size(); ++s)
        presets.push_back(PresetOfLoadedSet(path, effect, int(s), changePreset));
    WriteAllBytes(path, BuildGoldenInstrumentFile());
    for (size_t s = 0; s < sets.size(); ++s)
        StoreSet(path, effect, images[s], presets[s], sets[s].name);
}

} // namespace

void WriteInstrumentWithSet(const std::string& path, InstrEffectEntry& effect, std::vector<float> rooms[2],
                            uint32_t candidateType,
                            const std::function<void(VPulsePresetRecord&)>& changePreset)
{
    std::vector<std::array<std::vector<float>, 2>> made;
    WriteSets(path, effect, {tInstrumentSetShape{"Room", 10, 1500.0}}, made, candidateType, changePreset);
    rooms[0] = made[0][0];
    rooms[1] = made[0][1];
}

void WriteInstrumentWithSets(const std::string& path, InstrEffectEntry& effect,
                             const std::vector<tInstrumentSetShape>& sets,
                             std::vector<std::array<std::vector<float>, 2>>* rooms, uint32_t candidateType)
{
    std::vector<std::array<std::vector<float>, 2>> made;
    WriteSets(path, effect, sets, made, candidateType, {});
    if (rooms != nullptr)
        *rooms = std::move(made);
}

std::vector<float> PlayedRoom(const std::vector<float>& room, int rate)
{
    constexpr int kLength = kInstrumentRoomLength;
    std::vector<float> b(kVpWorkFloats, 0.0f);
    for (int i = 0; i < kLength && size_t(i) < room.size(); ++i)
        b[size_t(kVpImpulseLead + i)] = room[size_t(i)];
    for (int i = 0; i < kVpFadeSamples; ++i)
        b[size_t(kLength - kVpFadeSamples + i)] *= 1.0f - float(i) / float(kVpFadeSamples);
    std::fill(b.begin() + kLength, b.end(), 0.0f);
    std::vector<float> h(kLength);
    VpResampleImpulse(h.data(), b.data(), kLength, 48000, uint32_t(rate), VpLoadCoeffs().resampling);
    return h;
}
