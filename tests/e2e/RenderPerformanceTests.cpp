// The renderer with a performance file: a performance saved from an instance with two
// instruments, a port rule and a mixer renders exactly as the saved instance's own
// chunk does, the rule heard in the pitch of both notes; a user preset saved from that
// instance renders the same; a damaged performance or preset is refused with a reason
// and writes no file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/midi/RuleLayouts.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/client/VexaUserInterface.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/PluginChunk.h"
#include "plugin/VexaPresetPerformance.h"
#include "tests/e2e/RenderedWave.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/PitchMeasure.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/Renderer.h"
#include "tools/render/VstHost.h"

namespace {

typedef std::vector<uint8_t> Bytes;

constexpr int kUp = 5; // semitones the port rule moves every note

// An instance of the plug-in's engine dressed as a user would: the demo instrument on
// channel 1 and a copy of it on channel 2 of port 0, a key map on the port that moves
// every note up, the first strip pair turned down. Saved as the chunk a host would keep and as a
// performance file, and with `preset` as a user preset of that name (its file's path into
// `presetFile`).
void SaveInstance(const std::string& first, const std::string& second, const uint8_t* productInfo,
                  Bytes& chunk, const std::string& performance, const char* preset = nullptr,
                  std::string* presetFile = nullptr)
{
    tProductInfo info;
    memcpy(&info, productInfo, sizeof(info));
    CLumoraManager manager(nullptr);
    ASSERT_TRUE(manager.InitLumoraManager(1, 0, &info));
    {
        CVexaUserInterface client(kClientPlugin, manager.GetEngine());
        CMPort* port = client.GetPort(0);
        ASSERT_NE(nullptr, port);
        ASSERT_TRUE(port->LoadOrAssign(first.c_str(), 0, 0, 0, 255, -1, nullptr));
        ASSERT_TRUE(port->LoadOrAssign(second.c_str(), 0, 1, 0, 255, -1, nullptr));
        // The port's key map moves every key of every channel up.
        std::vector<uint8_t> map(KeyMapRule::kBytes, 0);
        for (uint32_t ch = 0; ch < 16; ++ch)
            for (uint32_t k = 0; k < 128; ++k)
                map[KeyMapRule::kKeyMaps + 128 * ch + k] =
                    k + kUp < 128 ? uint8_t(k + kUp) : KeyMapRule::kDrop;
        ASSERT_EQ(1u, port->AddRule(kRuleKeyMap, uint32_t(map.size()), map.data()));
        tLumoraEngine* e = manager.GetEngine();
        for (int s = 0; s < 2; ++s)
            e->Strips[s].Fader.dwValue /= 2;

        uint32_t size = GetPluginChunkSize(&client, 0);
        chunk.assign(size, 0);
        ASSERT_EQ(size, BuildPluginChunk(&client, nullptr, 0, chunk.data(), size, nullptr));
        CPerformanceMgr mgr(&client);
        ASSERT_TRUE(mgr.OnSavePerformance(performance.c_str()));
        if (preset) {
            CVexaPresetPerformance state(&client);
            CContentManager* content = client.GetContentManager();
            content->SetPerformance(&state);
            const int saved = content->SavePreset(preset, "", true);
            content->SetPerformance(nullptr);
            ASSERT_EQ(1, saved);
            *presetFile = std::string(content->GetPresetRoot()) + "\\User presets\\" + preset;
        }
        client.Reset(0xFFFF);
        client.StopAudio();
    }
    manager.Shutdown();
}

// Removes a preset file that SaveInstance wrote and the folders the save made, when
// nothing else lies in them.
void RemoveSavedPreset(const std::string& file)
{
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    std::string folder = file;
    for (int level = 0; level < 3; ++level) {
        folder = folder.substr(0, folder.find_last_of('\\'));
        RemoveDirectoryA(folder.c_str());
    }
}

// The phrase the saved instance plays: two demo instruments and a song with one note on
// each one's channel, one after the other (a second each); the render options and the
// plug-in's product information.
struct tPhrase
{
    CTempDir dir;
    std::string first;
    std::string second;
    tRenderOptions options;
    uint8_t productInfo[kProductInfoSize] = {};
};
constexpr size_t kSecondNoteAt = size_t(1200.0 / 960.0 * 44100.0);

void MakePhrase(tPhrase& p)
{
    CMessageBoxRecorder::Reset();
    p.first = p.dir.File("Demo.vxi");
    p.second = p.dir.File("Other.vxi");
    ASSERT_TRUE(MakeDemoInstrument(p.first.c_str()));
    ASSERT_TRUE(MakeDemoInstrument(p.second.c_str()));
    CMidiFileWriter writer(1, 480);
    writer.AddTrack();
    writer.AddTempo(0, 0, 500000);
    writer.AddNote(1, 0, 960, 0, demo::kLowUnityNote, 100);
    writer.AddNote(1, 1200, 960, 1, demo::kHighUnityNote, 100);
    const std::string song = p.dir.File("song.mid");
    std::string error;
    ASSERT_TRUE(writer.Save(song.c_str(), error)) << error;

    p.options.pluginPath = BinaryPath("VXI.dll");
    p.options.midiPath = song;
    p.options.tailSeconds = 0.5;
    p.options.blockSize = 256;
    CVstHost host;
    ASSERT_TRUE(host.Load(p.options.pluginPath.c_str(), 44100, 256, error)) << error;
    ASSERT_TRUE(host.GetProductInfo(p.productInfo));
}

float PeakOf(const std::vector<float>& x, size_t from, size_t count)
{
    float peak = 0.0f;
    for (size_t i = from; i < from + count && i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

} // namespace

TEST(RenderPerformance, SavedPerformanceRendersAsTheInstanceItCameFrom)
{
    tPhrase phrase;
    MakePhrase(phrase);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const CTempDir& dir = phrase.dir;
    const std::string& first = phrase.first;
    const std::string& second = phrase.second;
    const tRenderOptions& options = phrase.options;
    const uint8_t* productInfo = phrase.productInfo;
    std::string error;
    Bytes chunk;
    const std::string performance = dir.File("song.xsp");
    SaveInstance(first, second, productInfo, chunk, performance);
    const std::string chunkFile = dir.File("song.chunk");
    ASSERT_TRUE(WriteBytesToFile(chunkFile, chunk));

    tRenderSummary summary;
    tRenderOptions fromChunk = options;
    fromChunk.chunkPath = chunkFile;
    fromChunk.outputPath = dir.File("chunk.wav");
    ASSERT_TRUE(RenderMidiToWav(fromChunk, summary, error)) << error;
    tRenderOptions fromPerformance = options;
    fromPerformance.performancePath = performance;
    fromPerformance.outputPath = dir.File("performance.wav");
    ASSERT_TRUE(RenderMidiToWav(fromPerformance, summary, error)) << error;
    tRenderOptions plain = options;
    plain.instrumentPath = first;
    plain.outputPath = dir.File("plain.wav");
    ASSERT_TRUE(RenderMidiToWav(plain, summary, error)) << error;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // Sample for sample the instance the performance was saved from.
    const Bytes saved = ReadFileBytes(fromChunk.outputPath);
    ASSERT_GT(saved.size(), 44u + 4u * 44100u);
    EXPECT_TRUE(saved == ReadFileBytes(fromPerformance.outputPath));

    // Both notes sound through their whole second, each moved up by the rule and quieter
    // than the plain instrument (on every channel, no rule) plays them unmoved: the
    // mixer's turned-down strips.
    const std::vector<float> heard = Left16(saved);
    const std::vector<float> unmoved = Left16(ReadFileBytes(plain.outputPath));
    ASSERT_EQ(heard.size(), unmoved.size());
    const size_t secondNote = kSecondNoteAt;
    const size_t count = 30000;
    struct tNote
    {
        size_t from;
        int key;
    };
    for (const tNote& n :
         {tNote{4000, demo::kLowUnityNote}, tNote{secondNote + 4000, demo::kHighUnityNote}}) {
        SCOPED_TRACE(n.key);
        const double hz = MeasureFrequency(heard.data() + n.from, count, 44100.0);
        EXPECT_NEAR(0.0, CentsFromKey(hz, n.key + kUp), 3.0) << hz << " Hz";
        // Every tenth of the note carries sound: nothing skipped or cut short.
        for (size_t part = 0; part < 10; ++part)
            EXPECT_GT(PeakOf(heard, n.from + part * count / 10, count / 10), 0.002f) << part;
        const double plainHz = MeasureFrequency(unmoved.data() + n.from, count, 44100.0);
        EXPECT_NEAR(0.0, CentsFromKey(plainHz, n.key), 3.0) << plainHz << " Hz";
        EXPECT_LT(PeakOf(heard, n.from, count), 0.8f * PeakOf(unmoved, n.from, count));
    }
}

TEST(RenderPerformance, DamagedPerformanceIsRefusedAndWritesNoFile)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    const std::string song = dir.File("song.mid");
    CMidiFileWriter writer(1, 480);
    writer.AddTrack();
    writer.AddNote(1, 0, 480, 0, 60, 100);
    std::string error;
    ASSERT_TRUE(writer.Save(song.c_str(), error)) << error;
    const std::string performance = dir.File("bad.xsp");
    ASSERT_TRUE(WriteBytesToFile(performance, Bytes(2048, 0x33)));
    // A preset file whose magic is right and whose head is cut short.
    const std::string preset = dir.File("bad preset");
    ASSERT_TRUE(WriteBytesToFile(preset, {0x0D, 0xF0, 0xAD, 0xDE, 1, 2, 3}));

    for (bool asPreset : {false, true}) {
        SCOPED_TRACE(asPreset ? "preset" : "performance");
        tRenderOptions options;
        options.pluginPath = BinaryPath("VXI.dll");
        options.midiPath = song;
        (asPreset ? options.presetPath : options.performancePath) = asPreset ? preset : performance;
        options.outputPath = dir.File("out.wav");
        tRenderSummary summary;
        EXPECT_FALSE(RenderMidiToWav(options, summary, error));
        EXPECT_NE(std::string::npos, error.find(asPreset ? "bad preset" : "bad.xsp")) << error;
        EXPECT_FALSE(FileExists(options.outputPath));
    }
}

TEST(RenderPerformance, AnAppliedUserPresetRendersAsTheSavedPerformance)
{
    tPhrase phrase;
    MakePhrase(phrase);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // A preset name no other test run uses.
    const std::string preset = "Render test " + std::to_string(GetCurrentProcessId());
    Bytes savedChunk;
    const std::string performance = phrase.dir.File("song.xsp");
    std::string presetFile;
    SaveInstance(phrase.first, phrase.second, phrase.productInfo, savedChunk, performance, preset.c_str(),
                 &presetFile);
    ASSERT_TRUE(FileExists(presetFile)) << presetFile;

    std::string error;
    tRenderSummary summary;
    tRenderOptions fromPerformance = phrase.options;
    fromPerformance.performancePath = performance;
    fromPerformance.outputPath = phrase.dir.File("performance.wav");
    const bool performanceRendered = RenderMidiToWav(fromPerformance, summary, error);
    EXPECT_TRUE(performanceRendered) << error;
    // The renderer applies the preset to a fresh instance as the content manager does.
    tRenderOptions fromPreset = phrase.options;
    fromPreset.presetPath = presetFile;
    fromPreset.outputPath = phrase.dir.File("preset.wav");
    const bool presetRendered = RenderMidiToWav(fromPreset, summary, error);
    EXPECT_TRUE(presetRendered) << error;
    RemoveSavedPreset(presetFile);
    ASSERT_TRUE(performanceRendered && presetRendered);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // Sample for sample what the saved performance plays, and that is the whole phrase:
    // every tenth of both notes carries sound, each moved up by the port rule.
    const Bytes expected = ReadFileBytes(fromPerformance.outputPath);
    ASSERT_GT(expected.size(), 44u + 4u * 44100u);
    EXPECT_TRUE(expected == ReadFileBytes(fromPreset.outputPath));
    const std::vector<float> heard = Left16(ReadFileBytes(fromPreset.outputPath));
    const size_t count = 30000;
    for (const auto& [from, key] : {std::pair<size_t, int>{4000, demo::kLowUnityNote},
                                    std::pair<size_t, int>{kSecondNoteAt + 4000, demo::kHighUnityNote}}) {
        SCOPED_TRACE(key);
        for (size_t part = 0; part < 10; ++part)
            EXPECT_GT(PeakOf(heard, from + part * count / 10, count / 10), 0.002f) << part;
        const double hz = MeasureFrequency(heard.data() + from, count, 44100.0);
        EXPECT_NEAR(0.0, CentsFromKey(hz, key + kUp), 3.0) << hz << " Hz";
    }
}
