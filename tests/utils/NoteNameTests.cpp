/*
 * Checks the conversion between note numbers 0 to 127 and names such as "C#3", in both directions.
 * The first two tests pass the octave offset outright; the fixture tests pass -1 or read the
 * setting, so their results depend on the middle C octave they write to the registry. An offset is
 * the octave number that note 60 gets.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/RegistryFixture.h"
#include "utils/NoteNames.h"
#include "utils/Settings.h"

// The octave is note / 12 + offset - 5, and the remainder picks the letter. Note 70 with offset 3
// gives 5 + 3 - 5 = 3 and remainder 10, so "A#3".
TEST(NoteNames, FormatsNotesWithTheGivenOctaveOffset)
{
    struct tCase
    {
        int note;
        int offset;
        const char* name;
    } cases[] = {
        {60, 3, "C3"},   {61, 3, "C#3"},   {0, 3, "C-2"},   {127, 3, "G8"}, {1, 3, "C#-2"},
        {70, 3, "A#3"},  {71, 3, "B3"},    {66, 3, "F#3"},  {60, 5, "C5"},  {0, 4, "C-1"},
        {127, 5, "G10"}, {121, 5, "C#10"}, {13, 1, "C#-3"}, {11, 0, "B-5"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[8] = "garbage";
        EXPECT_TRUE(FormatNoteName(c.note, buffer, sizeof(buffer), c.offset));
        EXPECT_STREQ(c.name, buffer);
        // And back again.
        EXPECT_EQ(c.note, ParseNoteName(buffer, c.offset));
    }

    char buffer[8] = "garbage";
    EXPECT_FALSE(FormatNoteName(128, buffer, sizeof(buffer), 3));
    EXPECT_STREQ("*", buffer);
    strcpy(buffer, "garbage");
    EXPECT_FALSE(FormatNoteName(-1, buffer, sizeof(buffer), 3));
    EXPECT_STREQ("*", buffer);
    // Octaves that need more than "-9" or "10" have no name.
    strcpy(buffer, "garbage");
    // Note 127 would land in octave 10 + 6 - 5 = 11, and note 0 with offset -5 below in octave
    // -10.
    EXPECT_FALSE(FormatNoteName(127, buffer, sizeof(buffer), 6));
    EXPECT_STREQ("*", buffer);
    strcpy(buffer, "garbage");
    EXPECT_FALSE(FormatNoteName(0, buffer, sizeof(buffer), -5));
    EXPECT_STREQ("*", buffer);
    // Too small a buffer: nothing written.
    char small[4] = {'x', 'x', 'x', 'x'};
    // Four bytes would hold "C3", but the size is refused whatever the note, as names like "C#-3"
    // need five with the terminator.
    EXPECT_FALSE(FormatNoteName(60, small, sizeof(small), 3));
    EXPECT_EQ('x', small[0]);
    EXPECT_FALSE(FormatNoteName(60, nullptr, 8, 3));
}

// Letter case and outer spaces don't matter, and a sharp may carry into the next octave: "B#3" is
// 71 + 1 = 72. Names outside 0 to 127 are refused: with offset 3, "G#8" would be 128 and "C-3"
// would be -12.
TEST(NoteNames, ParsesNamesAndRefusesWhatIsNoNote)
{
    struct tCase
    {
        const char* text;
        int offset;
        int note;
    } cases[] = {
        {"c#3", 3, 61}, {"C3", 3, 60},  {"C-2", 3, 0},   {"G8", 3, 127},  {" a 3 ", 3, 69}, {"C10", 5, 120},
        {"B#3", 3, 72}, {"C1", 3, 36},  {"C-1", 3, 12},  {"D#-1", 3, 15}, {"H3", 3, -1},    {"C", 3, -1},
        {"Cb3", 3, -1}, {"C11", 3, -1}, {"C-10", 3, -1}, {"G#8", 3, -1},  {"C-3", 3, -1},   {"#3", 3, -1},
        {"C#", 3, -1},  {"", 3, -1},    {"3C", 3, -1},   {"C1x", 3, -1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.note, ParseNoteName(c.text, c.offset));
    }
    EXPECT_EQ(-1, ParseNoteName(nullptr, 3));
}

class NoteNameSettingTest : public CKorvelRegistryTest
{};

TEST_F(NoteNameSettingTest, AnOffsetOfMinusOneFollowsTheUsersMiddleCOctave)
{
    char buffer[8];
    ASSERT_TRUE(FormatNoteName(60, buffer, sizeof(buffer), -1));
    EXPECT_STREQ("C3", buffer);
    EXPECT_EQ(60, ParseNoteName("C3", -1));

    WriteSettingDword(SettingId::MiddleCOctave, 4);
    ASSERT_TRUE(FormatNoteName(60, buffer, sizeof(buffer), -1));
    EXPECT_STREQ("C4", buffer);
    EXPECT_EQ(60, ParseNoteName("C4", -1));

    // A nonsense value in the registry names nothing rather than garbage.
    WriteSettingDword(SettingId::MiddleCOctave, 0x7FFFFFFF);
    EXPECT_FALSE(FormatNoteName(60, buffer, sizeof(buffer), -1));
    EXPECT_EQ(-1, ParseNoteName("C4", -1));
}

// The base is held between 3 and 5, so 0 gives 3 and 9 gives 5. The value 0xFFFFFFFF gives 3, so
// it does not count as a large number.
TEST_F(NoteNameSettingTest, KeyboardsNumberMiddleCByTheSameSettingInThreeSteps)
{
    EXPECT_EQ(3, ReadMiddleCOctave()) << "unset";
    struct Case
    {
        DWORD setting;
        int base;
    };
    const Case cases[] = {{0, 3}, {3, 3}, {4, 4}, {5, 5}, {9, 5}, {0xFFFFFFFF, 3}};
    for (const Case& c : cases) {
        WriteSettingDword(SettingId::MiddleCOctave, c.setting);
        EXPECT_EQ(c.base, KeyboardOctaveBase(ReadMiddleCOctave())) << c.setting;
    }
}
