/*
 * Three parallel vectors hold the entries, so one index addresses a key and both its names, and
 * adding or clearing must change all three together.
 */
#include "ui/instedit/model/ValueNameList.h"

void CValueNameList::Add(int32_t key, const char* longName, const char* shortName)
{
    // A std::string cannot be built from a null pointer, so a null name is stored as empty text.
    m_keys.push_back(key);
    m_longNames.emplace_back(longName ? longName : "");
    m_shortNames.emplace_back(shortName ? shortName : "");
}

// Needs a non-empty list: with no entries last is -1, and position 0 would come back as -1, so
// callers test for emptiness first.
int CValueNameList::Clamped(int position) const
{
    const int last = GetCount() - 1;
    return position < 0 ? 0 : position > last ? last : position;
}

int32_t CValueNameList::GetKey(int position) const
{
    return m_keys.empty() ? 0 : m_keys[size_t(Clamped(position))];
}

const char* CValueNameList::GetName(int position, bool shortForm) const
{
    if (m_keys.empty())
        return "";
    const size_t i = size_t(Clamped(position));
    return shortForm ? m_shortNames[i].c_str() : m_longNames[i].c_str();
}

const char* CValueNameList::FindName(int32_t key, bool shortForm) const
{
    const int i = FindPosition(key);
    return i < 0 ? nullptr : GetName(i, shortForm);
}

int CValueNameList::FindPosition(int32_t key) const
{
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i] == key)
            return int(i);
    return -1;
}

void CValueNameList::Clear()
{
    m_keys.clear();
    m_longNames.clear();
    m_shortNames.clear();
}
