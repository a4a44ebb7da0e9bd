// Reading the INI file of an INI-plus-data impulse set through the platform's
// private-profile functions. A text that is empty or "none" (any case) counts as absent.
#pragma once

#include <cstdint>
#include <string>

class CIniSetReader
{
public:
    explicit CIniSetReader(const std::string& path) : m_path(path) {}

    int Int(const char* section, const char* key, int defaultValue) const;
    // The text, or `defaultValue` when the value is absent.
    std::string Text(const char* section, const char* key, const std::string& defaultValue = "") const;
    // `size` bytes stored as hexadecimal with a checksum; false (buffer untouched) when
    // the value is missing or does not hold exactly that many bytes.
    bool Struct(const char* section, const char* key, void* buffer, uint32_t size) const;

    const std::string& Path() const { return m_path; }
    // The INI file's folder (no trailing backslash).
    std::string Folder() const;
    // The folder joined with a file name from the INI file; "" when the name is not a
    // plain name of a file in that folder.
    std::string InFolder(const std::string& name) const;
    bool Exists() const;

private:
    std::string m_path;
};

// Whether a text is absent: empty or "none".
bool IsAbsentText(const std::string& text);
// A key name with an index ("Placement%dLabel").
std::string IndexedKey(const char* format, int index);
// Whether a path ends in ".INI" (any case).
bool HasIniExtension(const std::string& path);
// Whether a path names an existing file (not a folder).
bool IsPlainFile(const std::string& path);
