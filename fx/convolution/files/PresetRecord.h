// The convolution effect's preset record as it lies on disk, in bank and preset files,
// in instrument files and in host chunks: 11,232 bytes, little-endian. Only the fields
// the files and the record check need are named here; the effect's model owns the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/effects/QfxFrame.h"

constexpr uint32_t kPresetRecordSize = 11232;
// Records of the formats before the current one take this many bytes; they are padded
// with zeros to the full size before they are checked and upgraded.
constexpr uint32_t kPresetRecordSizeOld = 10704;

// Offsets that hold in every format version.
constexpr size_t kPresetEffectIdOffset = 0;
constexpr size_t kPresetGenVersionOffset = 4;   // the version that made the record
constexpr size_t kPresetCompatibleOffset = 8;   // u32[32], ending at the first -1
constexpr size_t kPresetMinVersionOffset = 136; // the oldest version that reads it
constexpr size_t kPresetFormatOffset = 140;
constexpr int kPresetCompatibleCount = 32;
// Where the current format keeps the record's name (wide characters).
constexpr uint32_t kPresetNameOffset = 1756;

// Effect ids a record may carry, and the one every record must list as compatible.
constexpr uint32_t kPresetEffectGeneric = 999;
constexpr uint32_t kPresetEffectPlayer = kQfxConvolutionTypeId;
constexpr uint32_t kPresetEffectPlayer7 = 0x10007;

constexpr uint32_t kPresetFormatOldest = 0x3000006;
constexpr uint32_t kPresetFormatCurrent = 0x3100000;

// "%X.%02X.%04X" of a packed version (major in the top byte, minor below it, build in
// the low 16 bits).
std::string FormatPresetVersion(uint32_t version);

// A 32-bit field of a record.
inline uint32_t PresetWord(const uint8_t* record, size_t offset)
{
    uint32_t value = 0;
    memcpy(&value, record + offset, 4);
    return value;
}
