// Where the parts of a plain RIFF WAVE file lie, found by walking its chunks from the
// start of the form: the format, the sample data and the sampler loops. A WAVE file
// comes from anywhere, so every chunk must lie inside the form and the file, and the
// format must be one the engine plays (PCM, 16 or 24 bits, one or two channels, the
// block alignment those give); its loops must lie inside the data.
//
// Only numbers are taken here; the wave-file instruments build their records from them.
#pragma once

#include <windows.h>
#include <cstdint>
#include <mmsystem.h>

struct tWaveFileLayout
{
    uint16_t wChannels;
    uint16_t wBitsPerSample;
    uint32_t dwSampleRate;
    uint32_t dwDataOffset; // of the first sample in the file
    uint32_t dwDataBytes;  // whole frames only
    uint32_t dwFrames;
    uint32_t dwLoopCount; // sampler loops, each checked against the frames
};

// Most chunks a WAVE file may hold before its walk is given up.
constexpr uint32_t kMaxWaveFileChunks = 1024;

// Reads the layout of the file open on `file` (its position is kept). False when the
// file is no WAVE form, a chunk runs past the form or the file, 'fmt ' or 'data' is
// missing, the format is not one the engine plays, the data hold no whole frame, or a
// 'smpl' chunk is short for its loops or names a loop outside the data.
bool ReadWaveFileLayout(HMMIO file, tWaveFileLayout& out);
