// Where each of the 128 keys lies along a bar laid over an on-screen keyboard, taken
// from the keyboard's key positions: key i runs from where it starts to where key i + 1
// starts (the last key 100 pixels).
#pragma once

#include <cstdint>

class CKeySpans
{
public:
    static constexpr int kKeys = 128;

    // positions[i]: the x where key i starts; at most 128 are taken. Keys not given
    // keep their spans (empty at first).
    void SetKeyPositions(int count, const int32_t* positions);
    // The key whose span holds x, else -1.
    int KeyAt(int x) const;
    int Start(int key) const { return m_start[key & 0x7F]; }
    int End(int key) const { return m_end[key & 0x7F]; }

private:
    int32_t m_start[kKeys] = {};
    int32_t m_end[kKeys] = {};
};
