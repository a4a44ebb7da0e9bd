// Effect program (".fxp") and bank (".fxb") files as bytes: "CcnK" records with
// big-endian header fields. A chunk program's header is followed by its data length
// (little-endian) and the data; a parameter program's by its parameters. The effect's
// banks are small, so a bank is read whole, changed in memory and written whole.
//
// Parsing checks every count and size against the bytes; damaged bytes are refused and
// nothing is handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kFxProgramHeaderSize = 56;
constexpr size_t kFxBankHeaderSize = 156;
// Names a program file keeps, and names a program inside a bank keeps.
constexpr size_t kFxProgramFileNameMax = 26;
constexpr size_t kFxBankProgramNameMax = 27;
// A bank or program file larger than this is refused unread.
constexpr uint64_t kFxFileLimit = 64ull << 20;

struct tFxProgram
{
    bool chunk = true; // "FBCh"; parameters otherwise
    uint32_t fxId = 0;
    uint32_t fxVersion = 0;
    uint32_t numParams = 1;
    std::string name;
    std::vector<uint8_t> data; // the chunk, or numParams floats as stored
};

struct tFxBank
{
    bool chunk = true;
    uint32_t fxId = 0;
    uint32_t fxVersion = 0;
    uint32_t currentProgram = 0;
    std::vector<tFxProgram> programs;
};

// A program file: false when the bytes are not one whole program record.
bool ParseFxProgramFile(const uint8_t* data, size_t size, tFxProgram& program);
std::vector<uint8_t> SerializeFxProgramFile(const tFxProgram& program);
// A bank file: false when the header or any program record is damaged.
bool ParseFxBank(const uint8_t* data, size_t size, tFxBank& bank);
std::vector<uint8_t> SerializeFxBank(const tFxBank& bank);

// Whole-file helpers: the bytes of a file of at most kFxFileLimit bytes (false when it
// cannot be read whole), and bytes written under a temporary name moved over `path`.
bool ReadFxFile(const std::string& path, std::vector<uint8_t>& bytes);
bool WriteFxFile(const std::string& path, const std::vector<uint8_t>& bytes);
