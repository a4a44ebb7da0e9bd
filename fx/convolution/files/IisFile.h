// The in-memory image of an impulse set: the fixed block and every block of the file,
// each owned by the image. Sample buffers are kept beside the impulse-set records (the
// stored pointer words of the file never hold addresses here).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fx/convolution/files/IisFormat.h"

typedef std::vector<uint8_t> tIisBlock;

// One microphone's slot of a placement's impulse set.
struct tIisMicSlot
{
    _tagMicFaderAttribs attribs = {};
    tIisBlock samples; // attribs.dataBytes bytes when loaded, empty when not
};

// A placement's impulse set: the 48-byte header and one slot per microphone.
struct _tagIIS_ImpulseSet
{
    tIisImpulseHeader header = {};
    std::vector<tIisMicSlot> mics;

    uint32_t StoredSize() const { return kIisImpulseHeaderSize + kIisMicSlotSize * uint32_t(mics.size()); }
    // Whether the first microphone holds samples (the placement counts as loaded).
    bool HasSamples() const { return !mics.empty() && !mics[0].samples.empty(); }
};

// The per-placement blocks besides the placement record.
struct tIisPlacementBlocks
{
    std::unique_ptr<_tagIIS_ImpulseSet> impulseSet; // null: the placement has none
    tIisBlock impulseBmp;
    tIisBlock impulseIcons;
    tIisBlock impulseLabels;
    tIisBlock micIconSizes;
    tIisBlock micIconFormat;
    tIisBlock origFileNames;
};

struct _tagIISFile_
{
    _tagIIS_InfoFix fix = {};
    tIisBlock presetImage;
    tIisBlock plcBkgndImage;
    tIisBlock plcGridImage;
    tIisBlock helpFile;
    tIisBlock guidHistory;
    tIisBlock origFileNames;
    std::vector<tIisMicPosition> micPositions;
    std::vector<tIisMicGroup> micGroups;
    std::vector<tIisPlacement> placements;
    // One entry per placement once the placements are read; empty before.
    std::vector<tIisPlacementBlocks> placementBlocks;

    uint32_t MicCount() const { return fix.micCount; }
    uint32_t PlacementCount() const { return fix.placementCount; }
    // The impulse set of a placement, null when the placement has none or is out of range.
    _tagIIS_ImpulseSet* ImpulseSet(uint32_t placement) const
    {
        return placement < placementBlocks.size() ? placementBlocks[placement].impulseSet.get() : nullptr;
    }
    // The size and count fields of the fixed block and of the placement records made to
    // agree with the blocks the image holds.
    void SyncSizes();
};
