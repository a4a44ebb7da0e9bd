// The paths a user gives the instrument to load (dropped on the rack, chosen in a file
// dialog, sent by the sound browser): the one limit on their length, and names given in
// wide characters made into the ANSI paths the file layer opens. Both are checked where
// the user gives the name, so that a name the load cannot take is refused there with
// its reason, instead of being taken and then reported as a file that is not there.
#pragma once

#include <cstddef>
#include <string>

// The longest full path of a file to load, in characters: the engine's load request
// carries at most this many.
constexpr size_t kMaxLoadPathChars = 255;

// True when the path is longer than a load takes.
bool IsLoadPathTooLong(const char* path);
// What the user is told about such a path (the path in it), and the short reason a list
// of several names gives.
std::string LoadPathTooLongText(const std::string& path);
extern const char kLoadPathTooLongReason[];

// How a name given in wide characters becomes an ANSI path.
enum class WideName
{
    Spelled,   // the ANSI code page spells every character: the same name
    ShortName, // it does not, and the file's short (8.3) name is used
    Unusable,  // neither: the file cannot be opened by an ANSI name
    Missing,   // the code page cannot spell it and no file has the name: it cannot be found
};
// The ANSI path that opens the file `wide` names: its own spelling when the ANSI code
// page has every character of it (no near spelling: "\x0100" is never taken for "A"),
// else the short form of the existing file's path when that one is all ANSI (disks that
// keep short names give one). With Unusable and Missing, `ansi` is the name as the code
// page shows it (a '?' for each character it lacks), for messages: a name no file has is
// told as a file that cannot be found, not as a name that cannot be used.
WideName AnsiPathOfWide(const std::wstring& wide, std::string* ansi);
// What the user is told about an unusable name (as AnsiPathOfWide shows it), and the
// short reason.
std::string UnusableNameText(const std::string& shown);
extern const char kUnusableNameReason[];
