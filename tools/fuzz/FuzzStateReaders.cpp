#include "tools/fuzz/FuzzStateReaders.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/kernel/EngineControlInserts.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/midi/RuleLayouts.h"
#include "engine/core/voice/BuiltinEffects.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/fxhost/FxBankFile.h"
#include "engine/services/fxhost/FxProgramFile.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/rules/RuleTemplateFile.h"
#include "engine/services/client/VexaUserInterface.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "instfile/SoundFontFormat.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/PluginChunk.h"
#include "plugin/VexaPresetPerformance.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/KeptSetting.h"
#include "tests/support/SoundFontBuilder.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/fuzz/FuzzSupport.h"
#include "tools/render/BankImport.h"
#include "utils/Settings.h"

namespace {

// The saved states of one instance of the engine dressed as a user would have it: the
// demo instrument on two channels of port 0, a key map rule on the port, the first strip
// pair turned down with its EQ on, and each built-in effect inserted on a strip.
struct tInstanceSeeds
{
    tFuzzBytes chunk, performance, preset, mixer;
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
            const std::string performance = folder + "\\Seed.xsp";
            CPerformanceMgr mgr(&client);
            ok = ok && mgr.OnSavePerformance(performance.c_str());
            out.performance = ReadWhole(performance);
            DeleteFileA(performance.c_str());

            CVexaPresetPerformance state(&client);
            CContentManager* content = client.GetContentManager();
            content->SetPerformance(&state);
            const int saved = content->SavePreset("Fuzz seed", "", true);
            content->SetPerformance(nullptr);
            const std::string preset = std::string(content->GetPresetRoot()) + "\\User presets\\Fuzz seed";
            out.preset = ReadWhole(preset);
            DeleteFileA(preset.c_str());
            ok = ok && saved == 1 && !out.performance.empty() && !out.preset.empty();
        }
        client.Reset(0xFFFF);
        client.StopAudio();
    }
    manager.Shutdown();
    if (!ok)
        error = "cannot save the instance's states for the seeds";
    return ok;
}

// A reader whose input becomes a project the plug-in restores and plays: the demo
// instrument is made in its folder and the plug-in loaded once.
class CPlayedStateReader : public CFuzzReader
{
public:
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool FeedsAudio() const override { return true; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_folder = folder;
        m_demo = folder + "\\Demo.vxi";
        if (!MakeDemoInstrument(m_demo.c_str())) {
            error = "cannot make the demo instrument";
            return false;
        }
        return m_host.Load(error) && MakeSeeds(seeds, error);
    }
    bool Run(const tFuzzBytes& input) override
    {
        const std::string path = m_folder + "\\" + InputName();
        if (!WriteWhole(path, input))
            return false;
        tFuzzBytes chunk;
        m_reason.clear();
        const bool accepted = Build(path, chunk, m_reason);
        RequireClosed(path, Name());
        if (accepted)
            m_host.Play(chunk, Name());
        return accepted;
    }
    void Teardown() override { m_host.Unload(); }
    std::string Reason() const override { return m_reason; }

protected:
    virtual bool MakeSeeds(std::vector<tFuzzBytes>& seeds, std::string& error) = 0;
    virtual const char* InputName() const = 0;
    // The chunk that restores what the input file holds; false when it is refused.
    virtual bool Build(const std::string& path, tFuzzBytes& chunk, std::string& error) = 0;
    bool InstanceSeeds(tInstanceSeeds& out, std::string& error)
    {
        return SaveDressedInstance(m_folder, m_demo, m_host.ProductInfo(), out, error);
    }

    std::string m_folder, m_demo, m_reason;
    CFuzzPluginHost m_host;
};

// The states an instance saves, each read back as the plug-in reads it, then played:
// performance files (every stream checked before any is applied), user presets (applied
// to a fresh instance as the content manager applies them) and saved mixers with the
// built-in effects' states in them (checked whole, applied beside the demo instrument).
class CInstanceStateReader : public CPlayedStateReader
{
public:
    enum EKind
    {
        kPerformance,
        kPreset,
        kMixer,
    };
    explicit CInstanceStateReader(EKind kind) : m_kind(kind) {}
    const char* Name() const override
    {
        return m_kind == kPerformance ? "performance" : m_kind == kPreset ? "preset" : "mixer-state";
    }

protected:
    const char* InputName() const override
    {
        return m_kind == kPerformance ? "Input.xsp" : m_kind == kPreset ? "Input preset" : "Input.dsp";
    }
    bool MakeSeeds(std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        tInstanceSeeds s;
        if (!InstanceSeeds(s, error))
            return false;
        seeds.push_back(m_kind == kPerformance ? s.performance : m_kind == kPreset ? s.preset : s.mixer);
        return true;
    }
    bool Build(const std::string& path, tFuzzBytes& chunk, std::string& error) override
    {
        const uint8_t* product = m_host.ProductInfo();
        if (m_kind == kPerformance)
            return BuildPerformanceChunk(path.c_str(), product, chunk, error);
        if (m_kind == kPreset)
            return BuildPresetChunk(path.c_str(), product, chunk, error);
        const tFuzzBytes mixer = ReadWhole(path);
        return BuildInstrumentChunk(m_demo.c_str(), product, chunk, error, &mixer);
    }

private:
    EKind m_kind;
};

// SoundFont 2 banks: imported into an instrument file (damaged banks refused whole), then
// every preset of it played.
class CSoundFontReader : public CPlayedStateReader
{
public:
    const char* Name() const override { return "soundfont"; }
    EChunkLayout Layout() const override { return EChunkLayout::Riff; }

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
    bool Build(const std::string& path, tFuzzBytes& chunk, std::string& error) override
    {
        CBankImport bank;
        return bank.Import(path, {}, error) &&
               BuildInstrumentChunk(bank.InstrumentPath().c_str(), m_host.ProductInfo(), chunk, error,
                                    nullptr, -1);
    }
};

// The convolution effect's impulse sets: IIS files, and INI-plus-data sets (the input is
// the data file; its INI file, made with the seed, names it). The set is loaded into the
// effect on the instrument's strip through its model's banks, the project restored in a
// second engine, then played by the plug-in. The effect's content settings name model
// files in the reader's folder, as an installation names its own.
class CImpulseSetReader : public CPlayedStateReader
{
public:
    explicit CImpulseSetReader(bool iniSet) : m_iniSet(iniSet) {}
    const char* Name() const override { return m_iniSet ? "impulse-ini" : "impulse-set"; }

protected:
    const char* InputName() const override { return m_iniSet ? "Input.dat" : "Input.iis"; }
    bool MakeSeeds(std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        // A first project moves this process's settings to the plug-in's own key, where
        // the content settings then go.
        tFuzzBytes chunk;
        if (!BuildInstrumentChunk(m_demo.c_str(), m_host.ProductInfo(), chunk, error))
            return false;
        const std::string content = m_folder + "\\Content.iis";
        const int settings[] = {SettingId::HardCodedPlcFile, SettingId::HardCodedOMicFile,
                                SettingId::HardCodedRMicFile};
        const std::string values[] = {content, m_folder + "\\mmodel.ini", m_folder + "\\rmmodel.ini"};
        for (int i = 0; i < 3; ++i) {
            m_kept.push_back(std::make_unique<CKeptSetting>(settings[i]));
            WriteSettingString(settings[i], values[i].c_str());
        }
        // The effect's fixed bank is a set of the default shape; the seeds add a small one
        // whose samples are stored as they are, where the sample mutations reach them.
        tTestSetShape small;
        small.placements = 1;
        small.samples = 1500;
        small.sampleRate = 44100;
        small.pictures = false;
        small.version = kIisVersionPlain;
        if (!WriteSet(tTestSetShape(), content, error))
            return false;
        if (m_iniSet) {
            // The INI file names "Input.dat", which each input then replaces. A data file
            // holds each microphone's whole padded length.
            small.samples = 8192;
            WriteIniSet(PlayableSet(small), m_folder, "Input");
            m_setPath = m_folder + "\\Input.ini";
            seeds.push_back(ReadWhole(m_folder + "\\Input.dat"));
            return !seeds.back().empty() || (error = "cannot write the INI set seed", false);
        }
        const std::string path = m_folder + "\\Seed.iis";
        for (const tTestSetShape& shape : {tTestSetShape(), small}) {
            if (!WriteSet(shape, path, error))
                return false;
            seeds.push_back(ReadWhole(path));
        }
        return true;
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
        for (uint32_t p = 0; p < shape.placements; ++p) {
            _tagIIS_ImpulseSet* set = file.ImpulseSet(p);
            const _tagMicFaderAttribs& first = set->mics[0].attribs;
            set->header.unused0 = first.fftOrder;
            set->header.sampleCount = first.paddedBytes / 4;
        }
        file.SyncSizes();
        return file;
    }
    static bool WriteSet(const tTestSetShape& shape, const std::string& path, std::string& error)
    {
        _tagIISFile_ file = PlayableSet(shape);
        CUtilsFIOIIS utils;
        if (utils.SaveToIISFileNoProgress(path.c_str(), file) == 0)
            return true;
        error = "cannot write the impulse-set seed " + path;
        return false;
    }
    bool Build(const std::string& path, tFuzzBytes& chunk, std::string& error) override
    {
        tChunkEffect effect;
        effect.impulseSetPath = m_iniSet ? m_setPath : path;
        return BuildInstrumentChunk(m_demo.c_str(), m_host.ProductInfo(), chunk, error, nullptr, 0, &effect);
    }
    void Teardown() override
    {
        CPlayedStateReader::Teardown();
        m_kept.clear();
    }

private:
    bool m_iniSet;
    std::string m_setPath;                             // the INI file of an INI-plus-data set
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
    return {"soundfont",   "performance", "preset",  "mixer-state",    "impulse-set",
            "impulse-ini", "fx-program",  "fx-bank", "rule-templates", "content-index"};
}

std::unique_ptr<CFuzzReader> MakeStateFuzzReader(const std::string& name)
{
    if (name == "soundfont")
        return std::make_unique<CSoundFontReader>();
    if (name == "performance")
        return std::make_unique<CInstanceStateReader>(CInstanceStateReader::kPerformance);
    if (name == "preset")
        return std::make_unique<CInstanceStateReader>(CInstanceStateReader::kPreset);
    if (name == "mixer-state")
        return std::make_unique<CInstanceStateReader>(CInstanceStateReader::kMixer);
    if (name == "impulse-set")
        return std::make_unique<CImpulseSetReader>(false);
    if (name == "impulse-ini")
        return std::make_unique<CImpulseSetReader>(true);
    if (name == "fx-program")
        return std::make_unique<CFxProgramReader>();
    if (name == "fx-bank")
        return std::make_unique<CFxBankReader>();
    if (name == "rule-templates")
        return std::make_unique<CRuleTemplateReader>();
    if (name == "content-index")
        return std::make_unique<CContentIndexReader>();
    return nullptr;
}
