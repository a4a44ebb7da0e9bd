// The impulse-map file layer's impulse-set blocks built from a placement of the current
// set or from the files the engine's render leaves in a folder.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <objbase.h>

#include "fx/convolution/files/IisFileIo.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "utils/MessageBox.h"

namespace {
// The name takes bytes 32 to 47 of the header, and the last of them is kept as the terminator.
constexpr size_t kNameOffset = 32; // of the 16 name characters in the impulse-set header
constexpr size_t kNameChars = 16;
constexpr uint32_t kImpulseNameId = 0x2020000;
// The limit includes the leading header when there is one: with 88 bytes skipped, at most 524288 -
// 88 = 524200 bytes of samples are read.
constexpr uint64_t kRenderedBytesMax = 524288; // bytes of one rendered channel read
constexpr uint64_t kRenderedHeaderBytes = 88;
constexpr int kRenderedChannels = 7;
// This is a byte offset from the start of the fixed block, and the GUID is copied there with
// memcpy, so it must be changed together with the layout of _tagIIS_InfoFix.
constexpr size_t kGuidOffset = 4412; // of the set's GUID in the fixed block
constexpr uint32_t kHelpFileId = 0x10000;
constexpr uint32_t kPresetImageId = 0x1010000;
constexpr uint32_t kGridImageId = 0x1020000;
constexpr uint32_t kBackgroundImageId = 0x1030000;
constexpr uint32_t kPlacementPictureId = 0x2010000;
constexpr uint32_t kPlacementRecordTag = 0x1000000;

// Microphones of a rendered set that has more of them than its source: polar, 50 units
// from the centre.
struct tDefaultMic
{
    // Goes into the first coordinate value; the second one gets the 50 units, and the record's
    // isXY stays as initialised.
    float angle;
    int32_t group;
    const char* shortLabel;
    const char* label;
};
// Rows are picked by the microphone's position in the new set, not by the number in the channel's
// file name. There must be at least kRenderedChannels rows, because a rendered set can have that
// many microphones.
const tDefaultMic kDefaultMics[kRenderedChannels] = {
    {135.0f, 0, "LF", "LFront"}, {45.0f, 0, "RF", "RFront"},      {180.0f, 1, "LW", "LWide"},
    {0.0f, 1, "RW", "RWide"},    {-135.0f, 2, "LS", "LSurround"}, {-45.0f, 2, "RS", "RSurround"},
    {90.0f, 3, "C", "Center"},
};

// The folder comes without a trailing backslash: channel 2 of folder "out" gives "out\enc2.pcm".
std::string ChannelPath(const std::string& folder, int k)
{
    char name[32];
    snprintf(name, sizeof(name), "\\enc%d.pcm", k);
    return folder + name;
}

void ShowCannotCreate(const char* path)
{
    char text[MAX_PATH + 48];
    // snprintf cuts a path that is too long for the buffer, and a null path is shown as an empty
    // one.
    snprintf(text, sizeof(text), "Unable to create file:\r\n   %s", path ? path : "");
    ShowMessageBox(text, "Error", MB_OK);
}

// The text cut to `max` characters into a zero-filled field of `width` bytes (always
// terminated).
void CopyText(char* destination, size_t width, const std::string& text, size_t max)
{
    memset(destination, 0, width);
    // string::copy writes no terminator, so the zero fill supplies it; the width - 1 limit keeps
    // the last byte zero even if `max` is larger than the field. With max 2, "LFront" is stored as
    // "LF".
    text.copy(destination, std::min({text.size(), max, width - 1}));
}

// A set position as stored: three values, three whole numbers (truncated) and the form.
void StorePosition(tIisCoords& out, const tMapsCoord& position)
{
    for (int k = 0; k < 3; ++k) {
        out.value[k] = position.value[k];
        // Elements 3 to 5 of the position hold the whole numbers as floating point. The cast cuts
        // towards zero, so 3.9 becomes 3 and -3.9 becomes -3.
        out.whole[k] = int32_t(position.value[3 + k]);
    }
    out.isXY = position.form == kCoordXY ? 1 : 0;
}

// A name of fewer than 15 printable characters becomes "Src<n> Impulse".
void CheckImpulseName(tIisImpulseHeader& header, int placement)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&header);
    uint8_t* name = bytes + kNameOffset;
    // The sixteenth byte is forced to zero before the test, so the 15 characters before it are
    // what counts. A short name padded with zeros fails, because zero is below 32: "Hall" in
    // placement 0 is replaced by "Src1 Impulse". The same name padded with spaces is kept.
    name[kNameChars - 1] = 0;
    const bool printable =
        std::all_of(name, name + kNameChars - 1, [](uint8_t c) { return c >= 32 && c <= 126; });
    if (printable)
        return;
    char text[kNameChars + 16];
    snprintf(text, sizeof(text), "Src%d Impulse", placement + 1);
    memset(name, 0, kNameChars);
    // At most 15 characters are copied, which leaves the cleared last byte as terminator however
    // large the placement number is.
    memcpy(name, text, std::min(strlen(text), kNameChars - 1));
}

uint32_t ImpulseId(int placement, int mic)
{
    // The placement goes in bits 8 to 15 and the microphone in bits 0 to 7: placement 1,
    // microphone 2 gives 0x2020102. Both are masked to eight bits so that a larger number can't
    // spill into the type bits above; ids are distinct for numbers up to 255.
    return kImpulseNameId | (uint32_t(placement) & 0xFF) << 8 | (uint32_t(mic) & 0xFF);
}

// A slot of the block with the header's rate, order and padded length; `samples` as read.
tIisMicSlot MakeSlot(const tIisImpulseHeader& header, int placement, int mic, tIisBlock samples)
{
    // Trailing zero samples are not part of the data.
    size_t count = samples.size() / 4;
    // Walks back from the end to the last sample that isn't zero. A block of nothing but zeros
    // ends with count 0 and gives a slot without data; zeros between other samples stay.
    while (count > 0) {
        float value = 0;
        // The block is a plain byte buffer, so the float is copied out instead of being read
        // through a cast pointer.
        memcpy(&value, samples.data() + 4 * (count - 1), 4);
        if (value != 0.0f)
            break;
        --count;
    }
    // Also drops one to three stray bytes at the end, since count was rounded down to whole
    // floats.
    samples.resize(count * 4);
    uint32_t order = 0;
    // The order is the first four bytes of the header; the slot keeps its low 16 bits.
    memcpy(&order, &header, 4);
    tIisMicSlot slot;
    slot.attribs.size = sizeof(_tagMicFaderAttribs);
    slot.attribs.scramble = kMicStatePlain;
    // The two lengths differ on purpose: this one is the trimmed data, the next one the full
    // length the header gives. With a header of 4096 samples and 3000 left after trimming, they
    // are 12000 and 16384 bytes.
    slot.attribs.dataBytes = uint32_t(samples.size());
    slot.attribs.paddedBytes = header.sampleCount * 4;
    slot.attribs.placementNumber = uint16_t(placement);
    slot.attribs.micNumber = uint16_t(mic);
    slot.attribs.reserved = 0;
    slot.attribs.sampleRate = uint16_t(header.sampleRate);
    slot.attribs.fftOrder = uint16_t(order);
    // Moved last, because dataBytes above is taken from the size of this block.
    slot.samples = std::move(samples);
    return slot;
}

std::unique_ptr<_tagIIS_ImpulseSet> NoBlock(uint32_t* size)
{
    // Shared way out for both builders when there are no microphones: it tells the user, sets the
    // size to 0 so the caller's record counts no impulse bytes, and returns null.
    ShowMessageBox("Unable to allocate Memory for Placement", "Error", MB_OK);
    if (size)
        *size = 0;
    return nullptr;
}
} // namespace

std::unique_ptr<_tagIIS_ImpulseSet>
CMapsFileIO_Master::BuildPlacementImpulseSet(int placement, uint32_t* size, std::vector<tNamedImpulse>* names)
{
    const int mics = m_sets.GetMicCount();
    if (mics <= 0)
        return NoBlock(size);
    auto set = std::make_unique<_tagIIS_ImpulseSet>();
    // The header has to be complete before the loop, since MakeSlot copies the rate, order and
    // padded length from it into every slot.
    m_sets.GetImpulseHeader(placement, &set->header, sizeof(set->header));
    CheckImpulseName(set->header, placement);
    for (int j = 0; j < mics; ++j) {
        const uint32_t count = m_sets.GetImpulseLength(placement, j, true);
        // Sized by the reported length and zero-filled, so a tail that the read below leaves
        // unwritten is trimmed off by MakeSlot like any other trailing zeros.
        tIisBlock samples(size_t(count) * 4, 0);
        m_sets.GetImpulseSamples(placement, j, 0, samples.data(), count);
        set->mics.push_back(MakeSlot(set->header, placement, j, std::move(samples)));
        // One name is appended per microphone, in slot order, under the id that combines placement
        // and microphone. Existing entries of the caller's list are kept.
        if (names)
            names->push_back({ImpulseId(placement, j), m_sets.GetImpulseFileName(ImpulseId(placement, j))});
    }
    // Taken after the loop, when the header and all slots are in place.
    if (size)
        *size = set->StoredSize();
    return set;
}

std::unique_ptr<_tagIIS_ImpulseSet>
CMapsFileIO_Master::BuildRenderedImpulseSet(const std::string& folder, int placement, int mics,
                                            bool withHeader, uint32_t* size,
                                            std::vector<tNamedImpulse>* names)
{
    const std::string headerPath = folder + "\\enc.pcm";
    tIisImpulseHeader header = {};
    {
        // The inner scope ends the reader's life before DeleteFileA is called further down;
        // Windows normally refuses to delete a file that is still open without delete sharing.
        CBoundedFileReader file(headerPath.c_str());
        if (!file.IsOpen()) {
            ShowMessageBox("Unable to Open Rendered Output (HDR)", "Error", MB_OK);
            return nullptr;
        }
        if (!file.Read(&header, sizeof(header))) {
            ShowMessageBox("Unable to Read Rendered Output (HDR)", "Error", MB_OK);
            return nullptr;
        }
    }
    CheckImpulseName(header, placement);
    if (mics <= 0)
        return NoBlock(size);
    // The header file is consumed only once the block is made.
    DeleteFileA(headerPath.c_str());
    auto set = std::make_unique<_tagIIS_ImpulseSet>();
    set->header = header;
    // Slots are filled without gaps: a channel whose file can't be opened is passed over and the
    // next one takes its place. With enc0 and enc2 present, they become microphones 0 and 1.
    // BuildSingleFileImpulseSet lists its channels in the same way, so its microphone records line
    // up with these slots.
    for (int k = 0; k < kRenderedChannels && int(set->mics.size()) < mics; ++k) {
        const std::string channelPath = ChannelPath(folder, k);
        tIisBlock samples;
        {
            CBoundedFileReader file(channelPath.c_str());
            if (!file.IsOpen())
                continue;
            const uint64_t skipped = withHeader ? kRenderedHeaderBytes : 0;
            // The skip is limited to what the file holds, so a file shorter than 88 bytes is
            // skipped to its end and gives an empty slot. If the skip itself fails, the channel
            // takes no slot and its file is left in the folder.
            if (withHeader && !file.Skip(std::min(file.Remaining(), skipped)))
                continue;
            // Clearing the two low bits keeps whole floats: 1002 remaining bytes are read as 1000.
            const uint64_t wanted = std::min(file.Remaining(), kRenderedBytesMax - skipped);
            // After a failed read the channel still gets a slot, just an empty one, so the
            // channels after it keep their numbers.
            if (!file.ReadBlock(samples, wanted & ~uint64_t(3)))
                samples.clear();
        }
        const int j = int(set->mics.size());
        set->mics.push_back(MakeSlot(header, placement, j, std::move(samples)));
        if (names) {
            char text[48];
            // There is no source file to name here, so a name is made from the numbers, for
            // example "RenderedImpulse_S00_M03".
            snprintf(text, sizeof(text), "RenderedImpulse_S%02d_M%02d", placement, j);
            names->push_back({ImpulseId(placement, j), text});
        }
        // Each channel file is used up once its slot exists, so any test for which channels were
        // rendered has to run before this method.
        DeleteFileA(channelPath.c_str());
    }
    // Channels that were missing leave their slots empty.
    while (int(set->mics.size()) < mics)
        set->mics.push_back(MakeSlot(header, placement, int(set->mics.size()), tIisBlock()));
    // Includes the empty slots added just above.
    if (size)
        *size = set->StoredSize();
    return set;
}

int CMapsFileIO_Master::ExportImpulseSet(const char* path, _tagIISFile_* image, PFN_IIS_PROGRESS progress,
                                         void* cookie)
{
    CUtilsFIOIIS utils;
    // The whole set is gathered in this object first; only at the end is it decided whether it
    // goes to the caller's image or to disk.
    _tagIISFile_ file;
    _tagIIS_InfoFix& fix = file.fix;
    fix.size = kIisFixedSize;
    fix.version = kIisVersionScrambled;
    const std::string name = m_sets.GetImpulseSetName();
    CopyText(fix.name, sizeof(fix.name), name, kIisNameLength - 1);
    CopyText(fix.description, sizeof(fix.description), name, kIisNameLength - 1);
    // Starts as zeros so that a defined value is stored even if CoCreateGuid fails. Every export
    // gets its own GUID.
    GUID guid = {};
    CoCreateGuid(&guid);
    memcpy(reinterpret_cast<uint8_t*>(&fix) + kGuidOffset, &guid, sizeof(guid));

    // Pictures and help, each read from the file the set hands out.
    struct tPicture
    {
        int which;
        tIisBlock* bytes;
        uint32_t* size;
        uint32_t* format;
    };
    // The order of the rows matters: picturePaths is filled in this order, and the AppendFileName
    // calls below use index 0 for the preset, 1 for the background and 2 for the grid.
    const tPicture pictures[] = {
        {kPicturePreset, &file.presetImage, &fix.presetImageSize, &fix.presetImageFormat},
        {kPictureBackground, &file.plcBkgndImage, &fix.plcBkgndImageSize, &fix.plcBkgndImageFormat},
        {kPictureGrid, &file.plcGridImage, &fix.plcGridImageSize, &fix.plcGridImageFormat},
    };
    std::string picturePaths[3];
    for (size_t k = 0; k < 3; ++k) {
        const tPicture& p = pictures[k];
        // Only the grid picture has a shown flag in the fixed block, so the other two pass null
        // for it.
        picturePaths[k] = m_sets.GetPictureFile(p.which, nullptr, nullptr,
                                                p.which == kPictureGrid ? &fix.plcGridShown : nullptr);
        *p.bytes = utils.GetFileData(picturePaths[k]);
        *p.size = uint32_t(p.bytes->size());
        *p.format = CUtilsFIOIIS::GetFmtExtn(picturePaths[k].c_str());
    }
    std::string helpPath;
    m_sets.GetHelpFile(&helpPath);
    file.helpFile = utils.GetFileData(helpPath);
    fix.helpFileSize = uint32_t(file.helpFile.size());
    fix.helpFileFormat = CUtilsFIOIIS::GetFmtExtn(helpPath.c_str());
    utils.AppendFileName(file.origFileNames, helpPath.c_str(), kHelpFileId);
    utils.AppendFileName(file.origFileNames, picturePaths[1].c_str(), kBackgroundImageId);
    utils.AppendFileName(file.origFileNames, picturePaths[2].c_str(), kGridImageId);
    utils.AppendFileName(file.origFileNames, picturePaths[0].c_str(), kPresetImageId);

    // Negative counts are raised to 0, as they would turn into huge numbers in the unsigned fields
    // below.
    const int mics = std::max(m_sets.GetMicCount(), 0);
    const int placements = std::max(m_sets.GetPlacementCount(), 0);
    const int groups = std::max(m_sets.GetGroupCount(), 0);
    fix.micCount = uint32_t(mics);
    fix.placementCount = uint32_t(placements);
    fix.micGroupCount = uint32_t(groups);
    fix.defaultPlacement = uint32_t(m_sets.GetDefaultPlacement());
    double maxXY[2] = {}, minXY[2] = {}, z[2] = {};
    // The corners are stored only if the set gives its own range, which a result of 1 tells;
    // otherwise all four values become -1.
    if (m_sets.GetRoomBounds(maxXY, minXY, z, true) == 1) {
        fix.roomRangeIsXY = 1;
        fix.roomMin[0] = float(minXY[0]);
        fix.roomMin[1] = float(minXY[1]);
        // A set's stored maximum corner is read as stored maximum + 3 x minimum - 1:
        // store what reads back as this room's corner.
        fix.roomMax[0] = float(maxXY[0] - 3.0 * minXY[0] + 1.0);
        // Worked through with minimum 10 and maximum 100: 100 - 30 + 1 = 71 is stored, and reading
        // gives 71 + 30 - 1 = 100 again.
        fix.roomMax[1] = float(maxXY[1] - 3.0 * minXY[1] + 1.0);
    } else {
        fix.roomMin[0] = fix.roomMin[1] = fix.roomMax[0] = fix.roomMax[1] = -1.0f;
    }
    fix.wetDryPresent = 1;
    fix.wetDryPercent = uint32_t(m_sets.GetWetDryPercent());

    for (int m = 0; m < mics; ++m) {
        tIisMicPosition record = {};
        // The id is the microphone's index, so the records are numbered from 0 without gaps.
        record.id = uint32_t(m);
        tMapsCoord position = {};
        m_sets.GetMicPosition(m, &position, false);
        StorePosition(record.coords, position);
        record.attribute = m_sets.GetMicAttribute(m);
        record.group = m_sets.GetMicGroup(m);
        // The limits count characters without the terminator: 2 for the short label, 10 each for
        // the label and the name. Longer texts are cut.
        CopyText(record.shortLabel, sizeof(record.shortLabel), m_sets.GetMicText(m, 0), 2);
        CopyText(record.label, sizeof(record.label), m_sets.GetMicText(m, 1), 10);
        CopyText(record.name, sizeof(record.name), m_sets.GetMicText(m, 2), 10);
        file.micPositions.push_back(record);
    }
    for (int g = 0; g < groups; ++g) {
        tIisMicGroup record = {};
        // Counted from the records built above, so the microphone loop has to run first. A group
        // that no microphone refers to gets size 0.
        record.size = uint32_t(std::count_if(file.micPositions.begin(), file.micPositions.end(),
                                             [g](const tIisMicPosition& m) { return m.group == g; }));
        CopyText(record.abbreviation, sizeof(record.abbreviation), m_sets.GetGroupText(g, 0), 2);
        // The text numbers don't follow the order of the fields: 0 is the abbreviation, 2 the
        // short name and 1 the title.
        CopyText(record.shortName, sizeof(record.shortName), m_sets.GetGroupText(g, 2), 14);
        CopyText(record.title, sizeof(record.title), m_sets.GetGroupText(g, 1), 49);
        file.micGroups.push_back(record);
    }
    for (int p = 0; p < placements; ++p) {
        tIisPlacement record = {};
        tIisPlacementBlocks blocks;
        std::vector<tNamedImpulse> names;
        // Fills the size in the record as well as the block. Without microphones the block is null
        // and the size 0.
        blocks.impulseSet = BuildPlacementImpulseSet(p, &record.impulseSetSize, &names);
        for (const tNamedImpulse& n : names)
            utils.AppendFileName(blocks.origFileNames, n.name.c_str(), n.id);
        // The same call that hands out the set's pictures takes a placement number here.
        std::string picture = m_sets.GetPictureFile(p, nullptr, nullptr, nullptr);
        blocks.impulseBmp = utils.GetFileData(picture);
        record.impulseBmpSize = uint32_t(blocks.impulseBmp.size());
        record.impulseBmpFormat = CUtilsFIOIIS::GetFmtExtn(picture.c_str());
        // The placement number goes in bits 8 to 15, so placement 2 gives 0x2010200.
        utils.AppendFileName(blocks.origFileNames, picture.c_str(),
                             kPlacementPictureId | (uint32_t(p) & 0xFF) << 8);
        // Measured after the last name, the picture's, has been added to this placement's list.
        record.origFileNamesSize = utils.GetOrigFNameBlockSize(blocks.origFileNames);
        // Holds the length of the placement record plus its impulse, picture, icon and label
        // blocks. The file names are left out and have their own size field.
        record.unused0 = kIisPlacementSize + record.impulseSetSize + record.impulseBmpSize +
                         record.impulseIconsSize + record.impulseLabelsSize;
        // Tag and placement number together: placement 2 gives 0x1000002.
        record.unused4 = uint32_t(p) | kPlacementRecordTag;
        tMapsCoord position = {};
        m_sets.GetPlacementPosition(p, &position, false);
        StorePosition(record.coords, position);
        CopyText(record.name, sizeof(record.name), m_sets.GetPlacementText(p, 1), kIisNameLength - 1);
        CopyText(record.label, sizeof(record.label), m_sets.GetPlacementText(p, 2), kIisNameLength - 1);
        CopyText(record.shortLabel, sizeof(record.shortLabel), m_sets.GetPlacementText(p, 0), 14);
        file.placements.push_back(record);
        // Record and blocks are added as a pair, so the same index finds both.
        file.placementBlocks.push_back(std::move(blocks));
    }
    // The set's own names were all added near the start; the names of the placements are in their
    // own lists and aren't counted here.
    fix.origFileNamesSize = utils.GetOrigFNameBlockSize(file.origFileNames);

    // With an image the set is handed over in memory: nothing is written, and path, progress and
    // cookie aren't used.
    if (image) {
        *image = std::move(file);
        return kMapsOk;
    }
    if (progress && cookie)
        progress(1, "Opening File", 1, cookie);
    const int written = utils.SaveToIISFileNoProgress(path, file, progress, cookie, true);
    if (written != kMapsOk)
        ShowCannotCreate(path);
    return written;
}

int CMapsFileIO_SingleFileUtil::BuildSingleFileImpulseSet(const std::string& folder, int selector,
                                                          bool withHeader, const char* path,
                                                          std::unique_ptr<_tagIISFile_>* out)
{
    CMapsFileIO_Plc* current = m_sets.GetCurrentSet();
    // A selector of 0 or more copies that placement of the current set, with folder unused; a
    // negative one takes the impulses from the rendered files. Of those, -1 borrows the position
    // and names of the default placement and -2 or less those of placement -2 - selector.
    const _tagIISFile_* source = current ? current->GetIISFile(false) : nullptr;
    // Without a loaded set this returns kMapsOk but leaves `out` untouched and writes no file, so
    // a caller that needs the result must look at `out` too.
    if (source == nullptr)
        return kMapsOk;
    CUtilsFIOIIS utils;
    auto file = std::make_unique<_tagIISFile_>();
    _tagIIS_InfoFix& fix = file->fix;
    // Everything in the fixed block is taken over first, and the lines below then replace what
    // differs in a file with one placement.
    fix = source->fix;
    fix.size = kIisFixedSize;
    fix.placementCount = 1;
    fix.defaultPlacement = 0;
    // Just the plain version is raised; any other version of the source is kept.
    if (fix.version == kIisVersionPlain)
        fix.version = kIisVersionScrambled;
    GUID guid = {};
    CoCreateGuid(&guid);
    memcpy(reinterpret_cast<uint8_t*>(&fix) + kGuidOffset, &guid, sizeof(guid));

    // The microphones: the rendered channels there are, or the source's.
    const int sourceMics = int(source->micPositions.size());
    std::vector<int> channels;
    // For rendered channels the files are looked up on disk, so this must come before
    // BuildRenderedImpulseSet deletes them. With enc0, enc1 and enc6 present the list is {0, 1,
    // 6}. For a copied placement the disk isn't consulted and every source microphone is listed.
    for (int k = 0; k < (selector < 0 ? kRenderedChannels : sourceMics); ++k)
        if (selector >= 0 || GetFileAttributesA(ChannelPath(folder, k).c_str()) != INVALID_FILE_ATTRIBUTES)
            channels.push_back(k);
    // Reached when no channel file was found, or when the placement to copy comes from a source
    // without microphones.
    if (channels.empty()) {
        ShowMessageBox("Unable to Read Rendered Output (IMPL)", "Error", MB_OK);
        return kMapsBadData;
    }

    file->presetImage = source->presetImage;
    file->helpFile = source->helpFile;
    file->plcBkgndImage = source->plcBkgndImage;
    file->plcGridImage = source->plcGridImage;
    for (uint32_t id : {kPresetImageId, kHelpFileId, kBackgroundImageId, kGridImageId})
        utils.AppendFileName(file->origFileNames, m_sets.GetImpulseFileName(id).c_str(), id);

    const int count = int(channels.size());
    for (int u = 0; u < count; ++u) {
        // u is the position in the new set and k the channel it came from; they part as soon as a
        // channel is missing.
        const int k = channels[size_t(u)];
        tIisMicPosition record = {};
        // A channel the source has no record for takes the default row as well.
        if (sourceMics < count || k >= sourceMics) {
            // Only rendered sets get here, because a copied placement lists exactly the source's
            // microphones. That keeps u below kRenderedChannels and inside the table. If the
            // source has fewer microphones than were rendered, say 2 against 7, all seven take
            // default rows.
            const tDefaultMic& d = kDefaultMics[u];
            record.id = uint32_t(u);
            record.coords.value[0] = d.angle;
            record.coords.value[1] = 50.0f;
            record.attribute = -1;
            record.group = d.group;
            CopyText(record.shortLabel, sizeof(record.shortLabel), d.shortLabel, 2);
            CopyText(record.label, sizeof(record.label), d.label, 10);
            CopyText(record.name, sizeof(record.name), d.label, 13);
        } else {
            record = source->micPositions[size_t(k)];
            // Renumbered because channels may be missing: from {0, 1, 6} the last record gets id
            // 2. A copied placement keeps the source's ids.
            if (selector < 0)
                record.id = uint32_t(u);
        }
        file->micPositions.push_back(record);
    }
    file->micGroups = source->micGroups;
    if (selector < 0)
        for (size_t g = 0; g < file->micGroups.size(); ++g)
            file->micGroups[g].size = uint32_t(std::count_if(channels.begin(), channels.end(), [&](int k) {
                // The first test guards the index, as a rendered channel can lie beyond the
                // source's records; such a channel counts towards no group here.
                return k < sourceMics && source->micPositions[size_t(k)].group == int32_t(g);
            }));

    // The placement: its impulses, and the position, names and picture of its source.
    tIisPlacement record = {};
    tIisPlacementBlocks blocks;
    if (selector < 0) {
        // Placement 0 is passed because the new file has just one, and count equals the number of
        // channel files found, so slots and microphone records match.
        blocks.impulseSet = BuildRenderedImpulseSet(folder, 0, count, withHeader, nullptr, nullptr);
    } else {
        blocks.impulseSet = BuildPlacementImpulseSet(selector, nullptr, nullptr);
        // The slots were built under the number they have in the source, so they are renumbered to
        // the single placement 0.
        if (blocks.impulseSet)
            for (tIisMicSlot& slot : blocks.impulseSet->mics)
                slot.attribs.placementNumber = 0;
    }
    // Placement whose position and texts are used. Selector -2 gives 0 and -5 gives 3, which
    // leaves -1 free to mean the default placement.
    const int from = selector >= 0    ? selector
                     : selector == -1 ? int(source->fix.defaultPlacement)
                                      : -2 - selector;
    // If the number is outside the source's placements, the record keeps its initial position and
    // texts.
    if (from >= 0 && size_t(from) < source->placements.size()) {
        const tIisPlacement& p = source->placements[size_t(from)];
        record.coords = p.coords;
        memcpy(record.name, p.name, sizeof(record.name));
        memcpy(record.label, p.label, sizeof(record.label));
        memcpy(record.shortLabel, p.shortLabel, sizeof(record.shortLabel));
        // For -1 the placement's own picture isn't taken, because the set's preset image is used
        // for it below.
        if (selector != -1 && size_t(from) < source->placementBlocks.size()) {
            blocks.impulseBmp = source->placementBlocks[size_t(from)].impulseBmp;
            record.impulseBmpFormat = p.impulseBmpFormat;
        }
    }
    record.unused4 = kPlacementRecordTag;
    uint32_t pictureId = kPlacementPictureId | (uint32_t(from) & 0xFF) << 8;
    if (selector == -1) {
        blocks.impulseBmp = source->presetImage;
        record.impulseBmpFormat = source->fix.presetImageFormat;
        pictureId = kPresetImageId;
    }
    // The name is looked up under the picture's id in the source but stored under the id for
    // placement 0, its place in the new file.
    if (!blocks.impulseBmp.empty())
        utils.AppendFileName(blocks.origFileNames, m_sets.GetImpulseFileName(pictureId).c_str(),
                             kPlacementPictureId);
    file->placements.push_back(record);
    file->placementBlocks.push_back(std::move(blocks));
    // The builders were called without a size pointer here, so the sizes in the record are read
    // only after this call. It has to follow both push_backs.
    file->SyncSizes();
    tIisPlacement& placed = file->placements[0];
    // Same sum as in ExportImpulseSet, without icons and labels, as this method adds neither.
    placed.unused0 = kIisPlacementSize + placed.impulseSetSize + placed.impulseBmpSize;

    // When `out` is given it takes ownership of the finished set, and path isn't used.
    if (out) {
        *out = std::move(file);
        return kMapsOk;
    }
    const int written = utils.SaveToIISFileNoProgress(path, *file, nullptr, nullptr, true);
    if (written != kMapsOk)
        ShowCannotCreate(path);
    return written;
}
