/*
 * Collects events per track in memory and turns them into the bytes of a Standard MIDI File. The
 * Add methods store each event with its absolute tick and a running number, so they may be called
 * in any tick order. Build sorts a copy, converts ticks to delta times and adds the headers, and
 * Save writes that result to disk.
 */
#include "tools/render/MidiFileWriter.h"

#include <windows.h>

#include <algorithm>

namespace {

// Most significant byte first, as chunk sizes are stored in MIDI files.
void PutBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Seven bits a byte, highest group first, with the top bit set on all but the last byte. The
// groups are collected from the low end and written out backwards: 200 becomes 0x81 0x48.
void PutVlq(std::vector<uint8_t>& out, uint32_t v)
{
    // 32 bits in groups of seven need at most five bytes.
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = uint8_t(v & 0x7F);
    while ((v >>= 7) != 0)
        bytes[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n > 0)
        out.push_back(bytes[--n]);
}

// Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
// messages two.
int DataCount(uint8_t status)
{
    const uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

} // namespace

CMidiFileWriter::CMidiFileWriter(uint16_t format, uint16_t ticksPerQuarter)
    : m_format(format), m_division(ticksPerQuarter)
{}

int CMidiFileWriter::AddTrack()
{
    if (m_format == 0 && !m_tracks.empty())
        return 0;
    m_tracks.emplace_back();
    return int(m_tracks.size()) - 1;
}

// Creates the tracks up to the index asked for: index 3 in an empty format 1 writer makes four.
// Format 0 and negative indexes lead to track 0. The reference holds only until another track is
// added.
std::vector<CMidiFileWriter::tEntry>& CMidiFileWriter::Track(int track)
{
    if (m_tracks.empty())
        m_tracks.emplace_back();
    if (m_format == 0 || track < 0)
        track = 0;
    while (size_t(track) >= m_tracks.size())
        m_tracks.emplace_back();
    return m_tracks[size_t(track)];
}

void CMidiFileWriter::AddTempo(int track, uint32_t tick, uint32_t microsecondsPerQuarter)
{
    // The tempo takes three bytes, so only its low 24 bits are kept: 500000 is written as 07 A1
    // 20.
    Track(track).push_back({tick,
                            m_order++,
                            {0xFF, 0x51, 0x03, uint8_t(microsecondsPerQuarter >> 16),
                             uint8_t(microsecondsPerQuarter >> 8), uint8_t(microsecondsPerQuarter)},
                            false});
}

void CMidiFileWriter::AddMessage(int track, uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2)
{
    // A data byte must stay below 0x80, since the top bit marks a status byte.
    std::vector<uint8_t> bytes = {status, uint8_t(data1 & 0x7F)};
    if (DataCount(status) == 2)
        bytes.push_back(uint8_t(data2 & 0x7F));
    Track(track).push_back({tick, m_order++, bytes, true});
}

void CMidiFileWriter::AddNote(int track, uint32_t tick, uint32_t length, uint8_t channel, uint8_t key,
                              uint8_t velocity)
{
    AddMessage(track, tick, uint8_t(0x90 | (channel & 0x0F)), key, velocity);
    // A separate note-off status, so with running status on, a note-on followed by its note-off
    // still writes both status bytes.
    AddMessage(track, tick + length, uint8_t(0x80 | (channel & 0x0F)), key, 64);
}

std::vector<uint8_t> CMidiFileWriter::Build() const
{
    // A copy, so sorting leaves the writer unchanged and more events can be added after a Build.
    // An empty writer still yields one track.
    std::vector<std::vector<tEntry>> tracks = m_tracks;
    if (tracks.empty())
        tracks.emplace_back();
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    out.push_back(uint8_t(m_format >> 8));
    out.push_back(uint8_t(m_format));
    out.push_back(uint8_t(tracks.size() >> 8));
    out.push_back(uint8_t(tracks.size()));
    out.push_back(uint8_t(m_division >> 8));
    out.push_back(uint8_t(m_division));
    for (auto& track : tracks) {
        std::stable_sort(track.begin(), track.end(), [](const tEntry& a, const tEntry& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<uint8_t> body;
        uint32_t tick = 0;
        uint8_t running = 0;
        for (const tEntry& e : track) {
            // Events at ticks 0, 480 and 480 get the deltas 0, 480 and 0. The sort above keeps
            // this difference from going negative.
            PutVlq(body, e.tick - tick);
            tick = e.tick;
            const bool skipStatus = m_runningStatus && e.channelMessage && e.bytes[0] == running;
            body.insert(body.end(), e.bytes.begin() + (skipStatus ? 1 : 0), e.bytes.end());
            // Meta events end a running status for strict readers.
            running = e.channelMessage ? e.bytes[0] : 0;
        }
        // The end-of-track event with a delta of 0, which each track must close with.
        const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
        body.insert(body.end(), end, end + 4);
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The size is known only once the body is complete, hence the separate buffer.
        PutBe32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

bool CMidiFileWriter::Save(const char* path, std::string& error) const
{
    const std::vector<uint8_t> bytes = Build();
    // CREATE_ALWAYS replaces a file already at this path.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = std::string("cannot create ") + path;
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    if (!ok) {
        // Leaves no half-written file behind. The handle has to be closed first, as it was opened
        // without sharing.
        DeleteFileA(path);
        error = std::string("cannot write ") + path;
        return false;
    }
    return true;
}
