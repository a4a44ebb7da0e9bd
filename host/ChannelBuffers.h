// The host's output channel buffers: one block of kChannelBufferFrames floats per
// channel, each 16-byte aligned, which the instrument renders into and the conversion
// then runs over in place.
#pragma once

#include <cstdint>

// Frames each channel buffer holds; no block may be longer (the instrument's own ring
// holds the same).
constexpr int kChannelBufferFrames = 16384;
// Most output channels the host drives.
constexpr int kMaxHostChannels = 64;

class CChannelBuffers
{
public:
    CChannelBuffers() = default;
    ~CChannelBuffers(); // Free
    CChannelBuffers(const CChannelBuffers&) = delete;
    CChannelBuffers& operator=(const CChannelBuffers&) = delete;

    // Frees what was there, then allocates `count` zeroed buffers (count is held to
    // 1..kMaxHostChannels). False, with nothing allocated, when memory runs out.
    bool Allocate(int count);
    void Free();

    int GetCount() const { return m_count; }
    // The buffer pointers, as processReplacing takes them; null before Allocate.
    float** GetChannels() { return m_count > 0 ? m_channels : nullptr; }
    float* GetChannel(int index) const { return index >= 0 && index < m_count ? m_channels[index] : nullptr; }

private:
    float* m_channels[kMaxHostChannels] = {};
    int m_count = 0;
};
