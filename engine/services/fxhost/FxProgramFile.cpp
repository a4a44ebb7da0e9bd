/*
 * Holds one effect program in memory and moves it between callers, program files and banks. Open
 * and OpenInBank first close what was open, then leave the object either reading or writing;
 * ReadData works only in the first state and WriteData only in the second. For reading, the file
 * is parsed at open, so ReadData copies from memory. For writing, the header fields and the data
 * size are fixed at open, and no program data goes out until WriteData.
 */
#include "engine/services/fxhost/FxProgramFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/services/fxhost/FxBankFile.h"
#include "utils/MessageBox.h"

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
            // The attributes are read again, not assumed, so a file whose attribute could not be
            // cleared still answers read-only and Open refuses it.
            attributes = GetFileAttributesA(path);
        }
    }
    return attributes;
}

CFxProgramFile::CFxProgramFile() : m_dataSize(0), m_open(false), m_writing(false), m_bank(nullptr) {}

CFxProgramFile::~CFxProgramFile()
{
    Close();
}

void CFxProgramFile::Prepare(uint32_t dataSize, bool isChunk, const char* name, int nameChars, uint32_t fxID,
                             uint32_t fxVersion, int32_t numParams)
{
    // Starting from an empty program keeps the data and name of an earlier one out of this one.
    m_program = tFxProgram();
    m_program.chunk = isChunk;
    m_program.fxId = fxID;
    m_program.fxVersion = fxVersion;
    m_program.numParams = uint32_t(numParams);
    // At most nameChars characters are read, so a name that fills its field needs no terminator. A
    // null name leaves the program unnamed.
    if (name)
        m_program.name.assign(name, strnlen(name, size_t(nameChars)));
    // A parameter list ignores dataSize and takes four bytes per parameter: 10 parameters give 40
    // bytes.
    m_dataSize = isChunk ? dataSize : uint32_t(numParams) * 4;
}

BOOL CFxProgramFile::Open(const char* path, uint32_t dataSize, int isChunk, const char* name, uint32_t fxID,
                          uint32_t fxVersion, int32_t numParams, int create)
{
    Close();
    if (path == nullptr)
        return FALSE;
    const DWORD attributes = GetFileAttributesA(path);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!create) {
        std::vector<uint8_t> bytes;
        if (!exists || !ReadFxFile(path, bytes) || !ParseFxProgramFile(bytes.data(), bytes.size(), m_program))
            return FALSE;
        m_dataSize = uint32_t(m_program.data.size());
        m_open = true;
        return TRUE;
    }
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass for read-only, so exists is tested
    // first.
    if (exists && (CheckWritable(path, "Preset", 0) & FILE_ATTRIBUTE_READONLY))
        return FALSE;
    Prepare(dataSize, isChunk != 0, name, kFxProgramFileNameChars, fxID, fxVersion, numParams);
    m_path = path;
    m_open = m_writing = true;
    return TRUE;
}

BOOL CFxProgramFile::OpenInBank(CFxBankFile* bank, uint32_t dataSize, const char* name, uint32_t mode)
{
    Close();
    // Both modes must be nonzero: kFxKeepBankMode only replaces the argument with the bank's mode,
    // and any other argument still needs a bank whose own mode is nonzero.
    if (!bank || !bank->IsOpen() || (mode == kFxKeepBankMode ? bank->GetMode() : mode) == 0 ||
        !bank->GetMode())
        return FALSE;
    Prepare(dataSize, bank->IsChunk(), name, kFxBankRecordNameChars, bank->GetFxId(), bank->GetFxVersion(),
            bank->GetNumParams());
    // The bank is borrowed, so it must stay alive until WriteData is done with it.
    m_bank = bank;
    m_open = m_writing = true;
    return TRUE;
}

// Writes nothing: closing without WriteData drops the prepared program. The program and its size
// stay, so the getters still answer for it.
void CFxProgramFile::Close()
{
    m_open = m_writing = false;
    m_bank = nullptr;
    m_path.clear();
}

uint32_t CFxProgramFile::ReadChunkSize(int rewind)
{
    (void)rewind;
    return m_dataSize;
}

uint32_t CFxProgramFile::ReadData(void* buffer, uint32_t capacity)
{
    // The answer 0 stands for a refusal and for an empty program alike.
    if (!m_open || m_writing || !buffer || m_dataSize > capacity)
        return 0;
    if (m_dataSize)
        memcpy(buffer, m_program.data.data(), m_dataSize);
    return m_dataSize;
}

// The object stays open, so a second call writes the file again or asks the bank for another
// record.
uint32_t CFxProgramFile::WriteData(const void* data)
{
    if (!m_open || !m_writing || (m_dataSize && !data))
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_program.data.assign(bytes, bytes + m_dataSize);
    if (m_bank)
        return m_bank->AppendProgram(m_program.data.data(), m_dataSize, m_program.name.c_str()) == m_dataSize
                   ? m_dataSize
                   : 0;
    return WriteFxFile(m_path, SerializeFxProgramFile(m_program)) ? m_dataSize : 0;
}

void CopyFxProgramName(const std::string& name, char* buffer)
{
    // snprintf stops at the terminator, so the clearing is what zeroes the rest. The name keeps at
    // most 27 characters.
    memset(buffer, 0, kFxProgramNameBytes);
    snprintf(buffer, kFxProgramNameBytes, "%s", name.c_str());
}

void CFxProgramFile::GetName(char* buffer) const
{
    CopyFxProgramName(m_program.name, buffer);
}
