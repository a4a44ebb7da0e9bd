/*
 * Byte-for-character conversion and a case-blind comparison; text widened and then narrowed comes
 * back unchanged, because sign extension fills only the high byte that narrowing drops.
 */
#include "fx/convolution/model/VPulseText.h"

#include <cctype>
#include <cstdint>

std::wstring WidenText(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text)
        wide += wchar_t(uint16_t(int16_t(int8_t(c))));
    return wide;
}

std::string NarrowText(const std::wstring& text, bool doubleAmpersands)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text) {
        const char low = char(uint16_t(c) & 0xFF);
        narrow += low;
        if (doubleAmpersands && low == '&')
            narrow += '&';
    }
    return narrow;
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        const int ca = tolower(static_cast<unsigned char>(a[i]));
        // A b that has ended counts as 0: "abc" against "ab" gives 99, but "ab" against "abc"
        // gives 0, so argument order matters.
        const int cb = i < b.size() ? tolower(static_cast<unsigned char>(b[i])) : 0;
        if (ca != cb)
            return ca - cb;
    }
    return 0;
}
