/*
 * Keeps one effect bank in memory and mirrors it to a file. Open and OpenForUpdate load a bank
 * whole, or write a fresh empty one, and set the mode that decides whether edits are allowed.
 * Reads are served from m_bank without touching the disk. Each edit copies m_bank, changes the
 * copy and hands it to Commit, which replaces m_bank only after the file was written, so memory
 * and file change together. One of the open calls must succeed before records can be read or
 * edited.
 */
#include "engine/services/fxhost/FxBankFile.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

CFxBankFile::CFxBankFile() : m_mode(0), m_dataSize(0), m_numParams(0), m_open(false) {}

CFxBankFile::~CFxBankFile()
{
    Close();
}

// Mode, data size and parameter count keep their last values here, so m_open is what tells whether
// they mean anything.
void CFxBankFile::Close()
{
    m_open = false;
    m_bank = tFxBank();
    m_path.clear();
}

namespace {
// A bank's file of at most the file limit, checked whole.
bool ReadBank(const char* path, tFxBank& bank)
{
    std::vector<uint8_t> bytes;
    return ReadFxFile(path, bytes) && ParseFxBank(bytes.data(), bytes.size(), bank);
}

// The bytes a record takes in the file.
long RecordBytes(const tFxProgram& p, bool chunk)
{
    // A chunk record stores a 4-byte length before its data, so 100 chunk bytes take the header
    // plus 104; 10 parameters take the header plus 40.
    return long(kFxProgramHeaderSize) + (chunk ? 4 + long(p.data.size()) : long(p.numParams) * 4);
}
} // namespace

BOOL CFxBankFile::Open(const char* path, uint32_t dataSize, int isChunk, uint32_t fxID, uint32_t fxVersion,
                       uint32_t numPrograms, int32_t numParams, int create)
{
    Close();
    if (path == nullptr)
        return FALSE;
    const DWORD attributes = GetFileAttributesA(path);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // Set before Commit, which writes to m_path; a refusal below clears it again through Close.
    m_path = path;
    if (!create) {
        if (!exists || !ReadBank(path, m_bank)) {
            Close();
            return FALSE;
        }
        // The first record tells the parameter count and data size the bank's records have.
        m_numParams = m_bank.programs.empty() ? 0 : int32_t(m_bank.programs[0].numParams);
        m_dataSize = m_bank.programs.empty() ? 0 : uint32_t(m_bank.programs[0].data.size());
        m_mode = 0;
        m_open = true;
        return TRUE;
    }
    (void)numPrograms;
    if (exists && (CheckWritable(path, "Bank", 0) & FILE_ATTRIBUTE_READONLY)) {
        Close();
        return FALSE;
    }
    tFxBank bank;
    bank.chunk = isChunk != 0;
    bank.fxId = fxID;
    bank.fxVersion = fxVersion;
    m_numParams = numParams;
    // A parameter takes 4 bytes, so 10 parameters give 40 whatever dataSize says.
    m_dataSize = isChunk ? dataSize : uint32_t(numParams) * 4;
    if (!Commit(bank)) {
        Close();
        return FALSE;
    }
    m_mode = 1;
    m_open = true;
    return TRUE;
}

BOOL CFxBankFile::OpenForUpdate(const char* path)
{
    Close();
    const DWORD attributes = CheckWritable(path, "Bank", 1);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) ||
        !ReadBank(path, m_bank)) {
        Close();
        return FALSE;
    }
    m_path = path;
    m_numParams = m_bank.programs.empty() ? 0 : int32_t(m_bank.programs[0].numParams);
    m_dataSize = m_bank.programs.empty() ? 0 : uint32_t(m_bank.programs[0].data.size());
    m_mode = 1;
    m_open = true;
    return TRUE;
}

bool CFxBankFile::Commit(tFxBank& bank)
{
    // On success the argument is moved from, so callers must look at m_bank afterwards and not at
    // their copy.
    if (!WriteFxFile(m_path, SerializeFxBank(bank)))
        return false;
    m_bank = std::move(bank);
    return true;
}

void CFxBankFile::SetCurrentProgram(uint32_t n)
{
    if (!m_open || !m_mode || n >= GetProgramCount())
        return;
    tFxBank bank = m_bank;
    bank.currentProgram = n;
    Commit(bank);
}

long CFxBankFile::GetProgramOffset(uint32_t n) const
{
    // n equal to the count is allowed and gives the end of the last record, which is where an
    // appended one starts.
    if (!m_open || n > GetProgramCount())
        return -1;
    long offset = long(kFxBankHeaderSize);
    for (uint32_t i = 0; i < n; ++i)
        offset += RecordBytes(m_bank.programs[i], m_bank.chunk);
    return offset;
}

bool CFxBankFile::ReadsIn(uint32_t mode) const
{
    return (mode == kFxKeepBankMode ? m_mode : mode) == 0;
}

BOOL CFxBankFile::ReadProgramName(uint32_t n, char* buffer)
{
    if (!m_open || n >= GetProgramCount() || buffer == nullptr)
        return FALSE;
    CopyFxProgramName(m_bank.programs[n].name, buffer);
    return TRUE;
}

uint32_t CFxBankFile::ReadProgram(uint32_t n, void* buffer, uint32_t capacity, char* nameOut, uint32_t mode)
{
    if (!m_open || n >= GetProgramCount() || !ReadsIn(mode) || buffer == nullptr)
        return 0;
    const std::vector<uint8_t>& data = m_bank.programs[n].data;
    // Tested before the name is copied, so a buffer that is too small leaves both outputs
    // untouched. An empty record also answers 0; GetProgramDataSize tells the two apart.
    if (data.size() > capacity)
        return 0;
    if (nameOut)
        ReadProgramName(n, nameOut);
    if (!data.empty())
        memcpy(buffer, data.data(), data.size());
    return uint32_t(data.size());
}

BOOL CFxBankFile::GetProgramDataSize(uint32_t n, uint32_t* size, uint32_t mode)
{
    if (!m_open || !size || n >= GetProgramCount() || !ReadsIn(mode))
        return FALSE;
    *size = uint32_t(m_bank.programs[n].data.size());
    return TRUE;
}

bool CFxBankFile::MakeRecord(const void* data, uint32_t size, const char* name, tFxProgram& record) const
{
    // With 10 parameters only 40 bytes pass, while a chunk may have any size. Null data is
    // accepted only together with size 0.
    if ((!m_bank.chunk && size != uint32_t(m_numParams) * 4) || (size && !data))
        return false;
    record = tFxProgram();
    record.chunk = m_bank.chunk;
    record.fxId = m_bank.fxId;
    record.fxVersion = m_bank.fxVersion;
    record.numParams = uint32_t(m_numParams);
    // strnlen stops at the field's limit, so a longer name is cut and an unterminated one is not
    // read past it.
    if (name)
        record.name.assign(name, strnlen(name, size_t(kFxBankRecordNameChars)));
    const auto* bytes = static_cast<const uint8_t*>(data);
    record.data.assign(bytes, bytes + size);
    return true;
}

uint32_t CFxBankFile::WriteProgram(uint32_t n, const void* data, uint32_t size, const char* name,
                                   uint32_t mode)
{
    (void)mode;
    // In place only: a record keeps its size.
    tFxProgram record;
    if (!m_open || !m_mode || n >= GetProgramCount() || m_bank.programs[n].data.size() != size ||
        !MakeRecord(data, size, name, record))
        return 0;
    tFxBank bank = m_bank;
    bank.programs[n] = std::move(record);
    return Commit(bank) ? size : 0;
}

uint32_t CFxBankFile::AppendProgram(const void* data, uint32_t size, const char* name)
{
    tFxProgram record;
    if (!m_open || !m_mode || !MakeRecord(data, size, name, record))
        return 0;
    tFxBank bank = m_bank;
    bank.programs.push_back(std::move(record));
    if (!Commit(bank))
        return 0;
    // The first record sets the bank's data size, replacing the figure given to Open; later
    // records leave it alone, even chunks of another size.
    if (GetProgramCount() == 1)
        m_dataSize = size;
    return size;
}

BOOL CFxBankFile::DeleteProgram(uint32_t k, uint32_t mode)
{
    (void)mode;
    if (!m_open || !m_mode || k >= GetProgramCount())
        return FALSE;
    tFxBank bank = m_bank;
    bank.programs.erase(bank.programs.begin() + long(k));
    // Removing the last of 3 records while it is current leaves index 2 against a size of 2, so
    // the current program falls back to 0.
    if (bank.currentProgram >= bank.programs.size())
        bank.currentProgram = 0;
    return Commit(bank) ? TRUE : FALSE;
}

int CFxBankFile::ReplaceProgram(uint32_t k, const void* data, uint32_t size, const char* name)
{
    tFxProgram record;
    // Unlike WriteProgram, nothing is compared with the old size, so a chunk may grow or shrink;
    // MakeRecord still holds parameter records to their count.
    if (!m_open || !m_mode || k >= GetProgramCount() || !MakeRecord(data, size, name, record))
        return -1;
    tFxBank bank = m_bank;
    bank.programs[k] = std::move(record);
    return Commit(bank) ? 0 : -1;
}
