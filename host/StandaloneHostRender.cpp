// The audio threads' block step: the instrument renders into the channel buffers, the
// floats become 32-bit integers in place, and the result is laid out for the device.
#include <cstring>

#include "host/SampleConverter.h"
#include "host/StandaloneHost.h"

namespace {

// Gain 1.0; read-only once the program runs.
const CSampleConverter g_interleavedConverter;

// A converted sample, read back from the float buffer it was written into.
inline int32_t Converted(const float* channel, int i)
{
    int32_t v;
    memcpy(&v, channel + i, sizeof(v));
    return v;
}

inline int16_t Upper16(int32_t v)
{
    return int16_t(v >> 16);
}

} // namespace

float** CStandaloneHost::ProcessBlock()
{
    float** channels = m_buffers.GetChannels();
    if (m_effect == nullptr || channels == nullptr || m_effect->processReplacing == nullptr)
        return nullptr;
    // More outputs than buffers would be written through pointers that are not there.
    if (m_effect->numOutputs > m_buffers.GetCount())
        return nullptr;
    m_effect->processReplacing(m_effect, channels, channels, m_blockSize);
    return channels;
}

void CStandaloneHost::RenderInterleaved(void* deviceBuffer)
{
    float** channels = ProcessBlock();
    if (channels == nullptr)
        return;
    const int frames = m_blockSize;
    for (int c = 0; c < m_buffers.GetCount(); ++c)
        g_interleavedConverter.Convert(channels[c], reinterpret_cast<int32_t*>(channels[c]), frames);
    if (deviceBuffer == nullptr)
        return;

    const float* left = channels[0];
    const float* right = channels[1];
    if (m_bitWidth == 16) {
        int16_t pair[2];
        auto* out = static_cast<uint8_t*>(deviceBuffer);
        for (int i = 0; i < frames; ++i) {
            pair[0] = Upper16(Converted(left, i));
            pair[1] = Upper16(Converted(right, i));
            memcpy(out + size_t(i) * sizeof(pair), pair, sizeof(pair));
        }
    } else if (m_bitWidth == 20 || m_bitWidth == 24 || m_bitWidth == 32) {
        int32_t pair[2];
        auto* out = static_cast<uint8_t*>(deviceBuffer);
        for (int i = 0; i < frames; ++i) {
            pair[0] = Converted(left, i);
            pair[1] = Converted(right, i);
            memcpy(out + size_t(i) * sizeof(pair), pair, sizeof(pair));
        }
    }
}

void CStandaloneHost::RenderDeinterleaved(void* const* destinations)
{
    float** channels = ProcessBlock();
    if (channels == nullptr)
        return;
    const int frames = m_blockSize;
    const CSampleConverter converter;
    const int count = m_channelCount < m_buffers.GetCount() ? m_channelCount : m_buffers.GetCount();
    for (int c = 0; c < count; ++c) {
        void* destination = destinations != nullptr ? destinations[c] : nullptr;
        if (m_bitWidth == 16) {
            converter.Convert(channels[c], reinterpret_cast<int32_t*>(channels[c]), frames);
            if (destination == nullptr)
                continue;
            auto* out = static_cast<uint8_t*>(destination);
            for (int i = 0; i < frames; ++i) {
                const int16_t v = Upper16(Converted(channels[c], i));
                memcpy(out + size_t(i) * sizeof(v), &v, sizeof(v));
            }
        } else if (destination != nullptr) {
            converter.Convert(channels[c], static_cast<int32_t*>(destination), frames);
        }
    }
}
