// The samples of a WAV file the renderer wrote, for the end-to-end tests that listen to
// it.
#pragma once

#include <cstdint>
#include <vector>

// The left channel of a 16-bit stereo file as the renderer writes it (44-byte header).
std::vector<float> Left16(const std::vector<uint8_t>& file);
