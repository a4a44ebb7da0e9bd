#include "tools/fuzz/FuzzBundleReader.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/core/kernel/LumoraManager.h"
#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/PresetBundleFile.h"
#include "engine/services/content/PresetFile.h"
#include "engine/services/content/PresetPerformance.h"
#include "tests/support/FileSystemNames.h"
#include "tests/support/TempDir.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// Exit code of a worker whose reader kept a name it must refuse.
constexpr UINT kFaultUnsafeName = 7;

class CPresetBundleReader : public CFuzzReader
{
public:
    const char* Name() const override { return "preset-bundle"; }
    EChunkLayout Layout() const override { return EChunkLayout::Riff; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_path = folder + "\\Input.vxipsets";
        // The workers share the folder: each judges names in a folder of its own.
        m_names = folder + "\\names-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_names.c_str(), nullptr);
        // Two banks, the one without a name first, two presets each, written by the
        // bundle writer.
        CPresetBundle bundle;
        bundle.m_manufacturer = "Acme Audio";
        bundle.m_product = "Fuzz Instrument";
        for (const char* bankName : {"", "Pads"}) {
            tBundleBank bank;
            bank.name = bankName;
            for (uint8_t p = 0; p < 2; ++p) {
                tBundlePreset preset;
                preset.name = "Preset " + std::to_string(p + 1);
                preset.data.assign(kPresetHeadSize + 16u + 3u * p, uint8_t(0x40 + p));
                memcpy(preset.data.data(), &kPresetMagic, sizeof(kPresetMagic));
                bank.presets.push_back(preset);
            }
            bundle.m_banks.push_back(bank);
        }
        const std::string seed = folder + "\\Seed.vxipsets";
        if (WritePresetBundle(seed.c_str(), bundle) != kBundleWritten) {
            error = "cannot write the preset bundle seed";
            return false;
        }
        seeds.push_back(ReadWhole(seed));
        return !seeds.back().empty();
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_path, input))
            return false;
        CPresetBundle bundle;
        const BundleRead read = ReadPresetBundle(m_path.c_str(), bundle);
        RequireClosed(m_path, Name());
        for (const tBundleBank& bank : bundle.m_banks) {
            RequireSafe(bank.name, true);
            for (const tBundlePreset& preset : bank.presets) {
                RequireSafe(preset.name, false);
                uint32_t magic = 0;
                if (preset.data.size() < kPresetHeadSize ||
                    (memcpy(&magic, preset.data.data(), 4), magic) != kPresetMagic)
                    Fault("kept data that is not a preset");
            }
        }
        volatile size_t described = DescribeRefusals(bundle.m_refused, 10).size();
        (void)described;
        return read == kBundleRead && bundle.m_refused.empty();
    }

private:
    // Judged by the file system, not by the reader's own check: a kept name must become
    // exactly the one file it names (no device, no dropped dot or space), and keep the
    // rules' length and characters.
    void RequireSafe(const std::string& name, bool bank) const
    {
        if (bank && name.empty())
            return;
        if (name.size() > 63 || name.find_first_of("\\/:*?\"<>|") != std::string::npos)
            Fault("kept a name with a character or length the user name rules refuse");
        if (!IsKeptAsWritten(m_names, name))
            Fault("kept a name that does not become the file it names");
    }
    void Fault(const char* what) const
    {
        fprintf(stderr, "vxi_fuzz: the %s reader %s\n", Name(), what);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kFaultUnsafeName);
    }

    std::string m_path;
    std::string m_names; // an empty folder the file system judges kept names in
};

// ---- The import ----------------------------------------------------------------------------

// A name that makes exactly one plain file or folder in a folder, judged by the file
// system's rules as this driver knows them: not empty, no control character and none of
// \ / : * ? " < > |, no space first, no dot or space last, and not a device (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, CONIN$, CONOUT$; the digits also as superscripts; in any case,
// alone or before an extension).
bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name.size() >= MAX_PATH || name.front() == ' ' || name.back() == ' ' ||
        name.back() == '.')
        return false;
    for (const char c : name)
        if (uint8_t(c) < 0x20 || strchr("\\/:*?\"<>|", c) != nullptr)
            return false;
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == device)
            return false;
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
        const uint8_t digit = uint8_t(base[3]);
        if ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3)
            return false;
    }
    return true;
}

// The key under which the file system finds a name: case folded as Windows folds it.
std::wstring FoldedName(const std::string& name)
{
    std::wstring wide(name.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), &wide[0], int(wide.size()));
    wide.resize(size_t(std::max(n, 0)));
    if (!wide.empty())
        CharUpperBuffW(&wide[0], DWORD(wide.size()));
    return wide;
}

struct tFoundEntry
{
    std::string relative; // below the listed folder, "\\" between parts
    bool folder = false;
};

// Everything below `folder`, depth first.
void ListTree(const std::string& folder, const std::string& relative, std::vector<tFoundEntry>& out)
{
    WIN32_FIND_DATAA data;
    const std::string here = relative.empty() ? folder : folder + "\\" + relative;
    HANDLE find = FindFirstFileA((here + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string below = relative.empty() ? name : relative + "\\" + name;
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out.push_back({below, isFolder});
        if (isFolder)
            ListTree(folder, below, out);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// The import asks nothing of a performance: a stand-in that writes and restores nothing.
class CNoPerformance : public CPresetPerformance
{
public:
    bool SavePerformance(const void*, uint32_t, std::vector<uint8_t>&) override { return false; }
    PresetRestoreResult RestorePerformance(const void*, uint32_t, std::vector<uint8_t>&) override
    {
        return kPresetStateRefused;
    }
};

class CBundleImportReader : public CFuzzReader
{
public:
    const char* Name() const override { return "bundle-import"; }
    EChunkLayout Layout() const override { return EChunkLayout::Riff; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_path = folder + "\\Input.vxipsets";
        // An engine of a product of this worker's own: its presets lie in a folder no
        // other worker writes, under a maker folder of its own.
        tProductInfo info;
        {
            CFuzzPluginHost plugin;
            if (!plugin.Load(error))
                return false;
            memcpy(&info, plugin.ProductInfo(), sizeof(info));
            plugin.Unload();
        }
        const std::string maker = "Fuzz Import " + std::to_string(GetCurrentProcessId());
        memset(info.szManufacturer, 0, sizeof(info.szManufacturer));
        memset(info.szProductName, 0, sizeof(info.szProductName));
        memcpy(info.szManufacturer, maker.c_str(), maker.size());
        memcpy(info.szProductName, "Bundle Import", 13);
        CLumoraManager manager;
        if (!manager.InitLumoraManager(1, 0, &info) || manager.GetEngine() == nullptr) {
            error = "no engine for the import";
            return false;
        }
        m_client = std::make_unique<CVexaUserInterface>(kClientPlugin, manager.GetEngine());
        m_manager = std::make_unique<CContentManager>(m_client.get());
        m_manager->SetPerformance(&m_performance);
        const std::string root = m_manager->GetPresetRoot();
        const size_t productSlash = root.find_last_of('\\');
        const size_t makerSlash = productSlash == std::string::npos || productSlash == 0
                                      ? std::string::npos
                                      : root.find_last_of('\\', productSlash - 1);
        if (root.empty() || makerSlash == std::string::npos) {
            error = "the import's product has no preset folder";
            return false;
        }
        m_maker = root.substr(0, productSlash);
        m_presets = root.substr(0, makerSlash);
        m_root = root;
        m_user = root + "\\" + kUserPresetGroup;
        RemoveTree(m_maker);
        // The seeds: banks with and without names, presets of names that differ only in
        // case, a name with a dot inside, and data the writer stores as it is.
        CPresetBundle bundle;
        bundle.m_manufacturer = maker;
        bundle.m_product = "Bundle Import";
        const std::vector<std::pair<std::string, std::vector<std::string>>> banks = {
            {"", {"Solo", "solo", "Lead 2.1"}}, {"Pads", {"Warm", "Cold"}}, {"Empty", {}}};
        uint8_t fill = 0x30;
        for (const auto& b : banks) {
            tBundleBank bank;
            bank.name = b.first;
            for (const std::string& name : b.second) {
                tBundlePreset preset;
                preset.name = name;
                preset.data.assign(kPresetHeadSize + 8u + fill % 5u, fill);
                memcpy(preset.data.data(), &kPresetMagic, sizeof(kPresetMagic));
                ++fill;
                bank.presets.push_back(preset);
            }
            bundle.m_banks.push_back(bank);
        }
        m_rawData = bundle.m_banks[0].presets[0].data;
        // And names no file may be given, each beside a plain one that mutations turn
        // into it: devices, dots and spaces at the ends, a bank of spaces, separators,
        // control characters, parent folders.
        CPresetBundle hostile = bundle;
        hostile.m_banks.clear();
        const std::vector<std::pair<std::string, std::vector<std::string>>> bad = {
            {"NUL", {"Piano.", "Piano", " Lead", "COM1.txt", "..", "a\\b", "lpt9 ", "Tab\tName", "con"}},
            {"   ", {"Air", "AUX .x", "PRN"}},
            {"Strings.", {"Violin", "CONOUT$", "c:x"}},
            {"Keys", {"COM\xB9", "NUL", "Organ ", "..\\..\\Up"}}};
        for (const auto& b : bad) {
            tBundleBank bank;
            bank.name = b.first;
            for (const std::string& name : b.second)
                bank.presets.push_back({name, m_rawData});
            hostile.m_banks.push_back(bank);
        }
        const std::string seed = folder + "\\Seed-" + std::to_string(GetCurrentProcessId()) + ".vxipsets";
        for (const CPresetBundle* written : {&bundle, &hostile}) {
            if (WritePresetBundle(seed.c_str(), *written) != kBundleWritten) {
                error = "cannot write the bundle import seeds";
                return false;
            }
            seeds.push_back(ReadWhole(seed));
            if (seeds.back().empty()) {
                error = "cannot read the bundle import seeds";
                return false;
            }
        }
        DeleteFileA(seed.c_str());
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_path, input))
            return false;
        CPresetBundle bundle;
        const BundleRead read = ReadPresetBundle(m_path.c_str(), bundle);
        RequireClosed(m_path, Name());
        // Replace or merge, overwriting or not, as the input's length picks.
        const BundleImportMode mode = input.size() % 3 == 0 ? kBundleReplace : kBundleMerge;
        const bool overwrite = input.size() % 2 == 0;
        if (read == kBundleRead)
            Import(bundle, mode, overwrite);
        // The same names unread: the writer guards what it writes on its own.
        CPresetBundle raw;
        tBundleBank bank;
        const std::vector<std::string> names = InamTexts(input);
        bank.name = names.size() > 1 ? names[0] : std::string();
        for (size_t i = names.size() > 1 ? 1 : 0; i < names.size(); ++i)
            bank.presets.push_back({names[i], m_rawData});
        raw.m_banks.push_back(bank);
        Import(raw, kBundleMerge, true);
        return read == kBundleRead;
    }
    void Teardown() override
    {
        m_manager.reset();
        if (m_client) {
            CLumoraManager manager(m_client->GetEngine());
            m_client.reset();
            manager.Shutdown();
        }
        RemoveTree(m_maker);
    }

private:
    // At most the first 9 'INAM' texts of the input, as a reader of its own finds them: the
    // tag, a 32-bit size, then up to 259 bytes, ending at the size or the first zero.
    static std::vector<std::string> InamTexts(const tFuzzBytes& input)
    {
        std::vector<std::string> out;
        for (size_t at = 0; at + 8 <= input.size() && out.size() < 9; ++at) {
            if (memcmp(input.data() + at, "INAM", 4) != 0)
                continue;
            uint32_t size = 0;
            memcpy(&size, input.data() + at + 4, 4);
            const size_t start = at + 8;
            const size_t end = std::min<size_t>({input.size(), start + size, start + 259});
            std::string text(reinterpret_cast<const char*>(input.data() + start), end - start);
            text.resize(strnlen(text.c_str(), text.size()));
            out.push_back(text);
            at = start - 1;
        }
        return out;
    }

    void Import(const CPresetBundle& bundle, BundleImportMode mode, bool overwrite)
    {
        RemoveTree(m_user);
        tBundleImportResult result;
        const bool done = ImportPresetBundle(*m_manager, bundle, mode, overwrite, result);
        // The presets the import stands by: every one it did not report as failed to write
        // (written, or kept because a preset file of that name is there).
        std::map<std::wstring, std::vector<const tBundlePreset*>> expected;
        std::map<std::wstring, bool> banks;
        for (const tBundleBank& bank : bundle.m_banks) {
            banks[FoldedName(bank.name)] = true;
            for (const tBundlePreset& preset : bank.presets) {
                const std::wstring key = FoldedName(bank.name) + L"\\" + FoldedName(preset.name);
                expected[key].push_back(&preset);
                if (!done || Failed(result, bank.name, preset.name))
                    continue;
                if (!IsPlainFileName(preset.name) || (!bank.name.empty() && !IsPlainFileName(bank.name)))
                    Fault("reported a preset written under a name that is no plain file name");
                const std::string path =
                    m_user + (bank.name.empty() ? "" : "\\" + bank.name) + "\\" + preset.name;
                if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
                    Fault("reported a preset written that is not there");
            }
        }
        std::vector<tFoundEntry> found;
        ListTree(m_maker, std::string(), found);
        const std::string userBelowMaker = m_user.substr(m_maker.size() + 1);
        const std::string rootBelowMaker = m_root.substr(m_maker.size() + 1);
        for (const tFoundEntry& entry : found) {
            if (entry.relative == rootBelowMaker || entry.relative == userBelowMaker)
                continue;
            if (entry.relative.compare(0, userBelowMaker.size() + 1, userBelowMaker + "\\") != 0)
                Fault("wrote beside the user presets' folder");
            const std::string below = entry.relative.substr(userBelowMaker.size() + 1);
            const size_t slash = below.find('\\');
            const std::string first = below.substr(0, slash);
            const std::string second = slash == std::string::npos ? std::string() : below.substr(slash + 1);
            if (!IsPlainFileName(first) || (slash != std::string::npos && !IsPlainFileName(second)) ||
                second.find('\\') != std::string::npos)
                Fault("wrote a file or folder whose name is no plain file name, or below a bank");
            if (entry.folder) {
                if (slash != std::string::npos || banks.count(FoldedName(first)) == 0)
                    Fault("made a folder that is no bank of the bundle");
                continue;
            }
            const std::wstring key = slash == std::string::npos
                                         ? L"\\" + FoldedName(first)
                                         : FoldedName(first) + L"\\" + FoldedName(second);
            const auto named = expected.find(key);
            if (named == expected.end())
                Fault("wrote a file that is no preset of the bundle under its name");
            const tFuzzBytes bytes = ReadWhole(m_user + "\\" + below);
            if (std::none_of(named->second.begin(), named->second.end(),
                             [&](const tBundlePreset* p) { return p->data == bytes; }))
                Fault("wrote a preset file with bytes other than the preset's");
        }
        // Nothing reaches the folder of every maker.
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((m_presets + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                    Fault("wrote a file into the folder of every maker's presets");
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
    }
    static bool Failed(const tBundleImportResult& result, const std::string& bank, const std::string& name)
    {
        return std::any_of(result.refused.begin(), result.refused.end(), [&](const tBundleRefusal& r) {
            return r.why == kBundlePresetWriteFailed && r.bank == bank && r.name == name;
        });
    }
    void Fault(const char* what) const
    {
        fprintf(stderr, "vxi_fuzz: the %s reader %s\n", Name(), what);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kFaultUnsafeName);
    }

    std::string m_path;
    std::string m_presets, m_maker, m_root, m_user;
    std::unique_ptr<CVexaUserInterface> m_client;
    std::unique_ptr<CContentManager> m_manager;
    CNoPerformance m_performance;
    std::vector<uint8_t> m_rawData; // the data every unread name's preset gets
};

} // namespace

std::unique_ptr<CFuzzReader> MakePresetBundleReader()
{
    return std::make_unique<CPresetBundleReader>();
}

std::unique_ptr<CFuzzReader> MakeBundleImportReader()
{
    return std::make_unique<CBundleImportReader>();
}
