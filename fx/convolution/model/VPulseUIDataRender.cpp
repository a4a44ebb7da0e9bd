// Rendering the configuration that plays: into a set of one source placement, and
// through the host mixer's routing into one file per station output, from which a set
// with one microphone per output is made. Every file name is built inside the engine's
// render folder; a name that would not fit a path is refused, never cut.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpModelFileChecks.h"
#include "fx/convolution/model/VpMixTables.h"
#include "fx/convolution/model/VpPathText.h"
#include "utils/MessageBox.h"

namespace {

constexpr const char* kSetTitle = "Please specify a File for your Instrument Impulse Set...";
constexpr const char* kSetFilter = "Instrument Impulse Set Files (*.iis)|*.iis|All Files (*.*)|*.*||";
// The engine writes its rendered channels as bare samples, so none of them is skipped
// as a header.
constexpr bool kRenderedWithHeader = false;
// Routing runs from a microphone's bus through a strip and a hardware pair to an
// output; a deeper chain is a loop in the host's answers.
constexpr int kMostMixDepth = 8;
constexpr int kWetDryKind = 3;
constexpr int kInputKind = 4;

// "<folder>\<name>", or "" when that would not fit a path.
std::string RenderFile(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return std::string();
    const std::string path = folder + '\\' + name;
    return path.size() < MAX_PATH ? path : std::string();
}

int LowestBit(int mask)
{
    for (int bit = 0; bit < 32; ++bit) {
        if ((uint32_t(mask) >> bit) & 1u)
            return bit;
    }
    return -1;
}

// A percentage rounded to a whole step (halves upward) within 0 to 100.
int Percent(double value)
{
    return int(std::floor(std::clamp(value, 0.0, 100.0) + 0.5));
}

} // namespace

CVPulseUIData::tKeptLevels CVPulseUIData::KeepLevels() const
{
    tKeptLevels kept = {};
    for (int channel = 0; channel < 8; ++channel)
        kept.wetDry[channel] = m_engine->GetGroupValue(channel, kWetDryKind);
    kept.left = m_engine->GetGroupValue(0, kInputKind);
    kept.right = m_engine->GetGroupValue(1, kInputKind);
    return kept;
}

void CVPulseUIData::PutBackLevels(const tKeptLevels& kept)
{
    for (int channel = 0; channel < 8; ++channel)
        m_engine->SetGroupValue(channel, kept.wetDry[channel], false, kWetDryKind);
    m_engine->SetGroupValue(1, kept.right, false, kInputKind);
    InputLevelLinkage(vpid::kInputRight, tFXValue::Int(kept.right), 1);
    m_engine->SetGroupValue(0, kept.left, false, kInputKind);
    InputLevelLinkage(vpid::kInputLeft, tFXValue::Int(kept.left), 1);
}

bool CVPulseUIData::LoadRenderedSet(const std::string& path, const tKeptLevels& kept, int stationMics)
{
    if (!VpIsFile(path))
        return false;
    const int bank = m_files->AddBankFile(path);
    if (bank < 0)
        return false;
    m_engine->BeginUpdate();
    LoadBank(bank, kFxMark, 0, -1);
    m_engine->BeginUpdate();
    const int placement = m_engine->ResetLevels(0, false);
    if (stationMics >= 0) {
        int32_t preset = 0;
        SelectStartupBank(&preset, kFxMark);
    }
    PutBackLevels(kept);
    SelectPlacement(placement - 1, kFxMark, true, true);
    // The rendered impulses already carry the microphone models: none is applied again.
    for (int group = 0; group < GetGroupSlotCount(); ++group) {
        const int base = MicGroupBaseId(group);
        for (const int side : {kGpOriginalModel, kGpReplacementModel}) {
            SetValue(base + side + 1, tFXValue::Int(0), kFxStoreOnly | kFxMark);
            SetValue(base + side + 2, tFXValue::Int(0), kFxStoreOnly | kFxMark);
        }
    }
    for (int group = 0; group < kMicGroupMaster; ++group) {
        const int base = MicGroupBaseId(group);
        for (int side = 0; side < 2; ++side) {
            SetValue(base + (side != 0 ? kGpReplacementModel : kGpOriginalModel), tFXValue::Int(kVpModelNone),
                     kFxStoreOnly | kFxMark);
            m_engine->SelectModel(group, side, kVpModelNone);
        }
    }
    for (int mic = 0; mic < kVpModelMics; ++mic) {
        if (stationMics < 0) {
            if (m_engine->GetPresence(mic) == kVpSwitchOff)
                m_engine->SetMicSwitch(mic, kVpSwitchOn);
        } else {
            m_engine->SetMicSwitch(mic, mic < stationMics ? kVpSwitchOn : kVpSwitchOff);
        }
    }
    m_engine->EndUpdate(true);
    m_engine->EndUpdate(true);
    return true;
}

int CVPulseUIData::RenderSingleSource(bool noDialog, std::string* folder)
{
    if (m_files == nullptr || m_engine == nullptr)
        return ERROR_INVALID_DATA;
    if (!IsMultiPlacement(nullptr)) {
        if (!noDialog)
            ShowMessageBox(
                "The current configuration is only using 1 source placement.\r\nThere is no reason "
                "to Render to a single source placement.",
                "VexaPulse", MB_OK);
        return 0;
    }
    const std::string setPath = m_files->GetImpulsePath();
    if (VpIsIniSet(setPath))
        return ERROR_INVALID_DATA;
    std::string renderFolder;
    m_rendering = 1;
    const int rendered = m_engine->RenderConfiguration(&renderFolder);
    m_rendering = 0;
    if (folder != nullptr)
        *folder = renderFolder;
    if (rendered != 0)
        return rendered;
    std::string target = RenderFile(renderFolder, PathTitle(setPath) + "SingSrc.IIS");
    if (target.empty())
        return ERROR_FILENAME_EXCED_RANGE;
    if (!noDialog && !ChooseFile(true, kSetTitle, kSetFilter, "iis", &target))
        return ERROR_CANCELLED;
    const tKeptLevels kept = KeepLevels();
    const int written = m_files->WriteSingleSourceSet(setPath, renderFolder, -1, kRenderedWithHeader, target);
    if (written != 0)
        return written;
    return LoadRenderedSet(target, kept, -1) ? 0 : ERROR_INVALID_DATA;
}

int CVPulseUIData::RenderStationOutputs(std::string* folder)
{
    if (m_files == nullptr || m_engine == nullptr)
        return 0;
    // Several source placements become one first; then what plays is rendered again.
    RenderSingleSource(true, nullptr);
    std::string renderFolder;
    m_rendering = 1;
    const int rendered = m_engine->RenderConfiguration(&renderFolder);
    m_rendering = 0;
    if (folder != nullptr)
        *folder = renderFolder;
    const std::string header = RenderFile(renderFolder, "enc.pcm");
    const std::string backup = RenderFile(renderFolder, "encStRender.pcm");
    if (rendered != 0 || header.empty() || backup.empty())
        return 0;
    // Reading the render consumes its header, which the set made from the outputs needs.
    CopyFileA(header.c_str(), backup.c_str(), FALSE);
    std::vector<std::vector<float>> channels;
    if (m_files->ReadRenderedOutput(renderFolder, kVpModelMics, &channels) != 0)
        return 0;

    m_mixList.clear();
    size_t next = 0;
    for (int mic = 0; mic < kVpModelMics && next < channels.size(); ++mic) {
        if (m_engine->GetPresence(mic) != kVpSwitchOn)
            continue;
        const int number = int(next);
        std::vector<float>& samples = channels[next++];
        // A microphone routed to no output has no place in the mix.
        const int bus = LowestBit(m_engine->GetRouting(mic));
        if (bus < 0)
            continue;
        const int count = int(std::min<size_t>(samples.size(), kVpMixTargetFloats));
        tVpRenderBus source;
        if (CreateRenderBus(&source, kVpBusImpulse, number, kVpBusPrimary, bus, samples.data(), count, 1))
            MixInto(&source);
    }
    const int written = WriteStationFiles(renderFolder);
    while (!m_mixList.empty())
        m_mixList.pop_back();
    return written;
}

int CVPulseUIData::WriteStationFiles(const std::string& folder)
{
    int written = 0;
    for (const std::unique_ptr<tVpMixTarget>& target : m_mixList) {
        const tVpRenderBus& bus = target->bus;
        if (target->retired || bus.panKind != kVpBusOutput || bus.count <= 0 || bus.bus < 0)
            continue;
        char name[32];
        snprintf(name, sizeof name, "enc%d.pcm", int(bus.bus));
        const std::string path = RenderFile(folder, name);
        FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "wb");
        if (file == nullptr)
            continue;
        const size_t count = size_t(std::min<int32_t>(bus.count, kVpMixTargetFloats));
        const bool complete = fwrite(bus.samples, sizeof(float), count, file) == count;
        if (fclose(file) != 0 || !complete) {
            DeleteFileA(path.c_str());
            continue;
        }
        ++written;
    }
    return written;
}

int CVPulseUIData::RenderImpulseSetToStationOuts()
{
    if (m_files == nullptr || m_engine == nullptr)
        return ERROR_INVALID_DATA;
    std::string folder;
    const int outputs = RenderStationOutputs(&folder);
    const std::string header = RenderFile(folder, "enc.pcm");
    const std::string backup = RenderFile(folder, "encStRender.pcm");
    if (header.empty() || backup.empty())
        return ERROR_INVALID_DATA;
    // The kept header is this render's: it replaces whatever an earlier run left.
    MoveFileExA(backup.c_str(), header.c_str(), MOVEFILE_REPLACE_EXISTING);
    const std::string setPath = m_files->GetImpulsePath();
    std::string target = RenderFile(folder, PathTitle(setPath) + "CombMicSingSrc.IIS");
    if (target.empty())
        return ERROR_FILENAME_EXCED_RANGE;
    if (!ChooseFile(true, kSetTitle, kSetFilter, "iis", &target))
        return ERROR_CANCELLED;
    const tKeptLevels kept = KeepLevels();
    const int written = m_files->WriteSingleSourceSet(setPath, folder, -1, false, target);
    if (written != 0)
        return written;
    if (!LoadRenderedSet(target, kept, outputs))
        return ERROR_INVALID_DATA;
    return SaveToFile(0, ReplacePathExtension(target, ".FXB"), 3);
}

int CVPulseUIData::MixInto(tVpRenderBus* bus)
{
    return MixIntoAt(bus, 0);
}

int CVPulseUIData::MixIntoAt(tVpRenderBus* bus, int depth)
{
    if (bus == nullptr || bus->bus == -1 || depth > kMostMixDepth)
        return ERROR_INVALID_DATA;
    // A target another branch of the routing already passed on holds nothing more.
    for (const std::unique_ptr<tVpMixTarget>& target : m_mixList) {
        if (&target->bus == bus && target->retired)
            return 0;
    }
    // A pan or level the mixer did not report is taken at the centre and at unity.
    const int pan = Percent(bus->pan < 0.0 ? 50.0 : bus->pan);
    const double evenGain = VpMixPanGain(100 - pan);
    const double oddGain = VpMixPanGain(pan);
    const int level = Percent(bus->gain < 0.0 ? 100.0 : bus->gain);
    const double gain = VpMixLevelGain(level) * bus->pairGain / double(std::max<int32_t>(bus->sources, 1));

    tVpRenderBus* even = nullptr;
    tVpRenderBus* odd = nullptr;
    if (FindOrCreateOutputBuffers(bus, &even, &odd) != 0)
        return ERROR_INVALID_DATA;
    const int count = std::clamp<int32_t>(bus->count, 0, kVpMixTargetFloats);
    if (bus->samples != nullptr) {
        for (int i = 0; i < count; ++i) {
            const double y = gain * bus->samples[i];
            even->samples[i] += float(evenGain * y);
            odd->samples[i] += float(oddGain * y);
        }
    }
    for (tVpRenderBus* target : {even, odd}) {
        ++target->sources;
        target->count = std::max(target->count, count);
    }
    int result = 0;
    if (bus->destinationKind != kVpBusOutput) {
        result |= MixIntoAt(even, depth + 1);
        // Both sides on one target: it was mixed on once, with both shares.
        if (odd != even)
            result |= MixIntoAt(odd, depth + 1);
    }
    // The bus itself, when it is a target, has been passed on: it leaves the mix.
    for (size_t i = m_mixList.size(); i-- > 0;) {
        tVpMixTarget& target = *m_mixList[i];
        if (!target.retired && target.bus.bus == bus->bus && target.bus.panKind == bus->panKind) {
            target.retired = true;
            target.buffer.reset();
            target.bus.samples = nullptr;
            target.bus.count = 0;
        }
    }
    return result;
}

int CVPulseUIData::FindOrCreateOutputBuffers(const tVpRenderBus* bus, tVpRenderBus** even, tVpRenderBus** odd)
{
    if (bus == nullptr || even == nullptr || odd == nullptr)
        return ERROR_INVALID_DATA;
    const int32_t sides[2] = {
        (bus->destination & 1) == 0 ? bus->destination : bus->secondDestination,
        (bus->secondDestination & 1) != 0 ? bus->secondDestination : bus->destination,
    };
    tVpRenderBus** outs[2] = {even, odd};
    for (int side = 0; side < 2; ++side) {
        // A bus with nowhere known to play has no targets.
        if (sides[side] < 0)
            return ERROR_INVALID_DATA;
        tVpRenderBus* found = nullptr;
        for (const std::unique_ptr<tVpMixTarget>& target : m_mixList) {
            if (!target->retired && target->bus.panKind == bus->destinationKind &&
                target->bus.bus == sides[side])
                found = &target->bus;
        }
        if (found == nullptr) {
            auto target = std::make_unique<tVpMixTarget>();
            target->buffer.reset(new (std::nothrow) float[kVpMixTargetFloats]());
            if (target->buffer == nullptr)
                return ERROR_INVALID_DATA;
            const int count = std::clamp<int32_t>(bus->count, 0, kVpMixTargetFloats);
            if (!CreateRenderBus(&target->bus, bus->panKind, bus->bus, bus->destinationKind, sides[side],
                                 target->buffer.get(), count, 0))
                return ERROR_INVALID_DATA;
            found = &target->bus;
            m_mixList.push_back(std::move(target));
        }
        *outs[side] = found;
    }
    return 0;
}
