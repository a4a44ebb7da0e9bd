// Preset files on disk. A preset file is the plug-in's saved state: a magic word, the
// 4096-byte product information of the instrument that wrote it, then the performance
// state. These functions read the head's fields from the file's bytes and move whole
// files; the content manager decides what to do with them.
//
// A write never touches the file it replaces until the new bytes are complete: they go to
// a temporary file in the same folder, which is then moved into place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"

constexpr uint32_t kPresetMagic = 0xDEADF00Du;
// The magic and the product information.
constexpr uint32_t kPresetHeadSize = 4 + sizeof(tProductInfo);
// The longest preset file read: far above any real performance state, and a bound on what
// a damaged or hostile file can make the reader allocate.
constexpr uint32_t kPresetMaxFileBytes = 256u << 20;

// The preset's product name (at head offset 20) equals the running instrument's, over 64
// characters ignoring case. `head` holds at least kPresetHeadSize bytes.
bool IsPresetOfProduct(const uint8_t* head, const tProductInfo& running);
// The preset was written by this instrument (the same 16-byte identity) with an engine no
// newer than the running one in version words 0 and 1.
bool IsPresetFitFor(const uint8_t* head, const tProductInfo& running);

enum PresetFileRead : int
{
    kPresetFileRead = 0,
    kPresetFileOpenFailed = 1,
    // Empty, longer than kPresetMaxFileBytes, or a short read.
    kPresetFileReadFailed = 2,
};
// Reads the whole file; `out` is emptied on failure.
PresetFileRead ReadPresetBytes(const std::string& path, std::vector<uint8_t>& out);
// Reads the magic and the product information only; false when the file is shorter.
bool ReadPresetHead(const std::string& path, uint8_t (&head)[kPresetHeadSize]);

// Writes `size` bytes as the file `path`. With `overwrite` false an existing file is
// kept and the result is false. False also when anything of the write failed; the old
// file is then as it was and no temporary file is left.
bool WritePresetBytes(const std::string& path, const void* data, size_t size, bool overwrite);
// Copies a file, never over an existing one.
bool CopyPresetFile(const std::string& from, const std::string& to);
