// The impulse-set tools of the model that hand a bank or a set to the outside editing
// library (here a stand-in copied under the library's name), and the turbo switch.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "fx/convolution/model/TessaroLibrary.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/fx/convolution/model/ScriptedModelUi.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// Gives the folder of the running test program without a closing backslash, so callers add their
// own. The buffer starts zeroed and the call gets one character less than its size, which leaves a
// terminator even when a long path is cut off.
std::string ExeFolder()
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH - 1);
    const std::string path = exe;
    return path.substr(0, path.find_last_of('\\'));
}

// Reads the whole file unchanged; binary mode keeps the line ends as they were written. A file
// that does not exist gives an empty string, which is why a test can compare the call log with ""
// when the library was not reached.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// RecordOpen is handed over as a plain function and has no fixture to write to, so its record and
// its answer are globals. They outlive a test: whoever uses them clears the list first and puts
// the answer back to 42 afterwards.
std::vector<std::string> g_opened;
intptr_t g_openResult = 42;

intptr_t RecordOpen(const char* path)
{
    g_opened.push_back(path);
    return g_openResult;
}

class ModelTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder's boxes and queued answers are static, so leftovers of an earlier test
        // would be counted here.
        CMessageBoxRecorder::Reset();
        SetEnvironmentVariableA("VXI_TESSARO_LOG", m_dir.File("calls.txt").c_str());
        // A null value removes the variable: unless a test sets an answer, the library reports no
        // written file.
        SetEnvironmentVariableA("VXI_TESSARO_RESULT", nullptr);
        // The last two numbers are the placements and microphones of the set, here five and seven.
        rig.files.banks.push_back({"C:\\banks\\Hall.FXB", "Hall bank", 3, "C:\\banks\\Hall.iis", 5, 7});
        rig.files.banks.push_back({"C:\\sets\\Stage.ini", "Stage", 0, "C:\\sets\\Stage.ini", 5, 7});
        rig.Make();
        // The library's folder: one with the stand-in, one without.
        CopyFileA((ExeFolder() + "\\TessaroStub.dll").c_str(), m_dir.File(CTessaroLibrary::kFileName).c_str(),
                  FALSE);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the variables must go before another
        // test runs.
        SetEnvironmentVariableA("VXI_TESSARO_LOG", nullptr);
        SetEnvironmentVariableA("VXI_TESSARO_RESULT", nullptr);
        CMessageBoxRecorder::Reset();
    }
    // Chooses whether the model finds the library by pointing it at one of two folders. The
    // setting is made on the current model, so call it after Make, which replaces the model.
    void WithTessaro(bool present) { rig.model->SetToolFolder(present ? m_dir.Path() : m_empty.Path()); }
    std::string Calls() const { return ReadText(m_dir.File("calls.txt")); }

    // Members are destroyed in reverse order, so the rig and its model go before the folders the
    // model was pointed at.
    CTempDir m_dir;
    CTempDir m_empty;
    tModelRig rig;
};

TEST_F(ModelTools, EditCurrentBankHandsAnFxbBankToTheLibraryAndLoadsItsAnswer)
{
    CVPulseUIData& model = *rig.model;
    model.SelectBank(2, 0, -1);
    WithTessaro(true);
    SetEnvironmentVariableA("VXI_TESSARO_RESULT", "C:\\banks\\Edited.fxb");
    model.EditCurrentBank();
    // A log line holds the kind of call, the path in angle brackets, whether an image came with
    // it, and the wave file, or "-" when there is none.
    EXPECT_EQ(Calls(), "bank <C:\\banks\\Hall.FXB> noimage -\n");
    ASSERT_EQ(rig.files.opened, std::vector<std::string>{"C:\\banks\\Edited.fxb"});
    // The edited bank is appended to the list and becomes the current one: with four banks before
    // the call, its index is 4.
    EXPECT_EQ(model.GetCurrentBank(), int(rig.files.banks.size()) - 1);
    EXPECT_EQ(rig.files.banks.back().path, "C:\\banks\\Edited.fxb");
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(ModelTools, EditCurrentBankRefusesAnImpulseSetBank)
{
    WithTessaro(true);
    rig.model->EditCurrentBank(); // bank 0, an IIS set
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Cannot edit a faux Bank (impulse-only, presetless banks)\r\n"
              "    <C:\\banks\\Hall.iis>\r\n\r\nYou can only edit true banks "
              "(.FXB's)");
    // The library was available, so an empty log shows that the refusal came before any call to
    // it.
    EXPECT_EQ(Calls(), "");
}

TEST_F(ModelTools, WithoutTheLibraryTheToolsChangeNothing)
{
    CVPulseUIData& model = *rig.model;
    model.SelectBank(2, 0, -1);
    WithTessaro(false);
    // An answer is prepared even though the library is absent, so a tool that picked it up
    // regardless would open a bank and fail the checks below.
    SetEnvironmentVariableA("VXI_TESSARO_RESULT", "C:\\banks\\Edited.fxb");
    const size_t banks = rig.files.banks.size();
    model.EditCurrentBank();
    model.SelectBank(3, 0, -1);
    // Selecting a bank may itself log engine calls; clearing here ties the later check to the
    // encoding alone.
    rig.engine.log.clear();
    model.EncodeContextToIIS();
    // The set's image is built before the library turns out to be absent, so the model has to
    // release it itself. After a successful hand-over the count stays 0, as the next test shows.
    EXPECT_EQ(rig.files.imagesReleased, 1);
    EXPECT_EQ(rig.files.banks.size(), banks);
    EXPECT_EQ(model.GetCurrentBank(), 3);
    EXPECT_TRUE(rig.files.opened.empty());
    EXPECT_TRUE(rig.engine.log.empty());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(Calls(), "");
}

TEST_F(ModelTools, EncodeContextToIisHandsTheSetImageAndLoadsTheWrittenSet)
{
    CVPulseUIData& model = *rig.model;
    model.EncodeContextToIIS(); // an IIS set is refused
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Cannot convert\r\n    <C:\\banks\\Hall.iis>\r\nto an IIS File\r\n\r\nIt is not an INI file");
    model.SelectBank(3, 0, -1);
    WithTessaro(true);
    // The answer deliberately differs from the proposed target C:\sets\Stage.IIS, to show that the
    // model loads the path the library reports and not the one it suggested.
    const std::string written = m_dir.File("Stage.IIS");
    std::ofstream(written) << "set";
    SetEnvironmentVariableA("VXI_TESSARO_RESULT", written.c_str());
    model.EncodeContextToIIS();
    // The target is the source path with its extension replaced by IIS.
    EXPECT_EQ(rig.files.imageFor, "C:\\sets\\Stage.ini -> C:\\sets\\Stage.IIS");
    EXPECT_EQ(Calls(), "context <C:\\sets\\Stage.IIS> image -\n");
    EXPECT_EQ(rig.files.imagesReleased, 0);
    EXPECT_EQ(rig.files.banks.back().path, written);
    EXPECT_EQ(model.GetCurrentBank(), int(rig.files.banks.size()) - 1);
    EXPECT_EQ(rig.engine.loadedPath, written);
    // Holds on the engine must balance: one left over would show as a count above zero. The new
    // set costs a single reload.
    EXPECT_EQ(rig.engine.holds, 0);
    EXPECT_EQ(rig.engine.reloads, 1);
}

// The library is loaded by its full path from the tool folder only: one planted in the
// current folder, which the system's search would find first, is never called.
TEST_F(ModelTools, ALibraryPlantedInTheCurrentFolderIsNotLoaded)
{
    // The current folder is shared by the whole process, and Windows will not remove a folder that
    // is current, so the old one is restored before the test ends. The checks in between are
    // EXPECTs because a failing ASSERT would return before that.
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(m_dir.Path().c_str()));
    WithTessaro(false);
    SetEnvironmentVariableA("VXI_TESSARO_RESULT", m_dir.File("calls.txt").c_str());
    EXPECT_EQ(rig.model->EditContext(nullptr), ERROR_CANCELLED);
    EXPECT_EQ(Calls(), "");
    WithTessaro(true);
    rig.model->EditContext(nullptr);
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(Calls(), "context <> noimage -\n") << "the library in the tool folder is called";
}

TEST_F(ModelTools, TurningTurboOffAsksTurningItOnDoesNot)
{
    CVPulseUIData& model = *rig.model;
    // The recorder answers in place of a user, so the reply must be queued before the toggle that
    // asks. Turbo starts on; No leaves it on, and Yes then turns it off.
    CMessageBoxRecorder::QueueAnswer(IDNO);
    model.ToggleTurbo();
    EXPECT_TRUE(rig.engine.turbo);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].style, UINT(MB_YESNO | MB_ICONQUESTION | MB_TOPMOST));
    CMessageBoxRecorder::QueueAnswer(IDYES);
    model.ToggleTurbo();
    EXPECT_FALSE(rig.engine.turbo);
    // Empties the boxes of the first two toggles, so that the last check counts the switch-on
    // alone.
    CMessageBoxRecorder::Reset();
    model.ToggleTurbo();
    EXPECT_TRUE(rig.engine.turbo);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(ModelTools, AdaptingARecordToAnImpulseSet)
{
    CVPulseUIData& model = *rig.model;
    auto record = std::make_unique<VPulsePresetRecord>();
    // Zeroing first gives every byte SaveState does not write a known value.
    memset(record.get(), 0, sizeof *record);
    model.SaveState(record.get(), nullptr, 0, true);
    // The block has eight entries for each microphone, so microphone 3 starts at 8 * 3 = 24.
    record->engineBlock[8 * 3] = kVpMicAbsentMark; // microphone 3 was absent
    // In the wide group, on[2] is the switch of microphone 3. It is set here so that the
    // adaptation has something to turn off.
    record->groups[kMicGroupWide].on[2] = 1;
    // All bits set reads as -1 in a signed integer, the model's value for a microphone without a
    // slot or placement. Adapting must replace it with the slot the live model uses.
    record->micSlot[6] = 0xFFFFFFFFu;
    record->micPlacement[6] = 0xFFFFFFFFu;
    // The room set: three placements, microphones 0 to 3 (front and wide pairs).
    EXPECT_EQ(model.AdaptPresetsToImpulseSet(record.get(), "C:\\banks\\Room.iis", true), 0);
    EXPECT_EQ(record->placementCount, 3u);
    EXPECT_EQ(record->micCount, 4u);
    EXPECT_EQ(GetRecordText(record->impulsePath), "C:\\banks\\Room.iis");
    EXPECT_EQ(GetRecordText(record->bankPath), "C:\\banks\\Room.iis");
    // Microphone 3 was absent and the room set has it, so its mark is cleared; microphones 4 to 6,
    // at entries 32, 40 and 48, are missing from the set and gain the mark.
    EXPECT_EQ(record->engineBlock[8 * 3], 0);
    EXPECT_EQ(record->groups[kMicGroupWide].on[2], 0); // its on switch starts off
    for (int j = 4; j < 7; ++j)
        EXPECT_EQ(record->engineBlock[8 * j], kVpMicAbsentMark) << j;
    EXPECT_EQ(record->engineBlock[0], rig.engine.block[0]);
    EXPECT_EQ(record->micSlot[6], uint32_t(model.GetMicSlot(6)));
    EXPECT_EQ(model.AdaptPresetsToImpulseSet(record.get(), "C:\\nowhere.iis", true), 1168);
}

TEST_F(ModelTools, AdaptingEveryPresetOfTheCurrentBankFile)
{
    CVPulseUIData& model = *rig.model;
    model.SelectBank(2, 0, -1); // the bank file, whose presets are kept by the fake
    auto record = std::make_unique<VPulsePresetRecord>();
    memset(record.get(), 0, sizeof *record);
    model.SaveState(record.get(), nullptr, 0, true);
    // The fake keeps presets as raw bytes, so the record is copied whole, before it is adapted.
    // Two equal presets show that the work goes on past the first.
    const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(record.get()),
                                     reinterpret_cast<uint8_t*>(record.get()) + sizeof *record);
    rig.files.bankPresets["C:\\banks\\Hall.FXB"] = {bytes, bytes};
    // With false as the last argument the bank's stored presets are adapted along with the passed
    // record, and the paths in them stay. With true, as in the test before, both paths of the
    // record are changed to the new set.
    EXPECT_EQ(model.AdaptPresetsToImpulseSet(record.get(), "C:\\banks\\Room.iis", false), 0);
    for (const std::vector<uint8_t>& preset : rig.files.bankPresets["C:\\banks\\Hall.FXB"]) {
        const auto* r = reinterpret_cast<const VPulsePresetRecord*>(preset.data());
        EXPECT_EQ(r->micCount, 4u);
        EXPECT_EQ(r->engineBlock[8 * 5], kVpMicAbsentMark);
        EXPECT_EQ(GetRecordText(r->bankPath), "C:\\banks\\Hall.FXB"); // paths unchanged
    }
    EXPECT_EQ(record->placementCount, 3u);
    EXPECT_EQ(GetRecordText(record->impulsePath), "C:\\banks\\Hall.iis");
}

TEST_F(ModelTools, HelpFilesThatCanRunCommandsAreOpenedOnlyWhenTheUserAgrees)
{
    CVPulseUIData& model = *rig.model;
    // The replacement only notes the path, so no program is started by the test.
    model.SetShellOpen(RecordOpen);
    g_opened.clear();
    model.ShowImpulseSetHelp();
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "This impulse set does not have a Help File");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse Error");

    rig.files.helpFile = true;
    rig.files.helpPath = "C:\\sets\\Hall.txt";
    CMessageBoxRecorder::Reset();
    model.ShowImpulseSetHelp();
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // A .txt file opened without a question; a .chm file needs a Yes first. After No the list
    // still holds just the text file.
    rig.files.helpPath = "C:\\sets\\Hall.chm";
    CMessageBoxRecorder::QueueAnswer(IDNO);
    model.ShowImpulseSetHelp();
    EXPECT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(g_opened, std::vector<std::string>{"C:\\sets\\Hall.txt"});
    CMessageBoxRecorder::QueueAnswer(IDYES);
    g_openResult = 2; // the shell could not open it
    model.ShowImpulseSetHelp();
    EXPECT_EQ(g_opened.back(), "C:\\sets\\Hall.chm");
    // The three boxes since the last reset are the question answered No, the question answered Yes
    // and the error, which is why the message is at index 2.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 3u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[2].text, "Could not open: <C:\\sets\\Hall.chm>");
    g_openResult = 42;
}

} // namespace

namespace {

// "Edit Current IIS": the library edits the current set; a set written under a new name
// asks which set and which settings to go on with.
class EditImpulseSet : public ModelTools
{
protected:
    void SetUp() override
    {
        // The base must run first: it creates the model that WithTessaro needs, and it removes the
        // answer variable that is set below.
        ModelTools::SetUp();
        WithTessaro(true);
        m_newSet = m_dir.File("Edited.iis");
        std::ofstream(m_newSet) << "set";
        SetEnvironmentVariableA("VXI_TESSARO_RESULT", m_newSet.c_str());
        // The new set as the file layer would read it apart: three placements, four
        // microphones.
        rig.files.banks.push_back({m_newSet, "Edited", 1, m_newSet, 3, 4});
        rig.engine.log.clear();
    }
    // Compares banks by path, since an index says nothing about which set was loaded.
    std::string CurrentBankPath() { return rig.files.GetBankPath(rig.model->GetCurrentBank()); }

    std::string m_newSet;
};

TEST_F(EditImpulseSet, YesLoadsTheNewSetWithDefaultSettings)
{
    CMessageBoxRecorder::QueueAnswer(IDYES);
    // Goes through the file menu's row, while the tests below call EditCurrentImpulseSet directly;
    // the library's log shows that the row leads to an edit of the current set.
    EXPECT_EQ(0, rig.model->DoFileChoice(FileChoiceRow(18)));
    EXPECT_EQ(Calls(), "context <C:\\banks\\Hall.iis> noimage -\n");
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    const auto& box = CMessageBoxRecorder::Boxes()[0];
    EXPECT_EQ(box.caption, "VPulse");
    EXPECT_EQ(box.style, UINT(MB_YESNOCANCEL));
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins and leaves the rest open.
    EXPECT_EQ(0u, box.text.rfind("You created a new ImpulseSet\r\n\r\nIf you would like to load this new "
                                 "impulse set with default  VPulse settings   ---->    Press YES\r\n",
                                 0));
    EXPECT_EQ(CurrentBankPath(), m_newSet);
    EXPECT_TRUE(rig.Logged("ResetLevels 1 1")); // nominal levels
    EXPECT_EQ(rig.engine.holds, 0);
}

TEST_F(EditImpulseSet, NoKeepsTheLastSettingsOnTheNewSet)
{
    CMessageBoxRecorder::QueueAnswer(IDNO);
    EXPECT_EQ(0, rig.model->EditCurrentImpulseSet());
    EXPECT_EQ(CurrentBankPath(), m_newSet);
    EXPECT_FALSE(rig.Logged("ResetLevels 1 1"));
    EXPECT_TRUE(rig.Logged("SetParamBlock 2864")); // the settings restored
    EXPECT_EQ(rig.engine.holds, 0);
}

TEST_F(EditImpulseSet, CancelKeepsTheOldSetAndLeavesTheNewFileOnDisk)
{
    CMessageBoxRecorder::QueueAnswer(IDCANCEL);
    EXPECT_EQ(0, rig.model->EditCurrentImpulseSet());
    EXPECT_EQ(CurrentBankPath(), "C:\\banks\\Hall.iis");
    // The settings are put back after Cancel too, although the set did not change; Cancel differs
    // from No in the bank that stays current.
    EXPECT_TRUE(rig.Logged("SetParamBlock 2864"));
    EXPECT_FALSE(rig.Logged("ResetLevels 1 1"));
    EXPECT_NE(GetFileAttributesA(m_newSet.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(rig.engine.holds, 0);
}

TEST_F(EditImpulseSet, TheSameSetOrNoFileAsksNothing)
{
    // The library wrote back the set itself, then nothing at all: the last settings come
    // back on the current set without a question.
    for (const char* answer : {"C:\\BANKS\\hall.iis", ""}) {
        // The first answer differs from the current path in letter case alone and must still count
        // as the same set.
        SetEnvironmentVariableA("VXI_TESSARO_RESULT", answer);
        // Each pass has to log its own restore, or the first one would satisfy the check for both.
        rig.engine.log.clear();
        EXPECT_EQ(0, rig.model->EditCurrentImpulseSet());
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << answer;
        EXPECT_EQ(CurrentBankPath(), "C:\\banks\\Hall.iis");
        EXPECT_TRUE(rig.Logged("SetParamBlock 2864")) << answer;
    }
    // An INI set is refused before the library is asked.
    rig.model->SelectBank(3, 0, -1);
    // The two passes above left their calls in the log; emptying it makes the last check speak for
    // the INI set alone.
    std::ofstream(m_dir.File("calls.txt"), std::ios::trunc).close();
    EXPECT_EQ(0, rig.model->EditCurrentImpulseSet());
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Cannot directly Edit\r\n    <C:\\sets\\Stage.ini>\r\n\r\nIt is an INI file");
    EXPECT_EQ(Calls(), "");
}

// Importing "take1.aif" takes the wave file of that name beside it without asking.
TEST_F(ModelTools, ImportingAnotherSoundFileLooksForItsWaveFileFirst)
{
    WithTessaro(true);
    std::ofstream(m_dir.File("take1.wav")) << "RIFF";
    // The .aif file is not created: finding take1.wav beside the given name is enough, and that
    // path is what reaches the library.
    rig.model->ImportWaveData(m_dir.File("take1.aif"));
    EXPECT_EQ(Calls(), "context <> noimage " + m_dir.File("take1.wav") + "\n");
}

// An import that made no impulse set fails and saves no bank, with or without the
// library.
TEST_F(ModelTools, AnImportTheLibraryMadeNothingOfFailsAndSavesNothing)
{
    std::ofstream(m_dir.File("take1.wav")) << "RIFF";
    // SetUp removed the answer variable, so the library, when present, reports no set. Both passes
    // must then end with the same code.
    for (bool present : {true, false}) {
        WithTessaro(present);
        rig.files.written.clear();
        EXPECT_EQ(ERROR_CANCELLED, rig.model->ImportWaveData(m_dir.File("take1.wav"))) << present;
        EXPECT_TRUE(rig.files.written.empty()) << present;
        EXPECT_TRUE(rig.files.opened.empty()) << present;
    }
    // One line after two passes: the import without the library added none.
    EXPECT_EQ(Calls(), "context <> noimage " + m_dir.File("take1.wav") + "\n");
}

} // namespace
