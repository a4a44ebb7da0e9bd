// Registry functions on an explicit root key, used by the settings accessors and by
// code that keeps values outside the settings table. Every handle is opened and closed
// within the call.
#include "utils/Settings.h"

#include <cstring>
#include <vector>

namespace {

// Opens a key for reading; the caller closes it.
bool OpenForQuery(HKEY root, const char* keyPath, HKEY* key)
{
    if (!keyPath)
        return false;
    return RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE, key) == ERROR_SUCCESS;
}

// Creates or opens a key for writing with the class text of the value kind it holds.
LONG CreateForWrite(HKEY root, const char* keyPath, const char* className, HKEY* key)
{
    if (!keyPath)
        return ERROR_INVALID_PARAMETER;
    DWORD disposition = 0;
    return RegCreateKeyExA(root, keyPath, 0, const_cast<char*>(className), REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, key, &disposition);
}

// Copies a fallback text into the string buffer, cut to fit and always terminated, and
// sets the size to its length. The fallback may be the buffer itself.
void UseDefaultText(const char* defaultText, char* buffer, DWORD* size)
{
    const DWORD capacity = *size;
    if (capacity == 0) {
        *size = 0;
        return;
    }
    size_t len = defaultText ? strnlen(defaultText, capacity - 1) : 0;
    if (len && defaultText != buffer)
        memmove(buffer, defaultText, len);
    buffer[len] = '\0';
    *size = DWORD(len);
}

} // namespace

DWORD RegReadValue(HKEY root, const char* keyPath, const char* valueName, DWORD defaultValue)
{
    HKEY key;
    if (!OpenForQuery(root, keyPath, &key))
        return defaultValue;
    // A stored value shorter than 4 bytes reads zero-extended; a longer one is not a
    // 32-bit value and gives the default.
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG status = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? value : defaultValue;
}

BOOL RegReadBinary(HKEY root, const char* keyPath, const char* valueName, void* buffer, DWORD* size)
{
    if (!size || (!buffer && *size))
        return FALSE;
    HKEY key;
    if (!OpenForQuery(root, keyPath, &key))
        return FALSE;
    // Ask for the stored size first so that a value too large for the buffer leaves the
    // buffer as it was (the registry may fill part of it before reporting more data).
    DWORD stored = 0;
    LONG status = RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &stored);
    if (status == ERROR_SUCCESS && stored <= *size) {
        status = RegQueryValueExA(key, valueName, nullptr, nullptr, static_cast<BYTE*>(buffer), &stored);
    } else if (status == ERROR_SUCCESS) {
        status = ERROR_MORE_DATA;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return FALSE;
    *size = stored;
    return TRUE;
}

BOOL RegReadValueEx(HKEY root, const char* keyPath, const char* valueName, void* buffer, DWORD size)
{
    return RegReadBinary(root, keyPath, valueName, buffer, &size);
}

LONG RegReadString(HKEY root, const char* keyPath, const char* valueName, const char* defaultText,
                   char* buffer, DWORD* size)
{
    if (!buffer || !size)
        return ERROR_INVALID_PARAMETER;

    HKEY key;
    if (!OpenForQuery(root, keyPath, &key)) {
        UseDefaultText(defaultText, buffer, size);
        return 1;
    }

    // The value is read into a private copy first: a string written by another program
    // may lack its terminating zero, and only a text that fits with its zero reaches the
    // caller's buffer.
    DWORD stored = 0;
    LONG status = RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &stored);
    std::vector<char> copy;
    if (status == ERROR_SUCCESS && stored <= *size) {
        copy.resize(stored + 1);
        DWORD got = stored;
        status =
            RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(copy.data()), &got);
        stored = got;
    }
    RegCloseKey(key);

    if (status != ERROR_SUCCESS) {
        UseDefaultText(defaultText, buffer, size);
        return status;
    }
    if (!copy.empty()) {
        const size_t len = strnlen(copy.data(), stored);
        if (len < *size) {
            memcpy(buffer, copy.data(), len);
            buffer[len] = '\0';
        } else {
            // Stored without a zero and exactly as long as the buffer: it does not fit.
            stored = DWORD(len + 1);
        }
    }
    // A value larger than the buffer leaves the buffer as it was and reports the size
    // it needs; callers use that size to grow their buffer.
    *size = stored;
    return ERROR_SUCCESS;
}

BOOL RegValueExists(HKEY root, const char* keyPath, const char* valueName)
{
    HKEY key;
    if (!OpenForQuery(root, keyPath, &key))
        return FALSE;
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG status = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

BOOL RegWriteDword(HKEY root, const char* keyPath, const char* valueName, DWORD value)
{
    HKEY key;
    if (CreateForWrite(root, keyPath, "REG_DWORD", &key) != ERROR_SUCCESS)
        return FALSE;
    LONG status =
        RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

BOOL RegWriteString(HKEY root, const char* keyPath, const char* valueName, const char* text)
{
    if (!text) {
        // No text removes the value; a key that is not there holds no value either.
        HKEY key;
        if (!keyPath || RegOpenKeyExA(root, keyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return TRUE;
        LONG status = RegDeleteValueA(key, valueName);
        RegCloseKey(key);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    HKEY key;
    if (CreateForWrite(root, keyPath, "REG_SZ", &key) != ERROR_SUCCESS)
        return FALSE;
    LONG status = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 DWORD(strlen(text) + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

LONG RegWriteBinary(HKEY root, const char* keyPath, const char* valueName, const void* data, DWORD size)
{
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    HKEY key;
    LONG status = CreateForWrite(root, keyPath, "REG_BINARY", &key);
    if (status != ERROR_SUCCESS)
        return status;
    // A value that could not be stored is reported as such, not hidden behind the
    // status of closing the key.
    LONG setStatus = RegSetValueExA(key, valueName, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
    LONG closeStatus = RegCloseKey(key);
    return setStatus != ERROR_SUCCESS ? setStatus : closeStatus;
}
