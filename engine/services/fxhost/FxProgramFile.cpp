#include "engine/services/fxhost/FxProgramFile.h"

#include <cstdio>
#include <cstring>

#include "engine/services/fxhost/FxBankFile.h"
#include "utils/MessageBox.h"

bool FxMagicIs(const char* stored, const char* magic)
{
    return memcmp(stored, magic, 4) == 0;
}

DWORD CheckWritable(const char* path, const char* kind, int reportMissing)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (reportMissing) {
            char text[MAX_PATH + 64];
            char caption[64];
            snprintf(text, sizeof(text), "%s\nCannot be found", path);
            snprintf(caption, sizeof(caption), "%s Does not Exist", kind);
            ShowMessageBox(text, caption, MB_OK);
        }
        return INVALID_FILE_ATTRIBUTES;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        char text[MAX_PATH + 96];
        char caption[64];
        snprintf(text, sizeof(text), "%s\nis a Read-Only file.  Are you sure you want to update this file?",
                 path);
        snprintf(caption, sizeof(caption), "Updating ReadOnly %s", kind);
        if (ShowMessageBox(text, caption, MB_YESNO) == IDYES) {
            SetFileAttributesA(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
            attributes = GetFileAttributesA(path);
        }
    }
    return attributes;
}

CFileIo* OpenFxFile(const char* path, int create, const char* kind, const char* writeMode, bool* writing)
{
    DWORD attributes = GetFileAttributesA(path);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    *writing = create != 0;
    if (!create && !exists)
        return nullptr;
    if (create && exists && (CheckWritable(path, kind, 0) & FILE_ATTRIBUTE_READONLY))
        return nullptr;
    auto* file = new CFileIo(path, create ? writeMode : "rb");
    if (file->IsOpen())
        return file;
    delete file;
    return nullptr;
}

CFxProgramFile::CFxProgramFile()
    : m_dataSize(0), m_writing(0), m_header(), m_bank(nullptr), m_file(nullptr), m_recordEnd(0),
      m_dataStart(0)
{}

CFxProgramFile::~CFxProgramFile()
{
    Close();
}

void CFxProgramFile::BuildHeader(uint32_t dataSize, int isChunk, const char* name, int nameChars,
                                 uint32_t fxID, uint32_t fxVersion, int32_t numParams)
{
    memset(&m_header, 0, sizeof(m_header));
    memcpy(m_header.chunkMagic, "CcnK", 4);
    memcpy(m_header.fxMagic, isChunk ? "FBCh" : "FxBk", 4);
    m_dataSize = isChunk ? dataSize : uint32_t(numParams) * 4;
    uint32_t byteSize = isChunk ? dataSize + kFxChunkByteSizeExtra : m_dataSize + kFxParamByteSizeExtra;
    m_header.byteSize = FxSwap32(byteSize);
    m_header.version = FxSwap32(1);
    m_header.fxID = FxSwap32(fxID);
    m_header.fxVersion = FxSwap32(fxVersion);
    m_header.numParams = FxSwap32(uint32_t(numParams));
    if (name)
        strncpy(m_header.prgName, name, size_t(nameChars));
}

BOOL CFxProgramFile::ReadHeader()
{
    long start = m_file->Seek(0, SEEK_CUR);
    long length = m_file->GetSize();
    if (start < 0 || length < start || uint32_t(length - start) < kFxProgramHeaderSize ||
        m_file->Read(&m_header, kFxProgramHeaderSize) != kFxProgramHeaderSize)
        return FALSE;
    // A record must say it is one and lie inside the file with room for its data.
    uint32_t byteSize = FxSwap32(m_header.byteSize);
    uint32_t available = uint32_t(length - start) - kFxRecordPrefix;
    if (!FxMagicIs(m_header.chunkMagic, "CcnK") || byteSize < kFxParamByteSizeExtra || byteSize > available)
        return FALSE;
    m_recordEnd = start + long(kFxRecordPrefix) + long(byteSize);
    m_dataStart = start + long(kFxProgramHeaderSize);
    if (IsChunk()) {
        if (byteSize < kFxChunkByteSizeExtra)
            return FALSE;
        m_dataSize = 0;
        return TRUE;
    }
    uint32_t numParams = FxSwap32(m_header.numParams);
    if (numParams > (byteSize - kFxParamByteSizeExtra) / 4)
        return FALSE;
    m_dataSize = numParams * 4;
    return TRUE;
}

BOOL CFxProgramFile::Open(const char* path, uint32_t dataSize, int isChunk, const char* name, uint32_t fxID,
                          uint32_t fxVersion, int32_t numParams, int create)
{
    Close();
    m_bank = nullptr;
    bool writing = false;
    m_file = OpenFxFile(path, create, "Preset", "wb", &writing);
    if (!m_file)
        return FALSE;
    m_writing = writing ? 1 : 0;
    if (!writing) {
        if (ReadHeader())
            return TRUE;
        Close();
        return FALSE;
    }
    BuildHeader(dataSize, isChunk, name, kFxProgramFileNameChars, fxID, fxVersion, numParams);
    if (m_file->Write(&m_header, kFxProgramHeaderSize) == kFxProgramHeaderSize)
        return TRUE;
    Close();
    return FALSE;
}

BOOL CFxProgramFile::OpenInBank(CFxBankFile* bank, uint32_t dataSize, const char* name, uint32_t mode)
{
    Close();
    if (!bank || !bank->IsOpen())
        return FALSE;
    m_bank = bank;
    m_file = bank->GetFile();
    uint32_t effective = mode == kFxKeepBankMode ? bank->GetMode() : mode;
    if (effective == 0) {
        m_writing = 0;
        if (!ReadHeader()) {
            m_file = nullptr;
            m_bank = nullptr;
            return FALSE;
        }
        return TRUE;
    }
    BuildHeader(dataSize, bank->IsChunk(), name, kFxBankRecordNameChars, bank->GetFxId(),
                bank->GetFxVersion(), bank->GetNumParams());
    memcpy(m_header.chunkMagic, bank->GetHeader().chunkMagic, 4);
    m_header.version = bank->GetHeader().version;
    m_writing = 1;
    if (m_file->Write(&m_header, kFxProgramHeaderSize) != kFxProgramHeaderSize) {
        m_file = nullptr;
        m_bank = nullptr;
        return FALSE;
    }
    return TRUE;
}

void CFxProgramFile::Close()
{
    if (!m_bank)
        delete m_file;
    m_file = nullptr;
    m_bank = nullptr;
}

uint32_t CFxProgramFile::ReadChunkSize(int rewind)
{
    if (!m_file || m_writing || !IsChunk())
        return m_dataSize;
    uint8_t word[4] = {};
    long at = m_file->Seek(0, SEEK_CUR);
    if (at < 0 || at + 4 > m_recordEnd || m_file->Read(word, 4) != 4)
        return 0;
    uint32_t length =
        uint32_t(word[0]) | (uint32_t(word[1]) << 8) | (uint32_t(word[2]) << 16) | (uint32_t(word[3]) << 24);
    // The length must fit the record the header announced.
    if (length > uint32_t(m_recordEnd - at - 4))
        return 0;
    m_dataSize = length;
    if (rewind)
        m_file->Seek(-4, SEEK_CUR);
    return m_dataSize;
}

uint32_t CFxProgramFile::ReadData(void* buffer, uint32_t capacity)
{
    if (!m_file || m_writing || !buffer)
        return 0;
    if (IsChunk()) {
        m_file->Seek(m_dataStart, SEEK_SET);
        if (ReadChunkSize(0) == 0 && m_dataSize == 0)
            return 0;
    } else
        m_file->Seek(m_dataStart, SEEK_SET);
    if (m_dataSize > capacity)
        return 0;
    if (m_file->Read(buffer, m_dataSize) != m_dataSize)
        return 0;
    return m_dataSize;
}

uint32_t CFxProgramFile::WriteData(const void* data)
{
    if (!m_file || !m_writing)
        return 0;
    if (IsChunk()) {
        uint8_t word[4] = {uint8_t(m_dataSize), uint8_t(m_dataSize >> 8), uint8_t(m_dataSize >> 16),
                           uint8_t(m_dataSize >> 24)};
        if (m_file->Write(word, 4) != 4)
            return 0;
    }
    if (m_dataSize && (!data || m_file->Write(data, m_dataSize) != m_dataSize))
        return 0;
    return m_dataSize;
}

void CFxProgramFile::GetName(char* buffer) const
{
    memcpy(buffer, m_header.prgName, sizeof(m_header.prgName));
    buffer[sizeof(m_header.prgName) - 1] = 0;
}
