#include <gtest/gtest.h>

#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "instfile/DataObjPool.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/DimParams.h"
#include "instfile/TempFiles.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

// Names of its own: the sources of this program are compiled in batches.
namespace tempfilestest {

namespace {
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int NumberOf(const std::string& name)
{
    size_t at = name.rfind("XS");
    return at == std::string::npos ? -1 : atoi(name.c_str() + at + 2);
}

std::string EnvironmentValue(const char* name)
{
    char value[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    return n > 0 && n < sizeof(value) ? std::string(value) : std::string();
}

// Points TMP and TEMP (and so the temporary names of this process and of the processes
// it starts) at a folder for the life of the object.
class CTempFolderRedirect
{
public:
    explicit CTempFolderRedirect(const std::string& folder)
        : m_tmp(EnvironmentValue("TMP")), m_temp(EnvironmentValue("TEMP"))
    {
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }
    ~CTempFolderRedirect()
    {
        SetEnvironmentVariableA("TMP", m_tmp.empty() ? nullptr : m_tmp.c_str());
        SetEnvironmentVariableA("TEMP", m_temp.empty() ? nullptr : m_temp.c_str());
    }
    CTempFolderRedirect(const CTempFolderRedirect&) = delete;
    CTempFolderRedirect& operator=(const CTempFolderRedirect&) = delete;

private:
    std::string m_tmp;
    std::string m_temp;
};

// The names of the temporary-name form ("XS*") in a folder.
std::vector<std::string> TempNamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\XS*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

constexpr int kNamesPerTaker = 300;
const char kTakerListVariable[] = "VXI_TEMPNAME_TAKER_LIST";
const char kTakerGateVariable[] = "VXI_TEMPNAME_TAKER_GATE";

// Starts this program again to run the taker test alone; the process, or null.
HANDLE StartNameTaker()
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command = std::string("\"") + exe + "\" --gtest_filter=TempFiles.NameTakerOfAnotherProcess";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}
}

TEST(TempFiles, NamesCountUpAndSkipExistingFiles)
{
    char folder[MAX_PATH];
    ASSERT_EQ(1, GetTempFolder(folder, sizeof(folder)));
    ASSERT_GT(strlen(folder), 0u);
    EXPECT_EQ('\\', folder[strlen(folder) - 1]);

    char first[MAX_PATH];
    ASSERT_EQ(1, MakeTempName(first, sizeof(first), "vxa"));
    int n = NumberOf(first);
    char expected[MAX_PATH];
    snprintf(expected, sizeof(expected), "%sXS%06d.vxa", folder, n);
    EXPECT_STREQ(expected, first);

    // A file holding the next number is passed over.
    snprintf(expected, sizeof(expected), "%sXS%06d.vxv", folder, n + 1);
    ASSERT_TRUE(WriteBytesToFile(expected, {1}));
    char second[MAX_PATH];
    ASSERT_EQ(1, MakeTempName(second, sizeof(second), "vxv"));
    EXPECT_EQ(n + 2, NumberOf(second));
    DeleteFileA(expected);

    // Names handed out are taken: made as empty files (or folders) of the caller's.
    EXPECT_EQ(0, GetFileAttributesA(first) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(Exists(second));
    EXPECT_TRUE(DeleteFileA(first));
    EXPECT_TRUE(DeleteFileA(second));
    char folderName[MAX_PATH];
    ASSERT_EQ(1, MakeTempFolder(folderName, sizeof(folderName), "vxs"));
    EXPECT_EQ(n + 3, NumberOf(folderName));
    EXPECT_NE(0u, GetFileAttributesA(folderName) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(RemoveDirectoryA(folderName));

    char tiny[8] = "x";
    EXPECT_EQ(0, MakeTempName(tiny, sizeof(tiny), "wav"));
    EXPECT_STREQ("", tiny);
}

TEST(TempFiles, EditFolderIsPerProcessAndGoesWithTheLastModel)
{
    char edit[MAX_PATH];
    ASSERT_EQ(1, GetEditTempFolder(edit, sizeof(edit)));
    char folder[MAX_PATH];
    GetTempFolder(folder, sizeof(folder));
    char expected[MAX_PATH];
    snprintf(expected, sizeof(expected), "%sXsEditTemp.%03lu", folder,
             static_cast<unsigned long>(GetCurrentProcessId()));
    EXPECT_STREQ(expected, edit);

    // Another instance's folder is never touched.
    std::string other = std::string(folder) + "XsEditTemp.other";
    CreateDirectoryA(other.c_str(), nullptr);
    ASSERT_TRUE(WriteBytesToFile(other + "\\keep.wav", {1}));

    // Asking again empties the folder.
    std::string inside = std::string(edit) + "\\old.wav";
    ASSERT_TRUE(WriteBytesToFile(inside, {1, 2}));
    ASSERT_EQ(1, GetEditTempFolder(edit, sizeof(edit)));
    EXPECT_FALSE(Exists(inside));

    {
        CInstrFile first;
        {
            CInstrFile second;
            ASSERT_TRUE(WriteBytesToFile(inside, {1, 2}));
        }
        // One model is still alive: its folder stays.
        EXPECT_TRUE(Exists(inside));
    }
    EXPECT_FALSE(Exists(edit));
    EXPECT_TRUE(Exists(other + "\\keep.wav"));
    DeleteFileA((other + "\\keep.wav").c_str());
    RemoveDirectoryA(other.c_str());
}

// Run alone in a process of its own by the test below: takes names in the temporary
// folder it was given once the gate opens and lists them. Does nothing in a plain run.
TEST(TempFiles, NameTakerOfAnotherProcess)
{
    const std::string list = EnvironmentValue(kTakerListVariable);
    const std::string gateName = EnvironmentValue(kTakerGateVariable);
    if (list.empty() || gateName.empty())
        GTEST_SKIP() << "started only by TwoProcessesTakingNamesAtOnceNeverShareOne";
    HANDLE gate = OpenEventA(SYNCHRONIZE, FALSE, gateName.c_str());
    ASSERT_NE(nullptr, gate);
    // A guard against a hang, not a timing: the starter opens the gate at once.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gate, 120000));
    CloseHandle(gate);
    std::vector<std::string> names;
    for (int i = 0; i < kNamesPerTaker; ++i) {
        char name[MAX_PATH];
        ASSERT_EQ(1, MakeTempName(name, sizeof(name), "tmp"));
        names.push_back(name);
    }
    std::ofstream out(list);
    for (const std::string& name : names)
        out << name << "\n";
}

// Every process's counter starts at 0: two processes (two hosts, or the stand-alone host
// beside a sequencer) taking names in one temporary folder at once still never share one.
TEST(TempFiles, TwoProcessesTakingNamesAtOnceNeverShareOne)
{
    CTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string folder = dir.File("tmp");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    char gateName[64];
    snprintf(gateName, sizeof(gateName), "VxiTempNameGate.%lu",
             static_cast<unsigned long>(GetCurrentProcessId()));
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, gateName);
    ASSERT_NE(nullptr, gate);

    HANDLE takers[2] = {};
    std::string lists[2];
    {
        CTempFolderRedirect redirect(folder);
        SetEnvironmentVariableA(kTakerGateVariable, gateName);
        for (int t = 0; t < 2; ++t) {
            lists[t] = dir.File("taker" + std::to_string(t) + ".txt");
            SetEnvironmentVariableA(kTakerListVariable, lists[t].c_str());
            takers[t] = StartNameTaker();
        }
        SetEnvironmentVariableA(kTakerListVariable, nullptr);
        SetEnvironmentVariableA(kTakerGateVariable, nullptr);
    }
    SetEvent(gate);
    for (HANDLE taker : takers) {
        ASSERT_NE(nullptr, taker);
        DWORD code = 0xFFFFFFFFu;
        if (WaitForSingleObject(taker, 300000) == WAIT_OBJECT_0)
            GetExitCodeProcess(taker, &code);
        CloseHandle(taker);
        EXPECT_EQ(0u, code) << "a name taker failed or hung";
    }
    CloseHandle(gate);

    std::set<std::string> seen;
    for (const std::string& list : lists) {
        std::vector<std::string> names = ReadLines(list);
        ASSERT_EQ(size_t(kNamesPerTaker), names.size()) << list;
        for (const std::string& name : names) {
            EXPECT_EQ(0, _strnicmp(name.c_str(), (folder + "\\XS").c_str(), folder.size() + 3)) << name;
            EXPECT_TRUE(seen.insert(name).second) << name << " was given to both processes";
        }
    }
    EXPECT_EQ(size_t(2 * kNamesPerTaker), TempNamesIn(folder).size());
}

// A model's saves, full and in place, with a data object: no temporary file or folder
// outlives the save that made it, and none the model.
TEST_F(CFormulaProviderTest, SavesLeaveNoTemporaryFilesBehind)
{
    const std::string folder = dir.File("tmp");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    CTempFolderRedirect redirect(folder);
    const std::string path = Put("Kit.vxa", BuildGoldenInstrumentFile());
    {
        CInstrFile model;
        ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
        InstrEffectEntry record = {};
        record.effectId[0] = 7;
        ASSERT_EQ(0, model.MergeEffectRecord(0, &record));
        std::vector<uint8_t> impulse(3000);
        for (size_t i = 0; i < impulse.size(); ++i)
            impulse[i] = uint8_t(i * 13);
        tDataObjItem item = {};
        item.reserved = -1;
        strcpy(item.name, "Hall");
        ASSERT_EQ(0, model.AddDataBlock(record.setKey, impulse.data(), uint32_t(impulse.size()), &item, 1));
        // The block waits in a temporary file of its own until saved.
        EXPECT_EQ(1u, TempNamesIn(folder).size());

        ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
        EXPECT_EQ(std::vector<std::string>(), TempNamesIn(folder)) << "after the full save";
        for (int pan : {30, -20}) {
            model.GetInstrument(0)->GetRegion(0)->GetDimRegion(0)->params.panByte = EncodePan(pan);
            ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
            EXPECT_EQ(std::vector<std::string>(), TempNamesIn(folder)) << "after the save in place";
        }
        ASSERT_EQ(1, model.Write(dir.File("Copy.vxa").c_str(), nullptr, nullptr));
        EXPECT_EQ(std::vector<std::string>(), TempNamesIn(folder)) << "after the save under a new name";
    }
    EXPECT_EQ(std::vector<std::string>(), TempNamesIn(folder));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

} // namespace tempfilestest
