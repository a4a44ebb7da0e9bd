/*
 * Carries out the installer's numbered operations: Run picks one and returns its result as a
 * number. The folder operations pass the caller's text through CInstallFolderGuard and then work
 * only on the path it hands back. The removals are sequences that go on after a failed step, with
 * CFirstError keeping the first error for the answer, so one locked file does not stop the
 * registry cleanup. What cannot be deleted at once is left for Windows to delete at the next
 * restart.
 */
#include "installer/InstallerHelper.h"

#include <cstdint>
#include <cstring>

#include "installer/ExternalControl.h"
#include "installer/FolderTree.h"
#include "installer/InstallFileTable.h"
#include "installer/InstallFolderGuard.h"
#include "installer/MidiDriverRegistry.h"
#include "installer/RegistryTree.h"

namespace {

struct tRegistryKey
{
    HKEY root;
    const char* key;
};

// The keys an installation leaves, deleted with their subtrees in this order; the
// maker's keys under each root are pruned after that root's keys.
const tRegistryKey kUserKeys[] = {
    {HKEY_CURRENT_USER, "Software\\KORVEL\\VexaStudio 4"},
    {HKEY_CURRENT_USER, "Software\\KORVEL\\DataBase"},
    {HKEY_CURRENT_USER, "Software\\KORVEL\\VexaStudio 4\\Lumora"},
    {HKEY_CURRENT_USER, "SOFTWARE\\KORVEL\\VexaSampler Instrument Designer"},
};
const tRegistryKey kMachineKeys[] = {
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Strevel"},
    {HKEY_LOCAL_MACHINE, "Software\\KORVEL\\VexaStudio 4"},
    {HKEY_LOCAL_MACHINE, "Software\\KORVEL\\Hardware\\Settings"},
    {HKEY_LOCAL_MACHINE, "Software\\KORVEL\\VexaStudio 4\\Lumora"},
    {HKEY_LOCAL_MACHINE, "Software\\KORVEL\\Hardware"},
};
const char kMakerKey[] = "SOFTWARE\\KORVEL\\";
const char kVPulseVstKey[] = "SOFTWARE\\KORVEL\\VexaPulseVST";

// Keeps the first error of a sequence of steps.
class CFirstError
{
public:
    // Results 0, 5, 2 in turn leave 5: success never overwrites an error, and a later error never
    // replaces the first.
    void Note(LONG error)
    {
        if (m_error == ERROR_SUCCESS)
            m_error = error;
    }
    LONG Get() const { return m_error; }

private:
    LONG m_error = ERROR_SUCCESS;
};

bool Exists(const std::string& path)
{
    // True for files and folders alike; any failed query reads as absent.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows deletes the file or the (then empty) folder when the machine next starts.
LONG DeleteAtRestart(const std::string& path)
{
    // A null target asks for deletion instead of a move. Windows records the request machine-wide,
    // which needs administrator rights.
    return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_SUCCESS
                                                                           : LONG(GetLastError());
}

// Pruning that keeps a key holding values has done its job.
LONG PruneResult(LONG result)
{
    return result == ERROR_DIR_NOT_EMPTY ? ERROR_SUCCESS : result;
}

} // namespace

// The meaning of the arguments depends on the operation: path may be a folder or a registry key,
// and flag is a yes or no for the two removals but a root key handle for kPruneRegistryKeys.
int CInstallerHelper::Run(int operation, int flag, int unused, const char* path) const
{
    switch (operation) {
    case kRegisterMidiDriver:
        return int(CMidiDriverRegistry().Register(path));
    case kUnregisterMidiDriver:
        return int(CMidiDriverRegistry().Unregister(path));
    case kCallExternalControl:
        return int(CExternalControl::AddToHosts(path, m_module));
    case kRemoveInstallation:
        return int(RemoveInstallation(path, flag != 0));
    case kRemoveVPulseVstInstallation:
        return int(RemoveVPulseVstInstallation(path, flag != 0));
    case kRemoveEmptyFolders:
        return int(RemoveEmptyFolderTree(path));
    case kPruneRegistryKeys:
        return int(PruneRegistryKeys(flag, path));
    case kNothing:
        return 0;
    default:
        return kUnknownOperation;
    }
}

// The steps do not depend on each other's success: when the guard refuses the folder, the registry
// keys are still deleted and the refusal is what the caller gets back.
LONG CInstallerHelper::RemoveInstallation(const char* folder, bool deleteFolder) const
{
    CFirstError error;
    error.Note(ScheduleSystemFiles());
    if (deleteFolder)
        error.Note(DeleteInstallationFolder(folder));
    for (const tRegistryKey& key : kUserKeys)
        error.Note(CRegistryTree::Delete(key.root, key.key));
    error.Note(PruneResult(CRegistryTree::Prune(HKEY_CURRENT_USER, kMakerKey)));
    for (const tRegistryKey& key : kMachineKeys)
        error.Note(CRegistryTree::Delete(key.root, key.key));
    error.Note(PruneResult(CRegistryTree::Prune(HKEY_LOCAL_MACHINE, kMakerKey)));
    return error.Get();
}

// The smaller removal: it schedules no system files, and under the machine root it only prunes.
LONG CInstallerHelper::RemoveVPulseVstInstallation(const char* folder, bool deleteFolder) const
{
    CFirstError error;
    if (deleteFolder)
        error.Note(DeleteInstallationFolder(folder));
    error.Note(CRegistryTree::Delete(HKEY_CURRENT_USER, kVPulseVstKey));
    error.Note(PruneResult(CRegistryTree::Prune(HKEY_CURRENT_USER, kMakerKey)));
    error.Note(PruneResult(CRegistryTree::Prune(HKEY_LOCAL_MACHINE, kMakerKey)));
    return error.Get();
}

LONG CInstallerHelper::ScheduleSystemFiles() const
{
    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    // A length of MAX_PATH or more means the buffer was too small, a case that need not set a last
    // error, hence the fallback code.
    if (length == 0 || length >= MAX_PATH)
        return LONG(GetLastError() != 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    CFirstError error;
    for (const tInstallFileRow& row : g_installFiles) {
        if (row.bFlags & kFileKeep)
            continue;
        // One byte longer than the row's 28, so a name that fills its field still ends in a zero.
        char name[sizeof row.szName + 1] = {};
        memcpy(name, row.szName, sizeof row.szName);
        std::string file;
        if (row.dwKind == kFileSystemFolder)
            file = std::string(system) + "\\" + name;
        else if (row.dwKind == kFileSystemDrivers)
            file = std::string(system) + "\\drivers\\" + name;
        else
            continue;
        // Files that are not there are passed over, so a partly removed installation is no error.
        if (Exists(file))
            error.Note(DeleteAtRestart(file));
    }
    return error.Get();
}

LONG CInstallerHelper::DeleteInstallationFolder(const char* text) const
{
    tInstallFolder folder;
    // Nothing on disk is touched before this check passes; from here on only the paths in folder
    // are used, never the raw text.
    if (LONG refused = LONG(CInstallFolderGuard::Check(text, folder)))
        return refused;
    CFirstError error;
    if (Exists(folder.folder)) {
        const LONG emptied = LONG(CFolderTree::Empty(folder.folder, CFolderTree::kDeleteEverything));
        // The folder goes now when it is empty; else at the next restart, which removes
        // it only if it is empty by then.
        if (!RemoveDirectoryA(folder.folder.c_str())) {
            // The error from emptying comes first because it tells why the folder could not go;
            // the removal's own error counts only when emptying succeeded.
            error.Note(emptied != ERROR_SUCCESS ? emptied : LONG(GetLastError()));
            // Queued before the maker's folder below. Windows carries out these deletions in the
            // order they were queued, so the inner folder has had its turn before the outer one is
            // tried.
            error.Note(DeleteAtRestart(folder.folder));
        }
    }
    // The maker's folder goes with its last product: at restart, if empty by then.
    if (Exists(folder.makerFolder))
        error.Note(DeleteAtRestart(folder.makerFolder));
    return error.Get();
}

LONG CInstallerHelper::RemoveEmptyFolderTree(const char* text) const
{
    tInstallFolder folder;
    if (LONG refused = LONG(CInstallFolderGuard::Check(text, folder)))
        return refused;
    // A folder that is already gone is the wanted end state.
    if (!Exists(folder.folder))
        return ERROR_SUCCESS;
    const LONG emptied = LONG(CFolderTree::Empty(folder.folder, CFolderTree::kRemoveEmptyFolders));
    // Success here overrides what emptying reported, since the whole tree is gone.
    if (RemoveDirectoryA(folder.folder.c_str()))
        return ERROR_SUCCESS;
    // With one file left in the tree the answer is ERROR_DIR_NOT_EMPTY. Nothing is queued for
    // restart here, unlike in DeleteInstallationFolder.
    return emptied != ERROR_SUCCESS ? emptied : LONG(GetLastError());
}

LONG CInstallerHelper::PruneRegistryKeys(int root, const char* key) const
{
    // The flag carries a predefined root key handle as a 32-bit value; it widens with
    // its sign, as the handles are defined.
    const HKEY handle = reinterpret_cast<HKEY>(static_cast<intptr_t>(root));
    // HKEY_CURRENT_USER is 0x80000001, a negative int; in a 64-bit process it widens to
    // 0xFFFFFFFF80000001 and so equals the predefined handle. Any other root, or a key that
    // IsMakerKey refuses, is turned away before the registry is touched.
    if ((handle != HKEY_CURRENT_USER && handle != HKEY_LOCAL_MACHINE) || !CRegistryTree::IsMakerKey(key))
        return ERROR_INVALID_PARAMETER;
    // Returned without PruneResult, so here the caller does see ERROR_DIR_NOT_EMPTY when a key
    // with values was kept.
    return CRegistryTree::Prune(handle, key);
}
