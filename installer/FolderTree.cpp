/*
 * Empties a folder depth first: Visit handles the contents of one folder, calls itself for each
 * real subfolder and then tries to remove that subfolder. Errors and deliberately kept entries are
 * tracked apart, and the walk goes on after either.
 */
#include "installer/FolderTree.h"

#include <cstring>

DWORD CFolderTree::Empty(const std::string& folder, EMode mode)
{
    return Visit(folder, 0, mode);
}

DWORD CFolderTree::Visit(const std::string& folder, int depth, EMode mode)
{
    // The given folder is depth 0, so depth 10 is still listed and depth 11 is reported as not
    // empty without being read.
    if (depth > kMaxDepth)
        return ERROR_DIR_NOT_EMPTY;
    const std::string prefix = (!folder.empty() && folder.back() == '\\') ? folder : folder + "\\";

    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((prefix + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError();

    DWORD first = 0;
    bool kept = false;
    auto note = [&first](DWORD error) {
        if (first == 0)
            first = error;
    };
    do {
        if (strcmp(entry.cFileName, ".") == 0 || strcmp(entry.cFileName, "..") == 0)
            continue;
        const std::string full = prefix + entry.cFileName;
        // Links are never followed or deleted; they stay, as plain files do unless
        // everything goes.
        const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // A folder beyond the depth limit is still removed when it is empty.
            const DWORD inside = Visit(full, depth + 1, mode);
            // The removal itself is the test: if it succeeds, the subfolder is gone and whatever
            // the visit reported no longer matters.
            if (RemoveDirectoryA(full.c_str()))
                continue;
            const DWORD removal = GetLastError();
            if (inside == ERROR_DIR_NOT_EMPTY)
                kept = true;
            else
                note(inside != 0 ? inside : removal);
        } else if (!link && mode == kDeleteEverything) {
            if (!DeleteFileA(full.c_str()))
                note(GetLastError());
        } else {
            kept = true;
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);

    // A real error outranks kept entries, so ERROR_DIR_NOT_EMPTY from the last line means nothing
    // else failed.
    if (first != 0)
        return first;
    return kept ? ERROR_DIR_NOT_EMPTY : 0;
}
