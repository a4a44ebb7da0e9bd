// Text form of MIDI notes ("C3", "F#-1", "G8") and its parsing. The octave numbering is
// the user's choice: an offset of -1 takes the "MiddleCOctave" setting (default 3, so
// that note 60 is C3 and note 0 is C-2).
#pragma once

// The user's middle-C octave: the "MiddleCOctave" setting, 3 when it is not set. Every
// place that names or numbers keys reads it through here.
int ReadMiddleCOctave();

// The octave number an on-screen keyboard writes under middle C for a middle-C octave:
// the keyboards know only 3, 4 and 5 (3 below 4, 5 above it).
int KeyboardOctaveBase(int middleCOctave);

// Writes the name of a note 0..127 into buffer (at least 5 bytes). A note outside
// 0..127, or an octave outside -9..10, writes "*" and returns false; a buffer smaller
// than 5 bytes returns false with nothing written.
bool FormatNoteName(int note, char* buffer, int bufferSize, int octaveOffset = -1);

// Reads a note name such as "c#3" or "C-2" (sharps only, no flats); returns the note
// 0..127 or -1.
int ParseNoteName(const char* text, int octaveOffset = -1);
