// Hand-built RIFF bytes for tests: little-endian fields written one by one, chunks and
// lists whose sizes and pad bytes are filled in by the builder. Independent of the
// product's RIFF layer, so it can check that layer and every reader built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Little-endian fields appended to a byte vector.
class CByteWriter
{
public:
    CByteWriter& U8(uint32_t v);
    CByteWriter& U16(uint32_t v);
    CByteWriter& U32(uint32_t v);
    CByteWriter& I16(int32_t v) { return U16(uint32_t(v)); }
    CByteWriter& I32(int32_t v) { return U32(uint32_t(v)); }
    // A fixed-width text: cut to the width, padded with zero bytes.
    CByteWriter& Text(const char* text, size_t width);
    // The characters of the text, no terminator.
    CByteWriter& Chars(const char* text);
    CByteWriter& Bytes(const void* data, size_t size);
    CByteWriter& Bytes(const std::vector<uint8_t>& data) { return Bytes(data.data(), data.size()); }
    CByteWriter& Fill(uint8_t value, size_t count);
    CByteWriter& Zeros(size_t count) { return Fill(0, count); }

    const std::vector<uint8_t>& Data() const { return m_data; }
    size_t Size() const { return m_data.size(); }

private:
    std::vector<uint8_t> m_data;
};

// One chunk: id, size and data, padded to an even length.
std::vector<uint8_t> MakeChunk(const char* id, const std::vector<uint8_t>& data);
inline std::vector<uint8_t> MakeChunk(const char* id, const CByteWriter& data)
{
    return MakeChunk(id, data.Data());
}
// A LIST of the type holding the given chunks one after the other.
std::vector<uint8_t> MakeList(const char* type, const std::vector<std::vector<uint8_t>>& children);
// A RIFF form of the type holding the given chunks.
std::vector<uint8_t> MakeForm(const char* type, const std::vector<std::vector<uint8_t>>& children);

// Nested building: Begin/End around the children of a form or list.
class CRiffBuilder
{
public:
    // Starts a RIFF form of this type.
    explicit CRiffBuilder(const char* formType);

    CRiffBuilder& BeginList(const char* type);
    CRiffBuilder& EndList();
    CRiffBuilder& Chunk(const char* id, const std::vector<uint8_t>& data);
    CRiffBuilder& Chunk(const char* id, const CByteWriter& data) { return Chunk(id, data.Data()); }
    // Bytes of already built chunks or lists.
    CRiffBuilder& Raw(const std::vector<uint8_t>& bytes);

    // Bytes written so far, counted from the start of the file.
    size_t Position() const { return m_bytes.size(); }
    // Closes the form; every list must have been ended.
    std::vector<uint8_t> Finish();

private:
    void Append(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_open; // positions of the size fields of open lists and the form
};

// A little-endian 32-bit field at byte `at` of a buffer (the caller keeps `at` + 4 inside).
uint32_t Dword(const std::vector<uint8_t>& bytes, size_t at);
void PutDword(std::vector<uint8_t>& bytes, size_t at, uint32_t v);

// A form of this type of `bytes` bytes whose body is nothing but chunks of size 0 (id
// "junk"), one after another: the shape of a file crafted to make a reader walk it eight
// bytes a step.
std::vector<uint8_t> MakeTinyChunkForm(const char* type, uint32_t bytes);

// Writes the bytes to a new file; true when all were written.
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);
