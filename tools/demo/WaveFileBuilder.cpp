/*
 * Builds the file front to back in one byte vector, low byte first, and fills in the RIFF size
 * last, when the length is known.
 */
#include "tools/demo/WaveFileBuilder.h"

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutId(std::vector<uint8_t>& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(id[i]));
}

} // namespace

std::vector<uint8_t> BuildWaveFile(const std::vector<int16_t>& samples, uint16_t channels,
                                   uint32_t sampleRate, int unityNote, uint32_t loopStart,
                                   uint32_t loopLength)
{
    std::vector<uint8_t> b;
    b.reserve(samples.size() * 2 + 128);
    PutId(b, "RIFF");
    Put32(b, 0);
    PutId(b, "WAVE");
    PutId(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1); // PCM
    Put16(b, channels);
    Put32(b, sampleRate);
    Put32(b, sampleRate * 2u * channels);
    Put16(b, uint16_t(2 * channels));
    Put16(b, 16);
    PutId(b, "data");
    Put32(b, uint32_t(samples.size() * 2));
    for (int16_t s : samples)
        Put16(b, uint16_t(s));
    const uint32_t loops = loopLength ? 1 : 0;
    PutId(b, "smpl");
    Put32(b, 36 + 24 * loops);
    // The third value is the sample period in nanoseconds, 22675 at 44100 Hz, so sampleRate must
    // not be 0.
    for (uint32_t v : {0u, 0u, 1000000000u / sampleRate, uint32_t(unityNote), 0u, 0u, 0u, loops, 0u})
        Put32(b, v);
    // The loop's end is its last sample played: start 100 and length 50 give 149.
    if (loops)
        for (uint32_t v : {0u, 0u, loopStart, loopStart + loopLength - 1, 0u, 0u})
            Put32(b, v);
    // The RIFF size leaves out its own 8 bytes, the id and the size field.
    const uint32_t riff = uint32_t(b.size() - 8);
    memcpy(&b[4], &riff, 4);
    return b;
}
