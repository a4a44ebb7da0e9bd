// Temporary files of the instrument-file code: files that may have to be thrown away are
// written under a temporary name first and moved into place when complete.
#pragma once

#include <cstddef>

// The system's temporary folder (or, without one, the running program's folder) with a
// trailing backslash. Answers 1.
int GetTempFolder(char* out, size_t outSize);

// A new name in the temporary folder: "XS", a six-digit number and the extension
// ("%sXS%06d.%s"), made an empty file so that no other process or thread is given it
// (existing names are passed over). The caller owns the file: it writes over it
// (CREATE_ALWAYS, never CREATE_NEW) and deletes it when done or unused. The number comes
// from a counter shared by the whole process; numbers above 999999 are never used.
// Answers 1, or 0 with an empty buffer once the numbers are used up or nothing can be
// made in the folder.
int MakeTempName(char* out, size_t outSize, const char* extension);

// As MakeTempName, but the name is made an empty folder, which the caller removes.
int MakeTempFolder(char* out, size_t outSize, const char* extension);

// This process's edit folder in the temporary folder ("XsEditTemp." and the process id),
// made an empty folder. Per process, so that no instance ever wipes another one's files.
// Answers 1, or 0 with an empty buffer when it cannot be made.
int GetEditTempFolder(char* out, size_t outSize);

// Empties and removes the edit folder (a folder that still holds folders stays).
void RemoveEditTempFolder();
