#include "engine/services/fxhost/FxBankFile.h"

#include <cstring>
#include <vector>

CFxBankFile::CFxBankFile() : m_header(), m_mode(0), m_dataSize(0), m_numParams(0), m_file(nullptr) {}

CFxBankFile::~CFxBankFile()
{
    Close();
}

void CFxBankFile::Close()
{
    delete m_file;
    m_file = nullptr;
}

BOOL CFxBankFile::ReadHeaders()
{
    long length = m_file->GetSize();
    m_file->Seek(0, SEEK_SET);
    if (length < long(kFxBankHeaderSize) || m_file->Read(&m_header, kFxBankHeaderSize) != kFxBankHeaderSize ||
        !FxMagicIs(m_header.chunkMagic, "CcnK"))
        return FALSE;
    // Every record must lie inside the file; this also bounds the program count by the
    // file's length, as each record takes at least a header.
    uint32_t count = GetProgramCount();
    long offset = long(kFxBankHeaderSize);
    for (uint32_t i = 0; i < count; ++i) {
        tFxProgramHeader record;
        m_file->Seek(offset, SEEK_SET);
        if (length - offset < long(kFxProgramHeaderSize) ||
            m_file->Read(&record, kFxProgramHeaderSize) != kFxProgramHeaderSize ||
            !FxMagicIs(record.chunkMagic, "CcnK"))
            return FALSE;
        uint32_t byteSize = FxSwap32(record.byteSize);
        if (byteSize < kFxParamByteSizeExtra || byteSize > uint32_t(length - offset) - kFxRecordPrefix)
            return FALSE;
        offset += long(kFxRecordPrefix + byteSize);
    }
    m_numParams = 0;
    m_dataSize = 0;
    m_file->Seek(long(kFxBankHeaderSize), SEEK_SET);
    if (count > 0) {
        CFxProgramFile first;
        if (!first.OpenInBank(this, 0, nullptr, 0))
            return FALSE;
        m_numParams = int32_t(first.GetNumParams());
        m_dataSize = first.IsChunk() ? first.ReadChunkSize(0) : uint32_t(m_numParams) * 4;
        if (first.IsChunk() && m_dataSize == 0 &&
            FxSwap32(first.GetHeader().byteSize) != kFxChunkByteSizeExtra)
            return FALSE;
        m_file->Seek(long(kFxBankHeaderSize), SEEK_SET);
    }
    return TRUE;
}

BOOL CFxBankFile::WriteHeader()
{
    m_file->Seek(0, SEEK_SET);
    return m_file->Write(&m_header, kFxBankHeaderSize) == kFxBankHeaderSize;
}

BOOL CFxBankFile::Open(const char* path, uint32_t dataSize, int isChunk, uint32_t fxID, uint32_t fxVersion,
                       uint32_t numPrograms, int32_t numParams, int create)
{
    Close();
    bool writing = false;
    m_file = OpenFxFile(path, create, "Bank", "w+b", &writing);
    if (!m_file)
        return FALSE;
    if (!writing) {
        m_mode = 0;
        if (ReadHeaders())
            return TRUE;
        Close();
        return FALSE;
    }
    memset(&m_header, 0, sizeof(m_header));
    memcpy(m_header.chunkMagic, "CcnK", 4);
    memcpy(m_header.fxMagic, isChunk ? "FBCh" : "FxBk", 4);
    m_header.version = FxSwap32(1);
    m_header.fxID = FxSwap32(fxID);
    m_header.fxVersion = FxSwap32(fxVersion);
    m_header.numPrograms = FxSwap32(numPrograms);
    m_numParams = numParams;
    m_dataSize = isChunk ? dataSize : uint32_t(numParams) * 4;
    if (!WriteHeader()) {
        Close();
        return FALSE;
    }
    m_mode = 1;
    return TRUE;
}

BOOL CFxBankFile::OpenForUpdate(const char* path)
{
    Close();
    DWORD attributes = CheckWritable(path, "Bank", 1);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
        return FALSE;
    m_file = new CFileIo(path, "r+b");
    if (!m_file->IsOpen() || !ReadHeaders()) {
        Close();
        return FALSE;
    }
    m_mode = 1;
    return TRUE;
}

void CFxBankFile::SetCurrentProgram(uint32_t n)
{
    if (!m_file || !m_mode || n >= GetProgramCount())
        return;
    m_header.currentProgram = FxSwap32(n);
    WriteHeader();
}

long CFxBankFile::GetProgramOffset(uint32_t n)
{
    if (!m_file)
        return -1;
    long length = m_file->GetSize();
    long offset = long(kFxBankHeaderSize);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t prefix[8];
        m_file->Seek(offset, SEEK_SET);
        if (length - offset < long(kFxRecordPrefix) || m_file->Read(prefix, 8) != 8)
            return -1;
        uint32_t byteSize = (uint32_t(prefix[4]) << 24) | (uint32_t(prefix[5]) << 16) |
                            (uint32_t(prefix[6]) << 8) | uint32_t(prefix[7]);
        if (byteSize > uint32_t(length - offset) - kFxRecordPrefix)
            return -1;
        offset += long(kFxRecordPrefix + byteSize);
    }
    return offset;
}

BOOL CFxBankFile::SeekProgram(uint32_t n)
{
    long offset = GetProgramOffset(n);
    if (offset < 0)
        return FALSE;
    m_file->Seek(offset, SEEK_SET);
    return TRUE;
}

BOOL CFxBankFile::ReadProgramName(uint32_t n, char* buffer)
{
    if (!m_file || n >= GetProgramCount() || !SeekProgram(n))
        return FALSE;
    CFxProgramFile record;
    if (!record.OpenInBank(this, 0, nullptr, 0))
        return FALSE;
    record.GetName(buffer);
    return TRUE;
}

uint32_t CFxBankFile::ReadProgram(uint32_t n, void* buffer, uint32_t capacity, char* nameOut, uint32_t mode)
{
    if (!m_file || n >= GetProgramCount() || !ReadsIn(mode) || !SeekProgram(n))
        return 0;
    CFxProgramFile record;
    if (!record.OpenInBank(this, 0, nullptr, 0))
        return 0;
    if (nameOut)
        record.GetName(nameOut);
    return record.ReadData(buffer, capacity);
}

BOOL CFxBankFile::GetProgramDataSize(uint32_t n, uint32_t* size, uint32_t mode)
{
    if (!m_file || !size || n >= GetProgramCount() || !ReadsIn(mode) || !SeekProgram(n))
        return FALSE;
    CFxProgramFile record;
    if (!record.OpenInBank(this, 0, nullptr, 0))
        return FALSE;
    *size = record.IsChunk() ? record.ReadChunkSize(0) : record.GetDataSize();
    return TRUE;
}

bool CFxBankFile::ReadsIn(uint32_t mode) const
{
    return (mode == kFxKeepBankMode ? m_mode : mode) == 0;
}

uint32_t CFxBankFile::WriteRecordAt(long offset, const void* data, uint32_t size, const char* name)
{
    // Parameter records all hold the bank's parameter count.
    if (!IsChunk() && size != uint32_t(m_numParams) * 4)
        return 0;
    m_file->Seek(offset, SEEK_SET);
    CFxProgramFile record;
    if (!record.OpenInBank(this, size, name, 1))
        return 0;
    uint32_t written = record.WriteData(data);
    return written == size ? written : 0;
}

uint32_t CFxBankFile::WriteProgram(uint32_t n, const void* data, uint32_t size, const char* name,
                                   uint32_t mode)
{
    if (!m_file || n >= GetProgramCount())
        return 0;
    uint32_t old = 0;
    long offset = GetProgramOffset(n);
    // In place only: a record of another size would overwrite its neighbour.
    if (offset < 0 || !GetProgramDataSize(n, &old, 0) || old != size)
        return 0;
    (void)mode;
    return WriteRecordAt(offset, data, size, name);
}

uint32_t CFxBankFile::AppendProgram(const void* data, uint32_t size, const char* name)
{
    if (!m_file || !m_mode)
        return 0;
    uint32_t count = GetProgramCount();
    long offset = GetProgramOffset(count);
    if (offset < 0)
        return 0;
    uint32_t written = WriteRecordAt(offset, data, size, name);
    if (written != size)
        return 0;
    if (count == 0)
        m_dataSize = size;
    m_header.numPrograms = FxSwap32(count + 1);
    WriteHeader();
    return written;
}

namespace {
struct tMovedRecord
{
    char name[28];
    std::vector<uint8_t> data;
};
} // namespace

BOOL CFxBankFile::DeleteProgram(uint32_t k, uint32_t mode)
{
    uint32_t count = GetProgramCount();
    if (!m_file || !m_mode || k >= count)
        return FALSE;
    long at = GetProgramOffset(k);
    if (at < 0)
        return FALSE;
    // Read the later records whole before anything is written, so that a damaged
    // record refuses the edit instead of leaving half a bank.
    std::vector<tMovedRecord> later;
    for (uint32_t i = k + 1; i < count; ++i) {
        uint32_t size = 0;
        if (!GetProgramDataSize(i, &size, 0))
            return FALSE;
        tMovedRecord record;
        record.data.resize(size);
        if (ReadProgram(i, record.data.data(), size, record.name, 0) != size)
            return FALSE;
        later.push_back(std::move(record));
    }
    (void)mode;
    for (const tMovedRecord& record : later) {
        uint32_t size = uint32_t(record.data.size());
        if (WriteRecordAt(at, record.data.data(), size, record.name) != size)
            return FALSE;
        at += long(kFxProgramHeaderSize + size + (IsChunk() ? 4 : 0));
    }
    m_header.numPrograms = FxSwap32(count - 1);
    return WriteHeader();
}

int CFxBankFile::ReplaceProgram(uint32_t k, const void* data, uint32_t size, const char* name)
{
    uint32_t count = GetProgramCount();
    if (!m_file || !m_mode || k >= count || (!IsChunk() && size != uint32_t(m_numParams) * 4))
        return -1;
    long at = GetProgramOffset(k);
    if (at < 0)
        return -1;
    std::vector<tMovedRecord> later;
    for (uint32_t i = k + 1; i < count; ++i) {
        uint32_t oldSize = 0;
        if (!GetProgramDataSize(i, &oldSize, 0))
            return -1;
        tMovedRecord record;
        record.data.resize(oldSize);
        if (ReadProgram(i, record.data.data(), oldSize, record.name, 0) != oldSize)
            return -1;
        later.push_back(std::move(record));
    }
    if (WriteRecordAt(at, data, size, name) != size)
        return -1;
    at += long(kFxProgramHeaderSize + size + (IsChunk() ? 4 : 0));
    for (const tMovedRecord& record : later) {
        uint32_t recordSize = uint32_t(record.data.size());
        if (WriteRecordAt(at, record.data.data(), recordSize, record.name) != recordSize)
            return -1;
        at += long(kFxProgramHeaderSize + recordSize + (IsChunk() ? 4 : 0));
    }
    return 0;
}
