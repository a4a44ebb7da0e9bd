// A Standard MIDI File as the renderer plays it: every track's channel messages merged
// into one list in time order, and the tempo map that turns ticks into sample positions.
// Positions are exact integer arithmetic on ticks, so an event's sample never depends on
// how the render is cut into blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/SmfReader.h"

// A channel message at its sample position.
struct tTimedMidiEvent
{
    uint64_t sample;
    uint8_t length; // 1-3
    uint8_t data[3];
};

class CMidiFile
{
public:
    // Reads the file (at most kMaxFileSize bytes). False with a one-line reason for a
    // missing, unreadable or damaged file; the object is then left as it was.
    bool Load(const char* path, std::string& error);
    // The same from bytes in memory.
    bool Parse(const uint8_t* data, size_t size, std::string& error);

    int GetFormat() const { return m_contents.format; }
    int GetTrackCount() const { return m_contents.trackCount; }
    int GetTicksPerQuarter() const { return m_contents.ticksPerQuarter; }
    // Channel messages of all tracks by tick; at the same tick, lower tracks first and
    // each track's own order kept.
    const std::vector<tSmfEvent>& GetEvents() const { return m_contents.events; }

    // The sample position of a tick, rounded to the nearest sample.
    uint64_t TickToSample(uint64_t tick, uint32_t sampleRate) const;
    // Every channel message with its sample position, in time order.
    std::vector<tTimedMidiEvent> GetTimedEvents(uint32_t sampleRate) const;

    static constexpr uint32_t kMaxFileSize = 64u << 20;
    static constexpr uint32_t kDefaultTempo = 500000; // 120 quarter notes a minute

private:
    // A stretch of constant tempo. `elapsed` is the time at its start in units of
    // 1 / (ticks per quarter) microseconds: the sum of ticks x tempo of the stretches
    // before it, kept exact.
    struct tTempoSpan
    {
        uint64_t tick;
        uint32_t tempo;
        uint64_t elapsed;
    };

    void BuildTempoMap();

    tSmfContents m_contents;
    std::vector<tTempoSpan> m_tempoMap;
};
