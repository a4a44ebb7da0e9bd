#include "utils/Folders.h"

#include <windows.h>
#include <cstring>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsFolder(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes one folder; one that appeared in the meantime counts as made.
bool MakeFolder(const char* path)
{
    return CreateDirectoryA(path, nullptr) || IsFolder(path);
}

// Length of the part of the path that is never created: a drive ("C:\") or the
// server and share of a network path ("\\server\share\").
size_t RootLength(const char* path, size_t len)
{
    if (len >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t i = 2;
        for (int part = 0; part < 2 && i < len; ++part) {
            while (i < len && !IsSeparator(path[i]))
                ++i;
            if (i < len)
                ++i;
        }
        return i;
    }
    if (len >= 2 && path[1] == ':')
        return (len >= 3 && IsSeparator(path[2])) ? 3 : 2;
    return (len >= 1 && IsSeparator(path[0])) ? 1 : 0;
}

} // namespace

bool CreateFolderPath(const char* path)
{
    if (!path || !*path)
        return false;
    const size_t len = strlen(path);
    if (len >= MAX_PATH)
        return false;

    char prefix[MAX_PATH];
    const size_t root = RootLength(path, len);
    for (size_t i = 0; i < len; ++i) {
        // The separators inside the root (C:\ or \\server\share\) end no level.
        if (!IsSeparator(path[i]) || i < root)
            continue;
        if (IsSeparator(path[i - 1]))
            continue; // "a\\b": the empty level between the two separators
        memcpy(prefix, path, i);
        prefix[i] = '\0';
        const DWORD attributes = GetFileAttributesA(prefix);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!MakeFolder(prefix))
                return false;
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return false;
        }
    }
    // The whole path must end up a folder: a file of that name is a failure.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return MakeFolder(path);
}
