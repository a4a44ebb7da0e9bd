#include "plugin/VexaPlugin.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/kernel/LumoraManager.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/client/VexaUserInterface.h"
#include "plugin/PluginChunk.h"
#include "plugin/PluginEditor.h"
#include "plugin/ProductInfo.h"
#include "plugin/VendorProtocol.h"

namespace {

// Copies a text field of fixed size into a host buffer of maxLen characters plus its
// zero. The field need not be terminated: at most fieldSize bytes of it are read.
void CopyField(char* dst, const char* field, size_t fieldSize, size_t maxLen)
{
    size_t n = strnlen(field, fieldSize);
    if (n > maxLen)
        n = maxLen;
    memcpy(dst, field, n);
    dst[n] = 0;
}

constexpr char kUnusedProgramName[] = "Unused";
constexpr char kCategoryName[] = "My Category";

} // namespace

VexaPlugin::VexaPlugin(audioMasterCallback master)
    : AudioEffectX(master, 1, 0), m_standAlone(false), m_outputCount(0), m_programs(nullptr),
      m_midiProgramName(), m_midiProgramsChanged(true), m_chunk(nullptr), m_pluginEditor(nullptr),
      m_presetPerformance(nullptr), m_inResize(false)
{
    m_pEngine = nullptr;
    m_pEditorWnd = nullptr;
    m_pOwner = this;

    // The block is filled from the library's own resource; the engine keeps its copy.
    tProductInfo info;
    GetProductInfo(&info);
    StartEngine(&info);

    memset(m_instanceName, 0, sizeof(m_instanceName));

    m_programs = new tProgramRecord[1];
    CopyField(m_programs[0].szName, kUnusedProgramName, sizeof(kUnusedProgramName), kVstMaxProgNameLen - 1);

    m_pluginEditor = new PluginEditor(this);

    // This class's own program calls: the object is still being built.
    VexaPlugin::setProgram(0);
    char shortName[sizeof(info.szShortName) + 1];
    CopyField(shortName, info.szShortName, sizeof(info.szShortName), sizeof(info.szShortName));
    VexaPlugin::setProgramName(shortName);

    if (audioMaster != nullptr) {
        setNumOutputs(m_outputCount);
        setNumInputs(0);
        // The engine plays host MIDI a fixed delay after its place in the block.
        setInitialDelay(VstInt32(kHostMidiLatency));
        canProcessReplacing(true);
        hasClip(false);
        hasVu(false);
        isSynth(true);
        setUniqueID(kVexaUniqueId);
        setEditor(m_pluginEditor);
        programsAreChunks(true);
    }
}

VexaPlugin::~VexaPlugin()
{
    // The base would delete an editor still set; this object owns it.
    setEditor(nullptr);
    delete[] m_programs;
    m_programs = nullptr;
    delete m_pluginEditor;
    m_pluginEditor = nullptr;
    delete[] m_chunk;
    m_chunk = nullptr;
    ShutdownEngine();
}

CVexaUserInterface* VexaPlugin::GetEngineClient() const
{
    // The only client this object ever creates is the plug-in client.
    return static_cast<CVexaUserInterface*>(m_pEngine);
}

// ---- Engine start-up and shut-down ----------------------------------------------------

bool VexaPlugin::StartEngine(const tProductInfo* productInfo)
{
    // The one MIDI program this instrument reports is named after the product.
    m_midiProgramName.thisProgramIndex = 1;
    CopyField(m_midiProgramName.name, productInfo->szShortName, sizeof(productInfo->szShortName),
              kVstMaxNameLen - 1);
    m_midiProgramName.midiProgram = char(255);
    m_midiProgramName.midiBankMsb = char(255);
    m_midiProgramName.midiBankLsb = char(255);
    m_midiProgramName.reserved = 0;
    m_midiProgramName.parentCategoryIndex = -1;
    m_midiProgramName.flags = 0;

    CLumoraManager manager;
    if (!manager.InitLumoraManager(1, 0, productInfo) || manager.GetEngine() == nullptr)
        return true; // no engine: the instrument comes up silent with no outputs

    CVexaUserInterface* client = new (std::nothrow) CVexaUserInterface(kClientPlugin, manager.GetEngine());
    if (client == nullptr) {
        manager.Shutdown();
        return true;
    }
    m_pEngine = client;
    m_presetPerformance = CVexaPresetPerformance(client);
    client->SetPresetPerformance(&m_presetPerformance);

    SetHostMode(kHostModeVst);

    VstIntPtr count = kDefaultOutputCount;
    if (AskHost(kAskStandAlone) == kStandAloneAnswer) {
        count = AskHost(kAskChannelCount);
        m_standAlone = true;
        SetHostMode(kHostModeStandAlone);
    } else if (AskHost(kAskRtasShell) == kRtasShellAnswer) {
        count = AskHost(kAskChannelCount);
        SetHostMode(kHostModeRtas);
    }
    SetOutputCount(count);

    if (client->StartAudio(kOutputRingBytes, kStartSampleRate, -1))
        client->RouteOutputs();
    return true;
}

void VexaPlugin::ShutdownEngine()
{
    CVexaUserInterface* client = GetEngineClient();
    if (client == nullptr)
        return;
    CLumoraManager manager(client->GetEngine());
    client->Reset(0xFFFF);
    client->StopAudio();
    client->SetPresetPerformance(nullptr);
    delete client;
    m_pEngine = nullptr;
    manager.Shutdown();
}

const tProductInfo* VexaPlugin::GetProductInfoBlock() const
{
    const CVexaUserInterface* client = GetEngineClient();
    if (client == nullptr || client->GetEngine() == nullptr)
        return nullptr;
    return &client->GetEngine()->ProductInfo;
}

void VexaPlugin::SetHostMode(uint32_t mode)
{
    CVexaUserInterface* client = GetEngineClient();
    if (client != nullptr && client->GetEngine() != nullptr &&
        (client->GetEngine()->dwHostOptions & kHostOptInProcess) != 0)
        client->SetHostMode(mode);
}

VstIntPtr VexaPlugin::AskHost(const char* question)
{
    return hostVendorSpecific(0, 0, const_cast<char*>(question), 0.0f);
}

void VexaPlugin::SetOutputCount(VstIntPtr count)
{
    CVexaUserInterface* client = GetEngineClient();
    if (client == nullptr)
        return;
    // The engine refuses counts it cannot serve and keeps its earlier one; what it
    // keeps is what this object reports.
    if (count >= 0 && count <= INT_MAX)
        client->SetOutputCount(int(count));
    m_outputCount = client->GetOutputCount();
}

// ---- Audio and MIDI ----------------------------------------------------------------------

void VexaPlugin::resume()
{
    if (audioMaster != nullptr)
        wantEvents(1);
}

void VexaPlugin::setSampleRate(float rate)
{
    AudioEffectX::setSampleRate(rate);
    // A rate outside what an int holds (or not a number) is no rate; the engine
    // ignores rates of 0 and below.
    const int whole = (rate > 0.0f && rate < 2147483520.0f) ? int(rate) : 0;
    if (CVexaUserInterface* client = GetEngineClient())
        client->SetSampleRate(whole);
}

void VexaPlugin::setBlockSize(VstInt32 frames)
{
    if (CVexaUserInterface* client = GetEngineClient())
        client->SetBlockSize(frames);
    AudioEffectX::setBlockSize(frames);
}

void VexaPlugin::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    if (sampleFrames <= 0)
        return;
    if (CVexaUserInterface* client = GetEngineClient()) {
        // A host that exports or bounces says so: the render then waits for the disk.
        client->SetOfflineRender(getCurrentProcessLevel() == kVstProcessLevelOffline);
        client->RenderOutputs(outputs, sampleFrames);
    }
}

VstInt32 VexaPlugin::processEvents(VstEvents* events)
{
    if (CVexaUserInterface* client = GetEngineClient())
        client->QueueMidiEvents(events, kMidiFormatVst, -1);
    return 1;
}

// ---- Programs and chunks --------------------------------------------------------------

void VexaPlugin::setProgram(VstInt32 program)
{
    if (program == 0)
        AudioEffectX::setProgram(0);
}

void VexaPlugin::setProgramName(char* name)
{
    // A longer name is cut to the record.
    CopyField(m_programs[curProgram].szName, name, kVstMaxProgNameLen, kVstMaxProgNameLen - 1);
}

void VexaPlugin::getProgramName(char* name)
{
    CopyField(name, m_programs[curProgram].szName, kVstMaxProgNameLen, kVstMaxProgNameLen - 1);
}

bool VexaPlugin::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text)
{
    if (index != 0)
        return false;
    CopyField(text, m_programs[0].szName, kVstMaxProgNameLen, kVstMaxProgNameLen - 1);
    return true;
}

VstInt32 VexaPlugin::getChunk(void** data, bool isPreset)
{
    (void)isPreset;
    if (!data)
        return 0;
    *data = nullptr;
    delete[] m_chunk;
    m_chunk = nullptr;

    // The editor's UI records travel in the chunk while its window is open.
    std::vector<uint8_t> ui(m_pluginEditor ? m_pluginEditor->GetEditorStateSize() : 0);
    if (m_pluginEditor && !ui.empty() && !m_pluginEditor->SaveEditorState(ui.data(), uint32_t(ui.size())))
        ui.clear();

    // The state can grow between measuring and writing (an instrument arriving): measure
    // again and retry a few times rather than hand out a chunk with an unwritten tail.
    uint32_t size = GetPluginChunkSize(m_pEngine, uint32_t(ui.size()));
    for (int attempt = 0; attempt < 3 && size; ++attempt) {
        uint8_t* chunk = new (std::nothrow) uint8_t[size];
        if (!chunk)
            return 0;
        uint32_t needed = 0;
        const uint32_t written = BuildPluginChunk(m_pEngine, ui.empty() ? nullptr : ui.data(),
                                                  uint32_t(ui.size()), chunk, size, &needed);
        if (written) {
            m_chunk = chunk;
            *data = chunk;
            return VstInt32(written);
        }
        delete[] chunk;
        size = needed;
    }
    return 0;
}

VstInt32 VexaPlugin::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    (void)isPreset;
    if (!data || byteSize <= 0)
        return 1;
    std::vector<uint8_t> ui;
    const PluginChunkResult result = RestorePluginChunk(
        m_pEngine, data, uint32_t(byteSize), &PluginEditor::ShowLoadingProgress, m_pluginEditor, &ui);
    // A restored chunk is the project now: its UI records (or none) replace what the
    // editor kept. A chunk that was ignored or refused restored nothing and leaves the
    // kept records with the project they belong to.
    if (m_pluginEditor && result == kChunkRestored)
        m_pluginEditor->KeepUIState(ui.empty() ? nullptr : ui.data(), uint32_t(ui.size()));
    return 1;
}

VstInt32 VexaPlugin::GetChunkSize()
{
    const uint32_t ui = m_pluginEditor ? m_pluginEditor->GetEditorStateSize() : 0;
    return VstInt32(GetPluginChunkSize(m_pEngine, ui));
}

// ---- Names --------------------------------------------------------------------------------

bool VexaPlugin::getOutputProperties(VstInt32 index, VstPinProperties* properties)
{
    if (index < 0 || index >= m_outputCount)
        return false;

    // Pins come in stereo pairs; the second pin of a pair is named on its own.
    if (index % 2 == 0) {
        snprintf(properties->label, sizeof(properties->label), "%s: %d+%d", kOutputLabel, index + 1,
                 index + 2);
        properties->flags = kVstPinIsActive | kVstPinIsStereo;
    } else {
        snprintf(properties->label, sizeof(properties->label), "%s: %d", kOutputLabel, index + 1);
        properties->flags = kVstPinIsActive;
    }
    memset(properties->shortLabel, 0, sizeof(properties->shortLabel));

    // The pair that the first MIDI channel of the first port plays into carries the
    // name of the instrument on that channel.
    CVexaUserInterface* client = GetEngineClient();
    CMPort* port = client != nullptr ? client->GetPort(0) : nullptr;
    if (port != nullptr) {
        uint32_t insertFlag = 0;
        const uint32_t pair = port->SetChannelParameter(0, &insertFlag, nullptr);
        CLXInstrument* instrument = port->GetChannelInstrument(0);
        if (pair == uint32_t(index / 2) && instrument != nullptr && instrument->GetName() != nullptr)
            snprintf(properties->label, sizeof(properties->label), "%s", instrument->GetName());
    }
    return true;
}

bool VexaPlugin::getEffectName(char* name)
{
    const tProductInfo* info = GetProductInfoBlock();
    if (info == nullptr) {
        *name = 0;
        return false;
    }
    // The host's buffer is shorter than the product name field.
    CopyField(name, info->szProductName, sizeof(info->szProductName), kVstMaxEffectNameLen - 1);
    return true;
}

bool VexaPlugin::getVendorString(char* text)
{
    const tProductInfo* info = GetProductInfoBlock();
    if (info == nullptr)
        return false;
    CopyField(text, info->szManufacturer, sizeof(info->szManufacturer), kVstMaxVendorStrLen - 1);
    return true;
}

bool VexaPlugin::getProductString(char* text)
{
    const tProductInfo* info = GetProductInfoBlock();
    if (info == nullptr) {
        *text = 0;
        return false;
    }
    CopyField(text, info->szProductName, sizeof(info->szProductName), kVstMaxProductStrLen - 1);
    return true;
}

VstInt32 VexaPlugin::canDo(char* text)
{
    static const char* const kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames",
                                         "conformsToWindowRules"};
    for (const char* can : kCanDo)
        if (strcmp(text, can) == 0)
            return 1;
    return -1;
}

// ---- MIDI program names ---------------------------------------------------------------

VstInt32 VexaPlugin::getMidiProgramName(VstInt32 channel, MidiProgramName* name)
{
    if (channel < 0 || channel >= kMidiChannels)
        return 0;
    *name = m_midiProgramName;
    // The channel goes after the name, which is cut where both would not fit.
    char suffix[16];
    snprintf(suffix, sizeof(suffix), ": ch %d", channel + 1);
    const size_t room = sizeof(name->name) - 1 - strlen(suffix);
    size_t len = strnlen(name->name, sizeof(name->name) - 1);
    if (len > room)
        len = room;
    memcpy(name->name + len, suffix, strlen(suffix) + 1);
    return 1;
}

VstInt32 VexaPlugin::getCurrentMidiProgram(VstInt32 channel, MidiProgramName* current)
{
    if (channel >= 0 && channel < kMidiChannels)
        *current = m_midiProgramName;
    return 0;
}

VstInt32 VexaPlugin::getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category)
{
    category->parentCategoryIndex = -1;
    category->flags = 0;
    category->name[0] = 0;
    if (channel == 0 && category->thisCategoryIndex == 0)
        CopyField(category->name, kCategoryName, sizeof(kCategoryName), kVstMaxNameLen - 1);
    return 1;
}

bool VexaPlugin::hasMidiProgramsChanged(VstInt32 channel)
{
    const bool changed = m_midiProgramsChanged;
    m_midiProgramsChanged = false;
    return changed;
}

bool VexaPlugin::getMidiKeyName(VstInt32 channel, MidiKeyName* keyName)
{
    keyName->keyName[0] = 0;
    keyName->reserved = 0;
    keyName->flags = 0;
    return false;
}
