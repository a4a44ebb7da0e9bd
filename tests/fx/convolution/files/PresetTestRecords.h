// Preset records for the preset, bank and check tests, built byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fx/convolution/files/PresetRecord.h"

// A full-size record this effect accepts: effect id 0x10007 listing itself as
// compatible, generating and minimum versions 3.00.0006, the given format, and the name
// at the current format's name offset (left out when empty).
std::vector<uint8_t> MakePresetRecord(uint32_t format = kPresetFormatCurrent, const std::wstring& name = L"");
uint32_t RecordWord(const std::vector<uint8_t>& record, size_t offset);
void SetRecordWord(std::vector<uint8_t>& record, size_t offset, uint32_t value);
