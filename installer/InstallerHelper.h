// The installer helper's operations, as the installer and uninstaller call them one
// after another through the library's single entry.
//
//   0  register the MIDI driver (path: driver file name, or null for the default)
//   1  unregister the MIDI driver (path as for 0)
//   2  ask the convolution manager library to add itself to the hosts (path: its folder)
//   3  remove the installation (path: installation folder; flag: also delete the folder)
//   4  remove the convolution effect's VST installation (path and flag as for 3)
//   5  remove the empty folders of a tree, then the folder itself (path: folder)
//   6  remove empty registry keys (path: key under SOFTWARE\KORVEL; flag: root key
//      handle, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE)
//   7  nothing
//
// Results report what happened: 0 when the operation did all it was asked (files that
// are in use count as done once they are scheduled for deletion at the next restart),
// -1 for an operation number outside 0 to 7, otherwise the Win32 error of the first
// step that failed; the steps after it still run, so an uninstall removes what it can.
// ERROR_INVALID_PARAMETER (87) is a refused argument (a folder that may not be deleted,
// a key outside the maker's), ERROR_DIR_NOT_EMPTY (145) a folder or key that was kept
// because something in it stays.
#pragma once

#include <windows.h>

class CInstallerHelper
{
public:
    enum EOperation
    {
        kRegisterMidiDriver = 0,
        kUnregisterMidiDriver = 1,
        kCallExternalControl = 2,
        kRemoveInstallation = 3,
        kRemoveVPulseVstInstallation = 4,
        kRemoveEmptyFolders = 5,
        kPruneRegistryKeys = 6,
        kNothing = 7,
    };
    static constexpr int kUnknownOperation = -1;

    // module: this library's handle, handed on to the convolution manager library.
    explicit CInstallerHelper(HMODULE module) : m_module(module) {}

    int Run(int operation, int flag, int unused, const char* path) const;

private:
    LONG RemoveInstallation(const char* folder, bool deleteFolder) const;
    LONG RemoveVPulseVstInstallation(const char* folder, bool deleteFolder) const;
    // Deletes the system-folder files of the file table at the next restart.
    LONG ScheduleSystemFiles() const;
    // Deletes the installation folder's tree, and schedules what stays (the folder, then
    // the maker's folder) for deletion at the next restart.
    LONG DeleteInstallationFolder(const char* folder) const;
    LONG RemoveEmptyFolderTree(const char* folder) const;
    LONG PruneRegistryKeys(int root, const char* key) const;

    HMODULE m_module;
};
