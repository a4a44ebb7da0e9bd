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

#include "instfile/InstrFormat.h"

class CInstrFile;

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

private:
    // Live set headers of the whole pool in slot order: object index, then entry, then
    // item.
    struct tHeaderRef
    {
        int objectIndex, entry, item;
    };
    std::vector<tHeaderRef> SlotOrder() const;

    std::string m_path;
    std::unique_ptr<CInstrFile> m_model;
};

// The command block the caller keeps: the command and the access object.
struct VxaAccessCommandBlock
{
    uint32_t command;
    CVxaAccess* access;
};

// Runs the block's command:
//   1  blockArg: const char* path. Makes the access object; 1 when made.
//   2  destroys the access object; 0.
//   10 the instrument count.
//   90 blockArg: const tStoreSetRequest*; length: int* receiving the header's object
//      index. 0, or 13.
//   91 reads the data-object pool; 0, or 13.
//   92 frees the pool; 0, or 13 without access object.
//   95 blockArg: const InstrEffectEntry*; flags: std::vector<tImpulseSetListRecord>*.
//      The number of records; 0 without pool or record; 13 without access object or list.
//   97 blockArg: const InstrEffectEntry*; flags: the slot in its low 16 bits; length:
//      tImpulseSetParts*. 0, 18 when no set was read, 13 without access object or parts.
// Any other command answers 13.
int VxaAccessCommand(VxaAccessCommandBlock* block, const void* blockArg, intptr_t flags, void* length);
