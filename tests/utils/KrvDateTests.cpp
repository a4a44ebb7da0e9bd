// Date stamps: the packed form, the ordering and the one-step increment.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/RegistryFixture.h"
#include "utils/KrvDate.h"
#include "utils/Settings.h"

namespace {

// The day of the week is taken as given, not worked out from the date, so it is 0 unless a test
// passes one.
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms = 0,
                WORD dayOfWeek = 0)
{
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = month;
    t.wDayOfWeek = dayOfWeek;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

CKRVDate Date(const SYSTEMTIME& t)
{
    CKRVDate date;
    date.SetTime(t);
    return date;
}

// Compares all eight fields, the day of the week included, which makes it stricter than Compare.
// SYSTEMTIME is eight WORDs with no padding, so the bytes can be compared directly.
bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

// The stamp as the system's date and time pictures give it, for calendar dates.
DWORD StampFromPictures(const SYSTEMTIME& t)
{
    // The buffers start zeroed because the system refuses a date such as 31 February and writes no
    // text, which would then read as 0.
    char text[6][16] = {};
    GetDateFormatA(LOCALE_SYSTEM_DEFAULT, 0, &t, "yy", text[0], 16);
    GetDateFormatA(LOCALE_SYSTEM_DEFAULT, 0, &t, "MM", text[1], 16);
    GetDateFormatA(LOCALE_SYSTEM_DEFAULT, 0, &t, "dd", text[2], 16);
    GetTimeFormatA(LOCALE_SYSTEM_DEFAULT, 0, &t, "HH", text[3], 16);
    GetTimeFormatA(LOCALE_SYSTEM_DEFAULT, 0, &t, "mm", text[4], 16);
    GetTimeFormatA(LOCALE_SYSTEM_DEFAULT, 0, &t, "ss", text[5], 16);
    // The two year digits are read as hexadecimal, so 2010 gives 0x10, not 10. The other fields
    // are plain binary, and the seconds are divided by 4 to fit four bits: 59 becomes 14.
    DWORD year = strtoul(text[0], nullptr, 16);
    return (year << 24) | (atoi(text[1]) << 20) | (atoi(text[2]) << 15) | (atoi(text[3]) << 10) |
           (atoi(text[4]) << 4) | (atoi(text[5]) / 4);
}

} // namespace

TEST(KrvDate, StartsAtZero)
{
    CKRVDate date;
    SYSTEMTIME t;
    // Filled with a non-zero pattern so that a field GetTime fails to write shows up as a
    // difference.
    memset(&t, 0xAB, sizeof(t));
    date.GetTime(&t);
    EXPECT_TRUE(Same(SYSTEMTIME{}, t));
}

TEST(KrvDate, PackedStamp)
{
    // Worked through for the first case: 07 in the top byte, month 5 << 20, day 17 << 15, hour 13
    // << 10, minute 45 << 4 and 38 / 4 = 9 add up to 0x0758B6D9. The century is dropped, so the
    // 1999 stamp is larger than the 2010 one and stamps don't sort by date across it.
    struct
    {
        SYSTEMTIME time;
        DWORD stamp;
    } cases[] = {
        {Time(2007, 5, 17, 13, 45, 38), 0x0758B6D9},
        {Time(2010, 12, 31, 23, 59, 59, 999), 0x10CFDFBE},
        {Time(1999, 1, 1, 0, 0, 3), 0x99108000},
        {Time(2000, 2, 31, 0, 0, 0), 0x002F8000}, // a date only Bump makes
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.stamp, Date(c.time).GetPackedStamp()) << std::hex << c.stamp;

    // Calendar dates pack as the system's date and time pictures read them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(StampFromPictures(cases[i].time), Date(cases[i].time).GetPackedStamp());
    CKRVDate now;
    now.SetToLocalTime();
    SYSTEMTIME t;
    // The expected stamp is built from the time read back, not from a second look at the clock, so
    // a tick in between can't fail the test.
    now.GetTime(&t);
    EXPECT_EQ(StampFromPictures(t), now.GetPackedStamp());
}

TEST(KrvDate, CompareGoesFromTheYearDownAndIgnoresTheDayOfWeek)
{
    SYSTEMTIME base = Time(2008, 6, 15, 12, 30, 30, 500, 0);
    EXPECT_EQ(0, Date(base).Compare(Date(Time(2008, 6, 15, 12, 30, 30, 500, 4))));

    // One field later at a time, with every lower field smaller.
    SYSTEMTIME later[] = {
        Time(2009, 1, 1, 0, 0, 0, 0),       Time(2008, 7, 1, 0, 0, 0, 0),    Time(2008, 6, 16, 0, 0, 0, 0),
        Time(2008, 6, 15, 13, 0, 0, 0),     Time(2008, 6, 15, 12, 31, 0, 0), Time(2008, 6, 15, 12, 30, 31, 0),
        Time(2008, 6, 15, 12, 30, 30, 501),
    };
    // Checked both ways round; the smaller lower fields catch a comparison that lets a low field
    // outweigh a higher one.
    for (const auto& t : later) {
        EXPECT_EQ(1, Date(t).Compare(Date(base)));
        EXPECT_EQ(-1, Date(base).Compare(Date(t)));
    }
}

TEST(KrvDate, BumpRaisesTheLowestFieldBelowItsLimit)
{
    struct
    {
        SYSTEMTIME before;
        SYSTEMTIME after;
    } cases[] = {
        {Time(2007, 5, 17, 13, 45, 38, 500), Time(2007, 5, 17, 13, 45, 38, 501)},
        {Time(2007, 5, 17, 13, 45, 38, 999), Time(2007, 5, 17, 13, 45, 39, 999)},
        {Time(2007, 5, 17, 13, 59, 59, 999), Time(2007, 5, 17, 14, 59, 59, 999)},
        {Time(2007, 1, 31, 23, 59, 59, 999), Time(2007, 2, 31, 23, 59, 59, 999)},
        {Time(2007, 12, 31, 23, 59, 59, 999), Time(2008, 12, 31, 23, 59, 59, 999)},
        {Time(2008, 2, 28, 23, 59, 59, 999), Time(2008, 3, 28, 23, 59, 59, 999)}, // no leap day
        {Time(2007, 4, 29, 23, 59, 59, 999), Time(2007, 4, 30, 23, 59, 59, 999)},
        {Time(2007, 2, 31, 23, 59, 59, 999), Time(2007, 3, 31, 23, 59, 59, 999)},
    };
    for (const auto& c : cases) {
        CKRVDate date = Date(c.before);
        date.Bump();
        SYSTEMTIME t;
        date.GetTime(&t);
        EXPECT_TRUE(Same(c.after, t)) << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":"
                                      << t.wMinute << ":" << t.wSecond;
        // Even a result that is no calendar date, such as 31 February, must compare as later than
        // the time it came from.
        EXPECT_EQ(1, date.Compare(Date(c.before)));
    }
}

class KrvDateSettingTest : public CKorvelRegistryTest
{};

TEST_F(KrvDateSettingTest, LoadsA16ByteSettingAndKeepsTheTimeOnFailure)
{
    // Every field set here is non-zero and different, so a failed load that clears or partly
    // overwrites the date is noticed.
    SYSTEMTIME kept = Time(2001, 2, 3, 4, 5, 6, 7);
    CKRVDate date = Date(kept);
    EXPECT_FALSE(date.LoadSetting(162)); // not stored yet
    EXPECT_FALSE(date.LoadSetting(0));   // a DWORD row
    EXPECT_FALSE(date.LoadSetting(5000));
    SYSTEMTIME t;
    date.GetTime(&t);
    EXPECT_TRUE(Same(kept, t));

    SYSTEMTIME stored = Time(2009, 10, 11, 12, 13, 14, 15, 3);
    // Must come after the failing loads above, the first of which relies on setting 162 being
    // absent.
    ASSERT_TRUE(WriteSetting(162, &stored, sizeof(stored)));
    EXPECT_TRUE(date.LoadSetting(162));
    date.GetTime(&t);
    EXPECT_TRUE(Same(stored, t));
}
