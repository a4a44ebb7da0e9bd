// Text, path and file helpers of the instrument-file code.
#pragma once

#include <cstddef>
#include <cstdint>

// Lower-cases the text in place, byte by byte.
void StringToLower(char* text);
// True when both paths are equal without regard to case (null equals only null).
bool PathsEqualNoCase(const char* a, const char* b);
// Copies the path into out (outSize bytes, always terminated) cut after its last
// backslash, or after its last colon when there is none; a path with neither stays
// whole. Answers the length of the text left.
size_t GetFolderPart(char* out, size_t outSize, const char* path);
// Deletes every entry of the folder that is not a folder itself; a file that cannot be
// deleted is reported to the debugger output and skipped. Answers the folder text's
// length (0 and nothing deleted for an empty text).
size_t DeleteFilesInFolder(const char* folder);
// The whole file in a new block (free it with delete[]) and its size; null and size 0
// when the file is missing, cannot be opened or read, or is empty.
uint8_t* ReadWholeFile(const char* path, uint32_t* size);
// Creates or replaces the file with `size` bytes; false when it cannot be written whole.
bool WriteWholeFile(const char* path, const void* data, uint32_t size);
// Bytes free to the caller on the volume of the root path; 0 on failure.
uint64_t GetFreeDiskSpace(const char* rootPath);

// The file name (no folder) of wave extension file `number` (1-99) of a main file: the
// main file's base name followed by ".vxNN". False, with an empty text, for a number out
// of range or a name that does not fit the 128-byte 'xfil' field with its terminator
// (readers could not find the file again) or the buffer.
bool MakeExtensionFileName(char* out, size_t outSize, const char* mainPath, int number);
