// A buffered MIDI input node of a process. The host posts timed events into the node's
// buffer (a fixed number of events, allocated when the node is made); at each render
// the process brings the node up to the render window, and the node hands every event
// due in the window to the process's packet sink, timed from the window's start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtas/PlugInTypes.h"

// Where a node delivers its packets. Both calls answer 0; outFlag tells the node whether
// the packet was kept (1) or not (0).
class IMidiPacketSink
{
public:
    virtual ~IMidiPacketSink() = default;
    virtual int32_t ClearPackets(int32_t* outFlag) = 0;
    virtual int32_t AddPacket(const tPlugInMidiPacket* packet, bool drop, int32_t* outFlag) = 0;
};

// An event as the host posts it: an absolute sample time of the host's timeline.
struct tPlugInTimedMidi
{
    uint64_t fSampleTime;
    uint8_t fData[3];
};

class CBufferedMidiNode
{
public:
    // The name is cut to 63 characters. "Other" nodes carry the host's second stream
    // (such as a click or another device's events).
    CBufferedMidiNode(IMidiPacketSink* sink, const char* name, int32_t capacity, bool other);

    const std::string& GetName() const { return m_name; }
    int32_t GetCapacity() const { return int32_t(m_events.size()); }
    bool IsOther() const { return m_other; }
    // Channels (bit n: channel n + 1) whose events reach the sink; other events are
    // handed over with the drop flag. A node starts with no channel enabled.
    void Enable(uint16_t channelMask) { m_channelMask = channelMask; }
    uint16_t GetChannelMask() const { return m_channelMask; }

    // Host side: false when the buffer is full (the event is not taken). The host posts
    // between renders, never while one runs.
    bool Post(const tPlugInTimedMidi& event);
    // Brings the node up to the window [start, start + frames): the sink's packets are
    // cleared and every buffered event timed before the window's end is handed over
    // (events that came late play at the window's start). Answers the packets the sink
    // kept. Runs on the render thread: no allocation.
    int32_t UpdateToWindow(uint64_t start, int32_t frames);
    int32_t GetPacketCount() const { return m_packetCount; }
    int32_t GetPendingCount() const { return m_count; }

private:
    IMidiPacketSink* m_sink;
    std::string m_name;
    bool m_other;
    uint16_t m_channelMask;
    std::vector<tPlugInTimedMidi> m_events; // ring, m_count events from m_first
    int32_t m_first;
    int32_t m_count;
    int32_t m_packetCount;
};
