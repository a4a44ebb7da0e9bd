/*
 * Carries CFile calls over to one IStream inside an IStorage. Both ways of opening meet in
 * OpenOrCreate, which closes the stream held so far, converts the name and maps the flags; from
 * then on the object owns one reference until Close. Reading, writing, seeking and asking the
 * length answer zero when there is no stream or the call fails, so callers have to compare counts.
 */
#include "platform/mfc/OleStreamFile.h"

namespace {

DWORD StreamMode(UINT openFlags)
{
    // STGM_READ is zero, so flags without a write bit leave a read-only mode. With modeReadWrite
    // the result is 0x10 | 0x2 = 0x12.
    DWORD mode = STGM_SHARE_EXCLUSIVE;
    if (openFlags & CFile::modeReadWrite)
        mode |= STGM_READWRITE;
    else if (openFlags & CFile::modeWrite)
        mode |= STGM_WRITE;
    return mode;
}

void Report(CFileException* error, HRESULT hr)
{
    if (!error)
        return;
    error->m_cause = CFileException::genericException;
    // The HRESULT is kept here unchanged; the cause is the same for every failure.
    error->m_lOsError = LONG(hr);
}

} // namespace

COleStreamFile::~COleStreamFile()
{
    // Named with its class because virtual dispatch does not reach a derived class from a
    // destructor.
    COleStreamFile::Close();
}

bool COleStreamFile::ToWideName(LPCSTR name, WCHAR* wide, int wideChars)
{
    if (!name || !wide || wideChars <= 0)
        return false;
    // The length of -1 converts the terminating null as well, so "abc" needs room for four wide
    // characters.
    return MultiByteToWideChar(CP_ACP, 0, name, -1, wide, wideChars) > 0;
}

BOOL COleStreamFile::OpenOrCreate(IStorage* storage, LPCSTR name, UINT openFlags, bool create,
                                  CFileException* error)
{
    Close();
    WCHAR wide[MAX_PATH];
    if (!storage || !ToWideName(name, wide, MAX_PATH)) {
        Report(error, STG_E_INVALIDPARAMETER);
        return FALSE;
    }
    const DWORD mode = StreamMode(openFlags);
    // Creating adds STGM_CREATE whatever openFlags holds, so an existing stream of that name is
    // replaced.
    const HRESULT hr = create ? storage->CreateStream(wide, mode | STGM_CREATE, 0, 0, &m_lpStream)
                              : storage->OpenStream(wide, nullptr, mode, 0, &m_lpStream);
    if (FAILED(hr)) {
        // Keeps a later Close from releasing a pointer that was never obtained.
        m_lpStream = nullptr;
        Report(error, hr);
        return FALSE;
    }
    SetFilePath(name);
    return TRUE;
}

BOOL COleStreamFile::CreateStream(IStorage* storage, LPCSTR name, UINT openFlags, CFileException* error)
{
    return OpenOrCreate(storage, name, openFlags, true, error);
}

BOOL COleStreamFile::OpenStream(IStorage* storage, LPCSTR name, UINT openFlags, CFileException* error)
{
    return OpenOrCreate(storage, name, openFlags, false, error);
}

UINT COleStreamFile::Read(void* buffer, UINT count)
{
    ULONG done = 0;
    // Reaching the end is not a failure: the count is then smaller than asked for, or zero.
    if (!m_lpStream || FAILED(m_lpStream->Read(buffer, count, &done)))
        return 0;
    return done;
}

UINT COleStreamFile::Write(const void* buffer, UINT count)
{
    ULONG done = 0;
    if (!m_lpStream || FAILED(m_lpStream->Write(buffer, count, &done)))
        return 0;
    return done;
}

void COleStreamFile::Flush()
{
    if (m_lpStream)
        m_lpStream->Commit(STGC_DEFAULT);
}

void COleStreamFile::Close()
{
    if (m_lpStream)
        m_lpStream->Release();
    // Makes a second Close harmless; the destructor closes again after an explicit Close.
    m_lpStream = nullptr;
}

ULONGLONG COleStreamFile::Seek(LONGLONG offset, UINT from)
{
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER now;
    now.QuadPart = 0;
    // The origin goes to the stream as it is, so it must use the STREAM_SEEK numbering: 0 start, 1
    // current, 2 end. A result of zero means either the start or a failure.
    if (!m_lpStream || FAILED(m_lpStream->Seek(move, from, &now)))
        return 0;
    return now.QuadPart;
}

ULONGLONG COleStreamFile::GetLength() const
{
    STATSTG stat;
    // Leaving out the name spares an allocation that would have to be freed here.
    if (!m_lpStream || FAILED(m_lpStream->Stat(&stat, STATFLAG_NONAME)))
        return 0;
    return stat.cbSize.QuadPart;
}
