// Stand-ins for the engine and the impulse-set file layer that the parameter model talks
// to: plain stores of every value the model reads or writes, and a log of the calls
// that change the engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fx/convolution/model/VPulseModelPorts.h"

class CFakeModelFiles : public IVpModelFiles
{
public:
    CFakeModelFiles();

    int GetMicCount() override { return micCount; }
    int GetPlacementCount() override { return placementCount; }
    std::string GetMicText(int mic, int kind) override { return micTextPrefix + std::to_string(mic); }
    std::string GetPlacementText(int placement, int kind) override;
    int GetDefaultPlacement() override { return defaultPlacement; }
    int GetWetDryPercent() override { return wetDry; }
    int GetMicGroupOfMic(int mic) override;
    int GetMicGroupCount() override { return 4; }
    int GetMicGroupType(int group) override { return group; }
    std::string GetMicGroupName(int group, int kind) override;
    int GetGroupMic(int kind, int group, int side) override;
    std::string GetGroupMicLabel(int group, int side, int part) override
    {
        return micTextPrefix + (side == 0 ? "L" : "R");
    }
    bool HasGroupMic(int group, int side) override;
    int GetMicChannel(int mic) override;
    int GetChannelMic(int channel) override;
    bool GetPlacementPosition(int placement, float* x, float* y) override;
    bool GetMicPosition(int mic, float* x, float* y) override;
    bool GetGridShown() override { return gridShown; }
    std::string GetImageSource(int kind, const uint8_t** data, uint32_t* size, bool* present) override;
    bool HasHelpFile() override { return helpFile; }
    bool GetHelpFile(std::string* path) override
    {
        *path = helpPath;
        return helpFile;
    }
    int GetMicModelCount(bool replacement) override { return 5; }
    std::string GetMicModelName(int model, bool replacement) override { return "Model"; }
    std::string GetMicModelFile(int model, bool replacement, int* number) override;
    std::string ModelFile(bool replacement) const;
    int FindMicModel(const std::string& file, int number, bool replacement) override;
    int GetCurrentBank() override { return currentBank; }
    int GetCurrentPreset() override { return currentPreset; }
    int GetPresetCount() override;
    std::string GetPresetName(int preset) override { return presetName; }
    std::string GetBankPath(int bank) override;
    std::string GetBankDisplayName(int bank) override;
    int GetBankKind(int bank) override;
    int SelectBank(int bank) override;
    int GetBankCount() override { return int(banks.size()); }
    int RefreshBankList(int mode, int type, int flag) override;
    std::string GetBankTitle(int bank) override { return GetBankDisplayName(bank) + " Set"; }
    int AddBankFile(const std::string& path) override;
    std::string GetBankImpulsePath(int bank) override;
    int ResolveImpulseFile(const void* record, const std::string& bankPath, std::string* message,
                           int* matches, std::string* path) override;
    int OpenPlacementSets(const std::string& path) override;
    std::string GetImpulsePath() override { return impulsePath; }
    int OpenBank(const std::string& path) override;
    int MakeImpulseSetImage(const std::string& setPath, const std::string& iisPath,
                            _tagIISFile_* image) override;
    void ReleaseImpulseSetImage(_tagIISFile_* image) override { ++imagesReleased; }
    int ReadSetShape(const std::string& path, tVpSetShape* shape) override;
    // Read from `bankPresets` by the bank's path; a bank not there answers a record of
    // its own counts, and a set without presets 1207.
    int GetBankPreset(int bank, int preset, void* record) override;
    int ReadBankFilePreset(const std::string& path, int index, void* record) override;
    int WriteBankFilePreset(const std::string& path, int index, const void* record) override;
    void SetCurrentRecord(const void* record) override { ++recordsSet; }
    // A copy of currentRecord (zeros while it is empty).
    void GetCurrentRecord(void* record) override;
    int LoadPresetFile(const std::string& path, void* record) override;
    int SavePresetFile(const std::string& path, const void* record) override;
    int SaveBankFile(const std::string& path, const void* record) override;
    int AppendPreset(const void* record, bool select) override;
    int UpdateCurrentPreset(const void* record) override;
    int SelectPreset(int* index, void* record) override;
    void AddDiscoveredDir(const std::string& folder) override;
    std::string GetBankEntry(int n, int32_t* bank) override;
    int ListBankPresets(int bank, std::vector<std::string>* names) override;
    int DeletePreset(int preset) override;
    int SetBankCurrentPreset(int bank, int preset) override;
    int ReSearchDirs() override;
    int LaunchConfigDialog() override;
    int GetBankChunk(void* buffer, uint32_t* size, int mode, const void* record) override;
    int GetInstrumentSetSelector() override { return instrumentSet; }
    std::vector<std::string> GetModelSetFiles(bool replacement) override
    {
        return modelSetFiles[replacement ? 1 : 0];
    }
    int MakePlacementImage(const std::string& setPath, int placement, _tagIISFile_* image) override;
    // Logs "single <set> <selector> <header> <target>: <render files there>" in
    // `commands`, consumes the render's files and writes `target` (unless
    // `singleAnswer` is not 0, which it answers).
    int WriteSingleSourceSet(const std::string& setPath, const std::string& folder, int selector,
                             bool withHeader, const std::string& target) override;
    // Reads the render with the impulse-map layer's own reader.
    int ReadRenderedOutput(const std::string& folder, int mics,
                           std::vector<std::vector<float>>* samples) override;

    struct tBank
    {
        std::string path;
        std::string name;
        int kind;
        std::string impulsePath;
        int placements;
        int mics;
    };
    std::vector<tBank> banks;
    int micCount = 7;
    // Put before every microphone's text and group label: long names for the editor.
    std::string micTextPrefix;
    int placementCount = 5;
    // Placement names by index (others are their numbers), and positions in the room
    // when set (else a row along the top and the microphones along the bottom).
    std::vector<std::string> placementNames;
    std::vector<std::pair<float, float>> placementPositions;
    std::vector<std::pair<float, float>> micPositions;
    // The microphone of each channel (-1 none) when set; else channel m holds
    // microphone m.
    std::vector<int> channelMics;
    int defaultPlacement = 2;
    int wetDry = 80;
    bool gridShown = true;
    bool helpFile = false;
    std::string helpPath;
    // The picture every placement and preset names, and a listed bank that cannot be
    // selected (-1 none).
    std::string pictureName = "picture.png";
    int failingBank = -1;
    // Counts the bank list refresh answers, by mode.
    int refreshAnswer[4] = {2, 2, 2, 2};
    std::vector<int> refreshModes;
    int currentBank = 0;
    int currentPreset = 0;
    std::string impulsePath;
    std::string presetName = "Warm Hall";
    std::string groupNames[4] = {"Front", "Wide", "Surround", "Center"};
    std::string modelFolder = "C:\\models\\";
    int recordsSet = 0;
    std::vector<std::string> opened;
    std::string imageFor;
    int imagesReleased = 0;
    // The presets of bank files, by path (whole records).
    std::map<std::string, std::vector<std::vector<uint8_t>>> bankPresets;
    // File commands: the preset name each preset file holds (a path not listed cannot
    // be read), the answer of the preset and bank writes, and what was written or added
    // ("append <name>", "update <name>", "preset <path> <name> <impulse path>",
    // "bank <path> <name> <factory> <impulse path>").
    std::map<std::string, std::string> presetFiles;
    std::vector<std::string> loaded;
    std::vector<uint8_t> currentRecord;
    int saveAnswer = 0;
    // The answer of SelectPreset, and the presets it was asked for.
    int selectAnswer = 0;
    std::vector<int> selectedPresets;
    std::vector<std::string> written;
    // Folders added to the bank search, and the banks the next folder brings.
    std::vector<std::string> addedDirs;
    std::vector<tBank> discovered;
    // The bank entry list and the presets every bank lists.
    std::vector<std::pair<std::string, int32_t>> entries;
    std::vector<std::string> listedPresets;
    int listedDefault = 0;
    // Further commands ("delete -2", "current -2 -2", "research", "config", "chunk <mode>
    // <name>", "placement <path> <n>" in `commands`), the answers of the delete and the
    // chunk, the instrument's set, the model-set files by kind and the mic count of a
    // placement image (0: no image can be made).
    std::vector<std::string> commands;
    int deleteAnswer = 0;
    int chunkAnswer = 0;
    int instrumentSet = 0;
    std::vector<std::string> modelSetFiles[2];
    uint32_t placementImageMics = 2;
    int singleAnswer = 0;
};

// The render files of a folder that exist ("enc.pcm enc0.pcm ..."), in name order.
std::string RenderFilesIn(const std::string& folder);

class CFakeModelEngine : public IVpModelEngine
{
public:
    CFakeModelEngine();

    void BeginUpdate() override { ++holds; }
    int EndUpdate(bool reload) override;
    // Channel 7 answers the switch of all microphones, as the engine does.
    int GetPresence(int mic) const override
    {
        return Valid(mic) || mic == kVpMasterChannel ? presence[mic] : kVpPresenceAbsent;
    }
    void SetMicSwitch(int mic, int value) override;
    void EnableMic(int mic, bool on, bool reload) override;
    int GetMute(int mic) const override { return mic >= 0 && mic < 8 ? mute[mic] : 0; }
    void SetMute(int mic, int value) override;
    int GetGroupValue(int index, int kind) const override;
    void SetGroupValue(int index, int value, bool update, int kind) override;
    int GetMidSide(int group) const override { return midSide[group & 3]; }
    void SetMidSide(int group, int value) override;
    int GetSumToMono(int group) const override { return sumToMono[group & 3]; }
    void SetSumToMono(int group, int value) override;
    int GetModelSelection(int group, int side) const override { return model[group & 3][side & 1]; }
    void SelectModel(int group, int side, int value) override;
    int GetModelPattern(int group, int side) const override { return pattern[group & 3][side & 1]; }
    void SetModelPattern(int group, int side, int value, bool update) override;
    int GetModelFilter(int group, int side) const override { return filter[group & 3][side & 1]; }
    void SetModelFilter(int group, int side, int value, bool update) override;
    int GetRouting(int mic) const override { return Valid(mic) ? routing[mic] : 0; }
    int SetRouting(int mic, int mask) override;
    void RestoreRouting(int mic, uint32_t mask) override;
    void ToggleRouting(int mic, int bus) override;
    int GetFirstEffectBus() const override { return firstBus; }
    int GetEffectBusCount() const override { return busCount; }
    int GetRoutingColumns() const override { return columns; }
    int GetInputMode() const override { return inputMode; }
    void SetInputMode(int mode) override;
    int GetStereoWidth() const override { return width; }
    void SetStereoWidth(int value) override;
    int GetStereoImage() const override { return image; }
    void SetStereoImage(int value) override;
    bool GetBypass() const override { return bypass; }
    void SetBypass(bool on) override;
    bool GetTurbo() const override { return turbo; }
    void SetTurbo(bool on) override;
    int GetCascade() const override { return cascade; }
    void SetCascade(int value, bool stereo) override;
    int GetTailExtension() const override { return tailSwitch; }
    int SetTailExtension(int value, int byUser) override;
    int GetTailExtensionValue(int index) const override { return tail[index % 3]; }
    void SetTailExtensionValue(int index, int value, int byUser) override;
    int GetMicPlacement(int mic) const override { return Valid(mic) ? micPlacement[mic] : 0; }
    int GetCurrentPlacement() const override { return currentPlacement; }
    void SetCurrentPlacement(int placement) override;
    void MoveMicsToPlacement(uint32_t micMask, int placement) override;
    void SelectPlacementAll(int placement, bool force) override;
    int LoadImpulseSetFile(const char* path) override;
    uint32_t GetParamBlock(void* destination, uint32_t capacity) const override;
    void SetParamBlock(const void* block, uint32_t size, const void* instrumentContext) override;
    const void* GetInstrumentContext() const override { return nullptr; }
    int GetPatternCount(int engineGroup, int side) const override { return engineGroup * 10 + side; }
    int GetFilterCount(int engineGroup, int side) const override { return engineGroup * 10 + side + 100; }
    std::string GetModelAttributeText(int engineGroup, int side, int modelNumber, int attribute,
                                      int* code) override;
    int GetInstrumentList(const tVpInstrumentEntry** list) override;
    void AssignController(int index, int kind, int x, int y, const char* name) override;
    IVpModelFiles* GetFileLayer() override { return files; }
    void ApplyStoredDefaults() override { log.push_back("ApplyStoredDefaults"); }
    int ResetLevels(int mode, bool all) override;
    int RenderModels(_tagIISFile_* image, bool* built) override;
    // Writes the header and the samples of `renderedMics[m]` for every microphone that is on
    // into `renderFolder` (and removes the files of the others), as the engine renders.
    int RenderConfiguration(std::string* folder) override;
    int GetLocationMix(int kind, int index, tVpLocationMix* mix) override;

    // Calls that change the engine, in order ("SetMute 7 127", ...).
    std::vector<std::string> log;
    CFakeModelFiles* files = nullptr;
    int presence[8];
    int mute[8] = {};
    int values[8][5];
    int midSide[4] = {};
    int sumToMono[4] = {};
    int model[4][2] = {};
    int pattern[4][2] = {};
    int filter[4][2] = {};
    int routing[8] = {};
    int firstBus = 4;
    int busCount = 7;
    int columns = 7;
    int inputMode = 2;
    int width = 90;
    int image = 90;
    bool bypass = false;
    bool turbo = true;
    int cascade = 0;
    int tailSwitch = 0;
    int tail[3] = {117, 45, 25};
    int micPlacement[7] = {};
    int currentPlacement = 0;
    uint8_t block[2864];
    int holds = 0;
    int reloads = 0;
    int loadResult = 0;
    std::string loadedPath;
    int attributeCode = 2;
    // The text the model attribute queries answer when set (a picture's path).
    std::string attributeText;
    std::vector<tVpInstrumentEntry> instruments;
    // Rendering: the nominal placement ResetLevels answers (1-based), RenderModels'
    // answer and whether it builds an image; the location query's answers by kind and
    // index (kind * 1000 + index; unlisted: `locationAnswer` with default values).
    int nominalPlacement = 3;
    int renderAnswer = 0;
    bool renderBuilds = true;
    std::map<int, std::pair<int, tVpLocationMix>> locations;
    int locationAnswer = -1;
    std::vector<std::pair<int, int>> locationQueries;
    std::string renderFolder;
    std::vector<float> renderedMics[7];

private:
    static bool Valid(int mic) { return mic >= 0 && mic < 7; }
    void Log(const char* what, int a, int b = -999, int c = -999, int d = -999);
};
