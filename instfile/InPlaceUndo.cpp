/*
 * Journals the old bytes of files that are about to be overwritten. A caller gets a handle from
 * AddFile, calls Keep for a range before writing to it, and calls Restore if the save fails. Keep
 * appends the bytes to one temporary file and notes in m_ranges where they went; Restore replays
 * those notes. The object owns the handles it gives out and closes them in its destructor, so
 * callers must not close them.
 */
#include "instfile/InPlaceUndo.h"

#include "instfile/FileHelpers.h"
#include "instfile/TempFiles.h"

namespace {
constexpr uint32_t kCopyPiece = 65536;
}

// Moves the handle's file pointer, so callers sharing a handle must not rely on its position. A
// size of 0 only seeks and leaves data untouched.
bool ReadFileAt(HANDLE file, uint64_t pos, void* data, uint32_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(pos);
    DWORD got = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
           (size == 0 || (ReadFile(file, data, size, &got, nullptr) && got == size));
}

bool WriteFileAt(HANDLE file, uint64_t pos, const void* data, uint32_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(pos);
    DWORD put = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
           (size == 0 || (WriteFile(file, data, size, &put, nullptr) && put == size));
}

// Copies through a buffer of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928.
bool CopyFileRange(HANDLE from, uint64_t fromPos, HANDLE to, uint64_t toPos, uint64_t size)
{
    std::vector<uint8_t> piece(size_t(size < kCopyPiece ? size : kCopyPiece));
    for (uint64_t done = 0; done < size;) {
        uint32_t n = uint32_t(size - done < kCopyPiece ? size - done : kCopyPiece);
        if (!ReadFileAt(from, fromPos + done, piece.data(), n) ||
            !WriteFileAt(to, toPos + done, piece.data(), n))
            return false;
        done += n;
    }
    return true;
}

bool TruncateFileAt(HANDLE file, uint64_t pos)
{
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(pos);
    // SetEndOfFile cuts at the current file pointer, so the move must come first.
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool GetFileLength(HANDLE file, uint64_t* length)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return false;
    *length = uint64_t(size.QuadPart);
    return true;
}

CInPlaceUndo::~CInPlaceUndo()
{
    for (const tFile& f : m_files)
        CloseHandle(f.handle);
    // The journal was opened without sharing, so it must be closed before it can be deleted.
    if (m_journal != INVALID_HANDLE_VALUE) {
        CloseHandle(m_journal);
        DeleteFileA(m_journalPath.c_str());
    }
}

HANDLE CInPlaceUndo::AddFile(const std::string& path, DWORD* error)
{
    if (error)
        *error = 0;
    // Answering the first handle also keeps the first recorded length, which later writes may have
    // outgrown.
    for (const tFile& f : m_files)
        if (PathsEqualNoCase(f.path.c_str(), path.c_str()))
            return f.handle;
    // A read-only file is not written, whoever runs the process.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        if (error)
            *error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    // Shared like the engine's own handles, which may hold the file open for playing.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    uint64_t length = 0;
    if (!GetFileLength(h, &length)) {
        // The error is read before CloseHandle, which may replace it.
        if (error)
            *error = GetLastError();
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    m_files.push_back(tFile{path, h, length});
    return h;
}

bool CInPlaceUndo::OpenJournal()
{
    if (m_journal != INVALID_HANDLE_VALUE)
        return true;
    char path[MAX_PATH];
    if (!MakeTempName(path, sizeof(path), "vxu"))
        return false;
    // The name comes as an empty file of ours.
    m_journal = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (m_journal == INVALID_HANDLE_VALUE) {
        DeleteFileA(path);
        return false;
    }
    m_journalPath = path;
    return true;
}

bool CInPlaceUndo::Keep(HANDLE file, uint64_t pos, uint64_t size)
{
    const tFile* owner = nullptr;
    for (const tFile& f : m_files)
        if (f.handle == file)
            owner = &f;
    if (!owner || !OpenJournal())
        return false;
    // Bytes past the old end need no copy: Restore cuts the file back to its length.
    if (pos >= owner->length)
        return true;
    // Compared by subtraction so that pos + size cannot overflow. With a length of 1000, a request
    // for 300 bytes at 900 keeps 100.
    if (size > owner->length - pos)
        size = owner->length - pos;
    if (!CopyFileRange(file, pos, m_journal, m_journalEnd, size))
        return false;
    // Noted only after the copy succeeded, so Restore never replays a range that was not fully
    // saved.
    m_ranges.push_back(tRange{file, pos, size, m_journalEnd});
    m_journalEnd += size;
    return true;
}

bool CInPlaceUndo::Restore()
{
    bool ok = true;
    // Newest first matters when ranges overlap. If 0-99 was kept and rewritten before 50-149 was
    // kept, the second copy holds new bytes at 50-99, and the first copy must go over them last. A
    // failed range does not stop the others.
    for (auto r = m_ranges.rbegin(); r != m_ranges.rend(); ++r)
        if (!CopyFileRange(m_journal, r->at, r->file, r->pos, r->size))
            ok = false;
    for (const tFile& f : m_files)
        if (!TruncateFileAt(f.handle, f.length))
            ok = false;
    m_ranges.clear();
    return ok;
}
