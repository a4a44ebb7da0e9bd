// The preset bundle file: a RIFF form 'VXPB' holding
//   'vers'  u32 format version, 0
//   'mfgr'  the writer's manufacturer name, without a terminating zero
//   'prod'  its product name, the same way
//   LIST 'bank' per user bank, in the content manager's bank order (the bank without a
//           name too): 'INAM' the bank's name (empty for the bank without a name), then
//           LIST 'pset' per preset: 'INAM' its name, 'data' its whole user preset file.
// The reader finds chunks by searching forward and skips what it does not look for.
//
// The reader takes a file from anyone: texts are read to at most 259 bytes and end at
// their first zero; a chunk must lie inside the file; a 'data' chunk is kept only when
// it is a preset file (long enough, with the preset magic) no larger than any preset
// file can be; bank and preset names must pass the user name rules. The whole bundle is
// read into memory before anything is imported.
#pragma once

#include <cstdint>

#include "engine/services/content/PresetBundle.h"

// The longest bundle file read (it is held in memory whole).
constexpr uint32_t kBundleMaxFileBytes = 256u << 20;
// The most preset lists (and the most bank lists) a bundle may hold, refused ones
// included: far above any user's presets, and a bound on what a file of tiny lists can
// make the reader keep.
constexpr int kBundleMaxPresets = 100000;
// Text chunks are read into buffers of this size, always terminated.
constexpr uint32_t kBundleTextBytes = 260;

enum BundleRead : int
{
    kBundleRead = 0,
    kBundleOpenFailed = 1,   // no file, or not a RIFF 'VXPB' form
    kBundleUnrecognized = 2, // 'vers' missing or not 0, 'mfgr' or 'prod' missing
    kBundleDamaged = 3,      // the file ends before what it states, or a chunk does not fit
    kBundleFileTooLarge = 4, // longer than kBundleMaxFileBytes, or more lists than kBundleMaxPresets
};

// Reads the whole bundle into `out` (emptied first).
BundleRead ReadPresetBundle(const char* path, CPresetBundle& out);

enum BundleWrite : int
{
    kBundleWritten = 0,
    kBundleCreateFailed = 1, // the file could not be made; nothing was written
    kBundleWriteFailed = 2,  // not every chunk was written; the partial file is deleted
};

// Writes the bundle's names and every bank in it, banks without presets too.
BundleWrite WritePresetBundle(const char* path, const CPresetBundle& bundle);
