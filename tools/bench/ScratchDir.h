// A private folder under the user's temp folder for a benchmark's files, removed with
// them at the end.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

class CScratchDir
{
public:
    // The folder is named after `prefix` and the process, so runs side by side differ.
    explicit CScratchDir(const char* prefix)
    {
        char temp[MAX_PATH] = "";
        const DWORD n = GetTempPathA(sizeof(temp), temp);
        if (n == 0 || n >= sizeof(temp))
            return;
        char name[64];
        snprintf(name, sizeof(name), "%s%lu", prefix, static_cast<unsigned long>(GetCurrentProcessId()));
        std::string dir = std::string(temp) + name;
        if (dir.size() + 32 < MAX_PATH && CreateDirectoryA(dir.c_str(), nullptr))
            m_dir = dir;
    }
    ~CScratchDir()
    {
        for (const std::string& f : m_files)
            DeleteFileA(f.c_str());
        if (!m_dir.empty())
            RemoveDirectoryA(m_dir.c_str());
    }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    bool Valid() const { return !m_dir.empty(); }
    // The path of a file in the folder; the file goes with the folder.
    std::string File(const char* name)
    {
        m_files.push_back(m_dir + "\\" + name);
        return m_files.back();
    }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};
