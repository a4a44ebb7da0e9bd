#include "tools/render/ProjectChunk.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/base/RenderFence.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxInstance.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/fxhost/FxPluginModule.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerStrip.h"
#include "engine/services/client/VexaUserInterface.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/PluginChunk.h"
#include "plugin/VexaPresetPerformance.h"
#include "tools/render/CaughtBoxes.h"

namespace {

// Effect slots of a mixer strip.
constexpr uint32_t kStripEffectSlots = 4;

// The chunk the plug-in saves for what `client` holds; a second try covers a state that
// grew between measuring and writing.
bool WriteClientChunk(CVexaUserInterface* client, std::vector<uint8_t>& out, std::string& error)
{
    uint32_t size = GetPluginChunkSize(client, 0);
    for (int attempt = 0; attempt < 2 && size != 0; ++attempt) {
        out.assign(size, 0);
        uint32_t needed = 0;
        const uint32_t written = BuildPluginChunk(client, nullptr, 0, out.data(), size, &needed);
        if (written != 0) {
            out.resize(written);
            return true;
        }
        size = needed;
    }
    out.clear();
    error = "the project state could not be written";
    return false;
}

// The whole path of a file named on the command line, as the loader needs it.
bool FullPath(const char* path, char (&full)[MAX_PATH])
{
    if (path == nullptr || path[0] == 0 || strlen(path) >= MAX_PATH)
        return false;
    const DWORD n = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    return n != 0 && n < MAX_PATH;
}

// Inserts the library's effect on the strip the instrument plays through (the first
// input strip: inside a host every channel goes there), from the catalogue the client's
// mixer scanned. The catalogue is the plug-in's own: the same settings, the same
// folders, so an effect found here is one the plug-in restores from the chunk.
bool InsertLibraryEffect(CVexaUserInterface& client, const tChunkEffect& effect, std::string& error)
{
    char fullPath[MAX_PATH] = {};
    const DWORD attributes = FullPath(effect.libraryPath.c_str(), fullPath) ? GetFileAttributesA(fullPath)
                                                                            : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "the effect library cannot be opened: " + effect.libraryPath;
        return false;
    }
    CMixer* mixer = client.GetMixer();
    CFxPluginManager* manager = mixer ? mixer->GetPluginManager() : nullptr;
    CMixerStrip* strip = mixer ? mixer->GetInputStrip(0) : nullptr;
    if (manager == nullptr || strip == nullptr) {
        error = "the engine has no effect host";
        return false;
    }
    CFxPluginModule* found = nullptr;
    for (int n = 0; found == nullptr; ++n) {
        CFxPluginModule* module = manager->GetModule(n, kFxListLibraries);
        if (module == nullptr)
            break;
        char modulePath[MAX_PATH] = {};
        // A library of the single-effect form has its one effect at index 0.
        const int32_t index = module->GetEffectIndex() < 0 ? 0 : module->GetEffectIndex();
        if (!module->IsBuiltIn() && index == effect.index && FullPath(module->GetPath(), modulePath) &&
            _stricmp(modulePath, fullPath) == 0)
            found = module;
    }
    if (found == nullptr) {
        // Not in the catalogue: say why, probing the library as the scan would.
        CFxPluginModule first(manager, fullPath, kFxModuleLibrary, 0);
        CFxPluginModule asked(manager, fullPath, kFxModuleLibrary, effect.index);
        if (first.GetStatus() != 0)
            error = "not an effect library: " + effect.libraryPath;
        else if (asked.GetStatus() != 0)
            error = "the effect library has no effect " + std::to_string(effect.index) + ": " +
                    effect.libraryPath;
        else
            error = "the plug-in loads effect libraries only from its installation's effect folders, "
                    "and this one is not there: " +
                    effect.libraryPath;
        return false;
    }
    if (strip->InsertEffect(found, 0) == nullptr) {
        error = std::string("the engine refused the effect \"") + found->GetDescriptor().name + "\" of " +
                effect.libraryPath;
        return false;
    }
    return true;
}

// The interface object of a strip's effect when that effect is the built-in convolution
// effect; null for any other.
CVPulseInterface* ConvolutionInstance(const CEffectsPlugin* effect)
{
    if (effect == nullptr || effect->GetTypeId() != kVPulseUniqueId || effect->GetInstance() == nullptr)
        return nullptr;
    return static_cast<CVPulseInterface*>(static_cast<CQFXInterface*>(effect->GetInstance()->GetObject()));
}

static_assert(std::size(tConvolutionPlaying{}.outputChannel) == size_t(kVpMaxMics));

// What the effect plays with now.
tConvolutionPlaying Playing(const CVpEngDataIO& engine)
{
    tConvolutionPlaying playing;
    const tVpEngState* state = engine.State();
    playing.params.assign(state->params, state->params + kVpParamBlockSize);
    std::copy(std::begin(state->outputChannel), std::end(state->outputChannel), playing.outputChannel);
    return playing;
}

// The first thing heard in which two effects differ ("" when none): the output channel,
// presence, mute, routing, placement and the levels, perspective, pre-delay and wet/dry
// of each microphone present, the same of all microphones, the input levels, the input
// mode, stereo width and image, tail extension, cascade and bypass. What belongs to
// microphones the set lacks is not heard.
std::string HeardSettingsChange(const tConvolutionPlaying& was, const tConvolutionPlaying& now,
                                uint32_t present)
{
    using namespace vpparam;
    if (was.params.size() != size_t(kVpParamBlockSize) || now.params.size() != size_t(kVpParamBlockSize))
        return "the convolution effect's settings cannot be read";
    for (int m = 0; m < kVpMaxMics; ++m)
        if (((present >> m) & 1u) && was.outputChannel[m] != now.outputChannel[m])
            return "the convolution effect comes back with microphone " + std::to_string(m + 1) +
                   " on output channel " + std::to_string(now.outputChannel[m] + 1) + ", not " +
                   std::to_string(was.outputChannel[m] + 1);
    std::vector<std::pair<int, int>> fields; // offset, bytes
    for (int m = 0; m < kVpMaxMics; ++m) {
        if (!((present >> m) & 1u))
            continue;
        for (int base : {kPresence, kMute, kRouting, kMicPlacement})
            fields.emplace_back(MicRecord(base, m), 1);
        for (int kind = kVpKindLevel; kind <= kVpKindWetDry; ++kind)
            fields.emplace_back(GroupDspOffset(kind, m), 4);
    }
    for (int kind = kVpKindLevel; kind <= kVpKindWetDry; ++kind)
        fields.emplace_back(AllMicsValueOffset(kind), 4);
    for (int side = 0; side < 2; ++side)
        fields.emplace_back(InputLevelDspOffset(side), 4);
    for (int k = 0; k < 3; ++k)
        fields.emplace_back(kInputMode + 8 * k, 1);
    for (int at : {kStereoWidth, kStereoImage, kTailSwitch, kCascade, kBypass, kCurrentPlacement})
        fields.emplace_back(at, 1);
    for (const auto& [at, bytes] : fields)
        if (memcmp(was.params.data() + at, now.params.data() + at, size_t(bytes)) != 0)
            return "the convolution effect comes back with other settings (engine parameter at " +
                   std::to_string(at) + ")";
    return std::string();
}

// Whether every microphone the effect plays has its impulse: a set that loaded only in
// part would render some microphones silent.
bool SetLoadedWhole(const CVPulseInterface& fx)
{
    const CVpEngDataIO* engine = fx.Engine();
    const uint32_t present = engine != nullptr ? engine->PresentMics() : 0;
    if (present == 0 || engine->FailedMics() != 0)
        return false;
    for (int m = 0; m < kVpMaxMics; ++m)
        if (((present >> m) & 1u) && !engine->MicLoaded(m))
            return false;
    return true;
}

static_assert(MAX_PATH <= kPresetTextChars, "a whole path fits the saved state's path field");

// The set file as the effect will load it: an existing impulse-set file (an IIS file or
// an INI set), by its whole path, which the path field of the effect's saved state holds.
bool CheckImpulseSetFile(const std::string& path, char (&full)[MAX_PATH], std::string& error)
{
    const DWORD attributes =
        FullPath(path.c_str(), full) ? GetFileAttributesA(full) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "the impulse set cannot be opened: " + path;
        return false;
    }
    const int kind = CMapsFileIO_Master::GetFileKind(full);
    if (kind != kMapsKindIis && kind != kMapsKindIni) {
        error = "not an impulse set (the convolution effect loads .iis files and .ini sets): " + path;
        return false;
    }
    return true;
}

// Sets each microphone's routing, through the model's routing matrix as the editor
// sets it, to the strip channel it plays on while its routing is unset (microphone m on
// channel m & 1), so that the saved state names the channel each microphone plays on.
void RouteMicsAsTheyPlay(CVPulseInterface& fx, CVPulseUIData& model)
{
    CVpEngDataIO* engine = fx.Engine();
    const int columns = engine != nullptr ? std::clamp(engine->GetBusChannelCount(), 0, kVpMaxMics) : 0;
    for (int m = 0; m < kVpMaxMics && columns > 0; ++m)
        if (((engine->PresentMics() >> m) & 1u) && engine->GetRouting(m) == 0)
            model.SetValue(vpid::kRouting + m * columns + (m & 1) % columns, tFXValue::Byte(1), kFxMark);
}

// Inserts the built-in convolution effect after the effects already on the instrument's
// strip and loads the set into it through its parameter model's bank list, so that the
// effect's saved state names the set as its bank. `playing` receives what the effect
// plays with.
bool InsertConvolution(CVexaUserInterface& client, const std::string& setPath, tConvolutionPlaying& playing,
                       std::string& error)
{
    char full[MAX_PATH] = {};
    if (!CheckImpulseSetFile(setPath, full, error))
        return false;
    CMixer* mixer = client.GetMixer();
    CFxPluginManager* manager = mixer ? mixer->GetPluginManager() : nullptr;
    CMixerStrip* strip = mixer ? mixer->GetInputStrip(0) : nullptr;
    CFxPluginModule* module =
        manager ? manager->FindModuleByTypeId(kVPulseUniqueId, kFxListLibraries) : nullptr;
    if (strip == nullptr || module == nullptr || !module->IsBuiltIn()) {
        error = "the engine has no convolution effect";
        return false;
    }
    uint32_t slot = 0;
    while (slot < kStripEffectSlots && strip->GetEffect(slot) != nullptr)
        ++slot;
    CCaughtBoxes boxes;
    CVPulseInterface* fx =
        slot < kStripEffectSlots ? ConvolutionInstance(strip->InsertEffect(module, slot)) : nullptr;
    if (!boxes.Empty()) {
        error =
            "the convolution effect asks before it opens, as it would each time the project is restored: " +
            boxes.First();
        return false;
    }
    if (fx == nullptr || !fx->IsOpen() || fx->Model() == nullptr) {
        error = "the engine refused the convolution effect on the instrument's strip";
        return false;
    }
    return LoadConvolutionSet(*fx, setPath, playing, error);
}

bool InsertChunkEffects(CVexaUserInterface& client, const tChunkEffect& effect,
                        tConvolutionPlaying& convolution, std::string& error)
{
    return (effect.libraryPath.empty() || InsertLibraryEffect(client, effect, error)) &&
           (effect.impulseSetPath.empty() ||
            InsertConvolution(client, effect.impulseSetPath, convolution, error));
}

} // namespace

CVPulseInterface* FindConvolution(CVexaUserInterface& client)
{
    CMixer* mixer = client.GetMixer();
    CMixerStrip* strip = mixer ? mixer->GetInputStrip(0) : nullptr;
    for (uint32_t slot = 0; strip != nullptr && slot < kStripEffectSlots; ++slot)
        if (CVPulseInterface* fx = ConvolutionInstance(strip->GetEffect(slot)))
            return fx;
    return nullptr;
}

bool LoadConvolutionSet(CVPulseInterface& fx, const std::string& setPath, tConvolutionPlaying& playing,
                        std::string& error)
{
    char full[MAX_PATH] = {};
    if (!CheckImpulseSetFile(setPath, full, error))
        return false;
    CVPulseUIData* model = fx.IsOpen() ? fx.Model() : nullptr;
    if (model == nullptr) {
        error = "the convolution effect is not open";
        return false;
    }
    CCaughtBoxes boxes;
    IVpModelFiles* files = model->Files();
    if (files == nullptr) {
        error = "the convolution effect has no bank list to keep the set in its saved state";
        return false;
    }
    // The set's own entry when the bank list has it already, else a new one.
    int bank = -1;
    for (int b = 0; b < files->GetBankCount() && bank < 0; ++b)
        if (_stricmp(files->GetBankPath(b).c_str(), full) == 0)
            bank = b;
    if (bank < 0)
        bank = files->AddBankFile(full);
    // As the editor picks a bank; then the model takes the set's microphones and
    // placements from the engine, as the effect's own model does when a set opens with
    // it, so that its saved state carries them.
    const int loaded = bank >= 0 ? model->SelectBank(bank, kFxMark, -1) : 1168;
    if (loaded == 0) {
        model->Reset(1);
        RouteMicsAsTheyPlay(fx, *model);
    }
    if (loaded != 0 || !boxes.Empty() || !SetLoadedWhole(fx)) {
        error = "not an impulse set, or a damaged one: " + setPath;
        if (!boxes.Empty())
            error += " (" + boxes.First() + ")";
        else if (loaded != 0)
            error += " (error " + std::to_string(loaded) + ")";
        return false;
    }
    playing = Playing(*fx.Engine());
    return true;
}

// Runs `use` on a client of a private engine of this process. The engine is started
// with the plug-in's product information, so a chunk written there carries the identity
// and the engine version that the plug-in checks on restore.
template <class Use> bool WithPrivateEngine(const uint8_t* productInfo4096, std::string& error, Use use)
{
    tProductInfo info;
    static_assert(sizeof(info) == kProductInfoSize, "the product information is one 4096-byte block");
    memset(&info, 0, sizeof(info));
    if (productInfo4096 != nullptr)
        memcpy(&info, productInfo4096, sizeof(info));

    CLumoraManager manager(nullptr);
    if (!manager.InitLumoraManager(1, 0, &info)) {
        error = "no engine could be started to write the project state";
        return false;
    }
    bool ok = false;
    {
        CVexaUserInterface client(kClientPlugin, manager.GetEngine());
        // No one renders this engine: its render is held, so that work the engine would
        // hand to the next tick runs at once instead of waiting for a tick first.
        CRenderHold held(manager.GetEngine());
        ok = use(client);
        client.Reset(0xFFFF);
        client.StopAudio();
    }
    manager.Shutdown();
    return ok;
}

// The chunk of what `fill` puts into a client of a private engine of this process.
template <class Fill>
bool ChunkFromPrivateEngine(const uint8_t* productInfo4096, std::vector<uint8_t>& out, std::string& error,
                            Fill fill)
{
    out.clear();
    return WithPrivateEngine(productInfo4096, error, [&](CVexaUserInterface& client) {
        return fill(client) && WriteClientChunk(&client, out, error);
    });
}

// The chunk is restored in a second private engine as the plug-in restores it.
bool CheckConvolutionRestores(const std::vector<uint8_t>& chunk, const uint8_t* productInfo4096,
                              const std::string& setPath, std::string& error,
                              const tConvolutionPlaying* expected)
{
    char full[MAX_PATH] = {};
    FullPath(setPath.c_str(), full);
    return WithPrivateEngine(productInfo4096, error, [&](CVexaUserInterface& client) {
        CCaughtBoxes boxes;
        const PluginChunkResult restored =
            RestorePluginChunk(&client, chunk.data(), uint32_t(chunk.size()), nullptr, nullptr, nullptr);
        const CVPulseInterface* fx = FindConvolution(client);
        const CVpEngDataIO* engine = fx != nullptr ? fx->Engine() : nullptr;
        const CMapsFileIO_Master* files = engine != nullptr ? engine->FileLayer() : nullptr;
        const std::string found = files != nullptr ? files->GetImpulsePath() : std::string();
        std::string why;
        if (restored != kChunkRestored || fx == nullptr || engine == nullptr)
            why = "the convolution effect does not come back";
        else if (!boxes.Empty())
            why = "the convolution effect asks: " + boxes.First();
        else if (_stricmp(found.c_str(), full) != 0)
            why = found.empty() ? "the convolution effect comes back without a set"
                                : "the convolution effect comes back with " + found;
        else if (!SetLoadedWhole(*fx))
            why = "the set's microphones do not all load";
        else if (expected != nullptr)
            why = HeardSettingsChange(*expected, Playing(*engine), engine->PresentMics());
        if (why.empty())
            return true;
        error = "the plug-in would not get the convolution effect back with its impulse set when it restores "
                "the project (" +
                why + "): " + setPath;
        return false;
    });
}

// The chunk is what the plug-in itself would have saved with a project holding the
// instrument on every MIDI channel of port 0 (a MIDI file may play on any channel, and
// several channels give a song more voices than one channel's keys).
bool BuildInstrumentChunk(const char* instrumentPath, const uint8_t* productInfo4096,
                          std::vector<uint8_t>& out, std::string& error,
                          const std::vector<uint8_t>* mixerState, int instrumentIndex,
                          const tChunkEffect* effect)
{
    out.clear();
    if (instrumentPath == nullptr || instrumentPath[0] == 0 || strlen(instrumentPath) >= MAX_PATH) {
        error = "the instrument path is empty or too long";
        return false;
    }
    // The loader of the plug-in finds the file by the path saved here: make it whole.
    char fullPath[MAX_PATH] = {};
    tConvolutionPlaying convolution; // the convolution effect as the chunk saves it
    if (!FullPath(instrumentPath, fullPath)) {
        error = std::string("the instrument path cannot be used: ") + instrumentPath;
        return false;
    }
    const bool built = ChunkFromPrivateEngine(productInfo4096, out, error, [&](CVexaUserInterface& client) {
        CMPort* port = client.GetPort(0);
        bool loaded = port != nullptr;
        for (int channel = 0; channel < 16 && loaded; ++channel)
            loaded = port->LoadOrAssign(fullPath, 0, channel, instrumentIndex, 255, -1, nullptr) &&
                     port->GetChannelInstrument(channel) != nullptr;
        const bool mixerOk =
            !mixerState ||
            (client.GetMixer() != nullptr &&
             client.GetMixer()->CanRestoreState(mixerState->data(), uint32_t(mixerState->size())));
        if (!loaded) {
            error = std::string("the instrument cannot be loaded (not an instrument file, or damaged): ") +
                    instrumentPath;
            return false;
        }
        if (!mixerOk || (mixerState && client.GetMixer()->RestoreState(mixerState->data(),
                                                                       uint32_t(mixerState->size())) != 1)) {
            error = "the saved mixer is damaged or of a version that is not read";
            return false;
        }
        return effect == nullptr || InsertChunkEffects(client, *effect, convolution, error);
    });
    if (!built || effect == nullptr || effect->impulseSetPath.empty())
        return built;
    // The effect's saved state names the set; the plug-in must find it from there.
    if (CheckConvolutionRestores(out, productInfo4096, effect->impulseSetPath, error, &convolution))
        return true;
    out.clear();
    return false;
}

// The performance is loaded by the plug-in's own performance manager, exactly as the
// plug-in loads it, and the instance it builds is saved as the chunk.
bool BuildPerformanceChunk(const char* performancePath, const uint8_t* productInfo4096,
                           std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    char fullPath[MAX_PATH] = {};
    if (!FullPath(performancePath, fullPath)) {
        error = "the performance path is empty or too long";
        return false;
    }
    return ChunkFromPrivateEngine(productInfo4096, out, error, [&](CVexaUserInterface& client) {
        // No one answers dialogs here: missing instruments are left out of the render.
        CPerformanceMgr::SetDialogHandlers(nullptr, nullptr);
        CPerformanceMgr manager(&client);
        if (!manager.OnRestorePerformance(fullPath, 0, 0, false, -1, -1, false)) {
            error =
                std::string("the performance cannot be loaded (missing, damaged or of a version that is not "
                            "read): ") +
                performancePath;
            return false;
        }
        return true;
    });
}

bool BuildPresetChunk(const char* presetPath, const uint8_t* productInfo4096, std::vector<uint8_t>& out,
                      std::string& error)
{
    out.clear();
    char fullPath[MAX_PATH] = {};
    if (!FullPath(presetPath, fullPath)) {
        error = "the preset path is empty or too long";
        return false;
    }
    return ChunkFromPrivateEngine(productInfo4096, out, error, [&](CVexaUserInterface& client) {
        CVexaPresetPerformance performance(&client);
        CContentManager* content = client.GetContentManager();
        content->SetPerformance(&performance);
        const int applied = content->ImportPresetFile(fullPath);
        content->SetPerformance(nullptr);
        if (applied != 1) {
            error = std::string("the preset cannot be applied (missing, damaged or made by another "
                                "instrument): ") +
                    presetPath;
            return false;
        }
        return true;
    });
}

bool ReadProjectFile(const std::string& path, uint32_t maxBytes, std::vector<uint8_t>& out,
                     std::string& error)
{
    out.clear();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open " + path;
        return false;
    }
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && uint64_t(size.QuadPart) <= maxBytes;
    if (ok) {
        out.resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = ReadFile(file, out.data(), DWORD(out.size()), &got, nullptr) && got == out.size();
    }
    CloseHandle(file);
    if (!ok) {
        out.clear();
        error = "cannot read " + path + " (empty, too large or unreadable)";
    }
    return ok;
}
