// Reading IIS files into an image.
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/IisFileIo.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "utils/MessageBox.h"

namespace {
constexpr int kIisReadOk = 0;
constexpr int kMissing = 2;
constexpr int kBadData = 13;

// The six variable blocks in file order, with the fixed block's size of each.
struct tVarBlock
{
    tIisBlock _tagIISFile_::*block;
    uint32_t _tagIIS_InfoFix::*size;
    const char* text;
};
// The order here is the file's order. LoadFromIISFile reads the blocks by walking this table and
// PlacementsStart adds up the same sizes, so a changed entry moves both the read position and the
// computed offset.
const tVarBlock kVarBlocks[] = {
    {&_tagIISFile_::origFileNames, &_tagIIS_InfoFix::origFileNamesSize, "Reading OrigFileNames Information"},
    {&_tagIISFile_::guidHistory, &_tagIIS_InfoFix::guidHistorySize, "Reading GuidHistory Information"},
    {&_tagIISFile_::helpFile, &_tagIIS_InfoFix::helpFileSize, "Reading HelpFile Information"},
    {&_tagIISFile_::plcGridImage, &_tagIIS_InfoFix::plcGridImageSize,
     "Reading Placement Grid Image Information"},
    {&_tagIISFile_::plcBkgndImage, &_tagIIS_InfoFix::plcBkgndImageSize,
     "Reading Placement Background Image Information"},
    {&_tagIISFile_::presetImage, &_tagIIS_InfoFix::presetImageSize,
     "Reading Preset Background Image Information"},
};

// The six blocks that follow a placement's samples, with the record's size of each.
struct tPlcBlock
{
    tIisBlock tIisPlacementBlocks::*block;
    uint32_t tIisPlacement::*size;
};
// Shared by the full load, which reads these blocks, and by AddImpulseFromIISFile, which skips
// them to reach the next placement; the order must stay that of the file.
const tPlcBlock kPlcBlocks[] = {
    {&tIisPlacementBlocks::impulseBmp, &tIisPlacement::impulseBmpSize},
    {&tIisPlacementBlocks::impulseIcons, &tIisPlacement::impulseIconsSize},
    {&tIisPlacementBlocks::impulseLabels, &tIisPlacement::impulseLabelsSize},
    {&tIisPlacementBlocks::micIconSizes, &tIisPlacement::micIconSizesSize},
    {&tIisPlacementBlocks::micIconFormat, &tIisPlacement::micIconFormatSize},
    {&tIisPlacementBlocks::origFileNames, &tIisPlacement::origFileNamesSize},
};

// Where the placements start: the fixed block as stored, the six blocks, the
// microphone and group records.
uint64_t PlacementsStart(const _tagIISFile_& file)
{
    // A stored size below the full block is where the next block begins, while a larger one counts
    // as the full block. This must match the number of bytes LoadFromIISFile takes for the fixed
    // block.
    uint64_t pos = file.fix.size < kIisFixedSize ? file.fix.size : kIisFixedSize;
    for (const tVarBlock& v : kVarBlocks)
        pos += file.fix.*v.size;
    // The counts are widened first because a 32-bit count times a record size can exceed 32 bits.
    return pos + uint64_t(file.fix.micCount) * kIisMicPositionSize +
           uint64_t(file.fix.micGroupCount) * kIisMicGroupSize;
}

// Reads the impulse-set block of a placement (its size already checked).
bool ReadImpulseSet(CBoundedFileReader& in, uint32_t micCount, _tagIIS_ImpulseSet& set)
{
    // The set's header comes first, then one record per microphone. The samples follow after the
    // last record, so they are left to the caller.
    if (!in.Read(&set.header, sizeof(set.header)))
        return false;
    set.mics.resize(micCount);
    for (tIisMicSlot& slot : set.mics) {
        tIisMicSlotRecord record;
        if (!in.Read(&record, sizeof(record)))
            return false;
        // Only the attributes are taken from the stored record; the slot's sample buffer stays
        // empty until samples are read into it.
        slot.attribs = record.attribs;
    }
    return true;
}
} // namespace

int CUtilsFIOIIS::LoadInfoFixFromIISFile(const char* path, _tagIIS_InfoFix& infoFix) const
{
    CBoundedFileReader in(path);
    if (!in.IsOpen())
        return kMissing;
    // Read into a local first, so that a file that is too short leaves the caller's record as it
    // was.
    _tagIIS_InfoFix fix;
    if (!in.Read(&fix, sizeof(fix)))
        return kBadData;
    infoFix = fix;
    return kIisReadOk;
}

// Walks the file once from front to back. Each part's size comes from a part read earlier, so the
// steps cannot change places.
int CUtilsFIOIIS::LoadFromIISFile(const char* path, _tagIISFile_& file, bool headerOnly, int placement,
                                  PFN_IIS_PROGRESS progress, void* context) const
{
    ReportIisProgress(progress, context, 1, "Opening File");
    CleanupIIS(file);
    CBoundedFileReader in(path);
    if (!in.IsOpen())
        return kMissing;

    // Everything is gathered in this local image and moved to the caller at the very end. Any
    // early return therefore leaves the caller's image as CleanupIIS left it.
    _tagIISFile_ image;
    // The first two words are the fixed block's size and the version. They are looked at before
    // the block itself is read, because they decide whether and how much to read.
    uint32_t head[2];
    if (!in.Read(head, sizeof(head)))
        return kBadData;
    if (head[1] != kIisVersionScrambled && head[1] != kIisVersionPlain) {
        uint32_t version = head[1], wanted = kIisVersionScrambled;
        char found[16], required[16];
        IISVersionToString(version, found, true);
        IISVersionToString(wanted, required, true);
        char text[400];
        snprintf(text, sizeof(text), "Cannot load %s\r\n  It is version %s\r\n  Version %s is required", path,
                 found, required);
        ShowMessageBox(text, "Error", MB_OK);
        return kMissing;
    }
    // A shorter fixed block leaves the rest of it zero; the next block follows it.
    const uint32_t fixedBytes = head[0] < kIisFixedSize ? head[0] : kIisFixedSize;
    // The size must at least cover the two words already read: a stated size of 4 is refused, 8 is
    // the smallest accepted. Seeking back to 0 puts those two words into the fixed block as well.
    if (fixedBytes < sizeof(head) || !in.SeekTo(0) || !in.Read(&image.fix, fixedBytes))
        return kBadData;
    ReportIisProgress(progress, context, 5, "Reading Fixed Information");

    for (const tVarBlock& v : kVarBlocks) {
        ReportIisProgress(progress, context, 5, v.text);
        if (!in.ReadBlock(image.*v.block, image.fix.*v.size))
            return kBadData;
    }

    // Counts are checked against the bytes left before anything is sized by them.
    const uint32_t micCount = image.fix.micCount;
    const uint32_t groupCount = image.fix.micGroupCount;
    const uint32_t placementCount = image.fix.placementCount;
    ReportIisProgress(progress, context, 8, "Reading Mic Placement Information");
    // Multiplied in 64 bits, so a huge count cannot wrap to a small product and pass the check
    // ahead of the resize.
    if (uint64_t(micCount) * kIisMicPositionSize > in.Remaining())
        return kBadData;
    image.micPositions.resize(micCount);
    if (!in.Read(image.micPositions.data(), uint64_t(micCount) * kIisMicPositionSize))
        return kBadData;
    ReportIisProgress(progress, context, 9, "Reading Mic Group Information");
    if (uint64_t(groupCount) * kIisMicGroupSize > in.Remaining())
        return kBadData;
    image.micGroups.resize(groupCount);
    if (!in.Read(image.micGroups.data(), uint64_t(groupCount) * kIisMicGroupSize))
        return kBadData;
    // A placement takes at least its record, so this bounds the count before the resize. The
    // variable parts of each placement are checked one by one as they are reached.
    if (uint64_t(placementCount) * kIisPlacementSize > in.Remaining())
        return kBadData;
    // Both lists get the same length because one index addresses a placement's record and its
    // blocks; AddImpulseFromIISFile refuses an image where they differ.
    image.placements.resize(placementCount);
    image.placementBlocks.resize(placementCount);

    // With 3 microphones a set block is the header plus three slot records. The samples are not
    // part of this size.
    const uint64_t expectedSetSize = kIisImpulseHeaderSize + uint64_t(kIisMicSlotSize) * micCount;
    // Marks the placements whose samples were read, so that the pass at the end unscrambles just
    // those.
    std::vector<bool> loaded(placementCount, false);
    for (uint32_t p = 0; p < placementCount; ++p) {
        char text[64];
        snprintf(text, sizeof(text), "Reading Placement Impulse %u of %u", p + 1, placementCount);
        // Placements share the range from 10 up to 95: with four of them the values are 10, 31, 52
        // and 73.
        ReportIisProgress(progress, context, int(10 + 85ull * p / placementCount), text);
        tIisPlacement& record = image.placements[p];
        tIisPlacementBlocks& blocks = image.placementBlocks[p];
        if (!in.Read(&record, sizeof(record)))
            return kBadData;
        // A size of 0 means the placement has no impulse set. The pointer stays null, and the six
        // blocks below are still read.
        if (record.impulseSetSize != 0) {
            // A set block of any other size would put the slots out of step with the
            // microphones.
            if (record.impulseSetSize != expectedSetSize)
                return kBadData;
            blocks.impulseSet = std::make_unique<_tagIIS_ImpulseSet>();
            if (!ReadImpulseSet(in, micCount, *blocks.impulseSet))
                return kBadData;
            // A placement number that matches no index loads like headers only: every sample is
            // skipped and no error is given.
            const bool wanted = !headerOnly && (placement == -1 || uint32_t(placement) == p);
            for (tIisMicSlot& slot : blocks.impulseSet->mics) {
                const uint32_t bytes = slot.attribs.dataBytes;
                if (bytes == 0)
                    continue;
                // Unwanted samples must still be stepped over, since the next microphone's samples
                // or the placement's blocks begin right after them.
                if (wanted ? !in.ReadBlock(slot.samples, bytes) : !in.Skip(bytes))
                    return kBadData;
                loaded[p] = loaded[p] || wanted;
            }
        }
        for (const tPlcBlock& b : kPlcBlocks)
            if (!in.ReadBlock(blocks.*b.block, record.*b.size))
                return kBadData;
    }

    // Runs once the whole file has been read. A mark is set only inside the branch that creates
    // the set, so the pointer is not null here.
    for (uint32_t p = 0; p < placementCount; ++p)
        if (loaded[p])
            EncryptIISDataSet(*image.placementBlocks[p].impulseSet, micCount, 0, image.fix.version);
    ReportIisProgress(progress, context, 100, "EndOfFile");
    file = std::move(image);
    return kIisReadOk;
}

// Needs the image as a headers-only load left it: the stored sizes and attributes are used to find
// the samples in the file again.
int CUtilsFIOIIS::AddImpulseFromIISFile(const char* path, _tagIISFile_& file, int placement) const
{
    const uint32_t count = file.PlacementCount();
    if (file.placementBlocks.size() != count || file.placements.size() != count)
        return kBadData;
    if (placement != -1 && (placement < 0 || uint32_t(placement) >= count))
        return kBadData;
    // The file is not opened when no chosen placement lacks samples. Placements without a set or
    // without microphones do not count as lacking any.
    bool done = true;
    for (uint32_t p = 0; p < count; ++p) {
        const _tagIIS_ImpulseSet* set = file.ImpulseSet(p);
        if ((placement == -1 || uint32_t(placement) == p) && set != nullptr && !set->mics.empty() &&
            !set->HasSamples())
            done = false;
    }
    if (done)
        return kIisReadOk;

    CBoundedFileReader in(path);
    if (!in.IsOpen())
        return kMissing;
    // The offset comes from the image's fixed block, not from the file. If the file has changed,
    // the comparison of the placement records below is what notices it.
    if (!in.SeekTo(PlacementsStart(file)))
        return kBadData;

    // The samples are gathered apart and given to the image only when every read
    // succeeded, so a file that changed since the headers were read adds nothing.
    std::vector<std::vector<tIisBlock>> gathered(count);
    for (uint32_t p = 0; p < count; ++p) {
        const tIisPlacement& record = file.placements[p];
        tIisPlacement stored;
        // The skips and reads that follow use sizes from the image, so the stored record has to
        // agree with it byte for byte.
        if (!in.Read(&stored, sizeof(stored)) || !SameStoredBytes(&stored, &record, sizeof(stored)))
            return kBadData;
        // The header and the slot records are already in the image; this lands on the first
        // microphone's samples.
        if (!in.Skip(record.impulseSetSize))
            return kBadData;
        const bool wanted = placement == -1 || uint32_t(placement) == p;
        const _tagIIS_ImpulseSet* set = file.ImpulseSet(p);
        // Without the set's attributes the length of its samples is unknown, so the position of
        // the next block could not be found.
        if (record.impulseSetSize != 0 && set == nullptr)
            return kBadData;
        if (set != nullptr) {
            gathered[p].resize(set->mics.size());
            for (size_t m = 0; m < set->mics.size(); ++m) {
                const tIisMicSlot& slot = set->mics[m];
                const uint32_t bytes = slot.attribs.dataBytes;
                // A slot that already holds samples is skipped in the file and keeps what it has.
                const bool read = wanted && bytes != 0 && slot.samples.empty();
                if (read ? !in.ReadBlock(gathered[p][m], bytes) : !in.Skip(bytes))
                    return kBadData;
            }
        }
        // For a single placement nothing beyond its samples is needed, so its blocks and the later
        // placements stay unread.
        if (wanted && placement != -1)
            break;
        for (const tPlcBlock& b : kPlcBlocks)
            if (!in.Skip(record.*b.size))
                return kBadData;
    }

    // From here on nothing can fail. Placements that were not reached have an empty list and pass
    // through untouched.
    for (uint32_t p = 0; p < count; ++p) {
        _tagIIS_ImpulseSet* set = file.ImpulseSet(p);
        bool received = false;
        for (size_t m = 0; m < gathered[p].size(); ++m)
            if (!gathered[p][m].empty()) {
                // Only slots that were empty received a buffer, so the swap hands it over without
                // a copy and drops nothing.
                set->mics[m].samples.swap(gathered[p][m]);
                received = true;
            }
        // The samples arrive as stored in the file, so a set that received any is unscrambled with
        // the version from the image's fixed block.
        if (received)
            EncryptIISDataSet(*set, file.MicCount(), 0, file.fix.version);
    }
    return kIisReadOk;
}
