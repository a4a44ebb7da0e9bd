// The recent instrument list on a clean registry key (adding, moving up, falling off,
// its length setting, trimming, removing a missing file), the entry parser, path
// shortening for menus and the help file beside an instrument.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "ui/window/rack/RecentInstruments.h"
#include "utils/Settings.h"

namespace {

// Creates the file or empties an existing one; without bytes it is zero length, enough where only
// its presence counts. The stream closes on return, so the content is on disk before the code
// under test opens it.
void Touch(const std::string& path, const std::vector<uint8_t>& bytes = {})
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class RecentList : public CKorvelRegistryTest
{
protected:
    // The message box recorder is shared between tests, so boxes from an earlier one must go
    // before a test counts its own.
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
    }
    // Values 1 to 8 as stored, "-" for a missing value.
    static std::vector<std::string> Stored()
    {
        std::vector<std::string> values;
        for (int n = 1; n <= 8; ++n) {
            std::string entry;
            // The return value keeps a missing value, shown as "-", apart from one stored as an
            // empty string, shown as "". The trimming test depends on that difference.
            values.push_back(ReadRecentEntry(n, &entry) ? entry : "-");
        }
        return values;
    }
    // Writes the numbered value directly, past AddRecentInstrumentFile, so a test can set up gaps
    // and empty entries that adding would not produce.
    static void Store(int n, const char* entry)
    {
        WriteSettingString(SettingId::RecentVxaFile, entry, std::to_string(n).c_str());
    }
};

} // namespace

// No length is set here, and the list holds four. Adding b, c and d over a gives d, c, b, a; the
// other spelling of b then moves to the top, and e pushes out a.
TEST_F(RecentList, AddsOnTopMovesACopyUpAndDropsTheLast)
{
    AddRecentInstrumentFile("C:\\a.xsp", -1);
    AddRecentInstrumentFile("C:\\a.xsp", -1); // the same entry twice: one, on top
    EXPECT_EQ((std::vector<std::string>{"C:\\a.xsp|-1|", "-", "-", "-", "-", "-", "-", "-"}), Stored());
    AddRecentInstrumentFile("C:\\b.xsp", -1);
    AddRecentInstrumentFile("C:\\c.xsp", -1);
    AddRecentInstrumentFile("C:\\d.xsp", -1);
    // A copy in another case moves up from the middle.
    AddRecentInstrumentFile("c:\\B.XSP", -1);
    // The two spellings count as one file, and the entry takes the spelling added last.
    EXPECT_EQ((std::vector<std::string>{"c:\\B.XSP|-1|", "C:\\d.xsp|-1|", "C:\\c.xsp|-1|", "C:\\a.xsp|-1|",
                                        "-", "-", "-", "-"}),
              Stored());
    // A full list of four: the fourth falls off.
    AddRecentInstrumentFile("C:\\e.xsp", -1);
    EXPECT_EQ((std::vector<std::string>{"C:\\e.xsp|-1|", "c:\\B.XSP|-1|", "C:\\d.xsp|-1|", "C:\\c.xsp|-1|",
                                        "-", "-", "-", "-"}),
              Stored());
}

// A length of 0 turns recording off, and 1000 is held to 32.
TEST_F(RecentList, LengthSettingZeroRecordsNothingAndLargeValuesStopAtThirtyTwo)
{
    WriteSettingDword(SettingId::MaxRecentVxas, 0);
    AddRecentInstrumentFile("C:\\a.xsp", -1);
    EXPECT_EQ("-", Stored()[0]);
    WriteSettingDword(SettingId::MaxRecentVxas, 1000);
    for (int i = 0; i < 40; ++i)
        AddRecentInstrumentFile(("C:\\f" + std::to_string(i) + ".xsp").c_str(), -1);
    std::string entry;
    EXPECT_TRUE(ReadRecentEntry(32, &entry));
    // The newest, f39, is entry 1, so entry n is f(40 - n) and entry 32 is f8. f7 would be entry
    // 33, which must be missing.
    EXPECT_EQ("C:\\f8.xsp|-1|", entry);
    EXPECT_FALSE(ReadRecentEntry(33, &entry));
    // Trimming caps the length as adding does: all 32 stay.
    TrimRecentList();
    // The setting is still 1000 here, so a trim that used another cap than adding does would show
    // at this last entry.
    EXPECT_TRUE(ReadRecentEntry(32, &entry));
}

// An index of 0 or more names an instrument inside the file, and the entry becomes path, index and
// the name read from that file. When no name can be read, nothing is added.
TEST_F(RecentList, AnInstrumentEntryCarriesTheNameTheFileStores)
{
    CTempDir dir;
    const std::string path = dir.File("Golden.vxa");
    Touch(path, BuildGoldenInstrumentFile());
    AddRecentInstrumentFile(path.c_str(), 0);
    AddRecentInstrumentFile(path.c_str(), 1);                    // beyond the file's instruments
    AddRecentInstrumentFile(dir.File("missing.vxa").c_str(), 0); // unreadable
    EXPECT_EQ(path + "|0|" + golden::kInstrumentName, Stored()[0]);
    // An empty second place, with index 0 still on top, shows that neither of the two later calls
    // added an entry.
    EXPECT_EQ("-", Stored()[1]);
}

// With a length of 2, entries 1 and 3 are kept, because the empty value 2 does not count towards
// the length. Kept entries stay at their own numbers instead of closing up.
TEST_F(RecentList, TrimKeepsTheFirstEntriesOfTheLengthAndSkipsGaps)
{
    Store(1, "C:\\1.xsp|-1|");
    Store(2, "");
    Store(3, "C:\\3.xsp|-1|");
    Store(4, "C:\\4.xsp|-1|");
    // Numbers 5 and 6 are missing, so trimming must look past a gap to remove this one.
    Store(7, "C:\\7.xsp|-1|");
    WriteSettingDword(SettingId::MaxRecentVxas, 2);
    TrimRecentList();
    EXPECT_EQ((std::vector<std::string>{"C:\\1.xsp|-1|", "", "C:\\3.xsp|-1|", "-", "-", "-", "-", "-"}),
              Stored());
}

// Entries 1 and 3 go although their index, name and letter case differ, since only the path is
// compared. It is compared whole: entry 5 merely begins with the missing path and stays. The
// remaining entries keep their numbers.
TEST_F(RecentList, AMissingFileIsReportedAndItsEntriesGoInAnyCase)
{
    Store(1, "C:\\Lib\\Piano.vxa|0|Grand");
    Store(2, "C:\\Lib\\Organ.vxa|-1|");
    Store(3, "c:\\lib\\PIANO.VXA|2|Upright");
    Store(5, "C:\\Lib\\Piano.vxa.bak|-1|");
    ReportMissingFile("C:\\Lib\\Piano.vxa");
    // An ASSERT, because the next lines read the first box and must not run without one.
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("The file could not be found: C:\\Lib\\Piano.vxa", CMessageBoxRecorder::Boxes()[0].text);
    // The mask leaves only the icon bits, so the check does not depend on which buttons the box
    // has.
    EXPECT_EQ(UINT(MB_ICONEXCLAMATION), CMessageBoxRecorder::Boxes()[0].style & MB_ICONMASK);
    EXPECT_EQ((std::vector<std::string>{"-", "C:\\Lib\\Organ.vxa|-1|", "-", "-", "C:\\Lib\\Piano.vxa.bak|-1|",
                                        "-", "-", "-"}),
              Stored());
}

// A missing or unreadable index becomes -1, and an unreadable one drops the name with it. Only the
// first two bars separate fields, so "Na|me" stays whole. Paths are cut to 259 characters and
// names to 64.
TEST(RecentEntry, ParsesWholeAndMalformedEntries)
{
    struct tCase
    {
        std::string entry;
        std::string path;
        int index;
        std::string name;
    };
    // Both are longer than what is kept, 300 against 259 and 80 against 64, so the cut itself is
    // tested.
    const std::string longPath(300, 'p');
    const std::string longName(80, 'n');
    const tCase cases[] = {
        {"C:\\a.vxa|3|Strings", "C:\\a.vxa", 3, "Strings"},
        {"C:\\a.xsp|-1|", "C:\\a.xsp", -1, ""},
        {"C:\\only a path.vxa", "C:\\only a path.vxa", -1, ""},
        {"C:\\a.vxa|x|Name", "C:\\a.vxa", -1, ""},
        {"C:\\a.vxa|7", "C:\\a.vxa", 7, ""},
        {"C:\\a.vxa||Name", "C:\\a.vxa", -1, ""},
        {"|2|N", "", 2, "N"},
        {"C:\\a.vxa|2|Na|me", "C:\\a.vxa", 2, "Na|me"},
        {longPath + "|1|" + longName, longPath.substr(0, 259), 1, longName.substr(0, 64)},
        {longPath, longPath.substr(0, 259), -1, ""},
        {"", "", -1, ""},
    };
    for (const tCase& c : cases) {
        const tRecentEntry parsed = ParseRecentEntry(c.entry);
        EXPECT_EQ(c.path, parsed.path) << c.entry;
        EXPECT_EQ(c.index, parsed.index) << c.entry;
        EXPECT_EQ(c.name, parsed.name) << c.entry;
    }
}

// The limit is 60 characters. The first example shortens to 59; keeping "Violins\" as well would
// make 67.
TEST(RecentEntry, ShortensLongPathsForMenus)
{
    const std::string example =
        "C:\\Samples\\Libraries\\Strings\\Violins\\Long Bows\\Violin Section Sustain Vibrato.xsp";
    ASSERT_EQ(81u, example.size());
    const std::string shortened = ShortenPath(example);
    EXPECT_EQ("C:\\Samples\\...\\Long Bows\\Violin Section Sustain Vibrato.xsp", shortened);
    EXPECT_LE(shortened.size(), 60u);

    // 3 + 53 + 4 characters make exactly 60, the longest path that stays as it is.
    const std::string sixty = "C:\\" + std::string(53, 'a') + ".vxa";
    ASSERT_EQ(60u, sixty.size());
    EXPECT_EQ(sixty, ShortenPath(sixty));
    // Without a backslash there are no parts to leave out, so the text comes back whole though it
    // is over the limit.
    const std::string noBackslash(90, 'n');
    EXPECT_EQ(noBackslash, ShortenPath(noBackslash));
    // Parts that alone exceed the limit still give the first, "..." and the last.
    const std::string huge = "D:\\" + std::string(40, 'm') + "\\" + std::string(70, 'z') + ".vxa";
    EXPECT_EQ("D:\\...\\" + std::string(70, 'z') + ".vxa", ShortenPath(huge));
    // Many short middle parts: as many from the end as fit.
    const std::string deep =
        "E:\\one\\two\\three\\four\\five\\six\\seven\\eight\\nine\\ten\\eleven\\twelve.vxa";
    const std::string deepShort = ShortenPath(deep);
    // This is 58 characters long; "four\" would bring it to 63, so the kept tail starts at "five".
    EXPECT_EQ("E:\\one\\...\\five\\six\\seven\\eight\\nine\\ten\\eleven\\twelve.vxa", deepShort);
    EXPECT_LE(deepShort.size(), 60u);
}

// Files are added from the least preferred to the most and none is removed, so each new find shows
// its type going before the earlier ones: .chm, then .txt, then .html.
TEST(HelpFile, FindsDocumentsInOrderAndFollowsNoShortcut)
{
    CTempDir dir;
    const std::string instrument = dir.File("Piano.vxa");
    char found[MAX_PATH] = {};
    EXPECT_FALSE(FindHelpFile(instrument.c_str(), found, sizeof(found)));
    // Only a shortcut beside it: not followed.
    Touch(dir.File("Piano.pdf.lnk"));
    Touch(dir.File("Piano.lnk"));
    EXPECT_FALSE(FindHelpFile(instrument.c_str(), found, sizeof(found)));
    // A folder of a help file's name is no help file.
    ::CreateDirectoryA(dir.File("Piano.hlp").c_str(), nullptr);
    Touch(dir.File("Piano.html"));
    // The folder Piano.hlp must not end the search, or the page beside it would not be found.
    ASSERT_TRUE(FindHelpFile(instrument.c_str(), found, sizeof(found)));
    EXPECT_EQ(dir.File("Piano.html"), found);
    Touch(dir.File("Piano.txt"));
    ASSERT_TRUE(FindHelpFile(instrument.c_str(), found, sizeof(found)));
    EXPECT_EQ(dir.File("Piano.txt"), found);
    Touch(dir.File("Piano.chm"));
    ASSERT_TRUE(FindHelpFile(instrument.c_str(), found, sizeof(found)));
    EXPECT_EQ(dir.File("Piano.chm"), found);
}

// The buffer must hold the instrument's path and also the longer name tried in its place. For a
// path of n characters, n + 1 bytes hold the path, ".html" needs n + 2, and n bytes cannot hold
// even the path.
TEST(HelpFile, ExtensionsMustFitTheBufferAndShortPathsAreSafe)
{
    CTempDir dir;
    const std::string instrument = dir.File("P.vxa");
    Touch(dir.File("P.html"));
    std::vector<char> exact(instrument.size() + 1);
    // ".html" needs one character more than the path: no room, not found.
    EXPECT_FALSE(FindHelpFile(instrument.c_str(), exact.data(), exact.size()));
    std::vector<char> roomy(instrument.size() + 2);
    EXPECT_TRUE(FindHelpFile(instrument.c_str(), roomy.data(), roomy.size()));
    // A path that does not fit would look beside another file.
    std::vector<char> small(instrument.size());
    EXPECT_FALSE(FindHelpFile(instrument.c_str(), small.data(), small.size()));
    char buffer[8] = {};
    // Too short to end in an extension that could be replaced; the empty and null paths below must
    // give false in the same way.
    EXPECT_FALSE(FindHelpFile("ab", buffer, sizeof(buffer)));
    EXPECT_FALSE(FindHelpFile("", buffer, sizeof(buffer)));
    EXPECT_FALSE(FindHelpFile(nullptr, buffer, sizeof(buffer)));
}
