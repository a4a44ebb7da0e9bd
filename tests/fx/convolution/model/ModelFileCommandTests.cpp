// The model's file commands: path display, the default bank, presets saved, imported and
// opened through the (scripted) dialogs, bank files saved with their impulse set, and
// files dropped on the editor.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "fx/convolution/model/TessaroLibrary.h"
#include "fx/convolution/model/VpPathText.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "utils/Settings.h"
#include "tests/fx/convolution/model/ScriptedModelUi.h"

namespace filecmd {

using CScriptedUi = CScriptedModelUi;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int RowOf(int command)
{
    return FileChoiceRow(command);
}

class ModelFileCommands : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        rig.files.banks.push_back({"C:\\banks\\Hall.FXB", "Hall bank", 3, "C:\\banks\\Hall.iis", 5, 7});
        rig.files.banks.push_back({"C:\\songs\\Song.vxa", "Song", 2, "C:\\songs\\Song.vxa", 5, 7});
        rig.Make();
        rig.model->SetUi(&ui);
        // No outside library unless a test puts one there.
        rig.model->SetToolFolder(m_dir.Path());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("VXI_TESSARO_LOG", nullptr);
        SetEnvironmentVariableA("VXI_TESSARO_RESULT", nullptr);
        CMessageBoxRecorder::Reset();
        CKorvelRegistryTest::TearDown();
    }
    void UseBank(int bank) { rig.model->SelectBank(bank, 0, -1); }
    std::string File(const std::string& name, const char* text = "x")
    {
        const std::string path = m_dir.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    CTempDir m_dir;
    tModelRig rig;
    CScriptedUi ui;
};

TEST(VpPathText, ShortensFoldersAndNamesAsTheDisplaySettingsSay)
{
    struct tCase
    {
        int mode;
        bool drive;
        bool type;
        bool withName;
        const char* path;
        const char* shown;
    };
    const tCase cases[] = {
        {0, true, true, true, "C:\\Content\\Rooms\\Hall\\Hall.fxb", "C:\\Content\\Rooms\\Hall\\Hall.fxb"},
        {0, false, true, true, "C:\\Content\\Rooms\\Hall\\Hall.fxb", "Content\\Rooms\\Hall\\Hall.fxb"},
        {0, true, false, true, "C:\\Content\\Rooms\\Hall\\Hall.fxb", "C:\\Content\\Rooms\\Hall\\Hall"},
        {1, true, true, true, "C:\\Content\\Rooms\\Hall\\Hall.fxb", "Hall\\Hall.fxb"},
        {1, false, false, true, "C:\\Content\\Rooms\\Hall\\Hall.fxb", "Hall\\Hall"},
        {2, true, true, true, "C:\\Content\\Rooms\\Hall\\Hall.fxb", "C:\\Content\\...\\Hall\\Hall.fxb"},
        {2, false, true, true, "C:\\Content\\Rooms\\Hall\\Hall.fxb", "Content\\...\\Hall\\Hall.fxb"},
        {2, true, false, true, "C:\\Content\\Rooms\\Hall\\Hall.fxb", "C:\\Content\\...\\Hall\\Hall"},
        // The short form only where it is shorter; a bare drive folder loses only its drive.
        {2, true, true, true, "C:\\Content\\Hall\\Hall.fxb", "C:\\Content\\Hall\\Hall.fxb"},
        {2, false, true, true, "C:\\Hall.fxb", "Hall.fxb"},
        {1, true, false, true, "Hall.fxb", "Hall"},
        // Folders as the bank menu shows them.
        {2, false, true, false, "D:\\Impulses\\Halls\\Large", "Impulses\\...\\Large"},
        {2, true, true, false, "D:\\Impulses\\Halls\\Large", "D:\\Impulses\\...\\Large"},
        {1, true, true, false, "D:\\Impulses\\Halls\\", "D:\\Impulses\\Halls\\"},
        {0, false, false, false, "D:\\Impulses\\Halls.old", "Impulses\\Halls.old"},
    };
    for (const tCase& c : cases) {
        tVpPathDisplay display;
        display.dirMode = c.mode;
        display.showDrive = c.drive;
        display.showFileType = c.type;
        EXPECT_EQ(ShortenPathText(c.path, display, c.withName), c.shown)
            << c.path << " mode " << c.mode << " drive " << c.drive << " type " << c.type;
    }
    EXPECT_TRUE(IsFullPath("C:\\a.fxp"));
    EXPECT_TRUE(IsFullPath("\\\\server\\share\\a.fxp"));
    EXPECT_FALSE(IsFullPath("banks\\a.fxp"));
    EXPECT_FALSE(IsFullPath("\\a.fxp"));
    EXPECT_EQ(ReplacePathExtension("C:\\v.1\\Hall.iis", ".FXB"), "C:\\v.1\\Hall.FXB");
    EXPECT_EQ(ReplacePathExtension("C:\\v.1\\Hall", ".FXB"), "C:\\v.1\\Hall.FXB");
}

TEST_F(ModelFileCommands, ShortenPathReadsTheDisplaySettings)
{
    WriteSettingDword(SettingId::BankMenuShowDirMode, 2);
    WriteSettingDword(SettingId::BankMenuShowDrive, 0);
    WriteSettingDword(SettingId::BankMenuShowFileType, 0);
    EXPECT_EQ(rig.model->ShortenPath("C:\\Content\\Rooms\\Hall\\Hall.fxb", true), "Content\\...\\Hall\\Hall");
}

TEST_F(ModelFileCommands, DefaultBankIsFoundByPathThenNameThenTitle)
{
    // Banks: 0 Hall.iis "Hall", 1 Room.iis "Room", 2 Hall.FXB "Hall bank", 3 Song.vxa "Song".
    struct tCase
    {
        const char* title;
        const char* name;
        const char* path;
        int bank;
    };
    const tCase cases[] = {
        {"room set", "hall BANK", "c:\\SONGS\\song.vxa", 3}, // the path first, whatever the case
        {"room set", "hall BANK", "", 2},                    // then the display name
        {"room set", "", "", 1},                             // then the impulse set's title
        {"Room", "Nowhere", "C:\\missing\\Gone.fxb", 0},     // nothing found: bank 0, with a message
    };
    for (const tCase& c : cases) {
        rig.files.refreshAnswer[0] = int(rig.files.banks.size());
        WriteSettingString(SettingId::VPulseBankImpulseDflt, c.title);
        WriteSettingString(SettingId::VPulseBankFNameDflt, c.name);
        WriteSettingString(SettingId::VPulseBankFPathDflt, c.path);
        UseBank(1 + int(c.bank == 1));
        CMessageBoxRecorder::Reset();
        rig.model->LoadDefaultBank(std::string(), false);
        EXPECT_EQ(rig.model->GetCurrentBank(), c.bank) << c.title << " / " << c.name << " / " << c.path;
        EXPECT_EQ(CMessageBoxRecorder::Boxes().size(), c.bank == 0 ? 1u : 0u);
    }
    EXPECT_EQ(
        CMessageBoxRecorder::Boxes()[0].text,
        "Unable to Load Default Bank - File not Found\r\n    <C:\\missing\\Gone.fxb>\r\n\r\nDefaulting to "
        "Bank File\r\n    <C:\\banks\\Hall.iis>");
    EXPECT_TRUE(rig.files.addedDirs.empty());
}

TEST_F(ModelFileCommands, AnUnlistedDefaultBankFileBringsItsFolderOnce)
{
    const std::string path = File("Church.fxb");
    rig.files.discovered.push_back({path, "Church", 3, m_dir.File("Church.iis"), 5, 7});
    rig.files.refreshAnswer[0] = int(rig.files.banks.size());
    rig.model->LoadDefaultBank(path, false);
    EXPECT_EQ(rig.files.addedDirs, std::vector<std::string>{m_dir.Path()});
    EXPECT_EQ(rig.model->GetCurrentBank(), 4);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // With no bank at all and nothing to add, the user is told.
    rig.files.refreshAnswer[0] = 0;
    rig.model->LoadDefaultBank(std::string(), false);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "There are no Bank Files.\r\n Use File/Configure to select");
}

TEST_F(ModelFileCommands, NewAndUpdatedPresetsAreNamedInTheDialog)
{
    UseBank(2);
    rig.files.recordsSet = 0; // the bank's preset, applied as the bank was chosen
    EXPECT_EQ(rig.model->SavePresetAsNew(), 0);
    ui.typedName = "Bright Hall";
    EXPECT_EQ(rig.model->OverwritePreset(), 0);
    EXPECT_EQ(ui.names, (std::vector<std::string>{"1 Warm Hall(2) 0", "0 Warm Hall 0"}));
    EXPECT_EQ(rig.files.written, (std::vector<std::string>{"append Warm Hall(2)", "update Bright Hall"}));
    EXPECT_EQ(rig.files.recordsSet, 2);

    // Cancelling the name changes nothing.
    ui.acceptName = false;
    EXPECT_EQ(rig.model->SavePresetAsNew(), ERROR_CANCELLED);
    EXPECT_EQ(rig.files.written.size(), 2u);
}

TEST_F(ModelFileCommands, ImportingAPresetAppendsItUnderTheNameChosenAndNotWhenCancelled)
{
    const std::string fxp = File("Plate.fxp");
    rig.files.presetFiles[fxp] = "Plate";
    // Banks without presets of their own refuse it.
    for (int bank : {0, 3}) {
        UseBank(bank);
        CMessageBoxRecorder::Reset();
        EXPECT_EQ(rig.model->ImportPreset(1, fxp), 1207);
        ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    }
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "Current Bank is within a Vxa File - Use Encode to Vxa");
    UseBank(2);
    ui.acceptName = false;
    EXPECT_EQ(rig.model->ImportPreset(1, fxp), ERROR_CANCELLED);
    EXPECT_TRUE(rig.files.written.empty());
    ui.acceptName = true;
    ui.typedName = "Plate Dark";
    EXPECT_EQ(rig.model->ImportPreset(1, fxp), 0);
    EXPECT_EQ(ui.names.back(), "1 Plate 0");
    EXPECT_EQ(rig.files.written, std::vector<std::string>{"append Plate Dark"});
    EXPECT_TRUE(ui.files.empty()); // the file existed: no dialog

    // A relative path asks for the file; an unreadable one is reported.
    CMessageBoxRecorder::Reset();
    ui.chosenPath = File("Broken.fxp");
    EXPECT_EQ(rig.model->ImportPreset(1, "Plate.fxp"), 1168);
    EXPECT_EQ(ui.files,
              std::vector<std::string>{"open Please specify a VexaPulse Preset File to Import... <>"});
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Preset Load Failed:\r\n\r\nUnable to load the specified preset file");
}

TEST_F(ModelFileCommands, SaveDialogsOfferTheFactoryBoxOnlyForBanks)
{
    UseBank(2);
    ui.chosenPath = m_dir.File("Mine.fxp");
    EXPECT_EQ(rig.model->SaveToFile(1, std::string(), 0), 0);
    ui.chosenPath = m_dir.File("Mine.fxb");
    EXPECT_EQ(rig.model->SaveToFile(0, std::string(), 3), 0);
    EXPECT_EQ(ui.names, (std::vector<std::string>{"1 Mine -1", "1 Mine 1"}));
    ASSERT_EQ(rig.files.written.size(), 2u);
    // The preset file names its impulse set as its bank; the bank keeps the factory flag.
    EXPECT_EQ(rig.files.written[0], "preset " + m_dir.File("Mine.fxp") + " Mine C:\\banks\\Hall.iis");
    EXPECT_EQ(rig.files.written[1], "bank " + m_dir.File("Mine.fxb") + " Mine 1 C:\\banks\\Hall.iis");
    EXPECT_EQ(rig.model->GetCurrentBank(), int(rig.files.banks.size()) - 1);

    // Cancelling either dialog writes nothing.
    ui.chooseFile = false;
    EXPECT_EQ(rig.model->SaveToFile(0, std::string(), 3), ERROR_CANCELLED);
    ui.chooseFile = true;
    ui.acceptName = false;
    EXPECT_EQ(rig.model->SaveToFile(1, std::string(), 0), ERROR_CANCELLED);
    EXPECT_EQ(rig.files.written.size(), 2u);
}

TEST_F(ModelFileCommands, ABankSavedElsewhereTakesItsImpulseSetOnlyOnceItIsWritten)
{
    CTempDir target;
    const std::string oldSet = File("Made.IIS", "impulses");
    const std::string proposed = m_dir.File("Made.FXB");
    const std::string newSet = target.File("Moved.IIS");
    ui.chosenPath = target.File("Moved.fxb");
    const size_t banks = rig.files.banks.size();

    // A failed save leaves the set where the current bank expects it.
    rig.files.saveAnswer = 29;
    EXPECT_EQ(rig.model->SaveToFile(0, proposed, 2), 29);
    EXPECT_EQ(ReadAll(oldSet), "impulses");
    EXPECT_FALSE(Exists(newSet));
    EXPECT_EQ(rig.files.banks.size(), banks);

    rig.files.saveAnswer = 0;
    EXPECT_EQ(rig.model->SaveToFile(0, proposed, 2), 0);
    EXPECT_EQ(rig.files.written.back(), "bank " + target.File("Moved.fxb") + " Moved 1 " + newSet);
    EXPECT_EQ(ReadAll(newSet), "impulses");
    EXPECT_FALSE(Exists(oldSet));
    EXPECT_EQ(rig.files.banks.size(), banks + 1);
}

TEST_F(ModelFileCommands, DroppedFilesAreTakenByKind)
{
    const std::string calls = m_dir.File("calls.txt");
    CopyFileA(BinaryPath("TessaroStub.dll").c_str(), m_dir.File(CTessaroLibrary::kFileName).c_str(), FALSE);
    SetEnvironmentVariableA("VXI_TESSARO_LOG", calls.c_str());
    const std::string wave = File("Take.wav");
    const std::string vxa = File("Song2.vxa");
    const std::string fxp = File("Plate.fxp");
    rig.files.presetFiles[fxp] = "Plate";

    UseBank(2);
    // An instrument file is not taken; the wave after it starts the wave import (the
    // outside library is asked to make a set from it).
    EXPECT_EQ(rig.model->HandleDroppedFiles({vxa, wave}), 1);
    EXPECT_EQ(ReadAll(calls), "context <> noimage " + wave + "\n");
    EXPECT_TRUE(ui.files.empty());

    // A preset file is opened as a preset.
    EXPECT_EQ(rig.model->HandleDroppedFiles({fxp}), 1);
    EXPECT_EQ(rig.files.loaded, std::vector<std::string>{fxp});

    // Nothing is taken while the bank is inside an instrument file.
    UseBank(3);
    DeleteFileA(calls.c_str());
    EXPECT_EQ(rig.model->HandleDroppedFiles({wave, fxp}), 0);
    EXPECT_FALSE(Exists(calls));
    EXPECT_EQ(rig.files.loaded.size(), 1u);
}

TEST_F(ModelFileCommands, NewWithoutTheOutsideLibraryIsCancelled)
{
    const int row = RowOf(6);
    ASSERT_GE(row, 0);
    const size_t banks = rig.files.banks.size();
    EXPECT_EQ(rig.model->DoFileChoice(row), ERROR_CANCELLED);
    EXPECT_EQ(rig.files.banks.size(), banks);
    EXPECT_TRUE(ui.names.empty());
    EXPECT_TRUE(rig.files.written.empty());
}

TEST_F(ModelFileCommands, AboutPresetTellsWhatTheRecordSays)
{
    VPulsePresetRecord r;
    memset(&r, 0, sizeof r);
    PutRecordText(r.presetName, "Warm Hall");
    r.formatVersion = 0x3000010;
    r.writtenFormatVersion = 0x3000006;
    r.recordSize = 11232;
    r.factoryFlag = 1;
    r.micCount = 7;
    r.placementCount = 5;
    r.turbo = 1;
    r.effectId = 0x10006;
    r.generatingVersion = 0x4010203;
    r.creationDate =
        0x12u << 24 | 3u << 20 | 5u << 15 | 14u << 10 | 7u << 4 | 8u; // March 5, 2012 at 14:07:32
    const uint32_t compatible[] = {0x10006, 0x10007, 999, 0xFFFFFFFF, 0x10006};
    memcpy(r.compatibleIds, compatible, sizeof compatible);
    PutRecordText(r.bankName, "Hall bank");
    PutRecordText(r.bankPath, "C:\\old\\Hall.FXB");
    PutRecordText(r.impulsePath, "C:\\old\\Hall.iis");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    rig.files.currentRecord.assign(bytes, bytes + sizeof r);
    UseBank(2);
    ASSERT_GE(RowOf(16), 0);
    EXPECT_EQ(rig.model->DoFileChoice(RowOf(16)), 0);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "About VexaPulse");
    EXPECT_EQ(
        CMessageBoxRecorder::Boxes()[0].text,
        "Preset Name:\t\tWarm Hall\r\n"
        "Preset Vers:\t\tv3.00.0006 (Should be v3.00.0010 - Update with: File > PresetSaveOverwrite)\r\n"
        "Preset  Size:\t\t11232 Bytes\r\n"
        "Preset  Type:\t\tFactory\r\n"
        "Mics    Used:\t\t7\r\n"
        "Sources Used:\t\t5\r\n"
        "Turbo   Mode:\t\tOn\r\n"
        "Cascade Mode:\t\tOff\r\n"
        "\r\n"
        "Designed Using:\t\tVexaPulseQFX 7ch Pro v4.01.0203 on March 5, 2012 at 14:07:32\r\n"
        "Designed For:\t\t\r\n"
        "\t\t\tVexaPulseQFX 7ch Pro\r\n"
        "\t\t\tVexaPulseQFX 7ch SP \r\n"
        "\t\t\tVexaPulseVST 2ch    \r\n"
        "\r\n"
        "Bank Name:\t\tHall bank\r\n"
        "Preset's Bank Path:\t\tC:\\old\\Hall.FXB\r\n"
        "Preset's Impulse Path:\tC:\\old\\Hall.iis\r\n"
        "Actual Bank Path:\t\tC:\\banks\\Hall.FXB\r\n"
        "Actual Impulse Path:\tC:\\banks\\Hall.iis\r\n");

    // A seven-channel player's record from before format 3.1 names the Pro one.
    r.effectId = 0x10007;
    r.writtenFormatVersion = r.formatVersion;
    rig.files.currentRecord.assign(bytes, bytes + sizeof r);
    const std::string text = rig.model->AboutPresetText();
    EXPECT_NE(text.find("Preset Vers:\t\tv3.00.0010 \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Designed Using:\t\tVexaPulseQFX 7ch Pro v3.0x on March"), std::string::npos) << text;
}

TEST_F(ModelFileCommands, EncodingTakesOneSourcePlacementOnlyAndNoIniSet)
{
    int first = 0;
    for (int& placement : rig.engine.micPlacement)
        placement = 0;
    EXPECT_FALSE(rig.model->IsMultiPlacement(&first));
    EXPECT_EQ(first, -2);
    for (int& placement : rig.engine.micPlacement)
        placement = 4; // the engine counts placements from 1
    EXPECT_FALSE(rig.model->IsMultiPlacement(&first));
    EXPECT_EQ(first, 3);
    // Without the outside library nothing is encoded, and nothing is said.
    EXPECT_EQ(rig.model->EncodeToInstrumentPreset(), 0);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    rig.engine.micPlacement[5] = 1;
    EXPECT_TRUE(rig.model->IsMultiPlacement(&first));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(rig.model->EncodeToInstrumentPreset(), ERROR_INVALID_DATA);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse");
    EXPECT_NE(CMessageBoxRecorder::Boxes()[0].text.find("more than 1 source placement"), std::string::npos);

    // An INI set, whatever the case of its extension, is not encoded.
    rig.engine.micPlacement[5] = 4;
    for (const char* set : {"C:\\sets\\Stage.INI", "C:\\sets\\Stage.ini", "C:\\sets\\Stage.Ini"}) {
        rig.files.impulsePath = set;
        EXPECT_EQ(rig.model->EncodeToInstrumentPreset(), ERROR_INVALID_DATA) << set;
    }
    EXPECT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
}

// Encoding through the outside library's stand-in, which writes the record it is handed
// into the instrument file it is named, or into VXI_TESSARO_RESULT's file.
class ModelEncode : public ModelFileCommands
{
protected:
    void SetUp() override
    {
        ModelFileCommands::SetUp();
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, MAX_PATH - 1);
        std::string folder = exe;
        folder.resize(folder.find_last_of('\\'));
        ASSERT_TRUE(CopyFileA((folder + "\\TessaroStub.dll").c_str(),
                              m_tools.File(CTessaroLibrary::kFileName).c_str(), FALSE));
        rig.model->SetToolFolder(m_tools.Path());
        SetEnvironmentVariableA("VXI_TESSARO_LOG", m_dir.File("calls.txt").c_str());
        SetEnvironmentVariableA("VXI_TESSARO_RESULT", m_dir.File("encoded.bin").c_str());
        for (int& placement : rig.engine.micPlacement)
            placement = 3;
        rig.engine.micPlacement[6] = 0; // a microphone on no placement does not count
        rig.files.impulsePath = "C:\\banks\\Hall.iis";
        rig.files.presetName = "Warm Hall";
    }
    // The record the stand-in wrote; false when it wrote none.
    bool Encoded(const std::string& path, VPulsePresetRecord* record) const
    {
        const std::string bytes = ReadAll(path);
        if (bytes.size() != sizeof *record)
            return false;
        memcpy(record, bytes.data(), sizeof *record);
        return true;
    }
    void AddInstrument(const std::string& path)
    {
        tVpInstrumentEntry entry{};
        strncpy(entry.name, "Kit", sizeof entry.name - 1);
        strncpy(entry.path, path.c_str(), sizeof entry.path - 1);
        rig.engine.instruments.push_back(entry);
    }

    CTempDir m_tools;
};

TEST_F(ModelEncode, OnePlacementIsEncodedUnderTheNameChosenAsAPresetOfOnePlacement)
{
    ui.typedName = "Kit Room";
    ASSERT_EQ(rig.model->DoFileChoice(RowOf(29)), 0);
    // The set of the microphones' placement (0-based), then the name, then the encoder.
    EXPECT_EQ(rig.files.commands, std::vector<std::string>{"placement C:\\banks\\Hall.iis 2"});
    EXPECT_EQ(ui.names, std::vector<std::string>{"1 Warm Hall 1"});
    EXPECT_EQ(ReadAll(m_dir.File("calls.txt")), "encode <> image -\n");
    EXPECT_EQ(rig.files.imagesReleased, 1);
    VPulsePresetRecord record;
    ASSERT_TRUE(Encoded(m_dir.File("encoded.bin"), &record));
    EXPECT_EQ(GetRecordText(record.presetName), "Kit Room");
    EXPECT_EQ(record.factoryFlag, 1);
    EXPECT_EQ(record.placementCount, 1u);
    EXPECT_EQ(record.micPlacement[0], 0u);
    for (size_t i = 0; i < std::size(record.micSlot); ++i)
        EXPECT_TRUE(record.micSlot[i] == 0 || record.micSlot[i] == 0xFFFFFFFFu) << i;
    // Nothing was rendered, so the engine was not reset.
    EXPECT_FALSE(rig.Logged("ResetLevels 0 0"));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(ModelEncode, CancellingTheNameEncodesNothing)
{
    ui.acceptName = false;
    EXPECT_EQ(rig.model->EncodeToInstrumentPreset(), ERROR_CANCELLED);
    EXPECT_EQ(ReadAll(m_dir.File("calls.txt")), "");
    EXPECT_FALSE(Exists(m_dir.File("encoded.bin")));
    EXPECT_EQ(rig.files.imagesReleased, 1) << "the set made for the encoder is released";
}

TEST_F(ModelEncode, RenderedModelsAreEncodedAtNominalLevelsAndTheSettingComesBack)
{
    rig.engine.renderAnswer = 1;
    rig.engine.nominalPlacement = 5;
    rig.engine.values[2][3] = 33; // a wet/dry share the nominal reset keeps
    rig.engine.pattern[1][0] = 4;
    const int before = rig.Int(vpid::kInputLeft);
    ASSERT_EQ(rig.model->EncodeToInstrumentPreset(), 0);
    // No single-placement set is made from the file: the render's set is encoded.
    EXPECT_TRUE(rig.files.commands.empty());
    EXPECT_TRUE(rig.Logged("RenderModels 1"));
    EXPECT_TRUE(rig.Logged("ResetLevels 0 0"));
    EXPECT_TRUE(rig.Logged("SetModelPattern 1 0 0"));
    EXPECT_EQ(ReadAll(m_dir.File("calls.txt")), "encode <> image -\n");
    // The wet/dry shares go back to the engine right after its levels were reset.
    const auto reset = std::find(rig.engine.log.begin(), rig.engine.log.end(), "ResetLevels 0 0");
    ASSERT_NE(reset, rig.engine.log.end());
    EXPECT_NE(std::find(reset, rig.engine.log.end(), "SetGroupValue 2 33 0 3"), rig.engine.log.end());
    // Every hold was released, and the setting before the render was restored.
    EXPECT_EQ(rig.engine.holds, 0);
    EXPECT_EQ(rig.Int(vpid::kInputLeft), before);
    EXPECT_EQ(rig.files.imagesReleased, 1);

    // A render that built no set encodes nothing but still restores.
    rig.engine.renderBuilds = false;
    rig.engine.log.clear();
    EXPECT_EQ(rig.model->EncodeToInstrumentPreset(), ERROR_INVALID_DATA);
    EXPECT_EQ(ReadAll(m_dir.File("calls.txt")), "encode <> image -\n");
    EXPECT_FALSE(rig.Logged("ResetLevels 0 0"));
    EXPECT_EQ(rig.engine.holds, 0);
}

TEST_F(ModelEncode, TheInstrumentIsNamedOnlyWhenItsPathIsAFileThatFitsTheEncoder)
{
    const std::string kit = File("Kit.vxa");
    AddInstrument(kit);
    ASSERT_EQ(rig.model->EncodeToInstrumentPreset(), 0);
    VPulsePresetRecord record;
    EXPECT_TRUE(Encoded(kit, &record)) << "the encoder writes into the instrument";
    EXPECT_FALSE(Exists(m_dir.File("encoded.bin")));

    // A path the encoder cannot hold whole (244 bytes and more) is not handed over.
    std::string longName(240 - m_dir.Path().size(), 'k');
    const std::string longPath = File(longName + ".vxa");
    ASSERT_GE(longPath.size(), kTessaroInstrumentChars);
    ASSERT_TRUE(Exists(longPath));
    rig.engine.instruments.clear();
    AddInstrument(longPath);
    ASSERT_EQ(rig.model->EncodeToInstrumentPreset(), 0);
    EXPECT_EQ(ReadAll(longPath), "x");
    EXPECT_TRUE(Encoded(m_dir.File("encoded.bin"), &record));
    // A listed instrument whose file is gone is not named either.
    rig.engine.instruments.clear();
    AddInstrument(m_dir.File("Gone.vxa"));
    ASSERT_EQ(rig.model->EncodeToInstrumentPreset(), 0);
    EXPECT_FALSE(Exists(m_dir.File("Gone.vxa")));
    EXPECT_EQ(ReadAll(m_dir.File("calls.txt")),
              "encode <> image " + kit + "\nencode <> image -\nencode <> image -\n");
}

TEST_F(ModelEncode, NewStartsTheLibrarysSetFromNominalLevelsAndSavesItAsABank)
{
    const std::string made = File("Made.iis");
    SetEnvironmentVariableA("VXI_TESSARO_RESULT", made.c_str());
    ui.chosenPath = m_dir.File("Made.fxb");
    const size_t banks = rig.files.banks.size();
    ASSERT_EQ(rig.model->DoFileChoice(RowOf(6)), 0);
    EXPECT_EQ(ReadAll(m_dir.File("calls.txt")), "context <> noimage -\n");
    // The set is listed once, then the bank saved from it, which is the current bank.
    ASSERT_EQ(rig.files.banks.size(), banks + 2);
    EXPECT_EQ(rig.files.banks[banks].path, made);
    EXPECT_EQ(rig.files.banks.back().path, ui.chosenPath);
    EXPECT_EQ(rig.model->GetCurrentBank(), int(banks) + 1);
    // Nominal levels, then every microphone off and unmuted, seven channels, the nominal
    // placement and no pattern or filter.
    const std::vector<std::string>& log = rig.engine.log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "ResetLevels 1 1");
    for (const char* line : {"SetMicSwitch 0 0", "SetMicSwitch 6 0", "SetMute 3 0", "SetInputMode 2",
                             "SelectPlacementAll 3 1", "SetModelPattern 3 1 0", "SetModelFilter 0 0 0"})
        EXPECT_TRUE(rig.Logged(line)) << line;
    const auto reset = std::find(log.begin() + 1, log.end(), "ResetLevels 1 1");
    ASSERT_NE(reset, log.end()) << "the set is reset after it is loaded";
    EXPECT_LT(reset - log.begin(), std::find(log.begin(), log.end(), "SetInputMode 2") - log.begin());
    EXPECT_EQ(rig.engine.holds, 0);
    // Then saved as a bank named after the set, proposed beside it.
    ASSERT_EQ(ui.files.size(), 1u);
    EXPECT_EQ(ui.files[0], "save Please specify a File for your VexaPulse Bank File... <" +
                               ReplacePathExtension(made, ".FXB") + ">");
    ASSERT_EQ(rig.files.written.size(), 1u);
    EXPECT_EQ(rig.files.written[0].rfind("bank " + ui.chosenPath, 0), 0u) << rig.files.written[0];
}

TEST_F(ModelFileCommands, TheBankToolsOfTheMenuReachTheFileLayer)
{
    struct tRow
    {
        int command;
        const char* call;
    };
    for (const tRow& row :
         {tRow{21, "research"}, tRow{23, "current -2 -2"}, tRow{24, "config"}, tRow{12, "delete -2"}}) {
        rig.files.commands.clear();
        rig.files.selectedPresets.clear();
        const int result = rig.model->DoFileChoice(RowOf(row.command));
        if (row.command != 12) {
            EXPECT_EQ(result, 0) << row.command;
        }
        ASSERT_FALSE(rig.files.commands.empty()) << row.command;
        EXPECT_EQ(rig.files.commands[0], row.call);
    }
    // Deleting loads the preset that is current afterwards; a refused delete loads nothing.
    EXPECT_EQ(rig.files.selectedPresets, std::vector<int>{-2});
    rig.files.selectedPresets.clear();
    rig.files.deleteAnswer = 13;
    EXPECT_EQ(rig.model->DeleteCurrentPreset(kFxMark), 13);
    EXPECT_TRUE(rig.files.selectedPresets.empty());
}

TEST_F(ModelFileCommands, TheBankChunkCarriesTheCurrentSettingUnderThePresetsName)
{
    std::vector<uint8_t> chunk(sizeof(VPulsePresetRecord));
    uint32_t size = uint32_t(chunk.size());
    EXPECT_EQ(rig.model->SavePresetToBank(chunk.data(), &size, -1), 0);
    EXPECT_EQ(rig.model->SavePresetToBank(chunk.data(), &size, 2), 0);
    EXPECT_EQ(rig.files.commands, (std::vector<std::string>{"chunk 1 Warm Hall", "chunk 2 Warm Hall"}));
    rig.files.chunkAnswer = 122;
    EXPECT_EQ(rig.model->SavePresetToBank(nullptr, &size, 1), 122);
}

TEST_F(ModelFileCommands, AnInstrumentsBankIsItsCurrentSetOrTheUserIsTold)
{
    rig.files.instrumentSet = 1;
    rig.files.refreshAnswer[0] = 2;
    rig.model->LoadInstrumentBank();
    EXPECT_EQ(rig.model->GetCurrentBank(), 1);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    rig.files.refreshAnswer[0] = 0;
    rig.files.impulsePath = "C:\\songs\\Empty.vxa";
    rig.model->LoadInstrumentBank();
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Vxa File:\n    C:\\songs\\Empty.vxa\nHas no Bank Files.\n");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse Error");
}

// The effect's opening: the model binds the engine's file layer once, applies the
// user's stored defaults first and loads the first bank inside one hold (the
// instrument's own set with an instrument, else the default bank), and its next poll
// reports the bank and the placements of microphones 0 and 1 whatever they are.
TEST_F(ModelFileCommands, AttachingTheFileLayerLoadsTheFirstBankAndTheNextPollReportsIt)
{
    // Banks: 0 Hall.iis, 1 Room.iis "Room", 2 Hall.FXB, 3 Song.vxa.
    rig.files.instrumentSet = 3;
    rig.files.refreshAnswer[0] = int(rig.files.banks.size());
    WriteSettingString(SettingId::VPulseBankFNameDflt, "Room");
    int instrument = 0;
    struct tCase
    {
        const void* instrument;
        const char* path;
        int bank;
    } cases[] = {{&instrument, "C:\\songs\\Song.vxa", 3}, {nullptr, nullptr, 1}, {&instrument, nullptr, 1}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.bank);
        rig.files.currentBank = 0;
        rig.engine.micPlacement[0] = rig.engine.micPlacement[1] = 1;
        rig.model = std::make_unique<CVPulseUIData>(&rig.engine);
        rig.engine.log.clear();
        rig.engine.reloads = 0;
        CVPulseUIData& model = *rig.model;
        EXPECT_EQ(model.AttachFileManager(c.instrument, c.path), 0);
        EXPECT_EQ(model.Files(), &rig.files);
        EXPECT_EQ(model.GetCurrentBank(), c.bank);
        EXPECT_EQ(rig.files.currentBank, c.bank);
        ASSERT_FALSE(rig.engine.log.empty());
        EXPECT_EQ(rig.engine.log.front(), "ApplyStoredDefaults");
        EXPECT_TRUE(rig.Logged("LoadImpulseSetFile 0"));
        EXPECT_EQ(rig.engine.holds, 0);
        EXPECT_EQ(rig.engine.reloads, 1) << "the bank's impulses load once, when the hold ends";
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

        // As the effect does: the model starts from the engine, then polls.
        model.Reset(1);
        auto polled = [&] {
            model.Idle(kFxMark);
            const std::vector<int> marks = rig.Drain();
            return std::set<int>(marks.begin(), marks.end());
        };
        std::set<int> marks = polled();
        for (int id : {vpid::kStoredWord, vpid::kMicPlacement, vpid::kMicPlacement + 1})
            EXPECT_EQ(marks.count(id), 1u) << id;
        marks = polled();
        EXPECT_EQ(marks.count(vpid::kStoredWord) + marks.count(vpid::kMicPlacement), 0u) << "reported once";

        // A layer bound already stays, and nothing loads again; the poll reports again.
        rig.engine.log.clear();
        EXPECT_EQ(model.AttachFileManager(c.instrument, c.path), 0);
        EXPECT_TRUE(rig.engine.log.empty());
        marks = polled();
        EXPECT_EQ(marks.count(vpid::kStoredWord) + marks.count(vpid::kMicPlacement + 1), 2u);
    }
}

TEST_F(ModelFileCommands, AMissingModelSetIsFoundByItsNameOnlyWhenOneFileHasIt)
{
    const std::string found = File("Ribbon.vmm");
    const std::string other = File("Other.vmm");
    CTempDir second;
    const std::string twin = second.File("RIBBON.vmm");
    std::ofstream(twin) << "x";
    rig.files.modelSetFiles[1] = {other, found};
    // A path that names a file stays.
    std::string path = other;
    EXPECT_EQ(rig.model->ApplyPresetMicModels(&path, 3, 0, 0), 0);
    EXPECT_EQ(path, other);
    // One file of that name (in any case) in the search path replaces the missing one.
    path = "D:\\gone\\ribbon.VMM";
    EXPECT_EQ(rig.model->ApplyPresetMicModels(&path, 3, 0, 0), 0);
    EXPECT_EQ(path, found);
    // Not among the original models' files, and with two candidates neither is taken.
    path = "D:\\gone\\ribbon.VMM";
    EXPECT_EQ(rig.model->ApplyPresetMicModels(&path, 2, 0, 0), ERROR_NOT_FOUND);
    rig.files.modelSetFiles[1].push_back(twin);
    EXPECT_EQ(rig.model->ApplyPresetMicModels(&path, 3, 0, 0), ERROR_NOT_FOUND);
    EXPECT_EQ(path, "D:\\gone\\ribbon.VMM");
}

} // namespace filecmd
