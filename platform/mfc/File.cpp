/*
 * Wraps one Win32 file handle, with INVALID_HANDLE_VALUE marking a closed file. Open translates
 * the flag bits into CreateFileA's access, sharing and disposition, and stores the path only on
 * success. Read, Write, Seek and GetLength answer 0 on failure, so a 0 may also mean end of file,
 * the file's start or an empty file.
 */
#include "platform/mfc/File.h"

#include <cstring>

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE), m_strFileName{} {}

CFile::~CFile()
{
    if (IsFileOpen())
        CFile::Close();
}

void CFile::SetFilePath(LPCSTR path)
{
    if (!path)
        return;
    // Keeps at most MAX_PATH - 1 characters and the terminator; the open handle is not affected.
    lstrcpynA(m_strFileName, path, MAX_PATH);
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error)
{
    // Runs before the name is checked, so a failed Open still leaves the earlier file closed.
    if (IsFileOpen())
        Close();
    DWORD access = GENERIC_READ;
    // modeRead is 0 and cannot be tested; it is what remains when neither write bit is set.
    if (openFlags & modeReadWrite)
        access = GENERIC_READ | GENERIC_WRITE;
    else if (openFlags & modeWrite)
        access = GENERIC_WRITE;
    DWORD share = 0;
    // Sharing is one value in bits 4 to 6, not separate flags: 0x1031 masks to 0x30,
    // shareDenyRead, although the bits of 0x10 and 0x20 are both set.
    switch (openFlags & 0x70) {
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    // shareExclusive and a missing sharing value both leave share at 0.
    default:
        break;
    }
    DWORD disposition = OPEN_EXISTING;
    // CREATE_ALWAYS empties an existing file, OPEN_ALWAYS keeps its contents; modeNoTruncate has
    // no effect without modeCreate.
    if (openFlags & modeCreate)
        disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    if (!fileName) {
        if (error) {
            error->m_cause = CFileException::genericException;
            error->m_lOsError = ERROR_INVALID_PARAMETER;
        }
        return FALSE;
    }
    m_hFile = CreateFileA(fileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        if (error) {
            error->m_cause = CFileException::genericException;
            error->m_lOsError = LONG(GetLastError());
        }
        return FALSE;
    }
    SetFilePath(fileName);
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count)
{
    DWORD done = 0;
    if (!IsFileOpen() || !ReadFile(m_hFile, buffer, count, &done, nullptr))
        return 0;
    return done;
}

UINT CFile::Write(const void* buffer, UINT count)
{
    DWORD done = 0;
    if (!IsFileOpen() || !WriteFile(m_hFile, buffer, count, &done, nullptr))
        return 0;
    return done;
}

void CFile::Flush()
{
    if (IsFileOpen())
        FlushFileBuffers(m_hFile);
}

void CFile::Close()
{
    if (IsFileOpen())
        CloseHandle(m_hFile);
    // Resetting the handle keeps a second Close or the destructor from closing it twice.
    m_hFile = INVALID_HANDLE_VALUE;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    LARGE_INTEGER move;
    move.QuadPart = offset;
    LARGE_INTEGER now;
    now.QuadPart = 0;
    // The origin passes through unchanged because begin, current and end equal FILE_BEGIN,
    // FILE_CURRENT and FILE_END.
    if (!IsFileOpen() || !SetFilePointerEx(m_hFile, move, &now, from))
        return 0;
    return ULONGLONG(now.QuadPart);
}

ULONGLONG CFile::GetLength() const
{
    LARGE_INTEGER size;
    if (!IsFileOpen() || !GetFileSizeEx(m_hFile, &size))
        return 0;
    return ULONGLONG(size.QuadPart);
}
