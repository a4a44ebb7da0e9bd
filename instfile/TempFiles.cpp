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

int MakeTempName(char* out, size_t outSize, const char* extension)
{
    if (!out || outSize == 0)
        return 0;
    out[0] = 0;
    char folder[MAX_PATH + 2];
    GetTempFolder(folder, sizeof(folder));
    for (;;) {
        // The increment reserves the number for this caller even across threads.
        LONG number = InterlockedIncrement(&g_nextTempNumber) - 1;
        if (number > kLastTempNumber || number < 0) {
            // Keep the counter parked past the end so that every later call fails too.
            InterlockedExchange(&g_nextTempNumber, kLastTempNumber + 1);
            return 0;
        }
        char candidate[MAX_PATH + 32];
        int n = snprintf(candidate, sizeof(candidate), "%sXS%06ld.%s", folder, long(number),
                         extension ? extension : "");
        if (n < 0 || size_t(n) >= sizeof(candidate))
            return 0;
        if (Exists(candidate))
            continue;
        if (!CopyText(out, outSize, candidate))
            return 0;
        return 1;
    }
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
