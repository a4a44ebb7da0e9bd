// The instrument editor's model: the current engine instrument, its regions as the
// editor lists them, the selection of regions and dimension regions, the controller
// values that pick the current dimension region, the parameters of the selection read
// from and written into the engine's live records, the waves of the instrument's file,
// and the undo and redo histories. Edits sound at once; nothing here writes the
// instrument file.
//
// One model per editor window, used on its user-interface thread only. The engine is
// reached through IEditInstrument, the window through IEditModelNotifier.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instfile/InstrParamIds.h"
#include "ui/instedit/model/EditInstrument.h"
#include "ui/instedit/model/UndoRecord.h"

constexpr int kEditMaxRegions = 128;
constexpr int kEditMaxDimRegions = 256;
constexpr int kEditControllerCount = 138; // MIDI controllers 0..127, dimension types 128..137
constexpr int kHistoryLimit = 99;

// Special dimension types.
enum : int
{
    kDimTypeStereo = 128,
    kDimTypeVelocity = 130,
    kDimTypeKeyboard = 133,
};

class CInstrWave;

// What the wave views show of the current wave; the defaults stand when there is none.
struct tEditWaveInfo
{
    const uint8_t* data = nullptr; // sample bytes; none for a packed wave
    uint32_t frames = 44100;
    bool stereo = false;
    bool packed = false;
    uint32_t sampleRate = 44100;
    int bitsPerSample = 0;
    int wave = -1;
    std::string name;
};

class CEditModel
{
public:
    CEditModel();
    ~CEditModel();
    CEditModel(const CEditModel&) = delete;
    CEditModel& operator=(const CEditModel&) = delete;

    void SetNotifier(IEditModelNotifier* notifier) { m_notifier = notifier; }
    // Called before the instrument, the history or the selection changes (region,
    // dimension-region and controller values, modes, follow key), so that a view writes
    // the edits it still holds back onto the instrument, history and zones they belong to.
    void SetPendingEditWriter(std::function<void()> writer) { m_pendingEditWriter = std::move(writer); }

    // Lifecycle and instrument.
    void SetInstrument(IEditInstrument* instrument, bool keepFile = false);
    void Reset();
    void LoadInstrumentFile();
    IEditInstrument* GetInstrument() const { return m_instrument; }
    int GetPortIndex() const { return m_portIndex; }
    int GetChannel() const { return m_channel; }
    int GetStackMember() const { return m_stackMember; }
    const std::string& GetInstrumentName() const { return m_instrumentName; }

    // Modes.
    bool SetSelectMode(int mode);   // 1 all regions, 0 the selected ones
    bool SetSelectScope(int scope); // 4 all splits, 3 stereo pairs, 2 the selected splits
    bool SetChangeMode(int mode);   // 1 relative, 0 absolute, 2 proportional
    void SetFollowKey(bool on);
    int GetSelectMode() const { return m_regionMode; }
    int GetSelectScope() const { return m_splitScope; }
    int GetChangeMode() const { return m_changeMode; }
    bool GetFollowKey() const { return m_followKey != 0; }

    // Regions and their selection.
    int GetRegionCount() const { return m_regionCount; }
    int GetCurrentRegion() const { return m_currentRegion; }
    void SelectRegion(int index);
    void SetRegionSelected(int index, bool on);
    void ClearRegionSelection();
    bool IsRegionSelected(int index) const;
    int FindRegionForKey(int key) const;
    int GetRegionLowKey(int index) const;
    int GetRegionHighKey(int index) const;
    int GetRegionKey(int index) const;
    bool HasSameLayout(int region) const;

    // Dimension regions of the current region and their selection.
    void SetDimRegionSelected(int index, bool on);
    void SetDimRegionSelection(const std::bitset<256>& selection);
    const std::bitset<256>& GetDimRegionSelection() const { return m_dimRegionSelection; }
    const std::bitset<128>& GetRegionSelection() const { return m_regionSelection; }
    void ResetDimRegionSelection();
    bool IsDimRegionInScope(int index) const;
    int GetStereoPartner(int index) const;

    // Dimensions (of the current region unless a region is given; -1 the current).
    tRegionRecord* GetRegionRecord(int region = -1) const;
    int GetDimRegionCount(int region = -1) const;
    int GetDimensionType(int slot) const;
    int GetDimensionMask(int slot) const;
    int GetDimensionShift(int slot) const;
    int FindDimension(int type) const;
    int GetMaxDimensions() const;
    void SetDimensionType(int slot, int type);
    int GetZoneUpper(int region, int slot, int dimRegion) const;
    // Per zone {upper << 8 | lower}, at most `capacity` words; the number written.
    int GetZoneTable(int slot, uint16_t* words, int capacity, int region = -1) const;
    int FindZone(int slot, int value) const;
    int GetZoneValue(int slot, int zone) const;
    int GetCurrentZone(int type) const;
    std::string GetDimensionName(int slot) const;
    std::string GetZoneName(int slot, int zone = -1) const;
    int GetCurrentDimRegion() const;
    int GetDimensionControllerValue(int slot, bool force) const;

    // Controller values: the editor's own, or with follow key (or force) what the port
    // and the keyboard say. -1 when unknown.
    int GetControllerValue(int controller, bool force) const;
    void SetControllerValue(int controller, int value);
    // Ends the note a Keyboard dimension value sounded, if one still sounds: the note-on
    // of SetControllerValue lasts until this, the next Keyboard value or an instrument
    // change.
    void ReleaseKeyboardNote();
    int GetSoundingKey() const { return m_soundingKey; }
    void SetLastVelocity(int velocity);
    int GetPlayedKey() const;
    int GetKeyDimLow() const;
    int GetKeyDimHigh() const;

    // Parameters.
    double GetDimRegionParam(int id, tDimRegionRecord* dimRegion) const;
    int SetDimRegionParam(int id, double value, tDimRegionRecord* dimRegion);
    double GetInstrumentParam(int id) const;
    void SetInstrumentParam(int id, double value);
    double GetParamValue(int id) const;
    // Applies an edit to the selection; the caller records the undo entry first.
    void SetParamValue(int id, double value);
    static bool IsRelativeParam(int id);

    // Waves of the instrument's file.
    int GetWaveCount() const { return m_waveCount; }
    int GetRegionWave(int region, int dimRegion) const;
    int GetCurrentWave() const;
    // The current wave, read on first use (from the instrument or extension file, or the
    // wave file named for the region's low key); showing another wave first frees the
    // data of the one shown before. False, with the defaults, without a current wave or
    // when it cannot be read.
    bool GetWaveInfo(tEditWaveInfo* info);
    // Decodes the shown wave when it is packed: 1, or 0 when there is nothing to decode.
    // The model is the decode's progress context: each step it reports goes to the
    // decode progress watcher (percent 0 to 100).
    int DecodeDisplayedWave();
    void SetDecodeProgressWatcher(std::function<void(int)> watcher) { m_decodeProgress = std::move(watcher); }
    // The shown wave's frames (a packed wave's as it decodes, before the decode too); 0
    // without a shown wave.
    uint32_t GetDisplayedWaveFrames() const;
    int GetDisplayedWave() const { return m_displayedWave; }

    // Undo and redo.
    // Records the parameter's current values over the selection as the newest undo
    // entry and empties the redo history; the entry stays the model's.
    const CUndoRecord* CreateUndoRecord(int id);
    // The same record without pushing it.
    std::unique_ptr<CUndoRecord> MakeUndoRecord(int id);
    void AppendUndoRecord(int id);
    int Undo();
    int Redo();
    void PushUndo(std::unique_ptr<CUndoRecord> chain);
    void PushRedo(std::unique_ptr<CUndoRecord> chain);
    void ClearUndo();
    void ClearRedo();
    int GetUndoCount() const { return int(m_undo.size()); }
    int GetRedoCount() const { return int(m_redo.size()); }
    const CUndoRecord* GetUndoEntry(int n) const;
    const CUndoRecord* GetRedoEntry(int n) const;
    // Applies one record; answers the record that undoes it.
    std::unique_ptr<CUndoRecord> ApplyUndoRecord(const CUndoRecord& record);
    // Set when a history entry was applied; the dimensions editor reads and clears it.
    bool restoredFromHistory = false;

    void NotifyHistoryChanged(bool sendSelection);

private:
    friend class CUndoRecord;

    // Applying a record: the controller values, modes and selection it was taken under,
    // then its values.
    void RestoreRecordState(const CUndoRecord& record);
    void WritePendingEdits() const;
    // Every change of what an edit applies to passes here first: the edits a view still
    // holds back are written under the selection they were made in.
    void BeforeSelectionChange(bool changes) const
    {
        if (changes)
            WritePendingEdits();
    }
    // The Keyboard zone of an undo entry, chosen without the note-on that a Keyboard
    // value sends otherwise.
    void SelectKeyboardZone(int value);
    void WriteRecordValues(const CUndoRecord& record);
    void ApplyToRegion(int id, double value, int region, int* position);
    void ApplyToWaveUsers(int id, double value, int region, int wave);
    void CopyAcrossKeyRange(int region, int id);
    // The dimension regions of a region's low key; their number.
    int DimRegionsOf(int region, tDimRegionRecord** array) const;
    bool IsWaveUser(int region, int dimRegion, int wave) const;
    CInstrWave* ReadWave(int wave);
    void FreeWaves();
    void BuildFileRegions();
    void BuildWaveFileRegions();
    void AddRegion(int low, int high);
    static const CUndoRecord* Entry(const std::deque<std::unique_ptr<CUndoRecord>>& queue, int n);
    static void Push(std::deque<std::unique_ptr<CUndoRecord>>& queue, std::unique_ptr<CUndoRecord> chain);

    IEditInstrument* m_instrument = nullptr;
    IEditModelNotifier* m_notifier = nullptr;
    std::function<void()> m_pendingEditWriter;
    std::function<void(int)> m_decodeProgress;
    const uint8_t* m_portControllers = nullptr;
    const uint8_t* m_keyVelocities = nullptr;
    const uint8_t* m_keyEvents = nullptr;
    uint8_t m_controllerValues[kEditControllerCount + 1]; // and the last keyboard velocity
    bool m_fileLoaded = false;
    std::string m_instrumentName;
    std::vector<std::vector<std::string>> m_dimensionNames;
    std::vector<std::vector<std::vector<std::string>>> m_zoneNames;
    uint8_t m_regionKeys[kEditMaxRegions][2] = {};
    int m_regionCount = 0;
    std::bitset<128> m_regionSelection;
    std::bitset<256> m_dimRegionSelection;
    int m_currentRegion = -1;
    int m_regionMode = 1;
    int m_splitScope = 4;
    int m_changeMode = 1;
    int m_followKey = 0;
    int m_portIndex = -1;
    int m_channel = -1;
    int m_stackMember = 0;
    int m_soundingKey = -1; // the key a Keyboard dimension value holds down, -1 none
    int m_waveCount = 0;
    std::vector<int32_t> m_regionWaves[kEditMaxRegions];
    std::vector<std::unique_ptr<CInstrWave>> m_waves;
    std::vector<tEditFileData::tWavePlace> m_wavePlaces;
    std::string m_filePath;
    std::vector<std::string> m_extensionFiles;
    int m_displayedWave = -1;
    std::deque<std::unique_ptr<CUndoRecord>> m_undo;
    std::deque<std::unique_ptr<CUndoRecord>> m_redo;
};
