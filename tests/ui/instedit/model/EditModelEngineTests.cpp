// The edit model bound to a running plug-in's engine: an edit made through the model is
// heard in the next note and undoing it brings the first note back sample for sample;
// dynamic resonance reaches the voice as the engine reads it; the loop the editor shows
// is the loop the instrument file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/base/EngineControlInstruments.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/services/instruments/InstrumentFileInfo.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "instfile/DimRegion.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/Instrument.h"
#include "tests/engine/core/WaveInstrumentCommands.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/TempDir.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/WaveFiles.h"
#include "ui/instedit/model/EditModel.h"
#include "ui/instedit/model/EngineEditInstrument.h"

namespace {

constexpr int kBlock = 256;
constexpr int kNoteBlocks = 200; // 1.16 s: held for the first half
constexpr int kWindow = 441;     // 10 ms
constexpr int kKey = 40;         // region 0 of the golden instrument; velocity 120 plays its upper zone

// A plug-in instance with the golden instrument on its first channel and an edit model
// bound to that instrument through the engine services.
struct tEditedPlugin
{
    VexaPlugin* plugin = nullptr;
    std::unique_ptr<CEngineEditInstrument> instrument;
    std::unique_ptr<CEditModel> model;
};

class CEditModelEngineTest : public CPluginTest
{
protected:
    void SetUp() override
    {
        CPluginTest::SetUp();
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
    }

    tEditedPlugin OpenEdited()
    {
        tEditedPlugin e;
        e.plugin = Open();
        if (!e.plugin)
            return e;
        CVexaUserInterface* client = e.plugin->GetEngineClient();
        CMPort* port = client->GetPort(0);
        if (!port || !port->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr))
            return e;
        Dispatch(e.plugin, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        Dispatch(e.plugin, effSetBlockSize, 0, kBlock);
        Dispatch(e.plugin, effMainsChanged, 0, 1);
        e.instrument = std::make_unique<CEngineEditInstrument>(client, port->GetChannelInstrument(0));
        e.model = std::make_unique<CEditModel>();
        e.model->SetInstrument(e.instrument.get());
        e.model->SetChangeMode(0);
        return e;
    }

    static void Short(VexaPlugin* p, uint8_t status, uint8_t key, uint8_t velocity)
    {
        uint8_t message[16] = {status, key, velocity};
        Dispatch(p, effVendorSpecific, kVendorMidiShortMessage, 0, message);
    }

    // The left output of one note on kKey, held for half of the render.
    static std::vector<float> PlayNote(VexaPlugin* p)
    {
        std::vector<std::vector<float>> memory(size_t(p->getAeffect()->numOutputs),
                                               std::vector<float>(kBlock));
        std::vector<float*> pointers;
        for (auto& m : memory)
            pointers.push_back(m.data());
        std::vector<float> left;
        for (int n = 0; n < kNoteBlocks; ++n) {
            if (n == 0)
                Short(p, 0x90, kKey, 120);
            if (n == kNoteBlocks / 2)
                Short(p, 0x80, kKey, 0);
            p->getAeffect()->processReplacing(p->getAeffect(), nullptr, pointers.data(), kBlock);
            left.insert(left.end(), memory[0].begin(), memory[0].end());
        }
        return left;
    }

    // Level (RMS) of each 10 ms of a render.
    static std::vector<double> Levels(const std::vector<float>& s)
    {
        std::vector<double> out;
        for (size_t at = 0; at + kWindow <= s.size(); at += kWindow) {
            double sum = 0;
            for (size_t i = at; i < at + kWindow; ++i)
                sum += double(s[i]) * s[i];
            out.push_back(std::sqrt(sum / kWindow));
        }
        return out;
    }

    // The first 10 ms in which the level reaches `level`; -1 when it never does.
    static int Reaches(const std::vector<double>& levels, double level)
    {
        for (size_t i = 0; i < levels.size(); ++i)
            if (levels[i] >= level)
                return int(i);
        return -1;
    }

    CTempDir dir;
};

TEST_F(CEditModelEngineTest, AnAttackEditIsHeardAndUndoBringsTheNoteBack)
{
    tEditedPlugin plain = OpenEdited();
    ASSERT_NE(plain.model, nullptr);
    const std::vector<float> before = PlayNote(plain.plugin);

    // The same instrument in a second instance: a half-second attack everywhere.
    tEditedPlugin edited = OpenEdited();
    ASSERT_NE(edited.model, nullptr);
    edited.model->CreateUndoRecord(kParamEg1Attack);
    edited.model->SetParamValue(kParamEg1Attack, 0.5);
    const std::vector<float> after = PlayNote(edited.plugin);

    // And in a third, the edit undone.
    tEditedPlugin undone = OpenEdited();
    ASSERT_NE(undone.model, nullptr);
    undone.model->CreateUndoRecord(kParamEg1Attack);
    undone.model->SetParamValue(kParamEg1Attack, 0.5);
    ASSERT_EQ(undone.model->Undo(), kParamEg1Attack);
    const std::vector<float> again = PlayNote(undone.plugin);

    const std::vector<double> a = Levels(before), b = Levels(after);
    const double full = *std::max_element(a.begin(), a.end());
    ASSERT_GT(full, 0.01);
    // Without the edit the note is at half its level within 20 ms; with it the level
    // climbs over the half second and the note is still heard whole.
    const int onsetBefore = Reaches(a, full / 2), onsetAfter = Reaches(b, full / 2);
    EXPECT_GE(onsetBefore, 0);
    EXPECT_LE(onsetBefore, 2);
    EXPECT_GE(onsetAfter, 10);
    EXPECT_LE(onsetAfter, 60);
    EXPECT_LT(b[1], a[1] / 4);
    EXPECT_GT(b[40], b[10]);
    EXPECT_GT(*std::max_element(b.begin(), b.end()), full * 0.6);

    ASSERT_EQ(again.size(), before.size());
    const auto differs = std::mismatch(before.begin(), before.end(), again.begin());
    EXPECT_EQ(differs.first, before.end())
        << "first difference at sample " << (differs.first - before.begin());
}

// With the filter on, a voice keeps a steady damping only when dynamic resonance is off.
TEST_F(CEditModelEngineTest, DynamicResonanceReachesTheVoice)
{
    tEditedPlugin e = OpenEdited();
    ASSERT_NE(e.model, nullptr);
    tLumoraEngine* engine = Engine(e.plugin);
    std::vector<std::vector<float>> memory(size_t(e.plugin->getAeffect()->numOutputs),
                                           std::vector<float>(kBlock));
    std::vector<float*> pointers;
    for (auto& m : memory)
        pointers.push_back(m.data());
    e.model->SetParamValue(kParamFilterType, 0); // low-pass
    e.model->SetParamValue(kParamFilterResonance, 100);
    int key = kKey;
    for (const bool dynamic : {true, false, true}) {
        e.model->SetParamValue(kParamFilterDynamicResonance, dynamic ? 1 : 0);
        EXPECT_EQ(e.model->GetParamValue(kParamFilterDynamicResonance), dynamic ? 1 : 0);
        Short(e.plugin, 0x90, uint8_t(++key), 120);
        for (int n = 0; n < 2; ++n)
            e.plugin->getAeffect()->processReplacing(e.plugin->getAeffect(), nullptr, pointers.data(),
                                                     kBlock);
        const tVoiceRecord* voice = nullptr;
        for (uint32_t v = 0; v < engine->wVoiceCount; ++v)
            if (engine->pVoiceTable[v].wState != int16_t(kVoiceFree) && engine->pVoiceTable[v].wKey == key)
                voice = &engine->pVoiceTable[v];
        ASSERT_NE(voice, nullptr) << key;
        EXPECT_NE(voice->dwVoiceFlags2 & kVf2Filter, 0u);
        EXPECT_EQ((voice->dwVoiceFlags2 & kVf2SteadyDamping) != 0, !dynamic) << "dynamic " << dynamic;
    }
}

// The editor's loop end is one past the last frame, the file model's the last frame; both
// stand for the same start and length.
TEST_F(CEditModelEngineTest, TheEditorsLoopIsTheFilesLoop)
{
    tEditedPlugin e = OpenEdited();
    ASSERT_NE(e.model, nullptr);
    tDimRegionRecord* records[kEditMaxDimRegions] = {};
    uint32_t count = kEditMaxDimRegions;
    ASSERT_TRUE(e.instrument->GetDimensionRegions(kKey, &count, records));
    ASSERT_EQ(count, 2u);

    CInstrFile file;
    ASSERT_EQ(1, file.Read(dir.File("golden.vxa").c_str(), nullptr, nullptr));
    CDimRegion* filed = file.GetInstrument(0)->FindRegionForKey(kKey)->GetDimRegion(1);
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed->GetParam(kParamLoopStart), golden::kMonoLoopStart);
    EXPECT_EQ(filed->GetParam(kParamLoopLength), golden::kMonoLoopLength);
    EXPECT_EQ(filed->GetParam(kParamLoopEnd), golden::kMonoLoopStart + golden::kMonoLoopLength - 1);
    EXPECT_EQ(e.model->GetDimRegionParam(kParamLoopStart, records[1]), golden::kMonoLoopStart);
    EXPECT_EQ(e.model->GetDimRegionParam(kParamLoopEnd, records[1]),
              golden::kMonoLoopStart + golden::kMonoLoopLength);

    // An editor's loop of 300 to 700 is stored as the file model's loop of 300 + 400.
    // Moving the start keeps the length, so the end comes in first (a loop past the
    // wave's 1000 frames is refused).
    EXPECT_EQ(1, e.model->SetDimRegionParam(kParamLoopEnd, 700, records[1]));
    EXPECT_EQ(0, e.model->SetDimRegionParam(kParamLoopStart, 500, records[1]));
    EXPECT_EQ(1, e.model->SetDimRegionParam(kParamLoopStart, 300, records[1]));
    EXPECT_EQ(1, e.model->SetDimRegionParam(kParamLoopEnd, 700, records[1]));
    tLoopFields stored{};
    ASSERT_TRUE(e.instrument->GetLoop(records[1], &stored));
    EXPECT_EQ(stored.start, 300u);
    EXPECT_EQ(stored.length, 400u);
    filed->SetLoop(stored.start, stored.length, 0);
    EXPECT_EQ(filed->GetParam(kParamLoopStart), 300);
    EXPECT_EQ(filed->GetParam(kParamLoopEnd), 699);
    EXPECT_EQ(e.model->GetDimRegionParam(kParamLoopEnd, records[1]), 700);
}

// The wave views get the current wave's data from the instrument file, one wave's data
// held at a time.
TEST_F(CEditModelEngineTest, TheCurrentWaveIsReadFromTheFile)
{
    tEditedPlugin e = OpenEdited();
    ASSERT_NE(e.model, nullptr);
    tEditWaveInfo info;
    ASSERT_TRUE(e.model->GetWaveInfo(&info));
    EXPECT_EQ(info.wave, 0);
    EXPECT_EQ(info.name, golden::kMonoWaveName);
    EXPECT_EQ(info.frames, golden::kMonoFrames);
    EXPECT_FALSE(info.stereo);
    EXPECT_FALSE(info.packed);
    EXPECT_EQ(info.sampleRate, golden::kSampleRate);
    EXPECT_EQ(info.bitsPerSample, 16);
    ASSERT_NE(info.data, nullptr);
    const auto* mono = reinterpret_cast<const int16_t*>(info.data);
    for (uint32_t f = 0; f < golden::kMonoFrames; ++f)
        ASSERT_EQ(mono[f], golden::MonoSample(f)) << f;
    EXPECT_EQ(e.model->GetDisplayedWaveFrames(), golden::kMonoFrames);
    EXPECT_EQ(e.model->DecodeDisplayedWave(), 0); // nothing packed to decode

    e.model->SelectRegion(1);
    ASSERT_TRUE(e.model->GetWaveInfo(&info));
    EXPECT_EQ(info.wave, 1);
    EXPECT_EQ(e.model->GetDisplayedWave(), 1);
    EXPECT_EQ(info.name, golden::kStereoWaveName);
    EXPECT_TRUE(info.stereo);
    ASSERT_EQ(info.frames, golden::kStereoFrames);
    const auto* stereo = reinterpret_cast<const int16_t*>(info.data);
    for (uint32_t f = 0; f < golden::kStereoFrames; ++f) {
        ASSERT_EQ(stereo[2 * f], golden::StereoSample(f, 0)) << f;
        ASSERT_EQ(stereo[2 * f + 1], golden::StereoSample(f, 1)) << f;
    }
}

// A key-mapped wave instrument that the engine made from WAVE files: each key is named
// by the file it plays and a key without one by nothing, the edit model lists a region
// for each key that plays a file and reads the region's wave from that file, and a
// key whose wave is freed loses its name and its region.
TEST_F(CEditModelEngineTest, AKeyMappedWaveInstrumentListsTheKeysItsFilesPlay)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(plugin, nullptr);
    CVexaUserInterface* client = plugin->GetEngineClient();
    tLumoraEngine* engine = client->GetEngine();
    const std::string low = dir.File("low.wav"), high = dir.File("high.wav");
    for (const auto& [path, frames] : {std::pair<std::string, int>{low, 1000}, {high, 600}}) {
        tTestWave wave;
        wave.data = Pcm16(std::vector<int16_t>(size_t(frames), 1000));
        ASSERT_TRUE(WriteBytesToFile(path, BuildWaveFile(wave)));
    }
    tInstrumentRecord* record = MakeWaveInstrument(engine, false, dir.File("kit"));
    ASSERT_NE(record, nullptr);
    const std::pair<uint8_t, std::string> keys[] = {{60, low}, {61, low}, {64, high}};
    for (const auto& [key, path] : keys)
        ASSERT_EQ(0u, LoadKeyWave(engine, record, key, path)) << int(key);
    // The engine client hears of the new instrument as of any load.
    EngineCtl::MarkChanged(engine, 1);
    CLXInstrument* instrument = client->GetInstrumentList()->FindByGuid(record->bId);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(int32_t(kInstrTypeMapped), instrument->GetType());

    CInstrumentFileInfo names(client, instrument);
    auto nameOf = [&](int key) {
        for (const auto& [k, path] : keys)
            if (k == key)
                return path;
        return std::string();
    };
    for (int key = 0; key < 128; ++key) {
        const char* name = names.GetSampleName(key, 0);
        ASSERT_NE(nullptr, name) << key;
        EXPECT_EQ(nameOf(key), name) << key;
    }

    CEngineEditInstrument edited(client, instrument);
    CEditModel model;
    model.SetInstrument(&edited);
    ASSERT_EQ(3, model.GetRegionCount());
    const int lowKeys[] = {60, 61, 64};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(lowKeys[r], model.GetRegionLowKey(r)) << r;
        EXPECT_EQ(lowKeys[r], model.GetRegionHighKey(r)) << r;
    }
    model.SelectRegion(2);
    tEditWaveInfo info;
    ASSERT_TRUE(model.GetWaveInfo(&info));
    EXPECT_EQ(600u, info.frames);
    model.SelectRegion(0);
    ASSERT_TRUE(model.GetWaveInfo(&info));
    EXPECT_EQ(1000u, info.frames);

    ASSERT_EQ(0u, FreeKeyWave(engine, record, 61));
    EXPECT_STREQ("", names.GetSampleName(61, 0));
    EXPECT_EQ(low, names.GetSampleName(60, 0));
    model.SetInstrument(&edited);
    ASSERT_EQ(2, model.GetRegionCount());
    EXPECT_EQ(60, model.GetRegionLowKey(0));
    EXPECT_EQ(64, model.GetRegionLowKey(1));
    model.SetInstrument(nullptr);
}

} // namespace
