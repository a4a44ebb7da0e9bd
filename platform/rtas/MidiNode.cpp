/*
 * Holds posted MIDI events in a fixed ring sorted by time, then drains those due into the packet
 * sink at each render. Post fills the ring and UpdateToWindow empties it from the front, so the
 * sort order lets draining stop at the first event that is not yet due.
 */
#include "platform/rtas/MidiNode.h"

#include <cstring>

namespace {

constexpr size_t kMaxNodeName = 63;

} // namespace

// A capacity below 1 becomes 1, which keeps the ring's modulo arithmetic valid.
CBufferedMidiNode::CBufferedMidiNode(IMidiPacketSink* sink, const char* name, int32_t capacity, bool other)
    : m_sink(sink), m_name(name ? std::string(name, strnlen(name, kMaxNodeName)) : std::string()),
      m_other(other), m_channelMask(0), m_events(size_t(capacity > 0 ? capacity : 1)), m_first(0), m_count(0),
      m_packetCount(0)
{}

bool CBufferedMidiNode::Post(const tPlugInTimedMidi& event)
{
    const int32_t size = int32_t(m_events.size());
    if (m_count >= size)
        return false;
    // Kept in time order: a later post with an earlier time goes before the events it precedes.
    int32_t at = m_count;
    // With 10 and 30 queued, posting 20 moves 30 up one slot and takes its place. Equal times stop
    // the loop, so they keep their posting order.
    while (at > 0 && m_events[(m_first + at - 1) % size].fSampleTime > event.fSampleTime) {
        m_events[(m_first + at) % size] = m_events[(m_first + at - 1) % size];
        --at;
    }
    m_events[(m_first + at) % size] = event;
    ++m_count;
    return true;
}

int32_t CBufferedMidiNode::UpdateToWindow(uint64_t start, int32_t frames)
{
    m_packetCount = 0;
    // Without a sink the events stay queued.
    if (m_sink == nullptr)
        return 0;
    int32_t flag = 0;
    m_sink->ClearPackets(&flag);
    const int32_t size = int32_t(m_events.size());
    const uint64_t end = start + uint64_t(frames > 0 ? frames : 0);
    while (m_count > 0 && m_events[m_first].fSampleTime < end) {
        const tPlugInTimedMidi& e = m_events[m_first];
        tPlugInMidiPacket packet = {};
        // For a window starting at 1000, an event at 1010 gets offset 10 and one at 990 gets 0.
        packet.fSampleOffset = e.fSampleTime > start ? uint32_t(e.fSampleTime - start) : 0;
        memcpy(packet.fData, e.fData, sizeof(packet.fData));
        // Channel messages of channels not enabled are dropped; system messages pass.
        const bool channelMessage = e.fData[0] >= 0x80 && e.fData[0] < 0xF0;
        const bool drop = channelMessage && (m_channelMask & (1u << (e.fData[0] & 0x0F))) == 0;
        flag = 0;
        m_sink->AddPacket(&packet, drop, &flag);
        if (flag == 1)
            ++m_packetCount;
        m_first = (m_first + 1) % size;
        --m_count;
    }
    return m_packetCount;
}
