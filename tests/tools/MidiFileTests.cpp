// Reading Standard MIDI Files: hand-built bytes for the forms and damages the reader must
// know, the tempo map turned into sample positions, and the writer's files read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/render/MidiFile.h"
#include "tools/render/MidiFileWriter.h"

namespace {

// Builds Standard MIDI Files byte by byte and checks what CMidiFile makes of them. The helpers
// nest: Be32 gives Chunk its length field, Header and Smf wrap chunks into a whole file, and Cat
// joins events within a track or chunks within a file. The tests parse those bytes and compare
// channel messages with their absolute ticks, refusal texts, or ticks turned into sample
// positions. Where tempo changes or round trips matter, CMidiFileWriter makes the bytes instead,
// so writer and reader are checked against each other.
typedef std::vector<uint8_t> Bytes;

// Lengths in a MIDI file stand most significant byte first, whatever the machine's own order: 6
// becomes 00 00 00 06.
Bytes Be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// lengthAdjust changes only the length that is written, never the body, so a chunk can claim more
// than it holds: six bytes with an adjustment of 100 declare 106. Exactly four characters of id
// are copied, without the terminator, so id must have at least four.
Bytes Chunk(const char* id, const Bytes& body, int lengthAdjust = 0)
{
    Bytes out(id, id + 4);
    const Bytes length = Be32(uint32_t(int(body.size()) + lengthAdjust));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The three 16-bit fields go high byte first, which makes the body the six bytes a header needs. A
// division with its top bit set means SMPTE time instead of ticks per quarter.
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division)
{
    return Chunk("MThd", {uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8), uint8_t(tracks),
                          uint8_t(division >> 8), uint8_t(division)});
}

// A negative declaredTracks writes the true number of tracks. Any other value goes into the header
// as given, so one track declared as 2 makes a file whose second track is missing.
Bytes Smf(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks, int declaredTracks = -1)
{
    Bytes out = Header(format, uint16_t(declaredTracks < 0 ? int(tracks.size()) : declaredTracks), division);
    for (const Bytes& t : tracks) {
        const Bytes c = Chunk("MTrk", t);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// Nothing is put between the parts, so each event must bring its own delta time.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A delta time of 0 and the end-of-track meta event. Tracks meant to break off inside an event
// leave it out, since its bytes would be read as the rest of that event.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

} // namespace

TEST(MidiFileRead, AcceptedFormsGiveTheirChannelMessages)
{
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<Bytes> messages; // expected, in order
        // Absolute ticks, one for each message: the delta times summed along the track. In the
        // running-status case the deltas 0, 0, 16 and 16 give 0, 0, 16 and 32. The four-byte delta
        // 81 80 80 00 carries seven bits a byte, so it is 1 << 21, or 0x200000.
        std::vector<uint64_t> ticks;
    } cases[] = {
        {"format 0",
         Smf(0, 96, {Cat({{0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40}, kEnd})}),
         {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x40}},
         {0, 96}},
        {"running status, program change with one data byte",
         Smf(0, 96,
             {Cat({{0x00, 0xC1, 0x05, 0x00, 0x91, 0x3C, 0x64, 0x10, 0x3E, 0x64, 0x10, 0x3C, 0x00}, kEnd})}),
         {{0xC1, 0x05}, {0x91, 0x3C, 0x64}, {0x91, 0x3E, 0x64}, {0x91, 0x3C, 0x00}},
         {0, 0, 16, 32}},
        {"running status kept across a meta event",
         Smf(0, 96,
             {Cat({{0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x08, 0x3C, 0x00}, kEnd})}),
         {{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}},
         {0, 8}},
        {"system exclusive skipped, four-byte delta time",
         Smf(0, 96,
             {Cat({{0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x81, 0x80, 0x80, 0x00, 0xB0, 0x07, 0x64}, kEnd})}),
         {{0xB0, 0x07, 0x64}},
         {0x200000}},
        {"format 1 merged by tick, lower track first at one tick; other chunks skipped",
         Cat({Header(1, 2, 96), Chunk("XFIH", {1, 2, 3}),
              Chunk("MTrk", Cat({{0x00, 0x90, 0x40, 0x50, 0x20, 0x80, 0x40, 0x00}, kEnd})),
              Chunk("MTrk",
                    Cat({{0x00, 0x91, 0x30, 0x50, 0x10, 0x81, 0x30, 0x00, 0x10, 0x91, 0x32, 0x50}, kEnd}))}),
         {{0x90, 0x40, 0x50}, {0x91, 0x30, 0x50}, {0x81, 0x30, 0x00}, {0x80, 0x40, 0x00}, {0x91, 0x32, 0x50}},
         {0, 0, 16, 32, 32}},
        {"track without end-of-track, bytes after end-of-track ignored",
         Smf(1, 96, {{0x00, 0x90, 0x3C, 0x64}, Cat({kEnd, {0x00, 0x90}})}),
         {{0x90, 0x3C, 0x64}},
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMidiFile midi;
        std::string error;
        ASSERT_TRUE(midi.Parse(c.file.data(), c.file.size(), error)) << error;
        // Stops here on a wrong count, because the loop below indexes the parsed events by the
        // expected ones.
        ASSERT_EQ(c.messages.size(), midi.GetEvents().size());
        for (size_t i = 0; i < c.messages.size(); ++i) {
            const tSmfEvent& e = midi.GetEvents()[i];
            EXPECT_EQ(c.ticks[i], e.tick) << i;
            // Compares only the event's own length, so a program change must come out as two
            // bytes, not three.
            EXPECT_EQ(Bytes(e.data, e.data + e.length), c.messages[i]) << i;
        }
    }
}

TEST(MidiFileRead, DamagedFilesAreRefusedWithAReason)
{
    // One note-on and the end of track: a sound track, so that a case fails for the damage it adds
    // around it.
    const Bytes track = Cat({{0x00, 0x90, 0x3C, 0x64}, kEnd});
    struct Case
    {
        const char* name;
        Bytes file;
        // A part of the error text that must appear, so that a file refused for some other reason
        // still fails the test.
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a Standard MIDI File"},
        {"other file", Cat({Chunk("RIFF", {1, 2, 3, 4, 5, 6}), Chunk("MTrk", track)}),
         "not a Standard MIDI File"},
        {"short header", Cat({Chunk("MThd", {0, 0, 0, 1, 0}), Chunk("MTrk", track)}), "header length 5"},
        {"header longer than the file", Cat({Chunk("MThd", {0, 0, 0, 1, 0, 96}, 100)}), "header length 106"},
        {"format 2", Smf(2, 96, {track}), "format 2"},
        {"format 0 with two tracks", Smf(0, 96, {track, track}), "format 0 with 2 tracks"},
        {"no tracks", Smf(1, 96, {}), "with 0 tracks"},
        {"zero division", Smf(0, 0, {track}), "0 ticks per quarter"},
        {"SMPTE of 20 frames", Smf(0, 0xEC04, {track}), "SMPTE"},
        {"missing MTrk", Smf(1, 96, {track}, 2), "missing track chunk"},
        {"track longer than the file", Cat({Header(0, 1, 96), Chunk("MTrk", track, 1)}),
         "more than the file holds"},
        {"chunk header cut", Cat({Header(0, 1, 96), {'M', 'T', 'r'}}), "inside a chunk header"},
        {"delta time cut", Smf(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x81, 0x80}}), "inside a delta time"},
        {"delta time of five bytes",
         Smf(0, 96, {Cat({{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64}, kEnd})}), "longer than 4 bytes"},
        {"event cut", Smf(0, 96, {{0x00, 0x90, 0x3C}}), "ends inside the event"},
        {"delta time without event", Smf(0, 96, {{0x00, 0x90, 0x3C, 0x64, 0x00}}), "without an event"},
        {"data byte without status", Smf(0, 96, {Cat({{0x00, 0x3C, 0x64}, kEnd})}), "without a status"},
        {"status as data byte", Smf(0, 96, {Cat({{0x00, 0x90, 0x3C, 0x80}, kEnd})}), "data byte above 127"},
        {"real-time status", Smf(0, 96, {Cat({{0x00, 0xF8}, kEnd})}), "no place in a MIDI file"},
        {"meta longer than its track", Smf(0, 96, {{0x00, 0xFF, 0x01, 0x10, 'a'}}), "meta event"},
        {"sysex longer than its track", Smf(0, 96, {{0x00, 0xF0, 0x7F, 0x01}}), "system-exclusive"},
        {"tempo of two bytes", Smf(0, 96, {Cat({{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, kEnd})}),
         "tempo event"},
        {"tempo 0", Smf(0, 96, {Cat({{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}, kEnd})}), "tempo event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMidiFile midi;
        std::string error;
        const Bytes good = Smf(0, 96, {track});
        // The same object first takes a good file with one channel message, so the refusal that
        // follows has contents it could spoil.
        ASSERT_TRUE(midi.Parse(good.data(), good.size(), error));
        EXPECT_FALSE(midi.Parse(c.file.data(), c.file.size(), error));
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        // The earlier contents stay.
        EXPECT_EQ(1u, midi.GetEvents().size());
    }
}

TEST(MidiFileRead, LoadNamesAMissingOrDamagedFile)
{
    CMidiFile midi;
    std::string error;
    // Relies on this path not existing on the machine that runs the test.
    EXPECT_FALSE(midi.Load("Z:\\no\\such\\song.mid", error));
    EXPECT_NE(std::string::npos, error.find("MIDI file not found")) << error;
}

TEST(MidiFileTiming, TempoChangesMoveLaterEventsOnly)
{
    // Track 0 holds the tempo map: 120 bpm, then 240 bpm from beat 2 (tick 960), in the
    // middle of the notes of track 1.
    CMidiFileWriter writer(1, 480);
    const int tempo = writer.AddTrack();
    const int notes = writer.AddTrack();
    // Tempo is in microseconds a quarter: 500000 is 120 bpm, 250000 is 240 bpm.
    writer.AddTempo(tempo, 0, 500000);
    writer.AddTempo(tempo, 960, 250000);
    // Notes start at ticks 0, 480, 960, 1440 and 1920 and last half a beat.
    for (uint32_t beat = 0; beat < 5; ++beat)
        writer.AddNote(notes, beat * 480, 240, 0, uint8_t(60 + beat), 100);
    const Bytes file = writer.Build();
    CMidiFile midi;
    std::string error;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), error)) << error;
    const std::vector<tTimedMidiEvent> timed = midi.GetTimedEvents(44100);
    // A beat is 22050 samples before tick 960 and 11025 after it. The third note ends at tick
    // 1200, half a fast beat past 44100: 49612.5, rounded to 49613.
    const uint64_t onsets[] = {0, 22050, 44100, 55125, 66150};
    const uint64_t offsets[] = {11025, 33075, 49613, 60638, 71663}; // halves round up
    // Five note-ons and five note-offs; the tempo events are not among the timed events.
    ASSERT_EQ(10u, timed.size());
    int on = 0, off = 0;
    for (const tTimedMidiEvent& e : timed) {
        // Masks off the channel, leaving the kind of message. Both lists are walked in time order.
        if ((e.data[0] & 0xF0) == 0x90)
            EXPECT_EQ(onsets[on++], e.sample);
        else
            EXPECT_EQ(offsets[off++], e.sample);
    }
    // The two beats before the change last one second. A tempo that begins at this very tick must
    // not shorten them.
    EXPECT_EQ(48000u, midi.TickToSample(960, 48000));
}

TEST(MidiFileTiming, PositionsRoundToTheNearestSampleWithoutDrift)
{
    // 96 ticks a quarter at 120 bpm: a tick is 229.6875 samples at 44100 Hz.
    CMidiFile midi;
    std::string error;
    // No tempo event, so the default of 120 bpm applies.
    const Bytes file = Smf(0, 96, {kEnd});
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), error));
    EXPECT_EQ(0u, midi.TickToSample(0, 44100));
    EXPECT_EQ(230u, midi.TickToSample(1, 44100));
    // Three ticks are 689.0625 samples. Adding up ticks already rounded to 230 would give 690.
    EXPECT_EQ(689u, midi.TickToSample(3, 44100));
    // An hour of ticks lands exactly on the hour.
    EXPECT_EQ(3600ull * 44100, midi.TickToSample(96ull * 2 * 3600, 44100));
    EXPECT_EQ(3600ull * 192000, midi.TickToSample(96ull * 2 * 3600, 192000));
}

TEST(MidiFileTiming, SmpteTimeIgnoresTempo)
{
    // 25 frames of 40 ticks: 1000 ticks a second. 30 drop-frame (29): 30000/1001 frames.
    const Bytes file = Smf(0, 0xE728, {Cat({{0x00, 0xFF, 0x51, 0x03, 0x01, 0x00, 0x00}, kEnd})});
    CMidiFile midi;
    std::string error;
    ASSERT_TRUE(midi.Parse(file.data(), file.size(), error)) << error;
    EXPECT_EQ(44100u, midi.TickToSample(1000, 44100));
    EXPECT_EQ(22u, midi.TickToSample(1, 22050));
    // 0xE3 is -29, with one tick a frame, so 30 ticks are 30 frames.
    const Bytes drop = Smf(0, 0xE301, {kEnd});
    ASSERT_TRUE(midi.Parse(drop.data(), drop.size(), error)) << error;
    EXPECT_EQ(48048u, midi.TickToSample(30, 48000)); // 30 frames last 1.001 s
}

TEST(MidiFileWriter, FilesReadBackInBothFormatsWithAndWithoutRunningStatus)
{
    for (int format = 0; format <= 1; ++format)
        for (int running = 0; running <= 1; ++running) {
            // The trace number tells the combination: 3 is format 1 with running status.
            SCOPED_TRACE(format * 2 + running);
            CMidiFileWriter writer(uint16_t(format), 240);
            writer.SetRunningStatus(running != 0);
            const int a = writer.AddTrack();
            const int b = writer.AddTrack();
            writer.AddTempo(a, 0, 600000);
            writer.AddNote(b, 0, 100, 2, 64, 90);
            // Starts before the first note ends, so the writer must put events in tick order, not
            // in the order they were added.
            writer.AddNote(b, 50, 100, 2, 67, 91);
            // A different status between notes: with running status on, the note-off after it
            // needs its status byte again.
            writer.AddMessage(b, 60, 0xC2, 7);
            writer.AddMessage(b, 300000, 0xB2, 64, 127); // a three-byte delta time
            const Bytes file = writer.Build();
            CMidiFile midi;
            std::string error;
            ASSERT_TRUE(midi.Parse(file.data(), file.size(), error)) << error;
            EXPECT_EQ(format, midi.GetFormat());
            // Format 0 allows a single track, so the writer must merge both into one.
            EXPECT_EQ(format == 0 ? 1 : 2, midi.GetTrackCount());
            // Note-offs come back as true 0x82 messages with velocity 64, not as note-ons with
            // velocity 0.
            const std::vector<Bytes> expected = {{0x92, 64, 90}, {0x92, 67, 91}, {0xC2, 7},
                                                 {0x82, 64, 64}, {0x82, 67, 64}, {0xB2, 64, 127}};
            const uint64_t ticks[] = {0, 50, 60, 100, 150, 300000};
            ASSERT_EQ(expected.size(), midi.GetEvents().size());
            for (size_t i = 0; i < expected.size(); ++i) {
                const tSmfEvent& e = midi.GetEvents()[i];
                EXPECT_EQ(Bytes(e.data, e.data + e.length), expected[i]) << i;
                EXPECT_EQ(ticks[i], e.tick) << i;
            }
            // 0.6 s a quarter, 240 ticks: tick 240 is 0.6 s.
            EXPECT_EQ(26460u, midi.TickToSample(240, 44100));
        }
}
