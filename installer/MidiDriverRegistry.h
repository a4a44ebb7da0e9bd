// The maker's MIDI driver entries among Windows' driver values ("midi", "midi1", ...,
// each a REG_SZ naming a driver file).
#pragma once

#include <windows.h>
#include <string>

// The driver file that registration looks for and writes when no name is given.
extern const char kDefaultMidiDriver[];
// Windows' key of the driver values, under HKEY_LOCAL_MACHINE.
extern const char kDriversKey[];

class CMidiDriverRegistry
{
public:
    CMidiDriverRegistry(HKEY root = HKEY_LOCAL_MACHINE, const char* key = kDriversKey);

    // Writes the driver file name (the default driver for null or empty text) under the
    // first free "midi" name, or over the name that already holds the default driver.
    // 0 when written; ERROR_INVALID_PARAMETER for a name of 260 characters or more
    // (removal could never find it again); otherwise the registry's error.
    LONG Register(const char* driver) const;

    // Deletes every value whose name begins with "midi" and whose text is the driver file
    // name (the default driver for null or empty text), ignoring case; other drivers'
    // values stay. 0 when none is left (or the key does not exist); otherwise the error
    // of the value that could not be deleted, which ends the removal.
    LONG Unregister(const char* driver) const;

private:
    // The first "midi"/"midiN" name that is free or holds the default driver.
    LONG FindFreeIndexedValueName(std::string& name) const;
    // The first "midi..." value whose text is data; false when there is none.
    bool FindValueByPrefixAndData(HKEY key, const char* data, std::string& name, LONG& error) const;

    HKEY m_root;
    std::string m_key;
};
