/*
 * Checks the settings table and the registry helpers under it, from resolving a row id to a root,
 * key and value name, through to typed reads, writes and deletes. Locate gives the resolved
 * location without going through a read or write, while RawRead and RawWrite go straight to the
 * Windows API, so stored bytes are judged apart from the code that produced them. The product
 * component in the key paths is state that outlasts a single call, so the fixture resets it after
 * each of its tests. Several tests expect a default from their first read and so need the values
 * absent at the start.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/RegistryFixture.h"
#include "utils/Settings.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace settings_tests {

namespace {

// Holds one resolved row as std::string copies, so that locations can be kept and compared after
// Locate's local buffers are gone.
struct tLocation
{
    // One of the kSetting kinds, or -1 when the id or its texts are refused.
    int type;
    HKEY root;
    std::string key;
    std::string value;
};

// Resolves a row through GetSettingLocation. The buffers and the root start with known contents,
// so a refused call still gives a defined tLocation instead of stack garbage. Both buffers have
// kSettingLocationChars characters.
tLocation Locate(int id, const char* first = nullptr, const char* second = nullptr)
{
    char key[kSettingLocationChars] = "untouched";
    char value[kSettingLocationChars] = "untouched";
    HKEY root = nullptr;
    tLocation loc;
    loc.type = GetSettingLocation(id, key, value, first, second, &root);
    loc.root = root;
    loc.key = key;
    loc.value = value;
    return loc;
}

// Raw registry access, independent of the code under test.
bool RawRead(HKEY root, const char* key, const char* name, DWORD* type, std::vector<BYTE>* data)
{
    HKEY h;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    // Asking with a null data pointer gives only the byte count, which sizes the vector for the
    // second query.
    LONG status = RegQueryValueExA(h, name, nullptr, type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data->resize(size);
        status = RegQueryValueExA(h, name, nullptr, type, data->data(), &size);
    }
    RegCloseKey(h);
    return status == ERROR_SUCCESS;
}

// Creates the key if needed and stores the bytes as given, which allows contents the setting
// writers would not produce, such as a string without its zero. An ASSERT here leaves only this
// helper, and the calling test runs on.
void RawWrite(HKEY root, const char* key, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY h;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(h);
}

// Key paths compare case-sensitively in these tests although the registry ignores case, so the
// spelling SOFTWARE or Software must match the table's row.
const char kLumora[] = "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings";
const char kUserSettings[] = "Software\\Korvel\\VexaStudio 4\\Settings";
const char kRecent[] = "Software\\Korvel\\VexaStudio 4\\Recent Vxa List";
const char kClients[] = "Software\\Korvel\\Orbisk\\Clients";

// Every test leaves the table on its shipped product component.
class SettingsTest : public CKorvelRegistryTest
{
protected:
    // The product name is reset before the base class cleans up. Without the reset, the next test
    // would take its snapshot or do its reads under this test's name.
    void TearDown() override
    {
        SetSettingsProductName(nullptr);
        CKorvelRegistryTest::TearDown();
    }
};

} // namespace

TEST(SettingsTable, ResolvesRowsAndAppendsTheCallersTextsByMode)
{
    // The row decides where the texts go. Row 0 ignores both, row 27 appends the first to the
    // value name ("File" + "3") and ignores the second, row 76 appends the first to the key, and
    // row 87 uses the first for the key and the second for the value name.
    struct tCase
    {
        int id;
        const char* first;
        const char* second;
        int type;
        HKEY root;
        const char* key;
        const char* value;
    } cases[] = {
        {0, nullptr, nullptr, kSettingDword, HKEY_LOCAL_MACHINE, kLumora, "Polyphony"},
        {0, "ignored", "too", kSettingDword, HKEY_LOCAL_MACHINE, kLumora, "Polyphony"},
        {11, nullptr, nullptr, kSettingBinary, HKEY_LOCAL_MACHINE, kLumora, "RouteMap"},
        {13, nullptr, nullptr, kSettingDword, HKEY_LOCAL_MACHINE, "Software\\Korvel\\Hardware\\MIDIPorts",
         "MidiStartStopFlag"},
        {20, nullptr, nullptr, kSettingString, HKEY_CURRENT_USER, kUserSettings, "InstallDirectory"},
        {21, nullptr, nullptr, kSettingString, HKEY_LOCAL_MACHINE, "Software\\Korvel\\Content\\VexaStudio 4",
         "VxaDir"},
        {27, "3", nullptr, kSettingString, HKEY_CURRENT_USER, kRecent, "File3"},
        {27, nullptr, "3", kSettingString, HKEY_CURRENT_USER, kRecent, "File"},
        {37, " 0", nullptr, kSettingString, HKEY_CURRENT_USER,
         "Software\\Korvel\\VexaStudio 4\\Recent Folders", "Folder 0"},
        {43, "Effect.dll", nullptr, kSettingBinary, HKEY_LOCAL_MACHINE,
         "Software\\Korvel\\VexaStudio 4\\Plugins\\Prescan", "Effect.dll"},
        {76, "\\Card1", nullptr, kSettingBinary, HKEY_LOCAL_MACHINE,
         "Software\\Korvel\\Hardware\\Settings\\Card1", "EnableMap"},
        {87, "\\S2", "7", kSettingBinary, HKEY_CURRENT_USER,
         "Software\\Korvel\\VexaStudio 4\\CaptureToDisk\\CaptureSession\\S2", "WavChannel7"},
        {87, "\\S2", nullptr, kSettingBinary, HKEY_CURRENT_USER,
         "Software\\Korvel\\VexaStudio 4\\CaptureToDisk\\CaptureSession\\S2", "WavChannel"},
        {124, nullptr, nullptr, kSettingDword, HKEY_LOCAL_MACHINE,
         "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "~MHz"},
        {127, nullptr, nullptr, kSettingDword, HKEY_CURRENT_USER,
         "Software\\Korvel\\VexaSampler Instrument Designer\\Preferences", "MiddleCOctave"},
        {131, nullptr, nullptr, kSettingDword, HKEY_CURRENT_USER, kUserSettings, "Auto expand stacks"},
        {194, nullptr, nullptr, kSettingString, HKEY_LOCAL_MACHINE,
         "Software\\Korvel\\Content\\Impulses\\Factory Sounds\\VexaPulseVST", "PulseDir"},
        {216, "C", nullptr, kSettingBinary, HKEY_CURRENT_USER, kClients, "C"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.id);
        tLocation loc = Locate(c.id, c.first, c.second);
        EXPECT_EQ(c.type, loc.type);
        EXPECT_EQ(c.root, loc.root);
        EXPECT_EQ(c.key, loc.key);
        EXPECT_EQ(c.value, loc.value);
    }

    // Ids without a row, and texts that would overflow a table field, are refused.
    const std::string longText(kSettingFieldChars, 'x');
    struct tRefused
    {
        int id;
        const char* first;
    } refused[] = {
        {-1, nullptr},          {118}, {123}, {155}, {217}, {218}, {100000}, {27, longText.c_str()},
        {76, longText.c_str()},
    };
    // A refusal has to show in each access path: the location is -1, the write and the delete
    // report false, and the DWORD read hands back the caller's default of 99.
    for (const tRefused& r : refused) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(-1, Locate(r.id, r.first).type);
        EXPECT_FALSE(WriteSettingString(r.id, "x", r.first));
        EXPECT_EQ(99u, ReadSettingDword(r.id, 99, r.first));
        EXPECT_FALSE(DeleteSetting(r.id, r.first));
    }
}

TEST_F(SettingsTest, ReRootingMovesEveryProductKeyButTheSystemInstallFolder)
{
    // Snapshot of the rows under the shipped name. It must be taken before the first
    // SetSettingsProductName, because all later expectations are derived from it.
    std::vector<tLocation> shipped;
    for (int id = 0; id < kSettingCount; ++id)
        shipped.push_back(Locate(id));

    // Builds each expected key from the snapshot, not from the previous name, so errors cannot
    // build up over several changes. For row 21 "Software\\Korvel\\Content\\VexaStudio 4" becomes
    // "Software\\Korvel\\Content\\Instruments\\Abc". Value names and types must not change.
    auto expectRooted = [&](const std::string& product) {
        for (int id = 0; id < kSettingCount; ++id) {
            SCOPED_TRACE(id);
            tLocation now = Locate(id);
            std::string expected = shipped[id].key;
            size_t at = expected.find("VexaStudio 4");
            // Row 20 keeps its key although it contains the product component; row 131 has the
            // same shipped key and does move.
            if (id != 20 && at != std::string::npos)
                expected.replace(at, strlen("VexaStudio 4"), product);
            EXPECT_EQ(expected, now.key);
            EXPECT_EQ(shipped[id].value, now.value);
            EXPECT_EQ(shipped[id].type, now.type);
        }
    };

    ASSERT_TRUE(SetSettingsProductName("Instruments\\Abc"));
    expectRooted("Instruments\\Abc");
    // Literal keys back up the computed ones. Row 170 has no product component, so it stays put.
    EXPECT_EQ("Software\\Korvel\\Content\\Instruments\\Abc", Locate(21).key);
    EXPECT_EQ("Software\\Korvel\\VPulse", Locate(170).key);

    // A second name replaces the first; a name that also occurs elsewhere in the key
    // paths ("Korvel") must not move the component on the next change.
    ASSERT_TRUE(SetSettingsProductName("Instruments\\Def"));
    expectRooted("Instruments\\Def");
    // Row 0 is now "SOFTWARE\\Korvel\\Korvel\\Lumora\\Settings". The following change has to
    // replace the second "Korvel"; a plain search for the current name would hit the first.
    ASSERT_TRUE(SetSettingsProductName("Korvel"));
    expectRooted("Korvel");
    ASSERT_TRUE(SetSettingsProductName("Instruments\\Ghi"));
    expectRooted("Instruments\\Ghi");

    // Too long for a key path: refused whole, the table stays as it was.
    EXPECT_FALSE(SetSettingsProductName(std::string(100, 'n').c_str()));
    // Going through all rows again shows that the refusal did not leave some of them renamed.
    expectRooted("Instruments\\Ghi");

    ASSERT_TRUE(SetSettingsProductName(nullptr));
    expectRooted("VexaStudio 4");
}

TEST_F(SettingsTest, ReRootedRowsReadAndWriteTheInstrumentsOwnKeys)
{
    // Both values are stored under the shipped name, to be looked for again after the change.
    WriteSettingDword(SettingId::Polyphony, 48);
    WriteSettingString(SettingId::InstallDirectory20, "C:\\System");

    ASSERT_TRUE(SetSettingsProductName("Instruments\\Abc"));
    // Re-rooting changes where a row points and copies no data, so the 48 is out of sight here and
    // the default comes back.
    EXPECT_EQ(64u, ReadSettingDword(SettingId::Polyphony, 64));
    EXPECT_TRUE(WriteSettingDword(SettingId::Polyphony, 96));
    EXPECT_EQ(96u, RegReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvel\\Instruments\\Abc\\Lumora\\Settings",
                                "Polyphony", 0));
    // Row 19 now names the instrument's folder, row 20 still the system's.
    char path[MAX_PATH] = "";
    DWORD size = sizeof(path);
    EXPECT_FALSE(ReadSetting(SettingId::InstallDirectory19, path, &size));
    // The size goes in as capacity and comes out as a result, so it is set again after the failed
    // read.
    size = sizeof(path);
    EXPECT_TRUE(ReadSetting(SettingId::InstallDirectory20, path, &size));
    EXPECT_STREQ("C:\\System", path);

    SetSettingsProductName(nullptr);
    // The 48 is still there, untouched by the 96 written under the other name.
    EXPECT_EQ(48u, ReadSettingDword(SettingId::Polyphony, 64));
}

TEST_F(SettingsTest, DwordRows)
{
    EXPECT_EQ(64u, ReadSettingDword(SettingId::Polyphony, 64));
    EXPECT_TRUE(WriteSettingDword(SettingId::Polyphony, 200));
    EXPECT_EQ(200u, ReadSettingDword(SettingId::Polyphony, 64));

    DWORD type = 0;
    std::vector<BYTE> raw;
    ASSERT_TRUE(RawRead(HKEY_LOCAL_MACHINE, kLumora, "Polyphony", &type, &raw));
    EXPECT_EQ(DWORD(REG_DWORD), type);
    EXPECT_EQ(4u, raw.size());

    // A size other than 4 is corrected and the read fails with the buffer untouched.
    BYTE buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The buffer really has 8 bytes, so the refusal comes from the row's type and not from a lack
    // of room.
    DWORD size = 8;
    EXPECT_FALSE(ReadSetting(SettingId::Polyphony, buffer, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(1, buffer[0]);

    // A missing value leaves the buffer untouched.
    DWORD value = 0x5555;
    size = 4;
    EXPECT_FALSE(ReadSetting(SettingId::PolyphonyRoof, &value, &size));
    EXPECT_EQ(0x5555u, value);

    // Rows that share one value (113 and 114) see each other's writes.
    WriteSettingDword(SettingId::Mask3DNOW113, 1);
    EXPECT_EQ(1u, ReadSettingDword(SettingId::Mask3DNOW114, 0));
    EXPECT_TRUE(DeleteSetting(SettingId::Mask3DNOW114));
    EXPECT_EQ(7u, ReadSettingDword(SettingId::Mask3DNOW113, 7));
    EXPECT_TRUE(DeleteSetting(SettingId::Mask3DNOW114)); // already gone: still fine
}

TEST_F(SettingsTest, BinaryRows)
{
    BYTE config[136];
    // The product wraps at 256 (37 * 7 = 259 is stored as 3), but as 7 is odd no byte repeats
    // within the 136. A shifted or shortened copy would therefore show.
    for (int i = 0; i < 136; ++i)
        config[i] = BYTE(i * 7);
    EXPECT_TRUE(WriteSetting(SettingId::PerformanceConfiguration, config, sizeof(config)));

    BYTE back[136] = {};
    DWORD size = sizeof(back);
    EXPECT_TRUE(ReadSetting(SettingId::PerformanceConfiguration, back, &size));
    EXPECT_EQ(0, memcmp(config, back, sizeof(config)));

    // A shorter stored value reports its own size.
    const RECT rect = {1, 2, 3, 4};
    EXPECT_TRUE(WriteSetting(SettingId::LoaderWndPos, &rect, sizeof(rect)));
    // The capacity goes back to 136 while the stored RECT has 16 bytes, so the size that comes out
    // must be the value's and not the buffer's.
    size = sizeof(back);
    EXPECT_TRUE(ReadSetting(SettingId::LoaderWndPos, back, &size));
    EXPECT_EQ(DWORD(sizeof(rect)), size);
    EXPECT_EQ(0, memcmp(&rect, back, sizeof(rect)));

    // Larger than the buffer: fails and leaves the buffer as it was.
    BYTE small[100];
    memset(small, 0xEE, sizeof(small));
    // 100 bytes are offered for a stored value of 136. The first and last bytes are checked to
    // catch a partial copy.
    size = sizeof(small);
    EXPECT_FALSE(ReadSetting(SettingId::PerformanceConfiguration, small, &size));
    EXPECT_EQ(0xEE, small[0]);
    EXPECT_EQ(0xEE, small[99]);

    // The browser's client letter: a 4-byte binary value named by the letter.
    const DWORD handle = 0x00012345;
    EXPECT_TRUE(WriteSetting(SettingId::OrbiskClient, &handle, sizeof(handle), "C"));
    DWORD type = 0;
    std::vector<BYTE> raw;
    ASSERT_TRUE(RawRead(HKEY_CURRENT_USER, kClients, "C", &type, &raw));
    // The stored type follows the row, not the size: four bytes still go in as REG_BINARY.
    EXPECT_EQ(DWORD(REG_BINARY), type);
    ASSERT_EQ(4u, raw.size());
    EXPECT_EQ(0, memcmp(&handle, raw.data(), 4));

    // A failed key creation is reported with its status.
    EXPECT_EQ(ERROR_SUCCESS, RegWriteBinary(HKEY_CURRENT_USER, kClients, "D", &handle, 4));
    EXPECT_NE(ERROR_SUCCESS,
              RegWriteBinary(reinterpret_cast<HKEY>(uintptr_t(0x1234)), "Key", "D", &handle, 4));
}

TEST_F(SettingsTest, StringRows)
{
    // Row 27 with "3" is the value File3; without a text it is "File".
    EXPECT_TRUE(WriteSettingString(SettingId::RecentVxaFile, "C:\\a.vxa", "3"));
    EXPECT_TRUE(WriteSettingString(SettingId::RecentVxaFile, "C:\\plain.vxa"));
    DWORD type = 0;
    std::vector<BYTE> raw;
    ASSERT_TRUE(RawRead(HKEY_CURRENT_USER, kRecent, "File3", &type, &raw));
    EXPECT_EQ(DWORD(REG_SZ), type);
    // NOLINTNEXTLINE(bugprone-string-constructor): the value's bytes include its terminating zero
    EXPECT_EQ(std::string("C:\\a.vxa", 9), std::string(raw.begin(), raw.end()));
    ASSERT_TRUE(RawRead(HKEY_CURRENT_USER, kRecent, "File", &type, &raw));

    char text[64] = "";
    DWORD size = sizeof(text);
    EXPECT_TRUE(ReadSetting(SettingId::RecentVxaFile, text, &size, "3"));
    EXPECT_STREQ("C:\\a.vxa", text);
    // Eight characters and the zero: a successful string read counts the terminator.
    EXPECT_EQ(9u, size);

    // Stored longer than the buffer: the buffer keeps its text, the size tells what
    // the value needs, and the read counts as done.
    char small[6] = "old";
    size = sizeof(small);
    // True does not prove that the text was copied. A caller has to compare the returned size with
    // its capacity, here 9 against 6.
    EXPECT_TRUE(ReadSetting(SettingId::RecentVxaFile, small, &size, "3"));
    EXPECT_STREQ("old", small);
    EXPECT_EQ(9u, size);

    // Missing value or key: the buffer's own text stays as the default.
    strcpy(text, "dflt");
    size = sizeof(text);
    EXPECT_FALSE(ReadSetting(SettingId::RecentVxaFile, text, &size, "4"));
    EXPECT_STREQ("dflt", text);
    // For a default the size is the text length without the zero, so "dflt" gives 4 where a stored
    // text of that length would give 5.
    EXPECT_EQ(4u, size);
    size = sizeof(text);
    EXPECT_FALSE(ReadSetting(SettingId::VxaDir21, text, &size));
    EXPECT_STREQ("dflt", text);
    EXPECT_EQ(4u, size);

    // A null text through WriteSetting deletes; WriteSettingString refuses it.
    EXPECT_FALSE(WriteSettingString(SettingId::RecentVxaFile, nullptr, "3"));
    EXPECT_TRUE(RawRead(HKEY_CURRENT_USER, kRecent, "File3", &type, &raw));
    EXPECT_TRUE(WriteSetting(SettingId::RecentVxaFile, nullptr, 0, "3"));
    EXPECT_FALSE(RawRead(HKEY_CURRENT_USER, kRecent, "File3", &type, &raw));
    EXPECT_TRUE(WriteSetting(SettingId::RecentVxaFile, nullptr, 0, "3"));
}

TEST_F(SettingsTest, StringsStoredWithoutTheirZeroAreTerminatedWithinTheBuffer)
{
    RawWrite(HKEY_CURRENT_USER, kUserSettings, "Help file", REG_SZ, "abcd", 4);

    // One byte more than the size passed in. The 'Z' at index 8 shows whether the added zero was
    // written past the stated capacity.
    char buffer[9];
    memset(buffer, 'Z', sizeof(buffer));
    buffer[0] = '\0';
    DWORD size = 8;
    EXPECT_TRUE(ReadSetting(SettingId::HelpFile, buffer, &size));
    EXPECT_STREQ("abcd", buffer);
    EXPECT_EQ('Z', buffer[8]);

    // Exactly as long as the buffer: no room for the zero, so it does not fit.
    memset(buffer, 'Z', sizeof(buffer));
    strcpy(buffer, "xy");
    // The four stored characters need five bytes with their zero, so a capacity of 4 keeps "xy"
    // and reports 5.
    size = 4;
    EXPECT_TRUE(ReadSetting(SettingId::HelpFile, buffer, &size));
    EXPECT_STREQ("xy", buffer);
    EXPECT_EQ(5u, size);

    // A default text that fills the buffer without a zero is cut to fit.
    char full[4] = {'q', 'q', 'q', 'q'};
    size = sizeof(full);
    // The same array serves as default and as output, and it has no zero, so only the size bounds
    // its length. Three characters remain and the last byte becomes the terminator. The result 1
    // means that the default was used.
    EXPECT_EQ(1, RegReadString(HKEY_CURRENT_USER, "Software\\Korvel\\Missing", "v", full, full, &size));
    EXPECT_EQ(3u, size);
    EXPECT_STREQ("qqq", full);
    size = sizeof(full);
    // A null default counts as an empty text, which also clears what the buffer held.
    EXPECT_EQ(1, RegReadString(HKEY_CURRENT_USER, "Software\\Korvel\\Missing", "v", nullptr, full, &size));
    EXPECT_STREQ("", full);
    EXPECT_EQ(0u, size);
}

TEST_F(SettingsTest, RegistryHelpersOnExplicitKeys)
{
    const char key[] = "Software\\Korvel\\Test";
    EXPECT_EQ(7u, RegReadValue(HKEY_CURRENT_USER, key, "n", 7));
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, key, "n"));
    EXPECT_TRUE(RegWriteDword(HKEY_CURRENT_USER, key, "n", 42));
    EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, key, "n"));
    EXPECT_EQ(42u, RegReadValue(HKEY_CURRENT_USER, key, "n", 7));

    // A value too large for 32 bits is no DWORD.
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RawWrite(HKEY_CURRENT_USER, key, "big", REG_BINARY, eight, 8);
    EXPECT_EQ(7u, RegReadValue(HKEY_CURRENT_USER, key, "big", 7));
    // False here does not mean that the value is absent: it is stored, but does not fit a DWORD.
    // RegReadValueEx with the matching size still reads it.
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, key, "big"));
    BYTE back[8] = {};
    EXPECT_TRUE(RegReadValueEx(HKEY_CURRENT_USER, key, "big", back, 8));
    EXPECT_EQ(0, memcmp(eight, back, 8));

    EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, "s", "hello"));
    char text[16] = "";
    DWORD size = sizeof(text);
    // Zero means that the stored text was read, the reverse of the helpers that return true for
    // success.
    EXPECT_EQ(0, RegReadString(HKEY_CURRENT_USER, key, "s", "d", text, &size));
    EXPECT_STREQ("hello", text);
    EXPECT_EQ(6u, size);
    // After a null text the value no longer reads back, so the default "d" is used. Its size is 1,
    // without a zero, against 6 for the stored "hello" with one.
    EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, "s", nullptr));
    size = sizeof(text);
    EXPECT_NE(0, RegReadString(HKEY_CURRENT_USER, key, "s", "d", text, &size));
    EXPECT_STREQ("d", text);
    EXPECT_EQ(1u, size);
}

} // namespace settings_tests
