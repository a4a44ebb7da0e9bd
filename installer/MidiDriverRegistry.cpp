/*
 * Adds and removes driver entries in one registry key, finding them by probing names or
 * enumerating values. Registration first searches with a query-only handle, closes it, then opens
 * the key again to write. Removal keeps one handle open and alternates between finding a match and
 * deleting it. Calls share only the root and key path set by the constructor, so each one works
 * from the registry as it stands.
 */
#include "installer/MidiDriverRegistry.h"

#include <cstdio>
#include <cstring>

#include "installer/InstallerText.h"

const char kDefaultMidiDriver[] = "vmidi4.dll";
const char kDriversKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

namespace {

const char kValuePrefix[] = "midi";
// Value names and texts are read into 260 bytes; longer ones never match.
constexpr DWORD kTextBytes = 260;

const char* DriverOrDefault(const char* driver)
{
    return (driver != nullptr && driver[0] != 0) ? driver : kDefaultMidiDriver;
}

} // namespace

CMidiDriverRegistry::CMidiDriverRegistry(HKEY root, const char* key) : m_root(root), m_key(key) {}

LONG CMidiDriverRegistry::Register(const char* driver) const
{
    const char* text = DriverOrDefault(driver);
    // The text and its terminating zero must fit the 260 bytes a search reads, so 259 characters
    // pass.
    if (strlen(text) >= kTextBytes)
        return ERROR_INVALID_PARAMETER;
    std::string name;
    LONG result = FindFreeIndexedValueName(name);
    if (result != ERROR_SUCCESS)
        return result;

    HKEY key = nullptr;
    char keyClass[] = "REG_SZ";
    result = RegCreateKeyExA(m_root, m_key.c_str(), 0, keyClass, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                             nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    // The size counts the terminating zero, as REG_SZ data requires: "vmidi4.dll" is written as 11
    // bytes.
    result = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            DWORD(strlen(text) + 1));
    RegCloseKey(key);
    return result;
}

LONG CMidiDriverRegistry::FindFreeIndexedValueName(std::string& name) const
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(m_root, m_key.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (result != ERROR_SUCCESS)
        return result;
    // Every name asked is new and the key holds finitely many values, so the search ends
    // at a free name unless the registry fails, which ends it too.
    for (unsigned counter = 0;; ++counter) {
        // Counter 0 gives the bare "midi", then come "midi1", "midi2" and so on; even a ten-digit
        // counter makes only 14 characters.
        char candidate[32];
        if (counter == 0)
            snprintf(candidate, sizeof candidate, "%s", kValuePrefix);
        else
            snprintf(candidate, sizeof candidate, "%s%u", kValuePrefix, counter);
        // The extra byte is never offered to the registry and stays zero, so text stored without a
        // terminator still ends.
        char data[kTextBytes + 1] = {};
        DWORD type = 0;
        DWORD size = kTextBytes;
        result = RegQueryValueExA(key, candidate, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        // If "midi" holds another driver and "midi1" holds the default one, "midi1" is chosen and
        // its text is replaced.
        const bool holdsDefault =
            result == ERROR_SUCCESS && type == REG_SZ && SameTextIgnoringCase(data, kDefaultMidiDriver);
        if (result == ERROR_FILE_NOT_FOUND || holdsDefault) {
            name = candidate;
            result = ERROR_SUCCESS;
            break;
        }
        // ERROR_MORE_DATA means the name is taken by data too long for the buffer, so the search
        // goes on to the next name.
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
            break;
    }
    RegCloseKey(key);
    return result;
}

LONG CMidiDriverRegistry::Unregister(const char* driver) const
{
    const char* text = DriverOrDefault(driver);
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(m_root, m_key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS)
        return result;
    // One value a pass; a pass that deletes nothing ends the loop with its error.
    std::string name;
    std::string deleted;
    LONG error = ERROR_SUCCESS;
    // The enumeration restarts at index 0 after each deletion, because deleting a value shifts the
    // indexes of the others.
    while (FindValueByPrefixAndData(key, text, name, error)) {
        if (name == deleted) {
            error = ERROR_ACCESS_DENIED; // deleted, yet still there
            break;
        }
        deleted = name;
        error = RegDeleteValueA(key, name.c_str());
        if (error != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    return error;
}

bool CMidiDriverRegistry::FindValueByPrefixAndData(HKEY key, const char* data, std::string& name,
                                                   LONG& error) const
{
    // False with ERROR_SUCCESS means no match is left; false with another code means the
    // enumeration failed. Unregister returns that code as its result.
    error = ERROR_SUCCESS;
    for (DWORD index = 0;; ++index) {
        char valueName[kTextBytes + 1] = {};
        char valueData[kTextBytes + 1] = {};
        DWORD nameLength = kTextBytes;
        DWORD size = kTextBytes;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(valueData), &size);
        if (result == ERROR_NO_MORE_ITEMS)
            return false;
        if (result == ERROR_MORE_DATA)
            continue; // a name or text too long to be the driver's
        if (result != ERROR_SUCCESS) {
            error = result;
            return false;
        }
        // Registry text may lack its terminator, so one is set after the bytes received; a full
        // 260-byte value gets it in the spare last byte.
        valueData[size < kTextBytes ? size : kTextBytes] = 0;
        if (StartsWithIgnoringCase(valueName, kValuePrefix) && SameTextIgnoringCase(valueData, data)) {
            name = valueName;
            return true;
        }
    }
}
