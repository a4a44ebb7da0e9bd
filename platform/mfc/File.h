// Files in the MFC manner: CFile over a plain Win32 file handle, with the open flags and
// seek origins code written against it expects. Errors are returned, never thrown: a
// failed open reports through its result (and the optional exception record), a short
// read or write through its count.
#pragma once

#include <windows.h>

// Why an open failed: the operating system's error code.
class CFileException
{
public:
    enum : int
    {
        none = 0,
        genericException = 1,
    };
    int m_cause = none;
    LONG m_lOsError = 0;
};

class CFile
{
public:
    enum OpenFlags : UINT
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    enum SeekPosition : UINT
    {
        begin = 0,
        current = 1,
        end = 2,
    };

    CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // The virtual slots, in this order.
    virtual ~CFile();
    // A null path leaves the stored path as it is.
    virtual void SetFilePath(LPCSTR path);
    virtual BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);
    // Bytes read; 0 when nothing is open.
    virtual UINT Read(void* buffer, UINT count);
    // Bytes written; fewer than asked (or 0 when nothing is open) is a failure.
    virtual UINT Write(const void* buffer, UINT count);
    virtual void Flush();
    virtual void Close();
    // New position; 0 when nothing is open.
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetLength() const;

    LPCSTR GetFilePath() const { return m_strFileName; }
    bool IsFileOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

    HANDLE m_hFile;

protected:
    char m_strFileName[MAX_PATH];
};
