#include "ui/window/StatusSources.h"

#include <windows.h>
#include <algorithm>
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/access/XSEngine.h"
#include "engine/services/loader/XSLoader.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "engine/services/ports/MPort.h"
#include "utils/Settings.h"

namespace {

constexpr int kMaxLevelPairs = 32;
constexpr int kDefaultPolyphonyRoof = 64;

void TakeLevel(const CMixerStrip* leftStrip, const CMixerStrip* rightStrip, int* left, int* right)
{
    auto meter = [](const CMixerStrip* strip) -> int {
        if (strip == nullptr)
            return 0;
        if (const tStripRecord* record = strip->GetStripRecord())
            return record->bMeter;
        if (const tHwOutputRecord* record = strip->GetHwOutputRecord())
            return record->bMeter;
        return 0;
    };
    *left = std::max(*left, meter(leftStrip));
    *right = std::max(*right, meter(rightStrip));
}

} // namespace

bool CXSLoaderProgress::GetProgress(char* name, int32_t* index, uint32_t* value)
{
    return m_loader != nullptr && m_loader->GetProgress(name, index, value) != 0;
}

int CXSLoaderProgress::GetQueuedCount()
{
    return m_loader != nullptr ? int(m_loader->GetQueuedCount()) : 0;
}

const char* CXSLoaderProgress::GetFilePath()
{
    return m_loader != nullptr ? m_loader->GetFileToLoad() : "";
}

void CXSLoaderProgress::Cancel(uint32_t word)
{
    if (m_loader != nullptr)
        m_loader->Cancel(word);
}

void CXSEngineStatus::GetStatusText(char* text, uint32_t size)
{
    if (size == 0)
        return;
    text[0] = 0;
    char buffer[256] = "";
    uint32_t length = sizeof(buffer);
    if (m_engine != nullptr && m_engine->GetStatusText(buffer, &length))
        lstrcpynA(text, buffer, int(size));
}

bool CXSEngineStatus::GetCpuLoad(int* percent, int* peakVoices, int* voices)
{
    // The client's call answers 0 whether or not it filled the figures: they are there
    // whenever the client has an engine.
    if (m_engine == nullptr || !m_engine->IsAttached())
        return false;
    tEngineCpuLoad load{};
    m_engine->GetCpuLoad(&load);
    *percent = int(load.fLoad);
    *peakVoices = int(load.dwPeakVoices);
    *voices = int(load.dwActiveVoices);
    return true;
}

int CXSEngineStatus::GetFreeMemoryPercent()
{
    if (m_engine == nullptr)
        return 0;
    // The engine keeps its free share with the used share cut to whole percent, so an
    // instrument of a few megabytes in a pool of gigabytes leaves it at 100 and the pane
    // would show "memory 0%" with the instrument loaded. The free share is counted in
    // whole percent that are wholly free instead: any memory in use shows as 1% or more.
    const tLumoraEngine* block = m_engine->GetEngine();
    if (block == nullptr || block->dwMemLimit == 0)
        return int(m_engine->GetFreeMemoryPercent() & 0xFF);
    const uint64_t limit = block->dwMemLimit;
    const uint64_t used = std::min<uint64_t>(block->dwMemUsed, limit);
    return int((limit - used) * 100 / limit);
}

void CXSEngineStatus::GetLevels(uint32_t outputMask, uint32_t busMask, int* left, int* right)
{
    *left = *right = 0;
    CMixer* mixer = m_engine != nullptr ? m_engine->GetMixer() : nullptr;
    if (mixer == nullptr)
        return;
    const int pairs = std::min(CMixer::GetFxInsertCount() / 2, kMaxLevelPairs);
    for (int i = 0; i < pairs; ++i) {
        if (outputMask & (1u << i))
            TakeLevel(mixer->GetHwOutput(2 * i), mixer->GetHwOutput(2 * i + 1), left, right);
        if ((busMask & (1u << i)) && 2 * i + 1 < kMaxLevelPairs)
            TakeLevel(mixer->GetFxInsertStrip(2 * i), mixer->GetFxInsertStrip(2 * i + 1), left, right);
    }
}

bool CXSEngineStatus::GetPortMap(uint8_t* map)
{
    return m_engine != nullptr && m_engine->GetPortMap(map);
}

void CXSEngineStatus::SetPortMap(const uint8_t* map)
{
    if (m_engine != nullptr)
        m_engine->SetPortMap(map);
}

void CXSEngineStatus::TakePortActivity(uint8_t* activity)
{
    memset(activity, 0, kPorts);
    uint8_t* flags = m_engine != nullptr ? m_engine->GetPortActivityFlags() : nullptr;
    if (flags == nullptr)
        return;
    for (int i = 0; i < kPorts; ++i) {
        // Read and clear in one step: the engine sets the byte again on new activity.
        activity[i] = __atomic_exchange_n(&flags[i], uint8_t(0), __ATOMIC_ACQ_REL);
    }
}

bool CXSEngineStatus::IsPortOpen(int port)
{
    CMPort* object = m_engine != nullptr ? m_engine->GetPort(port) : nullptr;
    return object != nullptr && object->IsPortActive();
}

bool CXSEngineStatus::AreMidiInputsOpen()
{
    return m_engine != nullptr && m_engine->AreMidiInputsOpen();
}

void CXSEngineStatus::SetMidiInputsOpen(bool open)
{
    if (m_engine != nullptr)
        m_engine->SetMidiInputsOpen(open);
}

int CXSEngineStatus::GetPolyphonyRoof()
{
    const tLumoraEngine* engine = m_engine != nullptr ? m_engine->GetEngine() : nullptr;
    const DWORD fallback = engine != nullptr ? engine->wVoiceCount : kDefaultPolyphonyRoof;
    return int(ReadSettingDword(SettingId::PolyphonyRoof, fallback));
}

void CXSEngineStatus::Reset(uint32_t flags)
{
    if (m_engine != nullptr)
        m_engine->Reset(flags);
}
