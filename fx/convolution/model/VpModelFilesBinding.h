// The parameter model's file-layer port bound to the effect's impulse-map file layer:
// every call goes to the layer operation of the same meaning. Banks are addressed by
// their index in the layer's bank path list; an index outside it has no path, no kind
// and no names.
#pragma once

#include "fx/convolution/model/VPulseModelPorts.h"

class CMapsFileIO_Master;

class CVpModelFilesBinding final : public IVpModelFiles
{
public:
    // The layer outlives the binding (the engine owns it).
    explicit CVpModelFilesBinding(CMapsFileIO_Master* layer) : m_layer(layer) {}
    CVpModelFilesBinding(const CVpModelFilesBinding&) = delete;
    CVpModelFilesBinding& operator=(const CVpModelFilesBinding&) = delete;

    CMapsFileIO_Master* Layer() const { return m_layer; }
    void SetLayer(CMapsFileIO_Master* layer) { m_layer = layer; }

    // The placement area the model keeps its icon positions for.
    static constexpr int kAreaWidth = 368;
    static constexpr int kAreaHeight = 207;

    int GetMicCount() override;
    int GetPlacementCount() override;
    std::string GetMicText(int mic, int kind) override;
    std::string GetPlacementText(int placement, int kind) override;
    int GetDefaultPlacement() override;
    int GetWetDryPercent() override;

    int GetMicGroupOfMic(int mic) override;
    int GetMicGroupCount() override;
    int GetMicGroupType(int group) override;
    std::string GetMicGroupName(int group, int kind) override;
    int GetGroupMic(int kind, int group, int side) override;
    std::string GetGroupMicLabel(int group, int side, int part) override;
    // Whether the group has a microphone of the set on that side.
    bool HasGroupMic(int group, int side) override;
    int GetMicChannel(int mic) override;
    int GetChannelMic(int channel) override;

    bool GetPlacementPosition(int placement, float* x, float* y) override;
    bool GetMicPosition(int mic, float* x, float* y) override;
    bool GetGridShown() override;
    std::string GetImageSource(int kind, const uint8_t** data, uint32_t* size, bool* present) override;
    bool HasHelpFile() override;
    bool GetHelpFile(std::string* path) override;

    int GetMicModelCount(bool replacement) override;
    std::string GetMicModelName(int model, bool replacement) override;
    std::string GetMicModelFile(int model, bool replacement, int* number) override;
    int FindMicModel(const std::string& file, int number, bool replacement) override;

    int GetCurrentBank() override;
    int GetCurrentPreset() override;
    int GetPresetCount() override;
    std::string GetPresetName(int preset) override;
    std::string GetBankPath(int bank) override;
    std::string GetBankDisplayName(int bank) override;
    int GetBankKind(int bank) override;
    // Opens the bank with its first preset current.
    int SelectBank(int bank) override;
    int GetBankCount() override;
    int RefreshBankList(int mode, int type, int flag) override;
    std::string GetBankTitle(int bank) override;
    // Appends the file to the bank list (the list is not rebuilt, so banks added before
    // stay listed).
    int AddBankFile(const std::string& path) override;
    int ResolveImpulseFile(const void* record, const std::string& bankPath, std::string* message,
                           int* matches, std::string* path) override;
    std::string GetBankImpulsePath(int bank) override;
    int OpenPlacementSets(const std::string& path) override;
    std::string GetImpulsePath() override;
    int OpenBank(const std::string& path) override;
    // Made by a layer of its own that takes the set as its only bank.
    int MakeImpulseSetImage(const std::string& setPath, const std::string& iisPath,
                            _tagIISFile_* image) override;
    void ReleaseImpulseSetImage(_tagIISFile_* image) override;
    // Read by a layer of its own that opens the path as a bank; 1168 when it has no set.
    int ReadSetShape(const std::string& path, tVpSetShape* shape) override;
    int GetBankPreset(int bank, int preset, void* record) override;
    int ReadBankFilePreset(const std::string& path, int index, void* record) override;
    int WriteBankFilePreset(const std::string& path, int index, const void* record) override;
    void SetCurrentRecord(const void* record) override;
    void GetCurrentRecord(void* record) override;

    int LoadPresetFile(const std::string& path, void* record) override;
    int SavePresetFile(const std::string& path, const void* record) override;
    int SaveBankFile(const std::string& path, const void* record) override;
    int AppendPreset(const void* record, bool select) override;
    int UpdateCurrentPreset(const void* record) override;
    int SelectPreset(int* index, void* record) override;
    // Through the configuration library, when one is bound (nothing happens otherwise).
    void AddDiscoveredDir(const std::string& folder) override;
    std::string GetBankEntry(int n, int32_t* bank) override;
    int ListBankPresets(int bank, std::vector<std::string>* names) override;

    int DeletePreset(int preset) override;
    int SetBankCurrentPreset(int bank, int preset) override;
    int ReSearchDirs() override;
    int LaunchConfigDialog() override;
    int GetBankChunk(void* buffer, uint32_t* size, int mode, const void* record) override;
    int GetInstrumentSetSelector() override;
    // The model-file list, rebuilt when it is empty.
    std::vector<std::string> GetModelSetFiles(bool replacement) override;
    // Made by a layer of its own that takes the set as its only bank.
    int MakePlacementImage(const std::string& setPath, int placement, _tagIISFile_* image) override;
    int WriteSingleSourceSet(const std::string& setPath, const std::string& folder, int selector,
                             bool withHeader, const std::string& target) override;
    int ReadRenderedOutput(const std::string& folder, int mics,
                           std::vector<std::vector<float>>* samples) override;

private:
    bool ValidBank(int bank) const;

    CMapsFileIO_Master* m_layer;
};
