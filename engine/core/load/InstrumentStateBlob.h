// The saved edit block of an open instrument (engine controls 0x2801 and 0x2802): the
// instrument record, then every distinct region with its dimension regions and their
// parameter blocks, little-endian and laid out as the records are on the 32-bit build.
// Pointer-sized fields are written as 0 and never read back: a restore takes only the
// values the editors change (name, the instrument parameter image, the tuning and gain
// words and the articulation image of each parameter block) and checks the whole blob
// against the instrument's own regions before it changes anything.
//
// Layout:
//   0       tag 0x305
//   4       total bytes = 18,333 + 2,116 x R + 222 x D
//   8       instrument record image (18,317 bytes)
//   18,325  R, the distinct regions (key-region table walked from key 0; a region is
//           taken when it differs from the one taken last)
//   18,329  D, the dimension regions of those regions
//   18,333  per region: its record image (2,116 bytes: dimension-region count, eight
//           dimension definitions, 256 zeroed slot links), then per dimension region its
//           30-byte record image and its 192-byte parameter block image
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

class CMemoryReader;

// The blob's layout; the engine controls kCtlSaveInstrumentState and
// kCtlRestoreInstrumentState carry it.
namespace InstrumentStateBlob {

constexpr uint32_t kTag = 0x305;
constexpr uint32_t kImageOffset = 8;
constexpr uint32_t kImageBytes = 18317;
constexpr uint32_t kRegionCountOffset = kImageOffset + kImageBytes; // 18,325
constexpr uint32_t kDimCountOffset = kRegionCountOffset + 4;        // 18,329
constexpr uint32_t kFixedBytes = kDimCountOffset + 4;               // 18,333
constexpr uint32_t kRegionBytes = 2116;
constexpr uint32_t kDimRecordBytes = 30;
constexpr uint32_t kParamBytes = 192;
constexpr uint32_t kDimSectionBytes = kDimRecordBytes + kParamBytes; // 222
constexpr uint32_t kMaxRegions = 128;

// Offsets of the instrument record image (the 32-bit layout of tInstrumentRecord).
namespace Image {
constexpr uint32_t kFlags = 0, kName = 2, kPath = 258, kId = 514, kWaveFileBytes = 530;
constexpr uint32_t kFileCount = 532, kFileTable = 534, kCacheSize = 538, kWaveUses = 542;
constexpr uint32_t kWaves = 546, kRegionCount = 550, kBank = 554, kProgram = 558;
constexpr uint32_t kParams = 562, kParamsBytes = 16416;
constexpr uint32_t kKeyRegions = 16978, kKeyRegionsK = 17490, kIndexInFile = 18002;
constexpr uint32_t kHeapBytes = 18023, kPoolCount = 18031, kNotifyValue = 18035;
constexpr uint32_t kKeySwitch = 18043, kRoundRobin = 18044, kRoundRobinTime = 18045;
} // namespace Image

// Offsets inside a region section, a dimension-region record image and a parameter
// block image.
namespace Region {
constexpr uint32_t kCount = 0, kDims = 4, kDimsBytes = 64, kSlots = 68;
} // namespace Region
namespace DimRecord {
constexpr uint32_t kFlags = 0, kParams = 2, kParamsK = 6, kKeyLow = 10, kKeyHigh = 12;
constexpr uint32_t kVelLow = 14, kVelHigh = 16, kOptions = 18, kKeyGroup = 20;
constexpr uint32_t kWave = 22, kWaveK = 26;
} // namespace DimRecord
namespace Param {
constexpr uint32_t kWsmpSize = 0, kUnityNote = 4, kFineTune = 6, kGain = 8, kOptions = 12;
constexpr uint32_t kLoopCount = 16, kLoops = 20, kLoopsK = 24, kReserved = 28;
constexpr uint32_t kReservedBytes = 12, kSampleRate = 40, kImage = 44, kImageBytes = 148;
} // namespace Param

// The blob's size for R regions and D dimension regions.
constexpr uint64_t TotalBytes(uint64_t regions, uint64_t dimRegions)
{
    return kFixedBytes + kRegionBytes * regions + kDimSectionBytes * dimRegions;
}

// Dimension regions a region holds as far as its record reaches (format-2 records
// have room for only 32).
uint32_t DimRegionCount(const tInstrumentRecord* ins, const tRegionRecord* region);

// The instrument's distinct regions in blob order (at most kMaxRegions) and the sum of
// their dimension-region counts.
struct tShape
{
    uint32_t dwRegions;
    uint32_t dwDimRegions;
    const tRegionRecord* pRegions[kMaxRegions];
};
void ShapeOf(const tInstrumentRecord* ins, tShape* shape);

// Size of the instrument's blob.
uint32_t StateBytes(const tInstrumentRecord* ins);
// Writes the blob (StateBytes bytes) to `out`.
void Encode(const tInstrumentRecord* ins, uint8_t* out);

// A blob whose framing has been checked: every section lies inside it.
struct tBlobView
{
    const uint8_t* pBlob;
    uint32_t dwSize;
    uint32_t dwRegions;
    uint32_t dwDimRegions;
    uint32_t dwRegionOffset[kMaxRegions]; // start of each region section
};
// Checks tag, total size against `size` and the size formula, the counts, and that the
// region sections and their dimension-region sections fill the blob exactly.
bool Parse(const uint8_t* blob, uint32_t size, tBlobView* view);
// Whether a parsed blob describes the instrument's regions: the same number of
// distinct regions, each with the same dimension-region count and the same dimension
// types and bit counts.
bool Matches(const tBlobView& view, const tInstrumentRecord* ins);
// Applies the edited values of a parsed, matching blob to the live records.
void Apply(const tBlobView& view, tInstrumentRecord* ins);

// The control handlers. Save stores the blob's size through `size`; when the size
// given on entry is at least that and a cursor is given, it writes the blob through
// the cursor. Returns the bytes written. Restore returns the bytes consumed, or 0 for
// a blob that does not fit the instrument (nothing is changed then).
uint32_t Save(const tInstrumentRecord* ins, CMemoryReader* cursor, uint32_t* size);
uint32_t Restore(tInstrumentRecord* ins, const uint8_t* blob, uint32_t size);

} // namespace InstrumentStateBlob
