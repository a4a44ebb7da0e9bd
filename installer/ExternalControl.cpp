/*
 * Loads the convolution manager library and calls its one entry, but only from the folder recorded
 * in the registry. AddToHosts gets that folder from ReadRecordedFolder, compares it with the
 * caller's, and builds the load path from the recorded text, so the caller's text serves for
 * comparison only. Each failed step returns its own error before the next begins.
 */
#include "installer/ExternalControl.h"

#include <string>

#include "installer/InstallerText.h"

const char kExternalControlKey[] = "SOFTWARE\\KORVEL\\VexaPulseVST";
const char kExternalControlValue[] = "PulseDir";
const char kExternalControlLibrary[] = "VPulseMgr.dll";
const char kExternalControlEntry[] = "VexaExternalControl";

namespace {

// The recorded folder as text; an error when there is none or it is not a string.
LONG ReadRecordedFolder(std::string& folder)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kExternalControlKey, 0, KEY_QUERY_VALUE, &key);
    // Every failure to open the key, a denied one included, is reported as no recorded folder.
    if (result != ERROR_SUCCESS)
        return ERROR_FILE_NOT_FOUND;
    char text[MAX_PATH + 1] = {};
    // One byte less than the buffer, so the zero written at text[size] below always has room, even
    // at size 260.
    DWORD size = MAX_PATH;
    DWORD type = 0;
    result =
        RegQueryValueExA(key, kExternalControlValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (result == ERROR_MORE_DATA)
        return ERROR_INVALID_PARAMETER;
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return ERROR_FILE_NOT_FOUND;
    text[size < MAX_PATH ? size : MAX_PATH] = 0;
    folder = WithoutTrailingSeparators(text);
    return folder.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

bool IsFullPath(const std::string& path)
{
    const bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
    // Accepts "\\server\share" but not the raw and device forms that begin with "\\?" or "\\.".
    const bool share =
        path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '?' && path[2] != '.';
    return drive || share;
}

} // namespace

LONG CExternalControl::AddToHosts(const char* folder, HMODULE self)
{
    if (folder == nullptr || folder[0] == 0)
        return ERROR_SUCCESS;
    std::string recorded;
    if (LONG result = ReadRecordedFolder(recorded))
        return result;
    // Trailing separators are dropped on both sides and case is ignored, so "C:\Fx\" matches a
    // recorded "c:\fx".
    if (!IsFullPath(recorded) ||
        !SameTextIgnoringCase(recorded.c_str(), WithoutTrailingSeparators(folder).c_str()))
        return ERROR_INVALID_PARAMETER;
    const std::string library = recorded + "\\" + kExternalControlLibrary;
    if (library.size() >= MAX_PATH)
        return ERROR_INVALID_PARAMETER;

    HMODULE module = LoadLibraryExA(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        return ERROR_MOD_NOT_FOUND;
    auto entry = reinterpret_cast<ExternalControlProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, kExternalControlEntry)));
    LONG result = ERROR_PROC_NOT_FOUND;
    if (entry != nullptr) {
        char command[] = "Add2Hosts Verbose";
        entry(0, self, command, 5);
        result = ERROR_SUCCESS;
    }
    FreeLibrary(module);
    return result;
}
