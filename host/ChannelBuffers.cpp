/*
 * Owns the aligned float blocks behind the channel table. Allocate and the destructor both go
 * through Free, so a repeated Allocate replaces the old set instead of leaking it.
 */
#include "host/ChannelBuffers.h"

#include <cstring>
#include <malloc.h>

CChannelBuffers::~CChannelBuffers()
{
    Free();
}

bool CChannelBuffers::Allocate(int count)
{
    Free();
    if (count < 1)
        count = 1;
    if (count > kMaxHostChannels)
        count = kMaxHostChannels;
    for (int i = 0; i < count; ++i) {
        // Aligned for the packed loads of the conversion.
        void* block = _aligned_malloc(sizeof(float) * kChannelBufferFrames, 16);
        if (block == nullptr) {
            // Free walks the whole table rather than m_count entries, so the blocks made before
            // the failure are released too.
            m_count = i;
            Free();
            return false;
        }
        memset(block, 0, sizeof(float) * kChannelBufferFrames);
        m_channels[i] = static_cast<float*>(block);
    }
    m_count = count;
    return true;
}

void CChannelBuffers::Free()
{
    for (float*& channel : m_channels) {
        if (channel != nullptr)
            _aligned_free(channel);
        channel = nullptr;
    }
    m_count = 0;
}
