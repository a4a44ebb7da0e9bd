#include "tools/fuzz/FuzzBundleReader.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/services/content/PresetBundleFile.h"
#include "engine/services/content/PresetFile.h"
#include "tests/support/FileSystemNames.h"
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

} // namespace

std::unique_ptr<CFuzzReader> MakePresetBundleReader()
{
    return std::make_unique<CPresetBundleReader>();
}
