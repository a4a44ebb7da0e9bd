/*
 * Answers queries about microphone models from an INI text and reads their filter impulses from
 * one raw data file per model. Queries about models go through Parse() or Model(), so the first
 * one reads the whole INI into m_models and later ones use that list. Callers select a pattern or
 * filter by its ordinal among those the model offers. The offered list turns an ordinal into a
 * global index, which finds names and pictures, while the data file is addressed by the ordinals
 * themselves. Header and sample reads share DataOffset, which checks the selectors and opens the
 * data file on each call.
 */
#include "fx/convolution/files/MapsFileIO_Mic_INIDAT.h"

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "fx/convolution/files/IisFileIo.h"
#include "fx/convolution/files/MapsFileIO_Plc_INIDAT.h"
#include "utils/MessageBox.h"

namespace {
// Both tables are addressed by global index, so their order is fixed: index 2 means "Cardoid" in
// this one and "No Rolloff " in the next.
const char* const kPatternNames[] = {"Omni", "Wide Cardoid", "Cardoid", "Hyper Cardoid", "Figure-8"};
const char* const kFilterNames[] = {"LowFreq +6dB", "LowFreq +3dB", "No Rolloff ", "LowFreq -3dB",
                                    "LowFreq -6dB"};
// The length of both name tables; global indexes 0 to 4 can fall back on them.
constexpr int kBuiltInChoices = 5;
// The codes for texts taken from the INI file lie above the built-in indexes 0 to 4, so a caller
// can tell a custom name from a built-in one.
constexpr int kCustomPatternCode = 6;
constexpr int kCustomFilterCode = 7;
constexpr int kCustomPictureCode = 7;
constexpr int kListEnd = 99;
// Bytes ahead of the two channels in each block of a data file; the arithmetic in DataOffset rests
// on it.
constexpr uint32_t kFilterHeaderSize = 48;
constexpr uint32_t kMicHeaderCopyLimit = 32;
// Patterns and filters beyond this many are not read.
constexpr int kMaxChoices = 64;

// The format must hold exactly two %s, the INI path first and the data path second. A longer text
// is cut to the buffer.
void WarnMissing(const char* format, const char* caption, const std::string& ini, const std::string& data)
{
    char text[1200];
    snprintf(text, sizeof(text), format, ini.c_str(), data.c_str());
    ShowMessageBox(text, caption, MB_OK | MB_ICONWARNING);
}
} // namespace

CMapsFileIO_Mic_INIDAT::CMapsFileIO_Mic_INIDAT(const std::string& path, int modelKind)
    : CMapsFileIO_Mic(path, kMicSetIni), m_ini(path), m_modelKind(modelKind)
{}

// Turns a mask of two characters per global choice into the offered list: any pair other than "00"
// offers its choice. Mask "01000100" with four choices gives offered {0, 2, 99, 99} and count 2.
// The places in this list are the ordinals callers use.
void CMapsFileIO_Mic_INIDAT::ParseMask(const std::string& maskText, int globalCount, tChoices& choices)
{
    std::string mask = maskText;
    // A short or empty mask is filled up with "00", so choices it does not mention are not offered
    // and the compare below stays inside the text.
    while (int(mask.size()) < 2 * globalCount)
        mask += "00";
    choices.offered.assign(size_t(globalCount), kListEnd);
    choices.count = 0;
    // Offered indexes fill the list from the front, skipped choices put 99 in from the back. In
    // the example above j = 1 writes place 3 and j = 3 writes place 2. Each j writes one place, so
    // the two ends cannot cross.
    for (int j = 0; j < globalCount; ++j) {
        if (strncasecmp(mask.c_str() + 2 * j, "00", 2) != 0)
            choices.offered[choices.count++] = j;
        else
            choices.offered[globalCount - 1 + choices.count - j] = kListEnd;
    }
}

int CMapsFileIO_Mic_INIDAT::Parse()
{
    if (m_modelKind != kMicModelsOriginal && m_modelKind != kMicModelsReplacement)
        return 13;
    // A missing INI file leaves m_parsed false, so a later query looks for it again.
    if (m_parsed || !m_ini.Exists())
        return 0;
    // Set before the counts are checked, so a set refused below stays empty and is not read again
    // on each query.
    m_parsed = true;
    const char* general = "General";
    const int patterns = m_ini.Int(general, "PolarMaskCount", 0);
    const int filters = m_ini.Int(general, "RolloffMaskCount", 0);
    const int models = m_ini.Int(general, "Microphones", 0);
    // Counts size the tables: a set beyond the limits offers no models.
    if (patterns < 0 || patterns > kMaxChoices || filters < 0 || filters > kMaxChoices || models < 0 ||
        models > kMaxIniSetEntries)
        return 0;
    // Clamped to a valid global index: 9 with five patterns becomes 4. The outer max keeps the
    // result at 0 when there are no patterns and the upper bound is -1.
    const int patternDefault = std::max(0, std::min(m_ini.Int(general, "PatternDftGlobal", 0), patterns - 1));
    const int filterDefault = std::max(0, std::min(m_ini.Int(general, "FilterDftGlobal", 0), filters - 1));
    std::vector<std::string> patternNames, patternBitmaps, filterNames, filterBitmaps;
    for (int j = 0; j < patterns; ++j) {
        patternNames.push_back(m_ini.Text(general, IndexedKey("Pattern%d", j).c_str(), "none"));
        patternBitmaps.push_back(m_ini.Text(general, IndexedKey("PatternBmp%d", j).c_str()));
    }
    for (int j = 0; j < filters; ++j) {
        filterNames.push_back(m_ini.Text(general, IndexedKey("Filter%d", j).c_str(), "none"));
        filterBitmaps.push_back(m_ini.Text(general, IndexedKey("FilterBmp%d", j).c_str()));
    }
    const bool isIni = HasIniExtension(m_path);
    for (int i = 0; i < models; ++i) {
        const std::string section = IndexedKey("Microphone%d", i);
        const char* s = section.c_str();
        tModel model;
        model.name = m_ini.Text(s, "Name", "none");
        model.dataName = m_ini.Text(s, "Impulse");
        ParseMask(m_ini.Text(s, "PolarMask"), patterns, model.patterns);
        ParseMask(m_ini.Text(s, "RolloffMask"), filters, model.filters);
        // The default is stored as a global index but kept as an ordinal: with offered {0, 2} a
        // default of 2 becomes ordinal 1. A default the model does not offer leaves ordinal 0.
        const int pattern = m_ini.Int(s, "PatternDft", patternDefault);
        const int filter = m_ini.Int(s, "FilterDft", filterDefault);
        for (int k = 0; k < model.patterns.count; ++k)
            if (model.patterns.offered[k] == pattern)
                model.patterns.defaultOrdinal = k;
        for (int k = 0; k < model.filters.count; ++k)
            if (model.filters.offered[k] == filter)
                model.filters.defaultOrdinal = k;
        // Each model starts from the set-wide texts, and only non-empty texts in its own section
        // replace them. The tables are addressed by global index, so they also cover choices the
        // model does not offer.
        model.patterns.names = patternNames;
        model.patterns.bitmaps = patternBitmaps;
        model.filters.names = filterNames;
        model.filters.bitmaps = filterBitmaps;
        for (int j = 0; j < patterns; ++j) {
            const std::string name = m_ini.Text(s, IndexedKey("Pattern%d", j).c_str());
            const std::string bitmap = m_ini.Text(s, IndexedKey("PatternBmp%d", j).c_str());
            if (!name.empty())
                model.patterns.names[j] = name;
            if (!bitmap.empty())
                model.patterns.bitmaps[j] = bitmap;
        }
        for (int j = 0; j < filters; ++j) {
            const std::string name = m_ini.Text(s, IndexedKey("Filter%d", j).c_str());
            const std::string bitmap = m_ini.Text(s, IndexedKey("FilterBmp%d", j).c_str());
            if (!name.empty())
                model.filters.names[j] = name;
            if (!bitmap.empty())
                model.filters.bitmaps[j] = bitmap;
        }
        m_models.push_back(model);
    }
    // Without the INI extension the data paths stay empty, so the models can be listed but
    // DataOffset finds nothing to read.
    if (!isIni)
        return 0;
    for (tModel& model : m_models) {
        model.dataPath = m_ini.InFolder(model.dataName);
        if (!IsPlainFile(model.dataPath)) {
            WarnMissing("MicModel File:\r\n    %s\r\n refers to a nonExistent Impulse File:\r\n    %s",
                        "InitMicModels", m_path, model.dataPath.empty() ? model.dataName : model.dataPath);
            // An empty path marks the data as missing; DataOffset then fails without warning a
            // second time.
            model.dataPath.clear();
        }
    }
    return 0;
}

// Parses on first use. The list is filled only there, so the pointer stays valid for the life of
// the object. An index out of range gives null.
CMapsFileIO_Mic_INIDAT::tModel* CMapsFileIO_Mic_INIDAT::Model(int model)
{
    Parse();
    return model >= 0 && size_t(model) < m_models.size() ? &m_models[model] : nullptr;
}

int CMapsFileIO_Mic_INIDAT::GetMicModelCount()
{
    Parse();
    return int(m_models.size());
}

int CMapsFileIO_Mic_INIDAT::GetPatternCount(int model)
{
    const tModel* m = Model(model);
    return m ? m->patterns.count : 0;
}

int CMapsFileIO_Mic_INIDAT::GetFilterCount(int model)
{
    const tModel* m = Model(model);
    return m ? m->filters.count : 0;
}

// Returns an ordinal, not a global index; an unknown model or an empty offered list gives 0.
int CMapsFileIO_Mic_INIDAT::GetDefaultPattern(int model)
{
    const tModel* m = Model(model);
    if (m == nullptr)
        return 0;
    const int d = m->patterns.defaultOrdinal;
    return d < m->patterns.count && m->patterns.offered[d] != 255 ? d : 0;
}

int CMapsFileIO_Mic_INIDAT::GetDefaultFilter(int model)
{
    const tModel* m = Model(model);
    if (m == nullptr)
        return 0;
    const int d = m->filters.defaultOrdinal;
    return d < m->filters.count && m->filters.offered[d] != 255 ? d : 0;
}

std::string& CMapsFileIO_Mic_INIDAT::GetFileName(std::string& out)
{
    out = m_path;
    return out;
}

std::string& CMapsFileIO_Mic_INIDAT::GetMicModelName(std::string& out, int model)
{
    const tModel* m = Model(model);
    out = m ? m->name : "UnknownMic";
    return out;
}

// Maps the ordinal to a global index and picks the text in order of preference: the INI text with
// customCode, then the built-in name with the global index as code, then the invalid text with 99.
// With offered {0, 2}, ordinal 1 and an absent INI text, a pattern becomes "Cardoid" with code 2.
std::string& CMapsFileIO_Mic_INIDAT::ChoiceName(std::string& out, const tChoices& choices, int ordinal,
                                                int customCode, const char* const* builtIn,
                                                const char* excessive, const char* invalid, int* code)
{
    int result;
    if (ordinal < 0 || ordinal >= choices.count) {
        out = excessive;
        result = kListEnd;
    } else {
        const int global = choices.offered[ordinal];
        if (global >= 0 && size_t(global) < choices.names.size() && !IsAbsentText(choices.names[global])) {
            out = choices.names[global];
            result = customCode;
        } else if (global >= 0 && global < kBuiltInChoices) {
            out = builtIn[global];
            result = global;
        } else {
            out = invalid;
            result = kListEnd;
        }
    }
    if (code)
        *code = result;
    return out;
}

std::string& CMapsFileIO_Mic_INIDAT::GetPatternName(std::string& out, int model, int pattern, int* code)
{
    const tModel* m = Model(model);
    if (m == nullptr) {
        out = "UnknownMicPattern";
        return out;
    }
    return ChoiceName(out, m->patterns, pattern, kCustomPatternCode, kPatternNames, "ExcessiveMicPattern",
                      "InvalidMicPattern", code);
}

std::string& CMapsFileIO_Mic_INIDAT::GetFilterName(std::string& out, int model, int filter, int* code)
{
    const tModel* m = Model(model);
    if (m == nullptr) {
        out = "UnknownMicFilter";
        return out;
    }
    return ChoiceName(out, m->filters, filter, kCustomFilterCode, kFilterNames, "ExcessiveMicFilter",
                      "InvalidMicFilter", code);
}

namespace {
// The picture of an offered choice: its text (code 7), else empty with the choice's
// global index (or 99).
std::string& ChoiceBitmap(std::string& out, const std::vector<int>& offered, int count,
                          const std::vector<std::string>& bitmaps, int ordinal, int* code)
{
    out.clear();
    int result = kListEnd;
    if (ordinal >= 0 && ordinal < count) {
        const int global = offered[ordinal];
        // The text wins over the built-in range, so global indexes of 5 and up can have a picture
        // only through the INI file.
        if (global >= 0 && size_t(global) < bitmaps.size() && !bitmaps[global].empty()) {
            out = bitmaps[global];
            result = kCustomPictureCode;
        } else if (global >= 0 && global < kBuiltInChoices)
            result = global;
    }
    if (code)
        *code = result;
    return out;
}
} // namespace

std::string& CMapsFileIO_Mic_INIDAT::GetPatternBitmap(std::string& out, int model, int pattern, int* code)
{
    const tModel* m = Model(model);
    if (m == nullptr)
        return Unknown(out, "", code);
    return ChoiceBitmap(out, m->patterns.offered, m->patterns.count, m->patterns.bitmaps, pattern, code);
}

std::string& CMapsFileIO_Mic_INIDAT::GetFilterBitmap(std::string& out, int model, int filter, int* code)
{
    const tModel* m = Model(model);
    if (m == nullptr)
        return Unknown(out, "", code);
    return ChoiceBitmap(out, m->filters.offered, m->filters.count, m->filters.bitmaps, filter, code);
}

// Finds where one channel's samples start and how many there are. The outputs are written only on
// success.
bool CMapsFileIO_Mic_INIDAT::DataOffset(int model, int pattern, int filter, int channel, uint64_t* offset,
                                        uint32_t* length, uint8_t* header)
{
    tModel* m = Model(model);
    if (m == nullptr || pattern < 0 || pattern >= m->patterns.count || filter < 0 ||
        filter >= m->filters.count || channel < 0 || channel > 1)
        return false;
    // The file may have gone since the INI was read. Clearing the path limits the warning to one,
    // and the model's data then stays unreadable for the life of this object.
    if (!IsPlainFile(m->dataPath)) {
        if (!m->dataPath.empty())
            WarnMissing("Mic Model File:\r\n    %s\r\n refers to a nonExistent Impulse File:\r\n    %s",
                        "LoadMicModel", m_path, m->dataPath);
        m->dataPath.clear();
        return false;
    }
    CBoundedFileReader in(m->dataPath.c_str());
    uint8_t first[kFilterHeaderSize];
    if (!in.Read(first, sizeof(first)))
        return false;
    // The sample count per channel comes from the first header and is taken to hold for every
    // block in the file.
    uint32_t f;
    memcpy(&f, first + 4, 4);
    // Blocks run through the filters of pattern 0, then of pattern 1, and so on, each with a
    // header and two channels of 4-byte samples. With 1000 samples and two filters, pattern 1,
    // filter 1, channel 1 is block 3: 3 * 8048 + 4000 + 48 = 28192. The 64-bit terms keep large
    // sample counts from wrapping.
    const uint64_t block = uint64_t(filter) + uint64_t(pattern) * uint64_t(m->filters.count);
    const uint64_t start =
        block * (8ull * f + kFilterHeaderSize) + 4ull * f * uint64_t(channel) + kFilterHeaderSize;
    // The channel must lie within the file.
    if (start + 4ull * f > in.Remaining() + sizeof(first))
        return false;
    *offset = start;
    *length = f;
    if (header)
        memcpy(header, first, sizeof(first));
    return true;
}

uint32_t CMapsFileIO_Mic_INIDAT::GetFilterLength(int model, int pattern, int filter, int channel)
{
    uint64_t offset;
    uint32_t length;
    return DataOffset(model, pattern, filter, channel, &offset, &length, nullptr) ? length : 0;
}

// Copies at most 32 bytes, less when length is smaller; on failure the destination is left as it
// was.
void CMapsFileIO_Mic_INIDAT::GetFilterHeader(int model, int pattern, int filter, int channel,
                                             void* destination, uint32_t length)
{
    uint64_t offset;
    uint32_t samples;
    uint8_t header[kFilterHeaderSize];
    if (destination && DataOffset(model, pattern, filter, channel, &offset, &samples, header))
        memcpy(destination, header, std::min(length, kMicHeaderCopyLimit));
}

// Reads the smaller of count and the stored sample count, so the rest of a larger destination is
// not written.
void CMapsFileIO_Mic_INIDAT::ReadFilter(int model, int pattern, int filter, int channel, void* destination,
                                        uint32_t count)
{
    uint64_t offset;
    uint32_t samples;
    if (destination == nullptr || !DataOffset(model, pattern, filter, channel, &offset, &samples, nullptr))
        return;
    // DataOffset has already checked the model index, so the list can be addressed directly here.
    CBoundedFileReader in(m_models[model].dataPath.c_str());
    if (in.SeekTo(offset))
        in.Read(destination, std::min<uint64_t>(uint64_t(count) * 4, uint64_t(samples) * 4));
}
