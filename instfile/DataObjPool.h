// Data objects: blocks of bytes kept with an instrument file that are not samples (the
// impulse sets of the convolution effect, images, help texts, effect banks, ...).
//
// The objects live in their own numbered files beside the main file, counted down from
// .vx99 (wave extension files count up from .vx01, so the two kinds meet in the middle).
// File 99 also holds the pool table ('dopt') and the keyed tables ('LMSK') that tie
// objects to the instrument effects using them. The main file lists the pool files in
// 'doxf'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instfile/InstrFormat.h"

class CRiffFile;
class CSaveStage;
class CInstrFile;
typedef int (*PFN_INSTR_PROGRESS)(int percent, const char* text, void* context);

constexpr uint32_t kIdLmsk = MakeChunkId("LMSK");
constexpr uint32_t kIdDoit = MakeChunkId("doit");
constexpr uint32_t kIdDort = MakeChunkId("dort");
constexpr uint32_t kIdDovt = MakeChunkId("dovt");
constexpr uint32_t kIdDopt = MakeChunkId("dopt");
constexpr uint32_t kIdDopl = MakeChunkId("dopl");
constexpr uint32_t kIdDobj = MakeChunkId("dobj");

constexpr int kPoolFileFirst = 99; // the primary pool file, .vx99
constexpr int kNoPoolFile = 100;   // "lowest pool file number" of a pool without files
constexpr uint64_t kPoolFileLimit = 2097152000;

#pragma pack(push, 1)
// Header of a keyed table chunk ('doit', 'dort', 'dovt').
struct tKeyedTableHeader
{
    uint32_t headerSize; // 20
    uint32_t entryCount;
    uint32_t bitCapacity; // object indexes the bitmaps cover
    uint32_t bitmapBytes;
    uint32_t itemSize; // 292
};
static_assert(sizeof(tKeyedTableHeader) == 20);

// One entry of a keyed table as stored; its bitmap and items follow the entry records.
struct tKeyedEntryRecord
{
    uint32_t sizeField; // 32 for entries made while editing, 24 after compaction
    uint8_t key[16];    // an instrument effect's set key
    uint32_t itemCount;
    uint32_t pointerSlots[2]; // in memory pointers; zero on disk, ignored when read
};
static_assert(sizeof(tKeyedEntryRecord) == 32);
static_assert(offsetof(tKeyedEntryRecord, itemCount) == 20);

// One item of a keyed table: one object of an effect's set.
struct tDataObjItem
{
    int32_t objectIndex; // -1 while being removed
    uint32_t kind;       // low 16 bits the kind, high 16 bits a sub-index
    uint8_t setId[16];
    uint32_t current; // current-set flag
    int32_t reserved; // -1
    char name[260];
};
static_assert(sizeof(tDataObjItem) == 292);
static_assert(offsetof(tDataObjItem, setId) == 8);
static_assert(offsetof(tDataObjItem, name) == 32);

// One record of the pool table 'dopt' (after an 8-byte header {8, count}).
struct tDataObjRecord
{
    uint32_t fileNumber;
    uint32_t offset; // of the LIST 'dobj' from the data of its file's LIST 'dopl'
    uint32_t crc;
};
static_assert(sizeof(tDataObjRecord) == 12);
#pragma pack(pop)

struct tKeyedEntry
{
    uint32_t sizeField = 32;
    uint8_t key[16] = {};
    std::vector<uint8_t> bitmap; // bit i: object i is used by the entry
    std::vector<tDataObjItem> items;
};

struct tKeyedTable
{
    uint32_t headerSize = 20;
    uint32_t bitCapacity = 0;
    uint32_t bitmapBytes = 1;
    uint32_t itemSize = sizeof(tDataObjItem);
    std::vector<tKeyedEntry> entries;
};

// Keyed tables to and from their chunk bytes. Parsing checks every count and length
// against the bytes; false (table unchanged) for damaged bytes.
bool ParseKeyedTable(const uint8_t* data, size_t size, tKeyedTable& table);
std::vector<uint8_t> SerializeKeyedTable(const tKeyedTable& table);

// One data object.
class CDataObj
{
public:
    CDataObj() = default;
    // Deletes the temporary file the object owns.
    ~CDataObj();
    CDataObj(const CDataObj&) = delete;
    CDataObj& operator=(const CDataObj&) = delete;

    // The bytes, loaded once from the temporary file or the source file; null when
    // neither can be read (with a message when a file does not open).
    const std::vector<uint8_t>* GetData();
    void FreeData() { std::vector<uint8_t>().swap(m_data); }
    // Gives the object a temporary file it owns: a copy of a temporary file it does not
    // own, or the given bytes. 1 when it owns one afterwards.
    int MakeTempCopy(const void* data = nullptr, uint32_t size = 0);
    // The object's 'data' chunk into the file being written. With recordPosition the
    // data position is answered in *dataPos (the object is not changed). 1 on success.
    int WriteData(CRiffFile& file, uint32_t* dataPos, uint32_t* dataSize);
    // Bytes the object takes: 0 when deleted, else its temporary file's size or its
    // data size.
    uint64_t GetStoredSize() const;

    uint32_t GetType() const { return m_type; }
    void SetType(uint32_t type) { m_type = type; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name)
    {
        m_name = name;
        m_modified = true;
    }
    bool IsCrcValid() const { return m_crcValid; }
    uint32_t GetCrc() const { return m_crc; }
    void SetCrc(uint32_t crc)
    {
        m_crc = crc;
        m_crcValid = true;
    }
    const std::string& GetTempFilePath() const { return m_tempPath; }
    // A new temporary file; an owned different one is deleted first.
    void SetTempPath(const std::string& path, bool owns);
    bool OwnsTempFile() const { return m_ownsTemp; }
    void DeleteTempFile();
    const std::string& GetSourcePath() const { return m_sourcePath; }
    void SetSourcePath(const std::string& path) { m_sourcePath = path; }
    uint32_t GetListPos() const { return m_listPos; }
    void SetListPos(uint32_t pos)
    {
        m_listPos = pos;
        m_modified = true;
    }
    uint32_t GetDataPos() const { return m_dataPos; }
    uint32_t GetDataSize() const { return m_dataSize; }
    void SetDataPos(uint32_t pos, uint32_t size)
    {
        m_dataPos = pos;
        m_dataSize = size;
        m_modified = true;
    }
    uint32_t GetStoredOffset() const { return m_storedOffset; }
    void SetStoredOffset(uint32_t offset) { m_storedOffset = offset; }
    int GetFileNumber() const { return m_fileNumber; }
    void SetFileNumber(int number) { m_fileNumber = number; }
    int GetPlannedFile() const { return m_plannedFile; }
    void SetPlannedFile(int number) { m_plannedFile = number; }
    bool IsDeleted() const { return m_deleted; }
    void SetDeleted(bool deleted)
    {
        m_deleted = deleted;
        m_modified = true;
    }
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    uint64_t GetTempTime() const { return m_tempTime; }
    void SetTempTime(uint64_t time) { m_tempTime = time; }

    // Extension of the temporary file of an object type ("IIP", "VPI", ... "VDO").
    static const char* TempExtension(uint32_t type);

private:
    uint32_t m_type = 99;
    std::string m_name;
    bool m_crcValid = false;
    uint32_t m_crc = 0;
    std::string m_tempPath;
    std::string m_sourcePath;
    uint32_t m_listPos = 0;
    uint32_t m_dataPos = 0;
    uint32_t m_dataSize = 0;
    uint32_t m_storedOffset = 0;
    int m_fileNumber = -1;
    int m_plannedFile = -1;
    std::vector<uint8_t> m_data;
    uint64_t m_tempTime = 0;
    bool m_deleted = false;
    bool m_modified = false;
    bool m_ownsTemp = false;
};

#pragma pack(push, 1)
// One record of the set list: one per stored set of the whole pool.
struct tImpulseSetListRecord
{
    uint32_t present; // 1 when the slot holds a set of the asked effect
    uint32_t current;
    int32_t reserved;
    char name[260];
    uint32_t objectIndex; // of the set's header
    uint8_t setId[16];
};
static_assert(sizeof(tImpulseSetListRecord) == 292);
static_assert(offsetof(tImpulseSetListRecord, name) == 12);
static_assert(offsetof(tImpulseSetListRecord, objectIndex) == 272);
#pragma pack(pop)

class CDataObjPool
{
public:
    CDataObjPool();
    ~CDataObjPool();
    CDataObjPool(const CDataObjPool&) = delete;
    CDataObjPool& operator=(const CDataObjPool&) = delete;

    // --- The 'doxf' chunk of the main file
    // Positioned inside 'doxf' of `size` bytes; `waveFiles` is the number of wave
    // extension files. Bytes past the chunk read as zeros; names that are not plain file
    // names are dropped (the files are found by number, never by a stored name).
    void ReadExtensionList(CRiffFile& file, int waveFiles, uint32_t size);
    // Writes 'doxf' when the pool has files. 1 on success (also with nothing to write).
    int WriteExtensionList(CRiffFile& file, int waveFiles);

    // --- Pool files
    // Reads pool file `number` of the main file whose path without extension is
    // `basePath`. For file 99, *lowest gets the lowest file number its pool table names.
    // A file that does not open answers 0 silently; a damaged one answers 0 and leaves
    // nothing of itself in the pool.
    int Read(const std::string& basePath, int number, int* lowest, PFN_INSTR_PROGRESS progress,
             void* context);
    // Reads the pool files of a main file from 99 down; 1 when every file the pool table
    // names was read (a pool without files also answers 1).
    int ReadAll(const std::string& mainPath, PFN_INSTR_PROGRESS progress, void* context);
    // Assigns every live object a file number for a save to `mainPath` with `waveFiles`
    // wave extension files. Nothing is deleted here: files no longer needed are deleted
    // after the save (DeleteUnusedFiles). 1 when the files or their names changed.
    int PlanExtensionFiles(const std::string& mainPath, int waveFiles);
    // Writes every pool file of the plan into the stage (nothing in place). 0 with a
    // message when an object's bytes cannot be read or a file cannot be written.
    int SaveFiles(const std::string& mainPath, CSaveStage& stage);
    // After the stage was committed: the objects take their new homes (the staged path
    // for a file that could not be moved into place).
    void CommitSave(const CSaveStage& stage);
    // After a failed save: the plan is forgotten, the objects keep their homes.
    void AbandonSave();
    // Deletes pool files of the main file that the last save left unused (numbers below
    // the lowest file and above the wave extension files), unless an object still reads
    // from them.
    void DeleteUnusedFiles(const std::string& mainPath, int waveFiles);

    // --- Objects
    // Adds a block for the effect whose set key is `effectKey`: an object with the same
    // CRC is reused, else a new one is made in a temporary file. The item gets the kind
    // word and the object index and is added to the effect's entry. The object index, or
    // -1 (nothing added) when there is no data or no temporary file could be written.
    int AddBlock(const uint8_t effectKey[16], const void* data, uint32_t size, tDataObjItem* item,
                 uint32_t kind);
    // Appends an object (the pool owns it and counts as loaded); answers its index.
    int AddObject(CDataObj* object);
    CDataObj* GetObjectAt(int index) const;
    int GetObjectCount() const { return int(m_objects.size()); }
    int GetLiveCount() const;
    // The first live object with the CRC: its file number, stored offset and index, or
    // -1 for all three. 1 when found.
    int FindByCrc(uint32_t crc, int* fileNumber, uint32_t* offset, int* index) const;

    // --- The keyed table 'doit'
    tKeyedEntry* FindEntry(const uint8_t key[16]);
    tDataObjItem* GetItem(const uint8_t key[16], int position);
    // Adds the item to the entry of the key (made when missing), widening every bitmap
    // to cover its object.
    void AddTableItem(const uint8_t key[16], const tDataObjItem& item);
    bool IsItemLive(const tDataObjItem& item) const;
    // Items of every entry that use the object.
    int CountItemsUsing(int objectIndex) const;
    // Removes the items of the key's entry of one set (null: all); objects no entry
    // uses any more are flagged deleted; an entry left without items goes. Answers the
    // number of items removed.
    int RemoveItems(const uint8_t key[16], const uint8_t* setId);
    const tKeyedTable& GetTable(int which) const { return m_tables[which < 0 || which > 2 ? 0 : which]; }
    // Makes the set with the id the current set of the key's entry (the entry's other
    // items lose the flag). 0; 1168 when the entry is missing or no item has the id.
    int SelectSet(const uint8_t key[16], const uint8_t setId[16]);
    // Gives every item with the set id, in any entry, the name (cut to 259 characters).
    // 0; 1168 when no item has the id.
    int RenameSet(const uint8_t setId[16], const char* name);

    // --- Stored sets. A set's header is an item of kind word 1 whose object is live;
    // every live header of the pool has a slot, in the order of the header objects'
    // indexes (then entry, then item).
    // One record per slot; those of the sets stored under `key` are filled. Answers
    // the number of slots.
    int ListSets(const uint8_t key[16], std::vector<tImpulseSetListRecord>& list) const;
    // The header item of the set in `slot` when that set is stored under `key`, else null.
    const tDataObjItem* FindSet(const uint8_t key[16], int slot) const;
    // Frees the loaded data of the objects of the set's live items under `key`.
    void ReleaseSet(const uint8_t key[16], const uint8_t setId[16]);

    // --- State
    bool IsModified() const { return m_modified; }
    bool IsFullSaveRequired() const { return m_fullSave; }
    void ClearModified() { m_modified = m_fullSave = false; }
    // Whether the pool files have been read (or the pool was filled by additions).
    bool IsLoaded() const { return m_loaded; }
    // A pool file named by the pool table could not be read: writing the pool would
    // lose its objects, so a save that has to write it is refused.
    bool IsIncomplete() const { return m_incomplete; }
    int GetLowestFile() const { return m_lowest; }
    // The size below which every pool file is kept (2,097,152,000 bytes); a smaller
    // limit lets tests spread a pool over several small files.
    void SetFileSizeLimit(uint64_t limit) { m_sizeLimit = limit; }
    int GetFileCount() const { return m_lowest > kPoolFileFirst ? 0 : kPoolFileFirst + 1 - m_lowest; }
    // The 144-byte entry of pool file `number`, null when it is not a pool file.
    const tExtensionFileEntry* GetExtensionEntry(int number) const;

private:
    // Live set headers in slot order: the entry and the item of each.
    std::vector<std::pair<size_t, size_t>> SetSlots() const;
    int ReadDataObjList(CRiffFile& file, int number, const std::string& path, PFN_INSTR_PROGRESS progress,
                        void* context);
    bool HasDeletedObjects() const;
    // Drops deleted objects and renumbers the rest and the keyed table.
    void Compact();
    // Renumbers the objects in the order a reader gives them indexes: by planned file
    // from 99 down and, within a file, by index. The keyed table follows.
    void OrderByFile();
    // Moves object i to newIndex[i] (-1 drops it) and renumbers the keyed table to
    // match. `compacting` rebuilds the table as the compaction at save does.
    void Renumber(const std::vector<int32_t>& newIndex, bool compacting);
    int WritePoolFile(int number, const std::string& folder, CSaveStage& stage);
    void SetLowest(int lowest);
    void WidenBitmaps(uint32_t objectIndex);

    struct tPending
    {
        bool written = false;
        int fileNumber = -1;
        std::string target;
        uint32_t listPos = 0, dataPos = 0, dataSize = 0, storedOffset = 0;
    };

    std::vector<std::unique_ptr<CDataObj>> m_objects;
    std::vector<tPending> m_pending; // per object, during a save
    bool m_modified;
    bool m_fullSave;
    bool m_regular;
    bool m_loaded;
    bool m_incomplete;
    uint32_t m_version[2];
    uint8_t m_guid[16];
    tKeyedTable m_tables[3]; // 'doit', 'dort', 'dovt'
    uint32_t m_tablePos;     // 'dopt' in file 99
    uint32_t m_listEnd[100];
    std::vector<tDataObjRecord> m_records;      // 'dopt' as read
    int m_lowest;                               // kNoPoolFile: no pool file
    std::vector<tExtensionFileEntry> m_extList; // files 99, 98, ... down to m_lowest
    int m_lowestBeforePlan;                     // files below the plan are deleted after a save
    bool m_planTooMany;
    uint64_t m_sizeLimit; // every pool file stays below it
};
