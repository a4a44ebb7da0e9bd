#include "fx/convolution/files/PresetCheck.h"

#include <objbase.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/PresetRecord.h"

namespace {
constexpr int kOk = 0;
constexpr int kBad = 13;
constexpr uint32_t kFormat8 = 0x3000008;
constexpr uint32_t kFormat9 = 0x3000009;
constexpr uint32_t kFormat10 = 0x3000010;
// The date stamp written into the header that the format 8 upgrade inserts: an empty
// stamp, which packs to nothing.
constexpr uint32_t kEmptyDateStamp = 0;

// The record being upgraded: every offset is the record's as it stands at that step.
class CRecordBytes
{
public:
    explicit CRecordBytes(uint8_t* bytes) : m_bytes(bytes) {}
    uint32_t Get(size_t offset) const
    {
        uint32_t value = 0;
        memcpy(&value, m_bytes + offset, 4);
        return value;
    }
    void Put(size_t offset, uint32_t value) { memcpy(m_bytes + offset, &value, 4); }
    void Add(size_t offset, uint32_t amount) { Put(offset, Get(offset) + amount); }
    void Zero(size_t offset, size_t count) { memset(m_bytes + offset, 0, count); }
    // Moves `count` bytes at `offset` up by `by`; what would pass the record's end is
    // dropped.
    void MoveUp(size_t offset, size_t count, size_t by)
    {
        const size_t room = kPresetRecordSize - offset - by;
        memmove(m_bytes + offset + by, m_bytes + offset, std::min(count, room));
    }
    uint16_t Char16(size_t offset) const { return uint16_t(m_bytes[offset] | (m_bytes[offset + 1] << 8)); }
    uint8_t* At(size_t offset) { return m_bytes + offset; }

private:
    uint8_t* m_bytes;
};

int Fail(std::string* message, const std::string& text)
{
    if (message)
        *message = text;
    return kBad;
}

int VersionFail(std::string* message, const char* what, uint32_t found, uint32_t wanted)
{
    char text[160];
    snprintf(text, sizeof(text), what, FormatPresetVersion(found).c_str(),
             FormatPresetVersion(wanted).c_str());
    return Fail(message, text);
}

int CheckEffect(const CRecordBytes& r, std::string* message)
{
    const uint32_t id = r.Get(kPresetEffectIdOffset);
    if (id != kPresetEffectGeneric && id != kPresetEffectPlayer && id != kPresetEffectPlayer7)
        return Fail(message,
                    "Incompatible Effect - Requires VexaPulseQFX (Player or Expander) or VexaPulseVST2");
    for (int k = 0; k < kPresetCompatibleCount; ++k) {
        const uint32_t compatible = r.Get(kPresetCompatibleOffset + 4 * size_t(k));
        if (compatible == 0xFFFFFFFFu)
            break;
        if (compatible == kPresetEffectPlayer7)
            return kOk;
    }
    return Fail(message, "Incompatible Effect - Must support VexaPulseQFX Player 7Chan");
}

// Formats 6 and 7 to 8: per-block padding, a flag, and room for 56 and 8 more bytes in
// the tail with its length word grown to match.
void AutoFix67(CRecordBytes& r)
{
    for (size_t block = 0; block < 5; ++block)
        r.Zero(2282 + 1120 * block, 3);
    *r.At(8073) = 1;
    r.MoveUp(8424, 2744, 56);
    r.Zero(8424, 56);
    r.Add(8364, 56);
    r.MoveUp(10808, 416, 8);
    r.Put(10808, 127);
    r.Put(10812, 0);
    r.Add(8364, 8);
}

// Format 8 to 9: a 44-byte identity header at 152 (date stamp, zero, a new GUID, the
// effect id, 16 zero bytes), unless the record already holds drive paths at 196 and
// 1236. True when the header was inserted.
bool AutoFix8(CRecordBytes& r)
{
    if (r.Char16(198) == ':' && r.Char16(1238) == ':')
        return false;
    r.MoveUp(152, 11036, 44);
    r.Put(152, kEmptyDateStamp);
    r.Put(156, 0);
    GUID guid = {};
    CoCreateGuid(&guid);
    memcpy(r.At(160), &guid, 16);
    r.Put(176, kPresetEffectPlayer7);
    r.Zero(180, 16);
    return true;
}

// Format 9 to 10: two 8-byte fields added in the tail, the length word grown by both.
void AutoFix9(CRecordBytes& r)
{
    r.MoveUp(10816, 400, 8);
    r.Put(10816, 0);
    r.Put(10820, 0);
    r.Add(8364, 8);
    r.MoveUp(11192, 32, 8);
    r.Put(11192, 0);
    r.Put(11196, 0);
    r.Add(8364, 8);
}

// Format 10 to the current one: the first format and the record size at 144, and 520
// zero bytes at 716.
void AutoFix10(CRecordBytes& r, uint32_t firstFormat)
{
    r.MoveUp(144, 10560, 8);
    r.Put(144, firstFormat);
    r.Put(148, kPresetRecordSize);
    r.MoveUp(716, 9996, 520);
    r.Zero(716, 520);
}
} // namespace

std::string FormatPresetVersion(uint32_t version)
{
    char text[32];
    snprintf(text, sizeof(text), "%X.%02X.%04X", unsigned(version >> 24), unsigned((version >> 16) & 0xFF),
             unsigned(version & 0xFFFF));
    return text;
}

int CheckPresetRecord(uint8_t* record, size_t size, std::string* message)
{
    // Every step works on the full record; a shorter buffer is never read or written.
    if (record == nullptr || size != kPresetRecordSize)
        return Fail(message, "Incompatible Preset - wrong record size");
    CRecordBytes r(record);
    if (CheckEffect(r, message) != kOk)
        return kBad;
    uint32_t format = r.Get(kPresetFormatOffset);
    if (format >= kPresetFormatCurrent)
        return kOk;
    const uint32_t generated = r.Get(kPresetGenVersionOffset), minimum = r.Get(kPresetMinVersionOffset);
    if (generated < kPresetFormatOldest)
        return VersionFail(message, "Incompatible Preset (Gen version %s) - Requires %s", generated,
                           kPresetFormatOldest);
    if (minimum < kPresetFormatOldest)
        return VersionFail(message, "Incompatible Preset (Min version %s) - Requires %s", minimum,
                           kPresetFormatOldest);

    const uint32_t firstFormat = format;
    bool ran = false;
    auto setFormat = [&](uint32_t to) {
        format = to;
        r.Put(kPresetFormatOffset, to);
    };
    if (format == kPresetFormatOldest || format == kPresetFormatOldest + 1) {
        AutoFix67(r);
        setFormat(kFormat8);
        ran = true;
    }
    if (!ran && format < kFormat8)
        return VersionFail(message, "Preset AutoFix6,7 Failure: (version %s)  Should be %s", format,
                           kFormat8);
    if (format == kFormat8) {
        ran = AutoFix8(r) || ran;
        setFormat(kFormat9);
    }
    if (format == kFormat9) {
        AutoFix9(r);
        setFormat(kFormat10);
        ran = true;
    }
    if (!ran && format < kFormat10)
        return VersionFail(message, "Preset AutoFix9 Failure: (version %s)  Should be %s", format, kFormat10);
    if (format == kFormat10) {
        AutoFix10(r, firstFormat);
        setFormat(kPresetFormatCurrent);
    }
    if (!ran && format < kPresetFormatCurrent)
        return VersionFail(message, "Preset AutoFix10 Failure: (version %s)  Should be %s", format,
                           kPresetFormatCurrent);
    return kOk;
}
