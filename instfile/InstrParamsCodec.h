// The instrument parameters of '3lxg' in model form, and their packing. Format 2 stores
// only the first 12 bytes; the rest then keeps its defaults.
#pragma once

#include <cstdint>
#include <vector>

#include "instfile/InstrFormat.h"

struct tInitialController
{
    int number = 0; // 0-127
    int value = 0;  // 0-127
    bool present = false;
    bool extraFlag = false; // bit 7 of the value byte; only the second controller has it
};

struct tInstrParamValues
{
    uint16_t word0 = 0;     // kept unchanged
    uint32_t word2 = 0;     // kept unchanged
    uint16_t word6 = 0;     // kept unchanged
    int pitchBendRange = 0; // semitones
    bool pianoRelease = false;
    int keyRangeLow = 28; // keyboard-dimension (key switch) range
    int keyRangeHigh = 35;
    uint32_t word16 = 0; // kept unchanged
    tInitialController controllers[2];
    std::vector<uint8_t> block = std::vector<uint8_t>(16384, 0); // carried unchanged
};

// `size` is the number of valid bytes (16416, or 12 for format 2).
void UnpackInstrParams(const void* image, uint32_t size, tInstrParamValues& values);
void PackInstrParams(const tInstrParamValues& values, InstrParams& image);
