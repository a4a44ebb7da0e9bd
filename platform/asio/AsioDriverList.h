// The installed audio-stream drivers: every subkey of HKLM\software\asio whose "clsid"
// names a class with an in-process server file that exists. A list can load one of its
// drivers by name; the loaded driver is the process's one current driver (loading
// another first unloads it), which the calls of AsioCalls.h use.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class IAsio;

// Room for a driver name in the records that carry one, the zero included.
constexpr int kAsioDriverNameLen = 32;

class CAsioDriverList
{
public:
    CAsioDriverList();  // reads the registry
    ~CAsioDriverList(); // unloads the driver this list loaded
    CAsioDriverList(const CAsioDriverList&) = delete;
    CAsioDriverList& operator=(const CAsioDriverList&) = delete;

    int GetCount() const { return int(m_entries.size()); }
    // The name of entry `index` into `text` of `size` bytes; a longer name is cut and
    // ended with "...". False for an index outside the list.
    bool GetDriverName(int index, char* text, int size) const;
    // Unloads the current driver, then creates (initialising COM on the calling thread
    // the first time) the driver whose name (or whose name cut
    // to kAsioDriverNameLen as GetDriverName cuts it) is `name`.
    bool LoadDriver(const char* name);
    // Releases the current driver when this list loaded it.
    void RemoveCurrentDriver();

private:
    struct tEntry
    {
        CLSID clsid;
        std::string name;
    };

    std::vector<tEntry> m_entries;
    DWORD m_comThread = 0;     // the thread COM was initialised on for this list
    IAsio* m_driver = nullptr; // what this list loaded
    unsigned m_generation = 0; // the driver generation it loaded it as
};

// Copies `name` into `text` of `size` bytes, cut and ended with "..." when it does not fit.
void CutDriverName(const char* name, char* text, int size);
