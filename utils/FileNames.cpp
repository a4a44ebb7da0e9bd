#include "utils/FileNames.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace {

// Digits after COM and LPT that name a port: 0-9 and the superscripts 1, 2 and 3 of the
// Windows code page, which Windows takes for 1, 2 and 3.
bool IsPortDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

} // namespace

bool IsDeviceName(const char* name)
{
    if (!name)
        return false;
    // The device part ends at the first dot; spaces before the dot do not count.
    size_t end = 0;
    while (name[end] && name[end] != '.')
        ++end;
    while (end > 0 && name[end - 1] == ' ')
        --end;
    char base[8] = {};
    if (end == 0 || end >= sizeof(base))
        return false;
    for (size_t i = 0; i < end; ++i)
        base[i] = char(toupper(static_cast<unsigned char>(name[i])));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (strcmp(base, device) == 0)
            return true;
    return end == 4 && (strncmp(base, "COM", 3) == 0 || strncmp(base, "LPT", 3) == 0) &&
           IsPortDigit(static_cast<unsigned char>(base[3]));
}

bool IsExactFileName(const char* name)
{
    if (!name || !name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    const size_t length = strlen(name);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || strchr("\\/:*?\"<>|", c))
            return false;
    }
    if (name[0] == ' ' || name[length - 1] == ' ' || name[length - 1] == '.')
        return false;
    return !IsDeviceName(name);
}
