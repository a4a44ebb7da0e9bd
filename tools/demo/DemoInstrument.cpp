#include "tools/demo/DemoInstrument.h"
#include "tools/demo/WaveFileBuilder.h"

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kernel/FileInfoQuery.h"
#include "instfile/DimRegion.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

int16_t ToPcm16(double s)
{
    const double v = std::lround(s * 32767.0);
    return int16_t(v > 32767.0 ? 32767 : (v < -32767.0 ? -32767 : v));
}

// The looped tone: a sine with weak second and third harmonics. With these weights the
// wave still crosses zero only twice a period, and its loop holds whole periods.
std::vector<int16_t> SynthesizeTone(double hz, uint32_t frames)
{
    std::vector<int16_t> out(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double x = kTwoPi * hz * i / demo::kSampleRate;
        out[i] = ToPcm16(0.45 * (std::sin(x) + 0.2 * std::sin(2 * x) + 0.1 * std::sin(3 * x)));
    }
    return out;
}

// The stereo one-shot: a struck, quickly decaying 880 Hz partial with an inharmonic
// overtone, the right channel a little later and softer than the left.
std::vector<int16_t> SynthesizePing()
{
    std::vector<int16_t> out;
    out.reserve(demo::kPingFrames * 2);
    for (uint32_t i = 0; i < demo::kPingFrames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const double t = double(i) / demo::kSampleRate - (ch ? 0.0005 : 0.0);
            double s = 0.0;
            if (t >= 0.0) {
                const double decay = std::exp(-t * 18.0);
                s = decay * (std::sin(kTwoPi * demo::kPingHz * t) + 0.3 * std::sin(kTwoPi * 2310.0 * t));
            }
            out.push_back(ToPcm16(s * (ch ? 0.5 : 0.6)));
        }
    }
    return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteWholeFile(path.c_str(), bytes.data(), uint32_t(bytes.size()));
}

// The source wave files live in the temporary folder only while the instrument is
// written; they are deleted when this goes.
class CTempWaveFiles
{
public:
    ~CTempWaveFiles()
    {
        for (const std::string& f : m_files)
            DeleteFileA(f.c_str());
    }
    // A new file holding `bytes`; empty when it cannot be made.
    std::string Add(const std::vector<uint8_t>& bytes)
    {
        char dir[MAX_PATH] = "";
        const DWORD n = GetTempPathA(sizeof(dir), dir);
        char file[MAX_PATH] = "";
        if (n == 0 || n >= sizeof(dir) || !GetTempFileNameA(dir, "vxd", 0, file))
            return std::string();
        m_files.push_back(file);
        return WriteFileBytes(file, bytes) ? std::string(file) : std::string();
    }

private:
    std::vector<std::string> m_files;
};

bool AddWave(CInstrFile& model, const std::string& path, const char* name)
{
    if (path.empty())
        return false;
    CInstrWave* wave = new CInstrWave();
    if (wave->ImportWavFile(path.c_str(), false, true) != 1) {
        delete wave;
        return false;
    }
    wave->SetName(name);
    model.AddWave(wave);
    return true;
}

// A tone zone: quick attack, full sustain while the key is held, a short release; with
// `filtered` the filter on, its cutoff at the top and no resonance.
void SetTone(CDimRegion* dr, int unityNote, uint32_t loopLength, bool filtered)
{
    if (filtered) {
        dr->params.filterEnabled = true;
        dr->params.cutoffControlPresent = false;
        dr->params.cutoff = 127;
        dr->params.resonance = 0;
    }
    dr->params.eg1Attack = 0.005;
    dr->params.eg1Sustain = 100;
    dr->params.eg1Decay2 = 61; // infinite: the tone holds while the key does
    dr->params.eg1Release = 0.25;
    dr->unityNote = int16_t(unityNote);
    dr->SetLoop(demo::kToneLoopStart, loopLength, 0);
}

} // namespace

bool MakeDemoInstrument(const char* path, uint32_t toneFrames, bool filtered, const char* name)
{
    if (!path || !*path || strlen(path) >= MAX_PATH || !name || !*name)
        return false;
    // Loops of whole periods only: the tones loop from one period-block boundary to the end.
    if (toneFrames <= demo::kToneLoopStart || toneFrames % demo::kToneLoopStart)
        return false;
    const uint32_t loopLength = toneFrames - demo::kToneLoopStart;
    CTempWaveFiles sources;
    {
        CInstrFile model;
        const std::string low =
            sources.Add(BuildWaveFile(SynthesizeTone(demo::kLowHz, toneFrames), 1, demo::kSampleRate,
                                      demo::kLowUnityNote, demo::kToneLoopStart, loopLength));
        const std::string high =
            sources.Add(BuildWaveFile(SynthesizeTone(demo::kHighHz, toneFrames), 1, demo::kSampleRate,
                                      demo::kHighUnityNote, demo::kToneLoopStart, loopLength));
        const std::string pingWave =
            sources.Add(BuildWaveFile(SynthesizePing(), 2, demo::kSampleRate, demo::kPingUnityNote, 0, 0));
        // Pool order is kWaveLowTone, kWaveHighTone, kWavePing.
        if (!AddWave(model, low, "Demo Tone A3") || !AddWave(model, high, "Demo Tone A4") ||
            !AddWave(model, pingWave, "Demo Ping"))
            return false;
        model.SetInfo(kInfoSlotName, "VXI Demo");

        CInstrument* ins = new CInstrument();
        ins->SetName(name);
        ins->SetBankProgram(0, 0);

        CInstrRegion* lower = new CInstrRegion();
        lower->SetKeyRange(0, demo::kLowTopKey);
        lower->SetDimRegionCount(1);
        lower->SetWaveIndex(0, demo::kWaveLowTone);
        SetTone(lower->GetDimRegion(0), demo::kLowUnityNote, loopLength, filtered);

        CInstrRegion* upper = new CInstrRegion();
        upper->SetKeyRange(demo::kLowTopKey + 1, demo::kHighTopKey);
        upper->SetDimRegionCount(1);
        upper->SetWaveIndex(0, demo::kWaveHighTone);
        SetTone(upper->GetDimRegion(0), demo::kHighUnityNote, loopLength, filtered);

        // A stereo wave plays as a left and a right voice: one dimension region for each
        // channel, both on the same wave.
        CInstrRegion* ping = new CInstrRegion();
        ping->SetKeyRange(demo::kHighTopKey + 1, 127);
        if (!ping->SetDimension(0, kDimStereo, 1, 0, 2)) {
            delete ping;
            delete upper;
            delete lower;
            delete ins;
            return false;
        }
        ping->SetDimensionName(0, "Stereo");
        ping->SetZoneName(0, 0, "left");
        ping->SetZoneName(0, 1, "right");
        for (int channel = 0; channel < 2; ++channel) {
            ping->SetWaveIndex(channel, demo::kWavePing);
            CDimRegion* dr = ping->GetDimRegion(channel);
            dr->unityNote = int16_t(demo::kPingUnityNote);
            dr->params.eg1Attack = 0.0;
            dr->params.eg1Release = 0.1;
        }

        ins->InsertRegion(lower);
        ins->InsertRegion(upper);
        ins->InsertRegion(ping);
        if (model.AddInstrument(ins, false) != 1) {
            delete ins;
            return false;
        }
        InstallLoadRequirementsProvider();
        if (model.Write(path, nullptr, nullptr) != 1)
            return false;
    }
    return true;
}
