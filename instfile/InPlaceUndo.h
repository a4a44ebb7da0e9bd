// The old bytes of files that a save rewrites in place, kept so that a failed save can
// put every file back exactly as it was.
//
// An instrument file that the engine is playing stays open there, and the system does
// not let another file be moved over it; a save that keeps the file's layout therefore
// writes into it. Before each range is overwritten its bytes are copied into a private
// temporary file (a range may be a wave of hundreds of megabytes, too much to hold in
// memory); Restore writes them back and cuts every file to its old length.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

class CInPlaceUndo
{
public:
    CInPlaceUndo() = default;
    // Closes the files and deletes the temporary file (after Restore or Commit alike).
    ~CInPlaceUndo();
    CInPlaceUndo(const CInPlaceUndo&) = delete;
    CInPlaceUndo& operator=(const CInPlaceUndo&) = delete;

    // Opens a file for writing in place and remembers its length. The handle of a file
    // added before is answered again; INVALID_HANDLE_VALUE when it cannot be opened
    // (error gets the system's code).
    HANDLE AddFile(const std::string& path, DWORD* error);
    // Copies the bytes [pos, pos + size) of an added file (as far as the file reaches)
    // into the temporary file, before they are overwritten.
    bool Keep(HANDLE file, uint64_t pos, uint64_t size);
    // Writes every kept range back, the last kept first, and cuts every file to the
    // length it had when it was added. True when all of it was written.
    bool Restore();

private:
    struct tFile
    {
        std::string path;
        HANDLE handle;
        uint64_t length;
    };
    struct tRange
    {
        HANDLE file;
        uint64_t pos, size, at; // at: where the old bytes are in the temporary file
    };
    bool OpenJournal();

    std::vector<tFile> m_files;
    std::vector<tRange> m_ranges;
    std::string m_journalPath;
    HANDLE m_journal = INVALID_HANDLE_VALUE;
    uint64_t m_journalEnd = 0;
};

// Positioned file access for in-place writing: whole counts or failure.
bool ReadFileAt(HANDLE file, uint64_t pos, void* data, uint32_t size);
bool WriteFileAt(HANDLE file, uint64_t pos, const void* data, uint32_t size);
// Copies size bytes from one file position to another (in pieces).
bool CopyFileRange(HANDLE from, uint64_t fromPos, HANDLE to, uint64_t toPos, uint64_t size);
bool TruncateFileAt(HANDLE file, uint64_t pos);
bool GetFileLength(HANDLE file, uint64_t* length);
