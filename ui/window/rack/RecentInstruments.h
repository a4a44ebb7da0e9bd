// The recent instrument list and the strip menu's file helpers.
//
// The list lives in the settings (values "File1" to "File32" of the recent list, entry 1
// the most recent, at most "MaxRecentVxas" entries) and is shared by every editor window
// and by the performance file dialog. Each entry is "path|index|name" for one instrument
// of an instrument file, or "path|-1|" for a whole file.
#pragma once

#include <cstddef>
#include <string>

constexpr int kRecentListCapacity = 32;
constexpr int kRecentListDefaultLength = 4;
// The longest entry read back, and the longest path and name an entry keeps.
constexpr size_t kRecentEntryChars = 333;
constexpr size_t kRecentPathChars = 259;
constexpr size_t kRecentNameChars = 64;

// Entry n (1-based); false when the value is missing or unreadable.
bool ReadRecentEntry(int n, std::string* entry);

// Puts the file (and the instrument `index` in it, -1 for the whole file) at the top of
// the list. A copy already in the list (same path and index, in any case) moves up; else
// the last entry falls off. An index the file does not hold records nothing.
void AddRecentInstrumentFile(const char* path, int index);
// Tells the user the file is gone and removes every entry of that path, in any case, as
// AddRecentInstrumentFile matches it; the other entries keep their numbers.
void ReportMissingFile(const char* path);
// The same removal without a word (the caller tells the user of several files at once).
void ForgetRecentFile(const char* path);
// Deletes the non-empty entries beyond the list's length.
void TrimRecentList();

struct tRecentEntry
{
    std::string path;
    int index = -1;
    std::string name;
};
// Splits an entry; without "|" the whole entry is the path, an index that does not
// parse leaves -1 and no name.
tRecentEntry ParseRecentEntry(const std::string& entry);

// A path for a menu: at most 60 characters where the first and last parts allow, with
// the middle parts that do not fit replaced by "...".
std::string ShortenPath(const std::string& path);

// Looks beside an instrument file for its documentation: the same name with the
// extensions hlp, chm, pdf, doc, rtf, txt, htm and html, in that order. Shortcuts are not
// followed: a shortcut beside downloaded content could start any program. The found
// path goes to `buffer` (of `size` characters); false when none exists, when the path is
// too short to have an extension or does not fit the buffer.
bool FindHelpFile(const char* path, char* buffer, size_t size);
