// The paths a user gives for a load: the one length limit, and wide names made into the
// ANSI paths the file layer opens (the name itself, the file's short name, or none).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/TempDir.h"
#include "utils/LoadPaths.h"

namespace {

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

TEST(LoadPaths, ThePathOfALoadHoldsAtMost255Characters)
{
    for (size_t length : {4u, 254u, 255u, 256u, 259u, 300u}) {
        const std::string path = "C:\\" + std::string(length - 3, 'x');
        EXPECT_EQ(length > 255, IsLoadPathTooLong(path.c_str())) << length;
    }
    EXPECT_FALSE(IsLoadPathTooLong(nullptr));
    const std::string text = LoadPathTooLongText("C:\\long");
    EXPECT_NE(std::string::npos, text.find("C:\\long is too long")) << text;
    EXPECT_NE(std::string::npos, text.find("at most 255 characters")) << text;
}

// A name the ANSI code page spells is taken as it is; one it cannot is opened through
// the file's short name, which this disk keeps; a file that is not there (also one only a
// near spelling would reach) is missing, shown with '?' for what the code page lacks.
TEST(LoadPaths, AWideNameTheCodePageCannotSpellOpensByItsShortName)
{
    CTempDir dir;
    const std::wstring folder = Widen(dir.Path());
    // "Violin-01.vxa" in Cyrillic letters, which the Western code page lacks.
    const std::wstring cyrillic = folder + L"\\\x0421\x043A\x0440\x0438\x043F\x043A\x0430-01.vxa";
    HANDLE file = CreateFileW(cyrillic.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "RIFF", 4, &written, nullptr));
    CloseHandle(file);

    std::string ansi;
    EXPECT_EQ(WideName::Spelled, AnsiPathOfWide(folder + L"\\Plain \xE9t\xE9.vxa", &ansi));
    EXPECT_EQ(dir.Path() + "\\Plain \xE9t\xE9.vxa", ansi);

    ASSERT_EQ(WideName::ShortName, AnsiPathOfWide(cyrillic, &ansi));
    EXPECT_EQ(std::string::npos, ansi.find('?')) << ansi;
    // The short name opens the very file.
    HANDLE byShort =
        CreateFileA(ansi.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, byShort) << ansi;
    char head[4] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(byShort, head, 4, &got, nullptr));
    CloseHandle(byShort);
    EXPECT_EQ(std::string("RIFF"), std::string(head, got));

    // A name no file has is missing (told as a file that cannot be found), not unusable,
    // and shown with a '?' for each character the code page lacks.
    const std::wstring missing = folder + L"\\\x4E2D\x6587.vxa";
    EXPECT_EQ(WideName::Missing, AnsiPathOfWide(missing, &ansi));
    EXPECT_EQ(dir.Path() + "\\??.vxa", ansi);
    EXPECT_EQ(WideName::Missing,
              AnsiPathOfWide(folder + L"\\\x4E2D\\in a folder that is not there.vxa", &ansi));
    // "\x0100" would be spelled "A" by the near spelling: another file.
    EXPECT_EQ(WideName::Missing, AnsiPathOfWide(folder + L"\\\x0100.vxa", &ansi));
    EXPECT_EQ(dir.Path() + "\\?.vxa", ansi);
    const std::string text = UnusableNameText(ansi);
    EXPECT_NE(std::string::npos, text.find("cannot be loaded")) << text;
    EXPECT_NE(std::string::npos, text.find("Rename the file")) << text;
}
