// A placement set read from an IIS file. The headers are read on Load; a placement's
// samples are read when it is first used and can be dropped again. Pictures and the
// help file the set carries are handed out as files written when first asked for and
// deleted when the set is unloaded.
#pragma once

#include <vector>

#include "fx/convolution/files/MapsFileIO_Plc.h"
#include "fx/convolution/files/UtilsFIOIIS.h"

class CMapsFileIO_Plc_IIS : public CMapsFileIO_Plc
{
public:
    explicit CMapsFileIO_Plc_IIS(const std::string& path);
    ~CMapsFileIO_Plc_IIS() override;

    int Reload() override;
    std::string& GetSetName(std::string& out) override;
    std::string& GetSetDescription(std::string& out) override;
    int Load() override;
    int Unload() override;
    _tagIISFile_* GetIISFile(bool loadSamples) override;
    int GetMicCount() override;
    int GetPlacementCount() override;
    std::string& GetPlacementText(std::string& out, int placement, int type) override;
    std::string& GetMicText(std::string& out, int mic, int type) override;
    std::string& GetImageFile(std::string& out, int which, const uint8_t** data, uint32_t* size,
                              uint32_t* gridShown) override;
    int GetMicGroup(int mic) override;
    int GetMicAttribute(int mic) override;
    int GetMicGroupCount() override;
    int GetMicGroupSize(int group) override;
    std::string& GetMicGroupText(std::string& out, int group, int kind) override;
    int GetPlacementCoords(int placement, tMapsCoord* coord) override;
    int GetMicCoords(int mic, tMapsCoord* coord) override;
    int GetRoomRange(tMapsCoord* min, tMapsCoord* max) override;
    int GetDefaultPlacement() override;
    int GetHelpFile(std::string* out) override;
    int GetWetDryPercent() override;
    uint32_t GetVersion() override;
    int LoadPlacement(int placement) override;
    void FreePlacement(int placement) override;
    uint32_t GetImpulseLength(int placement, int mic, bool perMic) override;
    void GetPlacementHeader(int placement, void* destination, uint32_t length) override;
    void ReadMicSamples(int placement, int mic, uint32_t byteOffset, void* destination,
                        uint32_t count) override;
    std::string& GetOrigFileName(std::string& out, uint32_t id) override;
    int IndexToId(const void* ignored, int mic) override;
    int IdToIndex(const void* ignored, int id) override;

protected:
    // The microphone's slot of a loaded placement, null when out of range or the
    // placement cannot be loaded.
    tIisMicSlot* LoadedSlot(int placement, int mic);
    // Makes the table of cached file names for the loaded image.
    void MakeNameTable();
    void DeleteCachedFiles();
    const tIisMicPosition* MicRecord(int mic) const;
    const tIisPlacement* PlacementRecord(int placement) const;

    struct tCachedFile
    {
        std::string path;
        bool owned = false; // written by this set, deleted on Unload
    };

    _tagIISFile_ m_file;
    CUtilsFIOIIS m_utils;
    // Entry 0 the help file, 1 to 3 the background, grid and preset pictures, 4 + i the
    // picture of placement i.
    std::vector<tCachedFile> m_names;
};
