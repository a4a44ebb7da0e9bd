// The controller table's rows and names (with the slips kept as they always read), the
// value texts of the strips' value fields and the MIDI a slider sends.
#include <gtest/gtest.h>

#include <string>

#include "ui/window/rack/ControllerTable.h"

// Checks the controller table through sampled rows, then the two things derived from a row number
// and a value: the text a value field shows and the messages a slider sends. The row number ties
// these together, since the table lookup, the formatter and the send planner each take it as their
// key. The tests share no state and can run in any order.
TEST(ControllerTable, RowsCarryTheirMessageRangeDefaultAndNames)
{
    struct tCase
    {
        int row;
        uint32_t flags;
        uint32_t status;
        int minimum, maximum, def;
        const char* shortName;
        const char* longName;
    };
    // The low byte of a status is the MIDI status for channel 0 and the next byte the controller
    // number: row 11 has 0x0BB0, controller 0x0B under 0xB0. Rows 121 and 122 both carry 0x06B0,
    // so a status alone does not identify a row.
    const tCase cases[] = {
        {0, 3, 0x00B0, 0, 127, 0, "Bank", "0 Bank Select"},
        {3, 3, 0x03B0, 0, 127, 0, "Undef 4", "3 Undefined"},
        {5, 3, 0x05B0, 0, 127, 64, "PortTime", "5 Portamento Time"},
        {7, 3, 0x07B0, 0, 127, 90, "Volume", "7 Channel Volume"},
        {10, 3, 0x0AB0, 0, 127, 64, "Pan", "10 Pan"},
        {11, 3, 0x0BB0, 0, 127, 127, "Expres", "11 Expression Control"},
        {13, 3, 0x0DB0, 0, 127, 120, "EC 2", "13 Effect Control 2"},
        {19, 3, 0x13B0, 0, 127, 0, "GPC 4", "19 GPC 4"},
        {28, 3, 0x1CB0, 0, 127, 0, "Undef 28", "28 Undefined"},
        {29, 3, 0x1DB0, 0, 127, 0, "Undef 28", "29 Undefined"},
        {31, 3, 0x1FB0, 0, 127, 0, "Undef 30", "31 Undefined"},
        {63, 3, 0x3FB0, 0, 127, 0, "LSB 31", "63 LSB for Values 31"},
        {68, 3, 0x44B0, 0, 127, 0, "Legato Ft", "68 Legato Foot Switch"},
        {79, 3, 0x4FB0, 0, 127, 0, "SC 10", "79 Sound Controller 10"},
        {83, 3, 0x53B0, 0, 127, 120, "GPC 8", "83 GPC 8"},
        {85, 3, 0x55B0, 0, 127, 0, "Undef 86", "85 Undefined"},
        {90, 3, 0x5AB0, 0, 127, 0, "Undef 91", "90 Undefined"},
        {93, 3, 0x5DB0, 0, 127, 0, "FX 3", "93 Effects 3 Depth"},
        {95, 3, 0x5FB0, 0, 127, 120, "FX 5", "95 Effects 5 Depth"},
        {99, 3, 0x63B0, 0, 127, 0, "NRP MSP", "99 Non Registered Parameter MSB"},
        {119, 3, 0x77B0, 0, 127, 0, "Undef 119", "119 Undefined"},
        {120, 3, 0x00C0, 0, 127, 0, "ProgCh", "Program Change"},
        {121, 1, 0x06B0, 0, 127, 64, "Tune", "Fine Tune (Cents)"},
        {122, 1, 0x06B0, 52, 76, 64, "Coarse", "Coarse Tune (Semitones)"},
        {123, 4, 0x06E0, 0, 16383, 8191, "Pitch", "Pitch Wheel"},
    };
    for (const tCase& c : cases) {
        const tControllerRow* row = GetControllerRow(c.row);
        // Stops the test here, because the checks below dereference the row.
        ASSERT_NE(nullptr, row) << c.row;
        EXPECT_EQ(c.flags, row->flags) << c.row;
        EXPECT_EQ(c.status, row->status) << c.row;
        EXPECT_EQ(c.minimum, row->minimum) << c.row;
        EXPECT_EQ(c.maximum, row->maximum) << c.row;
        EXPECT_EQ(c.def, row->defaultValue) << c.row;
        EXPECT_STREQ(c.shortName, row->shortName) << c.row;
        EXPECT_STREQ(c.longName, row->longName) << c.row;
    }
    // Valid rows run from 0 to 123; the neighbours on both sides give null.
    EXPECT_EQ(nullptr, GetControllerRow(-1));
    EXPECT_EQ(nullptr, GetControllerRow(124));
    // Every row has both names, and the menus offer exactly the rows a slider may take.
    for (int r = 0; r < kControllerRowCount; ++r) {
        EXPECT_NE('\0', GetControllerRow(r)->shortName[0]) << r;
        EXPECT_EQ(IsOfferedControllerRow(r), (GetControllerRow(r)->flags & kControllerRowOffered) != 0) << r;
    }
}

TEST(ControllerTable, ValuesReadAsTheValueFieldsShowThem)
{
    struct tCase
    {
        int row;
        int value;
        const char* text;
    };
    // Pan and coarse tune count from 64. Fine tune spreads 0 to 127 over -100 to +100: the samples
    // fit value * 200 / 127 - 100 with the fraction dropped last, so 62 gives -2.36 and reads
    // "-002", and 64 gives 0.79 and reads "0".
    const tCase cases[] = {
        {10, 0, "L64"},     {10, 63, "L1"},   {10, 64, "C"},     {10, 65, "R1"},        {10, 127, "R63"},
        {121, 0, "-100"},   {121, 1, "-098"}, {121, 62, "-002"}, {121, 64, "0"},        {121, 65, "+002"},
        {121, 127, "+100"}, {122, 52, "-12"}, {122, 63, "-1"},   {122, 64, "0"},        {122, 65, "+01"},
        {122, 76, "+12"},   {7, 127, "127"},  {120, 5, "5"},     {123, 16383, "16383"},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.text, FormatControllerValue(c.value, c.row)) << c.row << " " << c.value;
}

TEST(ControllerTable, SendsProgramChangesRegisteredParametersAndControlChanges)
{
    // Joins the planned messages in send order, so one string comparison covers their count,
    // order, channel and data. A plan with no messages gives an empty string.
    const auto messages = [](int row, int value, int channel) {
        const tControllerSend send = PlanControllerSend(row, value, channel);
        std::string text;
        for (int i = 0; i < send.count; ++i) {
            char one[16];
            std::snprintf(one, sizeof(one), "%02X %d %d;", send.status[i], send.data1[i], send.data2[i]);
            text += one;
        }
        return text;
    };
    EXPECT_EQ("C3 17 0;", messages(120, 17, 3));
    // Controllers 100 and 101 select the registered parameter that controller 6 then sets, so they
    // must go first.
    EXPECT_EQ("B0 100 1;B0 101 0;B0 6 70;", messages(121, 70, 0));
    EXPECT_EQ("BF 100 2;BF 101 0;BF 6 76;", messages(122, 76, 15));
    // Values outside the row's range are clamped: 300 is sent as 127, and -4 below as 0.
    EXPECT_EQ("B2 7 127;", messages(7, 300, 2));
    EXPECT_EQ("B2 10 0;", messages(10, -4, 2));
    // The pitch row sends nothing here even though it has a status, just like a row number outside
    // the table.
    EXPECT_EQ("", messages(123, 64, 0));
    EXPECT_EQ("", messages(-1, 64, 0));
    EXPECT_EQ(1, StackMemberParameterOfRow(7));
    EXPECT_EQ(2, StackMemberParameterOfRow(10));
    EXPECT_EQ(3, StackMemberParameterOfRow(121));
    EXPECT_EQ(5, StackMemberParameterOfRow(122));
    // Zero means the row has no stack member parameter.
    EXPECT_EQ(0, StackMemberParameterOfRow(1));
}
