// WAVE files made from samples synthesized by the tools (the demo instrument, the
// benchmarks), to be imported into instruments built in code.
#pragma once

#include <cstdint>
#include <vector>

// A RIFF WAVE file of 16-bit frames (interleaved when stereo), with a 'smpl' chunk that
// carries the unity key and, when loopLength is not 0, one forward loop.
std::vector<uint8_t> BuildWaveFile(const std::vector<int16_t>& samples, uint16_t channels,
                                   uint32_t sampleRate, int unityNote, uint32_t loopStart,
                                   uint32_t loopLength);
