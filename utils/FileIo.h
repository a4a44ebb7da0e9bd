// A plain binary file on the C runtime's streams. Every write is flushed at once, so a
// log or dump survives a crash of the process right after the call.
#pragma once

#include <windows.h>
#include <cstdio>

class CFileIo
{
public:
    // Opens the file with a C runtime mode text ("r", "rb", "a+", "wb", ...). The file
    // is always opened binary: nothing is translated on reading or writing. A name of
    // MAX_PATH characters or more is not opened.
    CFileIo(const char* name, const char* mode);
    ~CFileIo();
    CFileIo(const CFileIo&) = delete;
    CFileIo& operator=(const CFileIo&) = delete;

    bool IsOpen() const { return m_stream != nullptr; }
    const char* GetPath() const { return m_path; }

    // Bytes read; 0 when the file is not open.
    DWORD Read(void* buffer, DWORD count);
    // Bytes written (and flushed); 0 when the file is not open.
    DWORD Write(const void* data, DWORD count);
    // Moves the position (origin SEEK_SET 0, SEEK_CUR 1, SEEK_END 2) and returns the new
    // position; 0 when the file is not open.
    long Seek(long offset, int origin);
    // The file's length; the position is kept. -1 when the file is not open.
    long GetSize();
    // Closes the stream once; fclose's result, 0 when nothing was open.
    int Close();

private:
    char m_path[MAX_PATH];
    FILE* m_stream;
};
