// Preset bundle files: the bytes an export writes, the import round trip, merging, and
// bundles from anyone: names that could leave the user presets folder, texts without an
// end, data that is not a preset and files cut short are refused, and a bundle that
// cannot be imported whole never costs the user a preset in replace mode.
#include "tests/engine/services/content/PresetFixture.h"

#include <map>
#include <memory>

#include "engine/services/content/PresetBundle.h"
#include "engine/services/content/PresetBundleFile.h"
#include "tests/support/TestFiles.h"

namespace {

// Two trees compare equal only when the paths and the file bytes both match, so one == finds an
// added, missing or changed file.
typedef std::map<std::string, Bytes> tTree;

// Every file under a folder with its bytes, keyed by the path below it ("name/" entries
// for folders, so that an added empty folder shows too).
void Snapshot(const std::string& folder, const std::string& below, tTree& out)
{
    // A folder that is missing or can't be opened adds nothing to the tree and raises no failure.
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = data.cFileName;
        // Without this skip the recursion would enter "." again and again and climb out through
        // "..".
        if (name == "." || name == "..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[below + name + "/"] = Bytes();
            // The path on disk is joined with a backslash but the key with a slash, so tests look
            // up "User presets/Pads/Warm" although they put "User presets\\Pads\\Warm".
            Snapshot(folder + "\\" + name, below + name + "/", out);
        } else {
            out[below + name] = ReadFileBytes(folder + "\\" + name);
        }
    } while (FindNextFileA(h, &data));
    FindClose(h);
}

// The bytes carry no terminating zero, as in the names of an exported bundle.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Gives each test an installation with two presets, Pads\Warm in a named bank and Solo directly
// under "User presets", and builds bundle bytes by hand, so that malformed bundles can be made
// without the exporter.
class CPresetBundleTest : public CPresetTest
{
protected:
    void SetUp() override
    {
        // The base comes first: it fills the product information that PresetBytes copies, sets
        // m_root for Put and removes what an earlier run left there.
        CPresetTest::SetUp();
        // Different states make the two files differ in length and content, so a mix-up shows in a
        // byte comparison.
        warm = PresetBytes([](tProductInfo&) {}, {1, 2, 3, 4, 5});
        solo = PresetBytes([](tProductInfo&) {}, {7});
        Put("User presets\\Pads\\Warm", warm);
        Put("User presets\\Solo", solo);
    }
    // Starts at the product's folder, one level above "User presets", so a preset named "..\x"
    // that got out of the unnamed bank would show up as "x".
    tTree Tree() const
    {
        tTree out;
        Snapshot(m_root, "", out);
        return out;
    }
    // A bundle of this product holding the given bank lists.
    Bytes Bundle(const std::vector<Bytes>& banks, const char* product = nullptr) const
    {
        // The same order as an export: version 0, manufacturer, product, then the bank lists. A
        // null product stands for the fixture's own.
        std::vector<Bytes> chunks = {MakeChunk("vers", CByteWriter().U32(0)),
                                     MakeChunk("mfgr", Text("Acme Audio, Inc.")),
                                     MakeChunk("prod", Text(product ? product : m_product.c_str()))};
        chunks.insert(chunks.end(), banks.begin(), banks.end());
        return MakeForm("VXPB", chunks);
    }
    // The name is taken as raw bytes and written unchecked, so a test can store names that a
    // preset file could never have.
    static Bytes Preset(const Bytes& name, const Bytes& data)
    {
        return MakeList("pset", {MakeChunk("INAM", name), MakeChunk("data", data)});
    }
    static Bytes Bank(const std::string& name, const std::vector<Bytes>& presets)
    {
        std::vector<Bytes> children = {MakeChunk("INAM", Text(name))};
        children.insert(children.end(), presets.begin(), presets.end());
        return MakeList("bank", children);
    }
    // Collects from the manager, so a test that puts files on disk directly calls Rescan() before
    // exporting. The failed collection is an EXPECT because gtest's ASSERT macros need a function
    // that returns void.
    BundleWrite Export(CContentManager& cm, const std::string& path) const
    {
        CPresetBundle bundle;
        EXPECT_TRUE(CollectPresetBundle(cm, e->ProductInfo, bundle));
        return WritePresetBundle(path.c_str(), bundle);
    }
    // Goes through a real file because the reader takes a path. Calls share one file name, so the
    // bytes of the previous call are not kept.
    BundleRead Read(const Bytes& bytes, CPresetBundle& out) const
    {
        const std::string path = dir.File("in.vxipsets");
        EXPECT_TRUE(WriteBytesToFile(path, bytes));
        return ReadPresetBundle(path.c_str(), out);
    }

    // Bundle files are written here and not below m_root, so writing one leaves Tree() unchanged.
    CTempDir dir;
    Bytes warm, solo;
};

TEST_F(CPresetBundleTest, ExportWritesTheBundleLayoutAndImportsBackByteForByte)
{
    // NewManager() hands over ownership. The pointer is local to the test, so the manager is
    // destroyed before TearDown() deletes the client it was built on.
    std::unique_ptr<CContentManager> cm(NewManager());
    // The expected bytes below depend on this order: "Pads" first, the bank without a name last.
    ASSERT_EQ(2, cm->GetUserBankCount());
    ASSERT_STREQ("Pads", cm->GetBankTitle(0));
    ASSERT_STREQ("", cm->GetBankTitle(1));
    const std::string path = dir.File("all.vxipsets");
    ASSERT_EQ(kBundleWritten, Export(*cm, path));

    // The product's names without their zeros (an odd length padded), then one bank list
    // per bank in the manager's order, the bank without a name with an empty 'INAM'.
    const Bytes golden = CRiffBuilder("VXPB")
                             .Chunk("vers", CByteWriter().U32(0))
                             .Chunk("mfgr", CByteWriter().Chars("Acme Audio, Inc."))
                             .Chunk("prod", CByteWriter().Chars(m_product.c_str()))
                             .BeginList("bank")
                             .Chunk("INAM", CByteWriter().Chars("Pads"))
                             .BeginList("pset")
                             .Chunk("INAM", CByteWriter().Chars("Warm"))
                             .Chunk("data", warm)
                             .EndList()
                             .EndList()
                             .BeginList("bank")
                             .Chunk("INAM", Bytes())
                             .BeginList("pset")
                             .Chunk("INAM", CByteWriter().Chars("Solo"))
                             .Chunk("data", solo)
                             .EndList()
                             .EndList()
                             .Finish();
    EXPECT_EQ(golden, ReadFileBytes(path));

    CPresetBundle bundle;
    ASSERT_EQ(kBundleRead, ReadPresetBundle(path.c_str(), bundle));
    EXPECT_TRUE(bundle.IsOfProduct(e->ProductInfo));
    EXPECT_EQ(2, bundle.m_fileBanks);
    EXPECT_EQ(2, bundle.m_filePresets);
    EXPECT_TRUE(bundle.m_refused.empty());

    // Into an installation without user presets: the same files come back.
    const tTree before = Tree();
    // The files go away behind the manager's back, so it has to rescan before the import works
    // with its lists.
    ASSERT_TRUE(RemoveTree(m_user));
    cm->Rescan();
    tBundleImportResult result;
    ASSERT_TRUE(ImportPresetBundle(*cm, bundle, kBundleMerge, false, result));
    EXPECT_EQ(2, result.written);
    EXPECT_EQ(before, Tree());
    EXPECT_EQ(2, cm->GetUserPresetCount()) << "the lists are rescanned";

    // Replace mode deletes every bank first, so a bundle with fewer presets leaves fewer.
    ASSERT_EQ(1, cm->DeleteBank(cm->FindGroupOrBank("Pads", false)));
    // The bundle exported next holds Old\Gone and Solo. Pads\Warm is put back only after that
    // export, so the installation then has three presets against the bundle's two, and Warm must
    // be gone after the replace.
    Put("User presets\\Old\\Gone", solo);
    cm->Rescan();
    ASSERT_EQ(kBundleWritten, Export(*cm, path));
    Put("User presets\\Pads\\Warm", warm);
    cm->Rescan();
    ASSERT_EQ(kBundleRead, ReadPresetBundle(path.c_str(), bundle));
    ASSERT_TRUE(ImportPresetBundle(*cm, bundle, kBundleReplace, true, result));
    EXPECT_TRUE(result.replaced);
    const tTree replaced = Tree();
    EXPECT_EQ(0u, replaced.count("User presets/Pads/Warm"));
    // at() throws when the file is missing, which fails the test as well.
    EXPECT_EQ(solo, replaced.at("User presets/Old/Gone"));
    EXPECT_EQ(solo, replaced.at("User presets/Solo"));
}

TEST_F(CPresetBundleTest, ABundleWithoutPresetsAndOneOfAnotherProductAreTold)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    // Index 0 twice: after the first deletion the remaining preset moves to index 0.
    ASSERT_EQ(1, cm->DeletePreset(0));
    ASSERT_EQ(1, cm->DeletePreset(0));
    const std::string path = dir.File("empty.vxipsets");
    ASSERT_EQ(kBundleWritten, Export(*cm, path));
    CPresetBundle bundle;
    ASSERT_EQ(kBundleRead, ReadPresetBundle(path.c_str(), bundle));
    EXPECT_EQ(2, bundle.m_fileBanks) << "banks without presets are written too";
    EXPECT_EQ(0, bundle.m_filePresets);

    // A bundle of another product still reads as kBundleRead with its names filled in. The reader
    // does not turn it away; IsOfProduct() is what tells the caller.
    ASSERT_EQ(kBundleRead, Read(Bundle({Bank("", {Preset(Text("A"), solo)})}, "Other Product"), bundle));
    EXPECT_FALSE(bundle.IsOfProduct(e->ProductInfo));
    EXPECT_EQ("Acme Audio, Inc.", bundle.m_manufacturer);
    EXPECT_EQ("Other Product", bundle.m_product);
    // The names are compared exactly.
    std::string upper = m_product;
    // The fixture's name starts with "Preset Test", so this changes nothing but the case of the
    // first letter.
    upper[0] = 'p';
    ASSERT_EQ(kBundleRead, Read(Bundle({}, upper.c_str()), bundle));
    EXPECT_FALSE(bundle.IsOfProduct(e->ProductInfo));
}

TEST_F(CPresetBundleTest, MergeKeepsAnExistingPresetUnlessToldToOverwrite)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    // Differs from warm in its state, so the bytes on disk tell which version won.
    const Bytes newer = PresetBytes([](tProductInfo&) {}, {0x55, 0x66});
    CPresetBundle bundle;
    // The bank is spelled "pads" while the folder is "Pads": the import must find the existing
    // bank regardless of case, or Warm would not count as already there.
    ASSERT_EQ(
        kBundleRead,
        Read(Bundle({Bank("pads", {Preset(Text("Warm"), newer), Preset(Text("Cold"), newer)})}), bundle));
    tBundleImportResult result;
    ASSERT_TRUE(ImportPresetBundle(*cm, bundle, kBundleMerge, false, result));
    // Cold is new and gets written; Warm exists and is counted as kept, which is not a refusal.
    EXPECT_EQ(1, result.written);
    EXPECT_EQ(1, result.kept);
    EXPECT_TRUE(result.refused.empty());
    EXPECT_EQ(warm, ReadFileBytes(m_user + "\\Pads\\Warm"));
    EXPECT_EQ(newer, ReadFileBytes(m_user + "\\Pads\\Cold"));

    ASSERT_TRUE(ImportPresetBundle(*cm, bundle, kBundleMerge, true, result));
    // Cold exists too since the first import, so with overwriting both presets count as written.
    EXPECT_EQ(2, result.written);
    EXPECT_EQ(newer, ReadFileBytes(m_user + "\\Pads\\Warm"));
}

// Hostile bundles: each is refused, in merge mode and in replace mode, with every file of
// the product's preset folders as it was.
TEST_F(CPresetBundleTest, HostileBundlesAreRefusedAndLeaveEveryPresetAsItWas)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    const Bytes good = Preset(Text("Fine"), solo);
    // A copy of a valid preset with the first byte of its magic inverted; the rest stays intact,
    // so the magic alone is the reason for the refusal.
    Bytes noMagic = solo;
    noMagic[0] ^= 0xFF;
    const Bytes noData = MakeList("pset", {MakeChunk("INAM", Text("Bare"))});
    // A 'data' chunk that states more than the file holds: its size field is the last
    // dword before the data of the last preset.
    Bytes oversize = Bundle({Bank("", {good})});
    // RIFF pads chunk data to an even length, and the offsets below count back from the end of the
    // file, so the padding byte has to be included: 11 bytes would occupy 12.
    const size_t soloChunk = (solo.size() + 1) & ~size_t(1);
    PutDword(oversize, oversize.size() - soloChunk - 4, 0x7FFFFFF0u);
    // Warm's state and its padding take at most 6 bytes, so cutting 9 reaches into the product
    // information before it, while the size fields still state the full length. The whole preset
    // in front must not be kept either.
    Bytes truncated = Bundle({Bank("", {good, Preset(Text("Cut"), warm)})});
    truncated.resize(truncated.size() - 9);
    // A preset list that states more than its bank holds.
    Bytes spills = Bundle({Bank("", {good})});
    // 12 bytes of list header (id, size, type), 8 + 4 for the 'INAM' chunk with "Fine", and 8 plus
    // the padded data for the 'data' chunk.
    const size_t psetSize = 12 + (8 + 4) + (8 + soloChunk);
    // The preset list is the last thing in the file, so it starts psetSize bytes before the end,
    // and its size field follows the 4 byte id. The right value would be psetSize - 8.
    PutDword(spills, spills.size() - psetSize + 4, uint32_t(psetSize + 100));

    // `why` and `check` describe the first refusal and are compared only when `read` is
    // kBundleRead. Rows with another result end before that, so their last two values are fillers.
    struct tCase
    {
        const char* what;
        Bytes bytes;
        BundleRead read;
        BundleRefusal why;
        UserNameCheck check;
    };
    // A bad name, bad data or missing data refuses the single preset or bank and the file still
    // reads. Sizes that don't fit damage the whole file, a missing or unknown version or a missing
    // product makes it unrecognized, and another form type fails to open.
    const tCase cases[] = {
        {"bank up and out", Bundle({Bank("..\\..\\Escape", {good, Preset(Text("A"), solo)})}), kBundleRead,
         kBundleBadBankName, kUserNameForbidden},
        {"bank dots", Bundle({Bank("..", {Preset(Text("A"), solo)})}), kBundleRead, kBundleBadBankName,
         kUserNameEmpty},
        {"preset up", Bundle({Bank("", {good, Preset(Text("..\\x"), solo)})}), kBundleRead,
         kBundleBadPresetName, kUserNameForbidden},
        {"preset slash", Bundle({Bank("Pads", {Preset(Text("a/b"), solo), good})}), kBundleRead,
         kBundleBadPresetName, kUserNameForbidden},
        {"preset colon", Bundle({Bank("Pads", {Preset(Text("C:x"), solo)})}), kBundleRead,
         kBundleBadPresetName, kUserNameForbidden},
        {"preset wildcard", Bundle({Bank("", {Preset(Text("a*"), solo)})}), kBundleRead, kBundleBadPresetName,
         kUserNameForbidden},
        {"preset dots", Bundle({Bank("", {Preset(Text(".."), solo)})}), kBundleRead, kBundleBadPresetName,
         kUserNameEmpty},
        {"name of 64", Bundle({Bank("", {Preset(Text(std::string(64, 'n')), solo)})}), kBundleRead,
         kBundleBadPresetName, kUserNameTooLong},
        {"INAM of 300 without end", Bundle({Bank("", {Preset(Bytes(300, 'n'), solo)})}), kBundleRead,
         kBundleBadPresetName, kUserNameTooLong},
        {"no magic", Bundle({Bank("", {Preset(Text("Odd"), noMagic)})}), kBundleRead, kBundleNotPreset,
         kUserNameOk},
        {"short data", Bundle({Bank("", {Preset(Text("Odd"), Bytes(10, 0x0D))})}), kBundleRead,
         kBundleNotPreset, kUserNameOk},
        {"no data", Bundle({Bank("", {noData})}), kBundleRead, kBundleNoData, kUserNameOk},
        {"oversize data", oversize, kBundleDamaged, kBundleNoData, kUserNameOk},
        {"truncated", truncated, kBundleDamaged, kBundleNoData, kUserNameOk},
        {"list spills", spills, kBundleDamaged, kBundleNoData, kUserNameOk},
        {"no version", MakeForm("VXPB", {MakeChunk("mfgr", Text("A")), MakeChunk("prod", Text("B"))}),
         kBundleUnrecognized, kBundleNoData, kUserNameOk},
        {"version 1",
         MakeForm("VXPB", {MakeChunk("vers", CByteWriter().U32(1)), MakeChunk("mfgr", Text("A")),
                           MakeChunk("prod", Text("B"))}),
         kBundleUnrecognized, kBundleNoData, kUserNameOk},
        {"no product",
         MakeForm("VXPB", {MakeChunk("vers", CByteWriter().U32(0)), MakeChunk("mfgr", Text("A"))}),
         kBundleUnrecognized, kBundleNoData, kUserNameOk},
        {"another form", MakeForm("VXPC", {}), kBundleOpenFailed, kBundleNoData, kUserNameOk},
    };
    // Taken once before the loop, so a change made by one case also fails the cases after it.
    const tTree before = Tree();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CPresetBundle bundle;
        // A wrong result ends the whole test, since the checks below depend on which kind of
        // result it was.
        ASSERT_EQ(c.read, Read(c.bytes, bundle));
        if (c.read != kBundleRead) {
            EXPECT_TRUE(bundle.m_banks.empty() && bundle.m_refused.empty()) << "nothing of it is kept";
            continue;
        }
        // Must be an ASSERT: the next lines index the first refusal.
        ASSERT_FALSE(bundle.m_refused.empty());
        EXPECT_EQ(c.why, bundle.m_refused[0].why);
        EXPECT_EQ(c.check, bundle.m_refused[0].nameCheck);
        for (const tBundleBank& bank : bundle.m_banks)
            for (const tBundlePreset& p : bank.presets)
                EXPECT_EQ("Fine", p.name) << "only the good preset is kept";

        tBundleImportResult result;
        // One refusal is enough to stop replace mode. It has to be decided before anything is
        // deleted, which is why the tree, the `replaced` flag and the manager's count are all
        // checked.
        EXPECT_FALSE(ImportPresetBundle(*cm, bundle, kBundleReplace, false, result));
        EXPECT_FALSE(result.replaced);
        EXPECT_EQ(before, Tree()) << "replace mode";
        EXPECT_EQ(2, cm->GetUserPresetCount());

        // A kept bank may be empty because its presets were refused, so the presets are looked at
        // and not the number of banks.
        bool hasGood = false;
        for (const tBundleBank& bank : bundle.m_banks)
            hasGood = hasGood || !bank.presets.empty();
        if (hasGood)
            continue; // merge mode imports the good preset beside the refused ones
        // Merge mode succeeds even when nothing is left to write, and passes the reader's refusals
        // on in its result.
        EXPECT_TRUE(ImportPresetBundle(*cm, bundle, kBundleMerge, true, result));
        EXPECT_EQ(0, result.written);
        EXPECT_EQ(bundle.m_refused.size(), result.refused.size());
        EXPECT_EQ(before, Tree()) << "merge mode";
    }
}

TEST_F(CPresetBundleTest, AFileOfTinyListsIsRefusedBeforeItsRefusalsFillMemory)
{
    // Each list has neither a name nor data, so it costs few bytes in the file but would cost a
    // refusal record in memory. One more than the limit must stop the reader with no refusals left
    // behind.
    std::vector<Bytes> lists(size_t(kBundleMaxPresets) + 1, MakeList("pset", {}));
    CPresetBundle bundle;
    EXPECT_EQ(kBundleFileTooLarge, Read(Bundle({Bank("", lists)}), bundle));
    EXPECT_TRUE(bundle.m_refused.empty());
    // Exactly kBundleMaxPresets is still accepted, and each of the empty lists is then reported as
    // refused.
    lists.pop_back();
    EXPECT_EQ(kBundleRead, Read(Bundle({Bank("", lists)}), bundle));
    EXPECT_EQ(size_t(kBundleMaxPresets), bundle.m_refused.size());
}

TEST_F(CPresetBundleTest, MergeImportsTheGoodPresetsAndReportsTheRefusedOnes)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    CPresetBundle bundle;
    ASSERT_EQ(kBundleRead, Read(Bundle({Bank("Pads", {Preset(Text("a/b"), solo), Preset(Text("Fine"), solo)}),
                                        Bank("..", {Preset(Text("Up"), solo)})}),
                                bundle));
    // These count what the file holds, refused entries included: two presets in "Pads" and one in
    // "..".
    EXPECT_EQ(2, bundle.m_fileBanks);
    EXPECT_EQ(3, bundle.m_filePresets);
    tBundleImportResult result;
    ASSERT_TRUE(ImportPresetBundle(*cm, bundle, kBundleMerge, false, result));
    // Of the three presets "a/b" fails by its own name and "Up" by its bank's name, which leaves
    // "Fine".
    EXPECT_EQ(1, result.written);
    EXPECT_EQ(solo, ReadFileBytes(m_user + "\\Pads\\Fine"));
    // One line per refusal, as bank\preset and the reason, ending in CR LF. A preset lost through
    // its bank is still listed by its own name.
    EXPECT_EQ("Pads\\a/b: the name is not allowed (it contains one of \\ / : * ? \" < > |)\r\n"
              "..\\Up: the bank's name is not allowed (empty, \".\" or \"..\")\r\n",
              DescribeRefusals(result.refused, 10));
    // The second argument limits the lines: with two refusals and a limit of 1, the first is shown
    // and the other is counted in "and 1 more".
    EXPECT_EQ("Pads\\a/b: the name is not allowed (it contains one of \\ / : * ? \" < > |)\r\nand 1 more\r\n",
              DescribeRefusals(result.refused, 1));
}

// A plain TEST without the fixture, since the name check needs neither an engine nor files.
TEST(UserNames, TheOrganisersRulesForBankAndPresetNames)
{
    struct tCase
    {
        std::string name;
        UserNameCheck check;
    };
    // 63 characters is the longest name allowed. "." and ".." count as empty, but "..\x" is
    // forbidden for its backslash and "..." is not a file name. Device names are caught in any
    // case and with an extension ("nul.vxp"), yet only as whole names, so "Console" and "COM10"
    // pass. Control characters, a space at either end and a dot at the end are not accepted
    // either.
    const tCase cases[] = {
        {"Warm pad", kUserNameOk},
        {std::string(63, 'x'), kUserNameOk},
        {std::string(64, 'x'), kUserNameTooLong},
        {"", kUserNameEmpty},
        {".", kUserNameEmpty},
        {"..", kUserNameEmpty},
        {"...", kUserNameNotAFile},
        {"a:b", kUserNameForbidden},
        {"..\\x", kUserNameForbidden},
        {"a/b", kUserNameForbidden},
        {"a\"b", kUserNameForbidden},
        {"a<b>", kUserNameForbidden},
        {"a|b", kUserNameForbidden},
        {"a?", kUserNameForbidden},
        {"*", kUserNameForbidden},
        {"tab\tname", kUserNameNotAFile},
        {"NUL", kUserNameNotAFile},
        {"nul.vxp", kUserNameNotAFile},
        {"COM1", kUserNameNotAFile},
        {"Lpt9.x", kUserNameNotAFile},
        {"Piano.", kUserNameNotAFile},
        {"Piano ", kUserNameNotAFile},
        {" Piano", kUserNameNotAFile},
        {"   ", kUserNameNotAFile},
        {"Console", kUserNameOk},
        {"COM10", kUserNameOk},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.check, CheckUserName(c.name.c_str())) << c.name;
}

} // namespace
