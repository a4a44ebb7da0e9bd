// make_demo_phrase: writes the MIDI file the demo plays through the demo instrument.
//
//   make_demo_phrase <out.mid>                      a short phrase (about 7 seconds)
//   make_demo_phrase <out.mid> --chord N --seconds S
//       N notes struck together and held S seconds: the load of N voices for the
//       benchmarks. The notes are spread over the MIDI channels (all but channel 10,
//       which General MIDI players keep for drums) and over the tone regions' keys.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "tools/render/MidiFileWriter.h"

namespace {

constexpr uint16_t kTicksPerQuarter = 480;

void WritePhrase(CMidiFileWriter& w)
{
    const int track = 0;
    w.AddTempo(track, 0, 600000); // 100 beats a minute
    // An A minor arpeggio rising through both tone regions, eighth notes.
    const uint8_t arpeggio[] = {45, 52, 57, 60, 64, 69, 72, 76};
    uint32_t tick = 0;
    for (uint8_t key : arpeggio) {
        w.AddNote(track, tick, kTicksPerQuarter / 2, 0, key, 96);
        tick += kTicksPerQuarter / 2;
    }
    // A little faster for the answer: F major and E major chords with a ping on top.
    w.AddTempo(track, tick, 500000);
    const uint8_t chords[2][4] = {{41, 53, 57, 60}, {40, 52, 56, 59}};
    const uint8_t pings[2] = {101, 100};
    for (int c = 0; c < 2; ++c) {
        for (uint8_t key : chords[c])
            w.AddNote(track, tick, kTicksPerQuarter * 2 - 20, 0, key, 88);
        w.AddNote(track, tick, kTicksPerQuarter / 2, 0, pings[c], 110);
        w.AddNote(track, tick + kTicksPerQuarter, kTicksPerQuarter / 2, 0, uint8_t(pings[c] + 4), 100);
        tick += kTicksPerQuarter * 2;
    }
    // The final A minor chord, held.
    for (const uint8_t key : std::initializer_list<uint8_t>{33, 45, 57, 60, 64, 69})
        w.AddNote(track, tick, kTicksPerQuarter * 4, 0, key, 90);
    w.AddNote(track, tick, kTicksPerQuarter, 0, 105, 100);
}

// N notes at once for S seconds at 120 beats a minute.
bool WriteChord(CMidiFileWriter& w, int notes, double seconds)
{
    const int channels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    const int keysPerChannel = (notes + 14) / 15;
    if (notes < 1 || keysPerChannel > 72 || seconds <= 0.0 || seconds > 600.0)
        return false;
    w.AddTempo(0, 0, 500000);
    const uint32_t length = uint32_t(seconds * 2.0 * kTicksPerQuarter);
    for (int i = 0; i < notes; ++i) {
        const int channel = channels[i % 15];
        // Keys 24 to 95 play the looped tones; spread each channel's notes over them.
        const int key = 24 + (i / 15) * 72 / keysPerChannel + (i % 15) % 3;
        w.AddNote(0, 0, length, uint8_t(channel), uint8_t(key < 95 ? key : 95), 100);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6) {
        fprintf(stderr, "usage: make_demo_phrase <out.mid> [--chord N --seconds S]\n");
        return 2;
    }
    CMidiFileWriter writer(0, kTicksPerQuarter);
    writer.SetRunningStatus(true);
    if (argc == 6) {
        if (strcmp(argv[2], "--chord") != 0 || strcmp(argv[4], "--seconds") != 0 ||
            !WriteChord(writer, atoi(argv[3]), atof(argv[5]))) {
            fprintf(stderr, "make_demo_phrase: --chord takes 1 to 1080 notes, --seconds up to 600\n");
            return 2;
        }
    } else {
        WritePhrase(writer);
    }
    std::string error;
    if (!writer.Save(argv[1], error)) {
        fprintf(stderr, "make_demo_phrase: %s\n", error.c_str());
        return 1;
    }
    printf("wrote %s\n", argv[1]);
    return 0;
}
