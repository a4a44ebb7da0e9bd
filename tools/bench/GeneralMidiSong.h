// A short General MIDI song for comparing two synthesizers on one General MIDI bank as a
// listener hears it: piano, strings and flute on channels 1-3 and the drum kit on
// channel 10 (kick, snare, closed and open hi-hat, the closed hi-hat cutting the open
// one), with two velocities, a chord, the sustain pedal and a full upward pitch bend;
// like many General MIDI songs it selects bank 0 and a program on every channel.
// Each event sounds in a time slot of its own, so that the renders can be measured event
// by event; the whole song is compared too, by its loudness envelope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bench/SoundCompare.h"

// One event of the song: a note or a chord.
struct tGmEvent
{
    const char* name; // for the report
    uint8_t channel;  // 0-15; 9 is the drum channel
    uint8_t keys[3];  // a chord has up to three keys; 0 ends the list
    uint8_t velocity;
    uint32_t startMs;  // note-on
    uint32_t lengthMs; // note-off this much later
    uint32_t heardMs;  // the sound that belongs to the event: from startMs this long
    uint16_t bend;     // pitch wheel during the note (8192 the centre)
    bool pedal;        // the sustain pedal is down from before the note until heardMs
    double expectedHz; // the pitch the note should sound at; 0 for drums and chords
};

const std::vector<tGmEvent>& GeneralMidiSongEvents();
// The song as a Standard MIDI File (format 0, 1 tick = 1 ms).
std::vector<uint8_t> BuildGeneralMidiSong();

// What was measured of one event of one render.
struct tGmFigures
{
    tNoteFigures note; // onset, pitch, level over the heard span and spectrum
    double peakDb = 0; // loudest 10 ms of the heard span, dBFS
    double endMs = 0;  // end of the last 10 ms within 40 dB of that peak (and above
                       // -80 dBFS), from the note-on
};

tGmFigures MeasureGmEvent(const std::vector<float>& samples, uint32_t rate, const tGmEvent& event,
                          double hintHz = 0.0);

// Pearson correlation of the two renders' loudness envelopes: RMS levels of 20 ms frames
// in dB, each held at no less than 60 dB below its render's loudest frame.
double LoudnessEnvelopeCorrelation(const std::vector<float>& a, const std::vector<float>& b, uint32_t rate);

// The comparison of two renders of the song, event by event, as a printed table.
struct tGmComparison
{
    std::string table;
    double meanLevelOffsetDb = 0; // a's level minus b's, mean over the pitched events
    double worstPitchCents = 0;   // |a - b| over the pitched events
    double worstLevelDb = 0;      // |a - b - mean offset| over all events
    double worstEndMs = 0;        // |a - b| of the events' ends
    double worstOnsetMs = 0;
    double envelopeCorrelation = 0;
    int silentEvents = 0; // events silent in either render
};

tGmComparison CompareGeneralMidiRenders(const std::vector<float>& a, const std::vector<float>& b,
                                        uint32_t rate);
