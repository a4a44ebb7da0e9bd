// Placement sets: one room, its source placements and microphones, with one impulse per
// placement and microphone. The impulse-map file layer makes one object of the class
// that reads the set's container and asks it for counts, texts, coordinates and
// samples through these operations, whatever the container is.
#pragma once

#include <cstdint>
#include <string>

#include "fx/convolution/files/IisFile.h"

// Kinds of a set file by its extension.
enum EMapsFileKind
{
    kMapsKindIni = 0,
    kMapsKindIis = 1,
    kMapsKindInstrument = 2,
    kMapsKindBank = 3, // ".fxb"
    kMapsKindOther = 4,
    kMapsKindPreset = 5, // ".fxp", told apart by the wide test only
    kMapsKindWave = 6,   // ".wav", likewise
};
// The kind of a path: the text from its last dot (a dot in the first place does not
// count), compared without regard to case. The wide test also tells presets and waves.
int GetMapsFileKind(const std::string& path);
int GetMapsFileKindEx(const std::string& path);

// Result codes of the set classes.
constexpr int kMapsOk = 0;
constexpr int kMapsFileMissing = 2;
constexpr int kMapsBadData = 13;
constexpr int kMapsNotFound = 1168;
// Result codes of the file layer's preset and bank operations.
constexpr int kMapsWriteFault = 29;  // fewer bytes written than a whole record or file
constexpr int kMapsReadFault = 30;   // a file or chunk could not be read whole
constexpr int kMapsFileExists = 80;  // the target exists and overwriting was not allowed
constexpr int kMapsTooSmall = 122;   // the caller's buffer is too small
constexpr int kMapsNoPresets = 1207; // a bank of a kind that holds no presets of its own

#pragma pack(push, 1)
// A position handed out for a placement or a microphone.
struct tMapsCoord
{
    uint8_t form; // 0 x/y coordinates, 1 polar (value 0 an angle in degrees, value 1 a distance)
    uint8_t converted;
    float value[6];
};
static_assert(sizeof(tMapsCoord) == 26);
#pragma pack(pop)
constexpr uint8_t kCoordXY = 0;
constexpr uint8_t kCoordPolar = 1;

// Which picture GetImageFile hands out.
enum EMapsPicture
{
    kPictureBackground = -3,
    kPictureGrid = -2,
    kPicturePreset = -1,
    // 0 and up: the picture of that placement
};
// GetImageFile's data argument that asks for neither the bytes nor a file.
inline const uint8_t** NoPictureData()
{
    return reinterpret_cast<const uint8_t**>(intptr_t(-1));
}

class CMapsFileIO_Plc
{
public:
    explicit CMapsFileIO_Plc(const std::string& path);
    virtual ~CMapsFileIO_Plc() = default;
    CMapsFileIO_Plc(const CMapsFileIO_Plc&) = delete;
    CMapsFileIO_Plc& operator=(const CMapsFileIO_Plc&) = delete;

    virtual int Reload() = 0;
    virtual std::string& GetSetName(std::string& out) = 0;
    virtual std::string& GetSetDescription(std::string& out) = 0;
    virtual int Load() = 0;
    virtual int Unload() { return kMapsBadData; }
    // The image of an IIS-backed set (null for other containers); with loadSamples the
    // samples of every placement are read first.
    virtual _tagIISFile_* GetIISFile(bool loadSamples);
    virtual int GetMicCount() = 0;
    virtual int GetPlacementCount() = 0;
    // type 0 short label, 1 label, 2 name; placement -1 the overall text.
    virtual std::string& GetPlacementText(std::string& out, int placement, int type) = 0;
    virtual std::string& GetMicText(std::string& out, int mic, int type) = 0;
    std::string& GetPlacementLabel(std::string& out, int placement)
    {
        return GetPlacementText(out, placement, 1);
    }
    // See EMapsPicture. `data` null: the picture as a file (its path in out); a pointer:
    // the bytes and size, no file; NoPictureData(): nothing.
    virtual std::string& GetImageFile(std::string& out, int which, const uint8_t** data, uint32_t* size,
                                      uint32_t* gridShown) = 0;
    virtual int GetMicGroup(int mic) = 0;
    virtual int GetMicAttribute(int mic) = 0;
    virtual int GetMicGroupCount() = 0;
    virtual int GetMicGroupSize(int group) = 0;
    // kind 0 abbreviation, 1 title, 2 short name, with defaults for empty texts.
    virtual std::string& GetMicGroupText(std::string& out, int group, int kind) = 0;
    // The index of the n-th microphone of the group; -1 when it has none; the
    // microphone count for a group at or above the group count.
    virtual int FindGroupMic(int ignored, int group, int n);
    virtual bool HasGroupMic(int group, int n) { return FindGroupMic(0, group, n) != -1; }
    virtual std::string& GetGroupMicText(std::string& out, int group, int n, int type);
    virtual int GetPlacementCoords(int placement, tMapsCoord* coord) = 0;
    virtual int GetMicCoords(int mic, tMapsCoord* coord) = 0;
    // Bit 1: the minimum corner was given; bit 2: the maximum corner.
    virtual int GetRoomRange(tMapsCoord* min, tMapsCoord* max) = 0;
    virtual int GetDefaultPlacement() = 0;
    virtual int GetHelpFile(std::string* out) = 0;
    virtual int GetWetDryPercent() = 0;
    virtual uint32_t GetVersion() { return 0; }
    virtual int LoadPlacement(int placement) = 0;
    virtual void FreePlacement(int placement) = 0;
    virtual uint32_t GetImpulseLength(int placement, int mic, bool perMic) = 0;
    virtual void GetPlacementHeader(int placement, void* destination, uint32_t length) = 0;
    virtual void ReadMicSamples(int placement, int mic, uint32_t byteOffset, void* destination,
                                uint32_t count) = 0;
    virtual std::string& GetOrigFileName(std::string& out, uint32_t id)
    {
        out.clear();
        return out;
    }
    virtual int GetKind() { return m_kind; }
    virtual int IndexToId(const void* ignored, int mic) = 0;
    virtual int IdToIndex(const void* ignored, int id) = 0;
    // `record` receives the 11232-byte preset record.
    virtual int GetPreset(int index, void* record) { return 0; }
    virtual std::string GetBankName(int index) { return "Only For Vxa"; }
    virtual std::wstring GetPresetName(int index) { return std::wstring(); }
    virtual int GetPresetCount() { return 0; }

    const std::string& GetPath() const { return m_path; }
    int GetDataLocation() const { return m_dataLocation; }

protected:
    std::string m_path;
    int m_kind;
    int m_dataLocation;
};

// Texts shared by the classes: the default group of a microphone index and the default
// group texts.
int DefaultMicGroup(int micIndex);
std::string DefaultGroupText(int group, int kind);
