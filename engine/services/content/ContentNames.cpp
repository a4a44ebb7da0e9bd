/*
 * Tests strings before they become file or folder names, in two levels of strictness. The content
 * checks share one test of a single part, which the path check applies between separators. The
 * user name check adds a length limit, a forbidden set and a file name test, and its result code
 * selects the dialog text.
 */
#include "engine/services/content/ContentNames.h"

#include "utils/FileNames.h"

#include <cstring>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A plain name of [begin, end).
bool IsPlainPart(const char* begin, const char* end)
{
    if (begin == end)
        return false;
    for (const char* p = begin; p < end; ++p) {
        if (IsSeparator(*p) || *p == ':')
            return false;
        // The bound keeps the look-ahead inside the part, since end may point at a separator
        // rather than a terminator.
        if (*p == '.' && p + 1 < end && p[1] == '.')
            return false;
    }
    return true;
}

} // namespace

bool IsPlainContentName(const char* name)
{
    return name && IsPlainPart(name, name + strlen(name));
}

bool IsRelativeContentPath(const char* path)
{
    if (!path || !path[0])
        return false;
    const char* part = path;
    for (const char* p = path;; ++p) {
        if (*p == 0 || IsSeparator(*p)) {
            // Testing before the terminator ends the loop covers the last part too. For "a\b" the
            // parts are "a" and "b"; "\a" and "a\" each give an empty part and are refused.
            if (!IsPlainPart(part, p))
                return false;
            if (*p == 0)
                return true;
            part = p + 1;
        }
    }
}

UserNameCheck CheckUserName(const char* name)
{
    if (!name || !name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return kUserNameEmpty;
    const size_t length = strlen(name);
    // Counts char units, so 63 pass and 64 are refused.
    if (length > size_t(kUserNameMaxChars))
        return kUserNameTooLong;
    if (strpbrk(name, kUserNameForbiddenChars))
        return kUserNameForbidden;
    return IsExactFileName(name) ? kUserNameOk : kUserNameNotAFile;
}

const char* UserNameText(UserNameCheck check)
{
    switch (check) {
    case kUserNameOk:
        return "";
    case kUserNameEmpty:
        return "Bank and preset names cannot be empty, \".\" or \"..\"";
    case kUserNameTooLong:
        return "Bank and preset names cannot be longer than 63 characters";
    case kUserNameForbidden:
        return kUserNameForbiddenText;
    case kUserNameNotAFile:
    default:
        return kUserNameNotAFileText;
    }
}
