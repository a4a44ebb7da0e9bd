// The drop readers against hand-built blocks: well-formed download lists, file-drop lists
// (narrow and wide) and instrument lists, and the hostile ones that must be refused or
// skipped, then the loads a drop plans.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/FakeDataObject.h"
#include "ui/window/rack/DropPayloads.h"

namespace {

void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}

struct tRecord
{
    std::string path;
    int kind;
    int index;
    bool terminated = true;
};

std::vector<uint8_t> DownloadList(const std::vector<tRecord>& records, int32_t count)
{
    std::vector<uint8_t> bytes(8 + kDownloadRecordSize * records.size(), 0);
    PutInt(bytes, 0, 0x5A5A5A5A);
    PutInt(bytes, 4, count);
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = 8 + kDownloadRecordSize * i;
        if (records[i].terminated) {
            std::memcpy(bytes.data() + at, records[i].path.c_str(), records[i].path.size() + 1);
        } else {
            std::memset(bytes.data() + at, 'x', kDownloadPathSize);
        }
        PutInt(bytes, at + 260, records[i].kind);
        PutInt(bytes, at + 264, records[i].index);
    }
    return bytes;
}

std::vector<std::string> Paths(const std::vector<tDropEntry>& entries)
{
    std::vector<std::string> paths;
    for (const tDropEntry& e : entries)
        paths.push_back(e.path + "/" + std::to_string(e.kind) + "/" + std::to_string(e.index));
    return paths;
}

std::vector<std::string> Skips(const std::vector<tDropSkipped>& skipped)
{
    std::vector<std::string> lines;
    for (const tDropSkipped& s : skipped)
        lines.push_back(s.name + ": " + DescribeDropSkip(s.why));
    return lines;
}

std::vector<std::string> Loads(const std::vector<tDropLoad>& loads)
{
    std::vector<std::string> lines;
    for (const tDropLoad& l : loads)
        lines.push_back(l.path + "/" + std::to_string(l.index) + (l.stack ? " stack" : " replace"));
    return lines;
}

} // namespace

// Every name a drop does not load is kept with its reason, so that the user is told
// what was left and why: files of other kinds, names longer than a load takes (a load
// request holds 255 characters: 256 to 259 are refused here, not taken and then "not
// found"), names the code page cannot spell, files named twice, and everything beside a
// performance.
TEST(DropPayloads, EveryNameNotTakenIsKeptWithItsReason)
{
    std::vector<tDropEntry> entries;
    std::vector<tDropSkipped> skipped;
    const std::string tooLongForAName = "C:\\" + std::string(263, 'a') + ".vxa";
    const std::vector<uint8_t> narrow = NarrowFileDrop({"C:\\x\\notes.txt", tooLongForAName, "C:\\x\\a.vxa"});
    ASSERT_TRUE(ParseFileDrop(narrow.data(), narrow.size(), &entries, &skipped));
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\a.vxa/30/-1"}), Paths(entries));
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\notes.txt: it is not an instrument file or a performance",
                                        tooLongForAName + ": its path is longer than 255 characters"}),
              Skips(skipped));
    // A name the code page cannot spell that no file has is kept, to be told as missing.
    const std::vector<uint8_t> wide = WideFileDrop({L"C:\\x\\\x4E2D\x6587.vxa"});
    ASSERT_TRUE(ParseFileDrop(wide.data(), wide.size(), &entries, &skipped));
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\??.vxa/30/-1"}), Paths(entries));
    EXPECT_TRUE(skipped.empty());

    // The plan: each path of 256 to 259 characters is refused, 255 taken; a file named
    // again (in any case) and the same instrument of a file named again are left.
    const auto sized = [](size_t length) { return "C:\\" + std::string(length - 7, 'p') + ".vxa"; };
    const std::vector<tDropEntry> files = {{"C:\\x\\a.vxa", kDropKindInstrumentFile, -1},
                                           {"c:\\X\\A.VXA", kDropKindInstrumentFile, -1},
                                           {sized(255), kDropKindInstrumentFile, -1},
                                           {sized(256), kDropKindInstrumentFile, -1},
                                           {sized(259), kDropKindListedInstrument, 1},
                                           {"C:\\x\\b.vxa", kDropKindListedInstrument, 2},
                                           {"C:\\x\\b.vxa", kDropKindListedInstrument, 2},
                                           {"C:\\x\\b.vxa", kDropKindListedInstrument, 3},
                                           {"C:\\x\\c", 12, 0}};
    const std::vector<tDropLoad> loads = PlanDropLoads(files, false, &skipped);
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\a.vxa/-1 replace", sized(255) + "/-1 stack",
                                        "C:\\x\\b.vxa/2 stack", "C:\\x\\b.vxa/3 stack"}),
              Loads(loads));
    EXPECT_EQ((std::vector<std::string>{"c:\\X\\A.VXA: it was named twice in the drop",
                                        sized(256) + ": its path is longer than 255 characters",
                                        sized(259) + ": its path is longer than 255 characters",
                                        "C:\\x\\b.vxa: it was named twice in the drop",
                                        "C:\\x\\c: it is not an instrument file or a performance"}),
              Skips(skipped));

    // A performance loads alone: the others are told why they were left.
    skipped.clear();
    const std::vector<tDropEntry> mixed = {{"C:\\x\\a.vxa", kDropKindInstrumentFile, -1},
                                           {"C:\\x\\p.xsp", kDropKindPerformance, -1},
                                           {"C:\\x\\q.xsi", kDropKindPerformance, -1}};
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\p.xsp/-1 replace"}),
              Loads(PlanDropLoads(mixed, true, &skipped)));
    EXPECT_EQ(
        (std::vector<std::string>{"C:\\x\\a.vxa: a drop with a performance loads that performance only",
                                  "C:\\x\\q.xsi: a drop with a performance loads that performance only"}),
        Skips(skipped));
}

TEST(DropPayloads, DownloadListReadsItsRecords)
{
    const std::vector<uint8_t> bytes = DownloadList(
        {{"C:\\a.vxa", kDropKindInstrumentFile, 7}, {"C:\\b.vxa", kDropKindListedInstrument, 3}}, 2);
    std::vector<tDropEntry> entries;
    ASSERT_TRUE(ParseDownloadList(bytes.data(), bytes.size(), &entries));
    EXPECT_EQ((std::vector<std::string>{"C:\\a.vxa/30/7", "C:\\b.vxa/500/3"}), Paths(entries));
    // A block larger than the records (the system rounds allocations up) is fine.
    std::vector<uint8_t> padded = bytes;
    padded.resize(bytes.size() + 100, 0xCC);
    EXPECT_TRUE(ParseDownloadList(padded.data(), padded.size(), &entries));
    EXPECT_EQ(2u, entries.size());
}

TEST(DropPayloads, HostileDownloadListsAreRefusedWhole)
{
    struct tCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> cut = DownloadList({{"C:\\a.vxa", 30, 0}, {"C:\\b.vxa", 30, 0}}, 2);
    cut.resize(cut.size() - 1);
    const tCase cases[] = {
        {"count past the block", DownloadList({{"C:\\a.vxa", 30, 0}}, 2)},
        {"huge count", DownloadList({{"C:\\a.vxa", 30, 0}}, 0x7FFFFFFF)},
        {"negative count", DownloadList({{"C:\\a.vxa", 30, 0}}, -1)},
        {"last record cut short", cut},
        {"unterminated path", DownloadList({{"C:\\a.vxa", 30, 0}, {"", 30, 0, false}}, 2)},
        {"shorter than its header", std::vector<uint8_t>(7, 0)},
    };
    for (const tCase& c : cases) {
        std::vector<tDropEntry> entries{{"left over", 30, -1}};
        EXPECT_FALSE(ParseDownloadList(c.bytes.data(), c.bytes.size(), &entries)) << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
    }
}

TEST(DropPayloads, FileDropsKeepInstrumentsAndPerformancesOnly)
{
    std::vector<tDropEntry> entries;
    const std::vector<uint8_t> narrow =
        NarrowFileDrop({"C:\\x\\Piano.VXA", "C:\\x\\notes.txt", "C:\\x\\Set.xsp", "C:\\x\\S.xsi"});
    ASSERT_TRUE(ParseFileDrop(narrow.data(), narrow.size(), &entries));
    EXPECT_EQ(
        (std::vector<std::string>{"C:\\x\\Piano.VXA/30/-1", "C:\\x\\Set.xsp/80/-1", "C:\\x\\S.xsi/80/-1"}),
        Paths(entries));
    const std::vector<uint8_t> wide = WideFileDrop({L"C:\\x\\Organ.vxa", L"C:\\x\\Bass.vxa"});
    ASSERT_TRUE(ParseFileDrop(wide.data(), wide.size(), &entries));
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\Organ.vxa/30/-1", "C:\\x\\Bass.vxa/30/-1"}), Paths(entries));
}

TEST(DropPayloads, WideNamesThatWouldNameAnotherFileAreSkipped)
{
    // 270 characters: cut to 261 it would end in ".vxa" of a shorter name or in nothing.
    const std::wstring longName = L"C:\\" + std::wstring(263, L'a') + L".vxa";
    // A character the ANSI code page cannot spell would come out as '?'.
    const std::wstring unspellable = L"C:\\x\\\x4E2D.vxa";
    // Nor may a near spelling stand in for a character: "\x0100" would become "A", and
    // "C:\x\A.vxa" is another file.
    const std::wstring nearSpelling = L"C:\\x\\\x0100.vxa";
    const std::vector<uint8_t> bytes = WideFileDrop({longName, unspellable, nearSpelling, L"C:\\x\\ok.vxa"});
    std::vector<tDropEntry> entries;
    ASSERT_TRUE(ParseFileDrop(bytes.data(), bytes.size(), &entries));
    // No file has those two names: they are kept as the code page shows them, a '?' in
    // place of each character it lacks (a name no file can have), to be told as missing.
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\?.vxa/30/-1", "C:\\x\\?.vxa/30/-1", "C:\\x\\ok.vxa/30/-1"}),
              Paths(entries));
    // Narrow names past 260 characters likewise.
    const std::vector<uint8_t> narrow = NarrowFileDrop({"C:\\" + std::string(263, 'a') + ".vxa"});
    ASSERT_TRUE(ParseFileDrop(narrow.data(), narrow.size(), &entries));
    EXPECT_TRUE(entries.empty());
}

// The longest name a load takes is MAX_PATH less the terminator: 259 characters pass,
// 260 and 261 are skipped, narrow and wide alike (each name ends in ".vxa", so a cut
// one would name "....vx" or "....v", another file).
TEST(DropPayloads, NamesOfTheLongestPathPassAndLongerOnesAreSkipped)
{
    const struct
    {
        size_t length;
        bool taken;
    } cases[] = {{259, true}, {260, false}, {261, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string name = "C:\\" + std::string(c.length - 7, 'n') + ".vxa";
        ASSERT_EQ(name.size(), c.length);
        const std::vector<std::string> expected =
            c.taken ? std::vector<std::string>{name + "/30/-1"} : std::vector<std::string>{};
        std::vector<tDropEntry> entries;
        const std::vector<uint8_t> narrow = NarrowFileDrop({name});
        ASSERT_TRUE(ParseFileDrop(narrow.data(), narrow.size(), &entries));
        EXPECT_EQ(Paths(entries), expected) << "narrow";
        const std::vector<uint8_t> wide = WideFileDrop({std::wstring(name.begin(), name.end())});
        ASSERT_TRUE(ParseFileDrop(wide.data(), wide.size(), &entries));
        EXPECT_EQ(Paths(entries), expected) << "wide";
    }
}

TEST(DropPayloads, FileDropsRunningPastTheBlockAreRefused)
{
    std::vector<tDropEntry> entries;
    std::vector<uint8_t> narrow = NarrowFileDrop({"C:\\a.vxa"});
    narrow.resize(narrow.size() - 2); // no terminator of the last name
    EXPECT_FALSE(ParseFileDrop(narrow.data(), narrow.size(), &entries));
    std::vector<uint8_t> wide = WideFileDrop({L"C:\\a.vxa"});
    wide.resize(wide.size() - 3);
    EXPECT_FALSE(ParseFileDrop(wide.data(), wide.size(), &entries));
    std::vector<uint8_t> offset = NarrowFileDrop({"C:\\a.vxa"});
    DROPFILES header{};
    header.pFiles = static_cast<DWORD>(offset.size() + 10);
    std::memcpy(offset.data(), &header, sizeof(header));
    EXPECT_FALSE(ParseFileDrop(offset.data(), offset.size(), &entries));
    EXPECT_FALSE(ParseFileDrop(offset.data(), 5, &entries));
    EXPECT_TRUE(entries.empty());
}

TEST(DropPayloads, InstrumentListsAreReadWithinTheBlock)
{
    std::vector<uintptr_t> words = {0x1234, 2, 0xA0, 0xB0};
    const auto* raw = reinterpret_cast<const uint8_t*>(words.data());
    tInstrumentListDrop drop;
    ASSERT_TRUE(ParseInstrumentList(raw, words.size() * sizeof(uintptr_t), &drop));
    EXPECT_EQ(0x1234u, drop.owner);
    EXPECT_EQ((std::vector<uintptr_t>{0xA0, 0xB0}), drop.instruments);
    words[1] = 3; // one more than the block holds
    EXPECT_FALSE(ParseInstrumentList(raw, words.size() * sizeof(uintptr_t), &drop));
    words[1] = ~uintptr_t{0};
    EXPECT_FALSE(ParseInstrumentList(raw, words.size() * sizeof(uintptr_t), &drop));
    EXPECT_TRUE(drop.instruments.empty());
}

TEST(DropPayloads, PlansReplaceThenStackOrTheFirstPerformanceAlone)
{
    const std::vector<tDropEntry> files = {
        {"a.vxa", kDropKindInstrumentFile, 9}, {"b.vxa", kDropKindListedInstrument, 4}, {"c", 12, 0}};
    std::vector<tDropLoad> loads = PlanDropLoads(files, false);
    ASSERT_EQ(2u, loads.size());
    EXPECT_EQ("a.vxa", loads[0].path);
    EXPECT_FALSE(loads[0].stack); // replaces the channel's instrument
    EXPECT_EQ(-1, loads[0].index);
    EXPECT_TRUE(loads[1].stack); // joins its stack
    EXPECT_EQ(4, loads[1].index);
    EXPECT_TRUE(PlanDropLoads(files, true)[0].stack);

    std::vector<tDropEntry> mixed = files;
    mixed.push_back({"p.xsp", kDropKindPerformance, -1});
    mixed.push_back({"q.xsi", kDropKindPerformance, -1});
    loads = PlanDropLoads(mixed, true);
    ASSERT_EQ(1u, loads.size());
    EXPECT_EQ("p.xsp", loads[0].path);
    EXPECT_FALSE(loads[0].stack);
}

// A dropped name with a control character (a line break, a tab, a bell, DEL) is no file
// name: it is left as such, from a narrow list, a wide one or a download list's plan, and
// the text that tells of it shows a '?' for each such character, so that a name cannot
// forge a line of the text ("All files were loaded.") or break its layout.
TEST(DropPayloads, NamesWithControlCharactersAreNoFileNamesAndPrintNone)
{
    std::vector<tDropEntry> entries;
    std::vector<tDropSkipped> skipped;
    const std::string forged = "C:\\x\\a.vxa\r\n\r\nAll files were loaded. Everything is fine.\r\n.vxa";
    const std::vector<uint8_t> narrow = NarrowFileDrop({forged, "C:\\x\\ok.vxa", "C:\\x\\del\x7F.vxa"});
    ASSERT_TRUE(ParseFileDrop(narrow.data(), narrow.size(), &entries, &skipped));
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\ok.vxa/30/-1"}), Paths(entries));
    ASSERT_EQ(2u, skipped.size());
    EXPECT_EQ(DropSkip::NotAFileName, skipped[0].why);
    EXPECT_EQ(DropSkip::NotAFileName, skipped[1].why);
    const std::vector<uint8_t> wide = WideFileDrop({L"C:\\x\\tab\there.vxa", L"C:\\x\\bell\x07\x4E2D.vxa"});
    std::vector<tDropSkipped> wideSkipped;
    ASSERT_TRUE(ParseFileDrop(wide.data(), wide.size(), &entries, &wideSkipped));
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(2u, wideSkipped.size());
    EXPECT_EQ(DropSkip::NotAFileName, wideSkipped[0].why);
    EXPECT_EQ(DropSkip::NotAFileName, wideSkipped[1].why);
    // A download list's record is planned no differently.
    std::vector<tDropSkipped> planned;
    EXPECT_TRUE(
        PlanDropLoads({{"C:\\x\\new\nline.vxa", kDropKindListedInstrument, 0}}, false, &planned).empty());
    ASSERT_EQ(1u, planned.size());
    EXPECT_EQ(DropSkip::NotAFileName, planned[0].why);

    skipped.insert(skipped.end(), wideSkipped.begin(), wideSkipped.end());
    skipped.insert(skipped.end(), planned.begin(), planned.end());
    const std::string text = DropOutcomeText(
        6, 1, skipped, {{"C:\\x\\fail\r.vxa", "it is not an instrument file, or it is damaged", false}});
    EXPECT_EQ(
        "1 of the 6 files dropped was loaded.\r\n\r\nNot loaded:\r\n"
        "a.vxa??"
        "??All files were loaded. Everything is fine.??.vxa: it is not a file name: it holds control characters\r\n"
        "del?.vxa: it is not a file name: it holds control characters\r\n"
        "tab?here.vxa: it is not a file name: it holds control characters\r\n"
        "bell??.vxa: it is not a file name: it holds control characters\r\n"
        "new?line.vxa: it is not a file name: it holds control characters\r\n"
        "fail?.vxa: it is not an instrument file, or it is damaged",
        text);
}

// A plan loads no more instruments than the room the strip's stack has left; the rest
// are told as past what a strip shows. Names left for other reasons take no room.
TEST(DropPayloads, PlansLoadNoMoreThanTheRoomTheStripHas)
{
    std::vector<tDropEntry> files;
    for (int n = 0; n < 6; ++n)
        files.push_back({"C:\\x\\" + std::to_string(n) + ".vxa", kDropKindInstrumentFile, -1});
    files.insert(files.begin() + 1, {"C:\\x\\0.VXA", kDropKindInstrumentFile, -1});
    std::vector<tDropSkipped> skipped;
    EXPECT_EQ(
        (std::vector<std::string>{"C:\\x\\0.vxa/-1 stack", "C:\\x\\1.vxa/-1 stack", "C:\\x\\2.vxa/-1 stack"}),
        Loads(PlanDropLoads(files, true, &skipped, 3)));
    EXPECT_EQ((std::vector<std::string>{"C:\\x\\0.VXA: it was named twice in the drop",
                                        "C:\\x\\3.vxa: a strip shows at most 255 instruments",
                                        "C:\\x\\4.vxa: a strip shows at most 255 instruments",
                                        "C:\\x\\5.vxa: a strip shows at most 255 instruments"}),
              Skips(skipped));
    skipped.clear();
    EXPECT_TRUE(PlanDropLoads(files, true, &skipped, 0).empty());
    EXPECT_EQ(7u, skipped.size());
}
