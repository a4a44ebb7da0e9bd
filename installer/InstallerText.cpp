/*
 * Compares narrow text with CompareStringA under the system locale, so whole texts and prefixes
 * follow the same case rules.
 */
#include "installer/InstallerText.h"

#include <windows.h>
#include <cstring>

bool SameTextIgnoringCase(const char* a, const char* b)
{
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

bool StartsWithIgnoringCase(const char* text, const char* prefix)
{
    const int length = int(strlen(prefix));
    // A shorter text cannot match, and this keeps the comparison below within it.
    if (int(strlen(text)) < length)
        return false;
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, text, length, prefix, length) == CSTR_EQUAL;
}

std::string WithoutTrailingSeparators(std::string text)
{
    while (!text.empty() && (text.back() == '\\' || text.back() == '/'))
        text.pop_back();
    return text;
}
