// The performance file dialog's texts and choices, apart from its windows: the
// configuration summary, what a save stores, the recent folders, and the instrument
// names read from an instrument file.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "plugin/dialogs/PerfDialogTexts.h"
#include "plugin/dialogs/VxaInstrumentNames.h"
#include "tests/plugin/dialogs/PerfConfigFixture.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "utils/RiffFile.h"
#include "utils/Settings.h"

namespace {

// Feeds built records, stored settings and small RIFF files to the dialog's helper functions and
// compares the exact results. The summary and save tests walk tables of MakeConfig records. The
// recent-folder tests store numbered settings and compare the list that is read, or read the
// stored slots back after a write. The name tests assemble files from nested chunks in a temporary
// folder and parse them again. Texts are compared letter by letter, including odd spellings and
// trailing separators, so a changed text needs the same change here.
std::string Folder(int i)
{
    // The slot number is part of the setting's name: Folder(2) reads the value whose suffix is a
    // space followed by 2.
    char suffix[8];
    snprintf(suffix, sizeof(suffix), " %d", i);
    char text[MAX_PATH] = {};
    DWORD size = sizeof(text);
    // A missing slot gets a marker of its own so that it cannot be mistaken for a stored empty
    // folder.
    if (!ReadSetting(SettingId::RecentFolder, text, &size, suffix))
        return "<none>";
    return text;
}

} // namespace

TEST(PerfDialogTextsTest, ConfigurationSummaryNamesTheIncludedComponentsInOrder)
{
    // Mask bits 0 to 3 stand for instruments, Midi Mixer, ZEZ Azavazo Mixer and UI Framework.
    // Within group 0, bit 0 picks resetting the sampler over leaving instruments, and bit 1 picks
    // the original port over relocating. So group 1 relocates and resets, while group 2 keeps the
    // port and leaves instruments. With mask 2 the group has no effect on the text, since the
    // instruments bit is off.
    struct Case
    {
        uint32_t mask, group0;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {1, 0, "Instruments [relocate instrument on load, leave existing instruments];"},
        {1, 3, "Instruments [Perserve original port and channel, reset sampler before load];"},
        {1, 1, "Instruments [relocate instrument on load, reset sampler before load];"},
        {2, 3, "Midi Mixer; "},
        {4, 0, "ZEZ Azavazo Mixer; "},
        {8, 0, "UI Framework"},
        {0xF, 2,
         "Instruments [Perserve original port and channel, leave existing instruments];Midi Mixer; ZEZ Azavazo "
         "Mixer; UI Framework"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildConfigText(MakeConfig(c.mask, c.group0)), c.text)
            << "mask " << c.mask << " group " << c.group0;
    }
    EXPECT_EQ(BuildComponentsText(MakeConfig(0xFFFFFFFFu)), "Full Workspace is saved into performance");
    // 6 is 2 + 4, so the two mixers are listed after the partial prefix.
    EXPECT_EQ(BuildComponentsText(MakeConfig(6)), "Partial Workspace : Midi Mixer; ZEZ Azavazo Mixer; ");
}

TEST(PerfDialogTextsTest, VersionAndDateAreFormattedFromTheStoredFields)
{
    // A performance version uses one byte for each part: 0x0A0B0C reads as 10, 11 and 12. An
    // instrument file version is split into 16-bit halves instead, so 0x00030002 gives 3 and 2.
    EXPECT_EQ(FormatPerfVersion(0x30007), "v3.0.7");
    EXPECT_EQ(FormatPerfVersion(0x0A0B0C), "v10.11.12");
    EXPECT_EQ(FormatVxaVersion(0x00030002), "v3.2");

    SYSTEMTIME time = {};
    time.wYear = 2026;
    time.wMonth = 3;
    time.wDay = 2;
    // SYSTEMTIME counts weekdays from Sunday as 0, so 1 is Monday, which agrees with the date
    // above.
    time.wDayOfWeek = 1;
    EXPECT_EQ(FormatPerfDate(time), "Monday, March 02, 2026");
    // Fields from a damaged file give no date rather than a runtime fault.
    SYSTEMTIME early = time;
    // Each bad copy changes a single field, so one missing range check cannot hide behind another.
    // Weekday 9, for example, lies outside 0 to 6 while the rest of that record stays valid.
    early.wYear = 1899;
    SYSTEMTIME badMonth = time;
    badMonth.wMonth = 13;
    SYSTEMTIME badDay = time;
    badDay.wDayOfWeek = 9;
    for (const SYSTEMTIME& bad : {early, badMonth, badDay})
        EXPECT_EQ(FormatPerfDate(bad), "");
}

TEST(PerfDialogTextsTest, SaveConfigurationFollowsTheFileTypeAndTheChoices)
{
    // The starting values are distinct and nonzero so that a kept field can be told from a cleared
    // or replaced one. The default flag starts at 1, which makes the 0 expected in the entire row
    // proof that the argument decides and not the old value.
    const tPerfConfiguration current = [] {
        tPerfConfiguration c = MakeConfig(0x6, 0x3, 0x21);
        c.bUseAsDefault = 1;
        c.ulComponentConfig[1] = 7;
        return c;
    }();
    // For the last type, an entire save sets the mask and group 3 to all ones but keeps groups 0
    // and 1 at 3 and 7. A custom save keeps the mask and groups as they were. The instrument type
    // ignores both choices, gives mask 1 and clears the groups and the default flag.
    struct Case
    {
        const char* fileType;
        bool entire, useAsDefault;
        uint32_t mask, group0, group1, group3, asDefault;
    } cases[] = {
        // Instrument performances hold instruments only, whatever the pane shows.
        {"Instrument Performances (*.xsi)", true, true, 1, 0, 0, 0, 0},
        {"Instrument Performances (*.xsi)", false, false, 1, 0, 0, 0, 0},
        {"VexaStudio Performances (*.xsp)", true, false, 0xFFFFFFFFu, 3, 7, 0xFFFFFFFFu, 0},
        {"VexaStudio Performances (*.xsp)", false, true, 0x6, 3, 7, 0x21, 1},
    };
    for (const Case& c : cases) {
        const tPerfConfiguration got = SaveConfiguration(current, c.fileType, c.entire, c.useAsDefault);
        SCOPED_TRACE(std::string(c.fileType) + (c.entire ? " entire" : " custom"));
        EXPECT_EQ(got.ulComponentMasks, c.mask);
        EXPECT_EQ(got.ulComponentConfig[0], c.group0);
        EXPECT_EQ(got.ulComponentConfig[1], c.group1);
        EXPECT_EQ(got.ulComponentConfig[3], c.group3);
        EXPECT_EQ(got.bUseAsDefault, c.asDefault);
        EXPECT_EQ(got.ulSize, current.ulSize);
    }
}

class RecentFoldersTest : public CKorvelRegistryTest
{};

TEST_F(RecentFoldersTest, ListStartsWithTheInitialFolderAndTakesEachStoredFolderOnce)
{
    CTempDir dir;
    // A count of 4 covers slots 0 to 3, so the folder in slot 4 must not be listed.
    WriteSettingDword(SettingId::NumberOfRecentFolders, 4);
    WriteSettingString(SettingId::RecentFolder, "D:\\Songs", " 0");
    WriteSettingString(SettingId::RecentFolder, dir.Path().c_str(), " 1"); // the initial one again
    // The same folder as slot 0 in other letter case. The spelling met first is the one kept.
    WriteSettingString(SettingId::RecentFolder, "d:\\SONGS", " 2");
    WriteSettingString(SettingId::RecentFolder, "E:\\Live", " 3");
    WriteSettingString(SettingId::RecentFolder, "F:\\Beyond", " 4"); // past the count

    // The initial folder is passed in upper case to show that it replaces the stored spelling in
    // slot 1 and is not listed a second time.
    std::string upper = dir.Path();
    CharUpperA(upper.data());
    const std::vector<std::string> expected = {upper, "D:\\Songs", "E:\\Live"};
    EXPECT_EQ(ReadRecentFolders(upper.c_str()), expected);
    // A folder that does not exist is not offered first.
    const std::vector<std::string> withoutInitial = {"D:\\Songs", dir.Path(), "E:\\Live"};
    EXPECT_EQ(ReadRecentFolders("C:\\no\\such\\folder"), withoutInitial);
}

TEST_F(RecentFoldersTest, EmptyListFallsBackToTheInstrumentFolderThenTheCurrentFolder)
{
    // No folder list is stored here, so the fallbacks show one after the other: first this
    // setting, then, once it is deleted, the current directory. Null and an empty string both
    // count as having no initial folder.
    WriteSettingString(SettingId::VxaDir35, "G:\\Instruments");
    EXPECT_EQ(ReadRecentFolders(nullptr), std::vector<std::string>{"G:\\Instruments"});
    DeleteSetting(SettingId::VxaDir35);
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    EXPECT_EQ(ReadRecentFolders(""), std::vector<std::string>{current});
}

TEST_F(RecentFoldersTest, WritingPutsTheChosenFolderFirstAndDropsItsOtherSpellings)
{
    // The first argument is a file path, and its folder part is what gets stored. Of the four old
    // entries, e:\LIVE equals that folder and d:\songs repeats the first, so three slots are
    // written and slot 3 stays absent.
    WriteRecentFolders("E:\\Live\\set.xsp", {"D:\\Songs", "e:\\LIVE", "F:\\Other", "d:\\songs"});
    EXPECT_EQ(Folder(0), "E:\\Live");
    EXPECT_EQ(Folder(1), "D:\\Songs");
    EXPECT_EQ(Folder(2), "F:\\Other");
    EXPECT_EQ(Folder(3), "<none>");
}

// ---------------------------------------------------------------------------------
// Instrument names inside an instrument file

namespace {

std::vector<uint8_t> Entry(const char* name)
{
    CByteWriter nameBytes;
    // The zero byte is part of the chunk's data. The damaged-name case builds the same nesting
    // without it.
    nameBytes.Chars(name).U8(0);
    return MakeList("ins ", {MakeList("INFO", {MakeChunk("INAM", nameBytes)})});
}

std::vector<uint8_t> VxaFile(uint32_t count, const std::vector<std::vector<uint8_t>>& entries)
{
    CRiffBuilder riff("DLS ");
    riff.Chunk("vers", CByteWriter().U32(0x00030002).U32(0));
    // The count is passed apart from the entries, so a test can write a header that disagrees with
    // the list.
    riff.Chunk("colh", CByteWriter().U32(count));
    riff.BeginList("lins");
    for (const auto& entry : entries)
        riff.Raw(entry);
    // Closes the list before the form is finished, so the entries end up inside lins.
    riff.EndList();
    return riff.Finish();
}

} // namespace

TEST(VxaInstrumentNamesTest, NamesAreListedInFileOrder)
{
    CTempDir dir;
    const std::string path = dir.File("three.vxa");
    ASSERT_TRUE(WriteBytesToFile(path, VxaFile(3, {Entry("Piano"), Entry("Strings"), Entry("Choir")})));
    tVxaInstrumentNames read;
    ASSERT_TRUE(ReadVxaInstrumentNames(path.c_str(), &read));
    EXPECT_EQ(read.version, 0x00030002u);
    EXPECT_EQ(read.names, (std::vector<std::string>{"Piano", "Strings", "Choir"}));
}

TEST(VxaInstrumentNamesTest, DamagedCountsAndNamesListOnlyWhatTheFileHolds)
{
    CTempDir dir;
    // The count claims far more entries than there are.
    const std::string overCount = dir.File("over.vxa");
    // Taken at its word, this count would mean about 4.29 billion names. The result must come from
    // the two entries that are present.
    ASSERT_TRUE(WriteBytesToFile(overCount, VxaFile(0xFFFFFFF0u, {Entry("One"), Entry("Two")})));
    tVxaInstrumentNames read;
    ASSERT_TRUE(ReadVxaInstrumentNames(overCount.c_str(), &read));
    EXPECT_EQ(read.names, (std::vector<std::string>{"One", "Two"}));

    // A name without its terminator, longer than the longest name read, and an entry
    // without a name (which keeps its place in the list).
    const std::string longName(300, 'x');
    CByteWriter unterminated;
    unterminated.Chars(longName.c_str());
    const std::string damaged = dir.File("damaged.vxa");
    ASSERT_TRUE(WriteBytesToFile(
        damaged, VxaFile(3, {MakeList("ins ", {MakeList("INFO", {MakeChunk("INAM", unterminated)})}),
                             MakeList("ins ", {}), Entry("Last")})));
    ASSERT_TRUE(ReadVxaInstrumentNames(damaged.c_str(), &read));
    ASSERT_EQ(read.names.size(), 3u);
    // The name is cut at the limit, although the chunk holds 300 characters and no zero to stop
    // at.
    EXPECT_EQ(read.names[0], std::string(kVxaInstrumentNameChars, 'x'));
    // Position matters because the dialog turns a list row into an instrument offset. If the
    // nameless entry were dropped, the last one would move from index 2 to index 1.
    EXPECT_EQ(read.names[1], "");
    EXPECT_EQ(read.names[2], "Last");

    // The record still holds three names from the previous read, so this also shows that a failed
    // read empties it.
    EXPECT_FALSE(ReadVxaInstrumentNames(dir.File("missing.vxa").c_str(), &read));
    EXPECT_TRUE(read.names.empty());
}

// The Open dialog's preview of a file crafted of tiny chunks (64 MB of chunks of size 0)
// reads no more headers than the reader's bound and lists nothing: selecting such a file
// once froze the dialog for two minutes.
TEST(VxaInstrumentNamesTest, AFileOfTinyChunksIsGivenUpAfterTheReadersBound)
{
    CTempDir dir;
    const std::string path = dir.File("tiny.vxa");
    // 64u << 20 is 67,108,864 bytes. At 8 bytes for each empty chunk that makes about 8.4 million
    // headers, which an unbounded search would walk through.
    ASSERT_TRUE(WriteBytesToFile(path, MakeTinyChunkForm("DLS ", 64u << 20)));
    tVxaInstrumentNames read;
    read.names.push_back("left from before");
    // The counter runs on across reads, so only the difference from this point belongs to the call
    // under test.
    const uint64_t before = CRiffFile::ChunkHeadersRead();
    EXPECT_FALSE(ReadVxaInstrumentNames(path.c_str(), &read));
    // The form's header, then at most the headers one search may read.
    EXPECT_LE(CRiffFile::ChunkHeadersRead() - before, uint64_t(CRiffFile::kMaxChunksSkipped) + 1);
    EXPECT_TRUE(read.names.empty());
    // A failed read resets the version together with the names, so a caller finds no half-filled
    // result.
    EXPECT_EQ(0u, read.version);
}
