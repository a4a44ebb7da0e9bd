// The chunk-level checks of the instrument file format that its readers share: a
// chunk's size against the chunk around it, a fixed record against its chunk, a count
// against the bytes that hold it and the format's limits, and the names of extension
// files.
//
// These look only at numbers and bytes a reader has already taken from the file. What
// a reader does when a check fails (refuse the file, take fewer entries, mark the
// layout irregular) is its own decision.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instfile/InstrFormat.h"

// ---------------------------------------------------------------------------------------
// Versions

// Records of the current format (8-byte pool cues, 1092-byte '3lnk', ...) from 3.0 on.
bool IsCurrentFormatVersion(uint32_t version);
// Anything above 3.0, minor versions included.
bool IsAboveCurrentVersion(uint32_t version);
// A major version above 3.
bool IsAboveCurrentMajor(uint32_t version);

// ---------------------------------------------------------------------------------------
// Chunk sizes

// Whether a chunk whose data start at `dataOffset` and take `size` bytes ends inside a
// parent whose data end at `parentEnd`.
bool ChunkFitsParent(uint64_t dataOffset, uint32_t size, uint64_t parentEnd);
// Whether a LIST of `size` data bytes holds its list type.
bool ListHoldsType(uint32_t size);
// The size of the fixed record a chunk of this id carries as written, in the current
// format or in format 2 ('ptbl' and 'xfil': the fields before their entries); 0 for a
// chunk without one.
uint32_t RecordChunkSize(uint32_t id, bool format2);
// The fewest data bytes a reader needs to take the record of a chunk of this id: its
// record size, but only the header of 'wsmp' and 'smpl', whose loops are counted apart.
uint32_t MinimumChunkSize(uint32_t id, bool format2);
// Whether a chunk of `size` data bytes holds at least MinimumChunkSize.
bool ChunkHoldsRecord(uint32_t id, uint32_t size, bool format2);

// ---------------------------------------------------------------------------------------
// Counts against the bytes that hold them

// Bytes of one 'ptbl' cue in a file of this version.
uint32_t PoolCueBytes(uint32_t version);
// Entries of `entryBytes` a table chunk ('ptbl', the data-object table) of `chunkSize`
// bytes holds after its preamble of `preamble` bytes (the preamble's own size, then the
// count); 0 when the preamble is shorter than those fields or longer than the chunk.
uint32_t TableEntryRoom(uint32_t chunkSize, uint32_t preamble, uint32_t entryBytes);
// Entries an 'xfil' chunk of `chunkSize` bytes holds after its count.
uint32_t ExtensionEntryRoom(uint32_t chunkSize);
// Whether an 'xfil' count is within the format's limit and the chunk holds its entries.
bool ExtensionCountFits(uint32_t count, uint32_t chunkSize);
// Loop records a 'wsmp' / 'smpl' chunk of `chunkSize` bytes holds after its header.
uint32_t WaveSampleLoopRoom(uint32_t chunkSize);
uint32_t SamplerLoopRoom(uint32_t chunkSize);

// ---------------------------------------------------------------------------------------
// Pool cues, dimensions, ranges and loops

// Whether a cue's file index names one of `fileCount` files (the main file is 0).
bool CueNamesFile(uint32_t fileIndex, uint32_t fileCount);
// Whether a wave list's header at `offset` from the pool's first wave fits the pool,
// whose waves run from `poolStart` to `poolEnd` in the file.
bool CueFitsPool(uint32_t offset, uint64_t poolStart, uint64_t poolEnd);
// Index bits of all dimension slots together, and the dimension regions they address.
int MaxDimensionBits(bool format2);
uint32_t MaxDimRegionCount(bool format2);
// A key or velocity range: low to high within 0..127.
bool IsMidiRange(uint32_t low, uint32_t high);
// Whether a loop of `length` frames from `first` ends within `frames` frames.
bool LoopEndsWithin(uint32_t first, uint32_t length, uint64_t frames);

// ---------------------------------------------------------------------------------------
// Names of extension files

// A file name taken from a fixed-width field of `width` bytes may only name a file in
// the folder it belongs to: terminated inside its field, not empty, no folder
// separators or drive, not "." or "..".
bool IsFileNameInFolder(const char* name, size_t width);
// IsFileNameInFolder, and also no ".." anywhere, no control characters and none of the
// characters a file name cannot hold.
bool IsPlainFileName(const char* name, size_t width);
