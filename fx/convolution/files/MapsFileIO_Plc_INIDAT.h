// A placement set kept as an INI file of texts, coordinates and masks beside one raw
// data file of impulses. Mask bytes 0xFF mark the entries that exist; the placements and
// microphones the engine numbers are the existing entries in order (ordinals), the INI
// keys are numbered by raw entry index.
#pragma once

#include <vector>

#include "fx/convolution/files/IniSetReader.h"
#include "fx/convolution/files/MapsFileIO_Plc.h"

// The most entries an INI set's masks, tables and counts may have.
constexpr int kMaxIniSetEntries = 1024;

class CMapsFileIO_Plc_INIDAT : public CMapsFileIO_Plc
{
public:
    explicit CMapsFileIO_Plc_INIDAT(const std::string& path);
    ~CMapsFileIO_Plc_INIDAT() override;

    int Reload() override { return kMapsOk; }
    std::string& GetSetName(std::string& out) override;
    std::string& GetSetDescription(std::string& out) override;
    int Load() override;
    int Unload() override;
    int GetMicCount() override;
    int GetPlacementCount() override;
    std::string& GetPlacementText(std::string& out, int placement, int type) override;
    std::string& GetMicText(std::string& out, int mic, int type) override;
    std::string& GetImageFile(std::string& out, int which, const uint8_t** data, uint32_t* size,
                              uint32_t* gridShown) override;
    int GetMicGroup(int mic) override;
    int GetMicAttribute(int mic) override { return -1; }
    int GetMicGroupCount() override;
    int GetMicGroupSize(int group) override;
    std::string& GetMicGroupText(std::string& out, int group, int kind) override;
    int GetPlacementCoords(int placement, tMapsCoord* coord) override;
    int GetMicCoords(int mic, tMapsCoord* coord) override;
    int GetRoomRange(tMapsCoord* min, tMapsCoord* max) override;
    int GetDefaultPlacement() override;
    int GetHelpFile(std::string* out) override;
    int GetWetDryPercent() override;
    int LoadPlacement(int placement) override;
    void FreePlacement(int placement) override {}
    uint32_t GetImpulseLength(int placement, int mic, bool perMic) override;
    void GetPlacementHeader(int placement, void* destination, uint32_t length) override;
    void ReadMicSamples(int placement, int mic, uint32_t byteOffset, void* destination,
                        uint32_t count) override;
    // With a non-null first argument placements, else microphones.
    int IndexToId(const void* placements, int ordinal) override;
    int IdToIndex(const void* placements, int raw) override;

private:
    struct tPlacementEntry
    {
        std::string description, label, name, xy, polar, picture;
    };
    struct tMicEntry
    {
        std::string description, roomDescription, label;
        int group = -1;
        std::string xy, polar;
    };
    struct tGroupEntry
    {
        std::string title, name, label;
        int size = 0;
    };

    // The raw index of the n-th existing entry; -1 when there is none.
    static int RawIndex(const std::vector<uint8_t>& mask, int ordinal);
    static int Ordinal(const std::vector<uint8_t>& mask, int raw);
    static int CountExisting(const std::vector<uint8_t>& mask);
    // Where placement `ordinal`'s block starts in the data file, and its sample count.
    bool FindBlock(int ordinal, uint64_t* start, uint32_t* samples, uint8_t* header);

    CIniSetReader m_ini;
    std::string m_dataPath;
    bool m_loaded = false;
    int m_wetDry = -1;
    std::vector<tPlacementEntry> m_placements;
    std::vector<tMicEntry> m_mics;
    std::vector<tGroupEntry> m_groups;
    std::vector<uint8_t> m_placementMask;
    std::vector<uint8_t> m_micMask;
    std::string m_setName, m_dataName, m_overallTitle, m_overallPicture, m_roomMin, m_roomMax, m_background,
        m_grid, m_gridSwitch, m_defaultPlacement, m_helpFile;
};

// Parses "a,b,c" into the coordinate values (items that are empty or "none" keep the
// value) and sets the form.
void ParseCoordText(const std::string& text, uint8_t form, tMapsCoord& coord);
