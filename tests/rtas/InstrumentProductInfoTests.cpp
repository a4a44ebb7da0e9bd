// Name variants and the once-per-process loader of the instrument's product
// information, linked in directly: this program's own base name picks its registry key.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "rtas/InstrumentProductInfo.h"
#include "tests/rtas/FakeInstrumentFixture.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TestFiles.h"

namespace {

// Hands the builder a copy, because it cuts the name it is given. The destination starts full of
// X, so an empty result shows that the builder wrote a zero at its start and did not just leave it
// untouched.
std::string Variants(const char* name, int capacity, const char* suffix)
{
    char text[256];
    snprintf(text, sizeof(text), "%s", name);
    char destination[256];
    memset(destination, 'X', sizeof(destination));
    BuildPlugInNameVariants(destination, text, capacity, suffix);
    return destination;
}

// The loaded library and the registry keys outlive a test, so both are cleared on either side of
// it. The tests write their own key before they load.
class CProductInfoLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeleteKorvelKeys();
        ReleaseInstrumentLibrary();
    }
    void TearDown() override
    {
        ReleaseInstrumentLibrary();
        DeleteKorvelKeys();
    }
};

} // namespace

TEST(NameVariants, LongestFirstAsFarAsTheCapacityAllows)
{
    // The lines expected are the name with its suffix, then the part before the comma or
    // exclamation mark without spaces, then that without vowels. For "Alpha Beta, Ltd" they have
    // 15, 9 and 5 characters: with newlines and the zero, three lines need 32 bytes and two need
    // 26. So a capacity of 30 loses the third line and 20 loses the second as well.
    const struct
    {
        const char* name;
        int capacity;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"Alpha Beta, Ltd", 128, "", "Alpha Beta, Ltd\nAlphaBeta\nlphBt"},
        {"Alpha Beta, Ltd", 128, " - Multi", "Alpha Beta, Ltd - Multi\nAlphaBeta\nlphBt"},
        {"VXI", 128, "", "VXI\nVXI\nVX"},
        {"Vexa Studio! Pro", 128, "", "Vexa Studio! Pro\nVexaStudio\nVxStd"},
        {"Korvel", 128, "", "Korvel\nKorvel\nKrvl"},
        // The short name fits, its consonants do not.
        {"Alpha Beta, Ltd", 30, "", "Alpha Beta, Ltd\nAlphaBeta"},
        // Only the name itself.
        {"Alpha Beta, Ltd", 20, "", "Alpha Beta, Ltd"},
        // No room even for the name: nothing.
        {"Alpha Beta, Ltd", 16, "", ""},
        {"", 128, "", ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.name) + " / " + std::to_string(t.capacity));
        EXPECT_EQ(t.expected, Variants(t.name, t.capacity, t.suffix));
    }
}

// The first call ends the text at the comma. The second call therefore has no ", Ltd" to put in
// its first line, while its two shorter lines come out as before. Whoever builds several lists
// from one buffer depends on the order of the calls.
TEST(NameVariants, TheNameIsCutInPlaceSoALaterCallStartsFromTheCutText)
{
    char name[] = "Alpha Beta, Ltd";
    char plain[128];
    char multi[128];
    BuildPlugInNameVariants(plain, name, 128, "");
    EXPECT_STREQ("Alpha Beta", name);
    BuildPlugInNameVariants(multi, name, 128, " - Multi");
    EXPECT_STREQ("Alpha Beta - Multi\nAlphaBeta\nlphBt", multi);
}

// The name has 60 characters and the suffix 8, so 68 must shrink to 63 and a zero. Three
// characters of the suffix survive, and the 16 bytes after the capacity must still hold their X.
TEST(NameVariants, ASuffixNeverWritesPastTheCapacity)
{
    char name[] = "Sixty Characters Of Product Name That Fill The Whole Field!!";
    char destination[80];
    memset(destination, 'X', sizeof(destination));
    BuildPlugInNameVariants(destination, name, 64, " - Multi");
    EXPECT_EQ(63u, strlen(destination));
    for (size_t i = 64; i < sizeof(destination); ++i)
        ASSERT_EQ('X', destination[i]) << i;
}

// The suffix shows up in the first line of the multi-output names alone. The maker's list has two
// lines, without the vowel-less form that the type names carry.
TEST_F(CProductInfoLoaderTest, VxisBlockGivesTheNamesAndTheMakersFullName)
{
    SetInstrumentImage(OwnInstrumentKey(), BinaryPath("VXI.dll"));
    ASSERT_TRUE(LoadInstrumentProductInfo());
    EXPECT_STREQ("VXI\nVXI\nVX", GetPlainTypeNames());
    EXPECT_STREQ("VXI - Multi\nVXI\nVX", GetMultiOutputTypeNames());
    EXPECT_STREQ("VXI\nVXI\nVX", GetGroupNames());
    EXPECT_STREQ("Korvel, Inc.\nKorvel", GetManufacturerNames());
    EXPECT_EQ(PlugInFourCC("KRVL"), GetManufacturerId());
    EXPECT_EQ(PlugInFourCC("VXIx"), GetProductId());
    // GetModuleHandleA adds no reference, so the comparison does not keep the library loaded.
    EXPECT_EQ(GetModuleHandleA("VXI.dll"), GetInstrumentLibrary());
}

TEST_F(CProductInfoLoaderTest, TheLibraryIsLoadedOncePerProcess)
{
    SetInstrumentImage(OwnInstrumentKey(), BinaryPath("VXI.dll"));
    ASSERT_TRUE(LoadInstrumentProductInfo());
    const HMODULE first = GetInstrumentLibrary();
    // The registry is not read again: a second group in the process finds the library.
    DeleteKorvelKeys();
    EXPECT_TRUE(LoadInstrumentProductInfo());
    EXPECT_EQ(first, GetInstrumentLibrary());
    // After the release the loader has to turn to the registry again, where the key is gone by
    // now, so the last load fails.
    ReleaseInstrumentLibrary();
    EXPECT_EQ(nullptr, GetInstrumentLibrary());
    EXPECT_FALSE(LoadInstrumentProductInfo());
}

// Four images are tried: no key, a path that does not exist, a bare file name, and a library that
// loads but has no product information. The names must be empty strings in each case, not null.
TEST_F(CProductInfoLoaderTest, NoUsableImageLeavesEveryNameEmpty)
{
    const std::string dll = BinaryPath("VXI.dll");
    // The bare name refers to the same file whose full path loads in the other tests, so a refusal
    // here comes from the missing directory.
    const std::string relative = dll.substr(dll.find_last_of('\\') + 1);
    for (const std::string& image :
         {std::string(), std::string("Z:\\no\\such\\VXI.dll"), relative, BinaryPath("DigiExt.dll")}) {
        SCOPED_TRACE(image);
        // Without this, a library held from an earlier round would answer for the image under
        // test.
        ReleaseInstrumentLibrary();
        DeleteKorvelKeys();
        // The empty text stands for a missing key, not for an empty value.
        if (!image.empty())
            SetInstrumentImage(OwnInstrumentKey(), image);
        const bool loaded = LoadInstrumentProductInfo();
        EXPECT_EQ(image == BinaryPath("DigiExt.dll"), loaded)
            << "a library without product information loads";
        EXPECT_STREQ("", GetPlainTypeNames());
        EXPECT_STREQ("", GetMultiOutputTypeNames());
        EXPECT_STREQ("", GetGroupNames());
        EXPECT_STREQ("", GetManufacturerNames());
        EXPECT_EQ(0u, GetManufacturerId());
    }
}

TEST_F(CProductInfoLoaderTest, AnImageTextWithoutItsZeroIsTerminated)
{
    const std::string dll = BinaryPath("VXI.dll");
    HKEY k = nullptr;
    // The value is written by hand because SetInstrumentImage includes the zero in the size.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, OwnInstrumentKey().c_str(), 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, &k, nullptr));
    // The registry stores just the bytes counted here, so the text comes back without a zero and
    // the loader has to add one.
    RegSetValueExA(k, "image", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()), DWORD(dll.size()));
    RegCloseKey(k);
    EXPECT_TRUE(LoadInstrumentProductInfo());
    EXPECT_STREQ("Korvel, Inc.\nKorvel", GetManufacturerNames());
}
