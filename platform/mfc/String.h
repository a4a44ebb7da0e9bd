// CString: the window layer's text value, a growable narrow string that converts to
// LPCTSTR wherever the system's functions take text.
//
// GetBuffer hands out the characters for a function that writes them in place (a
// window's text, a formatted name); ReleaseBuffer then sets the length, by default to
// the first terminating zero.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

class CString
{
public:
    CString() = default;
    // A null pointer gives the empty string.
    CString(LPCTSTR text) : m_text(text != nullptr ? text : "") {}
    CString(LPCTSTR text, int length);
    CString(TCHAR ch, int repeat = 1);
    CString(const std::string& text) : m_text(text) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    LPCTSTR GetString() const { return m_text.c_str(); }
    operator LPCTSTR() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    // Characters by index; out-of-range reads give 0 and writes do nothing.
    TCHAR GetAt(int index) const;
    void SetAt(int index, TCHAR ch);

    CString& operator=(LPCTSTR text);
    CString& operator+=(LPCTSTR text);
    CString& operator+=(TCHAR ch);
    CString& operator+=(const CString& text) { return *this += text.GetString(); }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
    friend CString operator+(const CString& a, LPCTSTR b) { return CString(a) += b; }
    friend CString operator+(LPCTSTR a, const CString& b) { return CString(a) += b; }

    // strcmp-style ordering: < 0, 0 or > 0.
    int Compare(LPCTSTR text) const;
    int CompareNoCase(LPCTSTR text) const;
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, LPCTSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(LPCTSTR a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, LPCTSTR b) { return !(a == b); }
    friend bool operator!=(LPCTSTR a, const CString& b) { return !(b == a); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

    // printf-style formatting into this string (any length).
    void Format(LPCTSTR format, ...) __attribute__((format(gnu_printf, 2, 3)));
    void AppendFormat(LPCTSTR format, ...) __attribute__((format(gnu_printf, 2, 3)));
    void FormatV(LPCTSTR format, va_list args);
    // A string resource of the module resource context; false (and empty) when missing.
    BOOL LoadString(UINT id);

    // Room for at least minLength characters and a terminating zero; the pointer stays
    // valid until the string is next changed.
    LPTSTR GetBuffer(int minLength);
    LPTSTR GetBuffer() { return GetBuffer(0); }
    LPTSTR GetBufferSetLength(int length);
    // Ends the writing: the length is newLength, or up to the first zero when -1.
    void ReleaseBuffer(int newLength = -1);

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first, int count = -1) const;
    // Index of the first match at or after start, -1 when none.
    int Find(TCHAR ch, int start = 0) const;
    int Find(LPCTSTR text, int start = 0) const;
    int ReverseFind(TCHAR ch) const;
    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();

private:
    std::string m_text;
};
