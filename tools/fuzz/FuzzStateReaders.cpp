#include "tools/fuzz/FuzzStateReaders.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/kernel/FileInfoQuery.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/midi/RuleLayouts.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/fxhost/FxBankFile.h"
#include "engine/services/fxhost/FxProgramFile.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/rules/RuleTemplateFile.h"
#include "engine/services/client/VexaUserInterface.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/MapsFileIO_Plc_VXA.h"
#include "fx/convolution/files/UtilsFIOVXAIIS.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "instfile/InstrFile.h"
#include "instfile/SoundFontFormat.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/PluginChunk.h"
#include "plugin/VexaPresetPerformance.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/KeptSetting.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/WaveFiles.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/fuzz/FuzzBundleReader.h"
#include "tools/fuzz/FuzzShellReader.h"
#include "tools/fuzz/FuzzSupport.h"
#include "tools/render/BankImport.h"
#include "utils/Settings.h"

namespace {

// The saved states of one instance of the engine dressed as a user would have it: the
// demo instrument on two channels of port 0, a key map rule on the port, the first strip
// pair turned down with its EQ on, and each built-in effect inserted on a strip.
struct tInstanceSeeds
{
    tFuzzBytes chunk, performance, instrumentPerformance, preset, mixer;
};

bool SaveDressedInstance(const std::string& folder, const std::string& instrument, const uint8_t* product,
                         tInstanceSeeds& out, std::string& error)
{
    tProductInfo info;
    memcpy(&info, product, sizeof(info));
    CLumoraManager manager(nullptr);
    if (!manager.InitLumoraManager(1, 0, &info)) {
        error = "no engine for the seeds";
        return false;
    }
    bool ok = false;
    {
        CVexaUserInterface client(kClientPlugin, manager.GetEngine());
        tLumoraEngine* e = manager.GetEngine();
        CMPort* port = client.GetPort(0);
        ok = port && port->LoadOrAssign(instrument.c_str(), 0, 0, 0, 255, -1, nullptr) &&
             port->LoadOrAssign(instrument.c_str(), 0, 1, 0, 255, -1, nullptr);
        if (ok) {
            std::vector<uint8_t> map(KeyMapRule::kBytes, 0);
            for (uint32_t ch = 0; ch < 16; ++ch)
                for (uint32_t k = 0; k < 128; ++k)
                    map[KeyMapRule::kKeyMaps + 128 * ch + k] =
                        k + 3 < 128 ? uint8_t(k + 3) : KeyMapRule::kDrop;
            port->AddRule(kRuleKeyMap, uint32_t(map.size()), map.data());
            for (uint32_t s = 0; s < 2; ++s) {
                e->Strips[s].Fader.dwValue /= 2;
                e->Strips[s].dwFlags |= kStripEqOn;
            }
            const uint32_t types[] = {kQfxEqTypeId, kQfxReverbTypeId, kQfxChorusTypeId, kQfxTapDelayTypeId};
            for (uint32_t i = 0; i < 4; ++i)
                if (tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, types[i], kStripKindInput, i, 0))
                    EngineCtl::EnableEffect(e, slot, true);

            uint32_t size = GetPluginChunkSize(&client, 0);
            out.chunk.assign(size, 0);
            ok = BuildPluginChunk(&client, nullptr, 0, out.chunk.data(), size, nullptr) == size;
            size = 0;
            client.GetMixer()->SaveState(nullptr, &size);
            out.mixer.assign(size, 0);
            ok = ok && client.GetMixer()->SaveState(out.mixer.data(), &size) == 1;
            // A performance file of each form: any set of components, and the
            // instrument performance (".xsi").
            CPerformanceMgr mgr(&client);
            for (tFuzzBytes* saved : {&out.performance, &out.instrumentPerformance}) {
                const std::string performance =
                    folder + (saved == &out.performance ? "\\Seed.xsp" : "\\Seed.xsi");
                ok = ok && mgr.OnSavePerformance(performance.c_str());
                *saved = ReadWhole(performance);
                DeleteFileA(performance.c_str());
            }

            // The preset's bytes as a save writes them, built in memory: the user presets'
            // folder is the installation's, where the reader's other worker saves its own
            // seed at the same moment.
            CVexaPresetPerformance state(&client);
            CContentManager* content = client.GetContentManager();
            content->SetPerformance(&state);
            const bool built = content->BuildPresetBuffer(out.preset);
            content->SetPerformance(nullptr);
            ok = ok && built && !out.performance.empty() && !out.instrumentPerformance.empty() &&
                 !out.preset.empty();
        }
        client.Reset(0xFFFF);
        client.StopAudio();
    }
    manager.Shutdown();
    if (!ok)
        error = "cannot save the instance's states for the seeds";
    return ok;
}

// A reader whose input the plug-in reads into a running instance, which then plays: the
// demo instrument is made in its folder and one instance of the instrument, made in this
// process as the plug-in makes its own, takes every input in turn, as a host restores
// project after project into the same plug-in (a worker that meets a fault ends, and
// its successor starts a fresh instance). A reader that keeps a baseline has the
// instance brought back to it after every input, so that each input meets the same
// instance whether it runs in a campaign or is replayed alone.
class CPlayedStateReader : public CFuzzReader
{
public:
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool FeedsAudio() const override { return true; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        // The loader finds the files a saved state names by whole paths.
        char full[MAX_PATH] = {};
        const DWORD n = GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
        m_folder = n != 0 && n < MAX_PATH ? full : folder;
        m_demo = m_folder + "\\Demo.vxi";
        if (!MakeDemoInstrument(m_demo.c_str())) {
            error = "cannot make the demo instrument";
            return false;
        }
        return m_host.Start(error) && MakeSeeds(seeds, error) && MakeBaseline(error);
    }
    bool Run(const tFuzzBytes& input) override
    {
        const std::string path = m_folder + "\\" + InputName();
        if (!WriteWhole(path, input))
            return false;
        m_reason.clear();
        const bool accepted = Load(path, m_reason);
        RequireClosed(path, Name());
        if (accepted)
            m_host.PlayLoaded(Name(), BlocksPerPass());
        m_host.ReturnToBaseline();
        return accepted;
    }
    void Teardown() override { m_host.Stop(); }
    std::string Reason() const override { return m_reason; }

protected:
    // Blocks played after the chord starts and after it ends: a few reach every voice,
    // effect and filter the input sets up (the input's settings act from the first).
    virtual int BlocksPerPass() const { return 4; }
    virtual bool MakeSeeds(std::vector<tFuzzBytes>& seeds, std::string& error) = 0;
    // Puts the instance in the state every input starts from and keeps it (see
    // CFuzzInstance::KeepBaseline); by default there is none.
    virtual bool MakeBaseline(std::string&) { return true; }
    virtual const char* InputName() const = 0;
    // Reads the input file into the instance as the plug-in reads such a file; false when
    // it is refused. By default the chunk Build makes is restored.
    virtual bool Load(const std::string& path, std::string& error)
    {
        tFuzzBytes chunk;
        if (!Build(path, chunk, error))
            return false;
        m_host.Restore(chunk);
        return true;
    }
    // The chunk that restores what the input file holds; false when it is refused.
    virtual bool Build(const std::string&, tFuzzBytes&, std::string&) { return false; }
    bool InstanceSeeds(tInstanceSeeds& out, std::string& error)
    {
        return SaveDressedInstance(m_folder, m_demo, m_host.ProductInfo(), out, error);
    }

    std::string m_folder, m_demo, m_reason;
    CFuzzInstance m_host;
};

// The states an instance saves, each read into an instance dressed as the seeds were
// saved from, as the plug-in reads them, then played: performance files of both forms
// (every stream checked before any is applied; an instrument performance names the
// instrument it holds the state of, and loads onto the first channel), user presets
// (applied as the content manager applies them) and saved mixers with the built-in
// effects' states in them (checked whole, then applied).
class CInstanceStateReader : public CPlayedStateReader
{
public:
    enum EKind
    {
        kPerformance,
        kInstrumentPerformance,
        kPreset,
        kMixer,
    };
    explicit CInstanceStateReader(EKind kind) : m_kind(kind) {}
    const char* Name() const override { return kKinds[m_kind].name; }
    // Performance files of both forms are compound files.
    EChunkLayout Layout() const override
    {
        return m_kind == kPerformance || m_kind == kInstrumentPerformance ? EChunkLayout::Compound
                                                                          : EChunkLayout::None;
    }

protected:
    const char* InputName() const override { return kKinds[m_kind].input; }
    bool MakeSeeds(std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        tInstanceSeeds s;
        if (!InstanceSeeds(s, error))
            return false;
        seeds.push_back(s.*kKinds[m_kind].seed);
        m_dressed = std::move(s.chunk);
        return true;
    }
    bool MakeBaseline(std::string& error) override
    {
        if (m_host.Restore(m_dressed) && m_host.KeepBaseline())
            return true;
        error = "the instance does not take the dressed state";
        return false;
    }
    bool Load(const std::string& path, std::string& error) override
    {
        CVexaUserInterface* client = m_host.Client();
        CRenderHold held(client->GetEngine());
        switch (m_kind) {
        case kPerformance:
        case kInstrumentPerformance: {
            // No one answers dialogs here: missing instruments are left out.
            CPerformanceMgr::SetDialogHandlers(nullptr, nullptr);
            CPerformanceMgr manager(client);
            if (manager.OnRestorePerformance(path.c_str(), 0, 0, false, -1, -1, false))
                return true;
            error = "the performance cannot be loaded (missing, damaged or of a version that is not read)";
            return false;
        }
        case kPreset:
            if (client->GetContentManager()->ImportPresetFile(path.c_str()) == 1)
                return true;
            error = "the preset cannot be applied (missing, damaged or made by another instrument)";
            return false;
        case kMixer: {
            const tFuzzBytes state = ReadWhole(path);
            CMixer* mixer = client->GetMixer();
            if (mixer != nullptr && mixer->CanRestoreState(state.data(), uint32_t(state.size())) &&
                mixer->RestoreState(state.data(), uint32_t(state.size())) == 1)
                return true;
            error = "the saved mixer is damaged or of a version that is not read";
            return false;
        }
        }
        return false;
    }

private:
    struct tKind
    {
        const char* name;
        const char* input;
        tFuzzBytes tInstanceSeeds::*seed;
    };
    static constexpr tKind kKinds[] = {
        {"performance", "Input.xsp", &tInstanceSeeds::performance},
        {"performance-xsi", "Input.xsi", &tInstanceSeeds::instrumentPerformance},
        {"preset", "Input preset", &tInstanceSeeds::preset},
        {"mixer-state", "Input.dsp", &tInstanceSeeds::mixer},
    };
    EKind m_kind;
    tFuzzBytes m_dressed; // the chunk of the dressed instance
};

// SoundFont 2 banks: imported into an instrument file (damaged banks refused whole),
// which the empty instance then loads with every instrument of it, as the plug-in loads
// an instrument file, on the two channels the chord plays (a channel more only assigns
// the instrument loaded already), and plays.
class CSoundFontReader : public CPlayedStateReader
{
public:
    const char* Name() const override { return "soundfont"; }
    EChunkLayout Layout() const override { return EChunkLayout::Riff; }
    void Teardown() override
    {
        CPlayedStateReader::Teardown();
        m_bank.reset();
    }

protected:
    const char* InputName() const override { return "Input.sf2"; }
    bool MakeSeeds(std::vector<tFuzzBytes>& seeds, std::string&) override
    {
        std::vector<int16_t> tone(2000), noise(700);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(12000.0 * std::sin(double(i) * 0.0627));
        uint32_t x = 1;
        for (int16_t& v : noise)
            v = int16_t(int32_t((x = x * 1664525u + 1013904223u) >> 17) - 16384);
        {
            CSoundFontBuilder b;
            b.AddSample({"tone", tone, 100, 1900});
            b.AddInstrument({"tone", {{{kSfSampleModes, 1}, {kSfSampleId, 0}}}});
            b.AddPreset({"tone", {{{kSfInstrument, 0}}}});
            seeds.push_back(b.Build());
        }
        {
            CSoundFontBuilder b;
            b.AddSample({"tone", tone, 100, 1900, 22050, 57});
            b.AddSample({"noise", noise, 0, 0, 44100, 72, -20});
            b.AddInstrument({"split",
                             {{{kSfKeyRange, SfRange(0, 59)},
                               {kSfPan, -300},
                               {kSfAttackVolEnv, -2000},
                               {kSfReleaseVolEnv, 1200},
                               {kSfInitialFilterFc, 6000},
                               {kSfSampleModes, 1},
                               {kSfSampleId, 0}},
                              {{kSfKeyRange, SfRange(60, 127)},
                               {kSfVelRange, SfRange(1, 100)},
                               {kSfInitialAttenuation, 60},
                               {kSfCoarseTune, -12},
                               {kSfSampleId, 1}}}});
            b.AddInstrument({"low", {{{kSfOverridingRootKey, 48}, {kSfSampleModes, 3}, {kSfSampleId, 0}}}});
            b.AddPreset({"split", {{{kSfInstrument, 0}}}, 0, 0});
            b.AddPreset(
                {"low", {{{kSfKeyRange, SfRange(20, 90)}, {kSfFineTune, 30}, {kSfInstrument, 1}}}, 3, 0});
            seeds.push_back(b.Build());
        }
        return true;
    }
    // The empty instance.
    bool MakeBaseline(std::string& error) override
    {
        return m_host.KeepBaseline() || (error = "the empty instance saves no state", false);
    }
    bool Load(const std::string& path, std::string& error) override
    {
        // The instrument file of the last input goes only now: the instance streamed from
        // it until it was brought back to the baseline.
        m_bank = std::make_unique<CBankImport>();
        if (!m_bank->Import(path, {}, error))
            return false;
        CVexaUserInterface* client = m_host.Client();
        CRenderHold held(client->GetEngine());
        CMPort* port = client->GetPort(0);
        const char* instrument = m_bank->InstrumentPath().c_str();
        bool loaded = port != nullptr;
        for (int channel = 0; channel < 2 && loaded; ++channel) {
            loaded = port->LoadOrAssign(instrument, 0, channel, -1, 255, -1, nullptr) &&
                     port->GetChannelInstrument(channel) != nullptr;
        }
        if (!loaded)
            error = "the imported bank cannot be loaded as an instrument file";
        return loaded;
    }

private:
    std::unique_ptr<CBankImport> m_bank;
};

// The convolution effect's impulse sets: IIS files, INI-plus-data sets (the input is the
// data file; its INI file, made with the seed, names it), and impulses imported into a
// set from a WAV file or a raw impulse file (".MAPSPCM"), the set then saved as an IIS
// file. The worker's instance keeps the demo instrument and the effect on the
// instrument's strip; each set is loaded into that effect through its model's banks,
// then played, and the effect goes back to its baseline set for the next input. And the
// effect's saved state, in the saved mixer of an instance with the effect on the
// instrument's strip (the mixer restored into the instance beside the demo instrument,
// then played, then the instance's own mixer restored again). The effect's content
// settings name model files in the reader's folder, as an installation names its own.
class CImpulseSetReader : public CPlayedStateReader
{
    // The exit code of a worker whose instance an input left unable to come back to the
    // state every input starts from (counted with the crashes).
    static constexpr UINT kFaultBaseline = 7;
    // ... and of one whose accepted set does not come back when the project is restored.
    static constexpr UINT kFaultRestore = 8;
    static constexpr uint64_t kRestoreCheckEvery = 16;

public:
    enum EKind
    {
        kIis,
        kIni,
        kWave,
        kRaw,
        kState,
    };
    explicit CImpulseSetReader(EKind kind) : m_kind(kind) {}
    const char* Name() const override { return kKinds[m_kind].name; }
    EChunkLayout Layout() const override { return m_kind == kWave ? EChunkLayout::Riff : EChunkLayout::None; }

protected:
    // Long enough for an impulse of a test set to come through whole after each pass.
    int BlocksPerPass() const override { return 12; }
    const char* InputName() const override { return kKinds[m_kind].input; }
    bool MakeSeeds(std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        return MakeSeedFiles(seeds, error) && DressInstance(seeds.front(), error);
    }
    bool MakeSeedFiles(std::vector<tFuzzBytes>& seeds, std::string& error)
    {
        // A first project moves this process's settings to the plug-in's own key, where
        // the content settings then go.
        tFuzzBytes chunk;
        if (!BuildInstrumentChunk(m_demo.c_str(), m_host.ProductInfo(), chunk, error))
            return false;
        // The content settings are process-wide and every worker of a campaign writes
        // them: they name the same files for all, in a folder beside the workers' own,
        // which stay in place while any worker runs.
        const std::string shared = SharedContentFolder();
        const std::string content = shared + "\\Content.iis";
        const std::vector<int> settings = SharedSettings();
        const std::string values[] = {content, shared + "\\mmodel.ini", shared + "\\rmmodel.ini"};
        for (size_t i = 0; i < settings.size(); ++i) {
            if (!IsCampaignWorker())
                m_kept.push_back(std::make_unique<CKeptSetting>(settings[i]));
            WriteSettingString(settings[i], values[i].c_str());
        }
        // The effect's fixed bank is a set of the default shape; the seeds add a small one
        // whose samples are stored as they are, where the sample mutations reach them.
        if (!PublishSet(PlayableSet(tTestSetShape()), content, error))
            return false;
        switch (m_kind) {
        case kIni: {
            // The INI file names "Input.dat", which each input then replaces. A data file
            // holds each microphone's whole padded length.
            tTestSetShape shape = SmallShape();
            shape.samples = 8192;
            WriteIniSet(PlayableSet(shape), m_folder, "Input");
            m_setPath = m_folder + "\\Input.ini";
            seeds.push_back(ReadWhole(m_folder + "\\Input.dat"));
            return !seeds.back().empty() || (error = "cannot write the INI set seed", false);
        }
        case kWave:
            WaveSeeds(seeds);
            break;
        case kRaw: {
            // The effect's own export of one microphone's impulse, which the import reads.
            const std::string path = m_folder + "\\Seed.MAPSPCM";
            const _tagIISFile_ file = PlayableSet(SmallShape());
            if (CUtilsFIOIIS().ConvertImp2PCM(path.c_str(), 0, 0, 0, *file.ImpulseSet(0)) != 0) {
                error = "cannot write the raw impulse seed";
                return false;
            }
            seeds.push_back(ReadWhole(path));
            break;
        }
        case kState: {
            // The saved mixer of an instance with the effect on the instrument's strip and
            // the default set loaded into it.
            tFuzzBytes withEffect, mixer;
            tChunkEffect effect;
            effect.impulseSetPath = content;
            if (!BuildInstrumentChunk(m_demo.c_str(), m_host.ProductInfo(), withEffect, error, nullptr, 0,
                                      &effect) ||
                !SavedMixer(withEffect, mixer, error))
                return false;
            seeds.push_back(mixer);
            break;
        }
        case kIis: {
            const std::string path = m_folder + "\\Seed.iis";
            for (const tTestSetShape& shape : {tTestSetShape(), SmallShape()}) {
                if (!WriteSet(PlayableSet(shape), path, error))
                    return false;
                seeds.push_back(ReadWhole(path));
            }
            break;
        }
        }
        m_setPath = m_folder + "\\Imported.iis";
        return true;
    }
    std::vector<int> SharedSettings() const override
    {
        return {SettingId::HardCodedPlcFile, SettingId::HardCodedOMicFile, SettingId::HardCodedRMicFile};
    }
    // "shared-content" beside the worker's folder (in a campaign, the campaign's folder).
    std::string SharedContentFolder() const
    {
        const size_t slash = m_folder.find_last_of('\\');
        std::string shared =
            (slash == std::string::npos ? std::string(".") : m_folder.substr(0, slash)) + "\\shared-content";
        CreateDirectoryA(shared.c_str(), nullptr);
        return shared;
    }
    // Writes the set to `path` unless it holds those bytes already. Another worker's
    // effect may be reading the file at any moment: it is written beside this worker's
    // files and moved into place whole. While another worker moves its copy in or its
    // effect holds the file, neither the move nor the read succeeds: both are tried
    // again for a few seconds (a busy machine widens that moment).
    bool PublishSet(_tagIISFile_ file, const std::string& path, std::string& error)
    {
        const std::string own = m_folder + "\\Published.iis";
        if (!WriteSet(std::move(file), own, error))
            return false;
        const tFuzzBytes bytes = ReadWhole(own);
        bool published = false;
        for (int attempt = 0; !bytes.empty() && !published && attempt < 100; ++attempt) {
            if (attempt > 0)
                Sleep(50);
            published = ReadWhole(path) == bytes ||
                        MoveFileExA(own.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        }
        DeleteFileA(own.c_str());
        return published || (error = "cannot put the content set in place: " + path, false);
    }
    // One placement of two microphones, 1500 samples each, stored plain.
    static tTestSetShape SmallShape()
    {
        tTestSetShape small;
        small.placements = 1;
        small.samples = 1500;
        small.sampleRate = 44100;
        small.pictures = false;
        small.version = kIisVersionPlain;
        return small;
    }
    // WAV files of our own making: 16-bit mono, 24-bit stereo at another rate, and 32-bit
    // float stereo (whose samples the float specials reach as they are).
    static void WaveSeeds(std::vector<tFuzzBytes>& seeds)
    {
        auto impulse = [](size_t n, double turn) {
            return std::exp(-double(n) / 400.0) * std::cos(double(n) * turn);
        };
        std::vector<int16_t> mono(2500);
        for (size_t n = 0; n < mono.size(); ++n)
            mono[n] = int16_t(20000.0 * impulse(n, 0.11));
        tTestWave w16;
        w16.data = Pcm16(mono);
        seeds.push_back(BuildWaveFile(w16));
        std::vector<int32_t> deep(2 * 1800);
        for (size_t n = 0; n < deep.size(); ++n)
            deep[n] = int32_t(4000000.0 * impulse(n >> 1, n % 2 ? 0.07 : 0.13));
        tTestWave w24;
        w24.channels = 2;
        w24.bitsPerSample = 24;
        w24.sampleRate = 48000;
        w24.data = Pcm24(deep);
        seeds.push_back(BuildWaveFile(w24));
        std::vector<float> floats(2 * 1200);
        for (size_t n = 0; n < floats.size(); ++n)
            floats[n] = float(0.7 * impulse(n >> 1, n % 2 ? 0.05 : 0.09));
        tTestWave w32;
        w32.formatTag = 3;
        w32.channels = 2;
        w32.bitsPerSample = 32;
        const auto* bytes = reinterpret_cast<const uint8_t*>(floats.data());
        w32.data.assign(bytes, bytes + floats.size() * sizeof(float));
        seeds.push_back(BuildWaveFile(w32));
    }
    // A set whose every microphone plays: in the first group, with its attributes and a
    // decaying impulse of its own, as a set made for the effect has them.
    static _tagIISFile_ PlayableSet(const tTestSetShape& shape)
    {
        _tagIISFile_ file = MakeTestSet(shape);
        file.fix.wetDryPresent = 1;
        file.fix.wetDryPercent = 100;
        CUtilsFIOIIS utils;
        for (uint32_t m = 0; m < shape.mics; ++m) {
            file.micPositions[m].group = 0;
            for (uint32_t p = 0; p < shape.placements; ++p) {
                tIisMicSlot& slot = file.ImpulseSet(p)->mics[m];
                std::vector<float> h(shape.samples);
                for (size_t n = 0; n < h.size(); ++n)
                    h[n] = float(0.5 * std::exp(-double(n) / 300.0) * std::cos(double(n) * (0.1 + 0.05 * m)));
                utils.SetMicAttribs(&slot.attribs, shape.samples, uint16_t(shape.sampleRate), 0, uint16_t(m),
                                    0);
                const auto* bytes = reinterpret_cast<const uint8_t*>(h.data());
                slot.samples.assign(bytes, bytes + h.size() * sizeof(float));
            }
        }
        PadHeaders(file);
        return file;
    }
    // Each placement's header gives the padded length of its longest microphone and that
    // length's transform order, as the effect's own writer puts them (the engine plays
    // only padded lengths of 8192 samples and more; the samples stored may be fewer).
    static void PadHeaders(_tagIISFile_& file)
    {
        for (uint32_t p = 0; p < file.placements.size(); ++p) {
            _tagIIS_ImpulseSet* set = file.ImpulseSet(p);
            for (const tIisMicSlot& slot : set->mics)
                if (slot.attribs.paddedBytes / 4 >= set->header.sampleCount) {
                    set->header.sampleCount = slot.attribs.paddedBytes / 4;
                    set->header.unused0 = slot.attribs.fftOrder;
                }
        }
        file.SyncSizes();
    }
    static bool WriteSet(_tagIISFile_ file, const std::string& path, std::string& error)
    {
        if (CUtilsFIOIIS().SaveToIISFileNoProgress(path.c_str(), file) == 0)
            return true;
        error = "cannot write the impulse set " + path;
        return false;
    }
    // The import of a WAV or raw impulse file into the first microphones of a small set,
    // saved as the set the effect then loads.
    bool Import(const std::string& path, std::string& error)
    {
        _tagIISFile_ file = PlayableSet(SmallShape());
        _tagIIS_ImpulseSet& set = *file.ImpulseSet(0);
        CUtilsFIOIIS utils;
        if (m_kind == kWave) {
            // As the editor imports a file: its channels first, then a stereo file's left
            // channel into the first microphone and its right into the second.
            _tagMicFaderAttribs attribs = {};
            std::string why;
            const int channels = utils.GetWaveChans(path.c_str(), &why, &attribs, 0, 0);
            if (channels <= 0 || utils.ConvertWav2Imp(path.c_str(), 0, 0, set, channels > 1 ? 4 : 3) != 0) {
                error = "the WAV import refused the file" + (why.empty() ? std::string() : ": " + why);
                return false;
            }
        } else if (utils.ConvertPCM2Imp(path.c_str(), 0, 0, set, nullptr) != 0) {
            error = "the raw impulse import refused the file";
            return false;
        }
        PadHeaders(file);
        return WriteSet(std::move(file), m_setPath, error);
    }
    // The mixer an engine saves after restoring `chunk` as the plug-in restores it.
    bool SavedMixer(const tFuzzBytes& chunk, tFuzzBytes& mixer, std::string& error)
    {
        tProductInfo info;
        memcpy(&info, m_host.ProductInfo(), sizeof(info));
        CLumoraManager manager(nullptr);
        if (!manager.InitLumoraManager(1, 0, &info)) {
            error = "no engine for the convolution state seed";
            return false;
        }
        {
            CVexaUserInterface client(kClientPlugin, manager.GetEngine());
            uint32_t size = 0;
            if (RestorePluginChunk(&client, chunk.data(), uint32_t(chunk.size()), nullptr, nullptr,
                                   nullptr) == kChunkRestored &&
                client.GetMixer() != nullptr) {
                client.GetMixer()->SaveState(nullptr, &size);
                mixer.assign(size, 0);
                if (client.GetMixer()->SaveState(mixer.data(), &size) != 1)
                    mixer.clear();
            }
            client.Reset(0xFFFF);
            client.StopAudio();
        }
        manager.Shutdown();
        // The effect's own state is part of what the mixer saves.
        return mixer.size() > kVPulseSavedStateSize ||
               (error = "cannot save the mixer with the convolution effect", false);
    }
    // The instance as every input finds it: the demo instrument on every channel of port
    // 0 and, for the impulse sets, the convolution effect on the instrument's strip with
    // the baseline set loaded. Its mixer (or the effect's baseline set) is what each input
    // starts from. The first seed is loaded once, so that the effect's bank list holds the
    // input's file from the start, as it does for every later input.
    bool DressInstance(const tFuzzBytes& seed, std::string& error)
    {
        tFuzzBytes chunk;
        tChunkEffect effect;
        if (m_kind != kState) {
            m_baselinePath = m_folder + "\\Baseline.iis";
            effect.impulseSetPath = m_baselinePath;
            if (!WriteSet(PlayableSet(SmallShape()), m_baselinePath, error))
                return false;
        }
        if (!BuildInstrumentChunk(m_demo.c_str(), m_host.ProductInfo(), chunk, error, nullptr, 0,
                                  m_kind == kState ? nullptr : &effect) ||
            !m_host.Play(chunk, Name(), 1)) {
            error = "the instance does not take the baseline project: " + error;
            return false;
        }
        CVexaUserInterface* client = m_host.Client();
        CMixer* mixer = client->GetMixer();
        uint32_t size = 0;
        mixer->SaveState(nullptr, &size);
        m_baselineMixer.assign(size, 0);
        if (mixer->SaveState(m_baselineMixer.data(), &size) != 1) {
            error = "cannot save the instance's baseline mixer";
            return false;
        }
        if (m_kind == kState)
            return true;
        const std::string input = m_folder + "\\" + InputName();
        tFuzzBytes ignored;
        ResetToBaseline();
        if (!WriteWhole(input, seed) || !Build(input, ignored, error)) {
            error = "the instance does not load the first seed: " + error;
            return false;
        }
        ResetToBaseline();
        return true;
    }
    // The input goes into the running instance as a user loads it there: the set through
    // the effect's bank list (as the editor picks a bank, the path its saved state names
    // and its restore takes), the saved mixer through the mixer's check and restore (as
    // the plug-in's restore applies it). The chunk stays empty: the instance holds the
    // input already, and playing saves what it holds.
    bool Build(const std::string& path, tFuzzBytes& chunk, std::string& error) override
    {
        chunk.clear();
        CVexaUserInterface* client = m_host.Client();
        CMixer* mixer = client != nullptr ? client->GetMixer() : nullptr;
        if (mixer == nullptr) {
            error = "the instance has no mixer";
            return false;
        }
        CRenderHold held(client->GetEngine());
        if (m_kind == kState) {
            const tFuzzBytes saved = ReadWhole(path);
            m_touched = mixer->CanRestoreState(saved.data(), uint32_t(saved.size()));
            if (!m_touched || mixer->RestoreState(saved.data(), uint32_t(saved.size())) != 1) {
                error = "the saved mixer is damaged or of a version that is not read";
                return false;
            }
            return true;
        }
        CVPulseInterface* fx = FindConvolution(*client);
        if (fx == nullptr) {
            error = "the instance has no convolution effect";
            return false;
        }
        if ((m_kind == kWave || m_kind == kRaw) && !Import(path, error))
            return false;
        tConvolutionPlaying playing;
        const std::string& setPath = m_kind == kIis ? path : m_setPath;
        const bool loaded = LoadConvolutionSet(*fx, setPath, playing, error);
        // A file refused before the effect tried it leaves the effect on its baseline set.
        m_touched = loaded || fx->Model() == nullptr || fx->Model()->GetCurrentBank() != m_baselineBank;
        if (loaded && (m_accepted++ % kRestoreCheckEvery == 0 || IsReplayingAlone()))
            RequireRestores(*client, setPath, playing);
        return loaded;
    }
    // A project saved with the set loaded brings the effect back with it, every
    // microphone loaded and playing as it was: checked by restoring the instance's chunk
    // in a second engine, as the plug-in restores it. A set that loads but does not come
    // back is a fault (the user's project loses its effect). The check costs a second
    // engine and set load, so it runs on the first accepted input and every
    // kRestoreCheckEvery-th after it (and on every input replayed alone).
    void RequireRestores(CVexaUserInterface& client, const std::string& setPath,
                         const tConvolutionPlaying& playing)
    {
        const uint32_t size = GetPluginChunkSize(&client, 0);
        tFuzzBytes chunk(size);
        std::string why = "the instance saves no chunk";
        if (size != 0 && BuildPluginChunk(&client, nullptr, 0, chunk.data(), size) != 0 &&
            CheckConvolutionRestores(chunk, m_host.ProductInfo(), setPath, why, &playing))
            return;
        fprintf(stderr, "vxi_fuzz: the %s reader's set loads but does not come back with the project: %s\n",
                Name(), why.c_str());
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kFaultRestore);
    }
    bool Run(const tFuzzBytes& input) override
    {
        m_touched = false;
        const bool accepted = CPlayedStateReader::Run(input);
        // The set an import wrote, or the INI file naming the input, is closed too: the
        // next input writes over it.
        if (m_kind != kIis && m_kind != kState)
            RequireClosed(m_setPath, Name());
        if (m_touched)
            ResetToBaseline();
        return accepted;
    }
    // Brings the instance back to the state every input starts from: the baseline mixer,
    // or the effect's baseline set. An instance that no longer gets there was left broken
    // by the input just run, which is saved as a fault.
    void ResetToBaseline()
    {
        CVexaUserInterface* client = m_host.Client();
        CMixer* mixer = client != nullptr ? client->GetMixer() : nullptr;
        std::string why = "the instance has no mixer";
        if (mixer != nullptr) {
            CRenderHold held(client->GetEngine());
            if (m_kind == kState) {
                if (mixer->RestoreState(m_baselineMixer.data(), uint32_t(m_baselineMixer.size())) == 1)
                    return;
                why = "the mixer refuses its own baseline state";
            } else if (CVPulseInterface* fx = FindConvolution(*client)) {
                tConvolutionPlaying playing;
                if (LoadConvolutionSet(*fx, m_baselinePath, playing, why)) {
                    m_baselineBank = fx->Model()->GetCurrentBank();
                    return;
                }
            } else {
                why = "the convolution effect is gone from the instrument's strip";
            }
        }
        fprintf(
            stderr,
            "vxi_fuzz: after this input the %s reader's instance does not come back to its baseline: %s\n",
            Name(), why.c_str());
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kFaultBaseline);
    }
    void Teardown() override
    {
        CPlayedStateReader::Teardown();
        m_kept.clear();
    }

private:
    struct tKind
    {
        const char* name;
        const char* input;
    };
    static constexpr tKind kKinds[] = {
        {"impulse-set", "Input.iis"},     {"impulse-ini", "Input.dat"},       {"impulse-wav", "Input.wav"},
        {"impulse-raw", "Input.MAPSPCM"}, {"convolution-state", "Input.dsp"},
    };
    EKind m_kind;
    std::string m_setPath;      // the INI file, or the set an import made
    std::string m_baselinePath; // the set the effect plays before each input
    tFuzzBytes m_baselineMixer; // the mixer every input starts from
    int m_baselineBank = -1;    // the baseline set's entry in the effect's bank list
    bool m_touched = false;     // the input reached the mixer's restore or the effect's bank
    uint64_t m_accepted = 0;    // sets loaded so far
    std::vector<std::unique_ptr<CKeptSetting>> m_kept; // the content settings as they were
};

// ---------------------------------------------------------------------------------
// Readers that only parse: what they read is walked, nothing is played.

// Effect program files (".fxp"): the header checked, then the data read.
class CFxProgramReader : public CFuzzReader
{
public:
    const char* Name() const override { return "fx-program"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_path = folder + "\\Input.fxp";
        const std::vector<float> values = {0.0f, 0.25f, 0.5f, 1.0f};
        std::vector<uint8_t> chunk(600);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = uint8_t(i * 13);
        const std::string path = folder + "\\Seed.fxp";
        for (int kind = 0; kind < 2; ++kind) {
            CFxProgramFile file;
            const bool open = kind == 0 ? file.Open(path.c_str(), 0, 0, "Four", 259, 0x30000000, 4, 1)
                                        : file.Open(path.c_str(), uint32_t(chunk.size()), 1, "Hall", 0x10006,
                                                    0x30000000, 0, 1);
            if (!open) {
                error = "cannot write the effect program seeds";
                return false;
            }
            file.WriteData(kind == 0 ? static_cast<const void*>(values.data()) : chunk.data());
            file.Close();
            seeds.push_back(ReadWhole(path));
        }
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_path, input))
            return false;
        bool accepted;
        {
            CFxProgramFile file;
            accepted = file.Open(m_path.c_str(), 0, 0, nullptr, 0, 0, 0, 0) != FALSE;
            if (accepted) {
                char name[28];
                file.GetName(name);
                const uint32_t size = file.IsChunk() ? file.ReadChunkSize(1) : file.GetNumParams() * 4;
                std::vector<uint8_t> data(std::min<uint32_t>(size, 1u << 20));
                accepted = file.ReadData(data.data(), uint32_t(data.size())) == size;
            }
        }
        RequireClosed(m_path, Name());
        return accepted;
    }

private:
    std::string m_path;
};

// Effect bank files (".fxb"): every record checked on open, then each read by number.
class CFxBankReader : public CFuzzReader
{
public:
    const char* Name() const override { return "fx-bank"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_path = folder + "\\Input.fxb";
        const std::string path = folder + "\\Seed.fxb";
        {
            CFxBankFile bank;
            if (!bank.Open(path.c_str(), 0, 1, 0x10006, 0x30000000, 0, 0, 1)) {
                error = "cannot write the effect bank seed";
                return false;
            }
            for (uint32_t n = 0; n < 3; ++n) {
                std::vector<uint8_t> data(40 + 30 * n, uint8_t(n + 1));
                const std::string name = "Program " + std::to_string(n);
                bank.AppendProgram(data.data(), uint32_t(data.size()), name.c_str());
            }
        }
        seeds.push_back(ReadWhole(path));
        return !seeds.back().empty() || (error = "cannot read the effect bank seed", false);
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_path, input))
            return false;
        bool accepted;
        {
            CFxBankFile bank;
            accepted = bank.Open(m_path.c_str(), 0, 0, 0, 0, 0, 0, 0) != FALSE;
            const uint32_t count = accepted ? std::min<uint32_t>(bank.GetProgramCount(), 64) : 0;
            for (uint32_t n = 0; n < count; ++n) {
                uint32_t size = 0;
                char name[28];
                if (!bank.GetProgramDataSize(n, &size, 0) || !bank.ReadProgramName(n, name))
                    continue;
                std::vector<uint8_t> data(std::min<uint32_t>(size, 1u << 20));
                bank.ReadProgram(n, data.data(), uint32_t(data.size()), name, 0);
            }
        }
        RequireClosed(m_path, Name());
        return accepted;
    }

private:
    std::string m_path;
};

// Gives every GUID the instrument file code asks for while it lives from a counter
// instead of the system's random source: the store names each file and data object by a
// new GUID, and the instrument file and its data-object file name each other's, so a
// replay (in a new process, with its own store) could not otherwise make the partner
// file that a saved input was made against. Works through this program's import of the
// function, which the product's libraries linked into it share.
class CCountedGuids
{
public:
    CCountedGuids()
    {
        HMODULE self = GetModuleHandleA(nullptr);
        HMODULE ole = GetModuleHandleA("ole32.dll");
        const FARPROC real = ole ? GetProcAddress(ole, "CoCreateGuid") : nullptr;
        auto* base = reinterpret_cast<uint8_t*>(self);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (real == nullptr || imports.VirtualAddress == 0)
            return;
        // The loader wrote each imported function's address into the program's table.
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             d->Name != 0 && m_slot == nullptr; ++d)
            for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function != 0;
                 ++t)
                if (t->u1.Function == ULONG_PTR(real)) {
                    m_slot = reinterpret_cast<ULONG_PTR*>(&t->u1.Function);
                    break;
                }
        s_next = 0;
        Swap(ULONG_PTR(&Counted));
    }
    ~CCountedGuids() { Swap(m_original); }
    CCountedGuids(const CCountedGuids&) = delete;
    CCountedGuids& operator=(const CCountedGuids&) = delete;

private:
    static HRESULT WINAPI Counted(GUID* guid)
    {
        if (guid == nullptr)
            return E_INVALIDARG;
        *guid = {0x5e7d0000u + ++s_next, 0x70a1, 0x4c3b, {0x9d, 0x21, 0x66, 0x0f, 0x4b, 0x8e, 0x13, 0x57}};
        return S_OK;
    }
    void Swap(ULONG_PTR to)
    {
        DWORD was = 0;
        if (m_slot == nullptr || !VirtualProtect(m_slot, sizeof(*m_slot), PAGE_READWRITE, &was))
            return;
        if (m_original == 0)
            m_original = *m_slot;
        *m_slot = to;
        VirtualProtect(m_slot, sizeof(*m_slot), was, &was);
    }

    ULONG_PTR* m_slot = nullptr;
    ULONG_PTR m_original = 0;
    static inline uint32_t s_next = 0;
};

// Impulse sets stored inside an instrument file, read as the convolution effect reads
// them through its placement layer, with the effect record the instrument file gives:
// every bank the file keeps for the effect record,
// its placements, each microphone's samples and its presets. The input is either the
// instrument file itself ("instrument-sets", its data-object file beside it as saved) or
// the data-object file (".vx99", the pool that holds the sets' objects; "data-objects")
// beside the instrument file as saved. Seeds: the golden instrument with two sets of the
// effect stored, one of them current, each with presets.
class CInstrumentSetReader : public CFuzzReader
{
public:
    explicit CInstrumentSetReader(bool poolInput) : m_poolInput(poolInput) {}
    const char* Name() const override { return m_poolInput ? "data-objects" : "instrument-sets"; }
    EChunkLayout Layout() const override { return EChunkLayout::Riff; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        // Storing a set saves the instrument file again, with the loading requirements the
        // engine works out.
        InstallLoadRequirementsProvider();
        CCountedGuids guids;
        m_main = folder + "\\Input.vxa";
        m_pool = folder + "\\Input.vx99";
        m_effect = {};
        m_effect.effectId[0] = 1;
        m_effect.setKey[0] = 0x41;
        // The store adds to a data-object file it finds: one left by an earlier worker in
        // this folder (with the input it ended on) would change the seeds.
        DeleteFileA(m_pool.c_str());
        if (!WriteWhole(m_main, BuildGoldenInstrumentFile())) {
            error = "cannot write the instrument for the stored sets";
            return false;
        }
        const _tagIISFile_ image = MakeTestSet();
        std::vector<uint8_t> presets;
        for (const wchar_t* name : {L"Warm", L"Bright"}) {
            const std::vector<uint8_t> record = MakePresetRecord(kPresetFormatCurrent, name);
            presets.insert(presets.end(), record.begin(), record.end());
        }
        for (uint32_t placement = 0; placement < 2; ++placement)
            if (!Store(image, placement, placement == 0 ? "Front" : "Back", presets)) {
                error = "cannot store the impulse sets in the instrument file";
                return false;
            }
        seeds.push_back(ReadWhole(m_poolInput ? m_pool : m_main));
        return !seeds.back().empty() || (error = "cannot read the stored sets' files", false);
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_poolInput ? m_pool : m_main, input))
            return false;
        // The effect gets its record from the instrument as the engine read it.
        InstrEffectEntry effect = {};
        bool accepted = false;
        {
            CInstrFile model;
            const InstrEffectEntry* record = model.Read(m_main.c_str(), nullptr, nullptr) == 1
                                                 ? model.FindEffectRecord(0, m_effect.effectId)
                                                 : nullptr;
            if (record != nullptr)
                effect = *record;
            accepted = record != nullptr;
        }
        if (accepted) {
            // As the effect opens an instrument file's sets: each bank listed and loaded
            // in turn, the count coming with the first (the effect goes on to 1024 banks;
            // eight reach every path of the reader).
            accepted = false;
            int banks = 0, bank = 0;
            do {
                CMapsFileIO_Plc_VXA set(m_main, &effect, bank, &banks, nullptr);
                set.GetBankName(bank);
                if (set.Load() != 0)
                    continue;
                accepted = accepted || bank == 0;
                ReadSet(set);
            } while (++bank < std::min(banks, 8));
        }
        RequireClosed(m_main, Name());
        RequireClosed(m_pool, Name());
        return accepted;
    }

private:
    bool Store(const _tagIISFile_& image, uint32_t placement, const char* name,
               const std::vector<uint8_t>& presets)
    {
        tImpulseSetParts parts;
        if (CUtilsFIOVXAIIS().ConvertIIS2DataObj(image, placement, presets.data(), 2, kPresetRecordSize,
                                                 parts) != 0)
            return false;
        VxaAccessCommandBlock block = {1, nullptr};
        VxaAccessCommand(&block, m_main.c_str(), 0, nullptr);
        const tStoreSetRequest request = {0, &m_effect, placement == 1, &parts, name, &m_effect};
        block.command = 90;
        int header = -1;
        const int result = VxaAccessCommand(&block, &request, 0, &header);
        block.command = 2;
        VxaAccessCommand(&block, nullptr, 0, nullptr);
        return result == 0;
    }
    // Everything the effect reads of a loaded set.
    void ReadSet(CMapsFileIO_Plc_VXA& set)
    {
        std::string text;
        const int placements = std::min(set.GetPlacementCount(), 16);
        const int mics = std::min(set.GetMicCount(), 8);
        for (int p = 0; p < placements; ++p) {
            set.GetPlacementText(text, p, 1);
            for (int m = 0; m < mics; ++m) {
                const uint32_t length = std::min<uint32_t>(set.GetImpulseLength(p, m, true), 1u << 17);
                m_samples.assign(length, 0.0f);
                set.ReadMicSamples(p, m, 0, m_samples.data(), length);
            }
        }
        std::vector<uint8_t> record(kPresetRecordSize);
        const int presets = std::min(set.GetPresetCount(), 8);
        for (int k = -1; k < presets; ++k) {
            set.GetPreset(k, record.data());
            set.GetPresetName(k);
        }
    }

    // A model kept for the worker's life, as an editor keeps the instrument it shows:
    // every model the reader makes comes and goes beside it. Without it the last model
    // of each open removes the process's edit folder and the next makes it again, file
    // system work that was most of the time of an input and reads nothing.
    CInstrFile m_kept;
    bool m_poolInput;
    std::string m_main, m_pool;
    InstrEffectEntry m_effect = {};
    std::vector<float> m_samples;
};

// The convolution effect's preset files (".fxp") and bank files (".fxb"), read as the
// effect reads them: the program records checked against the file, then each preset
// record checked and brought up from its older format. Seeds: a preset of each format
// the effect upgrades, and a bank of them.
class CConvolutionPresetReader : public CFuzzReader
{
public:
    explicit CConvolutionPresetReader(bool bank) : m_bank(bank) {}
    const char* Name() const override { return m_bank ? "convolution-bank" : "convolution-preset"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_path = folder + (m_bank ? "\\Input.fxb" : "\\Input.fxp");
        const uint32_t formats[] = {kPresetFormatOldest, 0x3000008, 0x3000009, 0x3000010,
                                    kPresetFormatCurrent};
        std::vector<uint8_t> records;
        for (uint32_t format : formats) {
            std::vector<uint8_t> record =
                MakePresetRecord(format, L"Preset " + std::to_wstring(format & 0xFF));
            for (size_t at = 2000; at < record.size(); at += 97)
                record[at] = uint8_t(at * 7);
            records.insert(records.end(), record.begin(), record.end());
            if (m_bank)
                continue;
            const std::string path = folder + "\\Seed.fxp";
            DeleteFileA(path.c_str());
            if (m_layer.SavePresetFile(path.c_str(), record.data(), true) != 0) {
                error = "cannot write the convolution preset seeds";
                return false;
            }
            seeds.push_back(ReadWhole(path));
        }
        if (m_bank) {
            const std::string path = folder + "\\Seed.fxb";
            if (m_layer.SaveBankFile(path.c_str(), records.data(), int(std::size(formats)), true) != 0) {
                error = "cannot write the convolution bank seed";
                return false;
            }
            seeds.push_back(ReadWhole(path));
        }
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_path, input))
            return false;
        std::vector<uint8_t> record(kPresetRecordSize);
        bool accepted;
        if (m_bank) {
            // The program the bank marks current, then each by number (past the last, the
            // first again).
            accepted = m_layer.ReadBankFilePreset(m_path.c_str(), -1, record.data()) == 0;
            for (int index = 0; index < 8; ++index)
                m_layer.ReadBankFilePreset(m_path.c_str(), index, record.data());
        } else {
            accepted = m_layer.LoadPresetFile(m_path.c_str(), record.data()) == 0;
            m_layer.GetPresetFileName(m_path.c_str());
            m_layer.IsFactoryPresetFile(m_path.c_str());
        }
        if (accepted)
            CMapsFileIO_Master::FormatRecordDate(record.data());
        RequireClosed(m_path, Name());
        return accepted;
    }

private:
    bool m_bank;
    std::string m_path;
    CMapsFileIO_Master m_layer{false, nullptr, nullptr};
};

// Rule template collections: every entry with its data, then each entry again by offset.
class CRuleTemplateReader : public CFuzzReader
{
public:
    const char* Name() const override { return "rule-templates"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_path = folder + "\\Input.vxt";
        std::vector<tTemplateEntry> entries(3);
        for (uint32_t n = 0; n < entries.size(); ++n) {
            tTemplateEntry& t = entries[n];
            memset(&t.header, 0, sizeof(t.header));
            t.header.dwVersion = kRuleTemplateVersion;
            snprintf(t.header.szName, sizeof(t.header.szName), "Template %u", n);
            snprintf(t.header.szDescription, sizeof(t.header.szDescription), "A rule template");
            t.header.dwTargetFlags = 0x8u << n;
            t.header.dwRuleCount = n + 1;
            t.data.assign(100 + 50 * n, uint8_t(0x30 + n));
            t.header.dwDataSize = uint32_t(t.data.size());
        }
        const std::string path = folder + "\\Seed.vxt";
        if (!RuleTemplateFile::WriteEntries(folder, path, entries)) {
            error = "cannot write the rule template seed";
            return false;
        }
        seeds.push_back(ReadWhole(path));
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_path, input))
            return false;
        std::vector<tTemplateEntry> entries;
        bool whole = false;
        const bool accepted = RuleTemplateFile::ReadEntries(m_path, true, entries, &whole);
        for (const tTemplateEntry& e : entries) {
            tTemplateEntry again;
            RuleTemplateFile::ReadEntry(m_path, e.dwAt, again);
        }
        RequireClosed(m_path, Name());
        return accepted && whole;
    }

private:
    std::string m_path;
};

// The content index ("*.vxk"): read into a content manager's tree with the content
// folder set, every instrument it names present.
class CContentIndexReader : public CFuzzReader
{
public:
    const char* Name() const override { return "content-index"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string&) override
    {
        const std::string content = folder + "\\Content", install = folder + "\\Install";
        CreateDirectoryA(content.c_str(), nullptr);
        CreateDirectoryA(install.c_str(), nullptr);
        for (const char* sub : {"\\Strings", "\\Keys"})
            CreateDirectoryA((content + sub).c_str(), nullptr);
        for (const char* file : {"\\Strings\\Violin.vxa", "\\Strings\\Cello.vxa", "\\Keys\\Piano.vxa"})
            WriteWhole(content + file, {'R', 'I', 'F', 'F'});
        m_kept.push_back(std::make_unique<CKeptSetting>(SettingId::VxaDir21));
        m_kept.push_back(std::make_unique<CKeptSetting>(SettingId::InstallDirectory18));
        WriteSettingString(SettingId::VxaDir21, content.c_str());
        WriteSettingString(SettingId::InstallDirectory18, (install + "\\").c_str());
        // The input lies beside the install folder, not in it: the manager scans the
        // install folder the (process-wide) setting names, which another worker may have
        // set to its own, and would read that worker's input while it is written.
        m_path = folder + "\\Input.vxk";
        const char* index = "; the library's index\n"
                            "Strings\n"
                            "    Violins|Strings\\Violin.vxa\n"
                            "    Cellos|Strings\\Cello.vxa:2\n"
                            "    Presets\n"
                            "        Soft strings|  Strings\\Presets\\Soft.xsp:3\n"
                            "Keys\n"
                            "\tGrand\n"
                            "        Piano|Keys\\Piano.vxa:1\n"
                            "            Too deep\n"
                            "Escapes\n"
                            "    Up|..\\Outside.vxa\n"
                            "    Rooted|\\Outside.vxa\n";
        seeds.push_back(tFuzzBytes(index, index + strlen(index)));
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_path, input))
            return false;
        int count;
        {
            CContentManager manager(nullptr);
            manager.ReadContentIndex(m_path.c_str());
            count = manager.GetContentCount();
            volatile size_t walked = 0;
            for (int i = 0; i < count; ++i)
                walked = walked + size_t(manager.GetContentIndex(i));
        }
        RequireClosed(m_path, Name());
        return count > 0;
    }
    void Teardown() override { m_kept.clear(); }

private:
    std::string m_path;
    std::vector<std::unique_ptr<CKeptSetting>> m_kept; // the folder settings as they were
};

} // namespace

std::vector<std::string> StateFuzzReaderNames()
{
    return {"soundfont",    "performance",        "performance-xsi",  "preset",
            "mixer-state",  "impulse-set",        "impulse-ini",      "impulse-wav",
            "impulse-raw",  "convolution-state",  "rtas-chunk",       "fx-program",
            "fx-bank",      "convolution-preset", "convolution-bank", "instrument-sets",
            "data-objects", "rule-templates",     "content-index",    "preset-bundle",
            "bundle-import"};
}

std::unique_ptr<CFuzzReader> MakeStateFuzzReader(const std::string& name)
{
    if (name == "soundfont")
        return std::make_unique<CSoundFontReader>();
    if (name == "performance")
        return std::make_unique<CInstanceStateReader>(CInstanceStateReader::kPerformance);
    if (name == "performance-xsi")
        return std::make_unique<CInstanceStateReader>(CInstanceStateReader::kInstrumentPerformance);
    if (name == "preset")
        return std::make_unique<CInstanceStateReader>(CInstanceStateReader::kPreset);
    if (name == "mixer-state")
        return std::make_unique<CInstanceStateReader>(CInstanceStateReader::kMixer);
    if (name == "impulse-set")
        return std::make_unique<CImpulseSetReader>(CImpulseSetReader::kIis);
    if (name == "impulse-ini")
        return std::make_unique<CImpulseSetReader>(CImpulseSetReader::kIni);
    if (name == "impulse-wav")
        return std::make_unique<CImpulseSetReader>(CImpulseSetReader::kWave);
    if (name == "impulse-raw")
        return std::make_unique<CImpulseSetReader>(CImpulseSetReader::kRaw);
    if (name == "convolution-state")
        return std::make_unique<CImpulseSetReader>(CImpulseSetReader::kState);
    if (name == "rtas-chunk")
        return MakeShellChunkReader();
    if (name == "fx-program")
        return std::make_unique<CFxProgramReader>();
    if (name == "fx-bank")
        return std::make_unique<CFxBankReader>();
    if (name == "instrument-sets")
        return std::make_unique<CInstrumentSetReader>(false);
    if (name == "data-objects")
        return std::make_unique<CInstrumentSetReader>(true);
    if (name == "convolution-preset")
        return std::make_unique<CConvolutionPresetReader>(false);
    if (name == "convolution-bank")
        return std::make_unique<CConvolutionPresetReader>(true);
    if (name == "rule-templates")
        return std::make_unique<CRuleTemplateReader>();
    if (name == "content-index")
        return std::make_unique<CContentIndexReader>();
    if (name == "preset-bundle")
        return MakePresetBundleReader();
    if (name == "bundle-import")
        return MakeBundleImportReader();
    return nullptr;
}
