/*
 * Makes a folder with a fresh name under the temporary folder and removes it when the object goes.
 * If creation fails for a reason other than a taken name, the path stays empty and the destructor
 * removes nothing.
 */
#include "tests/support/TempDir.h"

#include <windows.h>
#include <cstdio>

namespace {
LONG g_counter = 0;
}

CTempDir::CTempDir()
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    for (;;) {
        char name[MAX_PATH + 64];
        // The process id separates programs running together, and the counter separates folders
        // within one.
        snprintf(name, sizeof name, "%svxi-test-%lu-%ld", base, GetCurrentProcessId(),
                 InterlockedIncrement(&g_counter));
        if (CreateDirectoryA(name, nullptr)) {
            m_path = name;
            break;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
}

CTempDir::~CTempDir()
{
    if (!m_path.empty())
        RemoveTree(m_path);
}

std::string CTempDir::File(const std::string& name) const
{
    return m_path + "\\" + name;
}

bool RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // The result can be ignored: a child left behind makes the removal of this folder
                // fail below.
                RemoveTree(child);
            } else {
                // DeleteFileA refuses read-only files.
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return RemoveDirectoryA(path.c_str()) || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}
