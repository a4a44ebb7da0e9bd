// Writes small Standard MIDI Files: notes, controller and program messages and tempo
// changes on one or more tracks, format 0 or 1. Used to make test songs and demos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMidiFileWriter
{
public:
    // format 0 keeps one track; format 1 may have several (track 0 usually the tempo map).
    CMidiFileWriter(uint16_t format, uint16_t ticksPerQuarter);

    // Adds an empty track; its index. A format 0 writer keeps its single track.
    int AddTrack();
    void AddTempo(int track, uint32_t tick, uint32_t microsecondsPerQuarter);
    // A note-on at `tick` and its note-off `length` ticks later.
    void AddNote(int track, uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity);
    // Any channel message of 1 to 3 bytes (status first).
    void AddMessage(int track, uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2 = 0);
    // Leaves out repeated status bytes (running status), as many writers do.
    void SetRunningStatus(bool on) { m_runningStatus = on; }

    std::vector<uint8_t> Build() const;
    bool Save(const char* path, std::string& error) const;

private:
    struct tEntry
    {
        uint32_t tick;
        uint32_t order;             // keeps the order of entries at one tick
        std::vector<uint8_t> bytes; // event bytes without the delta time
        bool channelMessage;
    };

    std::vector<tEntry>& Track(int track);

    uint16_t m_format;
    uint16_t m_division;
    bool m_runningStatus = false;
    uint32_t m_order = 0;
    std::vector<std::vector<tEntry>> m_tracks;
};
