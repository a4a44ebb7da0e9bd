#include "utils/KrvDate.h"

#include "utils/Settings.h"

static_assert(sizeof(SYSTEMTIME) == 16, "a stored stamp is 16 bytes");

CKRVDate::CKRVDate() : m_time{} {}

CKRVDate::~CKRVDate() = default;

void CKRVDate::SetToSystemTime()
{
    GetSystemTime(&m_time);
}

void CKRVDate::SetToLocalTime()
{
    GetLocalTime(&m_time);
}

void CKRVDate::SetTime(const SYSTEMTIME& time)
{
    m_time = time;
}

BOOL CKRVDate::LoadSetting(int settingId)
{
    SYSTEMTIME stored = {};
    DWORD size = sizeof(stored);
    if (!ReadSetting(settingId, &stored, &size))
        return FALSE;
    m_time = stored;
    return TRUE;
}

void CKRVDate::GetTime(SYSTEMTIME* out) const
{
    if (out != nullptr)
        *out = m_time;
}

DWORD CKRVDate::GetPackedStamp() const
{
    // The fields are taken straight from the time, as the two-digit year, month, day,
    // 24-hour, minute and second pictures of the date and time formats give them; this
    // also packs stamps that Bump made and no calendar accepts. Each field is masked to
    // its width so that a damaged stored stamp cannot spill into its neighbours.
    DWORD year = m_time.wYear % 100;
    DWORD bcdYear = ((year / 10) << 4) | (year % 10);
    return (bcdYear << 24) | ((m_time.wMonth & 0xFu) << 20) | ((m_time.wDay & 0x1Fu) << 15) |
           ((m_time.wHour & 0x1Fu) << 10) | ((m_time.wMinute & 0x3Fu) << 4) | ((m_time.wSecond / 4u) & 0xFu);
}

int CKRVDate::Compare(const CKRVDate& other) const
{
    const WORD mine[] = {m_time.wYear,   m_time.wMonth,  m_time.wDay,         m_time.wHour,
                         m_time.wMinute, m_time.wSecond, m_time.wMilliseconds};
    const WORD theirs[] = {other.m_time.wYear,        other.m_time.wMonth,  other.m_time.wDay,
                           other.m_time.wHour,        other.m_time.wMinute, other.m_time.wSecond,
                           other.m_time.wMilliseconds};
    for (size_t i = 0; i < sizeof(mine) / sizeof(mine[0]); ++i) {
        if (mine[i] != theirs[i])
            return mine[i] > theirs[i] ? 1 : -1;
    }
    return 0;
}

void CKRVDate::Bump()
{
    // No leap days: a stamp only has to become later, not to stay a calendar date.
    static const WORD kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    WORD lastDay = (m_time.wMonth >= 1 && m_time.wMonth <= 12) ? kDaysInMonth[m_time.wMonth - 1] : 31;
    if (m_time.wMilliseconds < 999)
        ++m_time.wMilliseconds;
    else if (m_time.wSecond < 59)
        ++m_time.wSecond;
    else if (m_time.wMinute < 59)
        ++m_time.wMinute;
    else if (m_time.wHour < 23)
        ++m_time.wHour;
    else if (m_time.wDay < lastDay)
        ++m_time.wDay;
    else if (m_time.wMonth < 12)
        ++m_time.wMonth;
    else if (m_time.wYear < 0xFFFF) // the last year cannot grow without wrapping
        ++m_time.wYear;
}
