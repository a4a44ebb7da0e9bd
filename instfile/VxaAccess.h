// Impulse sets stored inside an instrument file: the access layer the convolution effect
// opens an instrument file through to list the sets stored for one of its effect
// records, read one back or store one. A stored set is a group of data objects tied to
// the effect record's set key; each object's kind word says which part of the set it
// holds.
//
// Commands are numbered; the arguments each takes are listed with VxaAccessCommand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instfile/DataObjPool.h"
#include "instfile/InstrFormat.h"

class CInstrFile;
class CInstrument;

// Kinds of the parts of a stored set (low 16 bits of an item's kind word; the high 16
// bits are the sub-index).
enum EImpulseSetPart
{
    kSetPartHeader = 1,  // the set header
    kSetPartMicData = 2, // sub-index the microphone, 0 to 6: its impulse, scrambled
    kSetPartPictures =
        3,             // sub-index 0 to 2 the preset, background and grid pictures; 3 the placement's picture
    kSetPartHelp = 4,  // the help file
    kSetPartNever = 5, // never stored
    kSetPartExtra = 6, // sub-index 0 to 99: the pieces of the extra buffer, in order
};
constexpr int kSetMaxMics = 7;
constexpr int kSetPictureParts = 4;
constexpr int kSetMaxExtraPieces = 100;

// The parts of one stored set, as stored.
struct tImpulseSetParts
{
    std::vector<uint8_t> header;
    std::vector<uint8_t> micData[kSetMaxMics];
    std::vector<uint8_t> pictures[kSetPictureParts];
    std::vector<uint8_t> help;
    std::vector<std::vector<uint8_t>> extra;
};

// What command 90 stores.
struct tStoreSetRequest
{
    int instrument;
    const InstrEffectEntry* effect;
    bool makeCurrent;
    const tImpulseSetParts* parts;
    std::string name;
    // Receives the effect record as the instrument keeps it (with its set key).
    InstrEffectEntry* stored = nullptr;
};

// What command 98 removes: the sets of one instrument's effects, one set of an effect,
// every set of an effect, or every set of the file.
struct tRemoveSetsRequest
{
    const int* instrument;          // every set of every effect of this instrument
    const InstrEffectEntry* effect; // with setId one set, else all sets of the effect
    const uint8_t* setId;           // 16 bytes
};

// Bits of command 99.
enum EVxaChangeFlags : uint32_t
{
    kVxaChangeValue104 = 0x1,   // take over the value at byte 104
    kVxaChangeElements = 0x2,   // the first word of each element of the record's head
    kVxaChangeName = 0x4,       // the name at byte 116
    kVxaChangeSelectSet = 0x10, // make a set the current one
    kVxaChangeRenameSet = 0x40, // rename a set
    kVxaChangeEffectRecord = 0x10000,
    kVxaChangeSets = 0x20000,
};

class CVxaAccess
{
public:
    explicit CVxaAccess(const std::string& path);
    ~CVxaAccess();
    CVxaAccess(const CVxaAccess&) = delete;
    CVxaAccess& operator=(const CVxaAccess&) = delete;

    // Reads the data-object pool of the file. 0, or 13 when a pool file cannot be read
    // (a file without pool file 99 included).
    int LoadPool();
    void FreePool();
    bool HasPool() const { return m_model != nullptr; }
    // One record per stored set of the pool; those of the effect's sets filled. The
    // number of records.
    int ListSets(const InstrEffectEntry& effect, std::vector<tImpulseSetListRecord>& list);
    // The parts of the set in list slot `slot`. 0; 18 when no set of the effect has the
    // slot or its header cannot be read.
    int GetSet(const InstrEffectEntry& effect, int slot, tImpulseSetParts& parts);
    // Stores a set and saves the file. 0; 13 when the file cannot be read whole, the
    // instrument does not exist, a part cannot be added or the file cannot be written
    // (the file is then as it was).
    int StoreSet(const tStoreSetRequest& request, int* headerIndex);
    int GetInstrumentCount();
    // The instrument's name cut to size - 1 characters and terminated. 1 when read.
    int GetInstrumentName(int instrument, char* buffer, size_t size);
    // The instrument's 16-byte id. 1 when read.
    int GetInstrumentId(int instrument, uint8_t* id);
    // Copies the instrument's effect records (at most 32) into `records` when given and
    // answers their number; 0 when the instrument cannot be read.
    int GetInstrumentEffects(int instrument, InstrEffectEntry* records);
    // Reads the whole file and its pool into the model unless that was done; false when
    // either cannot be read (no model is kept then).
    bool LoadWholeFile();
    // After LoadWholeFile: the effect record with the id in the instrument (any
    // instrument for -1), or null.
    const InstrEffectEntry* FindEffect(int instrument, const uint8_t effectId[16]) const;
    // Removes sets and saves the file. 0; 13 when the file cannot be read whole, nothing
    // matched, or the file cannot be written (it is then as it was).
    int RemoveSets(const tRemoveSetsRequest& request);
    // Changes effect records (kVxaChangeEffectRecord with bits 1, 2 and 4: `value` unused)
    // or sets (kVxaChangeSets: select with `value` the set id, rename with `value` the
    // new name and the effect argument holding the set id) and saves the file. 0; 1168
    // when the record or set is not found; 13 otherwise.
    int Change(uint32_t flags, const void* effect, const void* value);

private:
    // Reads the file's instrument list into `list`; the instrument, or null.
    const CInstrument* ReadInstrument(CInstrFile& list, int instrument) const;
    // A model of the whole file with its pool; null when either cannot be read. A file
    // that cannot be read whole is never written back.
    std::unique_ptr<CInstrFile> ReadWholeModel() const;
    // Writes the model to the file and brings the open model up to date. 0, or 13.
    int Save(CInstrFile& model);
    int ChangeEffectRecord(uint32_t flags, const InstrEffectEntry& given);

    std::string m_path;
    std::unique_ptr<CInstrFile> m_model;
    bool m_wholeRead = false; // the model holds the whole file, not only the pool
};

// The command block the caller keeps: the command and the access object.
struct VxaAccessCommandBlock
{
    uint32_t command;
    CVxaAccess* access;
};

// Runs the block's command. Where the length argument carries a number, the number is
// passed in the pointer's place (reinterpret_cast<void*>(intptr_t(n))).
//   1  blockArg: const char* path. Makes the access object; 1 when made.
//   2  destroys the access object; 0.
//   10 the instrument count.
//   11 flags: instrument; blockArg: char* buffer; length: its size (a number). Copies the
//      instrument's name, cut and terminated; 1 when read.
//   12 flags: instrument; blockArg: uint8_t[16]. The instrument's id; 1 when read.
//   90 blockArg: const tStoreSetRequest*; length: int* receiving the header's object
//      index. 0, or 13.
//   91 reads the data-object pool; 0, or 13.
//   92 frees the pool; 0, or 13 without access object.
//   93 length: instrument (a number); blockArg: InstrEffectEntry[32] or null. The number
//      of the instrument's effect records; 13 without access object.
//   94 length: instrument (a number); blockArg: the effect id (16 bytes); flags:
//      std::vector<tImpulseSetListRecord>*. Reads the whole file once, then lists the
//      sets of the instrument's effect with that id as 95; 0 when the file or the effect
//      cannot be found.
//   95 blockArg: const InstrEffectEntry*; flags: std::vector<tImpulseSetListRecord>*.
//      The number of records; 0 without pool or record; 13 without access object or list.
//   96 blockArg: the effect id (16 bytes); flags and length as 97. Reads the whole file
//      once, then reads the set of the first effect record with that id as 97; 18 when
//      the file or the effect cannot be found.
//   97 blockArg: const InstrEffectEntry*; flags: the slot in its low 16 bits; length:
//      tImpulseSetParts*. 0, 18 when no set was read, 13 without access object or parts.
//   98 flags: const int* instrument or 0; blockArg: const InstrEffectEntry* or null;
//      length: the set id (16 bytes) or null (see tRemoveSetsRequest). Removes sets and
//      saves; 0, or 13.
//   99 flags: EVxaChangeFlags; blockArg: const InstrEffectEntry* (rename: the set id);
//      length: the set id (select) or the new name (rename). Changes and saves; 0, 13
//      or 1168.
// Any other command answers 13.
int VxaAccessCommand(VxaAccessCommandBlock* block, const void* blockArg, intptr_t flags, void* length);
