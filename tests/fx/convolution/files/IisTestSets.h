// Synthetic impulse sets for the set-file tests, built in memory and written by our own
// writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fx/convolution/files/IisFile.h"

struct tTestSetShape
{
    uint32_t version = kIisVersionScrambled;
    uint32_t mics = 2;
    uint32_t placements = 2;
    uint32_t samples = 600;
    uint32_t sampleRate = 48000;
    bool pictures = true;
};

// A set with named placements and microphones, groups, pictures, a help file, original
// file names and a distinct decaying tone per placement and microphone.
_tagIISFile_ MakeTestSet(const tTestSetShape& shape = tTestSetShape());
// The samples MakeTestSet gives placement p, microphone m.
std::vector<float> TestImpulse(uint32_t placement, uint32_t mic, uint32_t samples);
std::vector<float> AsFloats(const tIisBlock& bytes);
std::vector<uint8_t> ReadAllBytes(const std::string& path);
void WriteAllBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes the image as an INI-plus-data set: "<name>.ini" and "<name>.dat" in `folder`,
// every entry present (placement mask FF...), texts and coordinates from the records:
// a placement's short label, label and name become its Label, Desc and Name; a
// microphone's short label, label and name its Label, Desc and DescRM.
void WriteIniSet(const _tagIISFile_& file, const std::string& folder, const std::string& name);
// One INI value; a null value deletes the key.
void WriteIniValue(const std::string& path, const char* section, const char* key, const char* value);
void WriteIniMask(const std::string& path, const char* key, const std::vector<uint8_t>& mask);

// Appends the bytes of a value (a header of words, a float) to a data file being built.
template <typename T> void AppendRaw(std::vector<uint8_t>& data, const T& value)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    data.insert(data.end(), bytes, bytes + sizeof(T));
}
