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
