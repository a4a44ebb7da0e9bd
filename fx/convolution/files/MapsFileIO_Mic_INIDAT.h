// A microphone-model set kept as an INI file of models, patterns and filters beside one
// raw data file per model. The INI file is read on the first model operation.
#pragma once

#include <vector>

#include "fx/convolution/files/IniSetReader.h"
#include "fx/convolution/files/MapsFileIO_Mic.h"

class CMapsFileIO_Mic_INIDAT : public CMapsFileIO_Mic
{
public:
    CMapsFileIO_Mic_INIDAT(const std::string& path, int modelKind);

    int GetMicModelCount() override;
    int GetPatternCount(int model) override;
    int GetDefaultPattern(int model) override;
    int GetFilterCount(int model) override;
    int GetDefaultFilter(int model) override;
    std::string& GetFileName(std::string& out) override;
    std::string& GetMicModelName(std::string& out, int model) override;
    std::string& GetPatternName(std::string& out, int model, int pattern, int* code) override;
    std::string& GetFilterName(std::string& out, int model, int filter, int* code) override;
    std::string& GetPatternBitmap(std::string& out, int model, int pattern, int* code) override;
    std::string& GetFilterBitmap(std::string& out, int model, int filter, int* code) override;
    uint32_t GetFilterLength(int model, int pattern, int filter, int channel) override;
    void GetFilterHeader(int model, int pattern, int filter, int channel, void* destination,
                         uint32_t length) override;
    void ReadFilter(int model, int pattern, int filter, int channel, void* destination,
                    uint32_t count) override;
    int GetModelKind() const { return m_modelKind; }

private:
    // The patterns or the filters a model offers.
    struct tChoices
    {
        std::vector<int> offered; // global indexes in order, then 99 in the remaining places
        int count = 0;            // how many are offered
        int defaultOrdinal = 0;
        std::vector<std::string> names; // by global index
        std::vector<std::string> bitmaps;
    };
    struct tModel
    {
        std::string name;
        std::string dataName;
        std::string dataPath;
        tChoices patterns;
        tChoices filters;
    };

    // Reads the INI file once. 0, or 13 for a model kind this class does not serve.
    int Parse();
    tModel* Model(int model);
    // The model's data file is opened for the selectors; false when any is out of range
    // or the file is missing (with a warning, once).
    bool DataOffset(int model, int pattern, int filter, int channel, uint64_t* offset, uint32_t* length,
                    uint8_t* header);
    static void ParseMask(const std::string& mask, int globalCount, tChoices& choices);
    static std::string& ChoiceName(std::string& out, const tChoices& choices, int ordinal, int customCode,
                                   const char* const* builtIn, const char* excessive, const char* invalid,
                                   int* code);

    CIniSetReader m_ini;
    int m_modelKind;
    bool m_parsed = false;
    std::vector<tModel> m_models;
};
