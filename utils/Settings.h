// Settings by numeric id: one static table of registry values indexed by setting id,
// read and written through the accessors below, and the registry functions underneath
// them (which other code also uses for keys outside the table).
#pragma once

#include <windows.h>

// Row types.
enum { kSettingDword = 0, kSettingBinary = 1, kSettingString = 2 };

// Number of rows (ids 0 .. kSettingCount - 1).
constexpr int kSettingCount = 218;

// Resolves a row: copies its key path and value name (each buffer 256 characters),
// extended by the caller's texts as the row's mode says, and its root. Returns the
// type, or -1 for an id without a row.
int GetSettingLocation(int id, char* keyPath, char* valueName, const char* first,
                       const char* second, HKEY* root);

BOOL ReadSetting(int id, void* buffer, DWORD* size, const char* first = nullptr,
                 const char* second = nullptr);
BOOL ReadSettingValue(int id, void* buffer, DWORD* size, const char* first = nullptr,
                      const char* second = nullptr);
DWORD ReadSettingDword(int id, DWORD defaultValue, const char* first = nullptr,
                       const char* second = nullptr);
BOOL WriteSetting(int id, const void* data, DWORD size, const char* first = nullptr,
                  const char* second = nullptr);
BOOL WriteSettingDword(int id, DWORD value, const char* first = nullptr,
                       const char* second = nullptr);
BOOL WriteSettingString(int id, const char* text, const char* first = nullptr,
                        const char* second = nullptr);
BOOL DeleteSetting(int id, const char* first = nullptr, const char* second = nullptr);

// Re-roots the flagged key paths on this product component; null restores "VexaStudio 4".
BOOL SetSettingsProductName(const char* name);

// Registry functions on an explicit root.
DWORD RegReadValue(HKEY root, const char* keyPath, const char* valueName, DWORD defaultValue);
BOOL RegReadValueEx(HKEY root, const char* keyPath, const char* valueName, void* buffer,
                    DWORD size);
LONG RegReadString(HKEY root, const char* keyPath, const char* valueName,
                   const char* defaultText, char* buffer, DWORD* size);
BOOL RegValueExists(HKEY root, const char* keyPath, const char* valueName);
BOOL RegWriteDword(HKEY root, const char* keyPath, const char* valueName, DWORD value);
BOOL RegWriteString(HKEY root, const char* keyPath, const char* valueName, const char* text);
LONG RegWriteBinary(HKEY root, const char* keyPath, const char* valueName, const void* data,
                    DWORD size);
