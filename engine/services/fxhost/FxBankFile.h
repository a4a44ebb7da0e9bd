// Effect bank files (".fxb"): a 156-byte big-endian bank header followed by program
// records back to back, in the bytes of the one effect-file codec (FxBankFormat.h). A
// bank is read and checked whole when it is opened; while it is open for writing every
// edit (a record written, appended, deleted or replaced, the current program) writes the
// whole bank under a temporary name moved over the old file, so a failed write leaves
// the file as it was.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

#include "engine/services/fxhost/FxProgramFile.h"

class CFxBankFile
{
public:
    CFxBankFile();
    ~CFxBankFile();
    CFxBankFile(const CFxBankFile&) = delete;
    CFxBankFile& operator=(const CFxBankFile&) = delete;

    // An existing file with create 0 is read (mode 0): a damaged bank is refused.
    // Otherwise a new, empty bank with these fields is written (mode 1) after the
    // read-only question; numPrograms is the count the records written next make.
    BOOL Open(const char* path, uint32_t dataSize, int isChunk, uint32_t fxID, uint32_t fxVersion,
              uint32_t numPrograms, int32_t numParams, int create);
    // An existing bank opened read-write (mode 1), after the read-only question; a
    // missing one is reported and stays closed.
    BOOL OpenForUpdate(const char* path);
    void Close();

    bool IsOpen() const { return m_open; }
    uint32_t GetProgramCount() const { return uint32_t(m_bank.programs.size()); }
    uint32_t GetCurrentProgram() const { return m_bank.currentProgram; }
    // Ignored unless n is below the program count and the bank is open for writing.
    void SetCurrentProgram(uint32_t n);
    int32_t GetNumParams() const { return m_numParams; }
    bool IsChunk() const { return m_bank.chunk; }
    uint32_t GetMode() const { return m_mode; }
    void SetMode(uint32_t mode) { m_mode = mode; }
    uint32_t GetDataSize() const { return m_dataSize; }
    uint32_t GetFxId() const { return m_bank.fxId; }
    uint32_t GetFxVersion() const { return m_bank.fxVersion; }
    uint32_t GetVersion() const { return 1; }

    // Offset of record n in the file; -1 past the last record.
    long GetProgramOffset(uint32_t n) const;

    // Reading operations answer 0 unless the bank is open, n is a record and `mode`
    // reads (0, or kFxKeepBankMode on a bank opened for reading).
    BOOL ReadProgramName(uint32_t n, char* buffer);
    // Copies record n's data into buffer (capacity bytes) and its name (28 bytes) when
    // nameOut is given; answers the data size, 0 when it does not fit.
    uint32_t ReadProgram(uint32_t n, void* buffer, uint32_t capacity, char* nameOut, uint32_t mode);
    BOOL GetProgramDataSize(uint32_t n, uint32_t* size, uint32_t mode);

    // Overwrites record n with data of its own size.
    uint32_t WriteProgram(uint32_t n, const void* data, uint32_t size, const char* name, uint32_t mode);
    // A new record after the last. Answers the size written.
    uint32_t AppendProgram(const void* data, uint32_t size, const char* name);
    // Takes record k out; the records after it move down. 1 when done.
    BOOL DeleteProgram(uint32_t k, uint32_t mode);
    // Record k gets new data of any size; the records after it move. 0 when done, -1
    // when refused.
    int ReplaceProgram(uint32_t k, const void* data, uint32_t size, const char* name);

private:
    // Whether `mode` (kFxKeepBankMode: the bank's own) reads.
    bool ReadsIn(uint32_t mode) const;
    // A record of the bank's form, or false when the data does not fit it (parameter
    // records hold the bank's parameter count).
    bool MakeRecord(const void* data, uint32_t size, const char* name, tFxProgram& record) const;
    // Writes `bank` as the file; it becomes the bank only when written whole.
    bool Commit(tFxBank& bank);

    tFxBank m_bank;
    std::string m_path;
    uint32_t m_mode;
    uint32_t m_dataSize;
    int32_t m_numParams;
    bool m_open;
};
