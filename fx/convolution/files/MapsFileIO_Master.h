// The impulse-map file layer: the convolution effect's one entry to what it keeps on
// disk. This part holds the layer's construction, the kinds of files it tells apart,
// its current record, and the preset and bank file operations that work on a named
// file: reading, checking and writing single presets and whole banks, replacing one
// preset of a bank, and the record helpers (name, factory flag, date text).
//
// Preset and bank files are outside input: every read is bounded by the file and every
// record is checked (and upgraded) before it is handed out; every write builds the whole
// file and moves it over the old one, so a failed write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/files/IisFile.h"
#include "fx/convolution/files/MapsConfigLibrary.h"
#include "fx/convolution/files/MapsFileIO_Plc.h"
#include "fx/convolution/files/MapsMicModelSets.h"
#include "fx/convolution/files/MapsPlacementAccess.h"
#include "fx/convolution/files/PresetRecord.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "instfile/InstrFormat.h"
#include "utils/KrvDate.h"

struct tFxBank;
struct tFxProgram;

// Record fields the file operations use (current format).
constexpr size_t kPresetDateOffset = 152;
constexpr size_t kPresetFactoryOffset = 192;
constexpr size_t kPresetImpulsePathOffset = 1236;
constexpr size_t kPresetTextChars = 260; // the name and path fields, in 16-bit characters

class CMapsFileIO_Master
{
public:
    // vstFlavour chooses where the configuration library lives; that library is bound
    // only in the effect's own stand-alone products, so in this system's binaries the
    // operations that call it answer 0 and change nothing. The layer keeps its own copy
    // of the instrument context.
    CMapsFileIO_Master(bool vstFlavour, const InstrEffectEntry* instrumentContext, const char* initialPath);
    virtual ~CMapsFileIO_Master();
    CMapsFileIO_Master(const CMapsFileIO_Master&) = delete;
    CMapsFileIO_Master& operator=(const CMapsFileIO_Master&) = delete;

    // --- File kinds (EMapsFileKind): the narrow test answers 0 to 4, the wide one also
    // 5 and 6.
    static int GetFileKind(const std::string& path) { return GetMapsFileKind(path); }
    static int GetFileKindEx(const std::string& path) { return GetMapsFileKindEx(path); }

    // --- The configuration library: each call is followed by a rebuild of the lists
    // (RefreshLists with 3, or with `lists`); 0 and nothing done when the entry is absent.
    int LaunchConfigDialog();
    int ReSearchDirs();
    int AddDiscoveredDir(const char* folder, uint32_t lists, uint32_t option);
    const CMapsConfigLibrary& ConfigLibrary() const { return m_config; }

    // --- State
    const std::string& GetBankPath() const { return m_bankPath; }
    const std::string& GetImpulsePath() const { return m_impulsePath; }
    void SetImpulsePath(const std::string& path) { m_impulsePath = path; }
    int GetCurrentBank() const { return m_currentBank; }
    int GetCurrentPreset() const { return m_currentPreset; }
    // The instrument's current impulse set, 0 while unset.
    int GetInstrumentSetSelector() const { return m_instrumentSet < 0 ? 0 : m_instrumentSet; }
    const InstrEffectEntry* GetInstrumentContext() const { return m_context.get(); }
    bool IsVstFlavour() const { return m_vstFlavour; }

    // --- The current record (kPresetRecordSize bytes in and out)
    void SetCurrentRecord(const void* record);
    void GetCurrentRecord(void* record) const;
    static int GetRecordSize() { return int(kPresetRecordSize); }

    // --- Record helpers
    // The record's name narrowed into the buffer (cut and terminated); its length.
    static int GetRecordName(const void* record, char* buffer, size_t size);
    static bool IsFactoryRecord(const void* record);
    // "March 5, 2012 at 14:07:32" from the record's date stamp.
    static std::string FormatRecordDate(const void* record);
    // The name of the preset a preset file holds; empty when it cannot be loaded.
    std::string GetPresetFileName(const char* path);
    bool IsFactoryPresetFile(const char* path);

    // --- Preset and bank files (codes: 0, 13, 29, 30, 80, 1168, 1207)
    // Reads, checks and upgrades the preset of a preset file. 1168 missing; 30 a chunk
    // that is empty or larger than the file; 13 not a program file; the check's code
    // (with the E774/E775/E776 message) when the record is refused.
    int LoadPresetFile(const char* path, void* record);
    // 80 when the file exists and overwrite is not set; 29 when it cannot be written.
    int SavePresetFile(const char* path, const void* record, bool overwrite);
    // `records` holds `count` records back to back. 80 without records or for an
    // existing file without overwrite; 29 when it cannot be written.
    int SaveBankFile(const char* path, const void* records, int count, bool overwrite);
    // Preset `index` of a bank file (-1 the program the file marks current; an index past
    // the programs reads program 0), checked and upgraded. 1168 missing; 1207 for a set
    // or instrument file; 13 for another kind; 30 when the bank cannot be read; the
    // check's code (with the E772 message) when the record is refused.
    int ReadBankFilePreset(const char* path, int index, void* record);
    // Replaces preset `index` of a bank file. 1168 for no path or a missing file; 13 (with
    // a message) for a file that is not a bank, or without a record; 30 when the bank
    // cannot be read; 29 when it cannot be written. An index past the programs changes
    // nothing.
    int WriteBankFilePreset(const char* path, int index, const void* record);

    // --- Banks (indexes: -2 the current bank or preset, -1 the program the bank file
    // marks current, -3 after the last preset)
    // Closes the open bank, then opens the file as a bank of its kind and the impulse
    // sets it names. 1168 for a missing file; the preset check's code (with a warning)
    // when a bank file's current preset is refused.
    int OpenBank(const std::string& path);
    // Opens listed bank n with preset p current. 13 past the list, 1168 for an empty entry.
    int SelectBank(int bank, int preset);
    // The path becomes the only listed bank and is selected with preset 0.
    int UseSingleBankFile(const std::string& path);
    // Entry n of the bank path list (listKind 1) or bank entry list (2), "invalid bank
    // file" past the end; for list kind 2 `index` receives the entry's bank index.
    std::string GetBankEntry(int n, int listKind, int32_t* index = nullptr) const;
    std::string GetBankTitle(int bank);
    // The impulse-set title and path of listed bank n, found by selecting it for the time
    // of the question (the current bank and preset are restored).
    std::string GetBankImpulseTitle(int bank);
    std::string GetBankImpulsePath(int bank);
    // Preset n's name from the names of the open bank (fromList), else the bank path.
    std::string GetPresetName(int index, bool fromList);
    int GetPresetCount() const { return m_bankPath.empty() ? 0 : int(m_presetNames.size()); }
    // The preset names of listed bank n; the program its file marks current (-1 for none).
    int ListBankPresets(int bank, std::vector<std::string>& names);
    // Makes preset p the current program of listed bank n's file; the file's current
    // program afterwards.
    int SetBankCurrentPreset(int bank, int preset);
    // Entries of the bank path list.
    int GetBankCount() const { return int(m_bankPaths.size()); }
    CMapsPlacementAccess& Sets() { return m_sets; }
    // The microphone-model sets, opened from this layer's model-file lists.
    CMapsMicModelSets& Models() { return m_models; }

    // --- The current set as the editor shows it
    // The engine plays microphone n of the set on its channel n (seven channels): the
    // channel of a microphone and the microphone of a channel, -1 for none.
    static constexpr int kMicChannels = 7;
    int GetMicChannel(int mic);
    int GetChannelMic(int channel);
    // A group's type: the number of microphones it holds (1 a single microphone, 2 a
    // pair); 0 without a set.
    int GetMicGroupType(int group);
    // Where the icon of a placement or a microphone goes in a placement area of the
    // given size: the set's position mapped over the room, with a margin of 16 pixels
    // across and a thirteenth of the height down when the set gives its own room range
    // (positions gathered from the set span the whole area). False without a set or
    // for an index past the set's count.
    bool GetPlacementIconPosition(int placement, int viewWidth, int viewHeight, float* x, float* y);
    bool GetMicIconPosition(int mic, int viewWidth, int viewHeight, float* x, float* y);

    // --- Presets of the open bank (records of kPresetRecordSize bytes)
    // Preset *index of the open bank, checked; *index receives the index read. 1168 no
    // bank file; 1207 a set as bank; 13 another kind; 30 an unreadable bank file.
    int GetPreset(int* index, void* record);
    // GetPreset, and the preset read becomes the current one.
    int SelectPreset(int* index, void* record);
    // Preset `preset` of listed bank `bank`.
    int GetBankPreset(int bank, int preset, void* record);
    // With a record: replaces preset n of the open bank file (-3 appends, making the new
    // preset current with `select`); without one, deletes preset n. 13 with a message for
    // a bank that is not a bank file, a factory preset or the last preset of a bank.
    int UpdatePreset(int index, const void* record, bool select);
    int AppendPreset(const void* record, bool select) { return UpdatePreset(-3, record, select); }
    int DeletePreset(int index) { return UpdatePreset(index, nullptr, false); }
    bool IsFactoryPreset(int index);
    // Adds an existing file to the bank path list; its index, or -1.
    int AddBankFile(const std::string& path, bool registerFolder);
    // The open bank as the bytes of a bank file, built in memory: mode 1 puts `current` in
    // place of the current preset, mode 2 appends it as a new current program. 122 (with
    // *size the size needed) when the buffer is too small.
    int GetBankChunk(void* buffer, uint32_t* size, int mode, const void* current);
    // Keeps the bytes of a bank file (a host's chunk) as this layer's working bank and
    // lists it; *bankIndex receives its index for SelectBank. The working bank is a file
    // of this layer's own in the user's temporary folder, deleted with the layer. 13 for
    // bytes that are not a bank (nothing changes); 29 when it cannot be written.
    int SetBankChunk(const void* bytes, uint32_t length, int* bankIndex);

    // --- Impulse sets built from the current set or from rendered output
    struct tNamedImpulse
    {
        uint32_t id; // 0x2020000 | placement << 8 | microphone
        std::string name;
    };
    // Placement `placement` of the current set as a new impulse set: every microphone's
    // samples copied, trailing zeros left out of the data. *size receives the block's
    // stored size; null (with a message, size 0) when the set has no microphones. The
    // microphones' original file names go to `names` when given.
    std::unique_ptr<_tagIIS_ImpulseSet> BuildPlacementImpulseSet(int placement, uint32_t* size,
                                                                 std::vector<tNamedImpulse>* names);
    // An impulse set of `mics` microphones from the rendered output in `folder`: the
    // header file "enc.pcm" and the channel files "enc0.pcm" to "enc6.pcm" (each after an
    // 88-byte header when `withHeader`), which are deleted once read into the set. Null
    // (with a message) when the header cannot be read or `mics` is 0.
    std::unique_ptr<_tagIIS_ImpulseSet> BuildRenderedImpulseSet(const std::string& folder, int placement,
                                                                int mics, bool withHeader, uint32_t* size,
                                                                std::vector<tNamedImpulse>* names);

    // The whole current set as a new IIS image: into `image` when given (the caller owns
    // its buffers then), else written to `path`. 0; the writer's code (with a message)
    // when the file cannot be written.
    int ExportImpulseSet(const char* path, _tagIISFile_* image, PFN_IIS_PROGRESS progress, void* cookie);

    // --- Content lists and impulse-file resolution
    // Rebuilds the bank path list (listKind 1) or the bank entry list (2); the count.
    // With an instrument context an empty list is filled from the sets inside the
    // instrument file; with the configuration library from its list files; otherwise
    // from the fixed bank file of the settings. Modes (with the library): 0 only when the
    // list is empty or the library changed since, 1 rebuild, 2 let the library search its
    // folders again, 3 launch its dialog.
    int RefreshBankList(int mode, int listKind);
    // Rebuilds the original-model (kindFlag 0) or replacement-model (1) file list, from
    // the library's list files or the fixed model file of the settings; the count.
    int RefreshModelFileList(int kindFlag, int mode);
    // The text of a file from *offset up to the first `delimiter`; *offset moves past the
    // delimiter, or becomes -1 when the file ends first (the text is then the rest of the
    // file). Offset -1 or a file that cannot be opened give "" and -1. A text longer than
    // kListLineMax, or holding a zero byte, is damage: "", -1 and *damaged set.
    static std::string ReadDelimitedText(const std::string& path, const char* delimiter, int64_t* offset,
                                         bool* damaged = nullptr);
    static constexpr size_t kListLineMax = 4096;
    // At most this many entries in a list built from list files.
    static constexpr size_t kListEntriesMax = 4096;
    // Bit 0 both bank lists, bit 1 both model-file lists.
    void RefreshLists(uint32_t flags);
    const std::vector<std::string>& GetModelFileList(int kindFlag) const
    {
        return m_modelFiles[kindFlag ? 1 : 0];
    }
    // Asks the user (abort, retry, ignore) about each kind of content that is missing.
    // 0, or 1168 when the user aborts.
    int CheckContent();
    // The search folders of kind 1 (banks) or 2 (microphone models): the setting's text,
    // the number of enabled folders, enabled folder n ("" past the last).
    static std::string ReadSearchDirs(int kind);
    static int CountSearchDirs(int kind);
    static std::string GetSearchDir(int kind, int n);
    // Finds the impulse-set file the record names, trying beside the bank, as stored, in
    // the bank search folders, and the caller's path (`path`, when not empty). The
    // impulse-set path becomes the file found, or the last candidate. 0 when found (or
    // one match); 13 otherwise, with the text for the user in *message, the number of
    // matches in *matches and in *path the first match or the candidate not found.
    int ResolveImpulseFile(const void* record, const std::string& bankPath, std::string* message,
                           int* matches, std::string* path);

    // --- Paths and texts
    std::string GetCurrentDir() const;
    void SetCurrentDir(const char* path);
    // The text before / after the last backslash (the whole path when it has none after
    // its first character).
    static std::string GetFolderPart(const std::string& path);
    static std::string GetFileNamePart(const std::string& path);
    // Low bytes of 16-bit characters / sign-extended 8-bit characters, up to the
    // terminator or size - 1 characters, always terminated; a size below 2 gives "".
    static void NarrowText(const uint16_t* wide, char* out, size_t size);
    static void WidenText(const char* narrow, uint16_t* out, size_t size);

protected:
    // One entry of the bank entry list: its text and the index of the bank path it
    // stands for (-1 for the heading entries of an instrument file).
    struct tBankEntry
    {
        std::string text;
        int32_t index;
    };
    int RefreshInstrumentBankList(int listKind);
    int RefreshFromSetting(int listKind, int settingId, std::vector<std::string>& list);
    // Source of the lists while the configuration library is bound: its list files.
    int RefreshFromListFiles(int mode, int listKind, int settingId, CKRVDate& stamp,
                             std::vector<std::string>& list);
    void RebuildFromListFiles(int listKind, int settingId, std::vector<std::string>& list);
    // The icon of a position the set gave (x/y), mapped into the area.
    bool MapIconPosition(const tMapsCoord& coord, int viewWidth, int viewHeight, float* x, float* y);
    // The record's name (or impulse-set path) as 8-bit text of at most `max` characters.
    static std::string RecordText(const uint8_t* record, size_t offset, size_t max);
    // A bank program holding the record, named after it.
    static tFxProgram ProgramOf(const uint8_t* record, size_t nameMax);
    // "<code>:" and the unsupported-preset text, in an error box.
    static void ShowUnsupported(const char* code);
    void CloseBank();
    int OpenBankFile(const std::string& path);
    // What a question about another listed bank changes: that bank is selected for the
    // time of the question, then the layer goes back to the bank (or the sets without a
    // bank) it had open.
    struct tOpenBank
    {
        int bank = -1;
        int preset = -1;
        int program = -1;
        int instrumentSet = -1;
        std::string bankPath;
        std::string impulsePath;
        bool setsOpen = false;
        bool other = false;
    };
    tOpenBank SelectForQuestion(int bank);
    void RestoreAfterQuestion(const tOpenBank& saved);
    // Bank `path` read whole: false when it cannot be.
    static bool ReadBank(const std::string& path, tFxBank& bank);
    // The preset of program `index` of the bank (the file's current one for -1, program 0
    // past the end) into `record`, checked; `index` receives the program read.
    static int ReadBankRecord(const tFxBank& bank, int& index, uint8_t* record);
    // Writes the bank over the file after the user agreed to update a read-only one. 0;
    // 29 when it cannot be written; -1 when the user declined.
    static int WriteBank(const std::string& path, const tFxBank& bank);

    CMapsConfigLibrary m_config;
    // When each list was last rebuilt from the configuration library's list files.
    CKRVDate m_bankListsDate;
    CKRVDate m_modelListDate[2]; // original, replacement
    bool m_vstFlavour;
    std::unique_ptr<InstrEffectEntry> m_context;
    int m_instrumentSet = -1;
    int m_currentBank = -1;
    int m_currentPreset = -1;
    int m_currentProgram = -1; // the program the open bank file marks current
    std::string m_bankPath;
    std::string m_impulsePath;
    std::vector<std::string> m_presetNames;
    std::vector<uint8_t> m_record;
    std::vector<std::string> m_bankPaths;
    std::vector<tBankEntry> m_bankEntries;
    std::vector<std::string> m_modelFiles[2]; // original, replacement
    CMapsPlacementAccess m_sets;
    CMapsMicModelSets m_models;
    std::string m_workBank; // the working bank SetBankChunk wrote, "" before
};

// The layer the render and tool commands make for one bank file.
class CMapsFileIO_SingleFileUtil : public CMapsFileIO_Master
{
public:
    CMapsFileIO_SingleFileUtil(bool vstFlavour, const InstrEffectEntry* instrumentContext)
        : CMapsFileIO_Master(vstFlavour, instrumentContext, nullptr)
    {}

    // A set of one placement made from the current set: its impulses from the rendered
    // output in `folder` (selector below 0) or copied from placement `selector`. Its
    // position, names and picture come from placement `selector`, from the default
    // placement (with the preset image as its picture) for -1, or from placement
    // -2 - selector below -1. Handed out through `out` when given, else written to
    // `path`. 0 (also when there is no current set and nothing is built); 13 (with a
    // message) when no rendered channel is there; the writer's code (with a message)
    // when the file cannot be written.
    int BuildSingleFileImpulseSet(const std::string& folder, int selector, bool withHeader, const char* path,
                                  std::unique_ptr<_tagIISFile_>* out);
};
