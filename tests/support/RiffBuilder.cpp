/*
 * Builds RIFF bytes in memory in two ways: MakeChunk, MakeList and MakeForm nest finished vectors,
 * while CRiffBuilder appends to one buffer and fills in the sizes later. The builder keeps the
 * offsets of its unfilled size fields in m_open, with the form's own at the bottom. BeginList
 * pushes an offset, EndList pops the latest, and Finish insists that only the form's is left.
 */
#include "tests/support/RiffBuilder.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

uint32_t Dword(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    // The lowest byte comes first, so 01 02 00 00 reads as 0x0201. Widening before the shift keeps
    // the top byte out of the sign bit of an int.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(bytes[at + i]) << (8 * i);
    return v;
}

void PutDword(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

namespace {
void PutId(std::vector<uint8_t>& bytes, const char* id)
{
    // An id of another length would move every field after it, so it is refused before a byte is
    // appended.
    if (strlen(id) != 4)
        throw std::invalid_argument("chunk ids have four characters");
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(id[i]));
}
}

CByteWriter& CByteWriter::U8(uint32_t v)
{
    m_data.push_back(uint8_t(v));
    return *this;
}

CByteWriter& CByteWriter::U16(uint32_t v)
{
    m_data.push_back(uint8_t(v));
    m_data.push_back(uint8_t(v >> 8));
    return *this;
}

CByteWriter& CByteWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_data.push_back(uint8_t(v >> (8 * i)));
    return *this;
}

CByteWriter& CByteWriter::Text(const char* text, size_t width)
{
    // A null text gives width zeros, and a text that fills the width gets no terminator. "EOS" in
    // 20 bytes is 3 characters and 17 zeros.
    size_t n = text ? strnlen(text, width) : 0;
    m_data.insert(m_data.end(), text, text + n);
    m_data.insert(m_data.end(), width - n, 0);
    return *this;
}

CByteWriter& CByteWriter::Chars(const char* text)
{
    m_data.insert(m_data.end(), text, text + strlen(text));
    return *this;
}

CByteWriter& CByteWriter::Bytes(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), p, p + size);
    return *this;
}

CByteWriter& CByteWriter::Fill(uint8_t value, size_t count)
{
    m_data.insert(m_data.end(), count, value);
    return *this;
}

std::vector<uint8_t> MakeChunk(const char* id, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes;
    PutId(bytes, id);
    bytes.resize(8);
    // The size covers the data alone, not the header or the pad byte: 3 bytes of data store 3 but
    // make a chunk of 12 bytes.
    PutDword(bytes, 4, uint32_t(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (data.size() & 1)
        bytes.push_back(0);
    return bytes;
}

static std::vector<uint8_t> MakeContainer(const char* id, const char* type,
                                          const std::vector<std::vector<uint8_t>>& children)
{
    std::vector<uint8_t> data;
    // The type belongs to the container's data, so a list without children has size 4.
    PutId(data, type);
    for (const auto& c : children)
        data.insert(data.end(), c.begin(), c.end());
    return MakeChunk(id, data);
}

std::vector<uint8_t> MakeList(const char* type, const std::vector<std::vector<uint8_t>>& children)
{
    return MakeContainer("LIST", type, children);
}

std::vector<uint8_t> MakeForm(const char* type, const std::vector<std::vector<uint8_t>>& children)
{
    return MakeContainer("RIFF", type, children);
}

CRiffBuilder::CRiffBuilder(const char* formType)
{
    PutId(m_bytes, "RIFF");
    m_open.push_back(m_bytes.size());
    m_bytes.resize(m_bytes.size() + 4);
    PutId(m_bytes, formType);
}

void CRiffBuilder::Append(const std::vector<uint8_t>& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

CRiffBuilder& CRiffBuilder::BeginList(const char* type)
{
    PutId(m_bytes, "LIST");
    m_open.push_back(m_bytes.size());
    m_bytes.resize(m_bytes.size() + 4);
    PutId(m_bytes, type);
    return *this;
}

CRiffBuilder& CRiffBuilder::EndList()
{
    // The bottom entry is the form's size field, which is left for Finish.
    if (m_open.size() < 2)
        throw std::logic_error("EndList without an open list");
    // The size counts what follows its own field. For a first list at offset 12 the field is at
    // 16; with the type and one 12-byte chunk the buffer ends at 36, and 36 - 16 - 4 = 16.
    size_t at = m_open.back();
    m_open.pop_back();
    // Children are padded already, so a list's size is always even.
    PutDword(m_bytes, at, uint32_t(m_bytes.size() - at - 4));
    return *this;
}

CRiffBuilder& CRiffBuilder::Chunk(const char* id, const std::vector<uint8_t>& data)
{
    Append(MakeChunk(id, data));
    return *this;
}

CRiffBuilder& CRiffBuilder::Raw(const std::vector<uint8_t>& bytes)
{
    Append(bytes);
    return *this;
}

std::vector<uint8_t> CRiffBuilder::Finish()
{
    if (m_open.size() != 1)
        throw std::logic_error("a list is still open");
    PutDword(m_bytes, m_open[0], uint32_t(m_bytes.size() - 8));
    // With nothing open, a second Finish or a late EndList throws.
    m_open.clear();
    return m_bytes;
}

std::vector<uint8_t> MakeTinyChunkForm(const char* type, uint32_t bytes)
{
    // The length is a 12-byte header and whole 8-byte chunks: 100 gives 96 + 4 = 100, which holds
    // 11 chunks. The zeros set here serve as their size fields.
    std::vector<uint8_t> form(bytes < 12 ? 12 : (bytes & ~7u) + 4);
    memcpy(form.data(), "RIFF", 4);
    PutDword(form, 4, uint32_t(form.size() - 8));
    memcpy(form.data() + 8, type, 4);
    for (size_t at = 12; at + 8 <= form.size(); at += 8)
        memcpy(form.data() + at, "junk", 4);
    return form;
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    size_t n = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), f);
    bool ok = n == bytes.size();
    // The file is closed even after a short write. Closing also flushes buffered bytes, so its
    // failure counts as a failed write.
    return fclose(f) == 0 && ok;
}
