// Chunk functions on a multimedia-I/O handle, shared by the instrument-file code.
//
// The writing functions report a failure with a message box and close the whole handle:
// a caller that gets 0 back stops writing and must not close the handle again.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <cstdint>

class CRiffFile;

// Creates a plain chunk (size 0, the id) / a LIST of the type at the current position.
int MmioCreateChunk(HMMIO handle, MMCKINFO* chunk, FOURCC id);
int MmioCreateList(HMMIO handle, MMCKINFO* chunk, FOURCC listType);
// Ascends out of the chunk, which writes its size.
int MmioCloseChunk(HMMIO handle, MMCKINFO* chunk);
// Creates the chunk, writes the bytes and closes it.
int MmioWriteChunk(HMMIO handle, FOURCC id, const void* data, uint32_t length);
// A chunk holding a text field of `length` bytes: the text cut to the field and padded
// with zeros (a null text writes zeros). A length of -1 writes the text's own length, at
// most 1024 bytes, without a terminating zero.
int MmioWriteStringChunk(HMMIO handle, FOURCC id, const char* text, int length);
// LIST 'INFO' with 'INAM' (the name as a field of nameLength bytes), then with the
// software flag an 'ISFT' holding "Lumora", then recordCount chunks of recordId, each
// recordSize bytes taken one after the other from records (none when records is null
// or recordSize is 0).
int MmioWriteInfoList(HMMIO handle, const char* name, int nameLength, bool software, FOURCC recordId,
                      const void* records, uint32_t recordSize, uint32_t recordCount);

// Reads the smaller of bufferLength and availableLength and zeroes the rest of the
// buffer from what was really read. 1 when the whole smaller length was read.
int MmioReadPadded(HMMIO handle, void* buffer, uint32_t bufferLength, uint32_t availableLength);

// Gathers the data of every chunk of this id directly inside the parent into one new
// array (free it with delete[]): the element size is the size of the last one found, a
// longer chunk is cut to it and a shorter one fills the start of its slot. Answers the
// count; 0 with no array when there is none or a read comes back short. The position is
// restored.
uint32_t MmioReadAllChunks(HMMIO handle, const MMCKINFO* parent, FOURCC id, uint8_t** array, uint32_t* count);

// With the file inside an INFO list: copies the first 'INAM' text into the buffer
// (at most size bytes, the rest zero, always terminated). Nothing for a size below 1.
void ReadInfoName(CRiffFile& file, char* buffer, int size);
