#include "engine/services/content/PresetFile.h"

#include <windows.h>
#include <cstring>
#include <new>

namespace {

// Offsets in the file of the compared fields of the product information.
constexpr size_t kInfoAt = 4;
constexpr size_t kIdentityAt = kInfoAt + offsetof(tProductInfo, bIdentity);
constexpr size_t kNameAt = kInfoAt + offsetof(tProductInfo, szProductName);
constexpr size_t kVersionAt = kInfoAt + offsetof(tProductInfo, dwEngineVersion);
constexpr size_t kNameBytes = sizeof(tProductInfo::szProductName);

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A handle closed on every path out.
class CHandle
{
public:
    explicit CHandle(HANDLE h) : m_h(h) {}
    ~CHandle() { Close(); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }
    bool Close()
    {
        const bool ok = !IsOpen() || CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

HANDLE OpenForReading(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ReadExactly(HANDLE file, void* out, size_t size)
{
    DWORD got = 0;
    return ReadFile(file, out, DWORD(size), &got, nullptr) && got == size;
}

// The folder part of a path, without its last separator; empty for a bare name.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A new empty file of a name no other writer uses, in the folder of `path`. Its name
// begins with a dot, so that a scan of the preset folders never lists one that a crash
// left behind.
bool MakeTempBeside(const std::string& path, char (&temp)[MAX_PATH])
{
    const std::string folder = FolderOf(path);
    // GetTempFileName appends a name of up to 14 characters.
    return !folder.empty() && folder.size() < MAX_PATH - 14 &&
           GetTempFileNameA(folder.c_str(), ".vx", 0, temp);
}

// Moves a complete temporary file into place, or removes it.
bool MoveIntoPlace(const char* temp, const std::string& path, bool overwrite)
{
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(temp, path.c_str(), flags))
        return true;
    DeleteFileA(temp);
    return false;
}

} // namespace

bool IsPresetOfProduct(const uint8_t* head, const tProductInfo& running)
{
    char name[kNameBytes];
    memcpy(name, head + kNameAt, kNameBytes);
    return _strnicmp(name, running.szProductName, kNameBytes) == 0;
}

bool IsPresetFitFor(const uint8_t* head, const tProductInfo& running)
{
    return memcmp(head + kIdentityAt, running.bIdentity, sizeof(running.bIdentity)) == 0 &&
           ReadLe32(head + kVersionAt) <= running.dwEngineVersion[0] &&
           ReadLe32(head + kVersionAt + 4) <= running.dwEngineVersion[1];
}

PresetFileRead ReadPresetBytes(const std::string& path, std::vector<uint8_t>& out)
{
    out.clear();
    CHandle file(OpenForReading(path));
    if (!file.IsOpen())
        return kPresetFileOpenFailed;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > kPresetMaxFileBytes)
        return kPresetFileReadFailed;
    try {
        out.resize(size_t(size.QuadPart));
    } catch (const std::bad_alloc&) {
        return kPresetFileReadFailed;
    }
    if (!ReadExactly(file.Get(), out.data(), out.size())) {
        out.clear();
        return kPresetFileReadFailed;
    }
    return kPresetFileRead;
}

bool ReadPresetHead(const std::string& path, uint8_t (&head)[kPresetHeadSize])
{
    CHandle file(OpenForReading(path));
    return file.IsOpen() && ReadExactly(file.Get(), head, sizeof(head));
}

bool WritePresetBytes(const std::string& path, const void* data, size_t size, bool overwrite)
{
    if (path.size() >= MAX_PATH || size > kPresetMaxFileBytes || (!data && size))
        return false;
    char temp[MAX_PATH];
    if (!MakeTempBeside(path, temp))
        return false;
    bool ok;
    {
        CHandle file(
            CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ok = file.IsOpen() &&
             (size == 0 || (WriteFile(file.Get(), data, DWORD(size), &written, nullptr) && written == size));
        ok = ok && FlushFileBuffers(file.Get());
        ok = file.Close() && ok;
    }
    if (!ok) {
        DeleteFileA(temp);
        return false;
    }
    return MoveIntoPlace(temp, path, overwrite);
}

bool CopyPresetFile(const std::string& from, const std::string& to)
{
    if (from.size() >= MAX_PATH || to.size() >= MAX_PATH)
        return false;
    char temp[MAX_PATH];
    if (!MakeTempBeside(to, temp))
        return false;
    // The temporary file exists already: the copy replaces it.
    if (!CopyFileA(from.c_str(), temp, FALSE)) {
        DeleteFileA(temp);
        return false;
    }
    return MoveIntoPlace(temp, to, false);
}
