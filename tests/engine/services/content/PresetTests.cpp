// The user and factory presets of the content manager: the preset root, the lists read
// from the preset folders, saving and importing preset files, the user's bank and preset
// operations, and names that could leave the preset folders. The performance state is a
// stand-in here that records what it is asked; the plug-in's tests restore real states.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/services/access/XSEngine.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/ContentNames.h"
#include "engine/services/content/PresetFile.h"
#include "engine/services/content/PresetPerformance.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "utils/MemoryReader.h"

#include "tests/engine/services/content/PresetFixture.h"

namespace {

// The loop over escaping names compares every box it collects with this exact text, so a change of
// wording in the manager has to be made here too.
const char kBadNameText[] = "A preset or bank name cannot contain \"\\\", \"/\", \":\" or \"..\".";
// Expected in two places: for a file cut inside its head and for a state the performance refuses
// without explaining it.
const char kDamagedText[] = "This preset is damaged and cannot be loaded.";

// ---------------------------------------------------------------------------------
// The root and the lists

TEST_F(CPresetTest, TheRootEndsWithTheMakerCutAtItsFirstStopAndTheProduct)
{
    // This first check uses the fixture's own maker and product; the loop below then changes the
    // maker alone, so the product folder at the end of the path stays the same.
    std::unique_ptr<CContentManager> cm(NewManager());
    EXPECT_EQ(m_root, cm->GetPresetRoot());

    struct tMaker
    {
        const char* maker;
        // When this is null the product folder hangs directly under Presets, with no empty path
        // part between them.
        const char* folder; // null: no maker folder
    };
    // The cut falls at the first comma, slash or full stop: "Acme Audio, Inc." keeps its first ten
    // characters. ".Hidden" begins with a stop, so nothing is left before it and it behaves like
    // an empty maker.
    for (const tMaker& m : {tMaker{"Acme Audio, Inc.", "Acme Audio"}, tMaker{"Acme/Sub", "Acme"},
                            tMaker{"Dot.Com", "Dot"}, tMaker{"", nullptr}, tMaker{".Hidden", nullptr}}) {
        SCOPED_TRACE(m.maker);
        // The maker is written into the engine's product record before the manager is built, so
        // each round gets its root from the new value.
        strcpy(e->ProductInfo.szManufacturer, m.maker);
        CContentManager other(client);
        const std::string base = CommonAppData() + "\\Korvel\\VXI\\Presets";
        EXPECT_EQ(m.folder ? base + "\\" + m.folder + "\\" + m_product : base + "\\" + m_product,
                  other.GetPresetRoot());
    }
    // Without an engine: the presets folder itself, and no preset fits.
    CContentManager none(nullptr);
    // A null client leaves neither maker nor product to append. The two checks after it show that
    // the lists stay empty and that no box tells the user about it.
    EXPECT_EQ(CommonAppData() + "\\Korvel\\VXI\\Presets", none.GetPresetRoot());
    EXPECT_EQ(0, none.GetUserPresetCount());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(CPresetTest, ScanListsUserAndFactoryPresetsOfThisProductOnly)
{
    const Bytes mine = PresetBytes();
    // A well-formed preset whose only difference is the product name, so its absence from the
    // lists can come from nothing but the product comparison.
    const Bytes foreign = PresetBytes([](tProductInfo& i) { strcpy(i.szProductName, "Someone Else"); });
    // The product name is compared ignoring case.
    Bytes shouted = PresetBytes([](tProductInfo& i) {
        for (char* c = i.szProductName; *c; ++c)
            *c = char(toupper(*c));
    });
    // The tree covers each reason for skipping: a foreign product, a name starting with a dot, a
    // file two folders deep, a file too short for a head, and a group folder starting with a dot.
    // The other files must be listed.
    Put("User presets\\Top", mine);
    Put("User presets\\Pads\\Soft", mine);
    Put("User presets\\Pads\\Loud", shouted);
    Put("User presets\\Pads\\Alien", foreign);
    Put("User presets\\Pads\\.hidden", mine);
    Put("User presets\\Pads\\Deeper\\Deep", mine);
    ASSERT_TRUE(CreateFolders(m_user + "\\Empty"));
    Put("Factory\\Strings\\Warm", mine);
    // 100 bytes cannot hold the preset head, so the scan has to drop the file without reading a
    // product name from it.
    Put("Factory\\Strings\\Short", Bytes(100, 0));
    Put("Factory\\Plain", mine);
    ASSERT_TRUE(CreateFolders(m_root + "\\Factory\\Unused"));
    Put(".Hidden group\\Ghost", mine);

    // The manager is made after the files are in place because no Rescan follows; the lists
    // checked below were filled while it was being set up.
    std::unique_ptr<CContentManager> cm(NewManager());
    // Sets are compared because the order in which a folder returns its files is not something the
    // test should depend on.
    std::set<std::string> user;
    for (int i = 0; i < cm->GetUserPresetCount(); ++i) {
        const CPreset* p = cm->GetUserPreset(i);
        // Bank, name and group are joined into one key, so a preset filed under the wrong bank
        // fails too. A preset outside every bank has an empty bank and starts with the slash, as
        // in "/Top@User presets".
        user.insert(p->m_bank + "/" + p->m_name + "@" + p->m_group);
    }
    EXPECT_EQ(
        (std::set<std::string>{"/Top@User presets", "Pads/Soft@User presets", "Pads/Loud@User presets"}),
        user);
    std::set<std::string> factory;
    for (int i = 0; i < cm->GetFactoryPresetCount(); ++i) {
        const CPreset* p = cm->GetFactoryPreset(i);
        factory.insert(p->m_bank + "/" + p->m_name + "@" + p->m_group);
    }
    EXPECT_EQ((std::set<std::string>{"Strings/Warm@Factory", "/Plain@Factory"}), factory);

    // The empty user bank is listed, the empty factory bank is not.
    std::set<std::string> userBanks, factoryBanks;
    for (int i = 0; i < cm->GetUserBankCount(); ++i)
        userBanks.insert(cm->GetBankTitle(i));
    for (int i = 0; i < cm->GetFactoryBankCount(); ++i)
        factoryBanks.insert(cm->GetFactoryBankTitle(i));
    // The empty title is there because Top lies directly in the user folder; it stands for the
    // group folder itself.
    EXPECT_EQ((std::set<std::string>{"", "Pads", "Empty"}), userBanks);
    EXPECT_EQ((std::set<std::string>{"", "Strings"}), factoryBanks);

    // Bank titles are matched ignoring case, and the flag chooses the list: false searches the
    // user banks, true the factory banks. A title that is not found gives -1.
    const int pads = cm->FindGroupOrBank("PADS", false);
    ASSERT_GE(pads, 0);
    EXPECT_EQ(2, cm->GetBankPresetCount(pads));
    EXPECT_EQ(0, cm->GetBankPresetCount(cm->FindGroupOrBank("Empty", false)));
    // A bank index outside the list counts as a bank with no presets.
    EXPECT_EQ(0, cm->GetBankPresetCount(99));
    EXPECT_EQ(-1, cm->FindGroupOrBank("Nothing", false));
    EXPECT_GE(cm->FindGroupOrBank("strings", true), 0);
    std::set<std::string> inPads;
    // The search starts after the index it is given, so -1 begins at the front and passing back
    // the last result moves on. It ends with -1 when no further preset belongs to the bank.
    for (int i = cm->FindNextPreset(-1, pads); i >= 0; i = cm->FindNextPreset(i, pads))
        inPads.insert(cm->GetPresetTitle(i));
    EXPECT_EQ((std::set<std::string>{"Soft", "Loud"}), inPads);
    int all = 0;
    // A bank of -1 matches every bank, which gives Top, Soft and Loud: three.
    for (int i = cm->FindNextPreset(-1, -1); i >= 0; i = cm->FindNextPreset(i, -1))
        ++all;
    EXPECT_EQ(3, all);
    const int strings = cm->FindGroupOrBank("Strings", true);
    const int warm = cm->FindNextGroupPreset(-1, strings);
    ASSERT_GE(warm, 0);
    EXPECT_EQ("Warm", cm->GetFactoryPreset(warm)->m_name);
    // Warm is the only preset in Strings, so searching on from it must end at once and not run
    // into Plain, which has no bank.
    EXPECT_EQ(-1, cm->FindNextGroupPreset(warm, strings));

    // A factory entry loads from its own group.
    EXPECT_EQ(1, cm->LoadListEntry(warm, true));
    EXPECT_EQ(Bytes({9, 8, 7}), perf.restored);
    // The count itself is the first index past the end; together with -1 this checks both edges,
    // and both are refused without a box.
    EXPECT_EQ(0, cm->LoadListEntry(cm->GetFactoryPresetCount(), true));
    EXPECT_EQ(0, cm->LoadListEntry(-1, false));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// ---------------------------------------------------------------------------------
// Saving and importing

TEST_F(CPresetTest, ASavedPresetIsTheProductHeadAndTheStateAndImportsBack)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    ASSERT_EQ(1, cm->SavePreset("Soft", "Pads", false));
    const Bytes file = ReadFileBytes(m_user + "\\Pads\\Soft");
    // The file is exactly the head followed by the state, with no padding or trailer, so its size
    // is the sum of the two.
    ASSERT_EQ(kPresetHeadSize + perf.state.size(), file.size());
    // The first four bytes are the magic number in little-endian order: 0D F0 AD DE. The last byte
    // is widened before the shift because 0xDE shifted by 24 does not fit a signed int.
    EXPECT_EQ(0xDEADF00Du, uint32_t(file[0] | file[1] << 8 | file[2] << 16 | uint32_t(file[3]) << 24));
    // The engine's product record follows the four magic bytes as a plain memory image, so its
    // layout is part of the file format; changing the structure changes which files can be read.
    EXPECT_EQ(0, memcmp(file.data() + 4, &e->ProductInfo, sizeof(tProductInfo)));
    EXPECT_EQ(perf.state, Bytes(file.begin() + kPresetHeadSize, file.end()));
    // Only the preset in its bank folder: no temporary file left beside it.
    EXPECT_EQ((std::set<std::string>{"Soft"}), Entries(m_user + "\\Pads"));

    // The save itself adds the entry and its bank to the lists; Rescan is not called until the end
    // of this test.
    ASSERT_EQ(1, cm->GetUserPresetCount());
    EXPECT_STREQ("Soft", cm->GetPresetTitle(0));
    EXPECT_EQ("Pads", cm->GetUserPreset(0)->m_bank);
    // An entry added by a save has an empty group, while one found by the scan carries the folder
    // name "User presets". Code that compares groups has to accept both forms.
    EXPECT_EQ("", cm->GetUserPreset(0)->m_group);
    EXPECT_EQ(0, cm->FindGroupOrBank("Pads", false));

    // A preset without a bank lies in the group folder itself.
    ASSERT_EQ(1, cm->SavePreset("Top", "", false));
    EXPECT_TRUE(FileExists(m_user + "\\Top"));

    // Set to a value the call must not leave behind, so the check for kPresetEditorNone shows that
    // the import really writes the result even when no editor takes part.
    PresetEditorResult editor = kPresetEditorRefused;
    EXPECT_EQ(1, cm->ImportPreset("Soft", "Pads", nullptr, &editor));
    EXPECT_EQ(perf.state, perf.restored);
    EXPECT_EQ(kPresetEditorNone, editor);
    // Entry 0 is Soft and entry 1 is Top, in the order they were saved.
    EXPECT_EQ(1, cm->LoadListEntry(1, false));

    Bytes read;
    EXPECT_EQ(1, cm->ReadPresetFile("Soft", "Pads", read));
    EXPECT_EQ(file, read);
    // The buffer still holds Soft from the read above; a failed read must empty it so that a
    // caller cannot mistake old bytes for the missing preset.
    EXPECT_EQ(0, cm->ReadPresetFile("Missing", "Pads", read));
    EXPECT_TRUE(read.empty());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // A rescan finds both as this product's user presets.
    cm->Rescan();
    EXPECT_EQ(2, cm->GetUserPresetCount());
}

TEST_F(CPresetTest, AnExistingPresetIsReplacedOnlyWhenTheUserAgrees)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    ASSERT_EQ(1, cm->SavePreset("Soft", "", false));
    const Bytes first = ReadFileBytes(m_user + "\\Soft");
    // A different state makes the old and the new file distinguishable; with the same bytes a
    // wrongful overwrite would go unnoticed.
    perf.state = {0x66, 0x77};

    CMessageBoxRecorder::QueueAnswer(IDNO);
    // Declining is reported as 0, the same answer as a failed save, and the file keeps its first
    // contents.
    EXPECT_EQ(0, cm->SavePreset("Soft", "", false));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("That preset already exists.  Overwrite it?", CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ("Warning", CMessageBoxRecorder::Boxes()[0].caption);
    EXPECT_EQ(UINT(MB_YESNO), CMessageBoxRecorder::Boxes()[0].style);
    EXPECT_EQ(first, ReadFileBytes(m_user + "\\Soft"));

    CMessageBoxRecorder::QueueAnswer(IDYES);
    EXPECT_EQ(1, cm->SavePreset("Soft", "", false));
    const Bytes second = ReadFileBytes(m_user + "\\Soft");
    // Guards the next line: with a file shorter than the head the iterator would start beyond the
    // end.
    ASSERT_GE(second.size(), kPresetHeadSize);
    EXPECT_EQ(perf.state, Bytes(second.begin() + kPresetHeadSize, second.end()));
    // `overwrite` replaces without asking; the list keeps one entry.
    CMessageBoxRecorder::Reset();
    // A third state for a third save. The queued answers are used up and Reset has cleared the
    // recorded boxes, so a box here would come from this save alone.
    perf.state = {0x01};
    EXPECT_EQ(1, cm->SavePreset("Soft", "", true));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // Two successful overwrites update the existing entry instead of adding to the list.
    EXPECT_EQ(1, cm->GetUserPresetCount());
    EXPECT_EQ((std::set<std::string>{"Soft"}), Entries(m_user));
}

TEST_F(CPresetTest, AFailedSaveLeavesTheOldPresetAndNoTemporaryFile)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    ASSERT_EQ(1, cm->SavePreset("Soft", "", false));
    const Bytes first = ReadFileBytes(m_user + "\\Soft");

    // The state cannot be written.
    perf.failSave = true;
    // Overwriting is allowed here, so it is the failing state that stops the save. The old file
    // survives because it is not touched before the new contents are complete.
    EXPECT_EQ(0, cm->SavePreset("Soft", "", true));
    EXPECT_EQ(first, ReadFileBytes(m_user + "\\Soft"));
    perf.failSave = false;

    // The file cannot be put in place: a folder of that name stands there.
    ASSERT_TRUE(CreateDirectoryA((m_user + "\\Taken").c_str(), nullptr));
    // A file inside the folder shows that its contents survive as well; an empty folder could be
    // removed and put back without the test noticing.
    ASSERT_TRUE(WriteBytesToFile(m_user + "\\Taken\\keep", {1, 2, 3}));
    EXPECT_EQ(0, cm->SavePreset("Taken", "", true));
    EXPECT_EQ(0, cm->WritePresetFile("Taken", "", first.data(), uint32_t(first.size()), true));
    EXPECT_EQ(Bytes({1, 2, 3}), ReadFileBytes(m_user + "\\Taken\\keep"));

    // WritePresetFile keeps an existing file unless told to overwrite.
    EXPECT_EQ(0, cm->WritePresetFile("Soft", "", "xyz", 3, false));
    EXPECT_EQ(first, ReadFileBytes(m_user + "\\Soft"));
    EXPECT_EQ(1, cm->WritePresetFile("Soft", "", "xyz", 3, true));
    EXPECT_EQ(Bytes({'x', 'y', 'z'}), ReadFileBytes(m_user + "\\Soft"));
    // It makes the bank folder and does not touch the lists.
    EXPECT_EQ(1, cm->WritePresetFile("New", "Fresh", "abc", 3, false));
    EXPECT_EQ(Bytes({'a', 'b', 'c'}), ReadFileBytes(m_user + "\\Fresh\\New"));
    // The folder exists on disk but the bank is unknown to the list, so callers that want to see
    // it need a rescan.
    EXPECT_EQ(-1, cm->FindGroupOrBank("Fresh", false));

    // Entries marks a folder with a trailing slash. The exact set also rules out any temporary
    // file left by the failed saves above.
    EXPECT_EQ((std::set<std::string>{"Soft", "Taken/", "Fresh/"}), Entries(m_user));
    EXPECT_EQ(1, cm->GetUserPresetCount());
}

TEST_F(CPresetTest, ABankCannotTakeTheNameOfAPresetWithoutBank)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    ASSERT_EQ(1, cm->SavePreset("Soft", "", false));
    // The bank's folder would need the path that the file Soft already occupies, and a file and a
    // folder cannot share one name.
    EXPECT_EQ(0, cm->SavePreset("Pad", "Soft", false));
    EXPECT_EQ(
        std::vector<std::string>{"Can't create a bank with the same name as a preset that has no bank."},
        BoxTexts());
    // The same rule holds when the bank is created on its own and not as part of a save.
    EXPECT_EQ(-1, cm->CreateBank("Soft"));
    EXPECT_EQ(1, cm->GetUserPresetCount());
}

TEST_F(CPresetTest, ImportRefusesDamagedAndForeignFilesWithTheirMessages)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    const char* previousBeta =
        "This project was probably saved with a previous beta version\r\n of VexaVi. Please re-save and try again.";
    const char* preAlpha =
        "This project was probably saved with a pre-alpha version\r\n of VexaVi. Please re-save and try again.";
    const char* otherProduct = "This preset was not designed for use with this Vexa virtual instrument.";
    // One row per refusal: the label for the trace, the file's bytes, and the text and caption of
    // the single box expected.
    struct tCase
    {
        const char* what;
        Bytes bytes;
        const char* text;
        const char* caption;
    };
    Bytes shortHead = PresetBytes();
    // Still long enough for the magic number but shorter than the head, so the file gets past the
    // first check and fails at the length.
    shortHead.resize(2000);
    Bytes wrongMagic = PresetBytes();
    // Flipping one bit of the first byte turns 0x0D into 0x0C and leaves everything else valid.
    wrongMagic[0] ^= 1;
    // The rows follow a file from the outside in: nothing to read, no complete magic number, a
    // wrong one, a short head, another product, and an identity or engine version that does not
    // fit. Three bytes give the same text as a wrong magic number because four are needed to
    // compare it.
    const tCase cases[] = {
        {"empty", {}, "File read error", ""},
        {"three bytes", {0x0D, 0xF0, 0xAD}, previousBeta, "VXI Error"},
        {"wrong magic", wrongMagic, previousBeta, "VXI Error"},
        {"cut in its head", shortHead, kDamagedText, "VXI Error"},
        {"other product", PresetBytes([](tProductInfo& i) { strcpy(i.szProductName, "Strings"); }),
         otherProduct, "VXI Error"},
        {"other identity", PresetBytes([](tProductInfo& i) { i.bIdentity[3] ^= 0x40; }), preAlpha,
         "VexaVi Error"},
        {"newer word 0", PresetBytes([](tProductInfo& i) { i.dwEngineVersion[0] = 4; }), preAlpha,
         "VexaVi Error"},
        {"newer word 1", PresetBytes([](tProductInfo& i) { i.dwEngineVersion[1] = 55; }), preAlpha,
         "VexaVi Error"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxRecorder::Reset();
        // The file is written after the manager was built and is not in its list; ImportPreset
        // finds it by name on disk. Each round replaces the same file.
        Put("User presets\\Case", c.bytes);
        EXPECT_EQ(0, cm->ImportPreset("Case", "", nullptr));
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ(c.text, CMessageBoxRecorder::Boxes()[0].text);
        EXPECT_EQ(c.caption, CMessageBoxRecorder::Boxes()[0].caption);
        EXPECT_EQ(c.bytes, ReadFileBytes(m_user + "\\Case")) << "the file is left as it was";
    }
    // Every refusal happens before the performance is asked, so a bad file cannot leave the
    // current sound half replaced.
    EXPECT_EQ(0, perf.restores);

    // An older engine's preset fits.
    CMessageBoxRecorder::Reset();
    // Only newer versions are turned away: 40 in word 1 is accepted, while 55 in the same word was
    // refused above.
    Put("User presets\\Older", PresetBytes([](tProductInfo& i) { i.dwEngineVersion[1] = 40; }));
    EXPECT_EQ(1, cm->ImportPreset("Older", "", nullptr));

    CMessageBoxRecorder::Reset();
    // A file that cannot be opened has its own text, different from the read error an empty file
    // gives.
    EXPECT_EQ(0, cm->ImportPreset("Missing", "", nullptr));
    EXPECT_EQ(std::vector<std::string>{"File open error"}, BoxTexts());
}

TEST_F(CPresetTest, AStateThePerformanceRefusesIsReportedOnce)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    const Bytes bytes = PresetBytes();
    // ApplyPreset works on bytes already in memory, so the head is valid here and only the
    // performance's answer decides.
    perf.answer = kPresetStateRefused;
    EXPECT_EQ(0, cm->ApplyPreset(bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(std::vector<std::string>{kDamagedText}, BoxTexts());
    // A refusal the state code explained already gets no second box.
    CMessageBoxRecorder::Reset();
    // This answer means the user has been told. It differs from kPresetStateRefused only in
    // suppressing the box; the call still returns 0.
    perf.answer = kPresetStateRefusedTold;
    EXPECT_EQ(0, cm->ApplyPreset(bytes.data(), uint32_t(bytes.size())));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // Too short to be a preset, and no performance to restore into: refused silently.
    perf.answer = kPresetStateRestored;
    // One byte less than the head is the longest input that must be rejected on its length alone.
    EXPECT_EQ(0, cm->ApplyPreset(bytes.data(), kPresetHeadSize - 1));
    cm->SetPerformance(nullptr);
    EXPECT_EQ(0, cm->ApplyPreset(bytes.data(), uint32_t(bytes.size())));
    std::vector<uint8_t> image;
    // Without a performance there is no state to save either, so building fails and the output
    // buffer stays empty.
    EXPECT_FALSE(cm->BuildPresetBuffer(image));
    EXPECT_TRUE(image.empty());
    // Only the two refusals at the start reached the performance; the short buffer and the missing
    // performance stopped before it.
    EXPECT_EQ(2, perf.restores);
}

// ---------------------------------------------------------------------------------
// The editor's part

struct tEditor
{
    Bytes state = {0xE1, 0xE2, 0xE3};
    Bytes restored;
    // What the callback returns for a restore; 0 makes the editor refuse its records.
    int answer = 1;
    // While false the callback answers 0 to everything, including the size question, which is how
    // a closed editor contributes no bytes.
    bool open = true;
};

// Plays the plug-in's editor. One function serves three requests told apart by the operation: how
// many bytes the editor needs, write them at the cursor, and read them back. The context is the
// pointer given at registration, here the tEditor. Unknown operations answer 0.
int EditorCallback(int operation, void* context, CMemoryReader* cursor)
{
    tEditor* editor = static_cast<tEditor*>(context);
    if (!editor->open)
        return 0;
    switch (operation) {
    case kUiStateSize:
        return int(editor->state.size());
    case kUiStateSave:
        // Exactly the size reported for kUiStateSize is written; the two must agree because the
        // preset's total size depends on that answer.
        cursor->Write(editor->state.data(), uint32_t(editor->state.size()));
        return 1;
    case kUiStateRestore:
        // Takes everything that is left at the cursor, so the comparison with the editor's state
        // also proves that the cursor stood right behind the performance's bytes and that nothing
        // follows the records.
        editor->restored.assign(cursor->m_pPosition, cursor->m_pPosition + cursor->m_nRemaining);
        return editor->answer;
    default:
        return 0;
    }
}

TEST_F(CPresetTest, TheEditorsResultIsReportedApartFromTheLoad)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    tEditor editor;
    cm->RegisterUIStateCallback(EditorCallback, &editor);
    ASSERT_EQ(1, cm->SavePreset("Soft", "", false));
    // The state part of the file is the performance's bytes followed directly by the editor's
    // three.
    Bytes expected = perf.state;
    expected.insert(expected.end(), editor.state.begin(), editor.state.end());
    const Bytes file = ReadFileBytes(m_user + "\\Soft");
    EXPECT_EQ(expected, Bytes(file.begin() + kPresetHeadSize, file.end()));

    PresetEditorResult result = kPresetEditorNone;
    EXPECT_EQ(1, cm->ImportPreset("Soft", "", nullptr, &result));
    EXPECT_EQ(kPresetEditorRestored, result);
    EXPECT_EQ(editor.state, editor.restored);

    // The editor refuses its records: the performance is restored all the same.
    editor.answer = 0;
    // Cleared so that the bytes of the first import cannot satisfy the check after the second.
    perf.restored.clear();
    EXPECT_EQ(1, cm->ImportPreset("Soft", "", nullptr, &result));
    EXPECT_EQ(kPresetEditorRefused, result);
    EXPECT_EQ(expected, perf.restored);

    // With the editor closed a preset carries no records.
    editor.open = false;
    ASSERT_EQ(1, cm->SavePreset("Closed", "", false));
    const Bytes closed = ReadFileBytes(m_user + "\\Closed");
    EXPECT_EQ(perf.state, Bytes(closed.begin() + kPresetHeadSize, closed.end()));
    EXPECT_EQ(1, cm->ImportPreset("Closed", "", nullptr, &result));
    // The variable still held kPresetEditorRefused from the previous import, so each import must
    // set it afresh.
    EXPECT_EQ(kPresetEditorNone, result);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// ---------------------------------------------------------------------------------
// The user's banks and presets

TEST_F(CPresetTest, PresetsAreRenamedMovedCopiedAndDeleted)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    // Soft becomes entry 0 and Warm entry 1. Both are saved from the same state and have equal
    // bytes, which is why Warm is later compared with the bytes of Soft.
    ASSERT_EQ(1, cm->SavePreset("Soft", "", false));
    ASSERT_EQ(1, cm->SavePreset("Warm", "", false));
    const int pads = cm->CreateBank("Pads");
    ASSERT_GE(pads, 0);
    EXPECT_TRUE(IsFolder(m_user + "\\Pads"));
    // Windows would map both spellings to one folder, so a title differing only in case is
    // refused.
    EXPECT_EQ(-1, cm->CreateBank("PADS"));
    // The bank without a name is listed because two presets already lie outside every bank.
    const int top = cm->FindGroupOrBank("", false);
    ASSERT_GE(top, 0);
    const Bytes soft = ReadFileBytes(m_user + "\\Soft");

    // Rename: the file and the entry; never over another preset.
    EXPECT_EQ(1, cm->RenamePreset(0, "Gentle"));
    EXPECT_STREQ("Gentle", cm->GetPresetTitle(0));
    EXPECT_EQ(soft, ReadFileBytes(m_user + "\\Gentle"));
    EXPECT_FALSE(FileExists(m_user + "\\Soft"));
    // Warm exists in the same folder, so the rename is refused and both files remain.
    EXPECT_EQ(0, cm->RenamePreset(0, "Warm"));
    EXPECT_TRUE(FileExists(m_user + "\\Gentle"));
    EXPECT_TRUE(FileExists(m_user + "\\Warm"));
    EXPECT_EQ(0, cm->RenamePreset(7, "Other"));

    // Move into another bank; not into its own.
    EXPECT_EQ(1, cm->MovePreset(0, pads));
    EXPECT_EQ("Pads", cm->GetUserPreset(0)->m_bank);
    EXPECT_EQ(soft, ReadFileBytes(m_user + "\\Pads\\Gentle"));
    // The preset is already in that bank, and 9 is no bank at all; both leave it where it is.
    EXPECT_EQ(0, cm->MovePreset(0, pads));
    EXPECT_EQ(0, cm->MovePreset(0, 9));
    EXPECT_EQ(1, cm->GetBankPresetCount(pads));

    // Copy: a new entry; never over a file of that name.
    const int copy = cm->CopyPreset(0, top);
    ASSERT_EQ(2, copy);
    EXPECT_EQ("", cm->GetUserPreset(copy)->m_bank);
    EXPECT_EQ(soft, ReadFileBytes(m_user + "\\Gentle"));
    // Written behind the manager's back, so the list does not know the file. The copy must be
    // refused from what is on disk, not from the list.
    ASSERT_TRUE(WriteBytesToFile(m_user + "\\Pads\\Warm", {5, 5}));
    EXPECT_EQ(-1, cm->CopyPreset(1, pads));
    EXPECT_EQ(Bytes({5, 5}), ReadFileBytes(m_user + "\\Pads\\Warm"));
    EXPECT_EQ(soft, ReadFileBytes(m_user + "\\Warm"));
    EXPECT_EQ(3, cm->GetUserPresetCount());

    // Rename the bank: the folder and every preset of it.
    EXPECT_EQ(1, cm->RenameBank(pads, "Layers"));
    EXPECT_STREQ("Layers", cm->GetBankTitle(pads));
    EXPECT_EQ("Layers", cm->GetUserPreset(0)->m_bank);
    EXPECT_EQ(soft, ReadFileBytes(m_user + "\\Layers\\Gentle"));
    EXPECT_EQ(0, cm->RenameBank(top, "Renamed")) << "the bank without a name is the group folder";
    EXPECT_TRUE(IsFolder(m_user));

    // Delete one preset, then the presets without a bank: their folder stays.
    EXPECT_EQ(1, cm->DeletePreset(1));
    EXPECT_FALSE(FileExists(m_user + "\\Warm"));
    EXPECT_EQ(2, cm->GetUserPresetCount());
    EXPECT_EQ(0, cm->DeletePreset(5));
    // A file that is no listed preset. It shows that deleting this bank removes its presets one by
    // one and does not empty the folder, where the other banks also live.
    ASSERT_TRUE(WriteBytesToFile(m_user + "\\.keep", {1}));
    EXPECT_EQ(1, cm->DeleteBank(cm->FindGroupOrBank("", false)));
    EXPECT_EQ((std::set<std::string>{".keep", "Layers/"}), Entries(m_user));
    EXPECT_EQ(1, cm->GetUserPresetCount());

    cm->DeleteAllBanks();
    EXPECT_EQ(0, cm->GetUserBankCount());
    EXPECT_EQ(0, cm->GetUserPresetCount());
    // The folder of a named bank goes with it, while the group folder and the unlisted file in it
    // stay.
    EXPECT_EQ((std::set<std::string>{".keep"}), Entries(m_user));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(CPresetTest, TheBankWithoutANameIsListedWhenAskedFor)
{
    // Without a preset outside every bank the list has no bank without a name; asking
    // for it lists it, so that a preset can move out of its bank.
    std::unique_ptr<CContentManager> cm(NewManager());
    const int pads = cm->CreateBank("Pads");
    ASSERT_GE(pads, 0);
    ASSERT_EQ(1, cm->SavePreset("Soft", "Pads", false));
    // The only preset lies in Pads, so no entry calls for the bank without a name.
    EXPECT_EQ(-1, cm->FindGroupOrBank("", false));
    const int top = cm->CreateBank("");
    ASSERT_GE(top, 0);
    EXPECT_STREQ("", cm->GetBankTitle(top));
    EXPECT_EQ(-1, cm->CreateBank("")) << "listed once";
    EXPECT_EQ(1, cm->MovePreset(0, top));
    EXPECT_TRUE(FileExists(m_user + "\\Soft"));
    EXPECT_FALSE(FileExists(m_user + "\\Pads\\Soft"));
}

TEST_F(CPresetTest, NamesThatCouldLeaveThePresetFolderAreRefusedAndNothingIsWritten)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    ASSERT_EQ(1, cm->SavePreset("Soft", "", false));
    const int top = cm->FindGroupOrBank("", false);
    // Contents of the user, product and maker folders are recorded, since a name with ".." could
    // write one or more levels above the user folder.
    const std::set<std::string> before = Entries(m_user);
    const std::set<std::string> rootBefore = Entries(m_root);
    const std::set<std::string> makerBefore = Entries(m_makerFolder);

    // "C:x" is relative to a drive's current folder and "\Escape" to the drive's root. "x..y"
    // would not leave the folder but is refused by the same rule. The empty string is bad as a
    // preset name but valid as a bank, hence the special cases below.
    for (const char* bad : {"..", "..\\Escape", "a\\b", "a/b", "C:x", "C:\\Escape", "\\Escape", "x..y", ""}) {
        SCOPED_TRACE(bad);
        CMessageBoxRecorder::Reset();
        EXPECT_EQ(0, cm->SavePreset(bad, "", true));
        if (bad[0]) {
            // Here the preset's name is good and the bank or the group is bad, so each part of the
            // path has to be checked by itself.
            EXPECT_EQ(0, cm->SavePreset("Fine", bad, true));
            EXPECT_EQ(0, cm->ImportPreset("Soft", bad, nullptr));
            EXPECT_EQ(0, cm->ImportPreset("Soft", "", bad));
        }
        EXPECT_EQ(0, cm->ImportPreset(bad, "", nullptr));
        for (const std::string& text : BoxTexts())
            EXPECT_EQ(kBadNameText, text);
        // The empty title fails for another reason: Soft lies outside every bank, so the bank
        // without a name is already listed.
        EXPECT_EQ(-1, cm->CreateBank(bad));
        EXPECT_EQ(0, cm->RenamePreset(0, bad));
        EXPECT_EQ(0, cm->WritePresetFile(bad, "", "x", 1, true));
        // An empty bank would be accepted and write the file Fine, so ".." takes its place in that
        // round.
        EXPECT_EQ(0, cm->WritePresetFile("Fine", bad[0] ? bad : "..", "x", 1, true));
        Bytes read;
        EXPECT_EQ(0, cm->ReadPresetFile(bad, "", read));
    }
    EXPECT_EQ(0, perf.restores);
    EXPECT_EQ(before, Entries(m_user));
    EXPECT_EQ(rootBefore, Entries(m_root));
    EXPECT_EQ(makerBefore, Entries(m_makerFolder));
    // "..\Escape" seen from the user folder would end up here.
    EXPECT_FALSE(FileExists(m_root + "\\Escape"));
    EXPECT_FALSE(FileExists(CommonAppData() + "\\Escape"));
    EXPECT_EQ(1, cm->GetUserPresetCount());
    EXPECT_EQ(top, cm->FindGroupOrBank("", false));
    EXPECT_EQ(1, cm->GetUserBankCount());

    // A name that makes the path too long is refused, not cut.
    CMessageBoxRecorder::Reset();
    // Folder, backslash and name come to MAX_PATH + 1 characters. With a folder of 60, the name
    // has 200 and the path 261, over the limit of 260 even before the closing null.
    const std::string longName(MAX_PATH - m_user.size(), 'n');
    EXPECT_EQ(0, cm->SavePreset(longName.c_str(), "", true));
    EXPECT_EQ(std::vector<std::string>{"The preset's name is too long for its folder."}, BoxTexts());
    EXPECT_EQ(before, Entries(m_user));
}

// A name Windows would not keep as written is refused wherever a user name becomes a file
// or folder: a preset "NUL" would go to the null device and be reported as saved, and
// "Piano." would be the preset "Piano".
TEST_F(CPresetTest, NamesWindowsWouldNotKeepAsWrittenAreRefusedAndNothingIsWritten)
{
    std::unique_ptr<CContentManager> cm(NewManager());
    ASSERT_EQ(1, cm->SavePreset("Piano", "Pads", false));
    const int pads = cm->FindGroupOrBank("Pads", false);
    ASSERT_GE(pads, 0);
    const std::set<std::string> before = Entries(m_user);
    const std::set<std::string> padsBefore = Entries(m_user + "\\Pads");
    // Device names count in any case and with an extension, as "con.vxp" and "Com1" show. The rest
    // end in a dot or space, start with a space, are all spaces, or contain a control character.
    for (const char* bad :
         {"NUL", "con.vxp", "Com1", "LPT9", "Piano.", "Piano ", " Piano", "   ", "tab\tname"}) {
        SCOPED_TRACE(bad);
        CMessageBoxRecorder::Reset();
        EXPECT_EQ(0, cm->SavePreset(bad, "", true));
        EXPECT_EQ(0, cm->SavePreset("Fine", bad, true));
        // Taken right after the two saves, so the count covers exactly one box for the bad preset
        // name and one for the bad bank.
        const std::vector<std::string> boxes = BoxTexts();
        ASSERT_EQ(2u, boxes.size());
        // The expected text comes from the shared name check and not from a copy of the wording;
        // the next line makes sure that check really rejects the name.
        EXPECT_EQ(UserNameText(CheckUserName(bad)), boxes[0]);
        EXPECT_NE(kUserNameOk, CheckUserName(bad));
        EXPECT_EQ(-1, cm->CreateBank(bad));
        EXPECT_EQ(0, cm->RenameBank(pads, bad));
        EXPECT_EQ(0, cm->RenamePreset(0, bad));
        EXPECT_EQ(0, cm->WritePresetFile(bad, "", "x", 1, true));
        EXPECT_EQ(0, cm->WritePresetFile("Fine", bad, "x", 1, true));
    }
    EXPECT_EQ(before, Entries(m_user));
    // Pads is compared separately because Entries of the user folder shows it only as "Pads/", and
    // a renamed or added preset inside would not appear there.
    EXPECT_EQ(padsBefore, Entries(m_user + "\\Pads"));
    EXPECT_EQ(1, cm->GetUserPresetCount());
    EXPECT_STREQ("Piano", cm->GetUserPreset(0)->m_name.c_str());
}

} // namespace
