#include "instfile/TempFiles.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "instfile/FileHelpers.h"

namespace {
// Next number to try; shared by every model and thread of the process.
volatile LONG g_nextTempNumber = 0;
constexpr LONG kLastTempNumber = 999999;

bool Exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool CopyText(char* out, size_t outSize, const char* text)
{
    size_t n = strlen(text);
    if (n >= outSize)
        return false;
    memcpy(out, text, n + 1);
    return true;
}
}

int GetTempFolder(char* out, size_t outSize)
{
    char folder[MAX_PATH + 2] = {};
    DWORD n = GetTempPathA(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) {
        n = GetModuleFileNameA(nullptr, folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            folder[0] = 0;
        char* slash = strrchr(folder, '\\');
        if (slash)
            slash[1] = 0;
    }
    size_t len = strlen(folder);
    if (len > 0 && folder[len - 1] != '\\' && len + 1 < sizeof(folder)) {
        folder[len] = '\\';
        folder[len + 1] = 0;
    }
    if (out && outSize) {
        out[0] = 0;
        CopyText(out, outSize, folder);
    }
    return 1;
}

namespace {
// Makes the file or folder of a candidate name; false with the error when it cannot.
using tMakeFn = bool (*)(const char* path, DWORD* error);

bool MakeEmptyFile(const char* path, DWORD* error)
{
    // CREATE_NEW fails when the name exists, also when another process made it a moment
    // ago: whoever makes the file owns the name.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    CloseHandle(h);
    return true;
}

bool MakeFolder(const char* path, DWORD* error)
{
    if (CreateDirectoryA(path, nullptr))
        return true;
    *error = GetLastError();
    return false;
}

int TakeTempName(char* out, size_t outSize, const char* extension, tMakeFn make)
{
    if (!out || outSize == 0)
        return 0;
    out[0] = 0;
    char folder[MAX_PATH + 2];
    GetTempFolder(folder, sizeof(folder));
    for (;;) {
        // The increment keeps the threads of this process apart; making the name keeps
        // processes apart, whose counters all start at 0.
        LONG number = InterlockedIncrement(&g_nextTempNumber) - 1;
        if (number > kLastTempNumber || number < 0) {
            // Keep the counter parked past the end so that every later call fails too.
            InterlockedExchange(&g_nextTempNumber, kLastTempNumber + 1);
            return 0;
        }
        char candidate[MAX_PATH + 32];
        int n = snprintf(candidate, sizeof(candidate), "%sXS%06ld.%s", folder, long(number),
                         extension ? extension : "");
        if (n < 0 || size_t(n) >= sizeof(candidate) || size_t(n) >= outSize)
            return 0;
        if (Exists(candidate))
            continue;
        DWORD error = 0;
        if (!make(candidate, &error)) {
            // Taken by someone else since the check: try the next number. Anything else
            // (no such folder, no rights) fails every number alike.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || Exists(candidate))
                continue;
            return 0;
        }
        CopyText(out, outSize, candidate);
        return 1;
    }
}
}

int MakeTempName(char* out, size_t outSize, const char* extension)
{
    return TakeTempName(out, outSize, extension, &MakeEmptyFile);
}

int MakeTempFolder(char* out, size_t outSize, const char* extension)
{
    return TakeTempName(out, outSize, extension, &MakeFolder);
}

namespace {
bool EditFolderPath(char* out, size_t outSize)
{
    char folder[MAX_PATH + 2];
    GetTempFolder(folder, sizeof(folder));
    if (!folder[0])
        return false;
    char path[MAX_PATH + 32];
    int n = snprintf(path, sizeof(path), "%sXsEditTemp.%03lu", folder,
                     static_cast<unsigned long>(GetCurrentProcessId()));
    if (n < 0 || size_t(n) >= sizeof(path) || size_t(n) >= MAX_PATH)
        return false;
    return CopyText(out, outSize, path);
}
}

int GetEditTempFolder(char* out, size_t outSize)
{
    char path[MAX_PATH];
    if (out && outSize)
        out[0] = 0;
    if (!EditFolderPath(path, sizeof(path)))
        return 0;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryA(path, nullptr))
            return 0;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteFilesInFolder(path);
    } else {
        if (!DeleteFileA(path) || !CreateDirectoryA(path, nullptr))
            return 0;
    }
    if (out && outSize) {
        // Cut to the buffer as the caller asked for.
        size_t n = strlen(path);
        if (n >= outSize)
            n = outSize - 1;
        memcpy(out, path, n);
        out[n] = 0;
    }
    return 1;
}

void RemoveEditTempFolder()
{
    char path[MAX_PATH];
    if (GetEditTempFolder(path, sizeof(path)))
        RemoveDirectoryA(path);
}
