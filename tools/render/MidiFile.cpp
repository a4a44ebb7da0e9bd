/*
 * Loads a song and converts its ticks to sample positions. Load reads the file into memory and
 * hands it to Parse, which sorts the events and tempo changes and builds the tempo map.
 * TickToSample looks a tick up in that map, or ignores it when the file counts SMPTE frames, and
 * GetTimedEvents applies this to each event.
 */
#include "tools/render/MidiFile.h"

#include <windows.h>

#include <algorithm>

bool CMidiFile::Load(const char* path, std::string& error)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = std::string(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                                ? "MIDI file not found: "
                                : "cannot open the MIDI file ") +
                path;
        return false;
    }
    LARGE_INTEGER size = {};
    std::vector<uint8_t> bytes;
    bool ok = GetFileSizeEx(file, &size) != 0;
    // This limit also keeps the size within the DWORD that ReadFile takes.
    if (ok && (size.QuadPart < 0 || size.QuadPart > kMaxFileSize)) {
        CloseHandle(file);
        error = std::string("MIDI file is too large to be a song: ") + path;
        return false;
    }
    if (ok) {
        bytes.resize(size_t(size.QuadPart));
        DWORD got = 0;
        // An empty file counts as read; Parse then decides about zero bytes.
        ok = bytes.empty() ||
             (ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(file);
    if (!ok) {
        error = std::string("cannot read the MIDI file ") + path;
        return false;
    }
    std::string why;
    if (!Parse(bytes.data(), bytes.size(), why)) {
        error = std::string("damaged MIDI file ") + path + ": " + why;
        return false;
    }
    return true;
}

bool CMidiFile::Parse(const uint8_t* data, size_t size, std::string& error)
{
    // Filled apart from m_contents, so a failed parse leaves the loaded song untouched.
    tSmfContents contents;
    if (!ReadStandardMidiFile(data, size, contents, error))
        return false;
    // Stable, so events at one tick stay in the order the reader delivered them.
    std::stable_sort(contents.events.begin(), contents.events.end(),
                     [](const tSmfEvent& a, const tSmfEvent& b) { return a.tick < b.tick; });
    std::stable_sort(contents.tempos.begin(), contents.tempos.end(),
                     [](const tSmfTempo& a, const tSmfTempo& b) { return a.tick < b.tick; });
    m_contents = std::move(contents);
    // Needs the sorted tempos already in m_contents.
    BuildTempoMap();
    return true;
}

void CMidiFile::BuildTempoMap()
{
    m_tempoMap.clear();
    // The default tempo holds from tick 0 until the first change; a change at tick 0 overwrites it
    // below.
    m_tempoMap.push_back({0, kDefaultTempo, 0});
    for (const tSmfTempo& t : m_contents.tempos) {
        tTempoSpan& last = m_tempoMap.back();
        if (t.tick == last.tick) {
            last.tempo = t.microsecondsPerQuarter; // the later of two changes at one tick wins
            continue;
        }
        // Ticks stay below 2^32 and tempos below 2^24, so the sum stays below 2^56.
        const uint64_t elapsed = last.elapsed + (t.tick - last.tick) * last.tempo;
        m_tempoMap.push_back({t.tick, t.microsecondsPerQuarter, elapsed});
    }
}

uint64_t CMidiFile::TickToSample(uint64_t tick, uint32_t sampleRate) const
{
    if (m_contents.ticksPerQuarter == 0 && m_contents.smpteFramesPerSecond != 0) {
        // SMPTE time: a fixed number of ticks a second, tempo events have no effect.
        // 29 stands for 30 drop-frame, 30000/1001 frames a second.
        uint64_t num = m_contents.smpteFramesPerSecond, den = 1;
        if (num == 29) {
            num = 30000;
            den = 1001;
        }
        const uint64_t divisor = num * m_contents.ticksPerFrame;
        // Adding half the divisor rounds to the nearest sample. At 29 with 40 ticks a frame, tick
        // 1200 at 48000 Hz gives 1200 x 48000 x 1001 / 1200000 = 48048.
        return (tick * sampleRate * den + divisor / 2) / divisor;
    }
    if (m_contents.ticksPerQuarter == 0 || m_tempoMap.empty())
        return 0;
    // Finds the first span that starts after the tick; the one before it holds the tick. A tick
    // exactly at a change belongs to the new tempo.
    auto span = std::upper_bound(m_tempoMap.begin(), m_tempoMap.end(), tick,
                                 [](uint64_t t, const tTempoSpan& s) { return t < s.tick; });
    --span; // the first span starts at tick 0, so there is always one at or before the tick
    const uint64_t elapsed = span->elapsed + (tick - span->tick) * span->tempo;
    // samples = elapsed x rate / (ticks per quarter x 10^6), split so that no product
    // leaves 64 bits: the remainder is below 2^45 and the rate below 2^19.
    const uint64_t divisor = uint64_t(m_contents.ticksPerQuarter) * 1000000u;
    const uint64_t whole = elapsed / divisor;
    const uint64_t rest = elapsed % divisor;
    // With 480 ticks a quarter and a change from 500000 to 250000 at tick 480, tick 960 has
    // elapsed = 240000000 + 480 x 250000 = 360000000. The divisor is 480000000, so whole is 0 and
    // the rest gives sample 36000 at 48000 Hz.
    return whole * sampleRate + (rest * sampleRate + divisor / 2) / divisor;
}

std::vector<tTimedMidiEvent> CMidiFile::GetTimedEvents(uint32_t sampleRate) const
{
    std::vector<tTimedMidiEvent> out;
    out.reserve(m_contents.events.size());
    for (const tSmfEvent& e : m_contents.events) {
        tTimedMidiEvent t = {};
        t.sample = TickToSample(e.tick, sampleRate);
        t.length = e.length;
        // All three bytes are copied whatever the message; `length` tells how many of them count.
        std::copy(e.data, e.data + 3, t.data);
        out.push_back(t);
    }
    return out;
}
