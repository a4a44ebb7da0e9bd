// The parameter model's engine port bound to the effect's engine object: every call
// goes to the engine operation of the same meaning. The model reaches the engine's
// impulse-map file layer through a file-layer port over it that this binding makes and
// owns; another port may be handed in in its place.
#pragma once

#include <memory>

#include "fx/convolution/model/VPulseModelPorts.h"

class CVpEngDataIO;
class CVpModelFilesBinding;

class CVpModelEngineBinding : public IVpModelEngine
{
public:
    // The engine outlives the binding. `files` null: the port over the engine's own
    // file layer.
    explicit CVpModelEngineBinding(CVpEngDataIO& engine, IVpModelFiles* files = nullptr);
    ~CVpModelEngineBinding();
    CVpModelEngineBinding(const CVpModelEngineBinding&) = delete;
    CVpModelEngineBinding& operator=(const CVpModelEngineBinding&) = delete;

    void SetFileLayer(IVpModelFiles* files) { m_files = files; }
    CVpEngDataIO& Engine() const { return m_engine; }

    void BeginUpdate() override;
    int EndUpdate(bool reload) override;

    int GetPresence(int mic) const override;
    void SetMicSwitch(int mic, int value) override;
    void EnableMic(int mic, bool on, bool reload) override;
    int GetMute(int mic) const override;
    void SetMute(int mic, int value) override;
    int GetGroupValue(int index, int kind) const override;
    void SetGroupValue(int index, int value, bool update, int kind) override;

    int GetMidSide(int group) const override;
    void SetMidSide(int group, int value) override;
    int GetSumToMono(int group) const override;
    void SetSumToMono(int group, int value) override;
    int GetModelSelection(int group, int side) const override;
    void SelectModel(int group, int side, int model) override;
    int GetModelPattern(int group, int side) const override;
    void SetModelPattern(int group, int side, int pattern, bool update) override;
    int GetModelFilter(int group, int side) const override;
    void SetModelFilter(int group, int side, int filter, bool update) override;

    int GetRouting(int mic) const override;
    int SetRouting(int mic, int mask) override;
    void RestoreRouting(int mic, uint32_t mask) override;
    void ToggleRouting(int mic, int bus) override;
    // The effect's buses are the bus channels it was inserted on; the routing matrix
    // has a column for each of them, at most seven.
    int GetFirstEffectBus() const override;
    int GetEffectBusCount() const override;
    int GetRoutingColumns() const override;

    int GetInputMode() const override;
    void SetInputMode(int mode) override;
    int GetStereoWidth() const override;
    void SetStereoWidth(int value) override;
    int GetStereoImage() const override;
    void SetStereoImage(int value) override;
    bool GetBypass() const override;
    void SetBypass(bool on) override;
    bool GetTurbo() const override;
    void SetTurbo(bool on) override;
    int GetCascade() const override;
    void SetCascade(int value, bool stereo) override;
    int GetTailExtension() const override;
    int SetTailExtension(int value, int byUser) override;
    int GetTailExtensionValue(int index) const override;
    void SetTailExtensionValue(int index, int value, int byUser) override;

    int GetMicPlacement(int mic) const override;
    int GetCurrentPlacement() const override;
    void SetCurrentPlacement(int placement) override;
    void MoveMicsToPlacement(uint32_t micMask, int placement) override;
    void SelectPlacementAll(int placement, bool force) override;

    int LoadImpulseSetFile(const char* path) override;
    // The engine's 2,864-byte parameter block; 0 when the destination is smaller.
    uint32_t GetParamBlock(void* destination, uint32_t capacity) const override;
    // Applies a whole parameter block, its controller assignments following the host
    // effect's port and channel; the host's bypass then follows the restored byte.
    void SetParamBlock(const void* block, uint32_t size, const void* instrumentContext) override;
    const void* GetInstrumentContext() const override;

    int GetPatternCount(int engineGroup, int side) const override;
    int GetFilterCount(int engineGroup, int side) const override;
    std::string GetModelAttributeText(int engineGroup, int side, int model, int attribute,
                                      int* code) override;

    int GetInstrumentList(const tVpInstrumentEntry** list) override;
    void AssignController(int index, int kind, int x, int y, const char* name) override;
    // The port handed in, else the one over the engine's file layer (made on first
    // use and kept, so the model's pointer to it stays valid); null while the engine has
    // no file layer.
    IVpModelFiles* GetFileLayer() override;
    void ApplyStoredDefaults() override;

    int ResetLevels(int mode, bool all) override;
    // Rendered from the set the engine's file layer has open.
    int RenderModels(_tagIISFile_* image, bool* built) override;
    int RenderConfiguration(std::string* folder) override;
    int GetLocationMix(int kind, int index, tVpLocationMix* mix) override;

private:
    CVpEngDataIO& m_engine;
    IVpModelFiles* m_files;
    std::unique_ptr<CVpModelFilesBinding> m_engineFiles;
};
