/*
 * Reads one setting on construction; the destructor writes that text back, or deletes the setting
 * if the read had failed.
 */
#include "tests/support/KeptSetting.h"

#include <windows.h>

#include <cstring>

#include "utils/Settings.h"

CKeptSetting::CKeptSetting(int id) : m_id(id)
{
    char saved[MAX_PATH] = {};
    DWORD size = sizeof(saved);
    m_had = ReadSetting(id, saved, &size) != FALSE;
    m_value = m_had ? std::string(saved, strnlen(saved, sizeof(saved))) : std::string();
}

CKeptSetting::~CKeptSetting()
{
    if (m_had)
        WriteSettingString(m_id, m_value.c_str());
    else
        DeleteSetting(m_id);
}
