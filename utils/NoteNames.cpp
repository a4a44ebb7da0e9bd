/*
 * Converts between MIDI note numbers and names such as "C#3", in both directions with the same
 * octave offset. The offset is the octave number given to note 60; it comes from the caller or,
 * for -1, from the user's setting. Formatting and parsing must use the same offset for a name to
 * lead back to its note.
 */
#include "utils/NoteNames.h"

#include <cstdio>
#include <cstring>

#include "utils/Settings.h"

namespace {

// Both tables are indexed by note % 12; a sharp repeats the letter below it, so index 1 is 'C'
// with a sharp.
const char kNoteLetters[] = "CCDDEFFGGAAB";
const bool kSharp[12] = {false, true, false, true, false, false, true, false, true, false, true, false};

constexpr int kDefaultMiddleCOctave = 3;
constexpr int kNameBytes = 5; // longest names (C#-1, C#10) and their zero

int ResolveOffset(int octaveOffset)
{
    // Since -1 stands for the setting, a caller cannot pass it as an actual offset.
    return octaveOffset != -1 ? octaveOffset : ReadMiddleCOctave();
}

} // namespace

int ReadMiddleCOctave()
{
    return int(ReadSettingDword(SettingId::MiddleCOctave, kDefaultMiddleCOctave));
}

int KeyboardOctaveBase(int middleCOctave)
{
    if (middleCOctave < 4)
        return 3;
    return middleCOctave > 4 ? 5 : 4;
}

bool FormatNoteName(int note, char* buffer, int bufferSize, int octaveOffset)
{
    if (!buffer || bufferSize < kNameBytes)
        return false;
    if (note < 0 || note > 127) {
        strcpy(buffer, "*");
        return false;
    }
    const int offset = ResolveOffset(octaveOffset);
    // 64-bit so that an absurd offset from the registry cannot overflow.
    const long long octave = note / 12 + (long long)offset - 5;
    if (octave < -9 || octave > 10) {
        strcpy(buffer, "*");
        return false;
    }
    const int pitch = note % 12;
    char name[8];
    int len = 0;
    name[len++] = kNoteLetters[pitch];
    if (kSharp[pitch])
        name[len++] = '#';
    if (octave < 0) {
        name[len++] = '-';
        // Subtracting a negative octave gives its digit: -2 yields '2'. The range check above
        // keeps this to one digit.
        name[len++] = char('0' - octave);
    } else if (octave == 10) {
        name[len++] = '1';
        name[len++] = '0';
    } else {
        name[len++] = char('0' + octave);
    }
    name[len] = '\0';
    memcpy(buffer, name, size_t(len) + 1);
    return true;
}

int ParseNoteName(const char* text, int octaveOffset)
{
    if (!text)
        return -1;
    const int offset = ResolveOffset(octaveOffset);

    // Keep only what can be part of a name (letters, digits, '#', '-'), upper-cased;
    // blanks and other marks in the text are skipped.
    char c[4];
    int count = 0;
    // Four kept characters are enough for the longest names, "C#-1" and "C#10".
    for (const char* p = text; *p && count < 4; ++p) {
        char ch = *p;
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
        if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '#' || ch == '-')
            c[count++] = ch;
    }
    if (count < 2)
        return -1;

    static const int kPitchOfLetter[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    if (c[0] < 'A' || c[0] > 'G')
        return -1;
    int pitch = kPitchOfLetter[c[0] - 'A'];

    int i = 1;
    if (c[i] == '#') {
        // May reach 12 for "B#", which the sum at the end turns into the C of the next octave.
        ++pitch;
        ++i;
    }
    bool negative = false;
    // Entries of c from count on are not set, so each further look is guarded by count.
    if (i < count && c[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= count || c[i] < '0' || c[i] > '9')
        return -1;
    int octave = c[i] - '0';
    if (octave == 1 && i + 1 < count) {
        // "10" is the only two-digit octave; any other follower makes the name invalid.
        if (c[i + 1] != '0' || negative)
            return -1;
        octave = 10;
    }
    if (negative)
        octave = -octave;

    // Reverses the formula in FormatNoteName: "C#3" with offset 3 gives 1 + (3 - 3 + 5) * 12 = 61.
    const long long note = pitch + (octave - (long long)offset + 5) * 12;
    return (note < 0 || note > 127) ? -1 : int(note);
}
