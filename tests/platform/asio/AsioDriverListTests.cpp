// The driver list read from the registry, a driver created through COM by name, and the
// calls made on the current driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/asio/AsioCalls.h"
#include "platform/asio/AsioDriverList.h"
#include "tests/platform/asio/TestAsioDriverFixture.h"

// Every test starts with SOFTWARE\ASIO and the test class's key removed and the library back at
// its default set-up, because the base fixture's SetUp does both. A test that wants an installed
// driver calls RegisterDriver itself.
class AsioDriverListTest : public CTestAsioDriverTest
{};

TEST_F(AsioDriverListTest, NoDriversInstalledGivesAnEmptyListAndCallsAnswerNotPresent)
{
    CAsioDriverList list;
    EXPECT_EQ(list.GetCount(), 0);
    char name[32] = "unchanged";
    EXPECT_FALSE(list.GetDriverName(0, name, sizeof(name)));
    EXPECT_FALSE(list.LoadDriver(kTestAsioDriverName));
    EXPECT_EQ(AsioGetCurrentDriver(), nullptr);
    ASIODriverInfo info = {};
    EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
    // Seeded with 7 so the zeros checked below prove that ASIOGetChannels writes both counts even
    // when it has no driver to ask.
    long in = 7;
    long out = 7;
    EXPECT_EQ(ASIOGetChannels(&in, &out), ASE_NotPresent);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(ASIOStart(), ASE_NotPresent);
    EXPECT_EQ(ASIOOutputReady(), ASE_NotPresent);
}

TEST_F(AsioDriverListTest, RegisteredDriverIsCreatedThroughComAndAnswersItsCalls)
{
    ASSERT_TRUE(m_asio.RegisterDriver());
    CAsioDriverList list;
    ASSERT_EQ(list.GetCount(), 1);
    char name[32] = {};
    ASSERT_TRUE(list.GetDriverName(0, name, sizeof(name)));
    EXPECT_STREQ(name, kTestAsioDriverName);

    // The library keeps its created count across set-ups, so earlier tests in the process may have
    // raised it. Only the difference tells what this load did, while instances can be checked as a
    // plain 1.
    const long before = m_asio.State().created;
    ASSERT_TRUE(list.LoadDriver(name));
    ASSERT_NE(AsioGetCurrentDriver(), nullptr);
    EXPECT_EQ(m_asio.State().created, before + 1);
    EXPECT_EQ(m_asio.State().instances, 1);

    ASIODriverInfo info = {};
    ASSERT_EQ(ASIOInit(&info), ASE_OK);
    EXPECT_STREQ(info.name, kTestAsioDriverName);
    EXPECT_EQ(info.driverVersion, 3);
    long in = 0;
    long out = 0;
    ASSERT_EQ(ASIOGetChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 2);
    EXPECT_EQ(out, 8);
    // The order is minimum, maximum, preferred, granularity, so sizes[2] is the preferred size.
    long sizes[4] = {};
    ASSERT_EQ(ASIOGetBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
    EXPECT_EQ(sizes[2], 256);
    EXPECT_EQ(ASIOCanSampleRate(48000.0), ASE_OK);
    EXPECT_NE(ASIOCanSampleRate(22050.0), ASE_OK);
    ASSERT_EQ(ASIOSetSampleRate(48000.0), ASE_OK);
    double rate = 0;
    ASSERT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    // Zeroed, so isInput is false and an output is asked for. The driver names channels by number
    // plus one, so output 3 answers "Out 4".
    ASIOChannelInfo channel = {};
    channel.channel = 3;
    ASSERT_EQ(ASIOGetChannelInfo(&channel), ASE_OK);
    EXPECT_STREQ(channel.name, "Out 4");
    EXPECT_EQ(channel.type, ASIOSTInt32LSB);
    EXPECT_EQ(ASIOControlPanel(), ASE_OK);
    EXPECT_EQ(m_asio.State().controlPanelCalls, 1);

    list.RemoveCurrentDriver();
    EXPECT_EQ(AsioGetCurrentDriver(), nullptr);
    EXPECT_EQ(m_asio.State().instances, 0) << "the driver object was released";
}

TEST_F(AsioDriverListTest, FailedInitGivesTheDriversErrorText)
{
    ASSERT_TRUE(m_asio.RegisterDriver());
    // The driver reads initFails when init and getErrorMessage run, so the set-up only has to be
    // in place before ASIOInit. Loading still succeeds, as creating the object doesn't look at it.
    tTestAsioSetup setup = TestAsioDefaultSetup();
    setup.initFails = true;
    m_asio.Setup(setup);
    CAsioDriverList list;
    ASSERT_TRUE(list.LoadDriver(kTestAsioDriverName));
    ASIODriverInfo info = {};
    EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
    EXPECT_STREQ(info.errorMessage, "The test driver was told to fail");
}

TEST_F(AsioDriverListTest, LoadingADriverUnloadsTheOneBeforeEvenFromAnotherList)
{
    ASSERT_TRUE(m_asio.RegisterDriver());
    CAsioDriverList first;
    CAsioDriverList second;
    ASSERT_TRUE(first.LoadDriver(kTestAsioDriverName));
    ASSERT_TRUE(second.LoadDriver(kTestAsioDriverName));
    // Two loads but one live object: the current driver is shared by the lists, and the second
    // load let go of the first.
    EXPECT_EQ(m_asio.State().instances, 1);
    // The first list's driver is gone; releasing from it leaves the second's alone.
    first.RemoveCurrentDriver();
    EXPECT_NE(AsioGetCurrentDriver(), nullptr);
    second.RemoveCurrentDriver();
    EXPECT_EQ(AsioGetCurrentDriver(), nullptr);
    EXPECT_EQ(m_asio.State().instances, 0);
}

TEST_F(AsioDriverListTest, EntriesNeedAClassWithAServerFileAndTakeTheirNameFromTheDescription)
{
    ASSERT_TRUE(m_asio.RegisterDriver());
    // Same class, no description: named by its key.
    CTestAsioLibrary::AddDriverKey("Key Name Only", TEST_ASIO_CLSID_TEXT, nullptr);
    // A class that is not registered, a missing class id, a malformed one.
    CTestAsioLibrary::AddDriverKey("Unregistered", "{00000000-1111-2222-3333-444444444444}", "Unregistered");
    // A null class id leaves the CLSID value out of the key altogether, which differs from the
    // malformed text in the next entry.
    CTestAsioLibrary::AddDriverKey("No Class", nullptr, "No Class");
    CTestAsioLibrary::AddDriverKey("Bad Class", "not a class id", "Bad Class");
    // A class whose server file is gone.
    const char* missingClass = "{0A0B0C0D-1111-2222-3333-444444444444}";
    HKEY key = nullptr;
    // This class is registered with a server path, so only the check that the file exists can
    // reject its entry.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT,
                              "CLSID\\{0A0B0C0D-1111-2222-3333-444444444444}\\InprocServer32", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char* missingFile = "C:\\nowhere\\gone.dll";
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missingFile),
                   DWORD(strlen(missingFile) + 1));
    RegCloseKey(key);
    CTestAsioLibrary::AddDriverKey("Gone", missingClass, "Gone");

    CAsioDriverList list;
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i) {
        char name[64] = {};
        ASSERT_TRUE(list.GetDriverName(i, name, sizeof(name)));
        names.emplace_back(name);
    }
    // DeleteDriverKeys doesn't know this class key, so it is removed here, ahead of the size check
    // that would leave the test on failure.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{0A0B0C0D-1111-2222-3333-444444444444}");
    ASSERT_EQ(names.size(), 2u);
    // Looked up by value, so the test doesn't depend on the order in which the registry lists its
    // keys.
    EXPECT_NE(std::find(names.begin(), names.end(), std::string("Key Name Only")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(kTestAsioDriverName)), names.end());
}

TEST_F(AsioDriverListTest, LongNamesAreCutWithDotsAndStillLoadByTheCutName)
{
    ASSERT_TRUE(m_asio.RegisterDriver());
    // Drops the entry RegisterDriver made but keeps its class key, so the long-named entry is the
    // only one listed and can still be created.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO");
    const std::string longName = "A Driver Name Far Longer Than Thirty-One Characters";
    CTestAsioLibrary::AddDriverKey("Long", TEST_ASIO_CLSID_TEXT, longName.c_str());
    CAsioDriverList list;
    ASSERT_EQ(list.GetCount(), 1);
    // Room for 31 characters and the terminator: 28 from the name and three dots.
    char cut[32] = {};
    ASSERT_TRUE(list.GetDriverName(0, cut, sizeof(cut)));
    EXPECT_EQ(std::string(cut), longName.substr(0, 28) + "...");
    char full[128] = {};
    ASSERT_TRUE(list.GetDriverName(0, full, sizeof(full)));
    EXPECT_EQ(std::string(full), longName);
    EXPECT_TRUE(list.LoadDriver(cut));
    list.RemoveCurrentDriver();
    EXPECT_TRUE(list.LoadDriver(longName.c_str()));
    list.RemoveCurrentDriver();
    // A bare prefix of the name must not match; only the full name or its cut form with dots
    // loads.
    EXPECT_FALSE(list.LoadDriver("A Driver"));
}

TEST(CutDriverNameTest, CutsToTheBufferAndEndsWithDots)
{
    struct tCase
    {
        const char* name;
        int size;
        const char* expected;
    };
    // Size counts the terminator. "Exactly7" is 8 characters and just fits in 9; "Exactly8!" needs
    // 10, so 5 characters, three dots and the terminator fill the 9. Size 4 leaves room for the
    // dots alone, and size 3 can't hold them, so the name is cut plainly to 2 characters.
    const tCase cases[] = {
        {"Short", 32, "Short"}, {"Exactly7", 9, "Exactly7"}, {"Exactly8!", 9, "Exact..."},
        {"Anything", 4, "..."}, {"Anything", 3, "An"},       {"", 8, ""},
    };
    for (const tCase& c : cases) {
        char text[64];
        // The fill makes a write at text[size] show up. The largest size is 32, so that index
        // stays inside the array.
        memset(text, 'x', sizeof(text));
        CutDriverName(c.name, text, c.size);
        EXPECT_STREQ(text, c.expected) << c.name << " in " << c.size;
        EXPECT_EQ(text[c.size], 'x') << "nothing written past the buffer";
    }
}
