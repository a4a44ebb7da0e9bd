/*
 * Turns key start positions into half-open pixel spans and finds the key under an x by scanning
 * them in order.
 */
#include "ui/toolkit/keyboard/KeySpans.h"

#include <algorithm>

namespace {

constexpr int kLastKeyWidth = 100;

} // namespace

void CKeySpans::SetKeyPositions(int count, const int32_t* positions)
{
    count = std::clamp(count, 0, kKeys);
    for (int i = 0; i < count; ++i) {
        m_start[i] = positions[i] & 0xFFFF;
        // A position of 0 or less leaves the previous key's end unchanged.
        if (i > 0 && positions[i] > 0)
            m_end[i - 1] = positions[i];
    }
    m_end[kKeys - 1] = m_start[kKeys - 1] + kLastKeyWidth;
}

int CKeySpans::KeyAt(int x) const
{
    for (int key = 0; key < kKeys; ++key) {
        if (m_start[key] <= x && x < m_end[key])
            return key;
    }
    return -1;
}
