/*
 * Gives typed access to the values of an INI file and keeps the data file names found in it inside
 * the INI's own folder. Nothing is cached: each query goes to the file again through the stored
 * path.
 */
#include "fx/convolution/files/IniSetReader.h"

#include <windows.h>
#include <cstdio>
#include <strings.h>

#include "instfile/InstrFormatChecks.h"

bool IsAbsentText(const std::string& text)
{
    return text.empty() || strcasecmp(text.c_str(), "none") == 0;
}

std::string IndexedKey(const char* format, int index)
{
    char key[64];
    // A key longer than 63 characters is cut to fit.
    snprintf(key, sizeof(key), format, index);
    return key;
}

bool HasIniExtension(const std::string& path)
{
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".ini") == 0;
}

bool IsPlainFile(const std::string& path)
{
    // An empty path and a failed query share one value, so both end as "not a file".
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int CIniSetReader::Int(const char* section, const char* key, int defaultValue) const
{
    return int(GetPrivateProfileIntA(section, key, defaultValue, m_path.c_str()));
}

std::string CIniSetReader::Text(const char* section, const char* key, const std::string& defaultValue) const
{
    char buffer[260] = {};
    // The platform call gets an empty default, so a missing key, an empty value and "none" all
    // reach defaultValue by the same test below. Text beyond 259 characters is cut.
    GetPrivateProfileStringA(section, key, "", buffer, sizeof(buffer), m_path.c_str());
    const std::string text = buffer;
    return IsAbsentText(text) ? defaultValue : text;
}

bool CIniSetReader::Struct(const char* section, const char* key, void* buffer, uint32_t size) const
{
    return size != 0 && GetPrivateProfileStructA(section, key, buffer, size, m_path.c_str()) != FALSE;
}

std::string CIniSetReader::Folder() const
{
    const size_t slash = m_path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : m_path.substr(0, slash);
}

std::string CIniSetReader::InFolder(const std::string& name) const
{
    // The length passed includes the terminating zero.
    if (!IsFileNameInFolder(name.c_str(), name.size() + 1))
        return "";
    return Folder() + "\\" + name;
}

bool CIniSetReader::Exists() const
{
    return IsPlainFile(m_path);
}
