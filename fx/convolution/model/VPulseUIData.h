// The parameter model of one convolution effect instance, bound to its engine and the
// engine's impulse-set file layer: stores and applies parameters, links the input
// levels and the group families, polls the engine for changes, answers the editor's
// queries and moves the effect's whole state in and out as a preset record.
#pragma once

#include <cstdint>
#include <string>

#include "fx/convolution/model/VPulseModelPorts.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VexaPulseData.h"

class CVPulseUIData : public CVexaPulseData
{
public:
    explicit CVPulseUIData(IVpModelEngine* engine);
    ~CVPulseUIData() override;

    void SetValue(int id, const tFXValue& value, uint32_t flags) override;
    void Reset(uint32_t flags) override;
    void Idle(uint32_t flags) override;
    int SelectStartupBank(int32_t* preset, uint32_t notify) override;
    void RefreshFromEngine(uint32_t flags);
    void BindFileManager();
    IVpModelFiles* Files() const { return m_files; }
    IVpModelEngine* Engine() const { return m_engine; }

    // --- Placements
    void SelectPlacement(int placement, uint32_t notify, bool perMic, bool force) override;
    int GetCurrentPlacement() const override;
    int GetDefaultPlacement() override;
    void ApplyBankPlacements(uint32_t notify, bool useDefault);

    // --- The impulse set's answers, with their defaults when no file layer is bound
    int GetMicCount() override;
    int GetPlacementCount() override;
    int GetDefaultWetDry() override;
    bool IsMicEnabled(int mic) override;
    int GetMicGroupOfMic(int mic) override;
    int GetGroupMic(int kind, int group, int side) override;
    bool HasGroupMic(int group, int side) override;
    bool UsesSevenMics() const override { return false; }
    int GetMicChannel(int mic) override;
    int GetChannelMic(int channel) override;
    std::string GetMicGroupName(int group, int kind);
    int GetMicModelCount(bool replacement);

    // --- Groups
    bool IsGroupActive(int group);
    std::string GetGroupMenuText(int group, bool* active, bool* current);
    void ChooseGroup(int group) override;
    void SelectGroup(int group, uint32_t notify) override;
    void SyncGroupHighlight(int group, uint32_t notify);
    int GetFirstActiveGroup();
    int GetCurrentGroup() const override { return m_currentGroup; }
    bool IsMicInCurrentGroup(int mic);

    // --- Input levels: the linkage of master, left and right and the engine syncs
    void InputLevelLinkage(int id, const tFXValue& value, uint32_t flags);
    int SyncInputLevel(int id, uint32_t flags);
    int SyncStereo(int id);
    int SyncTail(int id);

    // --- Banks (the presets of instrument-file and bank-file banks are chosen by the
    // preset commands; a bank load here loads the bank's impulse set)
    int SelectBank(int bank, uint32_t notify, int preset);
    int LoadBank(int bank, uint32_t notify, int arg, int preset);
    int LoadBankImpulses(int bank, uint32_t notify);

    // --- The state record
    // Fills the record with the current setting (name null: the current preset's).
    void SaveState(VPulsePresetRecord* record, const char* presetName, int32_t factoryFlag, bool keepBank);
    // Applies a record (bank -1: the record's own); 0 or 13 with the text in *errorText.
    // A refused record is undone from the setting before it unless noUndo is set.
    int RestoreState(int bank, const VPulsePresetRecord* record, std::string* errorText, bool notify,
                     const char* callerName, const void* instrumentContext, int noUndo, bool keepBank,
                     int bankToKeep);
    // The host's chunk: exactly kPresetRecordSize bytes out; in, a record of a known
    // format whose length fits what the host handed (*length in: bytes supplied; out:
    // bytes consumed).
    int GetStateBlock(void* destination, uint32_t length, bool editorOpen);
    int RestoreStateBlock(const void* record, uint32_t* length, bool editorOpen);
    int RestoreFromRecord(const void* record, uint32_t length, const char* name);

    // The version packed into records this build writes: the module's product version
    // text with each of its first three fields read as hexadecimal; `fallback` when
    // the text is missing or not of that form.
    static uint32_t GeneratingVersion();
    static uint32_t ParseProductVersion(const char* text, uint32_t fallback);

private:
    // Finds and selects the bank a record names; 0, or 13 with the text in *errorText.
    int ResolveRecordBank(const VPulsePresetRecord& record, std::string* errorText, bool notify);
    int LoadRecordImpulses(int bank, const VPulsePresetRecord& record, std::string* errorText, bool notify);
    int EngineToInputMode(int engineMode) const;

    int32_t m_reservedUi = 0;
    IVpModelFiles* m_files = nullptr;
    IVpModelEngine* m_engine;
    int32_t m_rendering = 0;
    int32_t m_selectedInstrument = 0;
    int32_t m_currentGroup = 0;
    // Ids 59 and 60 as Idle last reported them.
    uint8_t m_reportedGrid = 0;
    uint8_t m_reportedMulti = 0;
};
