// Shared pieces of the installer helper's tests: the built _instaid.dll, folder trees in
// a private temporary folder, links, and the registry values the helper touches.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// The exported entry of the built _instaid.dll (null when it cannot be loaded).
typedef int(__stdcall* InstaidHelperProc)(int operation, int flag, int unused, const char* path);
InstaidHelperProc InstaidHelper();
HMODULE InstaidModule();

// A root key handle as the installer passes it in the 32-bit flag.
int RootFlag(HKEY root);

// Creates the folders on the way and writes a small file; false on failure.
bool WriteTextFile(const std::string& path, const std::string& text = "x");
bool MakeFolders(const std::string& path);
// Writes the file and keeps it open with no sharing, so that it cannot be deleted
// until the handle is closed; INVALID_HANDLE_VALUE on failure.
HANDLE WriteBusyFile(const std::string& path);
bool IsFolder(const std::string& path);
bool PathExists(const std::string& path);
// Levels L01 to L<levels> below folder, a file "file.txt" in each; the deepest level.
std::string MakeDeepTree(const std::string& folder, int levels);
// Every file and folder below path (relative names, sorted), links not entered.
std::vector<std::string> ListTree(const std::string& path);

// Makes link a link to the folder target that Windows reports as a reparse point: a
// junction on Windows; under Wine a host symbolic link (made by the host's "ln"), which
// Wine reports the same way. False when no link could be made.
bool MakeFolderLink(const std::string& link, const std::string& target);

// The files and folders Windows is to delete at the next restart, in order (the "\??\"
// prefix removed).
std::vector<std::string> PendingDeletions();
bool ContainsPath(const std::vector<std::string>& list, const std::string& path);

// Keeps a registry value and puts it back (or deletes it when it was absent) at the end.
class CSavedRegistryValue
{
public:
    CSavedRegistryValue(HKEY root, const char* key, const char* value);
    ~CSavedRegistryValue();

private:
    HKEY m_root;
    std::string m_key;
    std::string m_value;
    bool m_present = false;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
};

// The "midi..." values of Windows' driver key: read, and put back as they were.
std::map<std::string, std::string> MidiDriverValues();
void SetMidiDriverValues(const std::map<std::string, std::string>& values);

// A value of a key as text; empty when absent.
std::string ReadRegistryText(HKEY root, const char* key, const char* value);
bool KeyExists(HKEY root, const char* key);
bool SetRegistryText(HKEY root, const char* key, const char* value, const char* text);
bool CreateKey(HKEY root, const char* key);

// A private temporary folder holding the maker's folder with an installation inside,
// and a folder beside it that no operation may touch.
class CInstallTree
{
public:
    CInstallTree();

    const std::string& Root() const { return m_temp.Path(); }
    std::string Maker() const { return m_temp.File("KORVEL"); }
    std::string Install() const { return Maker() + "\\VexaStudio 4"; }
    std::string Outside() const { return m_temp.File("outside"); }

    // Files, a subfolder holding an empty folder, in the outside folder.
    void FillOutside();
    // True when the outside folder holds exactly what FillOutside put there.
    bool OutsideIntact() const;

private:
    CTempDir m_temp;
};
