// The format's shared chunk-level checks against hand-built chunks: exact fits, one
// byte short, sizes that run past their parent, zero counts and counts over the limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instfile/InstrFormatChecks.h"
#include "tests/support/RiffBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The declared data size of a chunk built by MakeChunk.
uint32_t DeclaredSize(const Bytes& chunk)
{
    // The four id bytes come first, so the size sits at offset 4 and the chunk's data begins at
    // offset 8.
    return Dword(chunk, 4);
}

// A 'ptbl' chunk: the preamble (its size, the count) and `cues` cues of `cueBytes`,
// followed by `extra` bytes.
Bytes PoolTable(uint32_t preamble, uint32_t count, uint32_t cues, uint32_t cueBytes, uint32_t extra = 0)
{
    // The preamble value is stored as given, but both fields are written even when it is below 8,
    // so a preamble of 4 still leaves a readable count. A preamble of 12 adds 4 zero bytes before
    // the cues.
    CByteWriter w;
    w.U32(preamble).U32(count).Zeros(preamble > 8 ? preamble - 8 : 0).Zeros(size_t(cues) * cueBytes + extra);
    return MakeChunk("ptbl", w);
}

// An 'xfil' chunk: the count, then `entries` entries of 144 bytes and `extra` bytes.
Bytes ExtensionList(uint32_t count, uint32_t entries, int32_t extra = 0)
{
    CByteWriter w;
    w.U32(count);
    for (uint32_t i = 0; i < entries; ++i)
        w.Text("Song.vx01", 128).Zeros(16);
    Bytes data = w.Data();
    // A negative `extra` cuts bytes off the end, so the sum is signed: no entries and -1 leave 3
    // bytes, too few for the count. MakeChunk then gets the resized data.
    data.resize(size_t(int64_t(data.size()) + extra));
    return MakeChunk("xfil", data);
}

// A 128-byte name field holding exactly these bytes, zero-padded.
Bytes NameField(const std::string& bytes)
{
    // Up to 127 characters leave room for a terminating zero. A field with no terminator is built
    // directly as 128 bytes instead.
    Bytes field(bytes.begin(), bytes.end());
    field.resize(128, 0);
    return field;
}

} // namespace

TEST(InstrFormatChecks, ChunksMustEndInsideTheirParent)
{
    // A LIST 'wave' holding one 'fmt ' chunk; the chunk's declared size is changed.
    Bytes list = MakeList("wave", {MakeChunk("fmt ", CByteWriter().Zeros(16))});
    // Offsets count from the start of the buffer: 12 for the list header, 8 for the chunk header
    // and 16 data bytes put the end at 36, so data starting at 20 fits with a size of 16 and not
    // with 17.
    const uint64_t parentEnd = list.size();
    const uint32_t fmtData = 12 + 8; // after the list header and the chunk header
    struct
    {
        const char* what;
        uint32_t declared;
        bool fits;
    } cases[] = {
        {"exact fit", 16, true},
        {"one byte short of the end", 15, true},
        {"one byte past the end", 17, false},
        {"declared size past the end", 0x7FFFFF00u, false},
        {"size that would wrap 32 bits", 0xFFFFFFF0u, false},
        {"empty", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Just the size field is overwritten; no bytes are added or removed. The check therefore
        // has to answer from the numbers alone, and each case replaces the value the one before it
        // left.
        PutDword(list, 12 + 4, c.declared);
        EXPECT_EQ(c.fits, ChunkFitsParent(fmtData, Dword(list, 12 + 4), parentEnd));
    }
    // Offsets near the top of the 32-bit range are counted without wrapping.
    EXPECT_FALSE(ChunkFitsParent(0xFFFFFFF0u, 0x20, 0xFFFFFFFFu));
    // 0xFFFFFFF0 + 0x0F lands exactly on the parent's end. With 0x20 the sum is 0x100000010, which
    // cut to 32 bits would be 0x10 and look as if it fitted.
    EXPECT_TRUE(ChunkFitsParent(0xFFFFFFF0u, 0x0F, 0xFFFFFFFFu));

    // A list's data opens with its four-byte type, so 4 is the smallest size that can name one,
    // even for a list with no children.
    EXPECT_TRUE(ListHoldsType(4));
    EXPECT_FALSE(ListHoldsType(3));
    EXPECT_FALSE(ListHoldsType(0));
}

TEST(InstrFormatChecks, FixedRecordsNeedTheirWholeRecord)
{
    // The two sizes differ for 'wsmp' and 'smpl' alone: the written size has room for one loop, 20
    // + 16 and 36 + 24, while a reader can do with the header. A change to either loop layout has
    // to keep both columns in step.
    struct
    {
        const char* id;
        bool format2;
        uint32_t written; // the size the writer stores
        uint32_t minimum; // the fewest bytes a reader takes
    } cases[] = {
        {"vers", false, 8, 8},       {"colh", false, 4, 4},       {"dlid", false, 16, 16},
        {"ptbl", false, 8, 8},       {"xfil", false, 4, 4},       {"insh", false, 12, 12},
        {"rgnh", false, 12, 12},     {"wlnk", false, 12, 12},     {"wsmp", false, 36, 20},
        {"wsmp", true, 36, 20},      {"3lnk", false, 1092, 1092}, {"3lnk", true, 172, 172},
        {"3lxa", false, 148, 148},   {"3lxa", true, 140, 140},    {"3lxg", false, 16416, 16416},
        {"3lxg", true, 12, 12},      {"3ddp", false, 16, 16},     {"3ddp", true, 10, 10},
        {"fmt ", false, 16, 16},     {"smpl", false, 60, 36},     {"3gix", false, 4, 4},
        {"ieff", false, 6404, 6404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.format2 ? " (format 2)" : ""));
        Bytes exact = MakeChunk(c.id, CByteWriter().Zeros(c.minimum));
        // The smallest minimum in the table is 4, so taking one away cannot wrap below zero.
        Bytes shortByOne = MakeChunk(c.id, CByteWriter().Zeros(c.minimum - 1));
        const uint32_t id = Dword(exact, 0);
        EXPECT_EQ(c.written, RecordChunkSize(id, c.format2));
        EXPECT_EQ(c.minimum, MinimumChunkSize(id, c.format2));
        EXPECT_TRUE(ChunkHoldsRecord(id, DeclaredSize(exact), c.format2));
        EXPECT_FALSE(ChunkHoldsRecord(id, DeclaredSize(shortByOne), c.format2));
        // The written size has to pass the reader's check too, which matters where it is larger
        // than the minimum, as with 36 against 20.
        EXPECT_TRUE(ChunkHoldsRecord(id, c.written, c.format2));
    }
    // A chunk of no fixed record holds whatever it has.
    EXPECT_EQ(0u, RecordChunkSize(MakeChunkId("data"), false));
    EXPECT_TRUE(ChunkHoldsRecord(MakeChunkId("data"), 0, false));
}

TEST(InstrFormatChecks, PoolTablesHoldNoMoreCuesThanTheirBytes)
{
    struct
    {
        const char* what;
        Bytes chunk;
        uint32_t cueBytes;
        // Room is the count of whole cues after the preamble. Three 8-byte cues after 8 bytes
        // declare 32; at 31 there are 23 bytes left, which hold 2.
        uint32_t room;
        bool holdsCount; // the chunk holds every cue its count names
    } cases[] = {
        {"exact fit", PoolTable(8, 3, 3, 8), 8, 3, true},
        {"one byte short",
         [] {
             Bytes b = PoolTable(8, 3, 3, 8);
             // The buffer keeps its last byte and just the declared size drops, so the expected
             // room follows the declaration and not the bytes in memory.
             PutDword(b, 4, DeclaredSize(b) - 1);
             return b;
         }(),
         8, 2, false},
        {"format-2 cues", PoolTable(8, 5, 5, 4), 4, 5, true},
        {"longer preamble", PoolTable(12, 2, 2, 8), 8, 2, true},
        {"zero count", PoolTable(8, 0, 0, 8), 8, 0, true},
        {"preamble shorter than its fields", PoolTable(4, 1, 1, 8), 8, 0, false},
        {"preamble past the chunk", PoolTable(0x100, 1, 0, 8), 8, 0, false},
        {"count over what the chunk holds", PoolTable(8, 0x20000000, 1, 8), 8, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t size = DeclaredSize(c.chunk);
        const uint32_t preamble = Dword(c.chunk, 8);
        const uint32_t count = Dword(c.chunk, 12);
        EXPECT_EQ(c.room, TableEntryRoom(size, preamble, c.cueBytes));
        // The count is compared with the room rather than multiplied by the cue size: 0x20000000
        // cues of 8 bytes make 2^32, which is 0 in 32 bits and would seem to fit.
        EXPECT_EQ(c.holdsCount, count <= TableEntryRoom(size, preamble, c.cueBytes));
    }
    // The cue width goes with the major version in the upper 16 bits; the 5 in the lower half of
    // the second value has no effect.
    EXPECT_EQ(8u, PoolCueBytes(0x00030000));
    EXPECT_EQ(4u, PoolCueBytes(0x00020005));
}

TEST(InstrFormatChecks, ExtensionListsHoldAtMostNinetyNineEntries)
{
    struct
    {
        const char* what;
        Bytes chunk;
        // Room is not capped at the limit: 100 complete entries give a room of 100, and it is the
        // count check that turns them down.
        uint32_t room;
        bool fits;
    } cases[] = {
        {"exact fit", ExtensionList(2, 2), 2, true},
        {"one byte short", ExtensionList(2, 2, -1), 1, false},
        {"a spare byte", ExtensionList(1, 1, 1), 1, true},
        {"zero count", ExtensionList(0, 0), 0, true},
        {"count only, no room", ExtensionList(1, 0), 0, false},
        {"the limit", ExtensionList(99, 99), 99, true},
        {"over the limit", ExtensionList(100, 100), 100, false},
        {"count far over the limit", ExtensionList(0xFE000001u, 1), 1, false},
        {"shorter than its count", ExtensionList(0, 0, -1), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t size = DeclaredSize(c.chunk);
        // A chunk of 3 bytes has no full count to read, so 0 stands in for it. The expected answer
        // is still false, which shows that a zero count does not excuse a chunk too short to store
        // it.
        const uint32_t count = size >= 4 ? Dword(c.chunk, 8) : 0;
        EXPECT_EQ(c.room, ExtensionEntryRoom(size));
        EXPECT_EQ(c.fits, ExtensionCountFits(count, size));
    }
}

TEST(InstrFormatChecks, LoopRecordsAreCountedAgainstTheirChunk)
{
    struct
    {
        const char* id;
        uint32_t header, loop;
        // Both counting functions share this signature, so one set of size cases runs against
        // either record layout.
        uint32_t (*room)(uint32_t);
    } chunks[] = {
        {"wsmp", 20, 16, WaveSampleLoopRoom},
        {"smpl", 36, 24, SamplerLoopRoom},
    };
    for (const auto& k : chunks) {
        SCOPED_TRACE(k.id);
        struct
        {
            const char* what;
            // For 'wsmp' the base is 20 + 2 * 16 = 52 bytes. One less leaves 31 after the header,
            // which is one whole loop; 19 bytes in all is below the header and must give 0, where
            // an unsigned subtraction would wrap to a huge room.
            int32_t bytes; // relative to a header and two loops
            uint32_t room;
        } cases[] = {
            {"exact fit", 0, 2},
            {"one byte short", -1, 1},
            {"header only", -int32_t(2 * k.loop), 0},
            {"shorter than the header", -int32_t(2 * k.loop) - 1, 0},
            {"a spare byte", 1, 2},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Bytes chunk =
                MakeChunk(k.id, CByteWriter().Zeros(size_t(int32_t(k.header + 2 * k.loop) + c.bytes)));
            EXPECT_EQ(c.room, k.room(DeclaredSize(chunk)));
        }
    }
}

TEST(InstrFormatChecks, CuesNameAListedFileAndAWaveListInsideItsPool)
{
    // The first argument is a zero-based index and the second a count, so an index equal to the
    // count is already outside.
    EXPECT_TRUE(CueNamesFile(0, 1));
    EXPECT_TRUE(CueNamesFile(2, 3));
    EXPECT_FALSE(CueNamesFile(3, 3));
    EXPECT_FALSE(CueNamesFile(0, 0));

    // A wave pool of one 'wave' list of 12 header bytes and 20 data bytes.
    Bytes pool = MakeList("wvpl", {MakeList("wave", {MakeChunk("data", CByteWriter().Zeros(12))})});
    // The pool is 44 bytes long: its own 12-byte header and a 32-byte wave list. An offset counts
    // from `start`, and 12 more bytes must fit for the wave's list header, so 20 is the last good
    // offset (12 + 20 + 12 = 44) and 21 fails.
    const uint64_t start = 12, end = 8 + uint64_t(DeclaredSize(pool));
    struct
    {
        const char* what;
        uint32_t offset;
        bool fits;
    } cases[] = {
        {"the first wave", 0, true},
        {"a list header that ends at the pool's end", uint32_t(end - start - 12), true},
        {"one byte past", uint32_t(end - start - 11), false},
        {"far past", 100000, false},
        {"an offset that would wrap", 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the offset 0xFFFFFFFF a 32-bit sum with the two 12s would come to 23, well inside
        // the pool, so the expected refusal depends on wider arithmetic.
        EXPECT_EQ(c.fits, CueFitsPool(c.offset, start, end));
    }
    // A pool that ends before its first wave holds none.
    EXPECT_FALSE(CueFitsPool(0, 12, 8));
}

TEST(InstrFormatChecks, ExtensionFileNamesStayInTheirFolder)
{
    // The model reader's rule is the stricter one: no row is plain without also being in the
    // folder. The last four rows are where they part, with names that stay in the folder but hold
    // two dots, a wildcard, a control character or a pipe.
    struct
    {
        const char* what;
        Bytes field;
        bool inFolder; // the playback reader's rule
        bool plain;    // the model reader's rule
    } cases[] = {
        {"a plain name", NameField("Song.vx01"), true, true},
        {"127 characters and the terminator", NameField(std::string(127, 'a')), true, true},
        {"128 characters, no terminator", Bytes(128, 'a'), false, false},
        {"empty", NameField(""), false, false},
        {"dot", NameField("."), false, false},
        {"dot dot", NameField(".."), false, false},
        {"parent folder", NameField("..\\Song.vx01"), false, false},
        {"sub-folder", NameField("sub\\Song.vx01"), false, false},
        {"forward slash", NameField("/Song.vx01"), false, false},
        {"drive", NameField("C:Song.vx01"), false, false},
        {"two dots inside", NameField("Song..vx01"), true, false},
        {"a wildcard", NameField("Song*.vx01"), true, false},
        {"a control character", NameField("Song\t.vx01"), true, false},
        {"a pipe", NameField("Song|.vx01"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* name = reinterpret_cast<const char*>(c.field.data());
        // The field's full size goes along because the row of 128 characters has no zero byte, and
        // a plain string scan would run off its end.
        EXPECT_EQ(c.inFolder, IsFileNameInFolder(name, c.field.size()));
        EXPECT_EQ(c.plain, IsPlainFileName(name, c.field.size()));
    }
}

TEST(InstrFormatChecks, VersionsDimensionsRangesAndLoops)
{
    struct
    {
        uint32_t version;
        // The major number is the upper 16 bits. 0x00030001 is thus above the current version but
        // not above its major, while 0x00040000 is above both; each of them still counts as
        // current.
        bool current, aboveVersion, aboveMajor;
    } versions[] = {
        {0x00020000, false, false, false}, {0x0002FFFF, false, false, false},
        {0x00030000, true, false, false},  {0x00030001, true, true, false},
        {0x00040000, true, true, true},
    };
    for (const auto& v : versions) {
        SCOPED_TRACE(v.version);
        EXPECT_EQ(v.current, IsCurrentFormatVersion(v.version));
        EXPECT_EQ(v.aboveVersion, IsAboveCurrentVersion(v.version));
        EXPECT_EQ(v.aboveMajor, IsAboveCurrentMajor(v.version));
    }

    EXPECT_EQ(8, MaxDimensionBits(false));
    EXPECT_EQ(5, MaxDimensionBits(true));
    EXPECT_EQ(256u, MaxDimRegionCount(false));
    EXPECT_EQ(32u, MaxDimRegionCount(true));
    // The counts and the bit limits are separate values, so these lines tie them together: 1 << 8
    // is 256 and 1 << 5 is 32. Changing one without the other fails here.
    EXPECT_EQ(MaxDimRegionCount(false), 1u << MaxDimensionBits(false));
    EXPECT_EQ(MaxDimRegionCount(true), 1u << MaxDimensionBits(true));

    struct
    {
        // Both ends are inclusive and limited to 127, and low may equal high. The pair 200, 200 is
        // in order, so it fails on the limit alone.
        uint32_t low, high;
        bool valid;
    } ranges[] = {{0, 127, true}, {60, 60, true}, {0, 128, false}, {61, 60, false}, {200, 200, false}};
    for (const auto& r : ranges)
        EXPECT_EQ(r.valid, IsMidiRange(r.low, r.high)) << r.low << ".." << r.high;

    struct
    {
        // A loop's end is first + length and may equal the frame count: 50 + 50 fits in 100 and 50
        // + 51 does not. 0xFFFFFFF0 + 0x10 is 2^32, which would wrap to 0 and pass if added in 32
        // bits.
        uint32_t first, length;
        uint64_t frames;
        bool inside;
    } loops[] = {
        {0, 100, 100, true},
        {50, 50, 100, true},
        {50, 51, 100, false},
        {0, 0, 0, true},
        {0xFFFFFFF0u, 0x10, 0xFFFFFFFFull, false},
        {0xFFFFFFF0u, 0x0F, 0xFFFFFFFFull, true},
    };
    for (const auto& l : loops)
        EXPECT_EQ(l.inside, LoopEndsWithin(l.first, l.length, l.frames)) << l.first << "+" << l.length;
}
