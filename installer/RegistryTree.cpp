#include "installer/RegistryTree.h"

#include <string>

#include "installer/InstallFolderGuard.h"
#include "installer/InstallerText.h"

namespace {

// Key names are at most 255 characters.
constexpr DWORD kKeyNameChars = 260;
// Value names are read into 32 characters: a longer name is a named value all the same.
constexpr DWORD kValueNameChars = 32;

} // namespace

LONG CRegistryTree::Delete(HKEY root, const char* key)
{
    const std::string path = WithoutTrailingSeparators(key != nullptr ? key : "");
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    HKEY handle = nullptr;
    LONG result = RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &handle);
    if (result == ERROR_FILE_NOT_FOUND)
        return 0;
    if (result != ERROR_SUCCESS)
        return result;
    result = DeleteBelow(handle);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS)
        return result;
    return RegDeleteKeyA(root, path.c_str());
}

LONG CRegistryTree::DeleteBelow(HKEY key)
{
    // The first subkey again and again until none is left; a subkey that survives its
    // deletion ends the walk with the error instead of being tried forever.
    std::string previous;
    for (;;) {
        char name[kKeyNameChars + 1];
        DWORD length = kKeyNameChars;
        LONG result = RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (result != ERROR_SUCCESS)
            return result;
        if (!previous.empty() && previous == name)
            return ERROR_ACCESS_DENIED;
        previous = name;

        HKEY child = nullptr;
        result = RegOpenKeyExA(key, name, 0, KEY_ALL_ACCESS, &child);
        if (result != ERROR_SUCCESS)
            return result;
        result = DeleteBelow(child);
        RegCloseKey(child);
        if (result != ERROR_SUCCESS)
            return result;
        result = RegDeleteKeyA(key, name);
        if (result != ERROR_SUCCESS)
            return result;
    }
}

LONG CRegistryTree::Prune(HKEY root, const char* key)
{
    const std::string path = WithoutTrailingSeparators(key != nullptr ? key : "");
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    return PruneKey(root, path.c_str());
}

LONG CRegistryTree::PruneKey(HKEY parent, const char* name)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(parent, name, 0, KEY_READ, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS; // nothing to remove
    if (result != ERROR_SUCCESS)
        return result;

    // Subkeys by index: a removed subkey does not move the index on; a kept one does,
    // so every pass either removes a key or moves on, and the walk ends.
    LONG first = ERROR_SUCCESS;
    bool kept = false;
    DWORD index = 0;
    std::string previous;
    for (;;) {
        char child[kKeyNameChars + 1];
        DWORD length = kKeyNameChars;
        result = RegEnumKeyExA(key, index, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS) {
            first = result;
            break;
        }
        const LONG pruned = PruneKey(key, child);
        if (pruned == ERROR_SUCCESS && previous != child) {
            previous = child;
            continue;
        }
        previous.clear();
        if (pruned == ERROR_DIR_NOT_EMPTY || pruned == ERROR_SUCCESS)
            kept = true;
        else if (first == ERROR_SUCCESS)
            first = pruned;
        ++index;
    }
    const bool holdsValue = HoldsNamedValue(key);
    RegCloseKey(key);

    if (first != ERROR_SUCCESS)
        return first;
    if (kept || holdsValue)
        return ERROR_DIR_NOT_EMPTY;
    return RegDeleteKeyA(parent, name);
}

bool CRegistryTree::HoldsNamedValue(HKEY key)
{
    DWORD values = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return true; // unreadable: keep it
    if (values == 0)
        return false;
    if (values > 1)
        return true;
    char name[kValueNameChars];
    DWORD length = kValueNameChars;
    const LONG result = RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    return result != ERROR_SUCCESS || length != 0;
}

bool CRegistryTree::IsMakerKey(const char* key)
{
    if (key == nullptr)
        return false;
    std::string path = WithoutTrailingSeparators(key);
    const std::string software = "SOFTWARE\\";
    if (path.size() <= software.size() || !StartsWithIgnoringCase(path.c_str(), software.c_str()))
        return false;
    std::string rest = path.substr(software.size());
    const size_t end = rest.find('\\');
    const std::string maker = rest.substr(0, end);
    if (!SameTextIgnoringCase(maker.c_str(), kMakerFolderName))
        return false;
    // Below the maker's key only plain names: no empty parts.
    if (end != std::string::npos) {
        const std::string below = rest.substr(end);
        if (below.find("\\\\") != std::string::npos || below == "\\")
            return false;
    }
    return true;
}
