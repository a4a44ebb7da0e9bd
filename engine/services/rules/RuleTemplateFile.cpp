/*
 * Reads and writes template files made of entries laid end to end, each a fixed header followed by
 * dwDataSize bytes of data. Sizes from the file are compared with its real length before memory is
 * reserved or data read. ReadEntries lists the entries and notes each one's offset in dwAt, which
 * ReadEntry can use to fetch a single entry. WriteEntries replaces the whole file through a
 * temporary one, so a failed write leaves the old content in place.
 */
#include "engine/services/rules/RuleTemplateFile.h"

#include "utils/FileNames.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The file's size, or -1.
int64_t FileSize(FILE* f)
{
    if (fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = ftell(f);
    // Goes back to the start, because ReadEntries begins reading right after this call without a
    // seek of its own.
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

class CFile
{
public:
    CFile(const std::string& path, const char* mode) : m_f(fopen(path.c_str(), mode)) {}
    ~CFile()
    {
        if (m_f)
            fclose(m_f);
    }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    FILE* Get() const { return m_f; }
    // Closes the file; false when the last writes could not be completed.
    bool Close()
    {
        FILE* f = m_f;
        // Cleared before closing so that the destructor does not close the file a second time.
        m_f = nullptr;
        return f && fclose(f) == 0;
    }

private:
    FILE* m_f;
};

} // namespace

namespace RuleTemplateFile {

bool IsSafeName(const char* name, size_t field)
{
    // A length below `field` means the terminator lies inside the field, which the string calls
    // after it depend on.
    return name && strnlen(name, field) < field && !strstr(name, "..") && IsExactFileName(name);
}

bool ReadEntries(const std::string& path, bool withData, std::vector<tTemplateEntry>& out, bool* whole)
{
    out.clear();
    if (whole)
        *whole = false;
    CFile f(path, "rb");
    if (!f.Get())
        return false;
    const int64_t size = FileSize(f.Get());
    if (size < 0)
        return false;
    int64_t at = 0;
    while (size - at >= int64_t(sizeof(tRuleTemplateHeader))) {
        tTemplateEntry e;
        if (fread(&e.header, sizeof(e.header), 1, f.Get()) != 1)
            return false;
        const int64_t dataAt = at + int64_t(sizeof(e.header));
        if (int64_t(e.header.dwDataSize) > size - dataAt)
            break; // damaged: the data runs past the end
        e.dwAt = uint32_t(at);
        if (withData) {
            e.data.resize(e.header.dwDataSize);
            if (!e.data.empty() && fread(e.data.data(), e.data.size(), 1, f.Get()) != 1)
                return false;
        } else if (fseek(f.Get(), long(e.header.dwDataSize), SEEK_CUR) != 0) {
            return false;
        }
        at = dataAt + e.header.dwDataSize;
        out.push_back(std::move(e));
    }
    // True only if the last entry ends exactly at the end of the file. Damaged data or a few stray
    // bytes leave it false, while the entries read so far are still returned with true.
    if (whole)
        *whole = at == size;
    return true;
}

bool ReadEntry(const std::string& path, uint32_t offset, tTemplateEntry& out)
{
    CFile f(path, "rb");
    if (!f.Get())
        return false;
    const int64_t size = FileSize(f.Get());
    if (size < 0 || int64_t(offset) + int64_t(sizeof(tRuleTemplateHeader)) > size ||
        fseek(f.Get(), long(offset), SEEK_SET) != 0 ||
        fread(&out.header, sizeof(out.header), 1, f.Get()) != 1)
        return false;
    const int64_t dataAt = int64_t(offset) + int64_t(sizeof(out.header));
    if (int64_t(out.header.dwDataSize) > size - dataAt)
        return false;
    out.dwAt = offset;
    out.data.resize(out.header.dwDataSize);
    return out.data.empty() || fread(out.data.data(), out.data.size(), 1, f.Get()) == 1;
}

bool WriteEntries(const std::string& folder, const std::string& path,
                  const std::vector<tTemplateEntry>& entries)
{
    // No entries means no file: it is deleted, and one that is already gone counts as success.
    if (entries.empty())
        return DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    // A name no other writer (another instance included) can be using at the same time.
    char temp[MAX_PATH];
    if (folder.size() >= MAX_PATH - 14 || !GetTempFileNameA(folder.c_str(), "rtc", 0, temp))
        return false;
    bool ok;
    {
        CFile f(temp, "wb");
        ok = f.Get() != nullptr;
        for (const tTemplateEntry& e : entries) {
            if (!ok)
                break;
            ok = fwrite(&e.header, sizeof(e.header), 1, f.Get()) == 1 &&
                 (e.data.empty() || fwrite(e.data.data(), e.data.size(), 1, f.Get()) == 1);
        }
        // Close stands first so that it runs even after a failed write. It must also come before
        // the move, as Windows will not normally rename a file that is still open here.
        ok = f.Close() && ok;
    }
    if (ok)
        ok = MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok)
        DeleteFileA(temp);
    return ok;
}

} // namespace RuleTemplateFile
