// The parameter model of one convolution effect instance, bound to its engine and the
// engine's impulse-set file layer: stores and applies parameters, links the input
// levels and the group families, polls the engine for changes, answers the editor's
// queries and moves the effect's whole state in and out as a preset record.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/model/VPulseModelPorts.h"
#include "fx/convolution/model/VPulsePresetRecord.h"
#include "fx/convolution/model/VpModelUi.h"
#include "fx/convolution/model/VexaPulseData.h"
#include "fx/convolution/model/VpRenderBus.h"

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
    // Binds the file layer the engine made when it was bound to its instrument (once:
    // a model that has a layer keeps it), applies the user's stored defaults and loads
    // the first bank: the instrument's own impulse set when both the instrument and its
    // path are given, else the user's default bank. Afterwards the next Idle reports the
    // current bank and the placements of microphones 0 and 1 again, whatever they are.
    // 0.
    int AttachFileManager(const void* instrument, const char* path);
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

    // --- Names and images for the editor ("??" without a file layer)
    std::wstring GetMicName(int mic, int kind);
    std::wstring GetPlacementName(int placement, int kind);
    std::wstring GetMicGroupNameWide(int group, int kind);
    std::wstring GetGroupMicLabel(int group, int side, int part);
    std::wstring GetImageSource(int kind, const uint8_t** data, uint32_t* size, bool* present);
    std::wstring GetPlacementSetName() { return GetPlacementName(-1, 1); }
    std::wstring GetCurrentPlacementName() { return GetPlacementName(GetCurrentPlacement(), 1); }
    int GetPresetCount();
    int GetMicGroupCount();
    int GetMicGroupType(int group);
    std::string GetMicModelName(int model, bool replacement);
    bool HasImpulseSetHelp();

    // --- Instruments on the effect's channels
    int GetInstrumentList(const tVpInstrumentEntry** list);
    // Form 0 the name, 1 the file name, 2 the path; "ch%d,%d : " first with channels.
    std::string GetInstrumentText(int index, int form, bool withChannels);

    // --- Microphone model patterns and filters of a group side (0 original, 1
    // replacement): counts, and names and pictures with their codes (99 invalid; 6 a
    // pattern's and 7 a filter's own text).
    int GetPatternCount(int group, int side);
    int GetFilterCount(int group, int side);
    std::string GetPatternName(int group, int side, int model, int* code);
    std::wstring GetPatternPicture(int group, int side, int model, int* code);
    std::string GetFilterName(int group, int side, int model, int* code);
    std::wstring GetFilterPicture(int group, int side, int model, int* code);

    // --- The file menu's entries and which of them apply to the current bank
    static constexpr int kFileChoices = 27;
    int GetNumFileChoices() const { return kFileChoices; }
    // The entry's text ("" outside the table); *enabled when asked.
    std::string GetFileChoice(int index, bool* enabled);
    static int GetFileChoiceCommand(int index);

    // --- Controller assignment of a named parameter
    void OnControlRightClick(int id, int x, int y);

    // --- The bank list and the default bank
    int RefreshBankList(int type, int flag);
    std::string GetBankFileName(int bank);
    std::string GetBankText(int bank, int form);
    void SetCurrentBankAsDefault(int bank);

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

    // --- Impulse-set tools of the file menu. The outside editing library is looked for
    // in the tool folder (the effect's own folder unless set).
    void SetToolFolder(const std::string& folder) { m_toolFolder = folder; }
    std::string ToolFolder() const;
    void EditCurrentBank();
    void EncodeContextToIIS();
    void ToggleTurbo();
    // Opens the current set's help file with the shell. A help file in a format that
    // can run commands (compiled help, help scripts, web pages) comes from inside an
    // impulse set, so the user is asked before it is opened.
    void ShowImpulseSetHelp();
    // How files are opened with the shell: the shell's result (above 32 on success).
    using PFN_SHELL_OPEN = intptr_t (*)(const char* path);
    void SetShellOpen(PFN_SHELL_OPEN open) { m_shellOpen = open; }
    // Brings a record (single), or every preset of the current bank file and then the
    // record, in line with the impulse set at `path`: its counts, which microphones it
    // has, and a slot for each microphone that had none. 0, or the file layer's code.
    int AdaptPresetsToImpulseSet(VPulsePresetRecord* record, const std::string& path, bool single);
    // Command 18: the outside library edits the current set. When it wrote a set under
    // another name the user chooses: the new set with default settings (Yes), the new
    // set with the last settings (No), or the old set with the last settings (Cancel;
    // the new file stays where the library wrote it). An INI set is refused. 0.
    int EditCurrentImpulseSet();

    // --- Rendering the configuration. The engine renders what plays into its render
    // folder (named in *folder when given); from there a set of one source placement is
    // made (command 27), or the microphones are mixed the way the host's mixer routes
    // them into one file "enc<n>.pcm" of raw little-endian floats per output n, from
    // which a set with one microphone per output is made (command 28). Results: 0, 13
    // without an engine or file layer or when nothing could be made, 1223 when the user
    // cancelled, or the file layer's code; RenderStationOutputs answers the number of
    // output files written.
    int RenderSingleSource(bool noDialog, std::string* folder);
    int RenderStationOutputs(std::string* folder);
    int RenderImpulseSetToStationOuts();
    // Mixes a bus's samples into the targets it plays into, and those on towards the
    // outputs; 0, or 13 for a bus without an index or a target that could not be made.
    int MixInto(tVpRenderBus* bus);
    // The targets of the even and odd side of the pair a bus plays into, found in the
    // mix list or made there; 0 or 13.
    int FindOrCreateOutputBuffers(const tVpRenderBus* bus, tVpRenderBus** even, tVpRenderBus** odd);

    // --- File commands of the file menu, drops and the default bank. Dialogs go
    // through the installed UI (none: every dialog is cancelled). Results: 0, 13 without
    // a file layer or on failure, 1207 when the current bank cannot take a preset, 1223
    // when the user cancelled, or the file layer's code.
    void SetUi(IVpModelUi* ui) { m_ui = ui; }
    int DoFileChoice(int row);
    // A path as the display settings show it (with the file name kept whole, or not).
    std::string ShortenPath(const std::string& path, bool withFileName);
    // Selects the bank that `path` names, or the user's default bank (by path, then
    // display name, then impulse-set title); an unlisted file's folder is added to the
    // bank search once.
    void LoadDefaultBank(const std::string& path, bool noFolderAdding);
    // Kind 1 a preset file, 0 a bank file; a path that is not a full path or names no
    // file asks the user.
    int OpenPresetOrBank(int kind, const std::string& path);
    int ImportPreset(int kind, const std::string& path);
    // Loads preset n of the current bank and applies it; 0 when the bank has no presets
    // of its own.
    int SetPreset(int preset, uint32_t notify, int noUndo);
    // Display texts: the current impulse set (kind 1 its title, 2 its file name, else
    // its shortened path) and a preset (kind 2 its shortened path, else its name).
    std::string GetImpulseSetTitle(int kind);
    std::string GetPresetName(int preset, int kind);
    // The instrument whose impulses the acoustic space panel offers.
    int GetSelectedInstrument() const { return m_selectedInstrument; }
    void SetSelectedInstrument(int index) { m_selectedInstrument = index; }
    // Deletes the current preset of the current bank and loads the preset that is
    // current then; the file layer's code when it refused.
    int DeleteCurrentPreset(uint32_t notify);
    // The current bank as bank-file bytes with the current setting as its current
    // preset (option -1 taken as 1; 2 appends it); the file layer's code (122 with
    // *size the size needed when the destination is too small).
    int SavePresetToBank(void* destination, uint32_t* size, int option);
    // Selects the instrument's current impulse set as the bank, or tells the user that
    // the instrument file has none.
    void LoadInstrumentBank();
    // A microphone-model set file that a preset names but that is missing (kind 2 the
    // original, 3 the replacement models) is looked for by its file name among the set
    // files of the search path: 0 when the path names a file (then or after exactly one
    // match replaced it), 1168 for no match or several.
    int ApplyPresetMicModels(std::string* path, int kind, int filter, int group);
    int SavePresetAsNew() { return SaveNamedPreset(true); }
    int OverwritePreset() { return SaveNamedPreset(false); }
    // Kind 0 a bank file (option 2: the impulse set goes with the bank to its new
    // folder), 1 a preset file.
    int SaveToFile(int kind, const std::string& path, int option);
    // The outside library makes or edits an impulse set from `context` (a wave file or
    // nothing) and the result becomes the current bank; 1223 when it wrote nothing.
    int EditContext(const char* context);
    // A set the outside library made becomes the current bank, started from nominal
    // levels: every microphone it has switched off and unmuted, seven-channel input,
    // the nominal placement, no pattern or filter on any group.
    void ApplyContextFile(const std::string& path);
    int ImportWaveData(const std::string& path);
    // Command 16: what the current preset record says about itself, in a message box.
    void ShowAboutPreset();
    std::string AboutPresetText();
    // Whether the microphones sit on more than one source placement; *first (when given)
    // receives the first placement found, 0-based, or -2 when no microphone has one.
    bool IsMultiPlacement(int* first);
    // Command 29: the configuration of one source placement encoded into an instrument
    // file by the outside library. A configuration of several placements is refused with
    // a message; an INI set is not encoded.
    int EncodeToInstrumentPreset();
    // Hands a record and a set image (or a set's path as target) to the outside
    // encoder with the selected instrument's path when that names a file; 0.
    int LaunchEncode2Vxa(const VPulsePresetRecord* record, const char* target, _tagIISFile_* image);
    // A bus tap of the render to the mixer's buses (source kinds 0 to 3; false and
    // nothing filled above): the given values, then where the host's mixer plays and
    // pans the bus. ResolveRenderBus answers 0, or 13 when the mixer answered the bus's
    // query for another kind of strip than the effect's (or there is no engine).
    bool CreateRenderBus(tVpRenderBus* bus, int sourceKind, int channel, int panKind, int busIndex,
                         float* samples, int count, int32_t value);
    int ResolveRenderBus(tVpRenderBus* bus);
    // Files dropped on the editor, in order until one is taken; 1 when the drop was
    // looked at, 0 when the current bank takes no drops.
    int OnDropFiles(HDROP drop);
    int HandleDroppedFiles(const std::vector<std::string>& paths);
    bool HandleDroppedFile(const std::string& path);

    // The version packed into records this build writes: the module's product version
    // text with each of its first three fields read as hexadecimal; `fallback` when
    // the text is missing or not of that form.
    static uint32_t GeneratingVersion();
    static uint32_t ParseProductVersion(const char* text, uint32_t fallback);

private:
    // The levels back to their nominal settings while the engine is held (the caller's
    // hold ends here): `restore` puts back what the caller keeps, then the nominal
    // placement is selected, every group's patterns and filters cleared and its models
    // applied again.
    void RunNominalReset(int mode, bool all, const std::function<void()>& restore);
    // The wet/dry shares of the eight channels and the input levels the engine holds,
    // kept across a nominal reset and put back (the input levels through their linkage).
    struct tKeptLevels
    {
        int wetDry[8];
        int left;
        int right;
    };
    tKeptLevels KeepLevels() const;
    void PutBackLevels(const tKeptLevels& kept);
    // A rendered set of one placement at `path` becomes the current bank, started from
    // nominal levels with the kept levels, its placement selected, no microphone model
    // anywhere. stationMics -1: every microphone that is off is switched on; else the
    // startup preset is selected and the first stationMics microphones are on, the rest
    // off. False when there is no file at `path` or it cannot be listed.
    bool LoadRenderedSet(const std::string& path, const tKeptLevels& kept, int stationMics);
    // The recursion of MixInto, refused past a depth no routing of the host reaches.
    int MixIntoAt(tVpRenderBus* bus, int depth);
    // Writes each output target of the mix list as a file of the folder; the count.
    int WriteStationFiles(const std::string& folder);
    int SaveNamedPreset(bool asNew);
    // Opens the file as the bank and lists it (once); its index, or -1.
    int OpenListedBank(const std::string& path);
    bool ChooseFile(bool save, const char* title, const char* filter, const char* extension,
                    std::string* path);
    bool EditPresetName(int mode, std::string* name, int32_t* factory);
    // Selects listed bank n and loads it.
    void SelectDefaultBank(int bank);
    // Finds and selects the bank a record names; 0, or 13 with the text in *errorText.
    int ResolveRecordBank(const VPulsePresetRecord& record, std::string* errorText, bool notify);
    // A record written by an older version names no bank of an instrument file: the bank
    // whose first preset has its counts, asked of the user when several have.
    void ChooseOldFormatBank(const VPulsePresetRecord& record, bool notify);
    int LoadRecordImpulses(int bank, const VPulsePresetRecord& record, std::string* errorText, bool notify);
    int EngineToInputMode(int engineMode) const;
    // The master input level and the extended ceiling from the left and right levels.
    void DeriveInputMaster();

    int32_t m_reservedUi = 0;
    IVpModelFiles* m_files = nullptr;
    IVpModelEngine* m_engine;
    int32_t m_rendering = 0;
    int32_t m_selectedInstrument = 0;
    int32_t m_currentGroup = 0;
    // Ids 59 and 60 as Idle last reported them.
    uint8_t m_reportedGrid = 0;
    uint8_t m_reportedMulti = 0;
    std::string m_toolFolder;
    PFN_SHELL_OPEN m_shellOpen = nullptr;
    IVpModelUi* m_ui = nullptr;
    // The targets of one station render, emptied when it ends.
    std::vector<std::unique_ptr<tVpMixTarget>> m_mixList;
};
