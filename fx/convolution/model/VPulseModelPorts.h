// What the convolution effect's parameter model asks of the engine and of the
// impulse-set file layer. The model talks to both through these narrow interfaces so
// that it can be driven and tested without a running engine; the effect binds them to
// its engine object and the engine's file layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The instrument entries (tVpInstrumentEntry) the engine lists.
#include "fx/convolution/engine/VpHostServices.h"

struct _tagIISFile_;

// Switch values the engine speaks: 127 on, 0 off; presence 128 marks a microphone the
// impulse set does not have.
constexpr int kVpSwitchOn = 127;
constexpr int kVpSwitchOff = 0;
constexpr int kVpPresenceAbsent = 128;
// A group side without a microphone model, as the engine answers its selection.
constexpr int kVpModelNone = 255;
// The engine's index for the effect's summed output (the master group).
constexpr int kVpMasterChannel = 7;

class IVpModelFiles;

// What an impulse set holds, read by a file layer of its own: its placement and
// microphone counts, and each microphone's group (-1 none) and member in the group.
struct tVpSetShape
{
    int placements = 0;
    int mics = 0;
    int group[7] = {-1, -1, -1, -1, -1, -1, -1};
    int member[7] = {};
};

// Where a strip of the host's mixer plays and how it is panned, as the engine's location
// query answers it: the pan-link mode, the positions and levels of the strip and its
// partner in percent (-1 unknown) and the channels it plays.
struct tVpLocationMix
{
    int mode = -1;
    float position[2] = {-1.0f, -1.0f};
    float level[2] = {-1.0f, -1.0f};
    int channel[2] = {-1, -1};
    int channelClass = -1;
};

class IVpModelEngine
{
public:
    // --- Holds: updates are postponed while held; the last release with reload set
    // reloads every impulse.
    virtual void BeginUpdate() = 0;
    virtual int EndUpdate(bool reload) = 0;

    // --- Microphones (0 to 6; channel 7 stands for all of them where a call says so)
    virtual int GetPresence(int mic) const = 0;        // 0 off, 127 on, 128 absent
    virtual void SetMicSwitch(int mic, int value) = 0; // on switch, absent microphones stay absent
    virtual void EnableMic(int mic, bool on, bool reload) = 0;
    virtual int GetMute(int mic) const = 0;
    virtual void SetMute(int mic, int value) = 0;
    // Kinds 0 level, 1 perspective, 2 pre-delay, 3 wet/dry (index mic 0 to 6, 7 all) and
    // 4 input levels (index 0 left, 1 right, 7 master).
    virtual int GetGroupValue(int index, int kind) const = 0;
    virtual void SetGroupValue(int index, int value, bool update, int kind) = 0;

    // --- Per engine group (0 front, 1 wide, 2 surround, 3 centre)
    virtual int GetMidSide(int group) const = 0;
    virtual void SetMidSide(int group, int value) = 0;
    virtual int GetSumToMono(int group) const = 0;
    virtual void SetSumToMono(int group, int value) = 0;
    // Side 0 the original model, 1 the replacement model.
    virtual int GetModelSelection(int group, int side) const = 0;
    virtual void SelectModel(int group, int side, int model) = 0;
    virtual int GetModelPattern(int group, int side) const = 0;
    virtual void SetModelPattern(int group, int side, int pattern, bool update) = 0;
    virtual int GetModelFilter(int group, int side) const = 0;
    virtual void SetModelFilter(int group, int side, int filter, bool update) = 0;

    // --- Routing: the bit mask of effect buses a microphone feeds
    virtual int GetRouting(int mic) const = 0;
    virtual int SetRouting(int mic, int mask) = 0;
    // A saved mask put back as the engine had it (see CVpEngDataIO::RestoreRouting).
    virtual void RestoreRouting(int mic, uint32_t mask) = 0;
    virtual void ToggleRouting(int mic, int bus) = 0;
    virtual int GetFirstEffectBus() const = 0;
    virtual int GetEffectBusCount() const = 0;
    virtual int GetRoutingColumns() const = 0;

    // --- Input and output set-up
    virtual int GetInputMode() const = 0; // 0 simulated stereo, 1 stereo, 2 seven channels
    virtual void SetInputMode(int mode) = 0;
    virtual int GetStereoWidth() const = 0;
    virtual void SetStereoWidth(int value) = 0;
    virtual int GetStereoImage() const = 0;
    virtual void SetStereoImage(int value) = 0;
    virtual bool GetBypass() const = 0;
    virtual void SetBypass(bool on) = 0;
    virtual bool GetTurbo() const = 0;
    virtual void SetTurbo(bool on) = 0;
    virtual int GetCascade() const = 0;
    virtual void SetCascade(int value, bool stereo) = 0;
    // The tail extension switch (answers the switch afterwards; byUser 1 marks it as set
    // by the user, -1 clears that mark) and its values 0 overlap, 1 level, 2 cutoff.
    virtual int GetTailExtension() const = 0;
    virtual int SetTailExtension(int value, int byUser) = 0;
    virtual int GetTailExtensionValue(int index) const = 0;
    virtual void SetTailExtensionValue(int index, int value, int byUser) = 0;

    // --- Placements (1-based in the engine, 0 none)
    virtual int GetMicPlacement(int mic) const = 0;
    virtual int GetCurrentPlacement() const = 0;
    virtual void SetCurrentPlacement(int placement) = 0;
    virtual void MoveMicsToPlacement(uint32_t micMask, int placement) = 0;
    virtual void SelectPlacementAll(int placement, bool force) = 0;

    // --- Impulse sets and the parameter block
    virtual int LoadImpulseSetFile(const char* path) = 0;
    // The engine's parameter block: copied out (its size, 0 when the engine has none)
    // and taken back (a block whose size is not the engine's is ignored).
    virtual uint32_t GetParamBlock(void* destination, uint32_t capacity) const = 0;
    virtual void SetParamBlock(const void* block, uint32_t size, const void* instrumentContext) = 0;
    virtual const void* GetInstrumentContext() const = 0;

    // --- Microphone models as the engine mirrors them from the file layer: the pattern
    // and filter counts of a group side's model, and an attribute text (4 pattern name,
    // 5 pattern picture, 9 filter name, 10 filter picture) with its code; model -1 the
    // model in use. Groups are the engine's kind index here (0 to 3, 5 the master).
    virtual int GetPatternCount(int engineGroup, int side) const = 0;
    virtual int GetFilterCount(int engineGroup, int side) const = 0;
    virtual std::string GetModelAttributeText(int engineGroup, int side, int model, int attribute,
                                              int* code) = 0;

    // --- The instruments on the channels the effect serves (the list is replaced on
    // every call); their count.
    virtual int GetInstrumentList(const tVpInstrumentEntry** list) = 0;

    // --- Host controller assignment of a named parameter at a screen position
    virtual void AssignController(int index, int kind, int x, int y, const char* name) = 0;

    virtual IVpModelFiles* GetFileLayer() = 0;
    // The user's stored start-up defaults (the processing mode among them) applied to a
    // freshly bound engine, before its first bank loads.
    virtual void ApplyStoredDefaults() = 0;

    // --- Rendering and encoding
    // The levels reset to their nominal settings (mode 0 for a render, 1 for a new
    // context; `all` resets every value); the nominal placement, 1-based.
    virtual int ResetLevels(int mode, bool all) = 0;
    // The microphone models rendered into a set of one placement of the current set:
    // 0 when no group uses a model (nothing rendered); 1 otherwise, with *image filled
    // and *built set when the set could be made.
    virtual int RenderModels(_tagIISFile_* image, bool* built) = 0;
    // The configuration that plays rendered into the engine's render folder (named in
    // *folder): the impulse header as "enc.pcm" and each microphone that is on as
    // "enc<m>.pcm" of raw floats, without a header. 0, or 13 when the engine has no set.
    virtual int RenderConfiguration(std::string* folder) = 0;
    // The location query (kinds 1 the effect's strip, 2 a mixer input strip, 3 a hardware
    // output pair, 4 nothing but the kind): the strip's kind word, -1 without a host strip.
    virtual int GetLocationMix(int kind, int index, tVpLocationMix* mix) = 0;

protected:
    ~IVpModelEngine() = default;
};

// The impulse-set file layer's answers the model relays to the editor and uses for its
// groups, placements, banks and presets.
class IVpModelFiles
{
public:
    virtual int GetMicCount() = 0;
    virtual int GetPlacementCount() = 0;
    virtual std::string GetMicText(int mic, int kind) = 0;
    virtual std::string GetPlacementText(int placement, int kind) = 0;
    virtual int GetDefaultPlacement() = 0; // -1 when the set names none
    virtual int GetWetDryPercent() = 0;

    // Microphone groups of the set: the group of a microphone, the count, a group's type
    // and name, and its member microphone for a side (0 left or centre, 1 right).
    virtual int GetMicGroupOfMic(int mic) = 0;
    virtual int GetMicGroupCount() = 0;
    virtual int GetMicGroupType(int group) = 0;
    virtual std::string GetMicGroupName(int group, int kind) = 0;
    virtual int GetGroupMic(int kind, int group, int side) = 0;
    virtual std::string GetGroupMicLabel(int group, int side, int part) = 0;
    virtual bool HasGroupMic(int group, int side) = 0;
    // The channel of a microphone and the microphone on a channel; -1 for none.
    virtual int GetMicChannel(int mic) = 0;
    virtual int GetChannelMic(int channel) = 0;

    // Positions in the placement area of the editor (x, y in pixels); false when the
    // set has no position for it.
    virtual bool GetPlacementPosition(int placement, float* x, float* y) = 0;
    virtual bool GetMicPosition(int mic, float* x, float* y) = 0;
    // Whether the set shows a grid over its placements.
    virtual bool GetGridShown() = 0;
    // The image of a kind (-3 placement background, -2 grid, -1 preset picture, 0 and
    // up a placement's picture): its file name, or its bytes inside the set (data and
    // size non-zero); *present whether the set has it.
    virtual std::string GetImageSource(int kind, const uint8_t** data, uint32_t* size, bool* present) = 0;
    virtual bool HasHelpFile() = 0;
    // The current set's help file, written out to a file when the set holds it; false
    // when the set has none.
    virtual bool GetHelpFile(std::string* path) = 0;

    // --- Microphone models (replacement false: original models)
    virtual int GetMicModelCount(bool replacement) = 0;
    virtual std::string GetMicModelName(int model, bool replacement) = 0;
    // The model-set file of a model by its global index, and its number inside it.
    virtual std::string GetMicModelFile(int model, bool replacement, int* number) = 0;
    // The global index of model `number` of a model-set file; 0 when it is not found.
    virtual int FindMicModel(const std::string& file, int number, bool replacement) = 0;

    // --- Banks, presets and the impulse set in use
    virtual int GetCurrentBank() = 0;
    virtual int GetCurrentPreset() = 0;
    virtual int GetPresetCount() = 0;
    virtual std::string GetPresetName(int preset) = 0;
    virtual std::string GetBankPath(int bank) = 0;
    virtual std::string GetBankDisplayName(int bank) = 0;
    virtual int GetBankKind(int bank) = 0; // 0 INI set, 1 IIS set, 2 instrument file, 3 bank file
    virtual int SelectBank(int bank) = 0;
    virtual int GetBankCount() = 0;
    // The bank list rebuilt (mode 0 when empty or changed, 2 searching again, 3 with
    // the configuration dialog); its count.
    virtual int RefreshBankList(int mode, int type, int flag) = 0;
    // The title of a bank's impulse set.
    virtual std::string GetBankTitle(int bank) = 0;
    // Adds an existing file to the bank list; its index, or -1.
    virtual int AddBankFile(const std::string& path) = 0;
    // Finds the impulse-set file a record names: 0 when found or matched once (the
    // layer's impulse path then names it); 13 with the text for the user, the number of
    // matches and the first match or the candidate not found.
    virtual int ResolveImpulseFile(const void* record, const std::string& bankPath, std::string* message,
                                   int* matches, std::string* path) = 0;
    virtual std::string GetBankImpulsePath(int bank) = 0;
    virtual int OpenPlacementSets(const std::string& path) = 0;
    virtual std::string GetImpulsePath() = 0;
    // Closes the open bank and opens the file as the bank; 0 when it was accepted.
    virtual int OpenBank(const std::string& path) = 0;
    // An IIS image, in memory, of the impulse set at `setPath`, to be written as
    // `iisPath`; 0, or the layer's code. The image's buffers are released with
    // ReleaseImpulseSetImage (which zeroes it).
    virtual int MakeImpulseSetImage(const std::string& setPath, const std::string& iisPath,
                                    _tagIISFile_* image) = 0;
    virtual void ReleaseImpulseSetImage(_tagIISFile_* image) = 0;
    // The shape of the set (or bank) at `path`, opened apart from the current one; 0 or
    // the layer's code.
    virtual int ReadSetShape(const std::string& path, tVpSetShape* shape) = 0;
    // Preset `preset` of listed bank `bank`, read (checked) from the bank's own file or
    // set, whatever bank is current.
    virtual int GetBankPreset(int bank, int preset, void* record) = 0;
    // Preset `index` of a bank file, read (checked) and written back in place.
    virtual int ReadBankFilePreset(const std::string& path, int index, void* record) = 0;
    virtual int WriteBankFilePreset(const std::string& path, int index, const void* record) = 0;
    // The record the groups restore from, set and copied out.
    virtual void SetCurrentRecord(const void* record) = 0;
    virtual void GetCurrentRecord(void* record) = 0;

    // --- Preset and bank files of the file commands (records of the state record's size)
    // The preset of a preset file, read and checked; 0 or the layer's code.
    virtual int LoadPresetFile(const std::string& path, void* record) = 0;
    // A preset file, or a bank file of this one preset, written whole over any file there.
    virtual int SavePresetFile(const std::string& path, const void* record) = 0;
    virtual int SaveBankFile(const std::string& path, const void* record) = 0;
    // Adds the record to the open bank file (made current when `select`), or replaces the
    // current preset with it; 0 or the layer's code.
    virtual int AppendPreset(const void* record, bool select) = 0;
    virtual int UpdateCurrentPreset(const void* record) = 0;
    // Preset *index of the open bank read into the record and made current; *index
    // receives the preset read. 1207 for a bank without presets of its own.
    virtual int SelectPreset(int* index, void* record) = 0;
    // Adds the folder of a file the user named to the bank search; the lists are rebuilt.
    virtual void AddDiscoveredDir(const std::string& folder) = 0;
    // --- The bank entry list (the folder tree the bank menu shows), rebuilt by
    // RefreshBankList with type 2: entry n's text and the bank it stands for (-1 none).
    virtual std::string GetBankEntry(int n, int32_t* bank) = 0;
    // The preset names of a listed bank; the preset its file marks current (-1 none).
    virtual int ListBankPresets(int bank, std::vector<std::string>* names) = 0;

    // --- Further commands of the file menu
    // Deletes preset `preset` (-2 the current one) of the open bank file; 0 or the
    // layer's code.
    virtual int DeletePreset(int preset) = 0;
    // Makes preset `preset` the program that bank `bank`'s file marks current (-2 the
    // current bank or preset); the file's current program afterwards.
    virtual int SetBankCurrentPreset(int bank, int preset) = 0;
    // The configuration library's new folder search and its dialog (nothing without the
    // library); the lists are rebuilt.
    virtual int ReSearchDirs() = 0;
    virtual int LaunchConfigDialog() = 0;
    // The open bank as bank-file bytes, `record` put in place of the current preset
    // (mode 1) or appended as the new current program (mode 2); 122 with *size the size
    // needed when the buffer is too small.
    virtual int GetBankChunk(void* buffer, uint32_t* size, int mode, const void* record) = 0;
    // The bank index of the instrument's current impulse set (0 while unset).
    virtual int GetInstrumentSetSelector() = 0;
    // The microphone-model set files of the search path (replacement false: the
    // original models' files).
    virtual std::vector<std::string> GetModelSetFiles(bool replacement) = 0;
    // A set of one source placement (0-based) copied from the set at `setPath`; 0, or
    // the layer's code.
    virtual int MakePlacementImage(const std::string& setPath, int placement, _tagIISFile_* image) = 0;
    // A set of one source placement made from the set at `setPath` with its impulses
    // from the render in `folder` (selector -1; the render's files are consumed, each
    // channel file after a header of 88 bytes when `withHeader`) and written as `target`.
    // 0, or the layer's code; no file is written when the layer has nothing to make it
    // from.
    virtual int WriteSingleSourceSet(const std::string& setPath, const std::string& folder, int selector,
                                     bool withHeader, const std::string& target) = 0;
    // The render in `folder` read and consumed: the samples of each rendered channel,
    // in channel order, for at most `mics` microphones (at most 131,072 each). 0, or the
    // layer's code.
    virtual int ReadRenderedOutput(const std::string& folder, int mics,
                                   std::vector<std::vector<float>>* samples) = 0;

protected:
    ~IVpModelFiles() = default;
};
