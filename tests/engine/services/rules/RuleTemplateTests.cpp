// Rule templates on a started engine: collections written in a templates folder of our
// own, checked against bytes built here, applied to another instrument, rewritten when
// templates go, left alone when a write fails, and hostile names refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/midi/RuleLayouts.h"
#include "engine/services/rules/RuleTemplateSet.h"
#include "engine/services/rules/RuleTypes.h"
#include "tests/engine/services/rules/RuleModelFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestFiles.h"
#include "utils/Settings.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace rule_template_tests {

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    memcpy(b.data() + at, &v, 4);
}

// One entry as the collection file holds it: the header, then the golden instrument's
// rule block with "Transpose Keyboard" (data 5) in block 0 and `channel` in the header
// word of its one rule.
std::vector<uint8_t> TransposeEntry(const char* name, const char* collection, const char* description,
                                    uint32_t offset, uint32_t channel)
{
    constexpr uint32_t kData = 28 + 16384;
    std::vector<uint8_t> b(404 + kData, 0);
    Put32(b, 0, 0x30000);
    memcpy(b.data() + 4, name, strlen(name));
    Put32(b, 68, 0x8);
    Put32(b, 72, 1);
    Put32(b, 76, offset);
    Put32(b, 80, kData);
    memcpy(b.data() + 84, collection, strlen(collection));
    memcpy(b.data() + 148, description, strlen(description));
    Put32(b, 404, kData);
    Put32(b, 408, 8192);
    Put32(b, 412, 0xDEADF00D);
    Put32(b, 416, channel);
    Put32(b, 432, 0x10000 | 256);
    b[436] = 5;
    return b;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CRuleTemplateTest : public CRuleTargetTest
{
protected:
    void SetUp() override
    {
        CRuleTargetTest::SetUp();
        if (HasFatalFailure())
            return;
        SetSettingsProductName(nullptr);
        ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory19, install.Path().c_str()));
        folder = install.Path() + "\\templates\\";
        CMessageBoxRecorder::Reset();
        // The golden instrument transposes by 5.
        CRXRule rule(instrument);
        ASSERT_EQ(1u, rule.AddRule(256));
        uint8_t up[4] = {5, 0, 0, 0};
        ASSERT_EQ(1u, rule.SendRuleData(256, up, true));
    }
    std::string Col(const char* name) const { return folder + name + ".col"; }
    // Files of the templates folder.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return out;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                out.emplace_back(found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
        return out;
    }

    CTempDir install;
    std::string folder;
};

TEST_F(CRuleTemplateTest, SavedTemplatesMakeTheGoldenCollection)
{
    CRuleTemplateSet set;
    EXPECT_EQ(folder, set.GetFolder());
    EXPECT_EQ(0, set.GetTemplateCount());
    ASSERT_EQ(1, set.GetCollectionCount());
    EXPECT_STREQ("default", set.GetCollection(set.GetDefaultCollection()));

    CRXRule rule(instrument);
    ASSERT_EQ(0, set.StoreTemplate("Golden", "First", "Up five", &rule, 0x1));
    ASSERT_EQ(1, set.StoreTemplate("Golden", "Second", "Again", &rule, 0x4));
    const std::vector<uint8_t> first = TransposeEntry("First", "Golden", "Up five", 0, 0x1);
    const std::vector<uint8_t> golden = Join(first, TransposeEntry("Second", "Golden", "Again", 16816, 0x4));
    EXPECT_EQ(golden, ReadFileBytes(Col("Golden")));
    EXPECT_EQ((std::vector<std::string>{"Golden.col"}), Files()) << "no temporary file is left";

    CRuleTemplateSet again;
    ASSERT_EQ(2, again.GetTemplateCount());
    EXPECT_STREQ("Second", again.GetTemplate(1)->szName);
    EXPECT_EQ(16816u, again.GetTemplate(1)->dwFileOffset);
    EXPECT_EQ(0x8u, again.GetTemplate(1)->dwTargetFlags);
    EXPECT_STREQ("Golden", again.GetCollection(0));
    EXPECT_EQ(1, again.GetDefaultCollection());
    char file[MAX_PATH];
    EXPECT_EQ(0, again.FindOrAddCollection("Golden", file));
    EXPECT_STREQ("Golden.col", file);
}

TEST_F(CRuleTemplateTest, ATemplateAppliedToAnotherInstrumentGivesItTheSameRules)
{
    CRXRule source(instrument);
    CRuleTemplateSet set;
    ASSERT_EQ(0, set.StoreTemplate("default", "Up", "", &source, 0));

    ASSERT_TRUE(port->LoadOrAssign(Twin("other.vxa", 0x5C).c_str(), 0, 1, 0, 255, -1, nullptr));
    CLXInstrument* other = port->GetChannelInstrument(1);
    ASSERT_NE(nullptr, other);
    ASSERT_NE(instrument, other);
    CRXRule target(other);
    EXPECT_EQ(0u, target.GetRuleCount());
    EXPECT_EQ(1, set.ApplyTemplate(0, &target, 0));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(1u, target.GetRuleCount());
    EXPECT_EQ(SavedRules(source), SavedRules(target));
}

// The first of two templates goes: the collection holds the second as it was (its
// stored offset too). The last goes: the collection file goes.
TEST_F(CRuleTemplateTest, RemovingTheFirstAndTheLastTemplateRewritesThenDeletesTheCollection)
{
    CRXRule rule(instrument);
    CRuleTemplateSet set;
    ASSERT_EQ(0, set.StoreTemplate("Pair", "A", "", &rule, 0));
    ASSERT_EQ(1, set.StoreTemplate("Pair", "B", "", &rule, 0));
    EXPECT_FALSE(set.RemoveTemplate(2));
    ASSERT_TRUE(set.RemoveTemplate(0));
    EXPECT_EQ(TransposeEntry("B", "Pair", "", 16816, 0), ReadFileBytes(Col("Pair")));
    ASSERT_EQ(1, set.GetTemplateCount());
    EXPECT_STREQ("B", set.GetTemplate(0)->szName);
    EXPECT_EQ(0u, set.GetTemplate(0)->dwFileOffset) << "offsets come from where entries lie";

    ASSERT_TRUE(set.RemoveTemplate(0));
    EXPECT_EQ(0u, GetFileAttributesA(Col("Pair").c_str()) + 1) << "the emptied collection is deleted";
    EXPECT_EQ(0, set.GetTemplateCount());
    EXPECT_TRUE(Files().empty());

    // Removing the last of three keeps the first two whole.
    ASSERT_EQ(0, set.StoreTemplate("Three", "A", "", &rule, 0));
    ASSERT_EQ(1, set.StoreTemplate("Three", "B", "", &rule, 0));
    ASSERT_EQ(2, set.StoreTemplate("Three", "C", "", &rule, 0));
    const std::vector<uint8_t> before = ReadFileBytes(Col("Three"));
    ASSERT_TRUE(set.RemoveTemplate(2));
    EXPECT_EQ(std::vector<uint8_t>(before.begin(), before.begin() + 2 * 16816), ReadFileBytes(Col("Three")));
}

// A collection that cannot be replaced or cannot be read stays exactly as it was, and
// the set says so; a damaged collection is not rewritten either.
TEST_F(CRuleTemplateTest, AFailedWriteLeavesTheOldCollectionByteIdentical)
{
    CRXRule rule(instrument);
    CRuleTemplateSet set;
    ASSERT_EQ(0, set.StoreTemplate("Kept", "A", "", &rule, 0));
    ASSERT_EQ(1, set.StoreTemplate("Kept", "B", "", &rule, 0));
    const std::vector<uint8_t> before = ReadFileBytes(Col("Kept"));

    for (DWORD share : {DWORD(FILE_SHARE_READ), DWORD(0)}) {
        SCOPED_TRACE(share ? "held open for reading" : "held open alone");
        HANDLE held =
            CreateFileA(Col("Kept").c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        EXPECT_EQ(-1, set.StoreTemplate("Kept", "C", "", &rule, 0));
        EXPECT_FALSE(set.ChangeTemplate(0, "Renamed", nullptr, nullptr));
        EXPECT_FALSE(set.RemoveTemplate(0));
        CloseHandle(held);
        EXPECT_EQ(before, ReadFileBytes(Col("Kept")));
        EXPECT_EQ((std::vector<std::string>{"Kept.col"}), Files()) << "no temporary file is left";
        set.Reload(); // a collection that could not be read is not listed until it can
        ASSERT_EQ(2, set.GetTemplateCount());
    }

    // A collection whose last entry runs past its end lists what it can, and is not
    // rewritten (which would drop the damaged bytes).
    std::vector<uint8_t> damaged = before;
    damaged.resize(damaged.size() - 1);
    ASSERT_TRUE(WriteBytesToFile(Col("Kept"), damaged));
    set.Reload();
    ASSERT_EQ(1, set.GetTemplateCount());
    EXPECT_FALSE(set.RemoveTemplate(0));
    EXPECT_EQ(-1, set.StoreTemplate("Kept", "C", "", &rule, 0));
    EXPECT_EQ(damaged, ReadFileBytes(Col("Kept")));
}

TEST_F(CRuleTemplateTest, HostileNamesAreRefused)
{
    CRXRule rule(instrument);
    CRuleTemplateSet set;
    const std::string longName(64, 'n');
    const char* hostile[] = {"..\\up", "..",      "a/b",  "a\\b",   "C:x",   "",         longName.c_str(),
                             "CON",    "nul.txt", "Com1", "LPT9",   "a*",    "a?",       "a|b",
                             "a<b",    "tab\t",   "dot.", "space ", " lead", "NUL .txt", "CONIN$",
                             "com\xB9"};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        EXPECT_EQ(-1, set.StoreTemplate(name, "Fine", "", &rule, 0));
        EXPECT_EQ(-1, set.StoreTemplate("Fine", name, "", &rule, 0));
        EXPECT_EQ(-1, set.FindOrAddCollection(name, nullptr));
    }
    EXPECT_EQ(-1, set.FindOrAddCollection(nullptr, nullptr));
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(0u, GetFileAttributesA((install.Path() + "\\up.col").c_str()) + 1);

    for (const char* fine : {"Fine", "Console", "COM10", "My.Rules", "NULL"})
        EXPECT_GE(set.FindOrAddCollection(fine, nullptr), 0) << fine;
    ASSERT_EQ(0, set.StoreTemplate("Fine", "Fine", "", &rule, 0));
    for (const char* name : hostile) {
        EXPECT_FALSE(set.ChangeTemplate(0, "Fine", name, nullptr)) << name;
        EXPECT_FALSE(set.ChangeTemplate(0, name, nullptr, nullptr)) << name;
    }
    EXPECT_EQ((std::vector<std::string>{"Fine.col"}), Files());
    // A description longer than its field is cut.
    const std::string longText(300, 'd');
    ASSERT_EQ(1, set.StoreTemplate("Fine", "Long", longText.c_str(), &rule, 0));
    EXPECT_EQ(255u, strlen(set.GetTemplate(1)->szDescription));
}

TEST_F(CRuleTemplateTest, TemplatesAreCheckedAgainstTheirTarget)
{
    CRXRule rule(instrument);
    CRuleTemplateSet set;
    ASSERT_EQ(0, set.StoreTemplate("default", "Instrument only", "", &rule, 0));
    CRXRule portRule(port);
    ASSERT_EQ(1, set.StoreTemplate("default", "Empty", "", &portRule, 0));
    EXPECT_EQ(0x38u, set.GetTemplate(1)->dwTargetFlags);

    CLXInstrument* stack = nullptr;
    ASSERT_TRUE(BuildStack(&stack));
    CRXRule stackRule(stack);
    char message[kTemplateMessageBytes];
    struct tCase
    {
        int index;
        CRXRule* rule;
        const char* text; // null: fits
    } cases[] = {
        {0, &stackRule, "This template contains rules that are not compatible with stacks."},
        {0, &portRule, "This template contains rules that are not compatible with MIDI channels."},
        {1, &stackRule, nullptr},
        {1, &portRule, nullptr},
        {2, &portRule, "System error. Please contact technical support."},
        {0, nullptr, "System error. Please contact technical support."},
    };
    for (const tCase& c : cases) {
        message[0] = '\0';
        EXPECT_EQ(c.text == nullptr, set.CheckTemplate(c.index, c.rule, message)) << c.index;
        EXPECT_STREQ(c.text ? c.text : "", message);
    }
    // Applying a template that does not fit shows why.
    EXPECT_EQ(1, set.ApplyTemplate(0, &stackRule, 0));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("This template contains rules that are not compatible with stacks.",
              CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ("Warning", CMessageBoxRecorder::Boxes()[0].caption);

    // A newer version is refused.
    std::vector<uint8_t> newer = TransposeEntry("Newer", "Newer", "", 0, 0);
    Put32(newer, 0, 0x30001);
    ASSERT_TRUE(WriteBytesToFile(Col("Newer.old"), newer)); // two dots: collection "Newer"
    set.Reload();
    int at = -1;
    for (int i = 0; i < set.GetTemplateCount(); ++i)
        if (strcmp(set.GetTemplate(i)->szName, "Newer") == 0)
            at = i;
    ASSERT_GE(at, 0);
    EXPECT_STREQ("Newer", set.GetTemplate(at)->szCollection);
    EXPECT_FALSE(set.CheckTemplate(at, &rule, message));
    EXPECT_STREQ("This template is not compatible with this version of the software.", message);
}

// Texts in a collection file that fill their fields without ending are cut inside them.
TEST_F(CRuleTemplateTest, TextsThatFillTheirFieldsAreCut)
{
    std::vector<uint8_t> entry = TransposeEntry("", "x", "", 0, 0);
    memset(entry.data() + 4, 'N', 64);
    memset(entry.data() + 148, 'D', 256);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(WriteBytesToFile(Col("Full"), entry));
    CRuleTemplateSet set;
    ASSERT_EQ(1, set.GetTemplateCount());
    EXPECT_EQ(std::string(63, 'N'), set.GetTemplate(0)->szName);
    EXPECT_EQ(std::string(255, 'D'), set.GetTemplate(0)->szDescription);
    CRXRule rule(instrument);
    EXPECT_EQ(1, set.StoreTemplate("Full", "Next", "", &rule, 0));
    EXPECT_EQ(Join(entry, TransposeEntry("Next", "Full", "", 16816, 0)), ReadFileBytes(Col("Full")))
        << "the first entry stays as the file held it";
}

// A stack's template: its stack rule, key ranges and all, reaches another stack.
TEST_F(CRuleTemplateTest, AStackTemplateGivesAnotherStackItsStackRule)
{
    CLXInstrument* stack = nullptr;
    ASSERT_TRUE(BuildStack(&stack));
    CRXRule source(stack);
    ASSERT_EQ(1u, source.AddRule(260));
    std::vector<uint8_t> data(CRXRule::GetSentDataLength(260));
    ASSERT_EQ(1u, source.SendRuleData(260, data.data(), false));
    data[StackRule::kRanges + 1] = 59; // member 0 plays up to 59, member 1 from 60
    data[StackRule::kRanges + 2] = 60;
    ASSERT_EQ(1u, source.SendRuleData(260, data.data(), true));
    CRuleTemplateSet set;
    ASSERT_EQ(0, set.StoreTemplate("Stacks", "Split at 60", "", &source, 0));
    EXPECT_EQ(0x10u, set.GetTemplate(0)->dwTargetFlags);
    char message[kTemplateMessageBytes];
    size_t at = 0;
    CRXRule member(stack->GetFirstStackMember(&at));
    EXPECT_FALSE(set.CheckTemplate(0, &member, message));
    EXPECT_STREQ("This template contains rules that are not compatible with instruments.", message);

    // Channel 1 becomes a stack of two more twins.
    ASSERT_TRUE(port->LoadOrAssign(Twin("c.vxa", 0x61).c_str(), 0, 1, 0, 255, -1, nullptr));
    ASSERT_TRUE(port->LoadToChannel(Twin("d.vxa", 0x62).c_str(), 1, 0, 0, 255, 1));
    CLXInstrument* other = port->GetChannelInstrument(1);
    ASSERT_TRUE(other && other->IsStack());
    CRXRule target(other);
    EXPECT_EQ(1, set.ApplyTemplate(0, &target, 0));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    ASSERT_EQ(1u, target.GetRuleCount());
    std::vector<uint8_t> got(data.size());
    ASSERT_EQ(1u, target.SendRuleData(260, got.data(), false));
    EXPECT_EQ(data, got);
}

// A template saved again under its name asks first: No changes nothing, Yes replaces it
// in place; either way no new template.
TEST_F(CRuleTemplateTest, SavingUnderAnExistingNameAsksFirst)
{
    CRXRule rule(instrument);
    CRuleTemplateSet set;
    ASSERT_EQ(0, set.StoreTemplate("Same", "A", "one", &rule, 0));
    ASSERT_EQ(1, set.StoreTemplate("Same", "B", "", &rule, 0));
    const std::vector<uint8_t> before = ReadFileBytes(Col("Same"));
    CMessageBoxRecorder::QueueAnswer(IDNO);
    EXPECT_EQ(-1, set.StoreTemplate("Same", "A", "two", &rule, 0x2));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("This template already exists. Continue with modifying existing template?",
              CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ("Information", CMessageBoxRecorder::Boxes()[0].caption);
    EXPECT_EQ(UINT(MB_YESNO), CMessageBoxRecorder::Boxes()[0].style);
    EXPECT_EQ(before, ReadFileBytes(Col("Same")));

    CMessageBoxRecorder::QueueAnswer(IDYES);
    EXPECT_EQ(-1, set.StoreTemplate("Same", "A", "two", &rule, 0x2));
    EXPECT_EQ(Join(TransposeEntry("A", "Same", "two", 0, 0x2), TransposeEntry("B", "Same", "", 16816, 0)),
              ReadFileBytes(Col("Same")));
    EXPECT_EQ(2, set.GetTemplateCount());
    EXPECT_STREQ("two", set.GetTemplate(0)->szDescription);
}

// A change writes the changed template at the end of its (new) collection before the old
// entry goes.
TEST_F(CRuleTemplateTest, ChangingATemplateMovesItWhole)
{
    CRXRule rule(instrument);
    CRuleTemplateSet set;
    ASSERT_EQ(0, set.StoreTemplate("Old", "A", "first", &rule, 0));
    ASSERT_EQ(1, set.StoreTemplate("Old", "B", "", &rule, 0));
    ASSERT_TRUE(set.ChangeTemplate(0, "A2", nullptr, nullptr));
    EXPECT_EQ(Join(TransposeEntry("B", "Old", "", 16816, 0), TransposeEntry("A2", "Old", "first", 16816, 0)),
              ReadFileBytes(Col("Old")));
    ASSERT_EQ(2, set.GetTemplateCount());

    int a2 = strcmp(set.GetTemplate(0)->szName, "A2") == 0 ? 0 : 1;
    ASSERT_TRUE(set.ChangeTemplate(a2, "A3", "New", "moved"));
    EXPECT_EQ(TransposeEntry("A3", "New", "moved", 0, 0), ReadFileBytes(Col("New")));
    EXPECT_EQ(TransposeEntry("B", "Old", "", 16816, 0), ReadFileBytes(Col("Old")));
    EXPECT_EQ(2, set.GetTemplateCount());
}

// A port's key map saved with the channel it came from and applied to another port's
// channel: that channel takes the saved table, the port's other channels keep theirs.
TEST_F(CRuleTemplateTest, APortTemplateGivesItsKeyTableToTheChosenChannel)
{
    CRXRule source(port);
    ASSERT_EQ(1u, source.AddRule(261));
    std::vector<uint8_t> map(CRXRule::GetSentDataLength(261));
    ASSERT_EQ(1u, source.SendRuleData(261, map.data(), false));
    map[KeyMapRule::kKeyMaps + 60] = 72; // channel 0: key 60 plays 72
    ASSERT_EQ(1u, source.SendRuleData(261, map.data(), true));
    CRuleTemplateSet set;
    ASSERT_EQ(0, set.StoreTemplate("Ports", "Octave", "", &source, 0x1));
    EXPECT_EQ(0x20u, set.GetTemplate(0)->dwTargetFlags);

    // Onto a port with a key map of its own, and onto one without any.
    for (int p : {1, 2}) {
        SCOPED_TRACE(p);
        CRXRule target(client->GetPort(p));
        if (p == 1) {
            ASSERT_EQ(1u, target.AddRule(261));
        }
        char message[kTemplateMessageBytes];
        ASSERT_TRUE(set.CheckTemplate(0, &target, message));
        EXPECT_EQ(1, set.ApplyTemplate(0, &target, 0x4)); // channel 2
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        std::vector<uint8_t> got(map.size());
        ASSERT_EQ(1u, target.SendRuleData(261, got.data(), false));
        for (uint32_t ch = 0; ch < 16; ++ch)
            for (uint32_t k = 0; k < 128; ++k)
                ASSERT_EQ((ch == 2 && k == 60) ? 72u : k, got[KeyMapRule::kKeyMaps + 128 * ch + k])
                    << ch << " " << k;
    }
}

} // namespace

namespace {

using CRuleTemplateSetTest = CKorvelRegistryTest;

TEST_F(CRuleTemplateSetTest, WithoutAnInstallationFolderTheSetIsEmpty)
{
    CRuleTemplateSet set;
    EXPECT_STREQ("", set.GetFolder());
    EXPECT_EQ(0, set.GetTemplateCount());
    CRXRule rule(static_cast<CLXInstrument*>(nullptr));
    EXPECT_EQ(-1, set.StoreTemplate("default", "A", "", &rule, 0));
    EXPECT_FALSE(set.RemoveTemplate(0));
    EXPECT_FALSE(set.ChangeTemplate(0, "B", nullptr, nullptr));
}

} // namespace

} // namespace rule_template_tests
