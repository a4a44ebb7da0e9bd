/*
 * Turns the bytes of a Standard MIDI File held in memory into one flat list of channel events and
 * one of tempo changes, each stamped with its absolute tick. ReadStandardMidiFile checks the
 * header, then walks the chunks and passes each track's bytes to ReadTrack, which decodes them
 * through a CTrackCursor. Both lists are filled track after track, so ticks rise within a track
 * but start again with the next one. The first damage found ends the reading with a one-line
 * reason, and the caller's result is written only on full success.
 */
#include "tools/render/SmfReader.h"

#include <algorithm>
#include <cstdio>

namespace {

// Reads four bytes, high byte first, with no bounds check: the caller must have made sure they
// exist.
uint32_t Be32(const uint8_t* p)
{
    // Without the casts a byte of 0x80 or more would be shifted into the sign bit of an int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t Be16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// The text is cut at 199 characters. The first placeholder must take an unsigned and the other two
// an unsigned long long; a format with fewer placeholders leaves the rest unused.
std::string Format(const char* format, unsigned a, unsigned long long b = 0, unsigned long long c = 0)
{
    char text[200];
    snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// A cursor over one track chunk's bytes; every read is checked against its end.
class CTrackCursor
{
public:
    CTrackCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool AtEnd() const { return m_pos >= m_size; }
    size_t Position() const { return m_pos; }
    // Cannot wrap below zero, because Byte and Skip never move m_pos past m_size.
    size_t Left() const { return m_size - m_pos; }

    bool Byte(uint8_t& value)
    {
        if (m_pos >= m_size)
            return false;
        value = m_data[m_pos++];
        return true;
    }

    // A variable-length number of at most 4 bytes (28 bits). 0 when it runs past the
    // chunk, -1 when it has more than 4 bytes, 1 when read.
    int Vlq(uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(b))
                return 0;
            // Each byte adds seven bits, high group first: 0x81 0x48 gives 1 * 128 + 72 = 200.
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return 1;
        }
        return -1;
    }

    bool Skip(size_t count)
    {
        // Compared with what is left rather than by adding to m_pos, so a huge count cannot
        // overflow the sum.
        if (count > Left())
            return false;
        m_pos += count;
        return true;
    }

    // May point one past the last byte, so check Left() before reading through it.
    const uint8_t* Here() const { return m_data + m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Data bytes following a channel status.
int ChannelDataCount(uint8_t status)
{
    const uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Appends one track's events and tempos to out. A failure leaves what was already appended there,
// so the caller must discard out.
bool ReadTrack(const uint8_t* data, size_t size, uint16_t track, tSmfContents& out, std::string& error)
{
    CTrackCursor cur(data, size);
    uint64_t tick = 0;
    // 0 means no channel status seen yet; a real one has its high bit set, so the two cannot be
    // confused.
    uint8_t running = 0;
    while (!cur.AtEnd()) {
        const size_t eventStart = cur.Position();
        uint32_t delta;
        const int vlq = cur.Vlq(delta);
        if (vlq < 0) {
            error = Format("track %u: delta time at byte %llu is longer than 4 bytes", track + 1, eventStart);
            return false;
        }
        if (vlq == 0) {
            error =
                Format("track %u: the track ends inside a delta time at byte %llu", track + 1, eventStart);
            return false;
        }
        tick += delta;
        // Tested after every delta. A delta is below 2^28, so the 64-bit sum is caught here long
        // before it could wrap.
        if (tick > kSmfMaxTick) {
            error = Format("track %u: events lie too far in time to render (tick %llu)", track + 1, tick);
            return false;
        }
        uint8_t first;
        if (!cur.Byte(first)) {
            error = Format("track %u: the track ends after a delta time, without an event", track + 1);
            return false;
        }
        if (first == 0xFF) {
            uint8_t type;
            uint32_t length;
            // Left() is evaluated after the length has been read, so it counts only the bytes that
            // can belong to the body.
            if (!cur.Byte(type) || cur.Vlq(length) != 1 || length > cur.Left()) {
                error = Format("track %u: meta event at byte %llu is cut off or longer than its track",
                               track + 1, eventStart);
                return false;
            }
            const uint8_t* body = cur.Here();
            cur.Skip(length);
            if (type == 0x2F)
                return true; // end of track: anything after it is not part of the track
            if (type == 0x51) {
                // Three bytes, high first, in microseconds per quarter note: 07 A1 20 is 500000,
                // or 120 beats per minute. A wrong length is mapped to 0 so that one test rejects
                // both cases, and body is not read then.
                const uint32_t tempo =
                    length == 3 ? (uint32_t(body[0]) << 16) | (uint32_t(body[1]) << 8) | body[2] : 0;
                if (tempo == 0) {
                    error = Format("track %u: tempo event at byte %llu is damaged (length %llu or tempo 0)",
                                   track + 1, eventStart, length);
                    return false;
                }
                out.tempos.push_back({tick, tempo});
            }
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            uint32_t length;
            if (cur.Vlq(length) != 1 || length > cur.Left()) {
                error = Format(
                    "track %u: system-exclusive event at byte %llu is cut off or longer than its track",
                    track + 1, eventStart);
                return false;
            }
            cur.Skip(length);
            continue;
        }
        tSmfEvent ev = {};
        ev.tick = tick;
        ev.track = track;
        uint8_t status;
        int dataLeft;
        if (first & 0x80) {
            // 0xFF, 0xF0 and 0xF7 were handled above, so this catches the other system statuses
            // and leaves 0x80 to 0xEF.
            if (first >= 0xF0) {
                error = Format("track %u: status byte 0x%02llX at byte %llu has no place in a MIDI file",
                               track + 1, first, eventStart);
                return false;
            }
            status = first;
            running = status;
            ev.data[0] = status;
            ev.length = 1;
            dataLeft = ChannelDataCount(status);
        } else {
            // Running status: the byte read is the first data byte of a message that
            // repeats the previous channel status.
            if (running == 0) {
                error = Format("track %u: data byte at byte %llu without a status before it", track + 1,
                               eventStart);
                return false;
            }
            status = running;
            ev.data[0] = status;
            ev.data[1] = first;
            ev.length = 2;
            // One data byte is already stored. After 90 3C 40, the bytes 3E 40 become 90 3E 40
            // with one byte left to read; for a 0xC0 or 0xD0 status nothing is left and the loop
            // is skipped.
            dataLeft = ChannelDataCount(status) - 1;
        }
        for (; dataLeft > 0; --dataLeft) {
            uint8_t b;
            if (!cur.Byte(b)) {
                error =
                    Format("track %u: the track ends inside the event at byte %llu", track + 1, eventStart);
                return false;
            }
            if (b & 0x80) {
                error =
                    Format("track %u: event at byte %llu has a data byte above 127", track + 1, eventStart);
                return false;
            }
            // length ends at 2 or 3, the status included.
            ev.data[ev.length++] = b;
        }
        out.events.push_back(ev);
    }
    // A track without its end-of-track event still ends with its chunk.
    return true;
}

} // namespace

bool ReadStandardMidiFile(const uint8_t* data, size_t size, tSmfContents& result, std::string& error)
{
    // The size test comes first, so the fixed header fields up to byte 13 can be read without
    // further checks.
    if (data == nullptr || size < 14 || Be32(data) != 0x4D546864) // "MThd"
    {
        error = "not a Standard MIDI File (no \"MThd\" header)";
        return false;
    }
    const uint32_t headerLength = Be32(data + 4);
    // A header longer than 6 bytes is accepted; its extra bytes are stepped over when pos is set.
    if (headerLength < 6 || headerLength > size - 8) {
        error = Format("damaged MIDI file header (header length %u)", headerLength);
        return false;
    }
    tSmfContents out;
    out.format = Be16(data + 8);
    out.trackCount = Be16(data + 10);
    const uint16_t division = Be16(data + 12);
    if (out.format > 1) {
        error = Format(out.format == 2 ? "MIDI file format %u (independent sequences) is not supported"
                                       : "unknown MIDI file format %u",
                       out.format);
        return false;
    }
    if (out.trackCount == 0 || (out.format == 0 && out.trackCount != 1)) {
        error = Format("damaged MIDI file header: format %u with %llu tracks", out.format, out.trackCount);
        return false;
    }
    if (division & 0x8000) {
        // The high byte holds the frame rate as a negative number: 0xE728 gives 0xE7 = -25, so 25
        // frames per second, and 0x28 = 40 ticks per frame.
        const int fps = -int(int8_t(division >> 8));
        out.smpteFramesPerSecond = uint8_t(fps);
        out.ticksPerFrame = uint8_t(division & 0xFF);
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || out.ticksPerFrame == 0) {
            error = Format(
                "damaged MIDI file header: SMPTE time of %u frames per second and %llu ticks per frame",
                unsigned(fps), out.ticksPerFrame);
            return false;
        }
    } else {
        out.ticksPerQuarter = division;
        if (division == 0) {
            error = "damaged MIDI file header: 0 ticks per quarter note";
            return false;
        }
    }

    size_t pos = 8 + size_t(headerLength);
    uint16_t found = 0;
    // Stops once the announced number of tracks is read, so bytes after the last one are not
    // examined.
    while (found < out.trackCount && pos < size) {
        if (size - pos < 8) {
            error = "the file ends inside a chunk header at byte " + std::to_string(pos);
            return false;
        }
        const uint32_t id = Be32(data + pos);
        const uint32_t length = Be32(data + pos + 4);
        // The check above guarantees eight bytes here, so the subtraction cannot wrap, and pos can
        // never step past size.
        if (length > size - pos - 8) {
            error = "chunk at byte " + std::to_string(pos) + " claims " + std::to_string(length) +
                    " bytes, more than the file holds";
            return false;
        }
        if (id == 0x4D54726B) // "MTrk"
        {
            // found doubles as the zero-based track number stored in the events; chunks of other
            // kinds do not advance it.
            if (!ReadTrack(data + pos + 8, length, found, out, error))
                return false;
            ++found;
        }
        // Chunks of other kinds are skipped, as the format asks of readers.
        pos += 8 + size_t(length);
    }
    if (found < out.trackCount) {
        error = Format("missing track chunk: the header announces %u tracks, the file holds %llu",
                       out.trackCount, found);
        return false;
    }
    result = std::move(out);
    return true;
}
