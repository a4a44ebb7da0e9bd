/*
 * Collects the files of a save in a temporary folder and then moves them onto their targets.
 * Create must succeed before Add, since staged paths are built from m_folder; the caller writes to
 * the path Add returns, then calls Commit. The entry list ties these steps together: its moved
 * flags tell a repeated Commit what to skip and the destructor what is left to delete.
 */
#include "instfile/SaveStage.h"

#include "instfile/FileHelpers.h"
#include "instfile/TempFiles.h"

namespace {
std::string FileNameOf(const std::string& path)
{
    // The colon covers drive-relative paths: "C:a.wav" gives "a.wav", as does "C:\x\a.wav".
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
}

CSaveStage::~CSaveStage()
{
    if (m_folder.empty() || m_keep)
        return;
    for (const tEntry& e : m_entries)
        if (!e.moved)
            DeleteFileA(e.staged.c_str());
    // Clears files that were never added as entries, because RemoveDirectoryA only removes an
    // empty folder.
    DeleteFilesInFolder(m_folder.c_str());
    RemoveDirectoryA(m_folder.c_str());
}

bool CSaveStage::Create()
{
    if (!m_folder.empty())
        return true;
    char name[MAX_PATH];
    if (!MakeTempFolder(name, sizeof(name), "vxs"))
        return false;
    m_folder = name;
    return true;
}

std::string CSaveStage::Add(const std::string& target, bool isMain)
{
    // Adding a target again returns the first staged path, and the first call's isMain stands.
    if (const tEntry* e = Find(target))
        return e->staged;
    std::string staged = m_folder + "\\" + FileNameOf(target);
    m_entries.push_back(tEntry{target, staged, isMain, false});
    return staged;
}

const CSaveStage::tEntry* CSaveStage::Find(const std::string& target) const
{
    for (const tEntry& e : m_entries)
        if (PathsEqualNoCase(e.target.c_str(), target.c_str()))
            return &e;
    return nullptr;
}

std::string CSaveStage::StagedPath(const std::string& target) const
{
    const tEntry* e = Find(target);
    return e ? e->staged : std::string();
}

bool CSaveStage::IsMoved(const std::string& target) const
{
    const tEntry* e = Find(target);
    return e && e->moved;
}

bool CSaveStage::Commit(std::string* failedTarget)
{
    // Extension and data-object files first: a main file in place always finds the
    // files it names complete.
    for (int pass = 0; pass < 2; ++pass) {
        for (tEntry& e : m_entries) {
            // Pass 0 takes entries with isMain false, pass 1 those with it true.
            if (e.moved || e.isMain != (pass == 1))
                continue;
            // The temporary folder may be on another volume than the target, where a move works
            // only as a copy and delete.
            if (!MoveFileExA(e.staged.c_str(), e.target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
                if (failedTarget)
                    *failedTarget = e.target;
                // The destructor must now spare the staged files, which hold the only complete
                // copy of the unsaved data.
                m_keep = true;
                return false;
            }
            e.moved = true;
        }
    }
    return true;
}

bool CanReplaceFile(const std::string& path, DWORD* error)
{
    if (error)
        *error = 0;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
            if (error)
                *error = ERROR_ACCESS_DENIED;
            return false;
        }
        // OPEN_EXISTING leaves the contents untouched; the handle only tests access.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (error)
                *error = GetLastError();
            return false;
        }
        CloseHandle(h);
        return true;
    }
    // A missing file: the folder must take a new one. Probe with the file itself and
    // remove the probe again.
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return false;
    }
    CloseHandle(h);
    // CREATE_NEW fails on an existing name, so the file deleted here is the probe.
    DeleteFileA(path.c_str());
    return true;
}
