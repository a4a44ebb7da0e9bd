// IIS impulse-set files: the byte layout, both versions, header-only loads with samples
// added later, the scrambler, the attribute table, original-file-name blocks and damaged
// files.
#include <gtest/gtest.h>

#include <cstring>

#include "fx/convolution/files/UtilsFIOIIS.h"
#include "instfile/ImpulseScrambler.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// Copies the bytes because a word in the file need not be aligned in memory, and reads them in the
// machine's own order, little-endian on Windows. The caller must make sure that four bytes are
// there; nothing is checked.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v = 0;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Compares with impulses generated anew from the placement, microphone and length, so source and
// loaded image are held to the same independent values. The state word must be plain too, since
// unscrambled samples still marked as scrambled would be turned back once more later. A missing
// set ends only this helper, not the calling test.
void ExpectSamplesOf(const _tagIISFile_& file, uint32_t placement, uint32_t samples)
{
    const _tagIIS_ImpulseSet* set = file.ImpulseSet(placement);
    ASSERT_NE(set, nullptr);
    for (uint32_t m = 0; m < set->mics.size(); ++m) {
        EXPECT_EQ(set->mics[m].attribs.scramble, kMicStatePlain);
        EXPECT_EQ(AsFloats(set->mics[m].samples), TestImpulse(placement, m, samples))
            << "placement " << placement << " mic " << m;
    }
}

// The parameter is the file version, so each test here runs once for scrambled and once for plain
// files.
class IisFileTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }
    CTempDir dir;
    CUtilsFIOIIS utils;
};

// Saves a set, loads it and saves it again. Comparing the fields shows what the loader restores;
// comparing the two files also covers the bytes that no field check looks at.
TEST_P(IisFileTest, WrittenSetReadsBackWholeAndWritesTheSameBytes)
{
    tTestSetShape shape;
    shape.version = GetParam();
    _tagIISFile_ source = MakeTestSet(shape);
    const std::string first = dir.File("hall.iis"), second = dir.File("again.iis");
    ASSERT_EQ(utils.SaveToIISFileNoProgress(first.c_str(), source), 0);
    // The caller's image is left plain.
    ExpectSamplesOf(source, 0, shape.samples);

    _tagIISFile_ loaded;
    ASSERT_EQ(utils.LoadFromIISFile(first.c_str(), loaded, false, -1), 0);
    EXPECT_TRUE(SameStoredBytes(&loaded.fix, &source.fix, sizeof(loaded.fix)));
    EXPECT_EQ(loaded.presetImage, source.presetImage);
    EXPECT_EQ(loaded.origFileNames, source.origFileNames);
    ASSERT_EQ(loaded.placements.size(), 2u);
    EXPECT_TRUE(
        SameStoredBytes(loaded.micPositions.data(), source.micPositions.data(), 2 * sizeof(tIisMicPosition)));
    EXPECT_EQ(loaded.placementBlocks[1].impulseBmp, source.placementBlocks[1].impulseBmp);
    EXPECT_EQ(loaded.placementBlocks[1].impulseSet->header.sampleRate, 48000u);
    ExpectSamplesOf(loaded, 0, shape.samples);
    ExpectSamplesOf(loaded, 1, shape.samples);

    ASSERT_EQ(utils.SaveToIISFileNoProgress(second.c_str(), loaded), 0);
    EXPECT_EQ(ReadAllBytes(first), ReadAllBytes(second));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Loads the headers first and adds the samples in two steps, then compares with what a full load
// would give.
TEST_P(IisFileTest, HeaderOnlyLoadThenAddedImpulsesEqualAFullLoad)
{
    tTestSetShape shape;
    shape.version = GetParam();
    _tagIISFile_ source = MakeTestSet(shape);
    const std::string path = dir.File("hall.iip");
    ASSERT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), source), 0);

    _tagIISFile_ headers;
    ASSERT_EQ(utils.LoadFromIISFile(path.c_str(), headers, true, -1), 0);
    for (uint32_t p = 0; p < 2; ++p)
        for (const tIisMicSlot& slot : headers.ImpulseSet(p)->mics)
            EXPECT_TRUE(slot.samples.empty());
    // The last argument names one placement, and the other must stay empty.
    ASSERT_EQ(utils.AddImpulseFromIISFile(path.c_str(), headers, 1), 0);
    EXPECT_TRUE(headers.ImpulseSet(0)->mics[0].samples.empty());
    ExpectSamplesOf(headers, 1, shape.samples);
    // With -1 all placements are asked for, including number 1, which already has its samples and
    // must come out unchanged.
    ASSERT_EQ(utils.AddImpulseFromIISFile(path.c_str(), headers, -1), 0);
    ExpectSamplesOf(headers, 0, shape.samples);
    ExpectSamplesOf(headers, 1, shape.samples);

    // Only the asked placement of a full load holds samples.
    _tagIISFile_ one;
    ASSERT_EQ(utils.LoadFromIISFile(path.c_str(), one, false, 1), 0);
    EXPECT_FALSE(one.ImpulseSet(0)->HasSamples());
    ExpectSamplesOf(one, 1, shape.samples);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, IisFileTest,
                         ::testing::Values(kIisVersionScrambled, kIisVersionPlain));

// Walks the stored bytes by offset without using the loader, so a mistake made alike in saving and
// loading would still be found.
TEST(IisFileLayout, BlocksLieWhereTheFormatPutsThem)
{
    CTempDir dir;
    CUtilsFIOIIS utils;
    for (uint32_t version : {kIisVersionScrambled, kIisVersionPlain}) {
        tTestSetShape shape;
        shape.version = version;
        _tagIISFile_ source = MakeTestSet(shape);
        const std::string path = dir.File("layout.iis");
        ASSERT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), source), 0);
        const std::vector<uint8_t> bytes = ReadAllBytes(path);
        // The fixed block starts with its own size, 4516, followed by the version and the name.
        // The variable blocks begin right after it.
        EXPECT_EQ(U32At(bytes, 0), 4516u);
        EXPECT_EQ(U32At(bytes, 4), version);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 8)), "Test Hall");
        EXPECT_EQ(U32At(bytes, 4444), 2u); // microphones
        EXPECT_EQ(U32At(bytes, 4448), 2u); // placements
        EXPECT_EQ(U32At(bytes, 4452), 2u); // groups
        EXPECT_EQ(U32At(bytes, 4428), source.origFileNames.size());
        // The blocks after the fixed one, in file order: file names, GUID history, help,
        // grid, background, preset picture.
        size_t pos = 4516;
        const tIisBlock* blocks[] = {&source.origFileNames, &source.guidHistory,   &source.helpFile,
                                     &source.plcGridImage,  &source.plcBkgndImage, &source.presetImage};
        for (const tIisBlock* block : blocks) {
            EXPECT_EQ(
                tIisBlock(bytes.begin() + ptrdiff_t(pos), bytes.begin() + ptrdiff_t(pos + block->size())),
                *block);
            pos += block->size();
        }
        // Skips the microphone and group tables: 2 * 72 + 2 * 76 = 296 bytes.
        pos += 2 * 72 + 2 * 76;
        // The first placement record, then its impulse set: header and two slots.
        EXPECT_EQ(U32At(bytes, pos + 36), 48u + 2 * 32);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + pos + 344)), "Position 0");
        pos += 632;
        EXPECT_EQ(U32At(bytes, pos + 4), 600u);
        EXPECT_EQ(U32At(bytes, pos + 8), 48000u);
        const size_t slot = pos + 48;
        EXPECT_EQ(U32At(bytes, slot + 0), 28u);
        // The slot is marked as scrambled in both versions, even where the samples themselves are
        // stored plain. The version has to be looked at as well as this word.
        EXPECT_EQ(U32At(bytes, slot + 4), kMicStateScrambled);
        // 600 samples of 4 bytes make 2400. The next word is the padded size, 8192 samples or
        // 32768 bytes, and the padding is not stored in the file.
        EXPECT_EQ(U32At(bytes, slot + 8), 2400u);
        EXPECT_EQ(U32At(bytes, slot + 12), 8192u * 4);
        EXPECT_EQ(U32At(bytes, slot + 28), 0u); // the stored pointer word
        // The samples of the first microphone follow directly after the header and both slots.
        pos += 48 + 2 * 32;
        const std::vector<float> tone = TestImpulse(0, 0, 600);
        std::vector<uint8_t> plain(2400);
        memcpy(plain.data(), tone.data(), plain.size());
        const std::vector<uint8_t> stored(bytes.data() + pos, bytes.data() + pos + 2400);
        if (version == kIisVersionPlain)
            EXPECT_EQ(stored, plain);
        else {
            EXPECT_NE(stored, plain);
            std::vector<uint8_t> back(2400);
            // The false argument turns the scrambling back, and the version has to be the one the
            // data was stored with.
            ScrambleImpulseData(stored.data(), back.data(), back.size(), false, version);
            EXPECT_EQ(back, plain);
        }
    }
}

TEST(IisFileLayout, AHandBuiltMinimalFileLoads)
{
    // A fixed block, one microphone, no groups, one placement without an impulse set.
    std::vector<uint8_t> bytes(4516 + 72 + 632, 0);
    // Pairs of offset and value: block size, version, one microphone and one placement. All other
    // sizes and counts stay zero, so the file is the fixed block, one 72-byte microphone and one
    // 632-byte placement, 5220 bytes. The zero at offset 36 of the placement means that it has no
    // impulse set.
    const uint32_t words[][2] = {{0, 4516}, {4, kIisVersionPlain}, {4444, 1}, {4448, 1}};
    for (const auto& w : words)
        memcpy(bytes.data() + w[0], &w[1], 4);
    // The 5 bytes include the terminator.
    memcpy(bytes.data() + 8, "Tiny", 5);
    memcpy(bytes.data() + 4516 + 4, "\x07\0\0\0", 4); // microphone id 7
    CTempDir dir;
    WriteAllBytes(dir.File("tiny.iis"), bytes);
    CUtilsFIOIIS utils;
    _tagIISFile_ file;
    ASSERT_EQ(utils.LoadFromIISFile(dir.File("tiny.iis").c_str(), file, false, -1), 0);
    EXPECT_STREQ(file.fix.name, "Tiny");
    EXPECT_EQ(file.micPositions[0].id, 7u);
    EXPECT_EQ(file.ImpulseSet(0), nullptr);
    // A set whose placement has no impulse set is skipped by the scrambler and saves.
    utils.EncryptIISFile(file, 1);
    ASSERT_EQ(utils.SaveToIISFileNoProgress(dir.File("tiny2.iis").c_str(), file), 0);
    // Saving must reproduce the hand-made bytes exactly, which shows that nothing is made up for
    // the missing impulse set.
    EXPECT_EQ(ReadAllBytes(dir.File("tiny2.iis")), bytes);
}

TEST(IisScrambler, RoundTripsAndScramblesOnlyOnce)
{
    // 4099 is 4 * 1024 + 3, so the data ends in a part of a word and the last bytes are tested
    // too.
    std::vector<uint8_t> data(4099);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31 + (i >> 8));
    std::vector<uint8_t> scrambled(data.size()), back(data.size());
    CUtilsFIOIIS utils;
    // The argument before the version gives the direction: 1 scrambles and 0 turns it back.
    utils.EncryptDataBuff2Dest(data.data(), scrambled.data(), uint32_t(data.size()), 1, kIisVersionScrambled);
    EXPECT_NE(scrambled, data);
    // The register restarts from the seed: the same input gives the same output.
    std::vector<uint8_t> again = data;
    // The variant working in place must agree byte for byte with the one that copies.
    utils.EncryptDataBuff(again.data(), uint32_t(again.size()), 1, kIisVersionScrambled);
    EXPECT_EQ(again, scrambled);
    utils.EncryptDataBuff2Dest(scrambled.data(), back.data(), uint32_t(back.size()), 0, kIisVersionScrambled);
    EXPECT_EQ(back, data);
    // Plain sets only copy.
    utils.EncryptDataBuff2Dest(data.data(), back.data(), uint32_t(back.size()), 1, kIisVersionPlain);
    EXPECT_EQ(back, data);

    _tagIISFile_ file = MakeTestSet();
    _tagIIS_ImpulseSet& set = *file.ImpulseSet(0);
    const tIisBlock plain = set.mics[1].samples;
    utils.EncryptIISDataSet(set, 2, 1, kIisVersionScrambled);
    EXPECT_EQ(set.mics[1].attribs.scramble, kMicStateScrambled);
    const tIisBlock once = set.mics[1].samples;
    EXPECT_NE(once, plain);
    // The state word is what stops a second pass. Without it the samples would be run through the
    // scrambler again and no longer match the first result.
    utils.EncryptIISDataSet(set, 2, 1, kIisVersionScrambled);
    EXPECT_EQ(set.mics[1].samples, once);
    // The marker words count as their states.
    set.mics[1].attribs.scramble = kMicStateScrambledMarker;
    utils.EncryptIISDataSet(set, 2, 1, kIisVersionScrambled);
    EXPECT_EQ(set.mics[1].samples, once);
    // The direction is 0 while the slot still holds the marker word, so the marker must be taken
    // as scrambled here too. Afterwards the slot holds the ordinary plain state and not a marker.
    utils.EncryptIISDataSet(set, 2, 0, kIisVersionScrambled);
    EXPECT_EQ(set.mics[1].samples, plain);
    EXPECT_EQ(set.mics[1].attribs.scramble, kMicStatePlain);
}

TEST(IisAttribs, PaddingAndOrderFollowTheSampleCount)
{
    struct tCase
    {
        uint32_t count, padded, order, used;
    };
    // The padded length is the smallest power of two that holds the samples, from 8192 up to
    // 131072. The order is 10 up to 16384, 11 at 32768 and 12 above that. For example, 8193
    // samples go to 16384 with order 10, and 20000 go to 32768 with order 11. 200000 samples are
    // more than the largest length, so only 131072 of them are used.
    const tCase cases[] = {{1, 8192, 10, 1},
                           {8192, 8192, 10, 8192},
                           {8193, 16384, 10, 8193},
                           {20000, 32768, 11, 20000},
                           {32768, 32768, 11, 32768},
                           {40000, 65536, 12, 40000},
                           {131072, 131072, 12, 131072},
                           {200000, 131072, 12, 131072}};
    CUtilsFIOIIS utils;
    for (const tCase& c : cases) {
        _tagMicFaderAttribs a = {};
        // This overload fills the whole record and returns the number of samples used, which is
        // less than the count only when the count exceeds the largest length.
        EXPECT_EQ(utils.SetMicAttribs(&a, c.count, 44100, 3, 5, 1), c.used) << c.count;
        EXPECT_EQ(a.size, 28u);
        EXPECT_EQ(a.scramble, 1u);
        EXPECT_EQ(a.dataBytes, c.used * 4);
        EXPECT_EQ(a.paddedBytes, c.padded * 4) << c.count;
        EXPECT_EQ(a.fftOrder, c.order) << c.count;
        EXPECT_EQ(a.sampleRate, 44100);
        EXPECT_EQ(a.placementNumber, 3);
        EXPECT_EQ(a.micNumber, 5);

        _tagMicFaderAttribs b = {};
        b.dataBytes = 1234;
        b.micNumber = 9;
        // The unsigned long arguments select the other overload. It sets the padding, the order
        // and the placement, leaves the data size alone and returns it. A microphone number of -1
        // means keep the one already there, here 9.
        EXPECT_EQ(utils.SetMicAttribs(&b, (unsigned long)c.count, 4ul, (unsigned long)-1), 1234u);
        EXPECT_EQ(b.paddedBytes, c.padded * 4);
        EXPECT_EQ(b.fftOrder, c.order);
        EXPECT_EQ(b.placementNumber, 4);
        EXPECT_EQ(b.micNumber, 9);
    }
    // Without a record the first overload hands the count back unchanged and the second returns 0.
    EXPECT_EQ(utils.SetMicAttribs(nullptr, 77u, 1, 2, 3, 0), 77u);
    EXPECT_EQ(utils.SetMicAttribs(nullptr, 77ul, 2ul, 3ul), 0u);
}

TEST(IisTexts, VersionsNamesAndFormatCodes)
{
    CUtilsFIOIIS utils;
    char text[16];
    uint32_t version = kIisVersionScrambled;
    // The last argument gives the direction: true writes the version as text, false reads the text
    // into the version. The text takes 10 characters and a terminator, which the 16 bytes hold.
    utils.IISVersionToString(version, text, true);
    EXPECT_STREQ(text, "03.00.0000");
    strcpy(text, "02.00.0004");
    version = 0;
    utils.IISVersionToString(version, text, false);
    EXPECT_EQ(version, kIisVersionPlain);

    // One overload turns a code into an extension and the other a file name into a code. Case is
    // ignored, and a name with an unknown extension or none gives 0. An unknown code gives "Unk".
    EXPECT_STREQ(CUtilsFIOIIS::GetFmtExtn(2u), "png");
    EXPECT_STREQ(CUtilsFIOIIS::GetFmtExtn(8u), "Unk");
    EXPECT_EQ(CUtilsFIOIIS::GetFmtExtn("help.HTML"), 5u);
    EXPECT_EQ(CUtilsFIOIIS::GetFmtExtn("a.chm"), 6u);
    EXPECT_EQ(CUtilsFIOIIS::GetFmtExtn("a.wav"), 0u);
    EXPECT_EQ(CUtilsFIOIIS::GetFmtExtn("noext"), 0u);

    _tagIISFile_ file = MakeTestSet();
    char name[8];
    // A missing buffer and a size of 0 give 13, while a placement past the end gives 2 and leaves
    // an empty string in the buffer.
    EXPECT_EQ(utils.GetImpulseSetName(file, 0, nullptr, 8), 13);
    EXPECT_EQ(utils.GetImpulseSetName(file, 0, name, 0), 13);
    EXPECT_EQ(utils.GetImpulseSetName(file, 2, name, sizeof(name)), 2);
    EXPECT_STREQ(name, "");
    // "Stage 1" is 7 characters, so with its terminator it just fills the 8 bytes.
    EXPECT_EQ(utils.GetImpulseSetName(file, 1, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "Stage 1");
    EXPECT_EQ(utils.GetImpulseSetName(file, 0, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "Positio"); // placement 0 has no name: its label, cut
    // Clearing one source after another shows the order in which a name is looked for: the
    // placement's name, its label, the name of the whole set, the description, and at last
    // "untitled". A name that has to be cut is still a success and is always terminated.
    memset(file.placements[0].label, 0, sizeof(file.placements[0].label));
    char longer[64];
    utils.GetImpulseSetName(file, 0, longer, sizeof(longer));
    EXPECT_STREQ(longer, "Test Hall");
    memset(file.fix.name, 0, sizeof(file.fix.name));
    utils.GetImpulseSetName(file, 0, longer, sizeof(longer));
    EXPECT_STREQ(longer, "A synthetic hall");
    memset(file.fix.description, 0, sizeof(file.fix.description));
    utils.GetImpulseSetName(file, 0, longer, sizeof(longer));
    EXPECT_STREQ(longer, "untitled");
}

TEST(IisFileNames, AppendedNamesAreFoundById)
{
    CUtilsFIOIIS utils;
    tIisBlock block;
    // Only the bare name is kept, without folder and extension. ".wav" has nothing before its dot
    // and is kept whole, and a path that ends in a backslash has no name to add.
    utils.AppendFileName(block, "C:\\dir\\room.wav", 0x1010000);
    utils.AppendFileName(block, ".wav", 0x1020000);
    utils.AppendFileName(block, "C:\\dir\\", 0x1030000); // no name: nothing added
    utils.AppendFileName(block, "plain", 0x1030000);
    // Each entry takes 25 bytes besides its name: 20 in front of it and 5 behind, the terminator
    // among them. The three entries make 29 + 29 + 30 = 88.
    EXPECT_EQ(block.size(), (4 + 25) + (4 + 25) + (5 + 25));
    EXPECT_EQ(utils.GetOrigFNameBlockSize(block), block.size());
    EXPECT_STREQ(utils.GetNextFileName(block, 0x1010000), "room");
    EXPECT_STREQ(utils.GetNextFileName(block, 0x1020000), ".wav");
    EXPECT_STREQ(utils.GetNextFileName(block, 0x1030000), "plain");
    // None of the entries was added under 0x8000, yet asking for it gives the first one.
    EXPECT_STREQ(utils.GetNextFileName(block, 0x8000), "room");
    EXPECT_EQ(utils.GetNextFileName(block, 0x1040000), nullptr);
    // Links: every entry but the last.
    EXPECT_NE(U32At(block, 12), 0u);
    // The link word is at offset 12 of an entry. The third entry starts at 29 + 29 = 58, and as
    // the last one it has no link.
    EXPECT_EQ(U32At(block, 29 + 29 + 12), 0u);

    // An entry that claims more bytes than the block holds is damage, not a name.
    tIisBlock damaged = block;
    const uint32_t huge = 100000;
    // The first word of an entry is its size, and the second entry starts at 29. The search cannot
    // step over it, so the sound third entry is not found either, and the size of the whole block
    // comes back as 0.
    memcpy(damaged.data() + 29, &huge, 4);
    EXPECT_EQ(utils.GetNextFileName(damaged, 0x1030000), nullptr);
    EXPECT_EQ(utils.GetOrigFNameBlockSize(damaged), 0u);
    tIisBlock unterminated = block;
    // The name starts at offset 20, so "room" has its terminator at 24. The next line fills the 4
    // bytes left in the entry, so no zero remains in it and the name must not be read on into the
    // next entry.
    unterminated[20 + 4] = 'x'; // "room" loses its terminator
    memset(unterminated.data() + 20 + 5, 'x', 4);
    EXPECT_EQ(utils.GetNextFileName(unterminated, 0x1010000), nullptr);
}

// --- Damaged files: each is refused with its code and leaves nothing loaded.

enum EDamage
{
    kWordAt,       // write the word at the offset from the start
    kWordInRecord, // write the word at the offset from the first placement record
    kCutAt,        // cut the file to `value` bytes
    kCutInRecord,  // cut the file `value` bytes after the first placement record starts
    kCutFromEnd,   // take `value` bytes off the end
};

// One kind of damage and the code expected for it. The cutting kinds ignore `offset`, and for them
// `value` is a number of bytes and not a word to write.
struct tDamage
{
    const char* what;
    EDamage how;
    size_t offset;
    uint32_t value;
    int result;
};

class IisDamagedFile : public ::testing::TestWithParam<tDamage>
{};

// Adds up what is written before the placement records: the fixed block, the six variable blocks,
// and the microphone and group tables. It has to follow the saved layout, because the damage
// placed inside a record is counted from here.
size_t FirstRecordOffset(const _tagIISFile_& file)
{
    return 4516 + file.origFileNames.size() + file.guidHistory.size() + file.helpFile.size() +
           file.plcGridImage.size() + file.plcBkgndImage.size() + file.presetImage.size() +
           file.micPositions.size() * 72 + file.micGroups.size() * 76;
}

// Saves a good file, spoils it in one way and expects the loader to refuse it with the code from
// the table.
TEST_P(IisDamagedFile, IsRefusedWithoutAPartialImage)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    CUtilsFIOIIS utils;
    tTestSetShape shape;
    shape.version = kIisVersionPlain;
    _tagIISFile_ source = MakeTestSet(shape);
    const size_t record = FirstRecordOffset(source);
    const std::string good = dir.File("good.iis"), bad = dir.File("bad.iis");
    ASSERT_EQ(utils.SaveToIISFileNoProgress(good.c_str(), source), 0);
    std::vector<uint8_t> bytes = ReadAllBytes(good);
    const tDamage& d = GetParam();
    switch (d.how) {
    case kWordAt:
        memcpy(bytes.data() + d.offset, &d.value, 4);
        break;
    case kWordInRecord:
        memcpy(bytes.data() + record + d.offset, &d.value, 4);
        break;
    case kCutAt:
        bytes.resize(d.value);
        break;
    case kCutInRecord:
        bytes.resize(record + d.value);
        break;
    case kCutFromEnd:
        bytes.resize(bytes.size() - d.value);
        break;
    }
    WriteAllBytes(bad, bytes);

    // A load of headers only must refuse the same files, even those cut inside the samples it does
    // not deliver. The extents are therefore checked in both cases.
    for (bool headerOnly : {false, true}) {
        // The image starts out filled, so finding it empty shows that the failed load cleared it
        // and did not merely leave it untouched.
        _tagIISFile_ file = MakeTestSet();
        EXPECT_EQ(utils.LoadFromIISFile(bad.c_str(), file, headerOnly, -1), d.result) << d.what;
        EXPECT_TRUE(file.placements.empty());
        EXPECT_TRUE(file.placementBlocks.empty());
        EXPECT_TRUE(file.micPositions.empty());
        EXPECT_EQ(file.fix.version, 0u);
    }
}

// The sizes and counts are chosen so that 32-bit sums would go wrong: 0x40000000 microphones of 72
// bytes come to 18 * 2^32, which is 0 in 32 bits and would seem to fit. The impulse set of another
// size claims 48 + 3 * 32 = 144 bytes where two microphones need 112. Only the unknown version
// gives 2; the damaged files give 13.
const tDamage kDamages[] = {
    {"empty file", kCutAt, 0, 0, 13},
    {"cut inside the fixed block", kCutAt, 0, 3000, 13},
    {"cut inside a variable block", kCutAt, 0, 4516 + 40, 13},
    {"cut inside the first placement record", kCutInRecord, 0, 100, 13},
    {"cut inside the samples", kCutInRecord, 0, 632 + 112 + 1000, 13},
    {"cut inside the last placement's blocks", kCutFromEnd, 0, 5, 13},
    {"unknown version", kWordAt, 4, 0x04000000, 2},
    {"fixed block size below 8", kWordAt, 0, 4, 13},
    {"help block beyond the file", kWordAt, 4436, 0x7FFFFFFF, 13},
    {"file-name block of 4 GB", kWordAt, 4428, 0xFFFFFFFF, 13},
    {"microphone count that wraps", kWordAt, 4444, 0x40000000, 13},
    {"group count beyond the file", kWordAt, 4452, 100000, 13},
    {"placement count beyond the file", kWordAt, 4448, 0x10000000, 13},
    {"impulse set of another size", kWordInRecord, 36, 48 + 3 * 32, 13},
    {"samples beyond the file", kWordInRecord, 632 + 48 + 8, 0x7FFFFFF0, 13},
    {"picture beyond the file", kWordInRecord, 40, 0x01000000, 13},
};

INSTANTIATE_TEST_SUITE_P(Table, IisDamagedFile, ::testing::ValuesIn(kDamages));

TEST(IisDamagedFile, WrongVersionShowsWhatIsRequired)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    // A zeroed fixed block with just its size and version filled in, enough for the loader to get
    // as far as the version check.
    std::vector<uint8_t> bytes(4516, 0);
    const uint32_t head[2] = {4516, 0x02000001};
    memcpy(bytes.data(), head, 8);
    WriteAllBytes(dir.File("old.iis"), bytes);
    CUtilsFIOIIS utils;
    _tagIISFile_ file;
    EXPECT_EQ(utils.LoadFromIISFile(dir.File("old.iis").c_str(), file, true, -1), 2);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    const tRecordedBox& box = CMessageBoxRecorder::Boxes()[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, "Cannot load " + dir.File("old.iis") +
                            "\r\n  It is version 02.00.0001\r\n  Version 03.00.0000 is required");
    // A missing file gives 2, the same code as the wrong version above.
    EXPECT_EQ(utils.LoadFromIISFile(dir.File("missing.iis").c_str(), file, true, -1), 2);
    _tagIIS_InfoFix fix;
    // Reading the fixed block alone does not check the version, so a caller can see what an
    // unsupported file is. A file too short to hold the block still gives 13.
    EXPECT_EQ(utils.LoadInfoFixFromIISFile(dir.File("old.iis").c_str(), fix), 0);
    EXPECT_EQ(fix.version, 0x02000001u);
    EXPECT_EQ(utils.LoadInfoFixFromIISFile(dir.File("missing.iis").c_str(), fix), 2);
    WriteAllBytes(dir.File("short.iis"), std::vector<uint8_t>(100, 0));
    EXPECT_EQ(utils.LoadInfoFixFromIISFile(dir.File("short.iis").c_str(), fix), 13);
}

// A set written to "hall.iis" before each test.
class IisSavedSet : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), source), 0); }
    // Members are initialised in the order they are declared. `path` is made from `dir`, so `dir`
    // has to stay above it.
    CTempDir dir;
    CUtilsFIOIIS utils;
    _tagIISFile_ source = MakeTestSet();
    const std::string path = dir.File("hall.iis");
};

TEST_F(IisSavedSet, AFileChangedAfterTheHeadersAddsNoSamples)
{
    _tagIISFile_ headers;
    ASSERT_EQ(utils.LoadFromIISFile(path.c_str(), headers, true, -1), 0);

    std::vector<uint8_t> bytes = ReadAllBytes(path);
    bytes.resize(bytes.size() - 50); // the last placement's blocks cut short
    WriteAllBytes(path, bytes);
    // Only the end of the file is missing, so the first placement's samples are still complete.
    // They must not be added all the same: the request covers every placement and succeeds or
    // fails as a whole.
    EXPECT_EQ(utils.AddImpulseFromIISFile(path.c_str(), headers, -1), 13);
    for (uint32_t p = 0; p < 2; ++p)
        EXPECT_FALSE(headers.ImpulseSet(p)->HasSamples());

    // Flipping all bits is certain to change the byte, so the record no longer matches the headers
    // already loaded.
    bytes[FirstRecordOffset(source) + 100] ^= 0xFF; // the first placement's name changed
    WriteAllBytes(path, bytes);
    EXPECT_EQ(utils.AddImpulseFromIISFile(path.c_str(), headers, 0), 13);
    EXPECT_FALSE(headers.ImpulseSet(0)->HasSamples());
    // The set has placements 0 and 1, so 2 is out of range and gives 13. A file that is gone gives
    // 2.
    EXPECT_EQ(utils.AddImpulseFromIISFile(path.c_str(), headers, 2), 13);
    EXPECT_EQ(utils.AddImpulseFromIISFile(dir.File("gone.iis").c_str(), headers, 1), 2);
}

TEST_F(IisSavedSet, IncompleteImagesAreRefusedAndTheOldFileKept)
{
    const std::vector<uint8_t> before = ReadAllBytes(path);

    _tagIISFile_ headers;
    ASSERT_EQ(utils.LoadFromIISFile(path.c_str(), headers, true, -1), 0);
    // An image loaded without samples cannot be written, as its file would lack them. The version
    // of 0 and the impulse set with one microphone more than the set has are refused with the same
    // 87.
    EXPECT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), headers), 87);
    _tagIISFile_ noVersion = MakeTestSet();
    noVersion.fix.version = 0;
    EXPECT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), noVersion), 87);
    _tagIISFile_ extraMic = MakeTestSet();
    extraMic.ImpulseSet(1)->mics.emplace_back();
    EXPECT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), extraMic), 87);
    // 29 is the answer when the image is sound but the file cannot be created.
    EXPECT_EQ(utils.SaveToIISFileNoProgress(dir.File("no such folder\\x.iis").c_str(), source), 29);
    EXPECT_EQ(ReadAllBytes(path), before);

    // With consume the image is emptied once the file is in place.
    ASSERT_EQ(utils.SaveToIISFileNoProgress(dir.File("consumed.iis").c_str(), source, nullptr, nullptr, true),
              0);
    EXPECT_TRUE(source.placements.empty());
    EXPECT_EQ(ReadAllBytes(dir.File("consumed.iis")), before);
}

} // namespace
