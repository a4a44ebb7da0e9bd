// Enumerates a folder's entries by wildcard, with the operations of a classic
// file-finder class and standard strings as results. The entry found last is read
// ahead, so the walk is:
//     if (finder.FindFile(pattern))
//         for (BOOL more = TRUE; more; ) { more = finder.FindNextFile(); use current; }
#pragma once

#include <windows.h>
#include <commdlg.h> // GetFileTitle is a macro there; keep the member's name the same everywhere
#include <string>

class CMyFileFind
{
public:
    CMyFileFind();
    virtual ~CMyFileFind();
    CMyFileFind(const CMyFileFind&) = delete;
    CMyFileFind& operator=(const CMyFileFind&) = delete;

    // The virtual operations, in this order.
    virtual std::string GetFileName() const;
    // The root, a separator unless the root ends with one, and the file name.
    virtual std::string GetFilePath() const;
    // The file name without its extension.
    virtual std::string GetFileTitle() const;
    // "file://" and the file path.
    virtual std::string GetFileURL() const;
    // The full path of the searched folder.
    virtual std::string GetRoot() const;
    virtual BOOL GetLastWriteTime(FILETIME* out) const;
    virtual BOOL GetLastAccessTime(FILETIME* out) const;
    virtual BOOL GetCreationTime(FILETIME* out) const;
    // True when the current entry's attributes share a bit with mask.
    virtual BOOL MatchesMask(DWORD mask) const;
    // True for the directories "." and "..".
    virtual BOOL IsDots() const;
    // Starts a search (null pattern: "*.*"); false with the Windows last-error code set
    // when nothing was found.
    virtual BOOL FindFile(const char* pattern = nullptr);
    // Makes the entry read ahead current and reads the next one; 0 when there is none,
    // the last entry then being current.
    virtual BOOL FindNextFile();
    virtual void CloseContext();

    BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
    void Close();

private:
    // Frees the current and the read-ahead entry.
    void ReleaseEntries();

    WIN32_FIND_DATAA* m_found;
    WIN32_FIND_DATAA* m_next;
    HANDLE m_search;
    std::string m_root;
    char m_separator;
    bool m_nextValid; // m_next holds an entry not yet made current
};
