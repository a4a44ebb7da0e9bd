/*
 * Holds stateless helpers for text, paths and Win32 files, each usable on its own. Text results go
 * into the caller's buffer after a check of its size, and failure comes back as the return value.
 * Handles opened here are closed before the function returns; ReadWholeFile alone passes ownership
 * out, as a heap block.
 */
#include "instfile/FileHelpers.h"

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <new>

void StringToLower(char* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = char(*text - 'A' + 'a');
}

// Folds only A to Z, so accented letters must match exactly and a slash differs from a backslash.
bool PathsEqualNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    // Compared in place: names from files may be longer than any buffer.
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z')
            ca = char(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = char(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        // Both characters agree here, so a zero ends both texts together; a shorter text has
        // already failed above.
        if (ca == 0)
            return true;
    }
}

size_t GetFolderPart(char* out, size_t outSize, const char* path)
{
    if (!out || outSize == 0)
        return 0;
    // Emptied before path is read, so out must not be the same buffer as path.
    out[0] = 0;
    if (!path)
        return 0;
    size_t len = strlen(path);
    const char* cut = strrchr(path, '\\');
    if (!cut)
        cut = strrchr(path, ':');
    // The separator is kept: C:\Banks\a.dat is cut at index 8 and gives the 9 characters
    // C:\Banks\, while C:a.dat gives C:.
    if (cut)
        len = size_t(cut - path) + 1;
    if (len >= outSize)
        len = outSize - 1;
    memcpy(out, path, len);
    out[len] = 0;
    return len;
}

size_t DeleteFilesInFolder(const char* folder)
{
    if (!folder || !*folder)
        return 0;
    size_t folderLen = strlen(folder);
    char pattern[MAX_PATH + 4];
    if (snprintf(pattern, sizeof(pattern), "%s\\*", folder) >= int(sizeof(pattern)))
        return folderLen;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return folderLen;
    do {
        // The continue goes on to the loop condition, so a skipped entry still advances the
        // search.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        char full[MAX_PATH + 4];
        // snprintf answers the length the whole text needs; a path that would be cut could name
        // another file, so it is skipped.
        if (snprintf(full, sizeof(full), "%s\\%s", folder, found.cFileName) >= int(sizeof(full)))
            continue;
        if (!DeleteFileA(full)) {
            char line[2 * MAX_PATH];
            snprintf(line, sizeof(line), "Error deleting %s from temp subdir\n", full);
            OutputDebugStringA(line);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return folderLen;
}

bool WriteWholeFile(const char* path, const void* data, uint32_t size)
{
    if (!path || (size && !data))
        return false;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = (size == 0 || WriteFile(h, data, size, &written, nullptr)) && written == size;
    // CloseHandle stands first so that the handle is closed even after a failed write.
    return CloseHandle(h) && ok;
}

uint8_t* ReadWholeFile(const char* path, uint32_t* size)
{
    *size = 0;
    if (!path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    uint8_t* block = nullptr;
    LARGE_INTEGER length;
    // The upper limit keeps the cast to DWORD exact; an empty file leaves block null.
    if (GetFileSizeEx(file, &length) && length.QuadPart > 0 && length.QuadPart <= 0x7FFFFFFF) {
        DWORD n = DWORD(length.QuadPart);
        block = new (std::nothrow) uint8_t[n];
        DWORD got = 0;
        if (block && (!ReadFile(file, block, n, &got, nullptr) || got != n)) {
            delete[] block;
            block = nullptr;
        }
        if (block)
            *size = n;
    }
    CloseHandle(file);
    return block;
}

uint64_t GetFreeDiskSpace(const char* rootPath)
{
    typedef BOOL(WINAPI * PFN_FREE_EX)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Looked up at run time, so a system without this export falls through to the cluster
    // calculation below.
    PFN_FREE_EX freeEx = kernel ? reinterpret_cast<PFN_FREE_EX>(
                                      reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")))
                                : nullptr;
    if (freeEx) {
        ULARGE_INTEGER available, total, totalFree;
        if (freeEx(rootPath, &available, &total, &totalFree))
            return available.QuadPart;
        return 0;
    }
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(rootPath, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 0;
    // Widened before multiplying: 8 sectors of 512 bytes and 4000000 free clusters make
    // 16384000000 bytes, more than 32 bits hold.
    return uint64_t(sectorsPerCluster) * bytesPerSector * freeClusters;
}

bool MakeExtensionFileName(char* out, size_t outSize, const char* mainPath, int number)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    if (!mainPath || number < 1 || number > 99)
        return false;
    const char* name = mainPath;
    for (const char* p = mainPath; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    // Searched from the file name on, so a dot in a folder name does not count: D:\v1.2\Piano.abc
    // with number 3 gives Piano.vx03.
    const char* dot = strrchr(name, '.');
    size_t baseLength = dot ? size_t(dot - name) : strlen(name);
    char text[160];
    // The suffix takes 5 characters, so the longest base accepted is 122: 127 characters and the
    // terminator.
    if (baseLength + 5 >= 128 || baseLength + 5 >= outSize)
        return false;
    snprintf(text, sizeof(text), "%.*s.vx%02d", int(baseLength), name, number);
    memcpy(out, text, strlen(text) + 1);
    return true;
}
