// The names of the instruments inside an instrument file (".vxa"), for the performance
// file dialog's list: read from the file's instrument lists, never more entries than
// the file holds, whatever its instrument count says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Longest name read from a file, in characters.
constexpr uint32_t kVxaInstrumentNameChars = 256;

struct tVxaInstrumentNames
{
    uint32_t version = 0;           // the first word of the file's version chunk
    std::vector<std::string> names; // one per instrument entry, in file order
};

// False when the file is no instrument file (or cannot be opened). An instrument entry
// without a name gives an empty name, so that positions in the list stay the positions
// of the instruments in the file.
bool ReadVxaInstrumentNames(const char* path, tVxaInstrumentNames* out);
