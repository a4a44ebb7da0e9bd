/*
 * Text operations over one std::string, with lengths and positions as int. Positions and counts
 * out of range are clamped, ignored or answered with -1 or a zero character, and null text counts
 * as empty in assignment, comparison and appending. Both format calls go through FormatV.
 * Substring calls return new strings, while trimming and case changes work in place and return the
 * string itself, so calls chain. After writing through GetBuffer, call ReleaseBuffer before
 * relying on the length.
 */
#include "platform/mfc/String.h"

#include "platform/mfc/ModuleState.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

bool IsBlank(char ch)
{
    // isspace takes only unsigned char values and EOF, so a char above 127 must not arrive as a
    // negative number.
    return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

} // namespace

CString::CString(LPCTSTR text, int length)
{
    // The length is an upper limit: an earlier zero ends the copy, so ("abc", 10) gives three
    // characters.
    if (text != nullptr && length > 0)
        m_text.assign(text, strnlen(text, static_cast<size_t>(length)));
}

CString::CString(TCHAR ch, int repeat) : m_text(static_cast<size_t>(std::max(repeat, 0)), ch) {}

TCHAR CString::GetAt(int index) const
{
    return index >= 0 && index < GetLength() ? m_text[static_cast<size_t>(index)] : '\0';
}

void CString::SetAt(int index, TCHAR ch)
{
    if (index >= 0 && index < GetLength())
        m_text[static_cast<size_t>(index)] = ch;
}

CString& CString::operator=(LPCTSTR text)
{
    m_text = text != nullptr ? text : "";
    return *this;
}

CString& CString::operator+=(LPCTSTR text)
{
    if (text != nullptr)
        m_text += text;
    return *this;
}

CString& CString::operator+=(TCHAR ch)
{
    m_text += ch;
    return *this;
}

int CString::Compare(LPCTSTR text) const
{
    return std::strcmp(m_text.c_str(), text != nullptr ? text : "");
}

int CString::CompareNoCase(LPCTSTR text) const
{
    return ::lstrcmpiA(m_text.c_str(), text != nullptr ? text : "");
}

void CString::FormatV(LPCTSTR format, va_list args)
{
    va_list measure;
    // Measuring uses up an argument list, so the first pass runs on a copy and the second on the
    // original.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        m_text.clear();
        return;
    }
    // For "%d" with 42 the length is 2, and the extra byte passed below lets the terminating zero
    // land on the string's own. Writing into a separate string also lets an argument point at this
    // string's characters.
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    m_text = std::move(text);
}

void CString::Format(LPCTSTR format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(LPCTSTR format, ...)
{
    CString more;
    va_list args;
    va_start(args, format);
    more.FormatV(format, args);
    va_end(args);
    m_text += more.m_text;
}

BOOL CString::LoadString(UINT id)
{
    // Resource strings are short captions and prompts; a longer one is cut.
    char buffer[1024];
    const int length = ::LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof(buffer));
    m_text.assign(buffer, static_cast<size_t>(std::max(length, 0)));
    return length > 0;
}

LPTSTR CString::GetBuffer(int minLength)
{
    // Never shortens: growing "abc" to 256 makes GetLength answer 256 until ReleaseBuffer cuts it
    // back.
    if (minLength > GetLength())
        m_text.resize(static_cast<size_t>(minLength), '\0');
    return m_text.data();
}

LPTSTR CString::GetBufferSetLength(int length)
{
    m_text.resize(static_cast<size_t>(std::max(length, 0)), '\0');
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0)
        newLength = static_cast<int>(strnlen(m_text.c_str(), m_text.size()));
    // A length beyond the buffer is capped, so this can shorten the string but not extend it.
    m_text.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

CString CString::Left(int count) const
{
    return CString(m_text.substr(0, static_cast<size_t>(std::clamp(count, 0, GetLength()))));
}

CString CString::Right(int count) const
{
    const int n = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(static_cast<size_t>(GetLength() - n)));
}

CString CString::Mid(int first, int count) const
{
    first = std::clamp(first, 0, GetLength());
    const int available = GetLength() - first;
    // Mid(4, 5) of "abcdef" has 2 characters available and gives "ef"; a negative count takes the
    // rest.
    const int n = count < 0 ? available : std::min(count, available);
    return CString(m_text.substr(static_cast<size_t>(first), static_cast<size_t>(n)));
}

int CString::Find(TCHAR ch, int start) const
{
    if (start < 0 || start > GetLength())
        return -1;
    const size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR text, int start) const
{
    if (text == nullptr || start < 0 || start > GetLength())
        return -1;
    const size_t at = m_text.find(text, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(TCHAR ch) const
{
    const size_t at = m_text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString& CString::MakeUpper()
{
    for (char& ch : m_text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return *this;
}

CString& CString::MakeLower()
{
    for (char& ch : m_text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return *this;
}

CString& CString::Trim()
{
    return TrimRight().TrimLeft();
}

CString& CString::TrimLeft()
{
    m_text.erase(m_text.begin(), std::find_if_not(m_text.begin(), m_text.end(), IsBlank));
    return *this;
}

CString& CString::TrimRight()
{
    // base() gives the position just after the last non-blank character; in a wholly blank string
    // that is the beginning, so everything is erased.
    m_text.erase(std::find_if_not(m_text.rbegin(), m_text.rend(), IsBlank).base(), m_text.end());
    return *this;
}
