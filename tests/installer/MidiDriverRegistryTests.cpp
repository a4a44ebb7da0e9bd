// The driver values on a throw-away key: long names and texts, a missing key.
#include <gtest/gtest.h>

#include "installer/MidiDriverRegistry.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/support/RegistryFixture.h"

namespace {

const char kKey[] = "Software\\KORVEL\\DriversTest";

std::string Value(const char* name)
{
    return ReadRegistryText(HKEY_CURRENT_USER, kKey, name);
}

} // namespace

using CMidiDriverRegistryTest = CKorvelRegistryTest;

TEST_F(CMidiDriverRegistryTest, NothingIsWrittenWhenTheKeyIsMissing)
{
    const CMidiDriverRegistry drivers(HKEY_CURRENT_USER, kKey);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, drivers.Register(nullptr));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
    EXPECT_EQ(0, drivers.Unregister(nullptr));
}

TEST_F(CMidiDriverRegistryTest, TextsTooLongToBeTheDriverNeverMatch)
{
    const std::string longText = std::string(300, 'v') + "vmidi4.dll";
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, kKey, "midi", longText.c_str()));
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, kKey, "midi1", "other.drv"));
    const CMidiDriverRegistry drivers(HKEY_CURRENT_USER, kKey);

    EXPECT_EQ(0, drivers.Register(nullptr));
    EXPECT_EQ("vmidi4.dll", Value("midi2"));
    EXPECT_EQ(longText, Value("midi"));

    // A value with a name longer than 260 characters is passed over, and the values
    // after it are still found.
    const std::string longName = "midi" + std::string(300, 'x');
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, kKey, longName.c_str(), "vmidi4.dll"));
    ASSERT_TRUE(SetRegistryText(HKEY_CURRENT_USER, kKey, "midi3", "VMIDI4.dll"));
    EXPECT_EQ(0, drivers.Unregister(nullptr));
    EXPECT_EQ("", Value("midi2"));
    EXPECT_EQ("", Value("midi3"));
    EXPECT_EQ(longText, Value("midi"));
    EXPECT_EQ("other.drv", Value("midi1"));
    EXPECT_EQ("vmidi4.dll", Value(longName.c_str()));
}

TEST_F(CMidiDriverRegistryTest, OnlyStringValuesHoldTheDriver)
{
    // A binary value named "midi" that happens to hold the driver's name is not the
    // driver's entry: registration moves on.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    RegSetValueExA(key, "midi", 0, REG_BINARY, reinterpret_cast<const BYTE*>("vmidi4.dll"), 11);
    RegCloseKey(key);
    EXPECT_EQ(0, CMidiDriverRegistry(HKEY_CURRENT_USER, kKey).Register("mine.dll"));
    EXPECT_EQ("mine.dll", Value("midi1"));
}
