#include "tools/fuzz/FuzzShellReader.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rtas/InstrumentProductInfo.h"
#include "tests/rtas/RtasTestHost.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/fuzz/FuzzSupport.h"
#include "tools/render/ProjectChunk.h"

namespace {

const OSType kSamp = PlugInFourCC("Samp");
const OSType kStereo = PlugInFourCC("ssmp");
constexpr int32_t kBlock = 256;

// The folder of this program, where VXI.dll and VXI.dpm lie.
std::string ProgramFolder()
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string path = exe;
    return path.substr(0, path.find_last_of("\\/") + 1);
}

class CShellChunkReader : public CFuzzReader
{
public:
    const char* Name() const override { return "rtas-chunk"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool FeedsAudio() const override { return true; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        // The shell finds the instrument it wraps where the installer registers it.
        const std::string key = std::string(kInstrumentsKey) + "VXI", image = ProgramFolder() + "VXI.dll";
        HKEY k = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                            nullptr) != ERROR_SUCCESS) {
            error = "cannot register the instrument for the shell";
            return false;
        }
        RegSetValueExA(k, "image", 0, REG_SZ, reinterpret_cast<const BYTE*>(image.c_str()),
                       DWORD(image.size() + 1));
        RegCloseKey(k);
        // The instrument's own chunk of the demo instrument, with the product information
        // the plug-in checks on restore.
        const std::string demo = folder + "\\Demo.vxa";
        tFuzzBytes chunk;
        {
            CFuzzPluginHost plugin;
            if (!MakeDemoInstrument(demo.c_str()) || !plugin.Load(error))
                return error.empty() ? (error = "cannot make the demo instrument", false) : false;
            const bool built = BuildInstrumentChunk(demo.c_str(), plugin.ProductInfo(), chunk, error);
            plugin.Unload();
            if (!built)
                return false;
        }
        if (!m_host.Open(ProgramFolder() + "VXI.dpm", error))
            return false;
        // The records the shell saves: before its instrument exists, and playing the demo
        // instrument.
        {
            CRtasTestProcess empty(m_host, kStereo, 44100.0, kBlock);
            seeds.push_back(empty.SaveChunk(kSamp));
        }
        CRtasTestProcess playing(m_host, kStereo, 44100.0, kBlock);
        playing.ViewRect();
        if (playing.RestoreChunk(kSamp, MakeSampRecord(chunk)) != kPlugInNoErr) {
            error = "the shell refuses the demo instrument's record";
            return false;
        }
        seeds.push_back(playing.SaveChunk(kSamp));
        if (seeds[0].empty() || seeds[1].empty()) {
            error = "the shell saves no chunk for the seeds";
            return false;
        }
        // One instance takes every input, as a session restores state after state into
        // the same plug-in; a worker that meets a fault ends, and its successor starts a
        // fresh one. As the view is shown, the shell makes its instrument.
        m_process = std::make_unique<CRtasTestProcess>(m_host, kStereo, 44100.0, kBlock);
        if (!m_process->IsValid()) {
            error = "the shell makes no instance";
            return false;
        }
        m_process->ViewRect();
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        CRtasTestProcess& p = *m_process;
        // A host hands the record back under the id it was saved with; a damaged session
        // can carry any.
        OSType id = kSamp;
        if (input.size() >= offsetof(tPlugInChunkHeader, fChunkId) + sizeof(OSType))
            memcpy(&id, input.data() + offsetof(tPlugInChunkHeader, fChunkId), sizeof(OSType));
        const bool accepted = p.RestoreChunk(id, input) == kPlugInNoErr;
        p.ClearTracks();
        for (int key : {48, 60, 72})
            p.PostMidi(0, p.GetTime(), 0x90, uint8_t(key), 100);
        for (int block = 0; block < 6; ++block) {
            if (block == 3)
                for (int key : {48, 60, 72})
                    p.PostMidi(0, p.GetTime(), 0x80, uint8_t(key), 0);
            p.Render(kBlock);
        }
        for (int32_t c = 0; c < p.Info().fOutputs; ++c)
            RequireFinite(p.Track(c).data(), p.Track(c).size(), Name());
        p.SaveChunk(kSamp);
        return accepted;
    }
    void Teardown() override
    {
        m_process.reset();
        m_host.Close();
    }

private:
    CRtasTestHost m_host;
    std::unique_ptr<CRtasTestProcess> m_process;
};

} // namespace

std::unique_ptr<CFuzzReader> MakeShellChunkReader()
{
    return std::make_unique<CShellChunkReader>();
}
