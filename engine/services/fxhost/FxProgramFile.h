// Effect program files (".fxp") and the program records inside effect banks. The
// layout is the common program-chunk layout with this system's variations, which every
// reader and writer here keeps: the header fields are big-endian, fxMagic carries the
// bank magics ("FBCh" for an opaque chunk, "FxBk" for a parameter list), and a chunk's
// length word after the header is little-endian.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "utils/FileIo.h"

class CFxBankFile;

#pragma pack(push, 1)
// The 56-byte program header, integers big-endian as stored.
struct tFxProgramHeader
{
    char chunkMagic[4]; // "CcnK"
    uint32_t byteSize;  // bytes of the record after this field
    char fxMagic[4];    // "FBCh" chunk program, "FxBk" parameter program
    uint32_t version;   // 1
    uint32_t fxID;      // the effect's type id
    uint32_t fxVersion; // the effect's version word
    uint32_t numParams;
    char prgName[28]; // zero-terminated
};
#pragma pack(pop)
static_assert(sizeof(tFxProgramHeader) == 56);
static_assert(offsetof(tFxProgramHeader, byteSize) == 4 && offsetof(tFxProgramHeader, fxMagic) == 8 &&
              offsetof(tFxProgramHeader, fxID) == 16 && offsetof(tFxProgramHeader, numParams) == 24 &&
              offsetof(tFxProgramHeader, prgName) == 28);

constexpr uint32_t kFxProgramHeaderSize = sizeof(tFxProgramHeader);
// byteSize counts from fxMagic on, so a record is byteSize + 8 bytes long.
constexpr uint32_t kFxRecordPrefix = 8;
constexpr uint32_t kFxChunkByteSizeExtra = 52; // header after byteSize (48) + the length word
constexpr uint32_t kFxParamByteSizeExtra = 48;
constexpr int kFxProgramFileNameChars = 26; // longest program name in a program file
constexpr int kFxBankRecordNameChars = 27;  // longest program name in a bank record
// OpenInBank's mode argument that keeps the bank's own mode.
constexpr uint32_t kFxKeepBankMode = 6;

inline uint32_t FxSwap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
// The stored magics, compared byte by byte.
bool FxMagicIs(const char* stored, const char* magic);

// Asks before a read-only file is written. A missing file answers INVALID_FILE_ATTRIBUTES
// (and with reportMissing says so in a box); a read-only one asks whether to update it
// and clears the attribute on Yes. Answers the attributes as they are afterwards.
DWORD CheckWritable(const char* path, const char* kind, int reportMissing);

// Opens an effect file: for reading when create is 0 (a missing file fails and is not
// made), else for writing with writeMode after the read-only question. Null on failure.
CFileIo* OpenFxFile(const char* path, int create, const char* kind, const char* writeMode, bool* writing);

class CFxProgramFile
{
public:
    CFxProgramFile();
    ~CFxProgramFile();
    CFxProgramFile(const CFxProgramFile&) = delete;
    CFxProgramFile& operator=(const CFxProgramFile&) = delete;

    // An existing file with create 0 is opened for reading and its header checked; with
    // create set the file is (re)written from the arguments after the read-only
    // question. Opening a missing file for reading fails and creates nothing.
    BOOL Open(const char* path, uint32_t dataSize, int isChunk, const char* name, uint32_t fxID,
              uint32_t fxVersion, int32_t numParams, int create);
    // A record at the bank's current position: written from the bank's fields in write
    // mode, read and checked in read mode. `mode` kFxKeepBankMode uses the bank's mode.
    BOOL OpenInBank(CFxBankFile* bank, uint32_t dataSize, const char* name, uint32_t mode);
    void Close();

    bool IsOpen() const { return m_file != nullptr; }
    bool IsWriting() const { return m_writing != 0; }
    bool IsChunk() const { return FxMagicIs(m_header.fxMagic, "FBCh"); }
    // Chunk programs read their length word (stepping back over it with rewind set);
    // answers the data size.
    uint32_t ReadChunkSize(int rewind);
    // Reads the data (chunk programs: the length word first). A length larger than
    // capacity or than what the record holds is refused: 0 and nothing read.
    uint32_t ReadData(void* buffer, uint32_t capacity);
    // Writes the data (chunk programs: the length word first); answers the data size.
    uint32_t WriteData(const void* data);
    // Copies the stored name (28 bytes, always terminated).
    void GetName(char* buffer) const;
    uint32_t GetTypeId() const { return FxSwap32(m_header.fxID); }
    uint32_t GetFxVersion() const { return FxSwap32(m_header.fxVersion); }
    uint32_t GetNumParams() const { return FxSwap32(m_header.numParams); }
    uint32_t GetDataSize() const { return m_dataSize; }
    const tFxProgramHeader& GetHeader() const { return m_header; }

private:
    void BuildHeader(uint32_t dataSize, int isChunk, const char* name, int nameChars, uint32_t fxID,
                     uint32_t fxVersion, int32_t numParams);
    // Reads and checks the header at the current position; the record must lie inside
    // the file.
    BOOL ReadHeader();

    uint32_t m_dataSize;
    uint32_t m_writing;
    tFxProgramHeader m_header;
    CFxBankFile* m_bank;
    CFileIo* m_file;  // the bank's file inside a bank
    long m_recordEnd; // read mode: where the record ends in the file
    long m_dataStart; // read mode: where the data (or the length word) starts
};
