#include "tests/e2e/RenderedWave.h"

#include <cstring>

std::vector<float> Left16(const std::vector<uint8_t>& file)
{
    std::vector<float> left;
    for (size_t i = 44; i + 3 < file.size(); i += 4) {
        int16_t l;
        memcpy(&l, &file[i], 2);
        left.push_back(float(l) / 32767.0f);
    }
    return left;
}
