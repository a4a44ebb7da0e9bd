// Bounded access to a set file: every read and skip is checked against the file's
// length first, so a size taken from the file can never run past its end or make a
// buffer larger than the bytes that are there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/FileIo.h"

class CBoundedFileReader
{
public:
    explicit CBoundedFileReader(const char* path);
    CBoundedFileReader(const CBoundedFileReader&) = delete;
    CBoundedFileReader& operator=(const CBoundedFileReader&) = delete;

    bool IsOpen() const { return m_file.IsOpen(); }
    uint64_t Remaining() const { return m_size > m_pos ? m_size - m_pos : 0; }
    uint64_t Position() const { return m_pos; }
    // False (nothing read) when fewer bytes are left.
    bool Read(void* buffer, uint64_t count);
    // A new buffer of `count` bytes from the file; false when fewer are left.
    bool ReadBlock(std::vector<uint8_t>& block, uint64_t count);
    bool Skip(uint64_t count);
    bool SeekTo(uint64_t position);

private:
    CFileIo m_file;
    uint64_t m_size = 0;
    uint64_t m_pos = 0;
};

// Writes a file under a temporary name in its target's folder; Commit moves it over the
// target. A writer that is not committed deletes its temporary file.
class CReplacingFileWriter
{
public:
    explicit CReplacingFileWriter(const char* target);
    ~CReplacingFileWriter();
    CReplacingFileWriter(const CReplacingFileWriter&) = delete;
    CReplacingFileWriter& operator=(const CReplacingFileWriter&) = delete;

    bool IsOpen() const { return m_file != nullptr && m_file->IsOpen(); }
    // False once any write has failed.
    bool Write(const void* data, uint64_t count);
    bool Ok() const { return m_ok && IsOpen(); }
    // Closes the file and moves it over the target; false (target untouched) when a
    // write failed or the move failed.
    bool Commit();

private:
    std::string m_target;
    std::string m_temp;
    CFileIo* m_file = nullptr;
    bool m_ok = true;
};
