// Text form of MIDI notes ("C3", "F#-1", "G8") and its parsing. The octave numbering is
// the user's choice: an offset of -1 takes the "MiddleCOctave" setting (default 3, so
// that note 60 is C3 and note 0 is C-2).
#pragma once

// Writes the name of a note 0..127 into buffer (at least 5 bytes). A note outside
// 0..127, or an octave outside -9..10, writes "*" and returns false; a buffer smaller
// than 5 bytes returns false with nothing written.
bool FormatNoteName(int note, char* buffer, int bufferSize, int octaveOffset = -1);

// Reads a note name such as "c#3" or "C-2" (sharps only, no flats); returns the note
// 0..127 or -1.
int ParseNoteName(const char* text, int octaveOffset = -1);
