/*
 * Moves impulse sets between an instrument file and the in-memory IIS image. Access-layer
 * operations share one command block, whose access pointer tells whether a file is open, so
 * opening comes before listing or reading. Reading fetches the parts of a set by its list slot and
 * rebuilds an image from them; the two conversions themselves need no open file. Header items
 * carry a length but no tag, so both conversions must walk them in the same order, and a change to
 * one needs the same change in the other.
 */
#include "fx/convolution/files/UtilsFIOVXAIIS.h"

#include <windows.h>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "fx/convolution/files/UtilsFIOIIS.h"
#include "utils/MessageBox.h"

namespace {
constexpr int kVxaIisOk = 0;
constexpr int kMissing = 2;
constexpr int kVxaIisBad = 13;
constexpr int kUnreadable = 18;

// The block keeps its access pointer from one command to the next; only the command number is
// replaced here. The last argument also serves as the place for a result, as when a set's parts
// are read.
int Command(VxaAccessCommandBlock& block, uint32_t command, const void* arg = nullptr, intptr_t flags = 0,
            void* length = nullptr)
{
    block.command = command;
    return VxaAccessCommand(&block, arg, flags, length);
}

void NeedsOpenFile(const char* operation)
{
    char text[160];
    snprintf(text, sizeof(text), "%s() requires a prior call to VxaAccess_FileOpen()", operation);
    ShowMessageBox(text, "Error", MB_OK);
}

// Writes items of the set header: a u32 count and the bytes.
class CItemWriter
{
public:
    // An empty item still writes its four count bytes, which keeps the reader in step, and its
    // data pointer may be null. A 3-byte item takes 7 bytes in the header.
    void Item(const void* data, size_t size)
    {
        const uint32_t count = uint32_t(size);
        const uint8_t* c = reinterpret_cast<const uint8_t*>(&count);
        m_bytes.insert(m_bytes.end(), c, c + 4);
        const uint8_t* d = static_cast<const uint8_t*>(data);
        if (size != 0)
            m_bytes.insert(m_bytes.end(), d, d + size);
    }
    void Item(const tIisBlock& block) { Item(block.data(), block.size()); }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads items of the set header. An item is taken only when its count is the one
// expected; otherwise the position stays for the next expected item.
class CItemReader
{
public:
    explicit CItemReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    // On a refusal neither the destination nor the position changes, so the caller can go on to
    // try the same item as something else.
    bool Take(void* destination, uint64_t expected)
    {
        uint32_t count;
        // The position never passes the end, so this subtraction cannot wrap.
        if (m_bytes.size() - m_pos < 4)
            return false;
        memcpy(&count, m_bytes.data() + m_pos, 4);
        // Comparing with what is left avoids an overflowing sum: with 10 bytes left, 4 go to the
        // count, so a count of 6 fits and 7 is refused.
        if (count != expected || count > m_bytes.size() - m_pos - 4)
            return false;
        if (count != 0)
            memcpy(destination, m_bytes.data() + m_pos + 4, count);
        m_pos += 4 + size_t(count);
        return true;
    }
    bool TakeBlock(tIisBlock& block, uint64_t expected)
    {
        // The expected size comes from stored data, so the allocation is capped at the header's
        // length. An expected size of 4000000000 with a 500-byte header allocates 500 bytes, then
        // fails the size comparison without touching the caller's block.
        tIisBlock bytes(static_cast<size_t>(std::min<uint64_t>(expected, m_bytes.size())));
        if (bytes.size() != expected || !Take(bytes.data(), expected))
            return false;
        block.swap(bytes);
        return true;
    }
    // A block of any size (for the parts whose sizes the image does not fix).
    uint64_t PeekCount() const
    {
        // Fewer than four remaining bytes give 0, the same answer as an empty item; the Take that
        // follows tells them apart.
        uint32_t count = 0;
        if (m_bytes.size() - m_pos >= 4)
            memcpy(&count, m_bytes.data() + m_pos, 4);
        return count;
    }

private:
    // Held by reference, so the header bytes must outlive the reader.
    const std::vector<uint8_t>& m_bytes;
    size_t m_pos = 0;
};
} // namespace

CUtilsFIOVXAIIS::~CUtilsFIOVXAIIS()
{
    if (m_block.access)
        Command(m_block, 2);
}

// The path is checked before the current file is released, so a missing file leaves an earlier one
// open. The result is the answer of command 91, which reads the data objects.
int CUtilsFIOVXAIIS::VxaAccess_OpenFile(const char* path)
{
    if (path == nullptr || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        char text[400];
        snprintf(text, sizeof(text), "<%s>\r\nis not a valid Vxa File Path", path ? path : "NullFile");
        ShowMessageBox(text, "Error", MB_OK);
        return kMissing;
    }
    if (m_block.access)
        Command(m_block, 2);
    Command(m_block, 1, path);
    const int result = Command(m_block, 91);
    // A file whose data objects could not be read is not kept open, so IsOpen does not report it
    // as usable.
    if (result != kVxaIisOk)
        Command(m_block, 2);
    return result;
}

// Absent list entries are skipped but still use up a slot. With slots present, absent, present and
// the last marked current, the result is 2, *current is 1 and the indexes are 0 and 2. Without an
// open file the result is 0 and the outputs keep their old contents.
int CUtilsFIOVXAIIS::VxaAccess_GetIIPCount(const InstrEffectEntry* instrument, int* current,
                                           std::vector<std::string>* names, std::vector<int>* indexes)
{
    if (!IsOpen()) {
        NeedsOpenFile("VxaAccess_GetIIPCount");
        return 0;
    }
    std::vector<tImpulseSetListRecord> list;
    // The address of the list travels in the integer argument; the access layer fills the vector
    // through it.
    Command(m_block, 95, instrument, reinterpret_cast<intptr_t>(&list));
    if (current)
        *current = 0;
    if (names)
        names->clear();
    if (indexes)
        indexes->clear();
    int count = 0;
    bool currentFound = false;
    for (size_t slot = 0; slot < list.size(); ++slot) {
        const tImpulseSetListRecord& r = list[slot];
        if (r.present == 0)
            continue;
        if (r.current != 0 && !currentFound && current) {
            *current = count;
            currentFound = true;
        }
        // The length limit covers a name stored without a terminator.
        if (names)
            names->push_back(std::string(r.name, strnlen(r.name, 259)));
        if (indexes)
            indexes->push_back(int(slot));
        ++count;
    }
    return count;
}

// The set is built in a local object and moved out at the end, so presetData is unchanged on every
// failure. The conversion's own code 13 is reported as 18 here.
int CUtilsFIOVXAIIS::VxaAccess_GetIIPFromVxa(const InstrEffectEntry* instrument, int rawIndex,
                                             tVxaPresetData& presetData)
{
    if (!IsOpen()) {
        NeedsOpenFile("VxaAccess_GetIIPFromVxa");
        return kVxaIisBad;
    }
    if (instrument == nullptr)
        return kVxaIisBad;
    tImpulseSetParts parts;
    if (rawIndex < 0 || Command(m_block, 97, instrument, rawIndex, &parts) != kVxaIisOk)
        return kUnreadable;
    tVxaPresetData data;
    if (ConvertDataObj2IIS(parts, data.file, data.presets, &data.presetCount, &data.presetSize) != kVxaIisOk)
        return kUnreadable;
    presetData = std::move(data);
    return kVxaIisOk;
}

void CUtilsFIOVXAIIS::VxaAccess_CloseFile()
{
    if (!IsOpen()) {
        NeedsOpenFile("VxaAccess_CloseFile");
        return;
    }
    // Command 92 needs to go out while the access is still held; command 2 then gives it up.
    Command(m_block, 92);
    Command(m_block, 2);
}

InstrEffectEntry* CUtilsFIOVXAIIS::AllocCopyInstrEffect(const InstrEffectEntry* record)
{
    // The caller owns the copy and hands it back through FreeInstrEffect, which keeps new and
    // delete in the same library. Null gives null, and freeing null does nothing.
    return record ? new InstrEffectEntry(*record) : nullptr;
}

void CUtilsFIOVXAIIS::FreeInstrEffect(InstrEffectEntry* copy)
{
    delete copy;
}

// Checks the placement and its samples, writes the header items, then fills the separate parts.
// The image is const, so its recorded sizes are used as they stand and must already match the
// blocks: ConvertDataObj2IIS compares each item with them.
int CUtilsFIOVXAIIS::ConvertIIS2DataObj(const _tagIISFile_& file, uint32_t placement, const uint8_t* presets,
                                        uint32_t presetCount, uint32_t presetSize,
                                        tImpulseSetParts& parts) const
{
    const _tagIIS_ImpulseSet* set = file.ImpulseSet(placement);
    if (placement >= file.placements.size() || placement >= file.placementBlocks.size() ||
        file.micPositions.size() != file.fix.micCount)
        return kVxaIisBad;
    if (set)
        for (const tIisMicSlot& slot : set->mics)
            if (slot.samples.size() != slot.attribs.dataBytes)
                return kVxaIisBad;
    CUtilsFIOIIS utils;
    // micData has a place for each of kSetMaxMics microphones. One microphone more and all samples
    // go into the header instead, not just those that exceed the limit.
    const bool separate = file.micPositions.size() <= size_t(kSetMaxMics);
    const tIisPlacementBlocks& blocks = file.placementBlocks[placement];
    tImpulseSetParts out;

    // The count of 1 is set in a copy, since the stored set holds one placement whatever the image
    // holds.
    _tagIIS_InfoFix fix = file.fix;
    fix.placementCount = 1;
    CItemWriter header;
    header.Item(&fix, sizeof(fix));
    header.Item(file.origFileNames);
    header.Item(file.guidHistory);
    header.Item(file.micPositions.data(), file.micPositions.size() * sizeof(tIisMicPosition));
    header.Item(file.micGroups.data(), file.micGroups.size() * sizeof(tIisMicGroup));
    header.Item(&file.placements[placement], sizeof(tIisPlacement));
    if (set) {
        // The stored impulse set says every microphone with data is scrambled; the
        // samples are scrambled into copies, never in the caller's image.
        std::vector<uint8_t> block(set->StoredSize(), 0);
        // The item is laid out as the set header followed by fixed-size slot records;
        // ConvertDataObj2IIS uses the same offsets to read them.
        memcpy(block.data(), &set->header, sizeof(set->header));
        std::vector<tIisBlock> scrambled(set->mics.size());
        for (size_t m = 0; m < set->mics.size(); ++m) {
            tIisMicSlotRecord record = {set->mics[m].attribs, 0};
            const tIisBlock& samples = set->mics[m].samples;
            if (record.attribs.dataBytes != 0) {
                scrambled[m].resize(samples.size());
                if (NormaliseMicState(record.attribs.scramble) == kMicStateScrambled)
                    scrambled[m] = samples;
                else
                    utils.EncryptDataBuff2Dest(samples.data(), scrambled[m].data(), uint32_t(samples.size()),
                                               1, file.fix.version);
                record.attribs.scramble = kMicStateScrambled;
            }
            memcpy(block.data() + kIisImpulseHeaderSize + m * kIisMicSlotSize, &record, sizeof(record));
        }
        header.Item(block.data(), block.size());
        // Samples wait for a second pass because the impulse-set item, which gives their sizes,
        // has to precede them. Empty microphones add no item.
        for (size_t m = 0; m < set->mics.size(); ++m) {
            if (set->mics[m].attribs.dataBytes == 0)
                continue;
            if (separate)
                out.micData[m] = std::move(scrambled[m]);
            else
                header.Item(scrambled[m]);
        }
    } else
        header.Item(nullptr, 0);
    // The impulse bitmap is absent from this list because it travels as picture 3. The order must
    // match the last TakeBlock calls of ConvertDataObj2IIS.
    for (const tIisBlock* b : {&blocks.impulseIcons, &blocks.impulseLabels, &blocks.micIconSizes,
                               &blocks.micIconFormat, &blocks.origFileNames})
        header.Item(*b);
    out.header = std::move(header.Bytes());
    out.pictures[0] = file.presetImage;
    out.pictures[1] = file.plcBkgndImage;
    out.pictures[2] = file.plcGridImage;
    out.pictures[3] = blocks.impulseBmp;
    out.help = file.helpFile;
    // Cuts the joined presets into equal pieces: with a size of 100, piece 2 is bytes 200 to 299.
    // At most kSetMaxExtraPieces pieces are made, and the buffer must hold presetSize bytes for
    // each.
    if (presets != nullptr)
        for (uint32_t k = 0; k < presetCount && k < uint32_t(kSetMaxExtraPieces); ++k)
            out.extra.emplace_back(presets + size_t(k) * presetSize, presets + size_t(k + 1) * presetSize);
    parts = std::move(out);
    return kVxaIisOk;
}

// Reads the header from front to back, using sizes from the fixed block and the placement record
// to recognise each item. The outputs are written only after the last check.
int CUtilsFIOVXAIIS::ConvertDataObj2IIS(const tImpulseSetParts& parts, std::unique_ptr<_tagIISFile_>& file,
                                        std::vector<uint8_t>& presets, uint32_t* presetCount,
                                        uint32_t* presetSize) const
{
    auto image = std::make_unique<_tagIISFile_>();
    CItemReader in(parts.header);
    if (!in.Take(&image->fix, sizeof(image->fix)))
        return kVxaIisBad;
    // The answer is not needed: a block whose count differs stays empty and the reader does not
    // move.
    in.TakeBlock(image->origFileNames, image->fix.origFileNamesSize);
    in.TakeBlock(image->guidHistory, image->fix.guidHistorySize);
    // Microphone positions and groups: any whole number of records.
    const uint64_t micBytes = in.PeekCount();
    // Peeking first lets the array be sized before Take copies into it. With no microphones the
    // count 0 still matches, and Take steps over the empty item.
    if (micBytes % kIisMicPositionSize == 0 && micBytes / kIisMicPositionSize == image->fix.micCount) {
        image->micPositions.resize(size_t(micBytes / kIisMicPositionSize));
        in.Take(image->micPositions.data(), micBytes);
    }
    const uint64_t groupBytes = in.PeekCount();
    // Missing groups leave the list empty and the rebuild continues, whereas missing microphone
    // positions end it just below.
    if (groupBytes % kIisMicGroupSize == 0 && groupBytes / kIisMicGroupSize == image->fix.micGroupCount) {
        image->micGroups.resize(size_t(groupBytes / kIisMicGroupSize));
        in.Take(image->micGroups.data(), groupBytes);
    }
    if (image->micPositions.size() != image->fix.micCount)
        return kVxaIisBad;
    tIisPlacement record;
    if (!in.Take(&record, sizeof(record)))
        return kVxaIisBad;
    image->placements.push_back(record);
    image->placementBlocks.resize(1);
    tIisPlacementBlocks& blocks = image->placementBlocks[0];
    const uint32_t micCount = image->fix.micCount;
    if (record.impulseSetSize != 0) {
        // The 64-bit product cannot wrap for a large microphone count. Once the size agrees, every
        // slot offset used below lies inside the block.
        if (record.impulseSetSize != kIisImpulseHeaderSize + uint64_t(kIisMicSlotSize) * micCount)
            return kVxaIisBad;
        tIisBlock block;
        if (!in.TakeBlock(block, record.impulseSetSize))
            return kVxaIisBad;
        auto set = std::make_unique<_tagIIS_ImpulseSet>();
        memcpy(&set->header, block.data(), sizeof(set->header));
        set->mics.resize(micCount);
        for (uint32_t m = 0; m < micCount; ++m) {
            tIisMicSlotRecord slot;
            memcpy(&slot, block.data() + kIisImpulseHeaderSize + m * kIisMicSlotSize, sizeof(slot));
            tIisMicSlot& mic = set->mics[m];
            mic.attribs = slot.attribs;
            const uint32_t bytes = mic.attribs.dataBytes;
            if (bytes == 0)
                continue;
            // The next header item is tried first; if its count differs, the samples come from the
            // separate part of that microphone. The index test keeps m inside micData.
            if (!in.TakeBlock(mic.samples, bytes)) {
                if (m >= uint32_t(kSetMaxMics) || parts.micData[m].size() != bytes)
                    return kVxaIisBad;
                mic.samples = parts.micData[m];
            }
        }
        // Direction 0 turns the samples back to plain, the reverse of the 1 used when writing, and
        // it runs once every buffer is filled.
        CUtilsFIOIIS().EncryptIISDataSet(*set, micCount, 0, image->fix.version);
        blocks.impulseSet = std::move(set);
    } else {
        tIisBlock none; // the empty impulse-set item
        // The writer leaves an item of count 0 for a missing set; it has to be consumed or the
        // icons would be compared with it.
        in.TakeBlock(none, 0);
    }
    in.TakeBlock(blocks.impulseIcons, record.impulseIconsSize);
    in.TakeBlock(blocks.impulseLabels, record.impulseLabelsSize);
    in.TakeBlock(blocks.micIconSizes, record.micIconSizesSize);
    in.TakeBlock(blocks.micIconFormat, record.micIconFormatSize);
    in.TakeBlock(blocks.origFileNames, record.origFileNamesSize);
    image->presetImage = parts.pictures[0];
    image->plcBkgndImage = parts.pictures[1];
    image->plcGridImage = parts.pictures[2];
    blocks.impulseBmp = parts.pictures[3];
    image->helpFile = parts.help;
    // Runs after the last block is in place, because blocks that were passed over may differ from
    // the sizes read in.
    image->SyncSizes();

    std::vector<uint8_t> joined;
    for (const std::vector<uint8_t>& piece : parts.extra)
        joined.insert(joined.end(), piece.begin(), piece.end());
    if (presetCount)
        *presetCount = uint32_t(parts.extra.size());
    // The size is taken from the first piece, so it describes all of them only when they are
    // equally long: three pieces of 100 bytes give count 3, size 100 and 300 joined bytes.
    if (presetSize)
        *presetSize = parts.extra.empty() ? 0 : uint32_t(parts.extra[0].size());
    presets.swap(joined);
    file = std::move(image);
    return kVxaIisOk;
}

// This and the five functions after it each use a temporary codec object and return its answer
// unchanged.
int CUtilsFIOVXAIIS::Convert24To16(const char* path, const char* ditherFlag)
{
    return CSampleCodecFile().Convert24To16(path, ditherFlag);
}

int CUtilsFIOVXAIIS::Convert16To24(const char* path)
{
    return CSampleCodecFile().Convert16To24(path);
}

int CUtilsFIOVXAIIS::EncodeAccelerated24(const char* path, const char* option, const char* ditherFlag)
{
    return CSampleCodecFile().EncodeAccelerated24(path, option, ditherFlag);
}

int CUtilsFIOVXAIIS::DecodeAccelerated24(const char* path)
{
    return CSampleCodecFile().DecodeAccelerated24(path);
}

int CUtilsFIOVXAIIS::EncodeAccelerated16(const char* path)
{
    return CSampleCodecFile().EncodeAccelerated16(path);
}

int CUtilsFIOVXAIIS::DecodeAccelerated16(const char* path)
{
    return CSampleCodecFile().DecodeAccelerated16(path);
}
