/*
 * Serves a placement set described by an INI file, whose samples lie in a separate data file
 * beside it. Load copies the settings into tables and two masks, the getters answer from those
 * tables, and Unload empties them. Callers pass ordinals that count only existing entries, while
 * the tables, the INI keys and the built-in defaults go by raw index; RawIndex and Ordinal
 * translate through the masks. Samples are not kept in memory: each request for a length, header
 * or samples opens the data file again and walks its blocks with FindBlock.
 */
#include "fx/convolution/files/MapsFileIO_Plc_INIDAT.h"

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "fx/convolution/files/IisFileIo.h"
#include "utils/MessageBox.h"

namespace {
// A mask byte with any other value, not just zero, marks the entry as absent.
constexpr uint8_t kEntryExists = 0xFF;
constexpr uint32_t kBlockHeaderSize = 48;
// GetPlacementHeader gives out at most this much of the 48 byte block header.
constexpr uint32_t kHeaderCopyLimit = 32;

const char* const kGeneral = "General";
const char* const kInfo = "PlacementInfo";

// Takes a raw index, so hidden microphones do not shift the names. The order matches the angle
// table in GetMicCoords, so the two must change together. Beyond the table the number counts from
// one: raw 7 gives "Mic 8".
std::string BuiltInMicName(int raw)
{
    static const char* const kNames[] = {"Front L", "Front R", "Wide L", "Wide R",
                                         "Surr L",  "Surr R",  "Center"};
    if (raw >= 0 && raw < 7)
        return kNames[raw];
    char text[16];
    snprintf(text, sizeof(text), "Mic %d", raw + 1);
    return text;
}

std::string Decimal(int value)
{
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    return text;
}

// Clears the whole structure first, so the four values after angle and distance are zero unless a
// text sets them later.
void PolarDefault(tMapsCoord& coord, float angle, float distance)
{
    memset(&coord, 0, sizeof(coord));
    coord.form = kCoordPolar;
    coord.value[0] = angle;
    coord.value[1] = distance;
}

// Zero passes here because a set may have no microphone groups; Load refuses zero mask counts
// separately.
bool ValidCount(int count)
{
    return count >= 0 && count <= kMaxIniSetEntries;
}
} // namespace

// Overwrites only the values the text supplies, so the caller must fill coord beforehand. An item
// that is absent or not a number keeps its old value: "12,,3" sets values 0 and 2 and leaves value
// 1 alone. Items after the sixth are ignored. The form is set even when no item could be read.
void ParseCoordText(const std::string& text, uint8_t form, tMapsCoord& coord)
{
    size_t start = 0;
    for (int k = 0; k < 6; ++k) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        float value;
        if (!IsAbsentText(item) && sscanf(item.c_str(), "%f", &value) == 1)
            coord.value[k] = value;
        if (comma == std::string::npos)
            break;
        // Step past the comma, or the next search would find the same one again.
        start = comma + 1;
    }
    coord.form = form;
}

CMapsFileIO_Plc_INIDAT::CMapsFileIO_Plc_INIDAT(const std::string& path) : CMapsFileIO_Plc(path), m_ini(path)
{}

// The qualified call names this class's Unload outright, since virtual dispatch in a destructor
// would not reach a derived override.
CMapsFileIO_Plc_INIDAT::~CMapsFileIO_Plc_INIDAT()
{
    CMapsFileIO_Plc_INIDAT::Unload();
}

// Empties the masks along with the tables, so afterwards both counts are 0 and every ordinal is
// out of range. It may be called repeatedly, and Load relies on it both to start clean and to back
// out of a failure.
int CMapsFileIO_Plc_INIDAT::Unload()
{
    m_loaded = false;
    m_dataPath.clear();
    m_placements.clear();
    m_mics.clear();
    m_groups.clear();
    m_placementMask.clear();
    m_micMask.clear();
    m_wetDry = -1;
    for (std::string* text :
         {&m_setName, &m_dataName, &m_overallTitle, &m_overallPicture, &m_roomMin, &m_roomMax, &m_background,
          &m_grid, &m_gridSwitch, &m_defaultPlacement, &m_helpFile})
        text->clear();
    return kMapsOk;
}

int CMapsFileIO_Plc_INIDAT::Load()
{
    Unload();
    if (m_path.empty() || !m_ini.Exists())
        return kMapsNotFound;
    // This value is only tested for zero; the tables are sized by the two mask counts.
    const int placements = m_ini.Int(kGeneral, "Placements", 0);
    const int placementMaskCount = m_ini.Int(kGeneral, "PlacementMaskCount", 0);
    const int micMaskCount = m_ini.Int(kGeneral, "MicMaskCount", 0);
    const int groupCount = m_ini.Int("MicGroups", "MicGroupCount", 0);
    if (placements == 0 || placementMaskCount == 0 || micMaskCount == 0)
        return kMapsBadData;
    // Counts size the tables: beyond the limit the set is refused.
    if (!ValidCount(placementMaskCount) || !ValidCount(micMaskCount) || !ValidCount(groupCount))
        return kMapsBadData;

    for (int g = 0; g < groupCount; ++g) {
        tGroupEntry e;
        e.title = m_ini.Text("MicGroups", IndexedKey("MicGroup%dTitle", g).c_str());
        // The title read just before stands in for a missing name, so the title has to be read
        // first. Microphone room descriptions and placement names fall back on the description in
        // the same way.
        e.name = m_ini.Text("MicGroups", IndexedKey("MicGroup%dName", g).c_str(), e.title);
        e.label = m_ini.Text("MicGroups", IndexedKey("MicGroup%dLabel", g).c_str());
        e.size = m_ini.Int("MicGroups", IndexedKey("MicGroup%dSize", g).c_str(), 0);
        m_groups.push_back(e);
    }
    for (int m = 0; m < micMaskCount; ++m) {
        tMicEntry e;
        e.description = m_ini.Text("MicPlacement", IndexedKey("Mic%dDesc", m).c_str());
        e.roomDescription = m_ini.Text("MicPlacement", IndexedKey("Mic%dDescRM", m).c_str(), e.description);
        e.label = m_ini.Text("MicPlacement", IndexedKey("Mic%dLabel", m).c_str());
        // A group of -1 means none was given, and GetMicGroup then picks one from the raw index.
        e.group = m_ini.Int("MicPlacement", IndexedKey("Mic%dGroup", m).c_str(), -1);
        e.xy = m_ini.Text("MicPlacement", IndexedKey("Mic%dXY", m).c_str());
        e.polar = m_ini.Text("MicPlacement", IndexedKey("Mic%dRadCoords", m).c_str());
        m_mics.push_back(e);
    }
    for (int p = 0; p < placementMaskCount; ++p) {
        tPlacementEntry e;
        e.picture = m_ini.Text(kGeneral, IndexedKey("Placement%dImage", p).c_str());
        e.description = m_ini.Text(kGeneral, IndexedKey("Placement%dDesc", p).c_str());
        e.label = m_ini.Text(kGeneral, IndexedKey("Placement%dLabel", p).c_str());
        e.name = m_ini.Text(kGeneral, IndexedKey("Placement%dName", p).c_str(), e.description);
        e.xy = m_ini.Text(kGeneral, IndexedKey("Placement%dXY", p).c_str());
        e.polar = m_ini.Text(kGeneral, IndexedKey("Placement%dRadCoords", p).c_str());
        m_placements.push_back(e);
    }
    // The same key is read twice with different fallbacks: one for the set's name, one for the
    // title returned for placement -1.
    m_setName = m_ini.Text(kInfo, "Name", "Error");
    m_dataName = m_ini.Text(kInfo, "Impulse");
    m_overallTitle = m_ini.Text(kInfo, "Name", "Overall View");
    m_overallPicture = m_ini.Text(kInfo, "Image");
    m_roomMin = m_ini.Text(kInfo, "MinXY");
    m_roomMax = m_ini.Text(kInfo, "MaxXY");
    m_background = m_ini.Text(kInfo, "PlacementBackground");
    m_grid = m_ini.Text(kInfo, "PlacementGridBmp");
    m_gridSwitch = m_ini.Text(kInfo, "PlacementGridOnOff");
    m_defaultPlacement = m_ini.Text(kInfo, "DefaultPlacement");
    m_helpFile = m_ini.Text(kInfo, "HelpFile");
    m_wetDry = m_ini.Int(kInfo, "WetDryPercent", -1);

    // The tables are already filled at this point, so a refusal has to empty them again.
    if (!HasIniExtension(m_path)) {
        Unload();
        return kMapsBadData;
    }
    // The data file's name may only name a file beside the INI file.
    m_dataPath = m_ini.InFolder(m_dataName);
    if (!IsPlainFile(m_dataPath)) {
        char text[1200];
        // The path is empty when InFolder gave none, so the message then shows the name as written
        // in the INI file. An overlong text is cut to the buffer.
        snprintf(text, sizeof(text),
                 "Placement File:\r\n    %s\r\n refers to a nonExistent Impulse File:\r\n    %s",
                 m_path.c_str(), m_dataPath.empty() ? m_dataName.c_str() : m_dataPath.c_str());
        ShowMessageBox(text, "Load Placements", MB_OK | MB_ICONWARNING);
        Unload();
        return kMapsNotFound;
    }
    // The masks start as all absent, so an entry that Struct does not write stays hidden.
    m_placementMask.assign(size_t(placementMaskCount), 0);
    m_micMask.assign(size_t(micMaskCount), 0);
    m_ini.Struct(kInfo, "PlacementMask", m_placementMask.data(), uint32_t(placementMaskCount));
    m_ini.Struct(kInfo, "MicMask", m_micMask.data(), uint32_t(micMaskCount));
    m_loaded = true;
    return kMapsOk;
}

std::string& CMapsFileIO_Plc_INIDAT::GetSetName(std::string& out)
{
    out = m_setName;
    return out;
}

std::string& CMapsFileIO_Plc_INIDAT::GetSetDescription(std::string& out)
{
    out.clear();
    return out;
}

// Finds the entry that has exactly ordinal existing entries before it. With the mask FF 00 FF,
// ordinal 1 gives raw 2 and ordinal 2 gives -1. The counter n advances only on existing entries,
// because the mask test comes first in the condition.
int CMapsFileIO_Plc_INIDAT::RawIndex(const std::vector<uint8_t>& mask, int ordinal)
{
    if (ordinal < 0)
        return -1;
    int n = 0;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == kEntryExists && n++ == ordinal)
            return int(i);
    return -1;
}

// The inverse of RawIndex: counts the existing entries before raw. With the mask FF 00 FF, raw 2
// gives 1, while raw 1 gives -1 because that entry is absent.
int CMapsFileIO_Plc_INIDAT::Ordinal(const std::vector<uint8_t>& mask, int raw)
{
    if (raw < 0 || size_t(raw) >= mask.size() || mask[raw] != kEntryExists)
        return -1;
    return int(std::count(mask.begin(), mask.begin() + raw, kEntryExists));
}

int CMapsFileIO_Plc_INIDAT::CountExisting(const std::vector<uint8_t>& mask)
{
    return int(std::count(mask.begin(), mask.end(), kEntryExists));
}

int CMapsFileIO_Plc_INIDAT::GetMicCount()
{
    return CountExisting(m_micMask);
}

int CMapsFileIO_Plc_INIDAT::GetPlacementCount()
{
    return CountExisting(m_placementMask);
}

// The pointer is never read; non-null selects the placement mask and null the microphone mask.
// IdToIndex follows the same rule.
int CMapsFileIO_Plc_INIDAT::IndexToId(const void* placements, int ordinal)
{
    return RawIndex(placements ? m_placementMask : m_micMask, ordinal);
}

int CMapsFileIO_Plc_INIDAT::IdToIndex(const void* placements, int raw)
{
    return Ordinal(placements ? m_placementMask : m_micMask, raw);
}

// Placement -1 stands for the whole set. Types 0, 1 and 2 select label, description and name; a
// bad index or type yields a marker text rather than an empty string.
std::string& CMapsFileIO_Plc_INIDAT::GetPlacementText(std::string& out, int placement, int type)
{
    if (placement == -1) {
        out = m_overallTitle;
        return out;
    }
    const int raw = RawIndex(m_placementMask, placement);
    if (raw < 0 || size_t(raw) >= m_placements.size()) {
        out = type == 0 ? "OOR" : type == 1 || type == 2 ? "SrcPlcIndexOutOfRange" : "?-?";
        return out;
    }
    const tPlacementEntry& e = m_placements[raw];
    char fallback[40];
    // Numbered by raw index, so hidden entries leave gaps: with the mask FF 00 FF, ordinal 1
    // becomes "Source Placement 3".
    snprintf(fallback, sizeof(fallback), "Source Placement %d", raw + 1);
    if (type == 0)
        out = e.label.empty() ? Decimal(raw + 1) : e.label;
    else if (type == 1)
        out = e.description.empty() ? fallback : e.description;
    else if (type == 2)
        out = e.name.empty() ? fallback : e.name;
    else
        out = "?-?";
    return out;
}

std::string& CMapsFileIO_Plc_INIDAT::GetMicText(std::string& out, int mic, int type)
{
    const int raw = RawIndex(m_micMask, mic);
    if (raw < 0 || size_t(raw) >= m_mics.size()) {
        out = type == 0   ? "OOR"
              : type == 1 ? "MicPlcIndexOutOfRange"
              : type == 2 ? "MicPlcIndexOutOfRange(MG)"
                          : "MicPlcIndexNotFound";
        return out;
    }
    const tMicEntry& e = m_mics[raw];
    if (type == 0)
        out = e.label.empty() ? Decimal(raw + 1) : e.label;
    else if (type == 1)
        out = e.description.empty() ? BuiltInMicName(raw) : e.description;
    else if (type == 2)
        out = e.roomDescription.empty() ? BuiltInMicName(raw) : e.roomDescription;
    else
        out = "MicPlcIndexNotFound";
    return out;
}

std::string& CMapsFileIO_Plc_INIDAT::GetImageFile(std::string& out, int which, const uint8_t** data,
                                                  uint32_t* size, uint32_t* gridShown)
{
    out.clear();
    // NoPictureData is a marker pointer, compared but not written through; when it is passed, size
    // stays untouched too. Otherwise both outputs are cleared, since pictures are handed out here
    // as file paths only.
    if (data != NoPictureData()) {
        if (data)
            *data = nullptr;
        if (size)
            *size = 0;
    }
    std::string picture;
    if (which == kPictureGrid) {
        picture = m_grid;
        // A missing switch counts as on, and "ON" matches in any letter case; any other text hides
        // the grid.
        if (gridShown)
            *gridShown = m_gridSwitch.empty() || strcasecmp(m_gridSwitch.c_str(), "ON") == 0 ? 1 : 0;
    } else if (which == kPictureBackground)
        picture = m_background;
    else if (which == kPicturePreset)
        picture = m_overallPicture;
    else {
        // Any other value is a placement ordinal; an unknown one leaves the path empty.
        const int raw = RawIndex(m_placementMask, which);
        if (raw >= 0 && size_t(raw) < m_placements.size())
            picture = m_placements[raw].picture;
    }
    if (!picture.empty())
        out = m_ini.InFolder(picture);
    return out;
}

// An unknown microphone reports group 0, which is the same value a real group may have.
int CMapsFileIO_Plc_INIDAT::GetMicGroup(int mic)
{
    const int raw = RawIndex(m_micMask, mic);
    if (raw < 0 || size_t(raw) >= m_mics.size())
        return 0;
    return m_mics[raw].group == -1 ? DefaultMicGroup(raw) : m_mics[raw].group;
}

// Without groups in the INI file the count is 4, although GetMicGroupSize then returns 0 for each
// of them.
int CMapsFileIO_Plc_INIDAT::GetMicGroupCount()
{
    return m_groups.empty() ? 4 : int(m_groups.size());
}

int CMapsFileIO_Plc_INIDAT::GetMicGroupSize(int group)
{
    return group >= 0 && size_t(group) < m_groups.size() ? m_groups[group].size : 0;
}

std::string& CMapsFileIO_Plc_INIDAT::GetMicGroupText(std::string& out, int group, int kind)
{
    out.clear();
    if (group >= 0 && size_t(group) < m_groups.size()) {
        const tGroupEntry& e = m_groups[group];
        out = kind == 0 ? e.label : kind == 1 ? e.title : kind == 2 ? e.name : std::string();
    }
    // Also reached for an unknown group or kind, not only for a text left blank in the INI file.
    if (out.empty())
        out = DefaultGroupText(group, kind);
    return out;
}

namespace {
// A position from its texts over the default: the x/y text when there is one, else the
// polar text.
void ApplyCoordTexts(const std::string& xy, const std::string& polar, tMapsCoord& coord)
{
    if (!xy.empty())
        ParseCoordText(xy, kCoordXY, coord);
    else if (!polar.empty())
        ParseCoordText(polar, kCoordPolar, coord);
}
} // namespace

int CMapsFileIO_Plc_INIDAT::GetPlacementCoords(int placement, tMapsCoord* coord)
{
    if (coord == nullptr)
        return kMapsBadData;
    // Defaults by raw index: two rings of nine angles, then one position for the rest.
    static const float kAngles[] = {180.0f, 157.5f, 135.0f, 112.5f, 90.0f, 67.5f, 45.0f, 22.5f, 0.0f};
    // The default is chosen by raw index, so hiding one placement does not move the others. Raw 11
    // takes angle 11 % 9 = 2, which is 135 degrees, at distance 20. An unknown ordinal still gets
    // the fallback position and kMapsOk.
    const int raw = RawIndex(m_placementMask, placement);
    const bool found = raw >= 0 && size_t(raw) < m_placements.size();
    if (found && raw < 18)
        PolarDefault(*coord, kAngles[raw % 9], raw < 9 ? 10.0f : 20.0f);
    else
        PolarDefault(*coord, 90.0f, 15.0f);
    if (found)
        ApplyCoordTexts(m_placements[raw].xy, m_placements[raw].polar, *coord);
    return kMapsOk;
}

int CMapsFileIO_Plc_INIDAT::GetMicCoords(int mic, tMapsCoord* coord)
{
    if (coord == nullptr)
        return kMapsBadData;
    static const float kAngles[] = {135.0f, 45.0f, 180.0f, 0.0f, 225.0f, 315.0f, 90.0f};
    const int raw = RawIndex(m_micMask, mic);
    const bool found = raw >= 0 && size_t(raw) < m_mics.size();
    if (found && raw < 7)
        PolarDefault(*coord, kAngles[raw], 5.0f);
    else
        PolarDefault(*coord, 90.0f, 2.0f);
    if (found)
        ApplyCoordTexts(m_mics[raw].xy, m_mics[raw].polar, *coord);
    return kMapsOk;
}

// The result is a bit set: 1 when min was filled, 2 when max was, 3 for both. A corner without its
// bit is left as the caller had it.
int CMapsFileIO_Plc_INIDAT::GetRoomRange(tMapsCoord* min, tMapsCoord* max)
{
    if (!m_loaded)
        return 0;
    int result = 0;
    if (min && !m_roomMin.empty()) {
        memset(min, 0, sizeof(*min));
        ParseCoordText(m_roomMin, kCoordXY, *min);
        result |= 1;
    }
    if (max && !m_roomMax.empty()) {
        memset(max, 0, sizeof(*max));
        ParseCoordText(m_roomMax, kCoordXY, *max);
        result |= 2;
    }
    return result;
}

// An INI entry is taken as a raw index and wins over the search. Otherwise raw 4, then raw 13,
// then the first existing entry is used; the first two are the 90 degree positions of the inner
// and outer default rings. The result is an ordinal: if raw 4 is chosen and one entry before it is
// hidden, it returns 3.
int CMapsFileIO_Plc_INIDAT::GetDefaultPlacement()
{
    const int size = int(m_placementMask.size());
    int raw;
    if (!m_defaultPlacement.empty())
        raw = atoi(m_defaultPlacement.c_str());
    else if (size > 4 && m_placementMask[4] == kEntryExists)
        raw = 4;
    else if (size > 13 && m_placementMask[13] == kEntryExists)
        raw = 13;
    else {
        // An index of size means nothing was found, and the range check below turns it into -1.
        raw = size;
        for (int i = 0; i < size; ++i)
            if (m_placementMask[i] == kEntryExists) {
                raw = i;
                break;
            }
    }
    if (raw < 0 || raw >= size)
        return -1;
    return Ordinal(m_placementMask, raw);
}

// The result tells whether the INI file names a help file, not whether that file exists.
int CMapsFileIO_Plc_INIDAT::GetHelpFile(std::string* out)
{
    if (out)
        *out = m_helpFile.empty() ? std::string() : m_ini.InFolder(m_helpFile);
    return m_helpFile.empty() ? 0 : 1;
}

int CMapsFileIO_Plc_INIDAT::GetWetDryPercent()
{
    return m_wetDry >= 0 && m_wetDry <= 100 ? m_wetDry : -1;
}

// Loads nothing; it only checks that the INI file is still there and that the ordinal exists.
// FindBlock calls it first, so sample access ends once the INI file is gone.
int CMapsFileIO_Plc_INIDAT::LoadPlacement(int placement)
{
    if (!m_ini.Exists())
        return kMapsFileMissing;
    if (placement < 0 || placement >= GetPlacementCount())
        return kMapsBadData;
    return kMapsOk;
}

// Walks the blocks from the start of the file, as each one's length is known only from its own
// header. Blocks are counted by ordinal, so a hidden placement has none. With two microphones and
// 100 samples, the body is 800 bytes and the next block starts at 848. The outputs are written
// only on success, and start points at the header, not at the samples.
bool CMapsFileIO_Plc_INIDAT::FindBlock(int ordinal, uint64_t* start, uint32_t* samples, uint8_t* header)
{
    if (LoadPlacement(ordinal) != kMapsOk || m_dataPath.empty())
        return false;
    CBoundedFileReader in(m_dataPath.c_str());
    if (!in.IsOpen())
        return false;
    // Each block is a header whose second word is its sample count, then one channel
    // per microphone; a block that does not fit in the file ends the walk.
    const uint64_t mics = uint64_t(GetMicCount());
    uint8_t block[kBlockHeaderSize];
    for (int p = 0;; ++p) {
        const uint64_t pos = in.Position();
        if (!in.Read(block, sizeof(block)))
            return false;
        uint32_t n;
        memcpy(&n, block + 4, 4);
        const uint64_t body = mics * n * 4;
        // Tested before the ordinal is compared, so a block that is returned has all its channels
        // within the file.
        if (body > in.Remaining())
            return false;
        if (p == ordinal) {
            *start = pos;
            *samples = n;
            if (header)
                memcpy(header, block, sizeof(block));
            return true;
        }
        if (!in.Skip(body))
            return false;
    }
}

// All channels of a block share one sample count, so mic and perMic make no difference.
uint32_t CMapsFileIO_Plc_INIDAT::GetImpulseLength(int placement, int mic, bool perMic)
{
    uint64_t start;
    uint32_t samples;
    return FindBlock(placement, &start, &samples, nullptr) ? samples : 0;
}

// When the block cannot be found, destination keeps its old contents.
void CMapsFileIO_Plc_INIDAT::GetPlacementHeader(int placement, void* destination, uint32_t length)
{
    uint64_t start;
    uint32_t samples;
    uint8_t header[kBlockHeaderSize];
    if (destination && FindBlock(placement, &start, &samples, header))
        memcpy(destination, header, std::min(length, kHeaderCopyLimit));
}

// The microphone ordinal is also the channel's position in the block, as only existing microphones
// have one. A request past the channel's end is shortened, and the rest of destination is left as
// it was, so a caller that needs defined values there must fill it first.
void CMapsFileIO_Plc_INIDAT::ReadMicSamples(int placement, int mic, uint32_t byteOffset, void* destination,
                                            uint32_t count)
{
    if (destination == nullptr || count == 0 || mic < 0 || mic >= GetMicCount())
        return;
    uint64_t start;
    uint32_t samples;
    if (!FindBlock(placement, &start, &samples, nullptr))
        return;
    // Reads stay inside the microphone's channel.
    const uint64_t channel = uint64_t(samples) * 4;
    if (byteOffset >= channel)
        return;
    // Widened to 64 bits before multiplying, as count * 4 could wrap in 32 bits. With 100 samples,
    // byteOffset 40 and count 100, the smaller of 400 and 360 bytes is read.
    const uint64_t bytes = std::min<uint64_t>(uint64_t(count) * 4, channel - byteOffset);
    CBoundedFileReader in(m_dataPath.c_str());
    // For a block at 848 with 100 samples, microphone 1 at byteOffset 40 is read from 848 + 48 +
    // 400 + 40 = 1336.
    if (in.SeekTo(start + kBlockHeaderSize + uint64_t(mic) * channel + byteOffset))
        in.Read(destination, bytes);
}
