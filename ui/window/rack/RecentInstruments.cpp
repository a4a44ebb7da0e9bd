/*
 * Keeps a list of instrument files, newest first, in numbered settings values, and prepares paths
 * for menus and for the help file lookup. Adding, removing and trimming each read the entries
 * through ReadRecentEntry and then write or delete single values; no copy of the list is held
 * between calls. Removal leaves gaps in the numbering, which a later add fills as it shifts
 * entries down. ParseRecentEntry takes apart the text that AddRecentInstrumentFile builds.
 */
#include "ui/window/rack/RecentInstruments.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "instfile/InstrFile.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

std::string ValueName(int n)
{
    return std::to_string(n);
}

void WriteEntry(int n, const std::string& entry)
{
    WriteSettingString(SettingId::RecentVxaFile, entry.c_str(), ValueName(n).c_str());
}

void DeleteEntry(int n)
{
    DeleteSetting(SettingId::RecentVxaFile, ValueName(n).c_str());
}

// The list's length from the settings, at most the values there are.
int ListLength()
{
    const DWORD m = ReadSettingDword(SettingId::MaxRecentVxas, kRecentListDefaultLength);
    // Compared as DWORD before the cast, so a huge stored value such as 0xFFFFFFFF becomes 32 and
    // not a negative length.
    return static_cast<int>(std::min<DWORD>(m, kRecentListCapacity));
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // The size test comes first because the call is told to read prefix.size() characters from
    // both texts.
    return text.size() >= prefix.size() &&
           ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, text.c_str(),
                            static_cast<int>(prefix.size()), prefix.c_str(),
                            static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

bool IsExistingFile(const char* path)
{
    const DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::string> SplitAtBackslashes(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = path.find('\\', start);
        // Empty parts are kept, so "C:\a\" gives "C:", "a" and "", and joining the parts with
        // backslashes restores the path.
        parts.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

bool ReadRecentEntry(int n, std::string* entry)
{
    char buffer[kRecentEntryChars + 1] = {};
    DWORD size = sizeof(buffer);
    if (!ReadSetting(SettingId::RecentVxaFile, buffer, &size, ValueName(n).c_str()))
        return false;
    // A stored text longer than the buffer leaves the buffer empty: it is not an entry.
    if (size > sizeof(buffer))
        return false;
    // A stored text that fills the whole buffer may come without a terminator; the last byte is
    // kept for one.
    buffer[kRecentEntryChars] = '\0';
    *entry = buffer;
    return true;
}

void AddRecentInstrumentFile(const char* path, int index)
{
    if (path == nullptr)
        return;
    const int m = ListLength();
    // The closing bar belongs to the match: without it index 1 would also match an entry for index
    // 12.
    const std::string prefix = std::string(path) + "|" + std::to_string(index) + "|";
    int found = 0;
    for (int n = 1; n <= m && found == 0; ++n) {
        std::string entry;
        if (ReadRecentEntry(n, &entry) && StartsWithNoCase(entry, prefix))
            found = n;
    }
    std::string carry = prefix;
    if (index >= 0) {
        CInstrFile file;
        uint32_t pool = 0;
        // Checked before the first write, so an unreadable file or a bad index leaves the list as
        // it was.
        if (file.ReadInstrumentList(path, &pool) == 0 || index >= file.GetInstrumentCount())
            return;
        carry += file.GetInstrument(index)->GetName();
    }
    // Down from the top to the old copy, or to the end of the list; a gap ends the shift.
    const int last = found != 0 ? found : m;
    // Each pass writes the carried entry and picks up the one it replaced. With A, B, C, D stored,
    // adding C again stops at 3 and gives C, A, B, D; adding a new X runs to 4 and drops D. If
    // entry 2 is missing, X goes to 1, A to 2, and the rest stay put. A length of 0 writes
    // nothing.
    for (int n = 1; n <= last; ++n) {
        std::string old;
        const bool had = ReadRecentEntry(n, &old) && !old.empty();
        WriteEntry(n, carry);
        if (!had)
            return;
        carry = old;
    }
}

void ReportMissingFile(const char* path)
{
    if (path == nullptr)
        return;
    ShowMessageBoxStr(std::string("The file could not be found: ") + path, nullptr,
                      MB_OK | MB_ICONEXCLAMATION);
    ForgetRecentFile(path);
}

void ForgetRecentFile(const char* path)
{
    if (path == nullptr)
        return;
    // Goes through the full capacity and not just ListLength, so entries left beyond a shortened
    // list are removed too.
    for (int n = 1; n <= kRecentListCapacity; ++n) {
        std::string entry;
        if (!ReadRecentEntry(n, &entry))
            continue;
        const std::string entryPath = entry.substr(0, entry.find('|'));
        if (::lstrcmpiA(entryPath.c_str(), path) == 0)
            DeleteEntry(n);
    }
}

void TrimRecentList()
{
    const int m = ListLength();
    int kept = 0;
    for (int n = 1; n <= kRecentListCapacity; ++n) {
        std::string entry;
        if (!ReadRecentEntry(n, &entry) || entry.empty())
            continue;
        // Counts entries, not numbers: with a length of 4 and entries at 1, 3, 5, 6 and 7, only 7
        // is deleted.
        if (++kept > m)
            DeleteEntry(n);
    }
}

tRecentEntry ParseRecentEntry(const std::string& entry)
{
    tRecentEntry parsed;
    const size_t bar = entry.find('|');
    // Without a bar, find gives npos, the largest size_t, so the minimum is the path limit.
    parsed.path = entry.substr(0, std::min(bar, kRecentPathChars));
    if (bar == std::string::npos)
        return parsed;
    const char* rest = entry.c_str() + bar + 1;
    char* end = nullptr;
    const long index = std::strtol(rest, &end, 10);
    if (end == rest || index < -1 || index > 0x7FFFFFFF)
        return parsed;
    parsed.index = static_cast<int>(index);
    const size_t next = entry.find('|', bar + 1);
    // The name runs to the end of the entry, so a bar inside it is kept.
    if (next != std::string::npos)
        parsed.name = entry.substr(next + 1, kRecentNameChars);
    return parsed;
}

std::string ShortenPath(const std::string& path)
{
    constexpr size_t kLimit = 60;
    if (path.size() <= kLimit || path.find('\\') == std::string::npos)
        return path;
    const std::vector<std::string> parts = SplitAtBackslashes(path);
    const size_t lastIndex = parts.size() - 1;
    size_t length = parts.front().size() + parts.back().size() + 1;
    size_t headEnd = 0; // the last part of the head
    // The 5 stands for "...\" and the backslash of the added part, neither of which is in length
    // yet. With "C:" and a 20-character file name length is 23, so a second part of up to 32
    // characters fits.
    if (lastIndex >= 2 && length + parts[1].size() + 5 <= kLimit) {
        headEnd = 1;
        length += parts[1].size() + 1;
    }
    size_t tailStart = lastIndex;
    // Grows from the file name towards the head and stops at the first part that does not fit, so
    // the parts left out are one unbroken run.
    while (tailStart - 1 > headEnd && length + parts[tailStart - 1].size() + 5 <= kLimit) {
        --tailStart;
        length += parts[tailStart].size() + 1;
    }
    std::string shortened;
    for (size_t i = 0; i <= headEnd; ++i)
        shortened += parts[i] + "\\";
    shortened += "...\\";
    for (size_t i = tailStart; i <= lastIndex; ++i)
        shortened += parts[i] + (i < lastIndex ? "\\" : "");
    return shortened;
}

bool FindHelpFile(const char* path, char* buffer, size_t size)
{
    static const char* const kExtensions[] = {"hlp", "chm", "pdf", "doc", "rtf", "txt", "htm", "html"};
    if (path == nullptr || buffer == nullptr || size == 0)
        return false;
    const size_t length = std::strlen(path);
    // A cut path would look beside another file.
    if (length < 3 || length + 1 > size)
        return false;
    // Takes the last three characters as the extension and keeps the dot: "Piano.ext" has stem 6
    // and becomes "Piano.hlp".
    const size_t stem = length - 3;
    for (const char* extension : kExtensions) {
        const size_t extensionLength = std::strlen(extension);
        // Only "html" can fail here, being one character longer than the ending it replaces.
        if (stem + extensionLength + 1 > size)
            continue;
        std::memcpy(buffer, path, stem);
        std::memcpy(buffer + stem, extension, extensionLength + 1);
        if (IsExistingFile(buffer))
            return true;
    }
    // The tries have overwritten the buffer, so the caller gets the original path back with the
    // false.
    std::memcpy(buffer, path, length + 1);
    return false;
}
