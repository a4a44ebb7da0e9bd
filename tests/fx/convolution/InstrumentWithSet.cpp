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

// The golden instrument file at `path` with the one set stored, holding `preset`.
void StoreSet(const std::string& path, InstrEffectEntry& effect, const _tagIISFile_& image,
              std::vector<uint8_t> preset)
{
    WriteAllBytes(path, BuildGoldenInstrumentFile());
    CUtilsFIOVXAIIS bridge;
    tImpulseSetParts parts;
    ASSERT_EQ(0, bridge.ConvertIIS2DataObj(image, 0, preset.data(), 1, uint32_t(preset.size()), parts));
    VxaAccessCommandBlock block = {1, nullptr};
    VxaAccessCommand(&block, path.c_str(), 0, nullptr);
    tStoreSetRequest request = {0, &effect, true, &parts, "Room", &effect};
    block.command = 90;
    int header = -1;
    ASSERT_EQ(0, VxaAccessCommand(&block, &request, 0, &header));
    block.command = 2;
    VxaAccessCommand(&block, nullptr, 0, nullptr);
}

// The state record of a model whose engine has just loaded the set's impulses, named
// "Warm": what the effect stores as the set's preset.
std::vector<uint8_t> PresetOfLoadedSet(const std::string& path, InstrEffectEntry& effect,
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
        EXPECT_GT(model.Files() != nullptr ? model.Files()->RefreshBankList(0, 1, 0) : 0, 0);
        EXPECT_EQ(0, model.LoadBankImpulses(0, kFxMark));
        model.RefreshFromEngine(kFxMark);
        model.SaveState(record.get(), "Warm", 0, true);
    }
    if (change)
        change(*record);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.get());
    return std::vector<uint8_t>(bytes, bytes + sizeof *record);
}

} // namespace

void WriteInstrumentWithSet(const std::string& path, InstrEffectEntry& effect, std::vector<float> rooms[2],
                            uint32_t candidateType,
                            const std::function<void(VPulsePresetRecord&)>& changePreset)
{
    constexpr int kLength = kInstrumentRoomLength;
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
    tTestSetShape shape;
    shape.placements = 1;
    shape.samples = kLength;
    shape.pictures = false;
    _tagIISFile_ image = MakeTestSet(shape);
    CUtilsFIOIIS utils;
    for (uint32_t m = 0; m < shape.mics; ++m) {
        tIisMicSlot& slot = image.ImpulseSet(0)->mics[m];
        utils.SetMicAttribs(&slot.attribs, kLength, uint16_t(48000), 0, uint16_t(m), 0);
        rooms[m] = Noise(kLength, 10 + m);
        for (int i = 0; i < kLength; ++i)
            rooms[m][size_t(i)] *= float(std::exp(-double(i) / 1500.0));
        std::memcpy(slot.samples.data(), rooms[m].data(), slot.samples.size());
    }
    image.SyncSizes();
    // The set keeps the preset the effect itself stores with it (its encode to an
    // instrument saves the state it plays): first a placeholder, then the state of a
    // model that loaded the set's impulses, written over it.
    StoreSet(path, effect, image, MakePresetRecord(kPresetFormatCurrent, L"Warm"));
    StoreSet(path, effect, image, PresetOfLoadedSet(path, effect, changePreset));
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
