// Small instrument files for the playback reader's tests, built byte by byte with the
// RIFF builder. Every field has a sane default; a test changes the one it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tStoredWave
{
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint16_t fmtBytes = 18;
    std::vector<uint8_t> data; // the 'data' chunk as stored
    std::vector<uint8_t> lxav; // present when not empty (a packed wave)
    uint32_t file = 0;         // 0 the main file, n the n-th extension file
    int32_t dataSizeExtra = 0; // added to the declared 'data' size only
};

struct tTestRegion
{
    uint16_t keyLow = 0, keyHigh = 127;
    uint8_t types[8] = {};
    uint8_t bits[8] = {};
    std::vector<uint32_t> waves = {0}; // per dimension region; 0xFFFFFFFF none
    int64_t linkCount = -1;            // -1: the number of dimension regions
    uint32_t loopCount = 0;
    uint32_t loopStart = 0, loopLength = 0;
    bool wlnk = true;
    std::vector<uint8_t> params; // the '3lxa' record when not empty (else zeros)
};

struct tTestInstrument
{
    std::string name = "Test";
    uint8_t id[16] = {1};
    uint32_t bank = 0, program = 0;
    std::vector<tTestRegion> regions = {tTestRegion()};
    bool insh = true, lart = true;
};

struct tTestFile
{
    uint32_t version = 0x00030000;
    std::vector<tTestInstrument> instruments = {tTestInstrument()};
    std::vector<tStoredWave> waves;
    std::vector<std::string> extensions; // names written into 'xfil'
    bool einf = true;
    int64_t colh = -1;                               // -1: the instrument count
    int64_t poolCount = -1;                          // -1: the wave count
    std::vector<std::pair<uint32_t, uint32_t>> cues; // replaces the computed cues
};

// 16-bit mono samples 0, 1, 2, ... (as int16) of `frames` frames.
std::vector<uint8_t> RampData(uint32_t frames, uint32_t channels = 1);
tStoredWave RampWave(uint32_t frames);

// The main file, then one file per extension file.
std::vector<std::vector<uint8_t>> BuildTestFiles(const tTestFile& plan);
// Writes the files as <folder>\<base>.vxi and <folder>\<extension name>; returns the
// main file's path.
std::string WriteTestFiles(const std::string& folder, const std::string& base, const tTestFile& plan);
