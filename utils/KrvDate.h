// A date stamp over a Windows SYSTEMTIME, with a packed 32-bit form, an ordering and
// a one-step increment that makes a stamp later than any it was compared with.
#pragma once

#include <windows.h>

class CKRVDate
{
public:
    CKRVDate();
    virtual ~CKRVDate();

    void SetToSystemTime(); // current UTC time
    void SetToLocalTime();  // current local time
    void SetTime(const SYSTEMTIME& time);
    // Reads the time from a 16-byte binary setting; on failure the time is unchanged.
    BOOL LoadSetting(int settingId);
    void GetTime(SYSTEMTIME* out) const;

    // Bits 31-24 two-digit year in BCD, 23-20 month, 19-15 day, 14-10 hour, 9-4 minute,
    // 3-0 second / 4.
    DWORD GetPackedStamp() const;
    // 1 when this stamp is later than other, -1 when earlier, 0 when equal. The day of
    // the week takes no part.
    int Compare(const CKRVDate& other) const;
    // Makes the stamp later by one step: the lowest field below its limit grows by one,
    // the fields under it keep their values (so the date may be one no calendar has).
    void Bump();

private:
    SYSTEMTIME m_time;
};
