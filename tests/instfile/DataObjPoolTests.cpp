/*
 * Checks that blocks of bytes are stored once each as data objects, found again through keyed
 * tables, and spread over extension files numbered from .vx99 downwards. Some tests build pool
 * files and the main file's 'doxf' list byte by byte, others let CInstrFile write them; both then
 * read them back and compare. File 99 carries the tables for the objects of the whole pool, while
 * each object's bytes lie in the file its record names. A model is first read, which gives the
 * lowest pool file, and only then are its data objects loaded. Message boxes land in a shared
 * recorder, so a check for silence covers everything since its last reset.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "instfile/Crc32.h"
#include "instfile/DataObjPool.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/LoadRequirements.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "utils/RiffFile.h"

namespace {
typedef std::vector<uint8_t> Bytes;

const uint8_t kKey[16] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
                          0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF};

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Looks for part of a box's text, so a message may have more around it.
bool HasBox(const std::string& text)
{
    for (const tRecordedBox& box : CMessageBoxRecorder::Boxes())
        if (box.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Block(300, 1) starts 1, 8, 15 and wraps at 256. Another seed gives other bytes at the same size,
// which matters because equal blocks are merged into one object.
Bytes Block(size_t size, uint8_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

// The item is zeroed first so that the bytes after the name are the same in each run, as the tests
// compare whole serialized tables. The set id is 16 times the same byte, so items made with one
// number belong to one set. The name must fit its field with the terminator.
tDataObjItem Item(uint8_t set, const char* name)
{
    tDataObjItem item = {};
    memset(item.setId, set, sizeof(item.setId));
    item.reserved = -1;
    strcpy(item.name, name);
    return item;
}

// Two entries with one and two items, enough to show that items are found by adding up the counts
// of the entries before. Nine bits need two bytes, and the 1 in the second byte is bit 8, the
// highest one in use.
tKeyedTable TwoEntryTable()
{
    tKeyedTable t;
    t.bitCapacity = 9;
    t.bitmapBytes = 2;
    for (int e = 0; e < 2; ++e) {
        tKeyedEntry entry;
        entry.key[0] = uint8_t(e + 1);
        entry.bitmap = {uint8_t(1 << e), 1};
        tDataObjItem item = Item(uint8_t(e), "impulse");
        item.objectIndex = e == 0 ? 0 : 8;
        entry.items.push_back(item);
        if (e == 1)
            entry.items.push_back(Item(9, "second"));
        t.entries.push_back(entry);
    }
    return t;
}

// A pool file of the current format: 'vers', 'colh', 'dlid', for file 99 'LMSK' with
// the keyed tables and 'dopt', then 'dopl' with one 'dobj' per block.
Bytes PoolFile(int number, const std::vector<Bytes>& blocks, const tKeyedTable* doit,
               const std::vector<tDataObjRecord>& records, uint32_t version = 0x00030000)
{
    CByteWriter vers, colh, dlid;
    vers.U32(version).U32(20030331);
    colh.U32(0);
    dlid.Fill(uint8_t(number), 16);
    std::vector<Bytes> chunks = {MakeChunk("vers", vers), MakeChunk("colh", colh), MakeChunk("dlid", dlid)};
    // Only file 99 carries the tables; the other pool files go straight from their header chunks
    // to the objects.
    if (number == 99) {
        tKeyedTable empty;
        chunks.push_back(MakeList("LMSK", {MakeChunk("doit", SerializeKeyedTable(doit ? *doit : empty)),
                                           MakeChunk("dort", SerializeKeyedTable(empty)),
                                           MakeChunk("dovt", SerializeKeyedTable(empty))}));
        CByteWriter dopt;
        // Two 4-byte fields come before the records, and each record takes 12 bytes: file number,
        // offset and CRC. Two records thus make a chunk of 32 bytes.
        dopt.U32(8).U32(uint32_t(records.size()));
        for (const tDataObjRecord& r : records)
            dopt.U32(r.fileNumber).U32(r.offset).U32(r.crc);
        chunks.push_back(MakeChunk("dopt", dopt));
    }
    std::vector<Bytes> objects;
    // The objects are written in the order of the blocks, so the records passed in must follow the
    // same order.
    for (const Bytes& b : blocks)
        objects.push_back(MakeList("dobj", {MakeChunk("data", b)}));
    chunks.push_back(MakeList("dopl", objects));
    return MakeForm("DLS ", chunks);
}

Bytes WithTopChunk(Bytes file, const Bytes& chunk)
{
    // The chunk goes after the last one, so the RIFF size at byte 4 must grow with it, or a reader
    // would stop before it. That size leaves out the first 8 bytes. The chunk must already be
    // padded to an even length.
    file.insert(file.end(), chunk.begin(), chunk.end());
    uint32_t size = uint32_t(file.size() - 8);
    memcpy(&file[4], &size, 4);
    return file;
}

// 'doxf' naming pool files 99 down to `lowest` of the base name.
Bytes DoxfChunk(const std::string& base, int lowest, uint32_t stored)
{
    CByteWriter w;
    // This number is written as given and need not match the entries that follow, so a test can
    // store one that is out of range. Each entry takes 144 bytes, 128 for the name and 16 for the
    // id.
    w.U32(stored);
    for (int n = 99; n >= lowest; --n) {
        char name[32];
        snprintf(name, sizeof(name), "%s.vx%02d", base.c_str(), n);
        w.Text(name, 128).Fill(uint8_t(n), 16);
    }
    return MakeChunk("doxf", w);
}

// The pool file with a keyed table whose entry count runs past its chunk.
Bytes DamagedTable(Bytes file)
{
    for (size_t i = 0; i + 16 < file.size(); ++i) {
        if (memcmp(&file[i], "doit", 4) == 0) {
            // Skips the 8-byte chunk header and the 4-byte header size to reach the low byte of
            // the entry count. 255 entries of 32 bytes need 8160 bytes, far more than the 964 of
            // the two-entry table.
            file[i + 8 + 4] = 0xFF;
            break;
        }
    }
    return file;
}

// Tests that need files on disk get dir and Put through the base fixture.
class PoolTest : public CFormulaProviderTest
{};
}

TEST(DataObjPool, KeyedTableBytes)
{
    tKeyedTable table = TwoEntryTable();
    Bytes bytes = SerializeKeyedTable(table);
    // The parts are the header, two entries of 32 bytes, two bitmaps of 2 bytes and three items of
    // 292 bytes: 964 bytes in all.
    ASSERT_EQ(20u + 2 * 32 + 2 * 2 + 3 * 292, bytes.size());
    tKeyedTableHeader header;
    memcpy(&header, bytes.data(), sizeof(header));
    EXPECT_EQ(20u, header.headerSize);
    EXPECT_EQ(2u, header.entryCount);
    EXPECT_EQ(9u, header.bitCapacity);
    EXPECT_EQ(2u, header.bitmapBytes);
    EXPECT_EQ(292u, header.itemSize);
    // Past the 20-byte header and the first entry, the item count lies 20 bytes into the second
    // entry.
    EXPECT_EQ(2u, bytes[20 + 32 + 20]); // the second entry's item count

    tKeyedTable back;
    ASSERT_TRUE(ParseKeyedTable(bytes.data(), bytes.size(), back));
    // Serializing the parsed table again compares every stored field at once.
    EXPECT_EQ(bytes, SerializeKeyedTable(back));
    EXPECT_EQ(8, back.entries[1].items[0].objectIndex);
    EXPECT_STREQ("second", back.entries[1].items[1].name);

    // An empty table is the header alone.
    EXPECT_EQ((Bytes{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 36, 1, 0, 0}),
              SerializeKeyedTable(tKeyedTable()));

    struct
    {
        const char* name;
        // A 4-byte value is written at this offset: 0 is the header size, 4 the entry count and 16
        // the item size. The first case writes the 20 that is already there, so only the missing
        // byte does the damage.
        size_t at;
        uint32_t value;
        size_t cut;
    } damaged[] = {
        {"one byte short", 0, 20, 1},
        {"header size below 20", 0, 19, 0},
        {"header size past the end", 0, 5000, 0},
        {"entries past the end", 4, 1000, 0},
        {"items past the end", 20 + 32 + 20, 0x00FFFFFF, 0},
        {"item size", 16, 100, 0},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        Bytes bad = bytes;
        memcpy(&bad[d.at], &d.value, 4);
        bad.resize(bad.size() - d.cut);
        tKeyedTable untouched = TwoEntryTable();
        // A refused table must leave the caller's table as it was, so the parser may not fill it
        // before all checks have passed.
        EXPECT_FALSE(ParseKeyedTable(bad.data(), bad.size(), untouched));
        EXPECT_EQ(bytes, SerializeKeyedTable(untouched));
    }
}

TEST(DataObjPool, EqualBlocksShareOneObject)
{
    CMessageBoxRecorder::Reset();
    std::string tempFile;
    {
        // The inner block ends the pool's life before the check that its temporary file is gone.
        CDataObjPool pool;
        Bytes a = Block(300, 1), b = Block(300, 2);
        tDataObjItem item = Item(1, "left");
        tDataObjItem other = Item(2, "right");
        // The same bytes twice give index 0 both times but two items. The second block has the
        // same size and other bytes, so it becomes object 1.
        EXPECT_EQ(0, pool.AddBlock(kKey, a.data(), uint32_t(a.size()), &item, 2));
        EXPECT_EQ(0, pool.AddBlock(kKey, a.data(), uint32_t(a.size()), &item, 2));
        EXPECT_EQ(1, pool.AddBlock(kKey, b.data(), uint32_t(b.size()), &other, 2));
        // A null block gives -1 and adds neither an object nor an item, as the counts below show.
        EXPECT_EQ(-1, pool.AddBlock(kKey, nullptr, 10, &item, 2));
        EXPECT_EQ(2, pool.GetObjectCount());
        EXPECT_EQ(2, pool.CountItemsUsing(0));
        tKeyedEntry* entry = pool.FindEntry(kKey);
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(3u, entry->items.size());
        // Bits 0 and 1 are set, one for each object the entry's items use.
        EXPECT_EQ(0x03, entry->bitmap[0]);
        // The item passed in had kind 0; the stored one has the last argument of AddBlock.
        EXPECT_EQ(2u, pool.GetItem(kKey, 2)->kind);
        EXPECT_TRUE(pool.IsModified());

        CDataObj* object = pool.GetObjectAt(0);
        ASSERT_NE(nullptr, object->GetData());
        EXPECT_EQ(a, *object->GetData());
        EXPECT_EQ(CCrc32().Compute(a.data(), a.size()), object->GetCrc());
        // Until the pool is saved, a new block is kept in a temporary file of its own.
        tempFile = object->GetTempFilePath();
        EXPECT_TRUE(Exists(tempFile));
        EXPECT_NE(std::string::npos, tempFile.find(".VPI"));

        // Removing a set releases the objects only its items used.
        EXPECT_EQ(2, pool.RemoveItems(kKey, item.setId));
        // The object is only marked as deleted and keeps its place, so index 1 still means the
        // second object here. Two items went, because the same set was added twice.
        EXPECT_TRUE(object->IsDeleted());
        EXPECT_FALSE(pool.GetObjectAt(1)->IsDeleted());
        // A null set id removes all items of the key, and the entry goes with its last item.
        EXPECT_EQ(1, pool.RemoveItems(kKey, nullptr));
        EXPECT_TRUE(pool.GetObjectAt(1)->IsDeleted());
        EXPECT_EQ(nullptr, pool.FindEntry(kKey));
    }
    // The pool's temporary files go with it.
    EXPECT_FALSE(Exists(tempFile));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST(DataObjPool, PlanningFillsFilesFromTheTop)
{
    CMessageBoxRecorder::Reset();
    // These objects have a size but no bytes, which is enough for planning and lets the test work
    // with gigabytes.
    auto sized = [](uint32_t size) {
        CDataObj* o = new CDataObj();
        o->SetDataPos(0, size);
        return o;
    };
    CDataObjPool pool;
    pool.AddObject(sized(1500000000));
    pool.AddObject(sized(1500000000));
    pool.AddObject(sized(500000000));
    // First fit from the top: object 0 takes file 99, object 1 would bring it to 3,000,000,000
    // bytes and goes to 98, and object 2 still fits into 99 beside object 0, making 2,000,000,000.
    EXPECT_EQ(1, pool.PlanExtensionFiles("C:\\x\\Kit.vxa", 0));
    EXPECT_EQ(99, pool.GetObjectAt(0)->GetPlannedFile());
    EXPECT_EQ(98, pool.GetObjectAt(1)->GetPlannedFile());
    EXPECT_EQ(99, pool.GetObjectAt(2)->GetPlannedFile());
    EXPECT_EQ(98, pool.GetLowestFile());
    // The stored name has no folder, and the main file's extension is replaced.
    EXPECT_STREQ("Kit.vx99", pool.GetExtensionEntry(99)->name);
    EXPECT_STREQ("Kit.vx98", pool.GetExtensionEntry(98)->name);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // Wave extension files up to 98: the pool never takes a wave file's number.
    CDataObjPool crowded;
    crowded.AddObject(sized(1500000000));
    crowded.AddObject(sized(1500000000));
    crowded.AddObject(sized(1500000000));
    // With wave files up to 98, only 99 is left. All three objects are planned there whatever
    // their size, and the call still returns 1 but shows one box.
    EXPECT_EQ(1, crowded.PlanExtensionFiles("C:\\x\\Kit.vxa", 98));
    EXPECT_EQ(99, crowded.GetLowestFile());
    EXPECT_EQ(99, crowded.GetObjectAt(2)->GetPlannedFile());
    EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_TRUE(HasBox("Too many extension files."));
}

TEST_F(PoolTest, ExtensionListFromTheMainFile)
{
    struct
    {
        uint32_t stored;
        int waveFiles;
        // The stored number is brought down to at most 99 and then up to at least one above the
        // last wave file: 2 with three wave files gives 4. With 99 wave files it becomes 100,
        // which means no pool file at all.
        int lowest;
        bool truncated;
    } cases[] = {{2, 3, 4, false},
                 {100, 0, 99, false},
                 {0xFFFFFFFF, 5, 99, false},
                 {97, 0, 97, true},
                 {99, 99, 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // A stored number of 100 or more gets a list with the entry for file 99 alone.
        Bytes doxf = DoxfChunk("Kit", c.stored < 100 ? int(c.stored) : 99, c.stored);
        if (c.truncated) {
            // The last entry cut short, and a name that leaves the folder in the middle.
            doxf.resize(doxf.size() - 100);
            // The chunk's own size must shrink with the data, or the form would promise bytes that
            // are not there. Of the last entry's 144 bytes 44 are left, enough for its name but
            // not for its id.
            uint32_t size = uint32_t(doxf.size() - 8);
            memcpy(&doxf[4], &size, 4);
            // Overwrites the second entry's name, that of file 98, with its terminator: 8 bytes of
            // chunk header, 4 of the stored number and 144 of the first entry come before it.
            memcpy(&doxf[8 + 4 + 144], "..\\evil.vx98", 13);
        }
        std::string path = Put("doxf.vxa", MakeForm("DLS ", {doxf}));
        CRiffFile file;
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
        uint32_t size = 0;
        ASSERT_TRUE(file.Descend(kIdDoxf, FALSE, &size));
        CDataObjPool pool;
        pool.ReadExtensionList(file, c.waveFiles, size);
        EXPECT_EQ(c.lowest, pool.GetLowestFile());
        if (c.truncated) {
            EXPECT_STREQ("Kit.vx99", pool.GetExtensionEntry(99)->name);
            // A name with a folder in it is dropped, while the entries before and after it are
            // still used.
            EXPECT_STREQ("", pool.GetExtensionEntry(98)->name);
            EXPECT_STREQ("Kit.vx97", pool.GetExtensionEntry(97)->name);
            EXPECT_EQ(0, pool.GetExtensionEntry(97)->guid[15]); // read as zeros past the end
        }
    }
}

TEST_F(PoolTest, PoolFilesAsRead)
{
    std::vector<Bytes> blocks;
    std::vector<tDataObjRecord> records;
    for (int i = 0; i < 12; ++i) {
        // Sizes run from 40 to 51, so every second block is odd and needs a pad byte in the file.
        blocks.push_back(Block(40 + i, uint8_t(i)));
        // The offset is 0 in each record although the blocks lie one after another; the block at
        // index 11 must still come back with its own bytes.
        records.push_back({99, 0, CCrc32().Compute(blocks.back().data(), blocks.back().size())});
    }
    tKeyedTable table = TwoEntryTable();
    Bytes good = PoolFile(99, blocks, &table, records);
    Bytes zeroSize = good;
    // Clears the RIFF size. Such a file is announced as damaged but still read in full, so a box
    // does not always mean failure.
    memset(&zeroSize[4], 0, 4);
    struct
    {
        const char* name;
        Bytes file;
        int result;
        const char* message;
    } cases[] = {
        {"regular", good, 1, nullptr},
        {"size field 0 repaired", zeroSize, 1,
         "This file is damaged.  The editor will attempt to repair it."},
        {"version 3.1", PoolFile(99, blocks, &table, records, 0x00030001), 0,
         "This version 3.1 file cannot be read"},
        {"not an instrument file", MakeForm("WAVE", {MakeChunk("data", Bytes(8, 0))}), 0,
         "Not a Qorvane instrument file."},
        {"damaged table", DamagedTable(good), 0, "Not a Qorvane instrument file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMessageBoxRecorder::Reset();
        std::string path = Put("Kit.vx99", c.file);
        CDataObjPool pool;
        int lowest = 0;
        // The path is given without extension; the file number supplies it.
        EXPECT_EQ(c.result, pool.Read(dir.File("Kit"), 99, &lowest, nullptr, nullptr));
        if (c.message) {
            EXPECT_TRUE(HasBox(c.message));
        } else {
            EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        }
        if (!c.result) {
            // A failed read leaves no objects behind, even when the damage lies in a table and the
            // blocks themselves are whole.
            EXPECT_EQ(0, pool.GetObjectCount());
            continue;
        }
        EXPECT_EQ(99, lowest);
        ASSERT_EQ(12, pool.GetObjectCount());
        // The number in the name is hexadecimal: index 11 is b.
        EXPECT_EQ("DataObj b", pool.GetObjectAt(11)->GetName());
        EXPECT_EQ(blocks[11], *pool.GetObjectAt(11)->GetData());
        EXPECT_EQ(records[5].crc, pool.GetObjectAt(5)->GetCrc());
        EXPECT_EQ(SerializeKeyedTable(table), SerializeKeyedTable(pool.GetTable(0)));
        // Reading does not count as a change.
        EXPECT_FALSE(pool.IsModified());
    }
    // A pool file that is not there fails silently.
    CMessageBoxRecorder::Reset();
    CDataObjPool pool;
    EXPECT_EQ(0, pool.Read(dir.File("Missing"), 99, nullptr, nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(PoolTest, BlocksSurviveSavesToTheSameAndANewPath)
{
    std::string path = Put("Kit.vxa", BuildGoldenInstrumentFile());
    Bytes impulse = Block(5000, 9);
    {
        CInstrFile model;
        ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
        InstrEffectEntry record = {};
        record.effectId[0] = 7;
        // Merge first, then add the block: the key for the block is taken from the record's setKey
        // after the call, which gets the record by pointer.
        ASSERT_EQ(0, model.MergeEffectRecord(0, &record));
        tDataObjItem item = Item(3, "Hall L");
        ASSERT_EQ(0, model.AddDataBlock(record.setKey, impulse.data(), uint32_t(impulse.size()), &item, 1));
        ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        EXPECT_TRUE(Exists(dir.File("Kit.vx99")));
        // After a save the object reads from the pool file, so its temporary file is no longer
        // needed.
        EXPECT_TRUE(model.GetDataObjPool()->GetObjectAt(0)->GetTempFilePath().empty());

        // Saved elsewhere: the objects go along under the new name.
        ASSERT_EQ(1, model.Write(dir.File("Copy.vxa").c_str(), nullptr, nullptr));
        EXPECT_TRUE(Exists(dir.File("Copy.vx99")));
    }
    for (const char* name : {"Kit.vxa", "Copy.vxa"}) {
        SCOPED_TRACE(name);
        CInstrFile back;
        ASSERT_EQ(1, back.Read(dir.File(name).c_str(), nullptr, nullptr));
        // The lowest file is known from the main file alone, before any pool file is opened.
        EXPECT_EQ(99, back.GetDataObjPool()->GetLowestFile());
        ASSERT_EQ(1, back.LoadDataObjects(dir.File(name).c_str(), nullptr, nullptr));
        ASSERT_EQ(1, back.GetDataObjectCount());
        EXPECT_EQ(impulse, *back.GetDataObjPool()->GetObjectAt(0)->GetData());
        const InstrEffectTable* table = back.GetInstrument(0)->GetEffectTable();
        ASSERT_NE(nullptr, table);
        // The key comes from the effect table just read, so this also proves that the main file
        // and the pool file still agree on it.
        tDataObjItem* item = back.GetDataObjPool()->GetItem(table->entries[0].setKey, 0);
        ASSERT_NE(nullptr, item);
        EXPECT_STREQ("Hall L", item->name);
        EXPECT_EQ(0, item->objectIndex);
        EXPECT_EQ(1u, item->kind);
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(PoolTest, RenumberingNeverDeletesAFileThatStillHoldsData)
{
    // Object 0 in .vx99 (set 1), object 1 in .vx98 (set 2), both used by one effect.
    Bytes first = Block(700, 1), second = Block(900, 2);
    tKeyedTable table;
    // One bit for each of the two objects, both set in the entry's bitmap below.
    table.bitCapacity = 2;
    tKeyedEntry entry;
    memcpy(entry.key, kKey, 16);
    entry.bitmap = {0x03};
    tDataObjItem a = Item(1, "first"), b = Item(2, "second");
    a.objectIndex = 0;
    b.objectIndex = 1;
    entry.items = {a, b};
    table.entries.push_back(entry);
    CCrc32 crc;
    // File 99 lists the objects of both files, but holds only the first. Both offsets are 0, as
    // each object is the first in its own file.
    Put("Kit.vx99", PoolFile(99, {first}, &table,
                             {{99, 0, crc.Compute(first.data(), first.size())},
                              {98, 0, crc.Compute(second.data(), second.size())}}));
    Put("Kit.vx98", PoolFile(98, {second}, nullptr, {}));
    // The golden file gets a 'doxf' list with files 99 and 98, so that the model looks for both.
    std::string path = Put("Kit.vxa", WithTopChunk(BuildGoldenInstrumentFile(), DoxfChunk("Kit", 98, 98)));

    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
    ASSERT_EQ(1, model.LoadDataObjects(path.c_str(), nullptr, nullptr));
    CDataObjPool* pool = model.GetDataObjPool();
    ASSERT_EQ(2, pool->GetObjectCount());
    EXPECT_EQ(98, pool->GetObjectAt(1)->GetFileNumber());

    // The first set goes: the object of .vx98 moves into .vx99, and .vx98 goes only
    // after its bytes are safe there.
    EXPECT_EQ(1, pool->RemoveItems(kKey, a.setId));
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_FALSE(Exists(dir.File("Kit.vx98")));
    // Saving drops the deleted object and closes the gap, so the second block moves from index 1
    // to 0.
    ASSERT_EQ(1, pool->GetObjectCount());
    EXPECT_EQ(99, pool->GetObjectAt(0)->GetFileNumber());
    // The object must now read from .vx99, as the file it came from is gone.
    EXPECT_EQ(second, *pool->GetObjectAt(0)->GetData());

    CInstrFile back;
    ASSERT_EQ(1, back.Read(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(99, back.GetDataObjPool()->GetLowestFile());
    ASSERT_EQ(1, back.LoadDataObjects(path.c_str(), nullptr, nullptr));
    ASSERT_EQ(1, back.GetDataObjectCount());
    EXPECT_EQ(second, *back.GetDataObjPool()->GetObjectAt(0)->GetData());
    tDataObjItem* item = back.GetDataObjPool()->GetItem(kKey, 0);
    ASSERT_NE(nullptr, item);
    EXPECT_STREQ("second", item->name);
    // The item was stored with index 1 and has to follow its object to the new place.
    EXPECT_EQ(0, item->objectIndex);

    // A pool file the table names but that cannot be read: the pool is not written
    // over (its objects would be lost), so such a save is refused.
    CInstrFile broken;
    DeleteFileA(dir.File("Kit.vx99").c_str());
    // This table names an object in .vx98, which the save above deleted, so that object cannot be
    // loaded.
    Put("Kit.vx99", PoolFile(99, {first}, &table, {{99, 0, 1}, {98, 0, 2}}));
    ASSERT_EQ(1, broken.Read(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(0, broken.LoadDataObjects(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(broken.GetDataObjPool()->IsIncomplete());
    CMessageBoxRecorder::Reset();
    // The refusal holds for another path too, and comes before a main file is left there.
    EXPECT_EQ(0, broken.Write(dir.File("Elsewhere.vxa").c_str(), nullptr, nullptr));
    EXPECT_FALSE(Exists(dir.File("Elsewhere.vxa")));
}

namespace {
// Position of the first LIST of the type, npos when there is none.
size_t FindList(const Bytes& file, const char* type)
{
    // Tries each byte position instead of walking from chunk to chunk, so lists at any depth are
    // found. Twelve bytes are needed for "LIST", the size and the type.
    for (size_t i = 0; i + 12 <= file.size(); ++i)
        if (memcmp(&file[i], "LIST", 4) == 0 && memcmp(&file[i + 8], type, 4) == 0)
            return i;
    return std::string::npos;
}

// Checks a model's pool against the blocks from `first` on (one item each, in order):
// every item of the effect's entry names the object holding the block it was stored
// with, and every object knows the pool file it is in (files[block]) and its CRC.
void ExpectBlocksInFiles(CInstrFile& model, const uint8_t key[16], const std::vector<Bytes>& blocks,
                         size_t first, const std::vector<int>& files)
{
    CDataObjPool* pool = model.GetDataObjPool();
    // With `first` at 1 the model holds one object fewer, and block 1 belongs to item 0. A failed
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(int(blocks.size() - first), pool->GetObjectCount());
    for (size_t b = first; b < blocks.size(); ++b) {
        SCOPED_TRACE(b);
        tDataObjItem* item = pool->GetItem(key, int(b - first));
        ASSERT_NE(nullptr, item);
        EXPECT_EQ("block " + std::to_string(b), std::string(item->name));
        // Item order and object order can differ, so the object is reached through the item's
        // index and not through b.
        CDataObj* object = pool->GetObjectAt(item->objectIndex);
        ASSERT_NE(nullptr, object);
        const Bytes* data = object->GetData();
        ASSERT_NE(nullptr, data);
        EXPECT_EQ(blocks[b], *data);
        EXPECT_EQ(CCrc32().Compute(blocks[b].data(), blocks[b].size()), object->GetCrc());
        EXPECT_EQ(files[b], object->GetFileNumber());
        char suffix[8];
        snprintf(suffix, sizeof(suffix), ".vx%02d", files[b]);
        const std::string& source = object->GetSourcePath();
        // The last five characters are the extension, such as ".vx98".
        EXPECT_EQ(suffix, source.substr(source.size() - 5));
        // The stored offset, counted from the data of the file's LIST 'dopl', leads to
        // the object's own LIST 'dobj'.
        Bytes file = ReadFileBytes(source);
        size_t dopl = FindList(file, "dopl");
        ASSERT_NE(std::string::npos, dopl);
        // The offset counts from after the 12 bytes of the list's header and type.
        size_t at = dopl + 12 + object->GetStoredOffset();
        // 20 bytes lie between the object's start and its bytes: 12 for the LIST 'dobj' and 8 for
        // the 'data' header.
        ASSERT_LE(at + 20 + blocks[b].size(), file.size());
        EXPECT_EQ(0, memcmp(&file[at], "LIST", 4));
        EXPECT_EQ(0, memcmp(&file[at + 8], "dobj", 4));
        EXPECT_EQ(0, memcmp(&file[at + 12], "data", 4));
        EXPECT_EQ(blocks[b],
                  Bytes(file.begin() + long(at) + 20, file.begin() + long(at + 20 + blocks[b].size())));
    }
    // The objects come in the order a reader gives them: by file from 99 down.
    for (int i = 1; i < pool->GetObjectCount(); ++i)
        EXPECT_GE(pool->GetObjectAt(i - 1)->GetFileNumber(), pool->GetObjectAt(i)->GetFileNumber());
}
}

TEST_F(PoolTest, APoolOverSeveralFilesReadsBackAsSaved)
{
    // With files limited to 2,000 bytes, first fit from the top places blocks out of
    // index order: the pool table and the keyed table must follow the files' order.
    // The last columns: the files after the first set is removed and the pool saved again.
    struct
    {
        const char* name;
        std::vector<size_t> sizes;
        // For "three files" the blocks of 1500 take 99, 98 and 97. Then 400 fits into 99 (1900),
        // 300 goes to 98 (1800), and 200 finds no room in either, as it would bring 98 right up to
        // 2000, so it lands in 97.
        std::vector<int> files;
        int lowest;
        // The first number stands for the removed block and is not read. In "three files" the rest
        // are placed in reader order: 400 and 1500 fill 99 to 1900, 300 and 1500 fill 98 to 1800,
        // and 200 goes to 97.
        std::vector<int> filesAfter;
        int lowestAfter;
    } cases[] = {
        {"two files", {1500, 1500, 400}, {99, 98, 99}, 98, {0, 99, 99}, 99},
        {"three files",
         {1500, 1500, 1500, 400, 300, 200},
         {99, 98, 97, 99, 98, 97},
         97,
         {0, 99, 98, 99, 98, 97},
         97},
        {"in order already", {1500, 400, 1500}, {99, 99, 98}, 98, {0, 99, 99}, 99},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMessageBoxRecorder::Reset();
        // Each case has its own base name, so that files of an earlier case cannot satisfy or
        // upset the checks on which files exist.
        std::string base = "Pool" + std::to_string(round++);
        std::string path = Put(base + ".vxa", BuildGoldenInstrumentFile());
        std::vector<Bytes> blocks;
        uint8_t key[16];
        {
            CInstrFile model;
            ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
            InstrEffectEntry record = {};
            record.effectId[0] = 7;
            ASSERT_EQ(0, model.MergeEffectRecord(0, &record));
            memcpy(key, record.setKey, sizeof(key));
            // The limit belongs to one pool, so each model that saves sets it again; otherwise all
            // blocks would fit into .vx99.
            model.GetDataObjPool()->SetFileSizeLimit(2000);
            for (size_t b = 0; b < c.sizes.size(); ++b) {
                blocks.push_back(Block(c.sizes[b], uint8_t(b * 31 + 1)));
                // Each block gets a set of its own, numbered from 1, so that one block can be
                // removed by its set id.
                tDataObjItem item = Item(uint8_t(b + 1), ("block " + std::to_string(b)).c_str());
                // The index equals b because no two blocks are the same; a repeated block would
                // return an earlier index.
                ASSERT_EQ(int(b),
                          model.AddDataBlock(key, blocks[b].data(), uint32_t(blocks[b].size()), &item, 1));
            }
            ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
            EXPECT_EQ(c.lowest, model.GetDataObjPool()->GetLowestFile());
            // The saved model already numbers its objects as a reader will.
            ExpectBlocksInFiles(model, key, blocks, 0, c.files);
        }
        for (int n = 99; n >= c.lowest; --n)
            EXPECT_TRUE(Exists(dir.File(base + ".vx" + std::to_string(n))));
        // No file may appear below the lowest one the pool reports.
        EXPECT_FALSE(Exists(dir.File(base + ".vx" + std::to_string(c.lowest - 1))));

        CInstrFile back;
        ASSERT_EQ(1, back.Read(path.c_str(), nullptr, nullptr));
        EXPECT_EQ(c.lowest, back.GetDataObjPool()->GetLowestFile());
        ASSERT_EQ(1, back.LoadDataObjects(path.c_str(), nullptr, nullptr));
        ExpectBlocksInFiles(back, key, blocks, 0, c.files);

        // Saved again elsewhere and read back, nothing moves.
        back.GetDataObjPool()->SetFileSizeLimit(2000);
        std::string copy = dir.File(base + "Copy.vxa");
        ASSERT_EQ(1, back.Write(copy.c_str(), nullptr, nullptr));
        CInstrFile again;
        ASSERT_EQ(1, again.Read(copy.c_str(), nullptr, nullptr));
        ASSERT_EQ(1, again.LoadDataObjects(copy.c_str(), nullptr, nullptr));
        ExpectBlocksInFiles(again, key, blocks, 0, c.files);

        // The first set goes: the rest are compacted, placed again and still found.
        tDataObjItem removed = Item(1, "");
        again.GetDataObjPool()->SetFileSizeLimit(2000);
        // Only the set id counts for the removal, so the empty name does not matter.
        EXPECT_EQ(1, again.GetDataObjPool()->RemoveItems(key, removed.setId));
        ASSERT_EQ(1, again.Write(copy.c_str(), nullptr, nullptr));
        ExpectBlocksInFiles(again, key, blocks, 1, c.filesAfter);
        CInstrFile last;
        ASSERT_EQ(1, last.Read(copy.c_str(), nullptr, nullptr));
        EXPECT_EQ(c.lowestAfter, last.GetDataObjPool()->GetLowestFile());
        ASSERT_EQ(1, last.LoadDataObjects(copy.c_str(), nullptr, nullptr));
        ExpectBlocksInFiles(last, key, blocks, 1, c.filesAfter);
        // In "two files" the blocks left fit into .vx99, and the .vx98 of the save before must be
        // gone, or it would stay behind with old data.
        EXPECT_FALSE(Exists(dir.File(base + "Copy.vx" + std::to_string(c.lowestAfter - 1))));
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    }
}

// A save that fails while it writes a data-object file, at the form or at its close,
// says which and leaves the files of the last save byte for byte; the next save works.
TEST_F(PoolTest, AFailedDataObjectFileLeavesTheSavedFilesAsTheyWere)
{
    struct
    {
        const char* name;
        int step;
        // The failure strikes only at a file with this ending, so the cases can hit the first or
        // the second pool file.
        const char* file;
        const char* message;
    } cases[] = {
        {"form of .vx99", CRiffFile::FAIL_CREATE_FORM, ".vx99", "Error creating DO DLS chunk"},
        {"form of .vx98", CRiffFile::FAIL_CREATE_FORM, ".vx98", "Error creating DO DLS chunk"},
        {"close of .vx99", CRiffFile::FAIL_CLOSE_FORM, ".vx99",
         "Error closing main chunk in extension file."},
        {"close of .vx98", CRiffFile::FAIL_CLOSE_FORM, ".vx98",
         "Error closing main chunk in extension file."},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMessageBoxRecorder::Reset();
        std::string base = "Failing" + std::to_string(round++);
        std::string path = Put(base + ".vxa", BuildGoldenInstrumentFile());
        CInstrFile model;
        ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
        InstrEffectEntry record = {};
        record.effectId[0] = 7;
        ASSERT_EQ(0, model.MergeEffectRecord(0, &record));
        uint8_t key[16];
        memcpy(key, record.setKey, sizeof(key));
        model.GetDataObjPool()->SetFileSizeLimit(2000);
        std::vector<Bytes> blocks;
        // Adds a block with a set of its own and returns the object index, which is also its place
        // in `blocks` as long as all blocks differ.
        auto add = [&](size_t size) {
            size_t b = blocks.size();
            blocks.push_back(Block(size, uint8_t(b * 31 + 1)));
            tDataObjItem item = Item(uint8_t(b + 1), ("block " + std::to_string(b)).c_str());
            return model.AddDataBlock(key, blocks[b].data(), uint32_t(blocks[b].size()), &item, 1);
        };
        // Two blocks of 1500 do not fit into 2000 bytes together, so .vx99 and .vx98 both exist
        // before the failing save.
        ASSERT_EQ(0, add(1500));
        ASSERT_EQ(1, add(1500));
        ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
        const std::vector<std::string> files = {path, dir.File(base + ".vx99"), dir.File(base + ".vx98")};
        std::vector<Bytes> saved;
        for (const std::string& f : files)
            saved.push_back(ReadFileBytes(f));

        ASSERT_EQ(2, add(400));
        // The failure is set for the whole class, not for one file object, so it is switched off
        // right after the save in case it was not used up.
        CRiffFile::FailNextStepForTesting(c.step, c.file);
        EXPECT_EQ(0, model.Write(path.c_str(), nullptr, nullptr));
        CRiffFile::FailNextStepForTesting(CRiffFile::FAIL_NONE, nullptr);
        EXPECT_TRUE(HasBox(c.message));
        // All three files are compared, whichever one failed: new contents in .vx99 beside an old
        // .vx98 would no longer match the tables.
        for (size_t f = 0; f < files.size(); ++f)
            EXPECT_EQ(saved[f], ReadFileBytes(files[f])) << files[f];
        EXPECT_FALSE(Exists(dir.File(base + ".vx97")));

        // Saved again while the main file is held open (as a playing engine holds it):
        // the main file is rewritten in place, its wave pool untouched.
        CMessageBoxRecorder::Reset();
        // The handle shares reading and writing but not deletion, so Windows does not let the file
        // be replaced by another while it is open.
        HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        // The same model is saved again without being reloaded, so the failed save must not have
        // spoiled its objects or their sources.
        EXPECT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
        CloseHandle(held);
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        const Bytes now = ReadFileBytes(path);
        const size_t pool = FindList(saved[0], "wvpl");
        ASSERT_EQ(pool, FindList(now, "wvpl"));
        // 8 bytes of header plus the little-endian size, of which the low three bytes are taken;
        // that is enough for a pool below 16 MiB.
        const size_t poolBytes =
            8 + size_t(saved[0][pool + 4] | saved[0][pool + 5] << 8 | saved[0][pool + 6] << 16);
        EXPECT_TRUE(std::equal(saved[0].begin() + std::ptrdiff_t(pool),
                               saved[0].begin() + std::ptrdiff_t(pool + poolBytes),
                               now.begin() + std::ptrdiff_t(pool)));
        CInstrFile back;
        ASSERT_EQ(1, back.Read(path.c_str(), nullptr, nullptr));
        ASSERT_EQ(1, back.LoadDataObjects(path.c_str(), nullptr, nullptr));
        // The third block has 400 bytes and joins the first in .vx99, making 1900.
        ExpectBlocksInFiles(back, key, blocks, 0, {99, 98, 99});
    }
}

// The stored sets of a model, through its forwarders to the pool: one slot per set
// header of the whole pool; only the sets of the asked effect fill theirs; a set is
// found by its slot; releasing it frees the loaded data of its own objects only.
TEST(DataObjPool, StoredSetsAreListedFoundAndReleasedBySlot)
{
    CMessageBoxRecorder::Reset();
    CInstrFile model;
    const uint8_t otherKey[16] = {9, 9, 9};
    tDataObjItem first = Item(1, "first"), second = Item(2, "second"), elsewhere = Item(3, "elsewhere");
    // Equal sizes but different seeds, so each block becomes its own object and the indexes 0 to 3
    // stay apart.
    const Bytes h1 = Block(100, 1), h2 = Block(100, 2), h3 = Block(100, 3), mic = Block(500, 4);
    ASSERT_EQ(0, model.AddDataBlock(kKey, h1.data(), uint32_t(h1.size()), &first, 1));
    ASSERT_EQ(1, model.AddDataBlock(otherKey, h3.data(), uint32_t(h3.size()), &elsewhere, 1));
    ASSERT_EQ(2, model.AddDataBlock(kKey, h2.data(), uint32_t(h2.size()), &second, 1));
    // Same key and same set as the first call but kind 2: the set gets a second object and no slot
    // of its own.
    ASSERT_EQ(3, model.AddDataBlock(kKey, mic.data(), uint32_t(mic.size()), &first, 2));

    std::vector<tImpulseSetListRecord> list;
    // The result counts the slots of the whole pool, not the sets of this key. Slots follow the
    // order in which the sets were added, so the other effect's set lies between the two asked
    // for.
    ASSERT_EQ(3, model.ListSets(kKey, list));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(1u, list[0].present);
    EXPECT_STREQ("first", list[0].name);
    EXPECT_EQ(0u, list[0].objectIndex);
    // The slot is kept but marked as absent, so that the position in the list can be passed to
    // FindSet unchanged.
    EXPECT_EQ(0u, list[1].present);
    EXPECT_EQ(1u, list[2].present);
    EXPECT_STREQ("second", list[2].name);
    EXPECT_EQ(0, memcmp(second.setId, list[2].setId, 16));

    ASSERT_NE(nullptr, model.FindSet(kKey, 0));
    EXPECT_STREQ("first", model.FindSet(kKey, 0)->name);
    EXPECT_EQ(nullptr, model.FindSet(kKey, 1)) << "another effect's set";
    ASSERT_NE(nullptr, model.FindSet(otherKey, 1));
    EXPECT_STREQ("elsewhere", model.FindSet(otherKey, 1)->name);
    // Slots 0 to 2 exist; a number past the end or below 0 gives null.
    EXPECT_EQ(nullptr, model.FindSet(kKey, 3));
    EXPECT_EQ(nullptr, model.FindSet(kKey, -1));

    CDataObjPool* pool = model.GetDataObjPool();
    const std::vector<uint8_t>* loaded[4];
    for (int i = 0; i < 4; ++i) {
        // The pointers are kept so that the release can be seen in the vectors themselves, without
        // asking GetData again.
        loaded[i] = pool->GetObjectAt(i)->GetData();
        ASSERT_NE(nullptr, loaded[i]);
        ASSERT_FALSE(loaded[i]->empty());
    }
    model.ReleaseSet(kKey, first.setId);
    // Objects 0 and 3 are the two blocks of set 1. Object 2 has the same key but another set, and
    // object 1 another key, so both stay loaded.
    EXPECT_TRUE(loaded[0]->empty());
    EXPECT_TRUE(loaded[3]->empty());
    EXPECT_FALSE(loaded[1]->empty());
    EXPECT_FALSE(loaded[2]->empty());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}
