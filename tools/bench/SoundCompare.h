// Two renders of one song compared note by note, as a listener would compare two
// synthesizers playing the same bank: where each note starts, its pitch, its loudness
// and the shape of its spectrum. Used by sf2_compare (the renderer beside FluidSynth on
// a General MIDI bank) and by the end-to-end tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One note of a comparison song.
struct tCompareNote
{
    int program;
    const char* preset; // the preset's name, for the report
    int key;
    uint32_t startMs;
    uint32_t lengthMs;
};

// The comparison song: a few notes of several General MIDI programs on channel 1, each
// after a program change and each alone (the previous one has died away).
const std::vector<tCompareNote>& CompareSongNotes();
// The song as a Standard MIDI File (1 tick = 1 ms).
std::vector<uint8_t> BuildCompareSong();

// What was measured of one note.
struct tNoteFigures
{
    bool sounded = false;
    double onsetMs = 0.0;        // first sample above 1 % of the note's peak, from the song's start
    double hz = 0.0;             // pitch of the steady part (autocorrelation)
    double levelDb = 0.0;        // RMS over the held note, dBFS
    std::vector<double> bandsDb; // third-octave band levels of the held note, relative to its total
};

// The mono mix (mean of the channels) of a 16-bit or 32-bit float WAV file; false with
// a reason.
bool ReadWavMono(const std::string& path, std::vector<float>& samples, uint32_t& rate, std::string& error);

// Measures the note that should start at startMs and be released lengthMs later. With
// a pitch hint the period is looked for within 3 % of the hint's (so that two renders of
// one sample are compared on the same partial).
tNoteFigures MeasureNote(const std::vector<float>& samples, uint32_t rate, const tCompareNote& note,
                         double hintHz = 0.0);

// Cents from b's pitch to a's.
double CentsBetween(double a, double b);
// RMS difference in dB of the band levels that lie within 50 dB of either note's
// strongest band.
double SpectralDistanceDb(const tNoteFigures& a, const tNoteFigures& b);
