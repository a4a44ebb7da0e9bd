// Effect bank files (".fxb"): a 156-byte big-endian bank header followed by program
// records back to back (FxProgramFile.h). The bank stays open while it is edited;
// records may be read, written in place, appended, deleted or replaced by one of
// another size.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "engine/services/fxhost/FxProgramFile.h"

#pragma pack(push, 1)
struct tFxBankHeader
{
    char chunkMagic[4]; // "CcnK"
    uint32_t byteSize;  // 0, never updated
    char fxMagic[4];    // "FBCh" chunk programs, "FxBk" parameter programs
    uint32_t version;   // 1
    uint32_t fxID;
    uint32_t fxVersion;
    uint32_t numPrograms;
    uint32_t currentProgram;
    uint8_t future[124];
};
#pragma pack(pop)
static_assert(sizeof(tFxBankHeader) == 156);
static_assert(offsetof(tFxBankHeader, numPrograms) == 24 && offsetof(tFxBankHeader, currentProgram) == 28 &&
              offsetof(tFxBankHeader, future) == 32);

constexpr uint32_t kFxBankHeaderSize = sizeof(tFxBankHeader);

class CFxBankFile
{
public:
    CFxBankFile();
    ~CFxBankFile();
    CFxBankFile(const CFxBankFile&) = delete;
    CFxBankFile& operator=(const CFxBankFile&) = delete;

    // An existing file with create 0 is read (mode 0): the header and every record are
    // checked against the file, so a damaged bank is refused. Otherwise a new bank is
    // written from the arguments (mode 1) after the read-only question.
    BOOL Open(const char* path, uint32_t dataSize, int isChunk, uint32_t fxID, uint32_t fxVersion,
              uint32_t numPrograms, int32_t numParams, int create);
    // An existing bank opened read-write (mode 1), after the read-only question; a
    // missing one is reported and stays closed.
    BOOL OpenForUpdate(const char* path);
    void Close();

    bool IsOpen() const { return m_file != nullptr; }
    uint32_t GetProgramCount() const { return FxSwap32(m_header.numPrograms); }
    uint32_t GetCurrentProgram() const { return FxSwap32(m_header.currentProgram); }
    // Ignored unless n is below the program count and the bank is open for writing;
    // rewrites the header.
    void SetCurrentProgram(uint32_t n);
    int32_t GetNumParams() const { return m_numParams; }
    bool IsChunk() const { return FxMagicIs(m_header.fxMagic, "FBCh"); }
    uint32_t GetMode() const { return m_mode; }
    void SetMode(uint32_t mode) { m_mode = mode; }
    uint32_t GetDataSize() const { return m_dataSize; }
    const tFxBankHeader& GetHeader() const { return m_header; }
    uint32_t GetFxId() const { return FxSwap32(m_header.fxID); }
    uint32_t GetFxVersion() const { return FxSwap32(m_header.fxVersion); }
    uint32_t GetVersion() const { return FxSwap32(m_header.version); }
    CFileIo* GetFile() const { return m_file; }

    // Offset of record n, found by walking the records before it; -1 when a record on
    // the way does not lie inside the file.
    long GetProgramOffset(uint32_t n);
    BOOL SeekProgram(uint32_t n);

    // Reading operations answer 0 unless the bank is open, n is a record and `mode`
    // reads (0, or kFxKeepBankMode on a bank opened for reading).
    BOOL ReadProgramName(uint32_t n, char* buffer);
    // Reads record n's data into buffer (capacity bytes) and its name (28 bytes) when
    // nameOut is given; answers the data size, 0 when it does not fit or fails.
    uint32_t ReadProgram(uint32_t n, void* buffer, uint32_t capacity, char* nameOut, uint32_t mode);
    BOOL GetProgramDataSize(uint32_t n, uint32_t* size, uint32_t mode);

    // Overwrites record n in place; the caller keeps its size.
    uint32_t WriteProgram(uint32_t n, const void* data, uint32_t size, const char* name, uint32_t mode);
    // A new record after the last; the header then counts it. Answers the size written.
    uint32_t AppendProgram(const void* data, uint32_t size, const char* name);
    // Moves the records after k down over it and counts one fewer; the file keeps its
    // length. 1 when done.
    BOOL DeleteProgram(uint32_t k, uint32_t mode);
    // Record k gets new data of any size; the records after it move. 0 when done, -1
    // when refused.
    int ReplaceProgram(uint32_t k, const void* data, uint32_t size, const char* name);

private:
    BOOL ReadHeaders();
    // Whether `mode` (kFxKeepBankMode: the bank's own) makes record headers be read.
    bool ReadsIn(uint32_t mode) const;
    BOOL WriteHeader();
    uint32_t WriteRecordAt(long offset, const void* data, uint32_t size, const char* name);

    tFxBankHeader m_header;
    uint32_t m_mode;
    uint32_t m_dataSize;
    int32_t m_numParams;
    CFileIo* m_file;
};
