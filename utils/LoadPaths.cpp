/*
 * Decides whether a path the user gave can be loaded, and words the refusal when it cannot.
 * AnsiPathOfWide tries an exact ANSI spelling first, then the short name on disk, and only then
 * asks whether the file exists. SpellAnsi serves these steps in a strict mode and in a lossy one
 * meant for messages.
 */
#include "utils/LoadPaths.h"

#include <windows.h>

#include <cstring>
#include <vector>

// The extern declarations in the header give these constants external linkage; a const array
// defined without them would be private to this unit.
const char kLoadPathTooLongReason[] = "its path is longer than 255 characters";
const char kUnusableNameReason[] = "its name has characters this program cannot read";

namespace {

// The ANSI spelling of `wide`; false when the code page lacks a character of it.
bool SpellAnsi(const std::wstring& wide, std::string* ansi, bool allowLoss)
{
    ansi->clear();
    if (wide.empty())
        return true;
    const int units = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    // The length is passed explicitly, so n counts no terminator and is exactly the string's size.
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), units, nullptr, 0,
                                        nullptr, allowLoss ? nullptr : &lossy);
    if (n <= 0)
        return false;
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), units, out.data(), n, nullptr,
                          allowLoss ? nullptr : &lossy);
    *ansi = std::move(out);
    // The text is stored even when this is false; with allowLoss the flag is never set and the
    // result is true.
    return lossy == FALSE;
}

} // namespace

bool IsLoadPathTooLong(const char* path)
{
    // Counts bytes, so a double-byte character takes two of the 255.
    return path != nullptr && std::strlen(path) > kMaxLoadPathChars;
}

std::string LoadPathTooLongText(const std::string& path)
{
    return "The path " + path +
           " is too long: a file to load may have a path of at most 255 characters.\r\n"
           "Move the file to a folder nearer the top of the drive, or give it a shorter name.";
}

WideName AnsiPathOfWide(const std::wstring& wide, std::string* ansi)
{
    // Returns without touching the disk, so Spelled does not mean that the file exists.
    if (SpellAnsi(wide, ansi, false))
        return WideName::Spelled;
    std::string shown;
    SpellAnsi(wide, &shown, true);
    const DWORD needed = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (needed != 0) {
        std::vector<wchar_t> buffer(needed + 1, L'\0');
        const DWORD length = ::GetShortPathNameW(wide.c_str(), buffer.data(), needed + 1);
        std::string spelled;
        // The first call counts the terminator and the second does not; a length above needed
        // means the path grew in between. The short form may itself hold characters outside the
        // code page, hence the second strict spelling.
        if (length != 0 && length <= needed &&
            SpellAnsi(std::wstring(buffer.data(), length), &spelled, false)) {
            *ansi = std::move(spelled);
            return WideName::ShortName;
        }
    }
    *ansi = std::move(shown);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
    // Other errors, such as denied access, do not prove the file absent and count as Unusable.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return WideName::Missing;
    return WideName::Unusable;
}

std::string UnusableNameText(const std::string& shown)
{
    return "The file " + shown +
           " cannot be loaded: its name has characters (shown as ?) that this program cannot read, and the "
           "disk keeps no short name for it.\r\n"
           "Rename the file, and any folder of its path with such characters, using other letters.";
}
