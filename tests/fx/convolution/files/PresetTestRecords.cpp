/*
 * Builds a zeroed full-size record and sets just the header words and the name. The word helpers
 * copy four bytes in the machine's own order through memcpy, so an offset need not be aligned, but
 * offset + 4 must stay within the record.
 */
#include "tests/fx/convolution/files/PresetTestRecords.h"

#include <cstring>

std::vector<uint8_t> MakePresetRecord(uint32_t format, const std::wstring& name)
{
    std::vector<uint8_t> record(kPresetRecordSize, 0);
    SetRecordWord(record, kPresetEffectIdOffset, kPresetEffectPlayer7);
    SetRecordWord(record, kPresetGenVersionOffset, kPresetFormatOldest);
    SetRecordWord(record, kPresetCompatibleOffset, kPresetEffectPlayer7);
    SetRecordWord(record, kPresetCompatibleOffset + 4, 0xFFFFFFFFu);
    SetRecordWord(record, kPresetMinVersionOffset, kPresetFormatOldest);
    SetRecordWord(record, kPresetFormatOffset, format);
    // Stored as 16-bit units, low byte first; the zeroed record supplies the terminator.
    for (size_t i = 0; i < name.size(); ++i) {
        record[kPresetNameOffset + 2 * i] = uint8_t(name[i]);
        record[kPresetNameOffset + 2 * i + 1] = uint8_t(name[i] >> 8);
    }
    return record;
}

uint32_t RecordWord(const std::vector<uint8_t>& record, size_t offset)
{
    uint32_t value = 0;
    memcpy(&value, record.data() + offset, 4);
    return value;
}

void SetRecordWord(std::vector<uint8_t>& record, size_t offset, uint32_t value)
{
    memcpy(record.data() + offset, &value, 4);
}
