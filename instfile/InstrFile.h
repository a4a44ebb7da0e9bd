// The in-memory model of one instrument file: instruments, the wave pool, sample groups,
// the INFO texts and the bookkeeping of the files the model was read from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instfile/DataObjPool.h"
#include "instfile/InstrFormat.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"

class CRiffFile;
class CReadLayout;
class CSaveStage;

// Progress of a read or write: (percent 0-100, text, context); nonzero cancels a read.
typedef int (*PFN_INSTR_PROGRESS)(int percent, const char* text, void* context);

// Bytes one instrument file, extension file or data-object file may take.
constexpr uint64_t kInstrFileLimit = 2097152000;

class CInstrFile
{
public:
    CInstrFile();
    // Deletes every instrument and wave; the process's edit folder goes with the last
    // model of the process.
    ~CInstrFile();
    CInstrFile(const CInstrFile&) = delete;
    CInstrFile& operator=(const CInstrFile&) = delete;

    // --- Reading (a damaged file, a refused version or a cancel leaves the model empty:
    // nothing half-read is ever left for a later save to write back)
    // List mode: INFO texts, instruments with their regions and parameters, the pool
    // table and the extension-file list, no waves. `poolCount` gets the pool-table count.
    // 1 on success, 0 on failure.
    int ReadInstrumentList(const char* path, uint32_t* poolCount);
    // After list mode: the pool table, the position of the main file's wave pool and that
    // of the first extension file (0 without extension files). A wave's LIST lies at the
    // base of its entry's file plus the entry's offset. 1 on success.
    int GetPoolTable(std::vector<tPoolCue>& entries, uint32_t* mainPoolPos, uint32_t* extPoolPos) const;
    // Full read of an empty model: everything, with the extension files' wave pools, the
    // checksums and the verdicts on the file's layout. 1 on success, 0 on failure or
    // cancel (then IsCancelled()).
    int Read(const char* path, PFN_INSTR_PROGRESS progress, void* context);
    // Whether the last full read found exactly the layout our writer gives format 2 / 3.
    bool IsLayoutV2Regular() const { return m_layoutV2Regular; }
    bool IsLayoutV3Regular() const { return m_layoutV3Regular; }

    // --- Writing (format 3.0)
    // Saves the model to `target` with its extension files, data-object files, checksums
    // and loading requirements. A save to the model's own unchanged regular file only
    // rewrites the program data in place (a quick save), when the new program data has
    // exactly the size of the old; every other save writes all files complete first and
    // only then puts them in place, so a failed save leaves the user's files as they
    // were. The answer of the progress callback is ignored. 1 on success, 0 on failure.
    int Write(const char* target, PFN_INSTR_PROGRESS progress, void* context);
    // Which file (0 main, k extension k) each wave with data goes to for a save to
    // `target`, renaming and adding extension files as needed; PoolMap() gets the new
    // pool indices (-1 for waves without data). 1 when the layout changed, 0 when not,
    // -1 when an extension file cannot be named after the target.
    int PlanExtensionFiles(const char* target);

    // --- Data objects
    CDataObjPool* GetDataObjPool() const { return m_doPool.get(); }
    // Reads the data-object files of the main file at `path` from .vx99 down. A model
    // read from a file whose instruments have no effect entries reads nothing. 1 when
    // every file named was read.
    int LoadDataObjects(const char* path, PFN_INSTR_PROGRESS progress, void* context);
    // Adds a block for the effect whose set key is `effectKey` (see CDataObjPool), after
    // loading the pool of the model's file when that is not loaded yet.
    int AddDataBlock(const uint8_t effectKey[16], const void* data, uint32_t size, tDataObjItem* item,
                     uint32_t kind);
    int GetDataObjectCount() const { return m_doPool->GetLiveCount(); }
    // The pool's stored sets (see CDataObjPool).
    int ListSets(const uint8_t key[16], std::vector<tImpulseSetListRecord>& list) const
    {
        return m_doPool->ListSets(key, list);
    }
    const tDataObjItem* FindSet(const uint8_t key[16], int slot) const
    {
        return m_doPool->FindSet(key, slot);
    }
    void ReleaseSet(const uint8_t key[16], const uint8_t setId[16]) { m_doPool->ReleaseSet(key, setId); }

    // --- Waves and the dimension regions that play them
    // For every dimension region linked to the wave: bit 0 takes the wave's unity note
    // (rounded by its fine tune unless bit 1), bit 1 its fine tune, bit 2 its first loop.
    void ApplyWaveTuning(const CInstrWave* wave, int flags);
    // Dimension regions linked to the wave whose loop runs past its end take the wave's
    // first loop (or none). True when any changed.
    bool FixLoopsForWave(int index);
    // Before a save: every wave whose source changed is read again.
    void RefreshWaves(PFN_INSTR_PROGRESS progress, void* context);
    // Pool index of a wave of this file, -1 when it is not in the pool.
    int FindWaveIndex(const CInstrWave* wave) const;

    // --- Instruments (ascending bank, then program)
    int GetInstrumentCount() const { return int(m_instruments.size()); }
    CInstrument* GetInstrument(int index) const;
    // Takes ownership unless refused: 0 when another instrument holds the bank and
    // program by IsBankProgramTaken and that is not allowed. Sets both modified flags.
    int AddInstrument(CInstrument* instrument, bool allowSameBankProgram);
    // Takes the instrument out without deleting it (the caller owns it then); 1 when found.
    int RemoveInstrument(CInstrument* instrument);
    // Whether (bank, program) conflicts with the instruments other than `except`.
    bool IsBankProgramTaken(uint32_t bank, uint32_t program, const CInstrument* except) const;

    // --- Waves
    int GetWaveCount() const { return int(m_waves.size()); }
    CInstrWave* GetWave(int index) const;
    // Makes the name unique in the wave's group, appends the wave (taking ownership),
    // sets both modified flags and answers its index.
    int AddWave(CInstrWave* wave);
    // True when no other wave with data in the wave's group has its name.
    bool IsWaveNameUnique(const CInstrWave* wave) const;
    int CountWavesWithData() const;
    // Wave links of used dimension-region indices that point past the pool become 0
    // (or -1 when there are no waves). Answers how many were fixed.
    int FixBadWaveLinks();
    // The same against a pool of `poolCount` entries.
    int FixWaveLinksBeyond(uint32_t poolCount);

    // --- INFO texts (slots 0-16), version and path
    const char* GetInfo(int slot) const;
    void SetInfo(int slot, const std::string& text);
    uint32_t GetVersion() const { return m_version; }
    uint32_t GetVersionDate() const { return m_versionDate; }
    void SetVersion(uint32_t version, uint32_t date)
    {
        m_version = version;
        m_versionDate = date;
    }
    int GetVersionMajor() const { return int(m_version >> 16); }
    const std::string& GetPath() const { return m_path; }
    void SetPath(const std::string& path) { m_path = path; }
    const uint8_t* GetGuid() const { return m_guid; }
    void SetGuid(const uint8_t guid[16]);
    bool GetArchiveFlag() const { return m_archiveFlag; }
    void SetArchiveFlag(bool on) { m_archiveFlag = on; }

    // --- Modified state
    bool IsModified() const { return m_modified != 0; }
    bool IsFullSaveRequired() const { return m_fullSaveRequired != 0; }
    void SetModified(bool fullSave);
    void ClearModified();

    // --- Sample groups
    int GetSampleGroupCount() const { return int(m_groupNames.size()); }
    // Null when out of range.
    const char* GetSampleGroupName(int index) const;
    int AddSampleGroup(const std::string& name);
    // A negative index does nothing; an index at or past the end adds empty groups up to
    // it. The name is cut to 64 characters.
    void SetSampleGroupName(int index, const std::string& name);

    // --- Effect records of an instrument's effect table
    // Merges a record into the table of instrument `index`: an entry with the same effect
    // id takes the larger values and the record's name and gives the record its set
    // key; otherwise the record gets a new set key and is appended. 13 for an index past
    // the instruments or a full table; 0 when merged.
    int MergeEffectRecord(int instrumentIndex, InstrEffectEntry* record);
    // The entry whose effect id equals `effectId`, or null.
    InstrEffectEntry* FindEffectRecord(int instrumentIndex, const uint8_t effectId[16]) const;

    // --- Impulse sets of the effect records (items of the data objects). Each loads the
    // data objects of the model's file first when they are not loaded.
    // Removes every set of every effect of instrument `index`; the set items removed.
    int RemoveEffectSets(int instrumentIndex);
    // Removes the sets of the instrument `instrument` points at; else of the effect
    // `effect` (one set with `setId`, all without); else of every instrument. An effect
    // record left without sets then leaves its table. The set items removed.
    int RemoveSets(const int* instrument, const InstrEffectEntry* effect, const uint8_t* setId);
    // Flags (kChangeSets required): 0x10 makes the set whose id `argument` holds the
    // current set of the record (an InstrEffectEntry); 0x40 renames the set whose id the
    // record holds to the text `argument` (its answer wins). 0; 1168 when the set is not
    // found; 13 for other flags or a missing argument.
    enum : uint32_t
    {
        kChangeSelectSet = 0x10,
        kChangeRenameSet = 0x40,
        kChangeSets = 0x20000,
    };
    int ChangeSet(const void* record, uint32_t flags, const void* argument);

    // Bytes the file would take.
    uint64_t EstimateSize() const;

    bool IsCancelled() const { return m_cancelled; }
    void SetCancelled(bool cancelled) { m_cancelled = cancelled; }
    bool IsImportedSoundFont() const { return m_importedSoundFont; }
    void SetImportedSoundFont(bool imported) { m_importedSoundFont = imported; }

    // --- Bookkeeping of the files the model was read from or written to
    // Wave extension files ('xfil'); at most 99 are kept.
    int GetExtensionFileCount() const { return int(m_extFiles.size()); }
    const tExtensionFileEntry* GetExtensionFile(int index) const;
    void SetExtensionFiles(const std::vector<tExtensionFileEntry>& files);
    // The pool table as read ({file index, offset} per wave).
    const std::vector<tPoolCue>& GetPoolTable() const { return m_poolTable; }
    void SetPoolTable(const std::vector<tPoolCue>& table) { m_poolTable = table; }
    uint32_t GetPoolTablePos() const { return m_ptblPos; }
    void SetPoolTablePos(uint32_t pos) { m_ptblPos = pos; }
    uint32_t GetMainPoolPos() const { return m_mainPoolPos; }
    void SetMainPoolPos(uint32_t pos) { m_mainPoolPos = pos; }
    // End of the wave pool of file index 0-99 (0 for any other index).
    uint32_t GetPoolEnd(int fileIndex) const;
    void SetPoolEnd(int fileIndex, uint32_t pos);
    // Per wave: after a read (file index << 24 | position in that file), after planning a
    // save the new pool index or -1.
    std::vector<uint32_t>& PoolMap() { return m_poolMap; }
    const std::vector<uint32_t>& PoolMap() const { return m_poolMap; }
    // The progress callback of the read or write in progress.
    void SetProgress(PFN_INSTR_PROGRESS fn, void* context)
    {
        m_progressFn = fn;
        m_progressCtx = context;
    }
    PFN_INSTR_PROGRESS GetProgressFn() const { return m_progressFn; }
    void* GetProgressContext() const { return m_progressCtx; }

private:
    // Reads the data objects of the model's file unless they are loaded.
    void LoadDataObjectsOnce();
    // Effect records with the id whose sets are all gone leave their instruments' tables.
    void DropEffectRecordsWithoutSets(const uint8_t effectId[16]);
    int ReadInfo(CRiffFile& file, CReadLayout& layout, uint8_t* ifil);
    int ReadSampleGroups(CRiffFile& file, CReadLayout& layout);
    int ReadInstruments(CRiffFile& file, CReadLayout& layout, uint32_t expected);
    int ReadWavePool(CRiffFile& file, CReadLayout& layout, int fileIndex, uint32_t expected);
    // Positioned inside a LIST 'wave': the wave (one without format or data becomes a
    // placeholder without data, so later pool indices stay right), null when damaged.
    CInstrWave* ReadWave(CRiffFile& file, CReadLayout& layout);
    int ReadExtensionWavePool(int fileIndex, CReadLayout& layout);
    // The data-object files listed in 'doxf' belong to the data-object pool, which reads
    // its list here.
    int ReadDataObjectList(CRiffFile& file, uint32_t size);
    // A SoundFont 2 bank imported into the empty model (SoundFontHydraImport.cpp): 1 when
    // imported, 0 when the bank cannot be opened, its version is refused or it is
    // damaged (after the message; the caller empties the model).
    int ImportSoundFont(const char* path);
    // 'ptbl' of the main file: its count (clamped to the cues the chunk holds) and, when
    // asked, its cues.
    int ReadPoolTableChunk(CRiffFile& file, CReadLayout& layout, uint32_t size, uint32_t* count,
                           std::vector<tPoolCue>* cues);
    // 'xfil': the extension-file entries; 0 for a name that is not a plain file name.
    int ReadExtensionList(CRiffFile& file, CReadLayout& layout, uint32_t size);
    void MoveDrumBanks();

    // --- Writing
    // Where a save puts one wave; taken over by the wave when the save is complete.
    struct tWavePlacement
    {
        bool written = false;
        int fileIndex = -1;
        std::string target; // the file's final path
        uint32_t listPos = 0, dataOffset = 0, poolOffset = 0;
    };
    struct tSavePlan
    {
        std::vector<tWavePlacement> waves;
        uint32_t ptblPos = 0;
        uint32_t poolEnd[100] = {};
    };
    // Puts the waves in their planned pool order, deletes those without data and remaps
    // every wave link with them, in one step so the model never holds one without the
    // other.
    void ApplyPoolOrder();
    int FullSave(const std::string& target, bool samePath, bool writeObjects);
    // Rewrites the program data, the changed waves (in the main file or an extension
    // file) and what follows the wave pool in place, and with writeObjects writes the
    // data-object files anew. 1 saved, 0 failed (every file as it was), -1 the program
    // data or a changed wave no longer has its old size.
    int QuickSave(const std::string& target, bool writeObjects);
    struct tWaveRewrite;
    // Writes every changed wave into a scratch file and checks that it fits exactly where
    // it is: 1, 0 after a failure (with its message), -1 when one does not fit.
    int PrepareWaveRewrites(const std::string& target, std::vector<tWaveRewrite>& rewrites);
    bool QuickSaveFits(const std::string& target);
    void UpdateInfoForSave();
    int WriteProgramData(CRiffFile& file, bool newGuids);
    int WriteInfo(CRiffFile& file);
    int WriteSampleGroups(CRiffFile& file);
    int WritePool(CRiffFile& file, const std::string& target, CSaveStage& stage, tSavePlan& plan);
    int WritePoolList(CRiffFile& file, const std::string& filePath, int fileIndex, tSavePlan& plan);
    int WritePoolTable(CRiffFile& file, int32_t* dataPos);
    int RewritePoolTable(CRiffFile& file, int32_t dataPos, int32_t end, const tSavePlan& plan);
    int WriteExtensionFile(int index, const std::string& folder, CSaveStage& stage, tSavePlan& plan);
    int WriteCrcTable(CRiffFile& file);
    int WriteTail(CRiffFile& file);
    // Appends 'einf' to the file at `path` from the loading-requirements provider.
    int UpdateLoadingRequirements(const std::string& path);
    void ApplyVerdicts(const CReadLayout& layout);
    // Back to the state of a new model (the cancelled flag stays).
    void ClearContents();
    int ReadFailed(CRiffFile& file);

    // Applies the unique-name rule to the wave (not yet in the pool or already in it).
    void MakeWaveNameUnique(CInstrWave* wave);
    bool HasDuplicateName(const CInstrWave* wave, const std::string& name) const;
    void GroupsAdded();

    std::vector<std::unique_ptr<CInstrument>> m_instruments;
    std::vector<std::unique_ptr<CInstrWave>> m_waves;
    std::string m_info[kInfoSlotCount];
    std::vector<std::string> m_groupNames;
    bool m_cancelled;
    bool m_importedSoundFont;
    std::string m_path;
    uint32_t m_ptblPos;
    uint32_t m_mainPoolPos;
    uint32_t m_poolEnd[100];
    std::vector<tPoolCue> m_poolTable;
    uint8_t m_guid[16];
    uint32_t m_version;
    uint32_t m_versionDate;
    uint32_t m_modified;
    uint32_t m_fullSaveRequired;
    bool m_archiveFlag;
    PFN_INSTR_PROGRESS m_progressFn;
    void* m_progressCtx;
    std::vector<tExtensionFileEntry> m_extFiles;
    std::vector<uint32_t> m_poolMap;
    bool m_layoutV2Regular;
    bool m_layoutV3Regular;
    std::unique_ptr<CDataObjPool> m_doPool;
};
