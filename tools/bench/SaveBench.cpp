// Save benchmark: what a save of an instrument file costs inside the plug-in's process,
// where the loading-requirements record of each instrument and of the whole file is
// answered by the engine's reader walking the written file, and whether the saves
// disturb an engine that renders meanwhile.
//
// The program writes the demo instrument, reads it into the model and adds instruments
// up to N (each one region on the demo tone, its own program), then:
//   1. saves the model M times, printing each save's wall time and the records asked;
//   2. starts an engine of its own with a held note and renders 128-sample ticks on a
//      thread for a few seconds, once alone and once with saves running beside it, and
//      prints the longest tick and the 99.9th-percentile tick of each.
//
//   save_bench [N [M]]   (defaults: 20 instruments, 5 saves)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/EngineControlKernel.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/kernel/FileInfoQuery.h"
#include "instfile/DimRegion.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/Instrument.h"
#include "instfile/LoadRequirements.h"
#include "tools/bench/ScratchDir.h"
#include "tools/bench/ThreadClock.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/demo/HostOutputs.h"

namespace {

constexpr uint32_t kTickSamples = 128;

// Counts the records the writer asks and the time they take, then asks the engine's
// provider.
std::atomic<int> g_records{0};
double g_recordSeconds = 0;
int CountingProvider(void*, const char* path, int version, int index, LoadReqRecord* record, uint8_t* bitmap,
                     uint32_t bitmapBytes)
{
    ++g_records;
    tLoadReqRecord engineRecord;
    memcpy(&engineRecord, record, sizeof(engineRecord));
    const double t0 = WallSeconds();
    const bool ok = QueryInstrumentFileInfo(path, version, index, &engineRecord, bitmap, bitmapBytes);
    g_recordSeconds += WallSeconds() - t0;
    if (!ok)
        return 0;
    memcpy(record, &engineRecord, sizeof(engineRecord));
    record->bitmapSlot = 0;
    return 1;
}

// The demo file read into a model, with instruments added up to `count`.
bool MakeModel(CInstrFile& model, const std::string& demoPath, int count)
{
    if (model.Read(demoPath.c_str(), nullptr, nullptr) != 1)
        return false;
    for (int i = model.GetInstrumentCount(); i < count; ++i) {
        CInstrument* ins = new CInstrument();
        char name[32];
        snprintf(name, sizeof(name), "Tone %d", i);
        ins->SetName(name);
        ins->SetBankProgram(0, uint32_t(i));
        CInstrRegion* region = new CInstrRegion();
        region->SetKeyRange(0, 127);
        region->SetDimRegionCount(1);
        region->SetWaveIndex(0, demo::kWaveLowTone);
        region->GetDimRegion(0)->unityNote = int16_t(demo::kLowUnityNote);
        ins->InsertRegion(region);
        if (model.AddInstrument(ins, false) != 1) {
            delete ins;
            return false;
        }
    }
    return model.GetInstrumentCount() == count;
}

// Tick times of an engine rendering a held note on this thread until `stop`.
std::vector<double> RenderUntil(tLumoraEngine* e, const std::atomic<bool>& stop)
{
    std::vector<double> ticks;
    uint32_t pos = 0;
    while (!stop.load()) {
        const double t0 = WallSeconds();
        pos = e->pKernel->RenderTick(pos, kTickSamples);
        ticks.push_back(WallSeconds() - t0);
    }
    return ticks;
}

void PrintTicks(const char* what, std::vector<double> ticks)
{
    if (ticks.empty())
        return;
    std::sort(ticks.begin(), ticks.end());
    const double p999 = ticks[std::min(ticks.size() - 1, ticks.size() * 999 / 1000)];
    printf("%-28s %8zu ticks, 99.9th percentile %8.3f ms, longest %8.3f ms (a tick is %.3f ms of audio)\n",
           what, ticks.size(), p999 * 1e3, ticks.back() * 1e3, 1e3 * kTickSamples / 44100.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int saves = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    CScratchDir dir("save_bench");
    if (!dir.Valid())
        return 1;
    const std::string demoPath = dir.File("demo.vxi");
    if (!MakeDemoInstrument(demoPath.c_str()))
        return fprintf(stderr, "the demo instrument could not be written\n"), 1;
    SetLoadRequirementsProvider(CountingProvider, nullptr);
    CInstrFile model;
    if (!MakeModel(model, demoPath, count))
        return fprintf(stderr, "the model of %d instruments could not be made\n", count), 1;

    // 1. Saves alone.
    const std::string target = dir.File("saved.vxi");
    printf("# %d instruments, %d saves\n", count, saves);
    for (int s = 0; s < saves; ++s) {
        g_records = 0;
        g_recordSeconds = 0;
        const double t0 = WallSeconds();
        const int written = model.Write(target.c_str(), nullptr, nullptr);
        const double t1 = WallSeconds();
        printf("save %d: %s in %.3f s, %d loading-requirements records in %.3f s of it\n", s + 1,
               written == 1 ? "written" : "FAILED", t1 - t0, g_records.load(), g_recordSeconds);
    }

    // 2. A rendering engine, alone and with saves beside it.
    CLumoraManager manager;
    tProductInfo info = {};
    strcpy(info.szProductName, "Save Bench");
    strcpy(info.szShortName, "SaveBench");
    if (!manager.InitLumoraManager(1, 0, &info))
        return fprintf(stderr, "the engine did not start\n"), 1;
    tLumoraEngine* e = manager.GetEngine();
    auto& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
    memset(e->LoadRequest, 0, sizeof(e->LoadRequest));
    req.dwLoadFlags = kLoadAll;
    strncpy(req.szPath, demoPath.c_str(), sizeof(req.szPath) - 1);
    DispatchEngineCommand(e, kCmdOpenInstrument, 0, 0);
    if (!e->pFirstInstrument)
        return fprintf(stderr, "the demo instrument did not load\n"), 1;
    EngineCtl::SetChannelInstrument(e, e->pFirstInstrument, 0, 0);
    std::vector<float> rings[2] = {std::vector<float>(4096), std::vector<float>(4096)};
    LinkFloatHostOutputs(e, rings);
    e->dwStateFlags |= kStateDiskWorker;
    tMidiEventRecord note{};
    note.bStatus = 0x90;
    note.bData1 = 57;
    note.bData2 = 100;
    EngineCtl::ProcessMidi(e, &note);

    for (const bool withSaves : {false, true}) {
        std::atomic<bool> stop{false};
        std::vector<double> ticks;
        std::thread render([&] { ticks = RenderUntil(e, stop); });
        double spent = 0;
        if (withSaves) {
            for (int s = 0; s < saves; ++s) {
                const double t0 = WallSeconds();
                model.Write(target.c_str(), nullptr, nullptr);
                spent += WallSeconds() - t0;
            }
        } else {
            Sleep(3000);
        }
        stop = true;
        render.join();
        PrintTicks(withSaves ? "render during saves:" : "render alone:", ticks);
        if (withSaves)
            printf("saves beside the render: %.3f s each\n", spent / saves);
    }
    manager.Shutdown();
    SetLoadRequirementsProvider(nullptr, nullptr);
    return 0;
}
