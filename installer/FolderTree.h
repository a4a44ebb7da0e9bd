// Empties a folder tree that the installer helper removes, on full paths (the process's
// current directory is never changed).
//
// The walk goes at most ten levels below the folder it is given, visits only real
// folders and never enters or deletes a link (junction, symbolic link or other reparse
// point): what a link points at lies outside the tree. Callers check the folder with
// CInstallFolderGuard first.
#pragma once

#include <windows.h>
#include <string>

class CFolderTree
{
public:
    enum EMode
    {
        kDeleteEverything,   // files are deleted, subfolders emptied and removed
        kRemoveEmptyFolders, // files are kept; subfolders are removed when they end up empty
    };

    // Levels below the given folder that are still visited; deeper folders are kept.
    static constexpr int kMaxDepth = 10;

    // Works through the folder's contents; the folder itself stays. 0 when everything
    // inside was removed; otherwise the first Win32 error met (an entry that could not be
    // deleted), or ERROR_DIR_NOT_EMPTY when entries were kept on purpose (files in
    // kRemoveEmptyFolders mode, links, folders beyond the depth limit).
    static DWORD Empty(const std::string& folder, EMode mode);

private:
    static DWORD Visit(const std::string& folder, int depth, EMode mode);
};
