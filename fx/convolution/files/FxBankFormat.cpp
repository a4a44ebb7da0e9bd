/*
 * Converts effect programs and banks between their file bytes and the tFxProgram and tFxBank
 * structures, and reads and writes those bytes as whole files. A bank is a header followed by
 * program records laid end to end, so the program and bank functions share one record parser and
 * one record writer. Parsing checks lengths against the bytes left and hands over its result only
 * when everything fitted, so a failed parse leaves the caller's structure as it was. Header
 * numbers are big-endian; only the length in front of a chunk is little-endian.
 */
#include "fx/convolution/files/FxBankFormat.h"

#include <algorithm>
#include <cstring>

#include "fx/convolution/files/IisFileIo.h"

namespace {
const uint8_t kMagicCcnk[4] = {'C', 'c', 'n', 'K'};
const uint8_t kMagicChunk[4] = {'F', 'B', 'C', 'h'};
const uint8_t kMagicParams[4] = {'F', 'x', 'B', 'k'};
constexpr uint32_t kFormatVersion = 1;
// A chunk program's byteSize counts the header after its first 8 bytes and the length.
constexpr uint32_t kChunkOverhead = 52;
// The 56-byte header less its first 8 bytes; a parameter record has no length word, hence 4 less
// than a chunk.
constexpr uint32_t kParamsOverhead = 48;

uint32_t GetBE(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// `bytes` must not point into `out`, because the resize may move its storage. The count test
// avoids a memcpy from the null pointer an empty vector may give.
void PutBytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count)
{
    const size_t at = out.size();
    out.resize(at + count);
    if (count)
        memcpy(out.data() + at, bytes, count);
}

void PutBE(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    PutBytes(out, bytes, 4);
}

// One program record at `data`; `used` receives its length. A bank's records follow the
// bank's chunk form.
bool ParseRecord(const uint8_t* data, size_t size, tFxProgram& program, size_t* used)
{
    if (size < kFxProgramHeaderSize || memcmp(data, kMagicCcnk, 4) != 0)
        return false;
    // Widened to 64 bits before adding, as a stored 0xFFFFFFFF plus 8 would wrap to 7 in 32 bits.
    const uint64_t length = uint64_t(GetBE(data + 4)) + 8;
    if (length < kFxProgramHeaderSize || length > size)
        return false;
    tFxProgram p;
    // Any tag other than the chunk one is read as the parameter form.
    p.chunk = memcmp(data + 8, kMagicChunk, 4) == 0;
    p.fxId = GetBE(data + 16);
    p.fxVersion = GetBE(data + 20);
    p.numParams = GetBE(data + 24);
    // A name that fills all 28 bytes has no terminator, so the search is bounded by the field.
    p.name.assign(reinterpret_cast<const char*>(data + 28),
                  strnlen(reinterpret_cast<const char*>(data + 28), 28));
    const size_t room = size_t(length) - kFxProgramHeaderSize;
    const uint8_t* body = data + kFxProgramHeaderSize;
    if (p.chunk) {
        uint32_t chunk = 0;
        // Must come before the next test, where room - 4 would wrap for a smaller room.
        if (room < 4)
            return false;
        memcpy(&chunk, body, 4); // little-endian, unlike the header
        if (chunk > room - 4)
            return false;
        p.data.assign(body + 4, body + 4 + chunk);
    } else {
        // The 64-bit product matters: 0x40000000 parameters times 4 would be 0 in 32 bits and
        // pass. The values are kept as raw file bytes, not converted to floats.
        if (uint64_t(p.numParams) * 4 > room)
            return false;
        p.data.assign(body, body + size_t(p.numParams) * 4);
    }
    program = std::move(p);
    *used = size_t(length);
    return true;
}

void SerializeRecord(std::vector<uint8_t>& out, const tFxProgram& p, size_t nameMax)
{
    const uint32_t dataSize = uint32_t(p.data.size());
    PutBytes(out, kMagicCcnk, 4);
    // Matches the parser's length + 8: a 10-byte chunk stores 62 for a 70-byte record, three
    // parameters store 60 for a 68-byte one.
    PutBE(out, p.chunk ? dataSize + kChunkOverhead : p.numParams * 4 + kParamsOverhead);
    PutBytes(out, p.chunk ? kMagicChunk : kMagicParams, 4);
    PutBE(out, kFormatVersion);
    PutBE(out, p.fxId);
    PutBE(out, p.fxVersion);
    PutBE(out, p.numParams);
    // The name field stays zero-terminated: nameMax is below its 28 bytes.
    char name[28] = {};
    p.name.copy(name, std::min(p.name.size(), nameMax));
    PutBytes(out, reinterpret_cast<const uint8_t*>(name), sizeof(name));
    if (p.chunk) {
        const uint8_t length[4] = {uint8_t(dataSize), uint8_t(dataSize >> 8), uint8_t(dataSize >> 16),
                                   uint8_t(dataSize >> 24)};
        PutBytes(out, length, 4);
        PutBytes(out, p.data.data(), p.data.size());
    } else {
        // numParams, not the data size, sets the length, so the bytes agree with the byteSize
        // already written. Short data is padded with zeros and long data cut: 3 parameters with 8
        // bytes of data give those 8 and 4 zeros.
        std::vector<uint8_t> params(size_t(p.numParams) * 4, 0);
        memcpy(params.data(), p.data.data(), std::min(params.size(), p.data.size()));
        PutBytes(out, params.data(), params.size());
    }
}
} // namespace

bool ParseFxProgramFile(const uint8_t* data, size_t size, tFxProgram& program)
{
    size_t used = 0;
    // The record's length is not passed on, so bytes after the record are accepted and ignored.
    return data != nullptr && ParseRecord(data, size, program, &used);
}

std::vector<uint8_t> SerializeFxProgramFile(const tFxProgram& program)
{
    std::vector<uint8_t> out;
    SerializeRecord(out, program, kFxProgramFileNameMax);
    return out;
}

bool ParseFxBank(const uint8_t* data, size_t size, tFxBank& bank)
{
    // The bank's byteSize is not looked at, since SerializeFxBank stores 0 there; the real size
    // bounds the parse instead.
    if (data == nullptr || size < kFxBankHeaderSize || memcmp(data, kMagicCcnk, 4) != 0)
        return false;
    tFxBank b;
    b.chunk = memcmp(data + 8, kMagicChunk, 4) == 0;
    b.fxId = GetBE(data + 16);
    b.fxVersion = GetBE(data + 20);
    const uint32_t count = GetBE(data + 24);
    b.currentProgram = GetBE(data + 28);
    // Every record takes at least its header: a count the bytes cannot hold is damage.
    if (count > (size - kFxBankHeaderSize) / kFxProgramHeaderSize)
        return false;
    size_t pos = kFxBankHeaderSize;
    b.programs.resize(count);
    for (tFxProgram& program : b.programs) {
        size_t used = 0;
        if (!ParseRecord(data + pos, size - pos, program, &used))
            return false;
        // ParseRecord never reports more than it was given, so pos stays within size and the
        // subtraction above cannot wrap.
        pos += used;
    }
    bank = std::move(b);
    return true;
}

std::vector<uint8_t> SerializeFxBank(const tFxBank& bank)
{
    std::vector<uint8_t> out;
    PutBytes(out, kMagicCcnk, 4);
    PutBE(out, 0); // byteSize: never kept up to date
    PutBytes(out, bank.chunk ? kMagicChunk : kMagicParams, 4);
    PutBE(out, kFormatVersion);
    PutBE(out, bank.fxId);
    PutBE(out, bank.fxVersion);
    PutBE(out, uint32_t(bank.programs.size()));
    PutBE(out, bank.currentProgram);
    // Fills the rest of the bank header with zeros, so the first record starts where ParseFxBank
    // looks for it.
    out.resize(kFxBankHeaderSize, 0);
    for (const tFxProgram& program : bank.programs) {
        // Works on a copy because the bank's form, id and version replace the program's own in
        // every record.
        tFxProgram p = program;
        p.chunk = bank.chunk;
        p.fxId = bank.fxId;
        p.fxVersion = bank.fxVersion;
        SerializeRecord(out, p, kFxBankProgramNameMax);
    }
    return out;
}

bool ReadFxFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    CBoundedFileReader file(path.c_str());
    // The limit is tested before reading, so an oversized file is refused without being loaded.
    if (!file.IsOpen() || file.Remaining() > kFxFileLimit)
        return false;
    return file.ReadBlock(bytes, file.Remaining());
}

bool WriteFxFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    CReplacingFileWriter file(path.c_str());
    // The order matters: Commit is reached only when the file opened and the whole write
    // succeeded.
    return file.IsOpen() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}
