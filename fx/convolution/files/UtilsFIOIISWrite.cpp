// Writing an image as an IIS file.
#include <cstdio>

#include "fx/convolution/files/IisFileIo.h"
#include "fx/convolution/files/UtilsFIOIIS.h"

namespace {
constexpr int kOk = 0;
constexpr int kWriteFault = 29;
constexpr int kInvalidParameter = 87;

// Whether every block the file will hold is there: every impulse set has a slot per
// microphone and every microphone with data holds its samples.
bool IsComplete(const _tagIISFile_& file)
{
    // The version also selects how EncryptDataBuff2Dest scrambles the samples, so an image with
    // any other version is refused before a byte is written.
    if (file.fix.version != kIisVersionScrambled && file.fix.version != kIisVersionPlain)
        return false;
    if (file.placementBlocks.size() > file.placements.size())
        return false;
    for (const tIisPlacementBlocks& blocks : file.placementBlocks) {
        // A placement without an impulse set is complete; the save writes its record and its other
        // blocks only.
        if (!blocks.impulseSet)
            continue;
        // The slot records are written back to back, one per microphone, so their number has to
        // agree with the microphone positions written earlier.
        if (blocks.impulseSet->mics.size() != file.micPositions.size())
            return false;
        // The slot record announces dataBytes while the write uses the buffer's own size; a
        // difference would shift everything that follows in the file.
        for (const tIisMicSlot& slot : blocks.impulseSet->mics)
            if (slot.samples.size() != slot.attribs.dataBytes)
                return false;
    }
    return true;
}
} // namespace

// Bad arguments return before the writer exists, so the target path is not touched. After that the
// blocks go out in one fixed sequence, and nothing is final until Commit succeeds.
int CUtilsFIOIIS::SaveToIISFileNoProgress(const char* path, _tagIISFile_& file, PFN_IIS_PROGRESS progress,
                                          void* context, bool consume) const
{
    ReportIisProgress(progress, context, 1, "Opening File");
    if (path == nullptr || *path == 0 || !IsComplete(file))
        return kInvalidParameter;
    // This has to come before the first write, because the fixed block and the placement records
    // are written just as they stand in the image. It works on the caller's image, not on a copy.
    file.SyncSizes();

    CReplacingFileWriter out(path);
    ReportIisProgress(progress, context, 2, "Writing Fixed Information");
    out.Write(&file.fix, sizeof(file.fix));
    // The array order is the order in the file. No length is written beside a block, and an empty
    // one adds no bytes but still reports its step.
    const struct
    {
        const char* text;
        const void* data;
        size_t size;
    } blocks[] = {
        {"Writing OrigFileNames Information", file.origFileNames.data(), file.origFileNames.size()},
        {"Writing GuidHistory Information", file.guidHistory.data(), file.guidHistory.size()},
        {"Writing HelpFile Information", file.helpFile.data(), file.helpFile.size()},
        {"Writing Placement Grid Image Information", file.plcGridImage.data(), file.plcGridImage.size()},
        {"Writing Placement Background Image Information", file.plcBkgndImage.data(),
         file.plcBkgndImage.size()},
        {"Writing Image Information", file.presetImage.data(), file.presetImage.size()},
        {"Writing MicPlacement Information", file.micPositions.data(),
         file.micPositions.size() * sizeof(tIisMicPosition)},
        {"Writing MicGroup Information", file.micGroups.data(), file.micGroups.size() * sizeof(tIisMicGroup)},
    };
    for (const auto& block : blocks) {
        ReportIisProgress(progress, context, 4, block.text);
        out.Write(block.data, block.size);
    }

    const uint32_t count = file.PlacementCount();
    std::vector<uint8_t> scratch;
    for (uint32_t p = 0; p < count; ++p) {
        char text[64];
        snprintf(text, sizeof(text), "Writing Placement Impulse %u of %u", p + 1, count);
        // Placements share the range from 8 up to below 98: with 4 placements the last one (p = 3)
        // reports 8 + 270 / 4 = 75. The 90ull keeps the product in 64 bits.
        ReportIisProgress(progress, context, int(8 + 90ull * p / (count ? count : 1)), text);
        const tIisPlacementBlocks& extras = file.placementBlocks[p];
        out.Write(&file.placements[p], sizeof(tIisPlacement));
        if (const _tagIIS_ImpulseSet* set = extras.impulseSet.get()) {
            // Samples are stored scrambled: the slots say so, and plain buffers are
            // scrambled into a scratch copy, never in the caller's image.
            out.Write(&set->header, sizeof(set->header));
            // All slot records come first and the samples follow in a second pass, in the same
            // microphone order. An empty slot keeps its scramble state.
            for (const tIisMicSlot& slot : set->mics) {
                tIisMicSlotRecord record = {slot.attribs, 0};
                if (slot.attribs.dataBytes != 0)
                    record.attribs.scramble = kMicStateScrambled;
                out.Write(&record, sizeof(record));
            }
            for (const tIisMicSlot& slot : set->mics) {
                if (slot.attribs.dataBytes == 0)
                    continue;
                // Samples that are already scrambled are written as they are; only plain ones pass
                // through the scratch buffer.
                if (NormaliseMicState(slot.attribs.scramble) == kMicStateScrambled) {
                    out.Write(slot.samples.data(), slot.samples.size());
                    continue;
                }
                scratch.resize(slot.samples.size());
                EncryptDataBuff2Dest(slot.samples.data(), scratch.data(), uint32_t(scratch.size()), 1,
                                     file.fix.version);
                out.Write(scratch.data(), scratch.size());
            }
        }
        for (const tIisBlock* block : {&extras.impulseBmp, &extras.impulseIcons, &extras.impulseLabels,
                                       &extras.micIconSizes, &extras.micIconFormat, &extras.origFileNames})
            out.Write(block->data(), block->size());
    }
    // The single writes are not checked one by one; the answer of Commit decides between success
    // and 29.
    if (!out.Commit())
        return kWriteFault;
    ReportIisProgress(progress, context, 100, "EndOfFile");
    // The image is given up only after a successful commit, so a caller still has it when the save
    // fails.
    if (consume)
        CleanupIIS(file);
    return kOk;
}
