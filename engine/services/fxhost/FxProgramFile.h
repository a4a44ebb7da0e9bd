// Effect program files (".fxp") and the program records inside effect banks. The bytes
// are those of the one effect-file codec (FxBankFormat.h), which the convolution
// effect's presets and banks use too: big-endian header fields, the bank magics in
// fxMagic ("FBCh" for an opaque chunk, "FxBk" for a parameter list), and a chunk's
// little-endian length word after the header. A program file is read whole and checked
// when it is opened; one being written goes out whole under a temporary name that is
// moved over the old file only when it is complete.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

#include "fx/convolution/files/FxBankFormat.h"

class CFxBankFile;

constexpr int kFxProgramFileNameChars = 26; // longest program name in a program file
constexpr int kFxBankRecordNameChars = 27;  // longest program name in a bank record
// OpenInBank's mode argument that keeps the bank's own mode.
constexpr uint32_t kFxKeepBankMode = 6;
// A program name as handed out: 28 bytes, zero-filled after the name.
constexpr size_t kFxProgramNameBytes = 28;

// Copies a stored program name into a kFxProgramNameBytes buffer, cut to fit.
void CopyFxProgramName(const std::string& name, char* buffer);

// Asks before a read-only file is written. A missing file answers INVALID_FILE_ATTRIBUTES
// (and with reportMissing says so in a box); a read-only one asks whether to update it
// and clears the attribute on Yes. Answers the attributes as they are afterwards.
DWORD CheckWritable(const char* path, const char* kind, int reportMissing);

class CFxProgramFile
{
public:
    CFxProgramFile();
    ~CFxProgramFile();
    CFxProgramFile(const CFxProgramFile&) = delete;
    CFxProgramFile& operator=(const CFxProgramFile&) = delete;

    // An existing file with create 0 is read and checked whole; with create set a program
    // is prepared from the arguments after the read-only question, and WriteData writes
    // the file. Opening a missing file for reading fails and creates nothing.
    BOOL Open(const char* path, uint32_t dataSize, int isChunk, const char* name, uint32_t fxID,
              uint32_t fxVersion, int32_t numParams, int create);
    // A record to go after the bank's last one, with the bank's fields; WriteData adds
    // it. Only a bank open for writing takes one (`mode` kFxKeepBankMode: the bank's
    // own mode, which must write).
    BOOL OpenInBank(CFxBankFile* bank, uint32_t dataSize, const char* name, uint32_t mode);
    void Close();

    bool IsOpen() const { return m_open; }
    bool IsWriting() const { return m_writing; }
    bool IsChunk() const { return m_program.chunk; }
    // The data size (a chunk program's length word); the argument is kept for callers
    // that stepped over the word in the file.
    uint32_t ReadChunkSize(int rewind);
    // Copies the data; a program larger than capacity is refused: 0 and nothing copied.
    uint32_t ReadData(void* buffer, uint32_t capacity);
    // Writes the program with the data (GetDataSize bytes); answers the data size, 0 when
    // nothing was written.
    uint32_t WriteData(const void* data);
    // Copies the stored name (28 bytes, always terminated).
    void GetName(char* buffer) const;
    uint32_t GetTypeId() const { return m_program.fxId; }
    uint32_t GetFxVersion() const { return m_program.fxVersion; }
    uint32_t GetNumParams() const { return m_program.numParams; }
    uint32_t GetDataSize() const { return m_dataSize; }

private:
    void Prepare(uint32_t dataSize, bool isChunk, const char* name, int nameChars, uint32_t fxID,
                 uint32_t fxVersion, int32_t numParams);

    tFxProgram m_program;
    uint32_t m_dataSize;
    bool m_open;
    bool m_writing;
    std::string m_path;
    CFxBankFile* m_bank; // the bank a record is written into
};
