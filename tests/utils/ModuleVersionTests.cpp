// Version values of the built VXI.dll and of a module without a translation table.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "utils/ModuleVersion.h"
#include "tests/support/TestFiles.h"

namespace {

std::string Value(const CModuleVersion& version, int id, DWORD size = 128)
{
    char buffer[128];
    // With no zero byte in the buffer beforehand, a value left without its terminator would show
    // up in the comparison.
    memset(buffer, 'x', sizeof(buffer));
    if (!version.GetValue(id, buffer, size))
        return "<none>";
    return buffer;
}

} // namespace

TEST(ModuleVersion, ReadsTheValuesOfVxiDll)
{
    CModuleVersion version;
    ASSERT_TRUE(version.Open(BinaryPath("VXI.dll").c_str())) << BinaryPath("VXI.dll");
    struct
    {
        int id;
        const char* value;
    } cases[] = {
        {kVersionCompanyName, "Korvel"},
        {kVersionFileDescription, "VXI"},
        {kVersionFileVersion, "3.0.6.0"},
        {kVersionInternalName, "VXI"},
        {kVersionOriginalFilename, "VXI.dll"},
        {kVersionProductName, "VXI"},
        {kVersionProductVersion, "3.0.6"},
        {kVersionComments, "<none>"},
        {999, "<none>"},
        {1013, "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, Value(version, c.id)) << c.id;

    // A value longer than the buffer is cut and terminated; no room gives nothing.
    EXPECT_EQ("3.0", Value(version, kVersionFileVersion, 4));
    // Room for one character takes just the terminator, which still succeeds with an empty text; a
    // size of 0 can't hold even that and fails.
    EXPECT_EQ("", Value(version, kVersionFileVersion, 1));
    EXPECT_EQ("<none>", Value(version, kVersionFileVersion, 0));
}

TEST(ModuleVersion, WithoutTranslationsLooksUnderUsEnglishUnicode)
{
    CModuleVersion version;
    ASSERT_TRUE(version.Open(BinaryPath("NoTranslation.dll").c_str()));
    EXPECT_EQ("1.2.3.4", Value(version, kVersionFileVersion));
    EXPECT_EQ("No translation table", Value(version, kVersionProductName));
}

TEST(ModuleVersion, FailsQuietlyWithoutABlock)
{
    CModuleVersion version;
    EXPECT_EQ("<none>", Value(version, kVersionFileVersion));
    // A good open comes first, so that the failing one has a block to drop.
    ASSERT_TRUE(version.Open(BinaryPath("VXI.dll").c_str()));
    EXPECT_FALSE(version.Open(BinaryPath("NoSuchModule.dll").c_str()));
    EXPECT_EQ("<none>", Value(version, kVersionFileVersion)); // the old block is gone
}
