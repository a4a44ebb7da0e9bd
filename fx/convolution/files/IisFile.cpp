/*
 * Brings the stored sizes and counts of an impulse set back in line with the blocks held in
 * memory. A block that has been changed is not reflected in those fields until this has run.
 */
#include "fx/convolution/files/IisFile.h"

void _tagIISFile_::SyncSizes()
{
    fix.size = kIisFixedSize;
    fix.origFileNamesSize = uint32_t(origFileNames.size());
    fix.guidHistorySize = uint32_t(guidHistory.size());
    fix.helpFileSize = uint32_t(helpFile.size());
    fix.presetImageSize = uint32_t(presetImage.size());
    fix.plcBkgndImageSize = uint32_t(plcBkgndImage.size());
    fix.plcGridImageSize = uint32_t(plcGridImage.size());
    fix.micCount = uint32_t(micPositions.size());
    fix.micGroupCount = uint32_t(micGroups.size());
    fix.placementCount = uint32_t(placements.size());
    // Growing adds entries with empty blocks and no impulse set, so the loop can index both
    // vectors by i.
    placementBlocks.resize(placements.size());
    for (size_t i = 0; i < placements.size(); ++i) {
        tIisPlacement& record = placements[i];
        const tIisPlacementBlocks& blocks = placementBlocks[i];
        // Two microphones give 48 + 32 x 2 = 112; the samples themselves are not counted.
        record.impulseSetSize = blocks.impulseSet ? blocks.impulseSet->StoredSize() : 0;
        record.impulseBmpSize = uint32_t(blocks.impulseBmp.size());
        record.impulseIconsSize = uint32_t(blocks.impulseIcons.size());
        record.impulseLabelsSize = uint32_t(blocks.impulseLabels.size());
        record.micIconSizesSize = uint32_t(blocks.micIconSizes.size());
        record.micIconFormatSize = uint32_t(blocks.micIconFormat.size());
        record.origFileNamesSize = uint32_t(blocks.origFileNames.size());
    }
}
