/*
 * Carries the model's calls to the convolution engine, most of them passed straight through with
 * the engine's answer handed back. The exceptions adapt something on the way: switch values, the
 * routing width, the parameter block's size check, attribute texts, and the rendered image. File
 * access goes through a port that is either given at construction or wrapped around the engine's
 * own file layer. That layer can be absent, and the methods that use it then answer with null,
 * zero or an empty text.
 */
#include "fx/convolution/model/VpModelEngineBinding.h"

#include <algorithm>
#include <cstring>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/files/IisFile.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/model/VpModelFilesBinding.h"

namespace {

constexpr int kMasterEngineGroup = 5;
constexpr int kNoModel = kVpModelNone;
static_assert(kVpModelNone == kVpNoModel, "the model and the engine mean the same by no model");
constexpr int kInvalidCode = 99;
// Model attributes that name or show a pattern (the others a filter).
bool IsPatternAttribute(int attribute)
{
    return attribute == 4 || attribute == 5;
}

} // namespace

CVpModelEngineBinding::CVpModelEngineBinding(CVpEngDataIO& engine, IVpModelFiles* files)
    : m_engine(engine), m_files(files)
{}

CVpModelEngineBinding::~CVpModelEngineBinding() = default;

// A port given at construction wins over the engine's layer. Otherwise one wrapper is made on
// first use and kept, so the pointer stays the same while the layer behind it may change. Only a
// call here points the wrapper at the current layer, so ask again rather than holding on to the
// result; null means the engine has no layer yet.
IVpModelFiles* CVpModelEngineBinding::GetFileLayer()
{
    if (m_files != nullptr)
        return m_files;
    CMapsFileIO_Master* layer = m_engine.FileLayer();
    if (layer == nullptr)
        return nullptr;
    // The engine makes its layer when it is bound to its instrument; the port follows
    // a layer made again.
    if (m_engineFiles == nullptr)
        m_engineFiles = std::make_unique<CVpModelFilesBinding>(layer);
    else
        m_engineFiles->SetLayer(layer);
    return m_engineFiles.get();
}

void CVpModelEngineBinding::BeginUpdate()
{
    m_engine.BeginUpdate();
}

int CVpModelEngineBinding::EndUpdate(bool reload)
{
    return m_engine.EndUpdate(reload);
}

int CVpModelEngineBinding::GetPresence(int mic) const
{
    return m_engine.GetPresence(mic);
}

void CVpModelEngineBinding::SetMicSwitch(int mic, int value)
{
    m_engine.SetPresenceIfPresent(mic, value);
}

void CVpModelEngineBinding::EnableMic(int mic, bool on, bool reload)
{
    m_engine.EnableMic(mic, on, reload);
}

int CVpModelEngineBinding::GetMute(int mic) const
{
    return m_engine.GetMute(mic);
}

void CVpModelEngineBinding::SetMute(int mic, int value)
{
    m_engine.SetMute(mic, value);
}

int CVpModelEngineBinding::GetGroupValue(int index, int kind) const
{
    // The model keeps the values as set; the engine's limited form is its own.
    return m_engine.GetGroupValue(index, kind, false);
}

// The update switch comes before the kind, unlike in GetGroupValue, where the kind is second. A
// kind passed third by mistake would compile and turn into true.
void CVpModelEngineBinding::SetGroupValue(int index, int value, bool update, int kind)
{
    m_engine.SetGroupValue(index, value, update, kind);
}

int CVpModelEngineBinding::GetMidSide(int group) const
{
    return m_engine.GetMidSideDecode(group);
}

void CVpModelEngineBinding::SetMidSide(int group, int value)
{
    m_engine.SetMidSideDecode(group, value);
}

// Every nonzero flag reads as kVpSwitchOn, so callers meet just two values.
int CVpModelEngineBinding::GetSumToMono(int group) const
{
    // The engine keeps the switch as a flag; the model speaks switch values.
    return m_engine.GetSumToMono(group) != 0 ? kVpSwitchOn : kVpSwitchOff;
}

void CVpModelEngineBinding::SetSumToMono(int group, int value)
{
    m_engine.SetSumToMono(group, value);
}

int CVpModelEngineBinding::GetModelSelection(int group, int side) const
{
    return m_engine.GetModelSelection(group, side);
}

void CVpModelEngineBinding::SelectModel(int group, int side, int model)
{
    m_engine.SelectModel(group, side, model);
}

int CVpModelEngineBinding::GetModelPattern(int group, int side) const
{
    return m_engine.GetModelPattern(group, side);
}

void CVpModelEngineBinding::SetModelPattern(int group, int side, int pattern, bool update)
{
    m_engine.SetModelPattern(group, side, pattern, update);
}

int CVpModelEngineBinding::GetModelFilter(int group, int side) const
{
    return m_engine.GetModelFilter(group, side);
}

void CVpModelEngineBinding::SetModelFilter(int group, int side, int filter, bool update)
{
    m_engine.SetModelFilter(group, side, filter, update);
}

int CVpModelEngineBinding::GetRouting(int mic) const
{
    return m_engine.GetRouting(mic);
}

int CVpModelEngineBinding::SetRouting(int mic, int mask)
{
    return m_engine.SetRouting(mic, mask);
}

void CVpModelEngineBinding::RestoreRouting(int mic, uint32_t mask)
{
    m_engine.RestoreRouting(mic, mask);
}

void CVpModelEngineBinding::ToggleRouting(int mic, int bus)
{
    m_engine.ToggleRouting(mic, bus);
}

int CVpModelEngineBinding::GetFirstEffectBus() const
{
    return m_engine.GetFirstBusChannel();
}

int CVpModelEngineBinding::GetEffectBusCount() const
{
    return m_engine.GetBusChannelCount();
}

// The same count that GetEffectBusCount returns unchanged, here limited so that it can serve as a
// grid width; a negative count gives no columns.
int CVpModelEngineBinding::GetRoutingColumns() const
{
    return std::clamp(m_engine.GetBusChannelCount(), 0, kVpMaxMics);
}

int CVpModelEngineBinding::GetInputMode() const
{
    return m_engine.GetInputMode();
}

void CVpModelEngineBinding::SetInputMode(int mode)
{
    m_engine.SetInputMode(mode);
}

int CVpModelEngineBinding::GetStereoWidth() const
{
    return m_engine.GetStereoWidth();
}

void CVpModelEngineBinding::SetStereoWidth(int value)
{
    m_engine.SetStereoWidth(value);
}

int CVpModelEngineBinding::GetStereoImage() const
{
    return m_engine.GetStereoImage();
}

void CVpModelEngineBinding::SetStereoImage(int value)
{
    m_engine.SetStereoImage(value);
}

bool CVpModelEngineBinding::GetBypass() const
{
    return m_engine.GetBypass();
}

void CVpModelEngineBinding::SetBypass(bool on)
{
    m_engine.SetBypass(on);
}

bool CVpModelEngineBinding::GetTurbo() const
{
    return m_engine.GetTurbo();
}

void CVpModelEngineBinding::SetTurbo(bool on)
{
    m_engine.SetTurbo(on);
}

int CVpModelEngineBinding::GetCascade() const
{
    return m_engine.GetCascade();
}

void CVpModelEngineBinding::SetCascade(int value, bool stereo)
{
    m_engine.SetCascade(value, stereo);
}

int CVpModelEngineBinding::GetTailExtension() const
{
    return m_engine.GetTailExtension();
}

int CVpModelEngineBinding::SetTailExtension(int value, int byUser)
{
    return m_engine.SetTailExtension(value, byUser);
}

int CVpModelEngineBinding::GetTailExtensionValue(int index) const
{
    return m_engine.GetTailExtensionValue(index);
}

void CVpModelEngineBinding::SetTailExtensionValue(int index, int value, int byUser)
{
    m_engine.SetTailExtensionValue(index, value, byUser);
}

int CVpModelEngineBinding::GetMicPlacement(int mic) const
{
    return m_engine.GetMicPlacement(mic);
}

int CVpModelEngineBinding::GetCurrentPlacement() const
{
    return m_engine.GetCurrentPlacement();
}

void CVpModelEngineBinding::SetCurrentPlacement(int placement)
{
    m_engine.SetCurrentPlacement(placement);
}

void CVpModelEngineBinding::MoveMicsToPlacement(uint32_t micMask, int placement)
{
    m_engine.MoveMicsToPlacement(micMask, placement);
}

void CVpModelEngineBinding::SelectPlacementAll(int placement, bool force)
{
    m_engine.SelectPlacementAll(placement, force);
}

int CVpModelEngineBinding::LoadImpulseSetFile(const char* path)
{
    return m_engine.LoadImpulseSetFile(path);
}

// Copies the whole block or nothing. Zero means there was no engine state, no destination or too
// little room, and the destination is then untouched. In a larger buffer only the first
// kVpParamBlockSize bytes are written.
uint32_t CVpModelEngineBinding::GetParamBlock(void* destination, uint32_t capacity) const
{
    const tVpEngState* state = m_engine.State();
    if (state == nullptr || destination == nullptr || capacity < uint32_t(kVpParamBlockSize))
        return 0;
    std::memcpy(destination, state->params, kVpParamBlockSize);
    return kVpParamBlockSize;
}

// The size must match exactly, whereas reading accepts a larger buffer; a block of another length
// is dropped without a report. The instrument context is not used.
void CVpModelEngineBinding::SetParamBlock(const void* block, uint32_t size, const void* /*instrumentContext*/)
{
    if (block == nullptr || size != uint32_t(kVpParamBlockSize))
        return;
    // The block is applied under the engine's own current port channel.
    const int32_t portChannel = int32_t(m_engine.GetPortChannel());
    // An answer of 0 lets the bypass state be synchronised afterwards; with any other answer that
    // step is left out.
    if (m_engine.ApplyControllerBlock(static_cast<const uint8_t*>(block), size, portChannel, true) == 0)
        m_engine.SyncBypass();
}

const void* CVpModelEngineBinding::GetInstrumentContext() const
{
    const CMapsFileIO_Master* files = m_engine.FileLayer();
    return files != nullptr ? files->GetInstrumentContext() : nullptr;
}

// The group goes to the engine as given; the master group is not mapped to group 0 here, as it is
// for attribute texts.
int CVpModelEngineBinding::GetPatternCount(int engineGroup, int side) const
{
    return m_engine.GetModelPatternCount(engineGroup, side);
}

int CVpModelEngineBinding::GetFilterCount(int engineGroup, int side) const
{
    return m_engine.GetModelFilterCount(engineGroup, side);
}

// Gives one attribute of a microphone model as text. With no file layer, a group outside 0 to 3 or
// no model selected, the text is empty and the code stays at kInvalidCode, so the code tells a
// failed lookup from an empty answer. The code pointer may be null.
std::string CVpModelEngineBinding::GetModelAttributeText(int engineGroup, int side, int model, int attribute,
                                                         int* code)
{
    int answer = kInvalidCode;
    std::string text;
    CMapsFileIO_Master* files = m_engine.FileLayer();
    // The master group has no model of its own to ask for, so it reads group 0's: 5 becomes 0,
    // while 4 stays 4 and is refused by the range test below.
    const int group = engineGroup == kMasterEngineGroup ? 0 : engineGroup;
    if (files != nullptr && group >= 0 && group <= 3 && m_engine.GetModelSelection(group, side) != kNoModel) {
        // The file layer answers for the model of the side that was selected last, the
        // one whose filters the engine loaded.
        int item = model;
        // -1 asks for the item in use now: the selected pattern for attributes 4 and 5, the
        // selected filter for the others. Any other number is looked up as given, so a list can be
        // filled without changing the selection.
        if (item == -1)
            item = IsPatternAttribute(attribute) ? m_engine.GetModelPattern(group, side)
                                                 : m_engine.GetModelFilter(group, side);
        text = files->Models().GetMicModelText(-1, attribute, side ? 1 : 0, item, &answer);
    }
    if (code != nullptr)
        *code = answer;
    return text;
}

int CVpModelEngineBinding::GetInstrumentList(const tVpInstrumentEntry** list)
{
    return m_engine.GetInstrumentList(list);
}

void CVpModelEngineBinding::AssignController(int index, int kind, int x, int y, const char* name)
{
    m_engine.AssignController(index, kind, x, y, name);
}

// Applies the turbo setting and nothing else.
void CVpModelEngineBinding::ApplyStoredDefaults()
{
    m_engine.ApplyTurboSetting(true);
}

int CVpModelEngineBinding::ResetLevels(int mode, bool all)
{
    return m_engine.ResetLevels(mode, all);
}

// Renders through the engine and moves the result into the caller's image. The flag must be a
// valid pointer, as it is written before any check, and it alone says whether the image was
// filled.
int CVpModelEngineBinding::RenderModels(_tagIISFile_* image, bool* built)
{
    *built = false;
    CMapsFileIO_Master* layer = m_engine.FileLayer();
    if (layer == nullptr)
        return 0;
    // The helper is set up with the layer's own flavour and context, then pointed at the impulse
    // path. A nonzero answer from it ends the call before the engine renders.
    CMapsFileIO_SingleFileUtil single(layer->IsVstFlavour(), layer->GetInstrumentContext());
    if (single.UseSingleBankFile(layer->GetImpulsePath()) != 0)
        return 0;
    std::string folder;
    std::unique_ptr<_tagIISFile_> out;
    const int rendered = m_engine.RenderModels(&folder, &single, &out);
    // With no destination the rendered image is discarded on return, yet the engine's nonzero
    // answer is still handed back.
    if (rendered != 0 && out != nullptr && image != nullptr) {
        *image = std::move(*out);
        *built = true;
    }
    return rendered;
}

int CVpModelEngineBinding::RenderConfiguration(std::string* folder)
{
    return m_engine.RenderConfiguration(folder);
}

// Reads into a local record, so the caller may pass null to get only the answer.
int CVpModelEngineBinding::GetLocationMix(int kind, int index, tVpLocationMix* mix)
{
    tVpLocationMix read;
    // The pointers alternate position and level for entry 0, then entry 1, followed by both
    // channels and the class; keep this order when the record changes.
    const int answer =
        m_engine.GetLocationMix(kind, index, &read.mode, &read.position[0], &read.level[0], &read.position[1],
                                &read.level[1], &read.channel[0], &read.channel[1], &read.channelClass);
    // The record is copied whatever the engine answered, so callers must look at the answer before
    // using it.
    if (mix != nullptr)
        *mix = read;
    return answer;
}
