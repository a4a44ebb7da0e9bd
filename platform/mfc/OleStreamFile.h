// A stream of a compound file (structured storage) behind the CFile interface: code that
// reads and writes files reads and writes one IStream the same way.
#pragma once

#include <objbase.h>

#include "platform/mfc/File.h"

class COleStreamFile : public CFile
{
public:
    COleStreamFile() : m_lpStream(nullptr) {}
    ~COleStreamFile() override;

    // Creates or opens the stream `name` in `storage`. The CFile open flags choose the
    // access; the stream is always opened exclusive (storages allow nothing else), and
    // modeCreate replaces a stream of that name. False (and a closed object) on failure.
    BOOL CreateStream(IStorage* storage, LPCSTR name, UINT openFlags, CFileException* error = nullptr);
    BOOL OpenStream(IStorage* storage, LPCSTR name, UINT openFlags, CFileException* error = nullptr);

    UINT Read(void* buffer, UINT count) override;
    UINT Write(const void* buffer, UINT count) override;
    // Commits the stream (a no-op unless the stream is transacted).
    void Flush() override;
    // Releases the stream.
    void Close() override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override;

    IStream* GetStream() const { return m_lpStream; }

    // A name of the library's narrow text as the storage's wide text (ANSI code page);
    // false when it does not fit.
    static bool ToWideName(LPCSTR name, WCHAR* wide, int wideChars);

private:
    BOOL OpenOrCreate(IStorage* storage, LPCSTR name, UINT openFlags, bool create, CFileException* error);

    IStream* m_lpStream;
};
