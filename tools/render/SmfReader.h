// Reading the bytes of a Standard MIDI File: the header chunk, the track chunks and
// their events. Nothing here knows about time in seconds or samples; CMidiFile turns
// what is read into a timed event list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One channel message or tempo change of a track, at its absolute tick.
struct tSmfEvent
{
    uint64_t tick;
    uint16_t track;  // index of the track chunk it came from
    uint8_t length;  // bytes used in data: 1-3 for channel messages
    uint8_t data[3]; // status, data 1, data 2
};

struct tSmfTempo
{
    uint64_t tick;
    uint32_t microsecondsPerQuarter;
};

struct tSmfContents
{
    uint16_t format = 0; // 0 or 1
    uint16_t trackCount = 0;
    uint16_t ticksPerQuarter = 0;     // musical time; 0 with SMPTE time
    uint8_t smpteFramesPerSecond = 0; // 24, 25, 29 (30 drop-frame) or 30; 0 with musical time
    uint8_t ticksPerFrame = 0;
    std::vector<tSmfEvent> events; // every track's channel messages, track by track in file order
    std::vector<tSmfTempo> tempos; // tempo changes of all tracks, in file order
};

// Ticks further out than this are refused: they are far beyond any usable render, and the
// bound keeps every later time calculation inside 64 bits.
constexpr uint64_t kSmfMaxTick = 0xFFFFFFFFull;

// Reads a whole file image. False with a one-line reason when the bytes are not a
// format 0 or 1 Standard MIDI File or are damaged; `out` is then left as it was.
// System-exclusive events and meta events other than the tempo are skipped.
bool ReadStandardMidiFile(const uint8_t* data, size_t size, tSmfContents& out, std::string& error);
