/*
 * Reads a set file within its known length, and replaces a file only once its new content is
 * complete. The reader takes the length at opening and checks each request against what is left
 * after its own position, which moves only when a read or seek is accepted. The writer collects
 * failures in one flag that blocks later writes and the commit.
 */
#include "fx/convolution/files/IisFileIo.h"

#include <windows.h>

CBoundedFileReader::CBoundedFileReader(const char* path) : m_file(path, "rb")
{
    const long size = m_file.GetSize();
    // A failed length query counts as an empty file, so a non-empty read is then refused.
    m_size = size > 0 ? uint64_t(size) : 0;
}

bool CBoundedFileReader::Read(void* buffer, uint64_t count)
{
    if (count > Remaining())
        return false;
    if (count == 0)
        return true;
    if (m_file.Read(buffer, DWORD(count)) != DWORD(count))
        return false;
    m_pos += count;
    return true;
}

bool CBoundedFileReader::ReadBlock(std::vector<uint8_t>& block, uint64_t count)
{
    if (count > Remaining())
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    if (!Read(bytes.data(), count))
        return false;
    // Swapping only after a full read leaves the caller's block as it was on failure.
    block.swap(bytes);
    return true;
}

bool CBoundedFileReader::Skip(uint64_t count)
{
    if (count > Remaining())
        return false;
    return SeekTo(m_pos + count);
}

bool CBoundedFileReader::SeekTo(uint64_t position)
{
    if (position > m_size || !m_file.IsOpen())
        return false;
    m_file.Seek(long(position), SEEK_SET);
    m_pos = position;
    return true;
}

CReplacingFileWriter::CReplacingFileWriter(const char* target) : m_target(target ? target : "")
{
    std::string folder = m_target;
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    char temp[MAX_PATH] = {};
    // With 0 as its number this call also creates the file, which reserves the name.
    if (m_target.empty() || GetTempFileNameA(folder.c_str(), "iis", 0, temp) == 0)
        return;
    m_temp = temp;
    m_file = new CFileIo(temp, "wb");
}

CReplacingFileWriter::~CReplacingFileWriter()
{
    delete m_file;
    if (!m_temp.empty())
        DeleteFileA(m_temp.c_str());
}

bool CReplacingFileWriter::Write(const void* data, uint64_t count)
{
    if (!Ok())
        return false;
    if (count != 0 && m_file->Write(data, DWORD(count)) != DWORD(count))
        m_ok = false;
    return m_ok;
}

bool CReplacingFileWriter::Commit()
{
    if (!Ok())
        return false;
    // A failed close counts as a failed write and keeps the target from being replaced.
    const bool closed = m_file->Close() == 0;
    delete m_file;
    m_file = nullptr;
    if (!closed ||
        !MoveFileExA(m_temp.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        return false;
    // An empty name tells the destructor there is nothing left to delete.
    m_temp.clear();
    return true;
}
