/*
 * Keeps a string as wide text and makes a narrow copy on request. Assignment and both Format
 * overloads replace only the wide text, so a pointer from an earlier GetString still shows the old
 * text. GetString converts afresh on each call: NarrowLength measures, the buffer grows if needed,
 * then Narrow fills it. The two helpers must count bytes alike and run under the same locale.
 */
#include "utils/TString.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr size_t kFormatChars = 260;

// Narrow form of text in the current locale. Text the locale converts whole goes
// through wcstombs; otherwise each character is converted alone and the ones that
// cannot be become '?', so the result is always complete and terminated.
size_t NarrowLength(const wchar_t* text)
{
    size_t length = wcstombs(nullptr, text, 0);
    if (length != size_t(-1))
        return length;
    length = 0;
    char bytes[MB_LEN_MAX];
    for (; *text != 0; ++text) {
        int n = wctomb(bytes, *text);
        // One byte is reserved for the '?' that Narrow writes: "a", an inconvertible character and
        // "b" give 1 + 1 + 1 = 3, without the zero.
        length += n > 0 ? size_t(n) : 1;
    }
    return length;
}

void Narrow(const wchar_t* text, char* out, size_t length)
{
    // A failed conversion may leave part of the text in out; the loop below starts again from the
    // first character and overwrites it.
    if (wcstombs(out, text, length + 1) == length) {
        out[length] = 0;
        return;
    }
    size_t used = 0;
    char bytes[MB_LEN_MAX];
    for (; *text != 0 && used < length; ++text) {
        int n = wctomb(bytes, *text);
        if (n <= 0 || used + size_t(n) > length) {
            out[used++] = '?';
            continue;
        }
        memcpy(out + used, bytes, size_t(n));
        used += size_t(n);
    }
    out[used] = 0;
}

} // namespace

_tstring::_tstring() : m_narrow(nullptr), m_narrowCapacity(0) {}

// Sharing the other object's narrow buffer would make both destructors free it.
_tstring::_tstring(const _tstring& other) : m_narrow(nullptr), m_narrowCapacity(0), m_wide(other.m_wide) {}

_tstring::~_tstring()
{
    free(m_narrow);
}

_tstring& _tstring::operator=(const wchar_t* text)
{
    if (text == nullptr)
        m_wide.clear();
    else
        m_wide.assign(text);
    return *this;
}

_tstring& _tstring::operator=(const _tstring& other)
{
    if (this != &other)
        m_wide = other.m_wide;
    return *this;
}

void _tstring::Format(const char* format, ...)
{
    char text[kFormatChars] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        _vsnprintf(text, kFormatChars, format, args);
        va_end(args);
    }
    // _vsnprintf writes no zero when the result fills the buffer, so the last place is given up
    // for one.
    text[kFormatChars - 1] = 0;

    wchar_t wide[kFormatChars];
    size_t length = mbstowcs(wide, text, kFormatChars);
    if (length == size_t(-1) || length >= kFormatChars) {
        // Bytes the locale cannot read are taken as they are.
        for (length = 0; text[length] != 0; ++length)
            wide[length] = wchar_t(static_cast<unsigned char>(text[length]));
    }
    wide[length] = 0;
    // The text is replaced only after formatting, so an argument may point into this object's own
    // text.
    m_wide.assign(wide);
}

void _tstring::Format(const wchar_t* format, ...)
{
    wchar_t text[kFormatChars] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        _vsnwprintf(text, kFormatChars, format, args);
        va_end(args);
    }
    text[kFormatChars - 1] = 0;
    m_wide.assign(text);
}

const char* _tstring::GetString()
{
    size_t length = NarrowLength(m_wide.c_str());
    if (m_narrow == nullptr || m_narrowCapacity < length + 1) {
        // The old buffer is freed only once the new one exists, so a failed allocation leaves the
        // members valid.
        char* buffer = static_cast<char*>(malloc(length + 1));
        if (buffer == nullptr)
            return "";
        free(m_narrow);
        m_narrow = buffer;
        m_narrowCapacity = length + 1;
    }
    Narrow(m_wide.c_str(), m_narrow, length);
    return m_narrow;
}

const wchar_t* _tstring::GetWideString() const
{
    return m_wide.c_str();
}
