// A list of named values: keys with a long name (menus) and a short name (narrow
// displays), kept in the order they were added. Keys need not be sorted or contiguous,
// so a key is not its position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CValueNameList
{
public:
    void Add(int32_t key, const char* longName, const char* shortName);
    int GetCount() const { return int(m_keys.size()); }
    // Positions out of range are clamped into the list; an empty list answers 0 and "".
    int32_t GetKey(int position) const;
    const char* GetName(int position, bool shortForm) const;
    // The name of the first entry with the key, null when there is none.
    const char* FindName(int32_t key, bool shortForm) const;
    // The position of the first entry with the key, -1 when there is none.
    int FindPosition(int32_t key) const;
    void Clear();

private:
    int Clamped(int position) const;

    std::vector<int32_t> m_keys;
    std::vector<std::string> m_longNames;
    std::vector<std::string> m_shortNames;
};
