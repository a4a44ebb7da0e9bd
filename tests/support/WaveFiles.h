// Small RIFF WAVE files for tests, built byte by byte: the format fields are written as
// given (a test may give inconsistent ones), with an optional 'smpl' chunk and name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tTestLoop
{
    uint32_t first;
    uint32_t last; // inclusive, as 'smpl' stores it
};

struct tTestWave
{
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    uint16_t blockAlign = 0; // 0: channels x bits / 8
    uint32_t fmtSize = 16;   // 16 or 18 ('cbSize' of 0 follows)
    bool withFmt = true;
    bool withData = true;
    std::vector<uint8_t> data;
    bool withSmpl = false;
    uint32_t unityNote = 60;
    uint32_t pitchFraction = 0;
    std::vector<tTestLoop> loops;
    std::string name; // LIST 'INFO' with 'INAM' when not empty
};

std::vector<uint8_t> BuildWaveFile(const tTestWave& wave);

// Little-endian sample bytes.
std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples);
std::vector<uint8_t> Pcm24(const std::vector<int32_t>& samples);
