// Decides whether a folder handed in by the installer may be emptied and removed.
//
// The uninstaller passes the installation folder as text. Deleting a folder tree is
// only safe when that text cannot reach anything but the maker's own files, so a
// folder is accepted only when it is fully qualified ("X:\..." or "\\server\share\..."),
// has no "." or ".." parts, wildcards or aliasing trailing dots, lies strictly inside a
// folder named after the maker, and no folder from the maker's folder down to it is a
// link (junction, symbolic link or other reparse point) that could lead elsewhere.
#pragma once

#include <windows.h>
#include <string>

// The maker's folder name; the installation lives somewhere inside a folder of this name.
extern const char kMakerFolderName[];

struct tInstallFolder
{
    std::string folder;      // the accepted folder, without a trailing separator
    std::string makerFolder; // the maker's folder that holds it
};

class CInstallFolderGuard
{
public:
    // Checks the text alone. 0 when accepted (out filled), ERROR_INVALID_PARAMETER when
    // refused (out left as it was).
    static DWORD CheckText(const char* text, tInstallFolder& out);

    // The whole check: the text, again after short (8.3) names are expanded, and the
    // folders on disk from the maker's folder down, none of which may be a reparse point.
    // 0 when accepted, ERROR_INVALID_PARAMETER when refused.
    static DWORD Check(const char* text, tInstallFolder& out);
};
