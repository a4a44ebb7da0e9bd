// Checks on names that the user (or a file) gives and that become file or folder names.
#pragma once

// True for a name that Windows keeps as exactly this one file or folder: not empty, none
// of \ / : * ? " < > | and no control character, no space at its start and no dot or
// space at its end (Windows drops those at the end, so that "Piano." and "Piano" are one
// file), and not a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and
// LPT0-LPT9 in any case, with or without an extension, which open the device in every
// folder). "." and ".." are not names either.
bool IsExactFileName(const char* name);

// True for a name that opens a device whatever folder it is joined to ("nul", "COM1.txt",
// "Lpt3 .dat").
bool IsDeviceName(const char* name);
