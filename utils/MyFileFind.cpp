/*
 * Walks the files matching a pattern while staying one entry ahead of the caller. FindFile opens
 * the search and fills only the read-ahead entry, so the getters have nothing to report until the
 * first FindNextFile. That call swaps the two buffers and reads another entry, which lets its
 * result tell whether more follow. Both buffers and the search handle belong to the object and are
 * released by Close, by a new FindFile or by the destructor.
 */
#include "utils/MyFileFind.h"

#include <cstdlib>
#include <cstring>

CMyFileFind::CMyFileFind()
    : m_found(nullptr), m_next(nullptr), m_search(nullptr), m_separator('\\'), m_nextValid(false)
{}

CMyFileFind::~CMyFileFind()
{
    // A derived finder is already gone here: the search closes through this class's
    // own CloseContext, as a virtual call from a destructor would.
    ReleaseEntries();
    if (m_search != nullptr && m_search != INVALID_HANDLE_VALUE)
        CMyFileFind::CloseContext();
}

std::string CMyFileFind::GetFileName() const
{
    return m_found != nullptr ? std::string(m_found->cFileName) : std::string();
}

std::string CMyFileFind::GetFilePath() const
{
    if (m_found == nullptr)
        return std::string();
    std::string path = m_root;
    // The root of a search in "C:\" is stored as "C:", so the separator added here gives
    // "C:\name".
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += m_separator;
    return path + GetFileName();
}

std::string CMyFileFind::GetFileTitle() const
{
    std::string name = GetFileName();
    // Cuts at the last dot only: "a.tar.gz" gives "a.tar", and ".cfg" gives an empty title.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CMyFileFind::GetFileURL() const
{
    return "file://" + GetFilePath();
}

std::string CMyFileFind::GetRoot() const
{
    return m_root;
}

BOOL CMyFileFind::GetLastWriteTime(FILETIME* out) const
{
    if (m_found == nullptr || out == nullptr)
        return FALSE;
    *out = m_found->ftLastWriteTime;
    return TRUE;
}

BOOL CMyFileFind::GetLastAccessTime(FILETIME* out) const
{
    if (m_found == nullptr || out == nullptr)
        return FALSE;
    *out = m_found->ftLastAccessTime;
    return TRUE;
}

BOOL CMyFileFind::GetCreationTime(FILETIME* out) const
{
    if (m_found == nullptr || out == nullptr)
        return FALSE;
    *out = m_found->ftCreationTime;
    return TRUE;
}

BOOL CMyFileFind::MatchesMask(DWORD mask) const
{
    return m_found != nullptr && (m_found->dwFileAttributes & mask) != 0;
}

BOOL CMyFileFind::IsDots() const
{
    // Also false when no entry is current, so m_found is not null below.
    if (!IsDirectory())
        return FALSE;
    const char* name = m_found->cFileName;
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

BOOL CMyFileFind::FindFile(const char* pattern)
{
    Close();
    if (pattern == nullptr)
        pattern = "*.*";

    m_next = static_cast<WIN32_FIND_DATAA*>(calloc(1, sizeof(WIN32_FIND_DATAA)));
    if (m_next == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    lstrcpynA(m_next->cFileName, pattern, MAX_PATH);

    DWORD error = 0;
    m_search = FindFirstFileA(pattern, m_next);
    if (m_search == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        m_nextValid = true;
        char fullPath[MAX_PATH];
        if (_fullpath(fullPath, pattern, MAX_PATH) == nullptr) {
            error = ERROR_INVALID_NAME;
        } else {
            // The pattern "C:\Data\*.wav" expands to itself and is cut at the last separator,
            // leaving "C:\Data".
            m_root = fullPath;
            size_t cut = m_root.find_last_of("\\/");
            if (cut != std::string::npos)
                m_root.resize(cut);
        }
    }

    if (error != 0) {
        // Close makes calls that may change the last-error code, so the saved one is set after it.
        Close();
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CMyFileFind::FindNextFile()
{
    if (m_search == nullptr || m_search == INVALID_HANDLE_VALUE)
        return FALSE;
    // After the last entry there is nothing to make current: the current entry stays
    // rather than an old record coming back.
    if (!m_nextValid)
        return FALSE;
    if (m_found == nullptr) {
        m_found = static_cast<WIN32_FIND_DATAA*>(calloc(1, sizeof(WIN32_FIND_DATAA)));
        if (m_found == nullptr)
            return FALSE;
    }
    WIN32_FIND_DATAA* swap = m_found;
    m_found = m_next;
    m_next = swap;
    // With entries A and B, the first call makes A current and returns TRUE, the second makes B
    // current and returns FALSE. The caller must still use B.
    m_nextValid = ::FindNextFileA(m_search, m_next) != FALSE;
    return m_nextValid ? TRUE : FALSE;
}

void CMyFileFind::CloseContext()
{
    FindClose(m_search);
}

void CMyFileFind::ReleaseEntries()
{
    free(m_found);
    m_found = nullptr;
    free(m_next);
    m_next = nullptr;
    m_nextValid = false;
}

void CMyFileFind::Close()
{
    ReleaseEntries();
    if (m_search != nullptr && m_search != INVALID_HANDLE_VALUE)
        CloseContext();
    // CloseContext leaves the handle value in place; clearing it here keeps a later Close or the
    // destructor from closing it twice.
    m_search = nullptr;
}
