/*
 * Copies characters one by one between narrow and wide buffers without any code page, always
 * ending a non-empty destination with a terminator.
 */
#include "ui/toolkit/TextCopy.h"

#include <cstdint>

size_t CopyNarrowToWideN(wchar_t* dst, const char* src, size_t count)
{
    if (count == 0)
        return 0;
    size_t n = 0;
    while (n + 1 < count && src[n] != '\0') {
        // Going through unsigned char keeps 0xE9 as 0x00E9; a signed char would widen to 0xFFE9.
        dst[n] = static_cast<unsigned char>(src[n]);
        ++n;
    }
    dst[n] = L'\0';
    return n;
}

size_t CopyWideToNarrowN(char* dst, const wchar_t* src, size_t count)
{
    if (count == 0)
        return 0;
    size_t n = 0;
    while (n + 1 < count && src[n] != L'\0') {
        dst[n] = static_cast<char>(src[n] & 0xFF);
        ++n;
    }
    dst[n] = '\0';
    return n;
}

size_t CopyNarrowToWide(wchar_t* dst, const char* src)
{
    return CopyNarrowToWideN(dst, src, SIZE_MAX);
}
