// Encoding the current configuration into an instrument file through the outside
// library, and the bus taps of the render to the mixer's buses.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "fx/convolution/files/IisFile.h"
#include "fx/convolution/model/TessaroLibrary.h"
#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VpModelFileChecks.h"
#include "fx/convolution/model/VpPathText.h"
#include "fx/convolution/model/VpRenderBus.h"
#include "utils/MessageBox.h"

namespace {

constexpr int kEngineGroups = 4;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

} // namespace

const char* RenderBusSourceText(int kind)
{
    static const char* const kTexts[] = {"ImpBus", "PriBus", "GrpBus", "HwoBus", "OutBus*"};
    return kind >= 0 && kind <= 4 ? kTexts[kind] : "UnkSrc*";
}

const char* RenderBusPanText(int kind)
{
    static const char* const kTexts[] = {"PriBus", "GrpBus", "HwoBus", "OutBus*"};
    return kind >= 1 && kind <= 4 ? kTexts[kind - 1] : "UnkPan*";
}

const char* RenderBusDestinationText(int kind)
{
    static const char* const kTexts[] = {"PriBus*", "GrpBus", "HwoBus", "OutBus"};
    return kind >= 1 && kind <= 4 ? kTexts[kind - 1] : "UnkDst*";
}

double RenderBusPan(int mode, int bus, double value, double second)
{
    const bool odd = (bus & 1) != 0;
    switch (mode) {
    case 0:
        return value;
    case 1:
        return 100.0 - value;
    case 2: {
        const double spread = odd ? value + second - 100.0 : value - second;
        if (spread < -50.0)
            return 0.0;
        if (spread > 50.0)
            return 100.0;
        return spread + 50.0;
    }
    default:
        return odd ? 100.0 : 0.0;
    }
}

bool CVPulseUIData::IsMultiPlacement(int* first)
{
    int found = 0; // the engine's placements are 1-based, 0 none
    bool several = false;
    if (m_engine != nullptr) {
        const int mics = std::min(GetMicCount(), kVpModelMics);
        for (int mic = 0; mic < mics && !several; ++mic) {
            const int placement = m_engine->GetMicPlacement(mic);
            if (placement <= 0)
                continue;
            if (found == 0)
                found = placement;
            else if (placement != found)
                several = true;
        }
    }
    if (first != nullptr)
        *first = found != 0 ? found - 1 : -2;
    return several;
}

void CVPulseUIData::RunNominalReset(int mode, bool all, const std::function<void()>& restore)
{
    const int placement = m_engine->ResetLevels(mode, all);
    if (restore)
        restore();
    SelectPlacement(placement - 1, 1, true, true);
    for (int group = 0; group < kEngineGroups; ++group) {
        for (int side = 0; side < 2; ++side) {
            m_engine->SetModelPattern(group, side, 0, false);
            m_engine->SetModelFilter(group, side, 0, false);
        }
    }
    for (int group = 0; group < kEngineGroups; ++group) {
        for (int side = 0; side < 2; ++side)
            m_engine->SelectModel(group, side, m_engine->GetModelSelection(group, side));
    }
    m_engine->EndUpdate(true);
}

void CVPulseUIData::ApplyContextFile(const std::string& path)
{
    if (m_engine == nullptr)
        return;
    const int bank = OpenListedBank(path);
    if (bank < 0)
        return;
    m_engine->BeginUpdate();
    LoadBank(bank, kFxMark, 0, -1);
    m_engine->BeginUpdate();
    RunNominalReset(1, true, [this] {
        for (int mic = 0; mic < kVpModelMics; ++mic) {
            m_engine->SetMicSwitch(mic, kVpSwitchOff);
            m_engine->SetMute(mic, 0);
        }
        m_engine->SetInputMode(2); // seven channels
    });
    m_engine->EndUpdate(true);
}

int CVPulseUIData::EncodeToInstrumentPreset()
{
    int first = -2;
    if (IsMultiPlacement(&first)) {
        ShowMessageBox(
            "The current configuration is using more than 1 source placement.\r\n\r\nPlease use\r\n     "
            "'Render Current Cfg to a Single Source Placement'\r\nfirst, or\r\n     'Render Current Cfg "
            "to a Vxa Instrument Preset'\r\ninstead.",
            "VexaPulse", MB_OK | MB_ICONERROR | MB_TOPMOST | MB_TASKMODAL);
        return ERROR_INVALID_DATA;
    }
    // An INI set whatever the case of its extension.
    if (m_files == nullptr || m_engine == nullptr || VpIsIniSet(m_files->GetImpulsePath()))
        return ERROR_INVALID_DATA;
    const std::string path = m_files->GetImpulsePath();
    const std::string presetName = m_files->GetPresetName(-2);

    // The setting as it is, to come back to after the models were rendered.
    auto snapshot = std::make_unique<VPulsePresetRecord>();
    memset(snapshot.get(), 0, sizeof *snapshot);
    SaveState(snapshot.get(), "PreNominalValue State", 1, true);

    _tagIISFile_ image;
    bool built = false;
    m_rendering = 1;
    const int rendered = m_engine->RenderModels(&image, &built);
    m_rendering = 0;
    if (rendered != 0) {
        // The rendered set carries the models: it is encoded with the levels at their
        // nominal settings, keeping the wet/dry shares and the input levels.
        if (built) {
            m_engine->BeginUpdate();
            const tKeptLevels kept = KeepLevels();
            // The reset ends the hold.
            RunNominalReset(0, false, [&] { PutBackLevels(kept); });
        }
    } else if (first >= 0) {
        built = m_files->MakePlacementImage(path, first, &image) == 0;
    }

    int result = ERROR_INVALID_DATA;
    if (built) {
        std::string name = presetName;
        int32_t factory = 1;
        // Cancelling the name cancels the encoding.
        if (!EditPresetName(1, &name, &factory)) {
            result = ERROR_CANCELLED;
        } else {
            auto record = std::make_unique<VPulsePresetRecord>();
            memset(record.get(), 0, sizeof *record);
            SaveState(record.get(), name.c_str(), factory, true);
            // The encoded preset plays from the set's only placement.
            record->placementCount = 1;
            for (uint32_t& slot : record->micSlot) {
                if (slot != kNoSlot)
                    slot = 0;
            }
            record->micPlacement[0] = 0;
            result = LaunchEncode2Vxa(record.get(), nullptr, &image);
        }
        m_files->ReleaseImpulseSetImage(&image);
    }

    if (rendered != 0) {
        std::string text;
        m_engine->BeginUpdate();
        RestoreState(-1, snapshot.get(), &text, true, "Restore PreNominalValue State", nullptr, 0, true, -1);
        m_engine->EndUpdate(true);
    }
    return result;
}

int CVPulseUIData::LaunchEncode2Vxa(const VPulsePresetRecord* record, const char* target, _tagIISFile_* image)
{
    // The encoder keeps the instrument path in a buffer of its own: a path that would
    // not fit is not handed over rather than cut to another file.
    std::string instrument = GetInstrumentText(m_selectedInstrument, 2, false);
    if (instrument.size() >= kTessaroInstrumentChars || !VpIsFile(instrument))
        instrument.clear();
    CTessaroLibrary tessaro(ToolFolder());
    tessaro.LaunchEncode2Vxa(record, target, image, instrument.empty() ? nullptr : instrument.c_str());
    return 0;
}

bool CVPulseUIData::CreateRenderBus(tVpRenderBus* bus, int sourceKind, int channel, int panKind, int busIndex,
                                    float* samples, int count, int32_t value)
{
    if (bus == nullptr || sourceKind < kVpBusImpulse || sourceKind > kVpBusHardwareOut)
        return false;
    *bus = tVpRenderBus();
    bus->samples = samples;
    bus->count = count;
    bus->caller = channel;
    bus->sources = value;
    bus->sourceKind = sourceKind;
    bus->panKind = panKind;
    bus->bus = busIndex;
    bus->busPartner = busIndex ^ 1;
    const bool pair = sourceKind != kVpBusImpulse;
    bus->pairPartner = pair ? channel ^ 1 : -1;
    bus->pairGain = pair ? 2.0 : 1.0;
    ResolveRenderBus(bus);
    return true;
}

int CVPulseUIData::ResolveRenderBus(tVpRenderBus* bus)
{
    bus->sourceText = RenderBusSourceText(bus->sourceKind);
    bus->panText = RenderBusPanText(bus->panKind);
    bus->destinationText = RenderBusDestinationText(bus->destinationKind);
    if (m_engine == nullptr)
        return ERROR_INVALID_DATA;
    // The effect's own strip answers for primary, group and send buses; an output names
    // itself.
    const bool output = bus->panKind == kVpBusHardwareOut || bus->panKind == kVpBusOutput;
    tVpLocationMix own;
    const int answer = m_engine->GetLocationMix(bus->panKind, output ? bus->bus : 0, &own);
    int secondAnswer = answer;
    double pan = -1.0;
    double gain = -1.0;
    int bus2 = -1;
    tVpLocationMix mix;
    if (answer == kVpStripKindInput || answer == kVpStripKindGroup) {
        // The kind of bus the tap is panned on decides which strip carries it.
        if (bus->panKind == kVpBusPrimary)
            bus2 = own.channel[0] >= 0 ? own.channel[0] + bus->bus : -1;
        else if (bus->panKind >= kVpBusGroup && bus->panKind <= kVpBusOutput)
            bus2 = bus->bus;
        if (bus2 >= 0) {
            secondAnswer = m_engine->GetLocationMix(bus->panKind, bus2, &mix);
            pan = RenderBusPan(mix.mode, bus2, mix.position[0], mix.position[1]);
            gain = mix.level[0];
        }
    } else if (answer == kVpStripKindAux) {
        // A send pair is read at its even member; the odd member takes the second send.
        bus2 = bus->bus;
        const int even = bus2 & ~1;
        secondAnswer = m_engine->GetLocationMix(bus->panKind, even, &mix);
        const int side = even != bus2 ? 1 : 0;
        pan = mix.position[side];
        gain = mix.level[side];
    } else {
        pan = own.position[0];
        gain = own.level[0];
        mix = own;
    }
    bus->pan = pan;
    bus->gain = gain;
    if (pan >= 0.0) {
        // The class of the strip's channels: the kind of bus the tap plays into next.
        bus->destinationKind = mix.channelClass;
        bus->destinationText = RenderBusDestinationText(bus->destinationKind);
        bus->destination = mix.channel[0];
        bus->secondDestination = mix.channel[1];
    }
    return secondAnswer == answer ? 0 : ERROR_INVALID_DATA;
}
