#include "tools/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/base/RenderFence.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/services/client/VexaUserInterface.h"
#include "plugin/PluginChunk.h"
#include "plugin/VendorProtocol.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/KeptSetting.h"

bool WriteWhole(const std::string& path, const tFuzzBytes& bytes)
{
    // Written over the last input in place, then cut to its length: about half the cost
    // of a file emptied and filled again, input after input.
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    const BOOL ok =
        (bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr)) && SetEndOfFile(h);
    CloseHandle(h);
    return ok && done == bytes.size();
}

tFuzzBytes ReadWhole(const std::string& path)
{
    tFuzzBytes out;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart < (64 << 20)) {
        out.resize(size_t(size.QuadPart));
        DWORD done = 0;
        if (!out.empty() &&
            (!ReadFile(h, out.data(), DWORD(out.size()), &done, nullptr) || done != out.size()))
            out.clear();
    }
    CloseHandle(h);
    return out;
}

void RequireClosed(const std::string& path, const char* reader)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return;
    }
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
        return;
    fprintf(stderr, "vxi_fuzz: the %s reader left %s open (error %lu)\n", reader, path.c_str(),
            static_cast<unsigned long>(GetLastError()));
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kFaultLeftOpen);
}

void RequireFinite(const float* samples, size_t count, const char* reader)
{
    for (size_t i = 0; i < count; ++i) {
        if (std::isfinite(samples[i]))
            continue;
        fprintf(stderr, "vxi_fuzz: the %s reader's input made a sample that is not a number (%g at %zu)\n",
                reader, double(samples[i]), i);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), kFaultNotFinite);
    }
}

void ReaderFault(UINT code, const char* reader, const char* what, const std::string& detail)
{
    fprintf(stderr, "vxi_fuzz: the %s reader %s%s%s\n", reader, what, detail.empty() ? "" : ": ",
            detail.c_str());
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), code);
    for (;;)
        Sleep(INFINITE);
}

int SilentBox(const char*, const char*, UINT style)
{
    switch (style & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDNO;
    case MB_RETRYCANCEL:
    case MB_OKCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

namespace {
bool g_campaignWorker = false;
bool g_replayingAlone = false;
} // namespace

void SetCampaignWorker(bool worker)
{
    g_campaignWorker = worker;
}

bool IsCampaignWorker()
{
    return g_campaignWorker;
}

void SetReplayingAlone(bool alone)
{
    g_replayingAlone = alone;
}

bool IsReplayingAlone()
{
    return g_replayingAlone;
}

CKeptPluginSettings::CKeptPluginSettings() = default;
CKeptPluginSettings::~CKeptPluginSettings() = default;

bool CKeptPluginSettings::Keep(const std::vector<int>& ids, std::string& error)
{
    if (ids.empty())
        return true;
    // An engine started with the plug-in's product information moves this process's
    // settings to the plug-in's key, as it does in every worker.
    tProductInfo info;
    static_assert(sizeof(info) == kProductInfoSize, "the product information is one 4096-byte block");
    {
        CFuzzPluginHost plugin;
        if (!plugin.Load(error))
            return false;
        memcpy(&info, plugin.ProductInfo(), sizeof(info));
        plugin.Unload();
    }
    CLumoraManager manager(nullptr);
    if (!manager.InitLumoraManager(1, 0, &info)) {
        error = "no engine to find the plug-in's settings";
        return false;
    }
    manager.Shutdown();
    for (int id : ids)
        m_kept.push_back(std::make_unique<CKeptSetting>(id));
    return true;
}

std::string PluginBesideProgram()
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string program = exe;
    return program.substr(0, program.find_last_of("\\/") + 1) + "VXI.dll";
}

bool CFuzzPluginHost::Load(std::string& error)
{
    if (!m_host.Load(PluginBesideProgram().c_str(), 44100, 128, error))
        return false;
    m_host.Start();
    m_host.GetProductInfo(m_product);
    m_outputCount = m_host.GetOutputCount();
    const int inputs = m_host.GetInputCount();
    m_memory.assign(size_t(m_outputCount + inputs) * 128, 0.0f);
    m_outputs.clear();
    m_inputs.clear();
    for (int i = 0; i < m_outputCount; ++i)
        m_outputs.push_back(m_memory.data() + i * 128);
    for (int i = 0; i < inputs; ++i)
        m_inputs.push_back(m_memory.data() + (m_outputCount + i) * 128);
    m_outputs.push_back(nullptr);
    m_inputs.push_back(nullptr);
    return true;
}

namespace {

// Blocks rendered after the chord starts and after it ends: long enough for an impulse
// of a test set to come through whole after each.
constexpr int kBlocksPerPass = 12;

// The chord the readers play over the keyboard on two channels: its notes (pass 0) or
// their releases (pass 1), into `memory` (a VstEvents list with room for 16 events).
VstEvents* Chord(int pass, VstMidiEvent (&events)[16], uint8_t* memory)
{
    VstEvents* list = reinterpret_cast<VstEvents*>(memory);
    int n = 0;
    for (int k = 24; k < 120 && n < 16; k += 12, ++n) {
        VstMidiEvent& e = events[n];
        e = VstMidiEvent{};
        e.type = kVstMidiType;
        e.byteSize = int32_t(sizeof(VstMidiEvent));
        e.deltaFrames = n * 7;
        e.midiData[0] = char(pass == 0 ? 0x90 | (n & 1) : 0x80 | (n & 1));
        e.midiData[1] = char(k + n);
        e.midiData[2] = char(pass == 0 ? 30 + n * 12 : 0);
    }
    list->numEvents = n;
    list->reserved = 0;
    for (int i = 0; i < n; ++i)
        list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    return list;
}

} // namespace

bool CFuzzPluginHost::Play(const tFuzzBytes& chunk, const char* reader)
{
    const bool accepted = m_host.SetChunk(chunk.data(), uint32_t(chunk.size())) != 0;
    VstMidiEvent events[16] = {};
    for (int pass = 0; pass < 2; ++pass) {
        VstEvents* list = Chord(pass, events, m_eventMemory);
        for (int b = 0; b < kBlocksPerPass; ++b) {
            m_host.Process(b == 0 ? list : nullptr, m_inputs.data(), m_outputs.data(), 128);
            RequireFinite(m_memory.data(), size_t(m_outputCount) * 128, reader);
        }
    }
    (void)Save();
    return accepted;
}

tFuzzBytes CFuzzPluginHost::Save()
{
    AEffect* effect = m_host.GetEffect();
    if (!effect)
        return {};
    void* data = nullptr;
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    if (size <= 0 || !data)
        return {};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return tFuzzBytes(p, p + size);
}

CFuzzInstance::CFuzzInstance() = default;

CFuzzInstance::~CFuzzInstance()
{
    Stop();
}

bool CFuzzInstance::Start(std::string& error)
{
    {
        CFuzzPluginHost plugin;
        if (!plugin.Load(error))
            return false;
        memcpy(m_product, plugin.ProductInfo(), sizeof(m_product));
        plugin.Unload();
    }
    tProductInfo info;
    static_assert(sizeof(info) == kProductInfoSize, "the product information is one 4096-byte block");
    memcpy(&info, m_product, sizeof(info));
    CLumoraManager manager;
    if (!manager.InitLumoraManager(1, 0, &info) || manager.GetEngine() == nullptr) {
        error = "no engine for the instance";
        return false;
    }
    m_client = std::make_unique<CVexaUserInterface>(kClientPlugin, manager.GetEngine());
    m_presets = CVexaPresetPerformance(m_client.get());
    m_client->SetPresetPerformance(&m_presets);
    if ((manager.GetEngine()->dwHostOptions & kHostOptInProcess) != 0)
        m_client->SetHostMode(kHostModeVst);
    m_client->SetOutputCount(kDefaultOutputCount);
    if (m_client->StartAudio(kOutputRingBytes, kStartSampleRate, -1))
        m_client->RouteOutputs();
    m_client->SetSampleRate(44100);
    m_client->SetBlockSize(128);
    m_outputCount = m_client->GetOutputCount();
    m_memory.assign(size_t(m_outputCount) * 128, 0.0f);
    m_outputs.clear();
    for (int i = 0; i < m_outputCount; ++i)
        m_outputs.push_back(m_memory.data() + i * 128);
    m_outputs.push_back(nullptr);
    return true;
}

void CFuzzInstance::Stop()
{
    if (!m_client)
        return;
    CLumoraManager manager(m_client->GetEngine());
    m_client->Reset(0xFFFF);
    m_client->StopAudio();
    m_client->SetPresetPerformance(nullptr);
    m_client.reset();
    manager.Shutdown();
}

bool CFuzzInstance::Restore(const tFuzzBytes& chunk)
{
    if (!m_client)
        return false;
    m_savedNow = false;
    CRenderHold held(m_client->GetEngine());
    return RestorePluginChunk(m_client.get(), chunk.data(), uint32_t(chunk.size()), nullptr, nullptr,
                              nullptr) == kChunkRestored;
}

bool CFuzzInstance::Play(const tFuzzBytes& chunk, const char* reader, int blocksPerPass)
{
    const bool restored = Restore(chunk);
    PlayLoaded(reader, blocksPerPass);
    return restored;
}

namespace {

// The state `client` saves now, as a host saves the project, into `out` (its memory
// kept from input to input); empty when there is none.
void SaveInstance(CVexaUserInterface* client, tFuzzBytes& out)
{
    const uint32_t size = GetPluginChunkSize(client, 0);
    out.resize(size);
    out.resize(size != 0 ? BuildPluginChunk(client, nullptr, 0, out.data(), size) : 0);
}

// The MIDI state a restore starts from: the rings emptied and every port's controllers
// at their reset values. A restore sends a saved controller table as messages, and what
// they leave behind depends on the table they find (a tuning parameter's messages move
// the data-entry and parameter-number controllers), so the baseline is always restored
// from the same table.
constexpr uint32_t kFreshMidi = 0x14;

} // namespace

void CFuzzInstance::PlayLoaded(const char* reader, int blocksPerPass)
{
    if (!m_client)
        return;
    VstMidiEvent events[16] = {};
    for (int pass = 0; pass < 2; ++pass) {
        m_client->QueueMidiEvents(Chord(pass, events, m_eventMemory), kMidiFormatVst, -1);
        for (int b = 0; b < blocksPerPass; ++b) {
            m_client->RenderOutputs(m_outputs.data(), 128);
            RequireFinite(m_memory.data(), m_memory.size(), reader);
        }
    }
    // The state the instance saves now, as a host saves the project.
    SaveInstance(m_client.get(), m_saved);
    m_savedNow = true;
}

void CFuzzInstance::RestoreBaseline()
{
    {
        CRenderHold held(m_client->GetEngine());
        m_client->Reset(kFreshMidi);
    }
    Restore(m_baseline);
}

bool CFuzzInstance::KeepBaseline()
{
    if (!m_client)
        return false;
    SaveInstance(m_client.get(), m_baseline);
    // A state restored over itself can save other bytes than it was restored from (the
    // programs its loads give the channels): the baseline is the state that restoring it
    // gives back.
    for (int attempt = 0; attempt < 4 && !m_baseline.empty(); ++attempt) {
        RestoreBaseline();
        SaveInstance(m_client.get(), m_saved);
        if (m_saved == m_baseline)
            return true;
        m_baseline.swap(m_saved);
    }
    return false;
}

void CFuzzInstance::ReturnToBaseline()
{
    if (!m_client || m_baseline.empty())
        return;
    if (!m_savedNow)
        SaveInstance(m_client.get(), m_saved);
    m_savedNow = false;
    if (m_saved != m_baseline)
        RestoreBaseline();
}
