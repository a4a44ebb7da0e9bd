#include <gtest/gtest.h>

#include <windows.h>
#include <cstdio>
#include <string>

#include "instfile/InstrFile.h"
#include "instfile/TempFiles.h"
#include "tests/support/RiffBuilder.h"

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
