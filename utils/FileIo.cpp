#include "utils/FileIo.h"

#include <cstring>

CFileIo::CFileIo(const char* name, const char* mode) : m_path{}, m_stream(nullptr)
{
    if (name == nullptr || mode == nullptr)
        return;
    // A name longer than a path is not opened: its path would not be the file's own.
    if (strnlen(name, MAX_PATH) >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    lstrcpynA(m_path, name, MAX_PATH);

    // Binary is asked for in the mode text rather than through the runtime's global
    // default translation mode: that global belongs to the whole process (the host
    // included), and changing it would alter how the host's own files are opened.
    char binaryMode[16];
    size_t length = 0;
    for (const char* c = mode; *c != 0; ++c) {
        if (length + 2 >= sizeof(binaryMode))
            return;
        if (*c != 't' && *c != 'b')
            binaryMode[length++] = *c;
    }
    binaryMode[length++] = 'b';
    binaryMode[length] = 0;
    // Opened shared, so that several objects or threads can append to one log.
    m_stream = fopen(name, binaryMode);
}

CFileIo::~CFileIo()
{
    Close();
}

DWORD CFileIo::Read(void* buffer, DWORD count)
{
    if (m_stream == nullptr || buffer == nullptr)
        return 0;
    return DWORD(fread(buffer, 1, count, m_stream));
}

DWORD CFileIo::Write(const void* data, DWORD count)
{
    if (m_stream == nullptr || data == nullptr)
        return 0;
    DWORD written = DWORD(fwrite(data, 1, count, m_stream));
    fflush(m_stream);
    return written;
}

long CFileIo::Seek(long offset, int origin)
{
    if (m_stream == nullptr)
        return 0;
    fseek(m_stream, offset, origin);
    return ftell(m_stream);
}

long CFileIo::GetSize()
{
    if (m_stream == nullptr)
        return -1;
    long position = ftell(m_stream);
    if (position < 0 || fseek(m_stream, 0, SEEK_END) != 0)
        return -1;
    long size = ftell(m_stream);
    fseek(m_stream, position, SEEK_SET);
    return size;
}

int CFileIo::Close()
{
    if (m_stream == nullptr)
        return 0;
    int result = fclose(m_stream);
    m_stream = nullptr;
    return result;
}
