// Banks of the convolution effect's file layer: the content lists from the settings, the
// search folders and the search for a preset's impulse-set file, the content check, and
// opening, selecting, reading and editing banks of each kind.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>

#include "fx/convolution/files/FxBankFormat.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

namespace {

// A record naming `impulsePath` as its impulse set.
std::vector<uint8_t> Record(const std::wstring& name, const std::string& impulsePath, uint8_t marker = 0)
{
    std::vector<uint8_t> record = MakePresetRecord(kPresetFormatCurrent, name);
    // The record stores the path with two bytes to a character and this writes the low one only:
    // for "C:\" the bytes go to 0, 2 and 4 past the offset. The bytes between keep what
    // MakePresetRecord put there, so the path has to be plain ASCII.
    for (size_t i = 0; i < impulsePath.size(); ++i)
        record[kPresetImpulsePathOffset + 2 * i] = uint8_t(impulsePath[i]);
    // One byte inside the record is given over to the marker. Tests read record[5000] back to tell
    // which preset a call really delivered, independently of its name.
    record[5000] = marker;
    return record;
}

// The recorder is static state shared by all tests in the program, so it is reset on both sides of
// each test. The folder is a member and gtest builds a new fixture object for each test, so every
// test gets its own.
class Banks : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        // Tests compare the number of boxes with exact counts, so a box left from an earlier test
        // would fail them.
        CMessageBoxRecorder::Reset();
        // A box that a test did not plan for is answered with Ignore, which lets the call go on;
        // the test then notices it by the count of recorded boxes.
        CMessageBoxRecorder::SetDefaultAnswer(IDIGNORE);
    }
    void TearDown() override
    {
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }
    // A bank of records named and marked 1, 2, ... whose impulse set is `impulsePath`.
    std::string WriteBank(const char* name, const std::vector<std::wstring>& names,
                          const std::string& impulsePath, uint32_t current = 0)
    {
        std::vector<uint8_t> records;
        for (size_t k = 0; k < names.size(); ++k) {
            // The preset at index k carries marker k + 1, so a 3 read back means index 2. Starting
            // at 1 keeps a buffer that was never filled, still zero, from passing for the first
            // preset.
            const std::vector<uint8_t> r = Record(names[k], impulsePath, uint8_t(k + 1));
            records.insert(records.end(), r.begin(), r.end());
        }
        const std::string path = dir.File(name);
        // A layer of its own writes the file, so the layer under test knows the bank only by what
        // it reads from disk.
        CMapsFileIO_Master writer(false, nullptr, nullptr);
        // EXPECT and not ASSERT: the ASSERT macros return without a value and do not compile in a
        // function that returns the path.
        EXPECT_EQ(writer.SaveBankFile(path.c_str(), records.data(), int(names.size()), true), 0);
        // Zero leaves the saved file as it is. Any other value is patched in afterwards, in the
        // lowest byte of the four that start at 28, so it has to stay below 256.
        if (current) {
            std::vector<uint8_t> bytes = ReadAllBytes(path);
            bytes[31] = uint8_t(current); // currentProgram, big-endian
            WriteAllBytes(path, bytes);
        }
        return path;
    }
    // The default test set has two mics. The test that asks about another bank relies on this to
    // tell it from a set with three.
    std::string WriteIisSet(const char* name)
    {
        _tagIISFile_ image = MakeTestSet();
        const std::string path = dir.File(name);
        CUtilsFIOIIS utils;
        EXPECT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), image), 0);
        return path;
    }
    // One byte is no valid impulse set. The searches that use such files still succeed, so they go
    // by a file being there and not by what it holds.
    void Touch(const std::string& path) { WriteAllBytes(path, {1}); }
    CTempDir dir;
};

TEST_F(Banks, ContentListsFromTheSettings)
{
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    // Neither setting is written yet, so the list is empty and a lookup answers a fixed text
    // instead of an empty string.
    EXPECT_EQ(layer.RefreshBankList(1, 1), 0);
    EXPECT_EQ(layer.GetBankEntry(0, 1), "invalid bank file");
    // A relative path is joined to the install directory, giving D:\App\Banks\Hall.fxb. The test
    // creates no such file: the list is built from the settings alone.
    WriteSettingString(SettingId::HardCodedPlcFile, "Banks\\Hall.fxb");
    WriteSettingString(SettingId::InstallDirectory19, "D:\\App");
    for (int mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(layer.RefreshBankList(mode, 1), 1) << mode;
        EXPECT_EQ(layer.GetBankEntry(0, 1), "D:\\App\\Banks\\Hall.fxb") << mode;
        // The second argument chooses what is listed: 1 gives the bank's full path, 2 the name of
        // the folder it lies in.
        EXPECT_EQ(layer.RefreshBankList(mode, 2), 1) << mode;
        // The index starts at a value no list position can have, so the 0 checked below must have
        // been written by the call.
        int32_t index = -5;
        EXPECT_EQ(layer.GetBankEntry(0, 2, &index), "Banks") << mode;
        EXPECT_EQ(index, 0) << mode;
    }
    // A leading backslash must not double the separator: the joined path is D:\App\Top.fxb.
    WriteSettingString(SettingId::HardCodedPlcFile, "\\Top.fxb");
    layer.RefreshLists(1);
    EXPECT_EQ(layer.GetBankEntry(0, 1), "D:\\App\\Top.fxb");
    // A path with a drive of its own is taken as it stands, while the relative one below is put
    // under the install directory. List 0 comes from the OMic setting and list 1 from the RMic
    // setting.
    WriteSettingString(SettingId::HardCodedOMicFile, "E:\\Models\\mmodel.ini");
    WriteSettingString(SettingId::HardCodedRMicFile, "Models\\rmmodel.ini");
    layer.RefreshLists(2);
    EXPECT_EQ(layer.GetModelFileList(0), std::vector<std::string>({"E:\\Models\\mmodel.ini"}));
    EXPECT_EQ(layer.GetModelFileList(1), std::vector<std::string>({"D:\\App\\Models\\rmmodel.ini"}));
}

TEST_F(Banks, ModelSetsOpenFromTheModelFileLists)
{
    const std::string iis = WriteIisSet("Models.iis");
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    // Mode 0 answers from the list as it stands, which is empty before the setting is written.
    EXPECT_EQ(layer.Models().GetModelSetCount(kModelsReplacement, 0), 0);
    WriteSettingString(SettingId::HardCodedRMicFile, iis.c_str());
    // A non-zero mode rebuilds the list from the setting; an IIS model file adds no models.
    EXPECT_EQ(layer.Models().GetModelSetCount(kModelsReplacement, 1), 1);
    EXPECT_EQ(layer.Models().GetModelSetName(0, kModelsReplacement, 0), ""); // an IIS model set has no name
    // One set is listed and open, yet it holds no models, so a caller cannot take a set count of 1
    // to mean that a model can be picked.
    EXPECT_EQ(layer.Models().GetModelCount(kModelsReplacement, 0), 0);
    EXPECT_EQ(layer.Models().GetMicModelName(0, kModelsReplacement), "No Mic Models");
    // The two kinds have separate lists: rebuilding the original one finds nothing, as only the
    // replacement setting was written.
    EXPECT_EQ(layer.Models().GetModelSetCount(kModelsOriginal, 1), 0);
}

TEST_F(Banks, SearchFolders)
{
    // Each folder is followed by a flag, both closed by a bar, and '>' stands where the path has a
    // backslash. A flag of 0 switches a folder off, so of these three the first and the last
    // count.
    WriteSettingString(SettingId::SearchDirsPlc, "c:>Imp|1|d:>More|0|e:>X|1|");
    EXPECT_EQ(CMapsFileIO_Master::CountSearchDirs(1), 2);
    EXPECT_EQ(CMapsFileIO_Master::GetSearchDir(1, 0), "c:\\Imp");
    // The index counts enabled folders only. Position 1 is therefore e:\X, the third entry of the
    // setting, and position 2 is already past the end and gives an empty string.
    EXPECT_EQ(CMapsFileIO_Master::GetSearchDir(1, 1), "e:\\X");
    EXPECT_EQ(CMapsFileIO_Master::GetSearchDir(1, 2), "");
    EXPECT_EQ(CMapsFileIO_Master::CountSearchDirs(2), 0);
    // Kinds 1 and 2 are known; another kind is answered with an error text in place of the
    // setting. ReadSearchDirs gives the raw text, with its '>' signs and disabled entries, while
    // GetSearchDir gives usable paths.
    EXPECT_EQ(CMapsFileIO_Master::ReadSearchDirs(3), "Error invalid data");
    EXPECT_EQ(CMapsFileIO_Master::ReadSearchDirs(1), "c:>Imp|1|d:>More|0|e:>X|1|");
}

TEST_F(Banks, ImpulseFilesFoundBesideTheBankInOrder)
{
    // The folder has to exist before the candidates are made in it.
    CreateDirectoryA(dir.File("Banks").c_str(), nullptr);
    const std::string bank = dir.File("Banks\\Rooms.fxb");
    // The stored folder is not the bank's, so the record only lends its file name, Room. The other
    // candidates take the bank's name, Rooms. The bank file itself is never created, since the
    // search needs only its path.
    const std::vector<uint8_t> record = Record(L"P", "C:\\Old\\Room.ini");
    // Each file made takes precedence over those made before it.
    const char* const order[] = {"Banks\\Room.IIS", "Banks\\Room.ini", "Banks\\Rooms.IIS",
                                 "Banks\\Rooms.ini"};
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    int matches = -1;
    std::string message = "untouched";
    EXPECT_EQ(layer.ResolveImpulseFile(record.data(), bank, &message, &matches, nullptr), 13);
    EXPECT_EQ(matches, 0);
    // The last candidate tried is the stored INI set's name as an IIS set.
    EXPECT_EQ(message, "Incompatible Preset (Impulse File not Found)\r\n    <C:\\Old\\Room.IIS>");
    // Files from earlier rounds stay, so each round also shows which candidate wins. In the third,
    // Rooms.IIS is chosen although Room.ini and Room.IIS are both there. The match count stays 1
    // throughout, because the search beside the bank ends at its first hit.
    for (const char* name : order) {
        Touch(dir.File(name));
        // The message is set anew because the failed search above filled it; a successful search
        // must leave it alone.
        message = "untouched";
        EXPECT_EQ(layer.ResolveImpulseFile(record.data(), bank, &message, &matches, nullptr), 0) << name;
        EXPECT_EQ(layer.GetImpulsePath(), dir.File(name));
        EXPECT_EQ(matches, 1);
        EXPECT_EQ(message, "untouched");
    }
}

TEST_F(Banks, ImpulseFilesAsStoredInSearchFoldersAndTheCallersPath)
{
    const std::string stored = dir.File("Hall.iis");
    const std::vector<uint8_t> record = Record(L"P", stored);
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    int matches = -1;
    std::string path;
    Touch(stored);
    // The file is where the record says, so nothing is searched and the match count is 0. The
    // failed search in the test before also gave 0: success has to be read from the return value,
    // not from the count.
    EXPECT_EQ(layer.ResolveImpulseFile(record.data(), "Bank.fxb", nullptr, &matches, &path), 0);
    EXPECT_EQ(matches, 0);
    EXPECT_EQ(layer.GetImpulsePath(), stored);
    EXPECT_EQ(path, "");
    // With the stored file gone, the search has to fall back on the folders set up next.
    DeleteFileA(stored.c_str());

    // Two enabled search folders holding the file's name: both are named, none chosen.
    for (const char* folder : {"A", "B", "C"}) {
        CreateDirectoryA(dir.File(folder).c_str(), nullptr);
        Touch(dir.File(std::string(folder) + "\\Hall.iis"));
    }
    // All three folders hold the file, but B is switched off, so two matches are expected and not
    // three.
    WriteSettingString(SettingId::SearchDirsPlc,
                       (dir.File("A") + "|1|" + dir.File("B") + "|0|" + dir.File("C") + "|1|").c_str());
    std::string message;
    EXPECT_EQ(layer.ResolveImpulseFile(record.data(), "Bank.fxb", &message, &matches, &path), 13);
    EXPECT_EQ(matches, 2);
    // The call fails, but the path still comes back holding the first match.
    EXPECT_EQ(path, dir.File("A\\Hall.iis"));
    EXPECT_EQ(message, "Incompatible Preset (Indeterminate Impulse File Name)\n\n" + dir.File("A\\Hall.iis") +
                           "\n" + dir.File("C\\Hall.iis") + "\n");
    // With C's copy gone, A is the only enabled folder that has the file, so the name is no longer
    // ambiguous.
    DeleteFileA(dir.File("C\\Hall.iis").c_str());
    // The path is input as well as output. Left as the last call filled it, it would be taken as
    // the caller's own choice and the folders would not be searched.
    path.clear();
    EXPECT_EQ(layer.ResolveImpulseFile(record.data(), "Bank.fxb", nullptr, &matches, &path), 0);
    EXPECT_EQ(matches, 1);
    EXPECT_EQ(layer.GetImpulsePath(), dir.File("A\\Hall.iis"));

    // The caller's own path is the only one tried when given.
    path = dir.File("B\\Hall.iis");
    // B is switched off in the setting, yet its file is accepted: a path from the caller does not
    // depend on the search folders.
    EXPECT_EQ(layer.ResolveImpulseFile(record.data(), "Bank.fxb", nullptr, &matches, &path), 0);
    EXPECT_EQ(layer.GetImpulsePath(), dir.File("B\\Hall.iis"));
    EXPECT_EQ(path, dir.File("B\\Hall.iis"));
    path = dir.File("B\\Gone.iis");
    // A's copy would still be found by a search, but none is made. On failure the caller's path is
    // overwritten with the path stored in the record, so a caller that needs its own must keep a
    // copy.
    EXPECT_EQ(layer.ResolveImpulseFile(record.data(), "Bank.fxb", nullptr, &matches, &path), 13);
    EXPECT_EQ(path, stored);
}

TEST_F(Banks, ContentCheckAsksAboutEachMissingKind)
{
    InstrEffectEntry context = {};
    // The second argument is the effect record of an instrument. With one given, the check answers
    // 0 without asking, though none of the content settings is written.
    CMapsFileIO_Master inInstrument(false, &context, nullptr);
    EXPECT_EQ(inInstrument.CheckContent(), 0);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    CMapsFileIO_Master layer(false, nullptr, nullptr);
    EXPECT_EQ(layer.CheckContent(), 0); // ignored three times
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 3u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse: No Impulse Content Found");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[1].caption, "VexaPulse: No Original MicModel Content Found");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[2].caption, "VexaPulse: No Replacement MicModel Content Found");
    // The low four bits of the style hold the kind of buttons; the mask drops the icon and other
    // flags.
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[2].style & 0xF, UINT(MB_ABORTRETRYIGNORE));
    EXPECT_NE(CMessageBoxRecorder::Boxes()[2].text.find("(rmmodel.ini)"), std::string::npos);

    CMessageBoxRecorder::Reset();
    // Two boxes take these two answers in turn. Retry leads to another question, since no content
    // was added, and Abort ends the check at once with an error, so the remaining kinds are not
    // asked about.
    CMessageBoxRecorder::QueueAnswer(IDRETRY);
    CMessageBoxRecorder::QueueAnswer(IDABORT);
    EXPECT_EQ(layer.CheckContent(), 1168);
    EXPECT_EQ(CMessageBoxRecorder::Boxes().size(), 2u);

    CMessageBoxRecorder::Reset();
    CMessageBoxRecorder::SetDefaultAnswer(IDIGNORE);
    // One entry for each kind satisfies the check. The test creates none of these files, so only
    // the lists count here, not the disk.
    WriteSettingString(SettingId::HardCodedPlcFile, "C:\\Banks\\Hall.fxb");
    WriteSettingString(SettingId::HardCodedOMicFile, "C:\\M\\mmodel.ini");
    WriteSettingString(SettingId::HardCodedRMicFile, "C:\\M\\rmmodel.ini");
    EXPECT_EQ(layer.CheckContent(), 0);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(Banks, BankFileOpensWithItsPresetsAndImpulseSet)
{
    const std::string iis = WriteIisSet("Hall.iis");
    // The file's current program is set to 1, unlike the preset at which the layer starts, so that
    // the two can be told apart below.
    const std::string bank = WriteBank("Rooms.fxb", {L"Warm", L"Bright", L"Dark"}, iis, 1);
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    ASSERT_EQ(layer.UseSingleBankFile(bank), 0);
    EXPECT_EQ(layer.GetBankPath(), bank);
    EXPECT_EQ(layer.GetImpulsePath(), iis);
    EXPECT_EQ(layer.GetCurrentBank(), 0);
    // The layer's current preset starts at 0 although the file names program 1. The two are
    // separate: index -1 in the calls below means the file's program, not this one.
    EXPECT_EQ(layer.GetCurrentPreset(), 0);
    ASSERT_NE(layer.Sets().GetCurrentSet(), nullptr);
    EXPECT_EQ(layer.GetPresetCount(), 3);
    EXPECT_EQ(layer.GetPresetName(1, true), "Bright");
    EXPECT_EQ(layer.GetPresetName(-1, true), "Bright"); // the file's current program
    // Index -2 asks for the bank itself and gives its path. An index past the last preset gives a
    // fixed text, so a returned name is no proof that the preset exists.
    EXPECT_EQ(layer.GetPresetName(-2, false), bank);
    EXPECT_EQ(layer.GetPresetName(3, true), "PresetOutOfRange");
    EXPECT_EQ(layer.GetBankTitle(0), "Rooms.fxb");
    EXPECT_EQ(layer.GetBankTitle(4), "invalid bank");
    std::vector<std::string> names;
    // The return value is not the number of names: it is 1 here with three names listed.
    EXPECT_EQ(layer.ListBankPresets(0, names), 1);
    EXPECT_EQ(names, std::vector<std::string>({"Warm", "Bright", "Dark"}));

    std::vector<uint8_t> record(kPresetRecordSize);
    int n = 2;
    ASSERT_EQ(layer.SelectPreset(&n, record.data()), 0);
    EXPECT_EQ(record[5000], 3);
    EXPECT_EQ(layer.GetCurrentPreset(), 2);
    // Index -1 is resolved by the call and written back, so afterwards n holds 1, the file's
    // current program. Marker 2 confirms the record at that index.
    n = -1;
    ASSERT_EQ(layer.GetPreset(&n, record.data()), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(record[5000], 2);
    EXPECT_EQ(layer.GetBankPreset(0, 2, record.data()), 0);
    EXPECT_EQ(record[5000], 3);
    // The call answers the index it set, and from then on index -1 stands for Dark instead of
    // Bright.
    EXPECT_EQ(layer.SetBankCurrentPreset(0, 2), 2);
    EXPECT_EQ(layer.GetPresetName(-1, true), "Dark");

    // The bank is deleted: opening it again finds nothing and leaves no bank.
    DeleteFileA(bank.c_str());
    // Entry 0 is still listed but its file is gone, which gives a different error from index 1
    // below, which was never listed. A failed opening also drops the bank and set that were open
    // before.
    EXPECT_EQ(layer.SelectBank(0, 0), 1168);
    EXPECT_EQ(layer.GetBankPath(), "");
    EXPECT_EQ(layer.Sets().GetCurrentSet(), nullptr);
    EXPECT_EQ(layer.GetPresetName(0, true), "NoBankFile, NoPresetName");
    EXPECT_EQ(layer.SelectBank(1, 0), 13);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(Banks, SetFilesAsBanksAndBanksThatCannotBeUsed)
{
    const std::string iis = WriteIisSet("Hall.iis");
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    // An impulse set can be used as a bank. It holds no preset records, so the layer reports a
    // single default preset, which has a name but cannot be read or added to.
    ASSERT_EQ(layer.UseSingleBankFile(iis), 0);
    EXPECT_EQ(layer.GetPresetCount(), 1);
    EXPECT_EQ(layer.GetPresetName(0, true), "Default Preset");
    std::vector<std::string> names;
    EXPECT_EQ(layer.ListBankPresets(0, names), 0);
    EXPECT_EQ(names, std::vector<std::string>({"Nominal Settings Preset"}));
    EXPECT_NE(layer.Sets().GetCurrentSet(), nullptr);
    std::vector<uint8_t> record(kPresetRecordSize);
    int n = 0;
    EXPECT_EQ(layer.GetPreset(&n, record.data()), 1207);
    EXPECT_EQ(layer.AppendPreset(record.data(), true), 13);
    // The refused read and the refused append together show one box.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    CMessageBoxRecorder::Reset();

    // A bank whose stored impulse set is gone still opens, with no set.
    const std::string lost = WriteBank("Lost.fxb", {L"One"}, dir.File("Gone.iis"));
    // Opening succeeds without the impulse set, so a caller must check the current set for null.
    // The stored path is kept, which still lets the missing file be named.
    EXPECT_EQ(layer.UseSingleBankFile(lost), 0);
    EXPECT_EQ(layer.GetImpulsePath(), dir.File("Gone.iis"));
    EXPECT_EQ(layer.Sets().GetCurrentSet(), nullptr);

    // A bank whose current preset is for another effect, and one that cannot be read.
    std::vector<uint8_t> foreign = Record(L"F", iis);
    // Only the effect id is changed. Saving does not check it, so the file is written without
    // trouble and the refusal comes when the bank is opened.
    SetRecordWord(foreign, kPresetEffectIdOffset, 0x10005);
    CMapsFileIO_Master writer(false, nullptr, nullptr);
    ASSERT_EQ(writer.SaveBankFile(dir.File("Foreign.fxb").c_str(), foreign.data(), 1, true), 0);
    EXPECT_EQ(layer.UseSingleBankFile(dir.File("Foreign.fxb")), 13);
    // The bank opened before is gone too: after a refusal the layer has no presets and no impulse
    // path.
    EXPECT_EQ(layer.GetPresetCount(), 0);
    EXPECT_EQ(layer.GetImpulsePath(), "");
    WriteAllBytes(dir.File("Broken.fxb"), std::vector<uint8_t>(100, 7));
    EXPECT_EQ(layer.UseSingleBankFile(dir.File("Broken.fxb")), 13);
    const auto& boxes = CMessageBoxRecorder::Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // A search backwards from position 0 can match only at the very start, so this tests how the
    // text begins and leaves the rest of the message open.
    EXPECT_EQ(boxes[0].text.rfind("E771BB:\r\nBank  : " + dir.File("Foreign.fxb") +
                                      "\r\nPreset: 0\r\nVersion of "
                                      "VexaPulse Preset (3100000) being restored",
                                  0),
              0u);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[1].text.rfind(
                  "E771BA:\r\nBank  : " + dir.File("Broken.fxb") + "\r\nPreset: 0\r\nThere was a", 0),
              0u);
    CMessageBoxRecorder::Reset();
    // Listed in another layer, whose current bank it is not.
    CMapsFileIO_Master lister(false, nullptr, nullptr);
    // Adding a file needs it to exist but does not read it, so the broken bank is listed, while
    // the missing one gives -1.
    ASSERT_EQ(lister.AddBankFile(dir.File("Broken.fxb"), false), 0);
    EXPECT_EQ(lister.AddBankFile(dir.File("Gone.fxb"), false), -1);
    // The 0 also came back for the set file above, so it is no sign of failure; the empty list is.
    // The names still held one entry from that earlier call, so the call clears them.
    EXPECT_EQ(lister.ListBankPresets(0, names), 0);
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text.rfind(
                  "E771PA:\r\nBank  : " + dir.File("Broken.fxb") + " (index=0)", 0),
              0u);
}

// Asking about another listed bank selects it only for the time of the question: the
// layer goes back to the bank it had open, also when none was current yet (as after the
// effect opened its instrument's bank), and to sets opened for an impulse path alone.
TEST_F(Banks, QuestionsAboutAnotherBankLeaveTheOpenSet)
{
    const std::string hall = WriteIisSet("Hall.iis");
    tTestSetShape shape;
    // Three mics against the two of Hall: the mic count shows which set is really open, even where
    // the paths look right.
    shape.mics = 3;
    _tagIISFile_ image = MakeTestSet(shape);
    snprintf(image.fix.name, sizeof(image.fix.name), "Other Hall");
    const std::string other = dir.File("Other.iis");
    ASSERT_EQ(CUtilsFIOIIS().SaveToIISFileNoProgress(other.c_str(), image), 0);

    // A bank open, none current.
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    ASSERT_EQ(layer.AddBankFile(other, false), 0);
    // OpenBank takes a path and makes no list entry current, so the current bank stays -1 while a
    // bank is open.
    ASSERT_EQ(layer.OpenBank(hall), 0);
    EXPECT_EQ(layer.GetBankImpulseTitle(0), "Other Hall");
    EXPECT_EQ(layer.GetBankImpulsePath(0), other);
    EXPECT_EQ(layer.GetCurrentBank(), -1);
    EXPECT_EQ(layer.GetBankPath(), hall);
    EXPECT_EQ(layer.GetImpulsePath(), hall);
    // Two mics mean Hall was opened again after the question; three would mean the other set was
    // left behind.
    EXPECT_EQ(layer.Sets().GetMicCount(), 2);

    // Sets opened for an impulse path alone, as the engine opens a set.
    CMapsFileIO_Master engineLayer(false, nullptr, nullptr);
    ASSERT_EQ(engineLayer.AddBankFile(other, false), 0);
    // No bank is open in this layer, so the way back cannot go by a bank path. The impulse path is
    // all that tells which sets to open again.
    engineLayer.SetImpulsePath(hall);
    ASSERT_EQ(engineLayer.Sets().OpenImpulseSets(hall), 0);
    EXPECT_EQ(engineLayer.GetBankImpulseTitle(0), "Other Hall");
    EXPECT_EQ(engineLayer.GetCurrentBank(), -1);
    EXPECT_EQ(engineLayer.GetBankPath(), "");
    EXPECT_EQ(engineLayer.GetImpulsePath(), hall);
    EXPECT_EQ(engineLayer.Sets().GetMicCount(), 2);
    // A listed bank that is gone answers no set and leaves the sets as they were.
    const std::string gone = dir.File("Gone.iis");
    // The file must exist while it is added, as a missing one is refused. It is deleted only
    // afterwards, which leaves entry 1 listed without a file.
    ASSERT_TRUE(CopyFileA(other.c_str(), gone.c_str(), FALSE));
    ASSERT_EQ(engineLayer.AddBankFile(gone, false), 1);
    DeleteFileA(gone.c_str());
    EXPECT_EQ(engineLayer.GetBankImpulseTitle(1).rfind("invalid bank", 0), 0u);
    EXPECT_EQ(engineLayer.GetBankPath(), "");
    EXPECT_EQ(engineLayer.GetImpulsePath(), hall);
    EXPECT_EQ(engineLayer.Sets().GetMicCount(), 2);

    // A current bank is selected again.
    ASSERT_EQ(layer.AddBankFile(hall, false), 1);
    // Here the layer has a current entry to go back to, index 1, and not just a path.
    ASSERT_EQ(layer.SelectBank(1, 0), 0);
    EXPECT_EQ(layer.GetBankImpulseTitle(0), "Other Hall");
    EXPECT_EQ(layer.GetCurrentBank(), 1);
    EXPECT_EQ(layer.Sets().GetMicCount(), 2);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(Banks, PresetsAppendedReplacedAndDeleted)
{
    const std::string iis = WriteIisSet("Hall.iis");
    const std::string bank = WriteBank("Rooms.fxb", {L"A", L"B", L"C", L"D"}, iis);
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    ASSERT_EQ(layer.UseSingleBankFile(bank), 0);
    const std::vector<uint8_t> added = Record(L"Added", iis, 9);
    // The new preset goes to the end, index 4 of five, and becomes the current one.
    ASSERT_EQ(layer.AppendPreset(added.data(), true), 0);
    EXPECT_EQ(layer.GetPresetCount(), 5);
    EXPECT_EQ(layer.GetCurrentPreset(), 4);
    std::vector<uint8_t> record(kPresetRecordSize);
    // Reading by path checks that the append reached the file and not only the layer's memory.
    ASSERT_EQ(layer.ReadBankFilePreset(bank.c_str(), 4, record.data()), 0);
    EXPECT_EQ(record, added);
    const std::vector<uint8_t> replaced = Record(L"Replaced", iis, 8);
    ASSERT_EQ(layer.UpdatePreset(1, replaced.data(), false), 0);
    EXPECT_EQ(layer.GetPresetName(1, true), "Replaced");
    EXPECT_EQ(layer.UpdatePreset(6, replaced.data(), false), 13);

    // The bank goes from A, Replaced, C, D, Added to Replaced, C, D, Added. Later presets move
    // down by one, and the current preset goes from 4 to 3 so that it still means Added.
    ASSERT_EQ(layer.DeletePreset(0), 0);
    EXPECT_EQ(layer.GetPresetCount(), 4);
    EXPECT_EQ(layer.GetPresetName(0, true), "Replaced");
    EXPECT_EQ(layer.GetCurrentPreset(), 3);
    ASSERT_EQ(layer.ReadBankFilePreset(bank.c_str(), 0, record.data()), 0);
    EXPECT_EQ(record, replaced);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // A factory preset and the last preset of a bank stay.
    std::vector<uint8_t> factory = Record(L"Factory", iis, 7);
    // The factory mark is a word in the record itself, so replacing preset 0 with this record is
    // enough to protect it.
    SetRecordWord(factory, kPresetFactoryOffset, 1);
    ASSERT_EQ(layer.UpdatePreset(0, factory.data(), false), 0);
    EXPECT_TRUE(layer.IsFactoryPreset(0));
    // The file's bytes are kept to show that a refused deletion does not rewrite the bank.
    const std::vector<uint8_t> before = ReadAllBytes(bank);
    EXPECT_EQ(layer.DeletePreset(0), 13);
    EXPECT_EQ(ReadAllBytes(bank), before);
    const std::string single = WriteBank("One.fxb", {L"Only"}, iis);
    ASSERT_EQ(layer.UseSingleBankFile(single), 0);
    const std::vector<uint8_t> one = ReadAllBytes(single);
    EXPECT_EQ(layer.DeletePreset(0), 13);
    EXPECT_EQ(ReadAllBytes(single), one);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 2u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "Cannot Delete Factory Preset");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[1].text, "Cannot delete the last preset of a bank");
}

TEST_F(Banks, BankChunks)
{
    const std::string iis = WriteIisSet("Hall.iis");
    const std::string bank = WriteBank("Rooms.fxb", {L"A", L"B"}, iis);
    CMapsFileIO_Master layer(false, nullptr, nullptr);
    ASSERT_EQ(layer.UseSingleBankFile(bank), 0);
    // The chunk must carry the layer's current preset, so one is selected that differs from the
    // file's current program, 0.
    int n = 1;
    std::vector<uint8_t> record(kPresetRecordSize);
    ASSERT_EQ(layer.SelectPreset(&n, record.data()), 0);

    // Too small: the size needed comes back.
    uint32_t size = 100;
    std::vector<uint8_t> buffer(200000);
    EXPECT_EQ(layer.GetBankChunk(buffer.data(), &size, 0, record.data()), 122);
    // That is 156 bytes ahead of the programs and 11292 for each of the two, 22740 in all.
    EXPECT_EQ(size, 156u + 2 * 11292u);
    // The size goes in as the buffer's capacity and comes out as the bytes needed or used, so it
    // is set again before each call.
    size = uint32_t(buffer.size());
    ASSERT_EQ(layer.GetBankChunk(buffer.data(), &size, 0, record.data()), 0);
    buffer.resize(size);
    // The file's bytes, with the current preset as the bank's current program.
    std::vector<uint8_t> expected = ReadAllBytes(bank);
    // Byte 31 is the lowest of the big-endian current program, and the only byte in which the
    // chunk may differ from the file.
    expected[31] = 1;
    EXPECT_EQ(buffer, expected);

    // Mode 1 puts the current record in place of the current preset; mode 2 appends it.
    const std::vector<uint8_t> current = Record(L"Edited", iis, 42);
    tFxBank parsed;
    buffer.assign(200000, 0);
    size = uint32_t(buffer.size());
    ASSERT_EQ(layer.GetBankChunk(buffer.data(), &size, 1, current.data()), 0);
    ASSERT_TRUE(ParseFxBank(buffer.data(), size, parsed));
    ASSERT_EQ(parsed.programs.size(), 2u);
    // The current preset is 1, so that program takes the passed record and its name, and program 0
    // stays. The bank still has two programs.
    EXPECT_EQ(parsed.programs[1].data, current);
    EXPECT_EQ(parsed.programs[1].name, "Edited");
    EXPECT_EQ(parsed.programs[0].name, "A");

    struct tCase
    {
        const wchar_t* name;
        const char* appended;
    };
    // An appended preset is named after the current one with a number at the end. A program name
    // holds 27 characters, so a long name gives way to its number: in the second row the X becomes
    // 1. The first row's result has 28 characters and is compared by its first 27, which also end
    // in "long1".
    const tCase cases[] = {
        {L"Twenty-six characters long0012", "Twenty-six characters long13"},
        {L"Twenty-six characters longX", "Twenty-six characters long1"},
        {L"Short", "Short1"},
    };
    for (const tCase& c : cases) {
        const std::vector<uint8_t> named = Record(c.name, iis, 5);
        // The name to count up from is that of the current preset, so preset 1 is replaced with
        // the name under test in each round.
        ASSERT_EQ(layer.UpdatePreset(1, named.data(), false), 0);
        buffer.assign(200000, 0);
        size = uint32_t(buffer.size());
        ASSERT_EQ(layer.GetBankChunk(buffer.data(), &size, 2, current.data()), 0);
        ASSERT_TRUE(ParseFxBank(buffer.data(), size, parsed));
        ASSERT_EQ(parsed.programs.size(), 3u);
        EXPECT_EQ(parsed.programs[2].name, std::string(c.appended).substr(0, 27));
        // The record is appended unchanged: it still carries the name Edited inside, and only the
        // program's name in the bank is new.
        EXPECT_EQ(parsed.programs[2].data, current);
        EXPECT_EQ(parsed.currentProgram, 2u);
    }
}

} // namespace

namespace {

TEST_F(Banks, HostChunksBecomeAWorkingBankOfTheLayer)
{
    const std::string iis = WriteIisSet("Hall.iis");
    const std::string bank = WriteBank("Rooms.fxb", {L"A", L"B", L"C"}, iis);
    CMapsFileIO_Master source(false, nullptr, nullptr);
    ASSERT_EQ(source.UseSingleBankFile(bank), 0);
    std::vector<uint8_t> chunk(200000);
    uint32_t size = uint32_t(chunk.size());
    std::vector<uint8_t> current = Record(L"Now", iis, 77);
    // Mode 2 adds the passed record behind A, B and C, so the chunk holds four presets and differs
    // from the file on disk.
    ASSERT_EQ(source.GetBankChunk(chunk.data(), &size, 2, current.data()), 0);
    chunk.resize(size);

    // Declared outside the block, so the path can still be checked once the layer that owned the
    // file is destroyed.
    std::string workBank;
    {
        CMapsFileIO_Master layer(false, nullptr, nullptr);
        int index = -1;
        // The call lists the working bank and gives back its index but does not open it; the
        // SelectBank call after it does.
        ASSERT_EQ(layer.SetBankChunk(chunk.data(), uint32_t(chunk.size()), &index), 0);
        ASSERT_EQ(index, 0);
        ASSERT_EQ(layer.SelectBank(index, 0), 0);
        workBank = layer.GetBankPath();
        EXPECT_EQ(ReadAllBytes(workBank), chunk);
        EXPECT_EQ(layer.GetPresetCount(), 4);
        EXPECT_EQ(layer.GetPresetName(3, true), "A1"); // named after the current preset
        EXPECT_EQ(layer.GetImpulsePath(), iis);
        // A second chunk replaces the working bank in place; another layer has its own.
        int again = -1;
        ASSERT_EQ(layer.SetBankChunk(chunk.data(), uint32_t(chunk.size()), &again), 0);
        // The same index comes back, so repeated chunks from a host do not make the list grow.
        EXPECT_EQ(again, 0);
        CMapsFileIO_Master other(false, nullptr, nullptr);
        ASSERT_EQ(other.SetBankChunk(chunk.data(), uint32_t(chunk.size()), &again), 0);
        ASSERT_EQ(other.SelectBank(again, 0), 0);
        EXPECT_NE(other.GetBankPath(), workBank);
        // Bytes that are no bank change nothing.
        std::vector<uint8_t> damaged = chunk;
        // 1000 bytes end inside the first program, whose data alone goes beyond them. The chunk is
        // refused before the working file is touched, as the comparison below shows.
        damaged.resize(1000);
        EXPECT_EQ(layer.SetBankChunk(damaged.data(), uint32_t(damaged.size()), &again), 13);
        EXPECT_EQ(ReadAllBytes(workBank), chunk);
        EXPECT_EQ(layer.SetBankChunk(nullptr, 10, &again), 13);
    }
    // The working bank goes with its layer.
    EXPECT_EQ(GetFileAttributesA(workBank.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

} // namespace
