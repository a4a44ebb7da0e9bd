/*
 * Serves a placement set from an IIS image kept in m_file, which m_utils fills and empties. Load
 * reads the image, and the texts, coordinates and counts are then answered from memory. Sample
 * queries go through LoadPlacement, which brings in the placement they need. Pictures and the help
 * file are written to disk only when a caller asks for a path; m_names remembers those paths and
 * which of them this object must delete. Unload removes the files and empties the image, and it
 * runs before each new load and on destruction.
 */
#include "fx/convolution/files/MapsFileIO_Plc_IIS.h"

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "instfile/TempFiles.h"

namespace {
// Stored texts have a fixed width and need not end in a zero when they fill it, so the length is
// bounded by the field.
std::string Field(const char* text, size_t width)
{
    return std::string(text, strnlen(text, width));
}

// The stored floats go to values 0 to 2 and the whole-number set to values 3 to 5.
void FillCoords(const tIisCoords& stored, tMapsCoord& coord)
{
    coord.form = stored.isXY != 0 ? kCoordXY : kCoordPolar;
    coord.converted = 0;
    for (int i = 0; i < 3; ++i) {
        coord.value[i] = stored.value[i];
        coord.value[3 + i] = float(stored.whole[i]);
    }
}

void FallbackCoords(tMapsCoord& coord, float distance)
{
    memset(&coord, 0, sizeof(coord));
    coord.form = kCoordPolar;
    coord.value[0] = 90.0f;
    coord.value[1] = distance;
}

// The folder the set's pictures are written to: the maps-files setting when it names a
// folder (the file utility then adds "MapsTemp"), else the system's temporary folder.
std::string PictureFolder()
{
    if (!CUtilsFIOIIS::MapsFilesFolder().empty())
        return "";
    char temp[MAX_PATH] = {};
    GetTempFolder(temp, sizeof(temp));
    std::string folder = temp;
    // Trailing backslashes are dropped, so "C:\Temp\" becomes "C:\Temp".
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

} // namespace

CMapsFileIO_Plc_IIS::CMapsFileIO_Plc_IIS(const std::string& path) : CMapsFileIO_Plc(path) {}

// Removes the files this object wrote. The qualified call makes plain that this class's own
// version runs, since overrides of a derived class are out of reach during destruction.
CMapsFileIO_Plc_IIS::~CMapsFileIO_Plc_IIS()
{
    CMapsFileIO_Plc_IIS::Unload();
}

int CMapsFileIO_Plc_IIS::Reload()
{
    Load();
    return kMapsOk;
}

std::string& CMapsFileIO_Plc_IIS::GetSetName(std::string& out)
{
    out = Field(m_file.fix.name, sizeof(m_file.fix.name));
    return out;
}

std::string& CMapsFileIO_Plc_IIS::GetSetDescription(std::string& out)
{
    out = Field(m_file.fix.description, sizeof(m_file.fix.description));
    return out;
}

// The path is checked before Unload, so an empty path or a wrong extension leaves the present
// image as it is. After a failed read the name table stays empty, and no picture or help file is
// written.
int CMapsFileIO_Plc_IIS::Load()
{
    if (m_path.empty())
        return kMapsNotFound;
    const size_t dot = m_path.find_last_of('.');
    if (dot == std::string::npos ||
        (strcasecmp(m_path.c_str() + dot, ".iis") != 0 && strcasecmp(m_path.c_str() + dot, ".iip") != 0))
        return kMapsBadData;
    Unload();
    const int result = m_utils.LoadFromIISFile(m_path.c_str(), m_file, true, -1);
    if (result == kMapsOk)
        MakeNameTable();
    return result;
}

// Entry 0 is the help file, 1 the background, 2 the grid, 3 the preset picture, and 4 + i the
// picture of placement i; ten placements need 14 entries. GetImageFile and GetHelpFile rely on
// these places. Old entries are forgotten here without deleting their files, so Load goes through
// Unload first.
void CMapsFileIO_Plc_IIS::MakeNameTable()
{
    m_names.assign(size_t(m_file.PlacementCount()) + 4, tCachedFile());
}

void CMapsFileIO_Plc_IIS::DeleteCachedFiles()
{
    // Entries that are not owned point to files that were there before, such as a help file beside
    // the set, and must stay.
    for (const tCachedFile& entry : m_names)
        if (entry.owned && !entry.path.empty())
            DeleteFileA(entry.path.c_str());
    m_names.clear();
}

// Also runs on an object that was never loaded, by way of the destructor and the first Load, so
// both steps meet an empty state.
int CMapsFileIO_Plc_IIS::Unload()
{
    DeleteCachedFiles();
    m_utils.CleanupIIS(m_file);
    return kMapsOk;
}

// The image stays owned by this object, so the caller must not free it. The result of reading the
// samples is not passed on.
_tagIISFile_* CMapsFileIO_Plc_IIS::GetIISFile(bool loadSamples)
{
    if (m_path.empty())
        return nullptr;
    if (loadSamples)
        m_utils.AddImpulseFromIISFile(m_path.c_str(), m_file, -1);
    return &m_file;
}

int CMapsFileIO_Plc_IIS::GetMicCount()
{
    return int(m_file.micPositions.size());
}

int CMapsFileIO_Plc_IIS::GetPlacementCount()
{
    return int(m_file.placements.size());
}

// The one bounds check for microphone indexes; null lets each caller choose its own fallback. The
// pointer refers into the image and must not be kept across a load or unload.
const tIisMicPosition* CMapsFileIO_Plc_IIS::MicRecord(int mic) const
{
    return mic >= 0 && size_t(mic) < m_file.micPositions.size() ? &m_file.micPositions[mic] : nullptr;
}

const tIisPlacement* CMapsFileIO_Plc_IIS::PlacementRecord(int placement) const
{
    return placement >= 0 && size_t(placement) < m_file.placements.size() ? &m_file.placements[placement]
                                                                          : nullptr;
}

std::string& CMapsFileIO_Plc_IIS::GetPlacementText(std::string& out, int placement, int type)
{
    // The overall text is the label of the first placement, whatever type was asked for. In a set
    // without placements, -1 falls through to the out-of-range texts.
    if (placement == -1 && !m_file.placements.empty()) {
        out = Field(m_file.placements[0].label, sizeof(m_file.placements[0].label));
        return out;
    }
    if (const tIisPlacement* record = PlacementRecord(placement)) {
        switch (type) {
        case 0:
            out = Field(record->shortLabel, sizeof(record->shortLabel));
            break;
        case 1:
            out = Field(record->label, sizeof(record->label));
            break;
        case 2:
            out = Field(record->name, sizeof(record->name));
            break;
        default:
            out = "SP+";
        }
        return out;
    }
    static const char* const kOutOfRange[] = {"--", "SPOutOfRange", "SPN_OORange"};
    // The fallback texts tell the cases apart: "SPx" is a bad placement with an unknown type,
    // "SP+" above a good placement with an unknown type.
    out = type >= 0 && type <= 2 ? kOutOfRange[type] : "SPx";
    return out;
}

std::string& CMapsFileIO_Plc_IIS::GetMicText(std::string& out, int mic, int type)
{
    const tIisMicPosition* record = MicRecord(mic);
    if (record && type == 0)
        out = Field(record->shortLabel, sizeof(record->shortLabel));
    else if (record && type == 1)
        out = Field(record->label, sizeof(record->label));
    else if (record && type == 2)
        out = Field(record->name, sizeof(record->name));
    else
        out = type == 0 ? "==" : type == 1 || type == 2 ? "OutOfRange" : "##";
    return out;
}

// First picks the picture, its format, its place in m_names and its name suffix, then serves it as
// bytes or as a file. The bytes handed out belong to the image, so they must not be freed or used
// after an unload.
std::string& CMapsFileIO_Plc_IIS::GetImageFile(std::string& out, int which, const uint8_t** data,
                                               uint32_t* size, uint32_t* gridShown)
{
    out.clear();
    const tIisBlock* picture = nullptr;
    uint32_t format = 0;
    size_t entry = 0;
    const char* suffix = "";
    char placementSuffix[16] = {};
    switch (which) {
    case kPictureBackground:
        picture = &m_file.plcBkgndImage;
        format = m_file.fix.plcBkgndImageFormat;
        entry = 1;
        suffix = "PlcBkgnd";
        break;
    case kPictureGrid:
        picture = &m_file.plcGridImage;
        format = m_file.fix.plcGridImageFormat;
        entry = 2;
        suffix = "PlcGrid";
        // Set before the checks on the picture, so a caller can pass NoPictureData() to learn the
        // grid flag alone, even when no grid picture is stored.
        if (gridShown)
            *gridShown = m_file.fix.plcGridShown;
        break;
    case kPicturePreset:
        picture = &m_file.presetImage;
        format = m_file.fix.presetImageFormat;
        entry = 3;
        break;
    default:
        // Both lists are checked because the bytes come from one and the format from the other.
        if (which < 0 || size_t(which) >= m_file.placementBlocks.size() ||
            size_t(which) >= m_file.placements.size())
            return out;
        picture = &m_file.placementBlocks[which].impulseBmp;
        format = m_file.placements[which].impulseBmpFormat;
        entry = 4 + size_t(which);
        // Placement 7 gets the suffix "07" and entry 11.
        snprintf(placementSuffix, sizeof(placementSuffix), "%02d", which);
        suffix = placementSuffix;
    }
    if (picture->empty() || data == NoPictureData())
        return out;
    if (data != nullptr) {
        *data = picture->data();
        if (size)
            *size = uint32_t(picture->size());
        return out;
    }
    // The table is empty until the image has been read, and then there is no place to remember a
    // file.
    if (entry >= m_names.size())
        return out;
    // The file is written once and its path reused. If writing fails the path stays empty, so the
    // next request tries again.
    if (m_names[entry].path.empty()) {
        std::string name;
        GetSetName(name);
        name += suffix;
        name += ".";
        name += CUtilsFIOIIS::GetFmtExtn(format);
        // A name of its own: another instance of the set has its own files, which this
        // one deletes nothing of when it unloads.
        m_names[entry].path = m_utils.CreateTempFile(picture->data(), uint32_t(picture->size()), name.c_str(),
                                                     PictureFolder(), true);
        m_names[entry].owned = !m_names[entry].path.empty();
    }
    out = m_names[entry].path;
    return out;
}

int CMapsFileIO_Plc_IIS::GetMicGroup(int mic)
{
    const tIisMicPosition* record = MicRecord(mic);
    if (record == nullptr)
        return 0;
    // A stored group of -1 means none was given, and the index decides: microphone 4 falls into
    // group 2.
    return record->group == -1 ? DefaultMicGroup(mic) : record->group;
}

int CMapsFileIO_Plc_IIS::GetMicAttribute(int mic)
{
    const tIisMicPosition* record = MicRecord(mic);
    return record ? record->attribute : -1;
}

int CMapsFileIO_Plc_IIS::GetMicGroupCount()
{
    return int(m_file.micGroups.size());
}

int CMapsFileIO_Plc_IIS::GetMicGroupSize(int group)
{
    return group >= 0 && size_t(group) < m_file.micGroups.size() ? int(m_file.micGroups[group].size) : 0;
}

std::string& CMapsFileIO_Plc_IIS::GetMicGroupText(std::string& out, int group, int kind)
{
    out.clear();
    if (group >= 0 && size_t(group) < m_file.micGroups.size()) {
        const tIisMicGroup& record = m_file.micGroups[group];
        if (kind == 0)
            out = Field(record.abbreviation, sizeof(record.abbreviation));
        else if (kind == 1)
            out = Field(record.title, sizeof(record.title));
        else if (kind == 2)
            out = Field(record.shortName, sizeof(record.shortName));
    }
    // Covers a group out of range, an unknown kind and a stored text that is empty.
    if (out.empty())
        out = DefaultGroupText(group, kind);
    return out;
}

int CMapsFileIO_Plc_IIS::GetPlacementCoords(int placement, tMapsCoord* coord)
{
    if (coord == nullptr)
        return kMapsBadData;
    // A bad index still succeeds with a fallback position, 20 units away here and 5 for a
    // microphone, so the result code does not tell whether a record exists.
    if (const tIisPlacement* record = PlacementRecord(placement))
        FillCoords(record->coords, *coord);
    else
        FallbackCoords(*coord, 20.0f);
    return kMapsOk;
}

int CMapsFileIO_Plc_IIS::GetMicCoords(int mic, tMapsCoord* coord)
{
    if (coord == nullptr)
        return kMapsBadData;
    if (const tIisMicPosition* record = MicRecord(mic))
        FillCoords(record->coords, *coord);
    else
        FallbackCoords(*coord, 5.0f);
    return kMapsOk;
}

int CMapsFileIO_Plc_IIS::GetRoomRange(tMapsCoord* min, tMapsCoord* max)
{
    const _tagIIS_InfoFix& fix = m_file.fix;
    const float stored[4] = {fix.roomMin[0], fix.roomMin[1], fix.roomMax[0], fix.roomMax[1]};
    // One value of exactly -1 is enough to mean that no range is stored; neither corner is then
    // written and the result is 0.
    for (float v : stored)
        if (v == -1.0f)
            return 0;
    const uint8_t form = fix.roomRangeIsXY != 0 ? kCoordXY : kCoordPolar;
    int result = 0;
    // Either corner may be null; the result has a bit only for those written, so asking for both
    // gives 3.
    if (min) {
        memset(min, 0, sizeof(*min));
        min->form = form;
        min->value[0] = fix.roomMin[0];
        min->value[1] = fix.roomMin[1];
        result |= 1;
    }
    if (max) {
        memset(max, 0, sizeof(*max));
        max->form = form;
        max->value[0] = fix.roomMax[0] + 3.0f * fix.roomMin[0] - 1.0f;
        max->value[1] = fix.roomMax[1] + 3.0f * fix.roomMin[1] - 1.0f;
        result |= 2;
    }
    return result;
}

int CMapsFileIO_Plc_IIS::GetDefaultPlacement()
{
    return int(m_file.fix.defaultPlacement);
}

// Returns 1 when the set holds a help file and 0 when not. A null out only asks that question, and
// a 1 can come with an empty path when the file could not be written.
int CMapsFileIO_Plc_IIS::GetHelpFile(std::string* out)
{
    if (out)
        out->clear();
    if (m_file.helpFile.empty())
        return 0;
    if (out == nullptr || m_names.empty())
        return 1;
    if (m_names[0].path.empty()) {
        // The help file belongs in the folder of the set. A path without a backslash gives an
        // empty folder, and the search for an existing file is then skipped.
        std::string folder = m_path;
        const size_t slash = folder.find_last_of('\\');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
        std::string name;
        GetSetName(name);
        name = CUtilsFIOIIS::FileNamePart(name) + "." + CUtilsFIOIIS::GetFmtExtn(m_file.fix.helpFileFormat);
        const std::string candidate = folder + "\\" + name;
        // A help file already beside the set is used as it is and never deleted here.
        if (!folder.empty() && GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            m_names[0] = {candidate, false};
        else {
            const std::string written = m_utils.CreateTempFile(
                m_file.helpFile.data(), uint32_t(m_file.helpFile.size()), name.c_str(), folder);
            m_names[0] = {written, !written.empty()};
        }
    }
    *out = m_names[0].path;
    return 1;
}

int CMapsFileIO_Plc_IIS::GetWetDryPercent()
{
    const _tagIIS_InfoFix& fix = m_file.fix;
    // A percentage above 100 counts as not given, so 101 yields -1 just as a missing value does.
    return fix.wetDryPresent != 0 && fix.wetDryPercent <= 100 ? int(fix.wetDryPercent) : -1;
}

uint32_t CMapsFileIO_Plc_IIS::GetVersion()
{
    return m_file.fix.version;
}

// Makes one placement's samples available and is called ahead of each header, length or sample
// query. It works without an earlier Load, since it reads the image itself when no placement
// blocks are present.
int CMapsFileIO_Plc_IIS::LoadPlacement(int placement)
{
    if (placement < 0)
        return kMapsBadData;
    if (m_file.placementBlocks.empty()) {
        const int result = m_utils.LoadFromIISFile(m_path.c_str(), m_file, false, placement);
        if (result != kMapsOk)
            return result;
        // The table must have one entry per placement plus four; it is rebuilt only when the count
        // differs, so that paths already handed out are kept.
        if (m_names.size() != size_t(m_file.PlacementCount()) + 4)
            MakeNameTable();
    }
    // The upper bound can be tested only now, because the placement count is unknown until the
    // image is read.
    if (placement < 0 || size_t(placement) >= m_file.placements.size())
        return kMapsBadData;
    return m_utils.AddImpulseFromIISFile(m_path.c_str(), m_file, placement);
}

void CMapsFileIO_Plc_IIS::FreePlacement(int placement)
{
    _tagIIS_ImpulseSet* set = placement >= 0 ? m_file.ImpulseSet(uint32_t(placement)) : nullptr;
    if (set == nullptr)
        return;
    // Swapping with a fresh block gives the storage to a temporary that dies at once. Attributes
    // and header stay, so LoadPlacement can bring the samples back.
    for (tIisMicSlot& slot : set->mics)
        tIisBlock().swap(slot.samples);
}

tIisMicSlot* CMapsFileIO_Plc_IIS::LoadedSlot(int placement, int mic)
{
    if (LoadPlacement(placement) != kMapsOk)
        return nullptr;
    _tagIIS_ImpulseSet* set = m_file.ImpulseSet(uint32_t(placement));
    if (set == nullptr || mic < 0 || size_t(mic) >= set->mics.size())
        return nullptr;
    tIisMicSlot& slot = set->mics[mic];
    // A slot whose samples do not match the recorded size is treated as not loaded, so
    // ReadMicSamples can rely on dataBytes as the buffer's length.
    return slot.samples.size() == slot.attribs.dataBytes ? &slot : nullptr;
}

// Without perMic the length is the placement's common sample count. With it, it is the
// microphone's own data at 4 bytes a sample, padding left out: 4000 bytes give 1000. Either way
// the placement gets loaded first.
uint32_t CMapsFileIO_Plc_IIS::GetImpulseLength(int placement, int mic, bool perMic)
{
    if (LoadPlacement(placement) != kMapsOk)
        return 0;
    const _tagIIS_ImpulseSet* set = m_file.ImpulseSet(uint32_t(placement));
    if (set == nullptr)
        return 0;
    if (!perMic)
        return set->header.sampleCount;
    return mic >= 0 && size_t(mic) < set->mics.size() ? set->mics[mic].attribs.dataBytes / 4 : 0;
}

// A length below the header's size copies only its beginning, a larger one stops at the header's
// end.
void CMapsFileIO_Plc_IIS::GetPlacementHeader(int placement, void* destination, uint32_t length)
{
    if (destination == nullptr || LoadPlacement(placement) != kMapsOk)
        return;
    const _tagIIS_ImpulseSet* set = m_file.ImpulseSet(uint32_t(placement));
    if (set == nullptr)
        return;
    memcpy(destination, &set->header, length < sizeof(set->header) ? length : sizeof(set->header));
}

void CMapsFileIO_Plc_IIS::ReadMicSamples(int placement, int mic, uint32_t byteOffset, void* destination,
                                         uint32_t count)
{
    if (destination == nullptr || count == 0)
        return;
    const tIisMicSlot* slot = LoadedSlot(placement, mic);
    if (slot == nullptr)
        return;
    // The offset is in bytes but count is in 4-byte samples; 64-bit sizes keep the product from
    // wrapping.
    const uint64_t wanted = uint64_t(count) * 4;
    const uint64_t data = slot->attribs.dataBytes;
    const uint64_t padded = slot->attribs.paddedBytes;
    // n is the part with real data and t the part up to the padded end; testing the offset first
    // keeps the unsigned subtraction from wrapping. With 4000 data bytes padded to 4096, offset
    // 3900 and count 100 give n = 100 and t = 196: 100 bytes are copied, 96 are zeroed and the
    // remaining 204 are not written.
    const uint64_t n = byteOffset < data ? std::min<uint64_t>(data - byteOffset, wanted) : 0;
    const uint64_t t = byteOffset < padded ? std::min<uint64_t>(padded - byteOffset, wanted) : 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (n != 0)
        memcpy(out, slot->samples.data() + byteOffset, size_t(n));
    // A record whose padded length is below its data length pads nothing.
    if (t > n)
        memset(out + n, 0, size_t(t - n));
}

std::string& CMapsFileIO_Plc_IIS::GetOrigFileName(std::string& out, uint32_t id)
{
    out.clear();
    const tIisBlock* block = nullptr;
    // The id's range decides whether the set's own name block or a placement's is searched; an id
    // outside these ranges leaves the text empty.
    if ((id >= 0x1010000 && id <= 0x103FFFF) || (id >> 16) == 1)
        block = &m_file.origFileNames;
    else if (id >= 0x2010000 && id <= 0x202FFFF) {
        // Bits 8 to 15 hold the placement: id 0x2010503 belongs to placement 5.
        const uint32_t placement = (id >> 8) & 0xFF;
        if (placement < m_file.placementBlocks.size())
            block = &m_file.placementBlocks[placement].origFileNames;
    }
    if (block)
        if (const char* name = m_utils.GetNextFileName(*block, id))
            out = name;
    return out;
}

int CMapsFileIO_Plc_IIS::IndexToId(const void* ignored, int mic)
{
    const tIisMicPosition* record = MicRecord(mic);
    return record ? int(record->id) : -1;
}

// The first match wins. An unknown id gives the microphone count, one past the last index, which
// IndexToId answers with -1.
int CMapsFileIO_Plc_IIS::IdToIndex(const void* ignored, int id)
{
    for (size_t m = 0; m < m_file.micPositions.size(); ++m)
        if (int(m_file.micPositions[m].id) == id)
            return int(m);
    return int(m_file.micPositions.size());
}
