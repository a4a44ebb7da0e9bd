/*
 * Keeps the opened microphone-model files of two kinds and makes the models of a kind look like
 * one list, numbered on from file to file. FindSet turns such a global number into a set and an
 * index inside it, and most other calls rest on it. OpenModelSets, GetModelCount, GetModelSetCount
 * and GetModelSetName open the files when needed; the rest work on what is already open, so one of
 * these has to come first. SelectMicModel fixes the current model of a kind, without which the
 * text, value and filter calls answer with defaults.
 */
#include "fx/convolution/files/MapsMicModelSets.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "fx/convolution/files/MapsFileIO_Mic_INIDAT.h"
#include "fx/convolution/files/MapsFileIO_Plc.h"

namespace {
// Without a model the filter is a near-unit impulse of this length.
constexpr uint32_t kDefaultFilterLength = 8192;
constexpr uint32_t kUnitImpulseBits = 0x3F7F67C3; // 0.99767703
} // namespace

int CMapsMicModelSets::OpenModelSets(int kind, int mode)
{
    tKind& k = Kind(kind);
    if (mode != 0) {
        // The current model goes with its set.
        k.current = nullptr;
        k.currentIndex = -1;
        k.sets.clear();
        k.files.clear();
    }
    // Sets that are open are used as they are; only a non-zero mode, which has just emptied the
    // list, opens them anew.
    if (!k.sets.empty())
        return 0;
    // With mode 0 a file list that was fetched earlier is reused, and the source is asked only
    // when there is none.
    if (m_source && (mode != 0 || k.files.empty()))
        k.files = m_source(kind, mode);
    const int modelKind = kind == kModelsReplacement ? kMicModelsReplacement : kMicModelsOriginal;
    int answer = 0;
    for (const std::string& path : k.files) {
        const int fileKind = path.empty() ? kMapsKindOther : GetMapsFileKind(path);
        if (fileKind == kMapsKindIni)
            k.sets.push_back(std::make_unique<CMapsFileIO_Mic_INIDAT>(path, modelKind));
        else if (fileKind == kMapsKindIis)
            k.sets.push_back(std::make_unique<CMapsFileIO_Mic_IIS>(path, modelKind));
        else
            answer = kMapsNotFound;
    }
    return answer;
}

int CMapsMicModelSets::GetModelCount(int kind, int mode)
{
    OpenModelSets(kind, mode);
    int total = 0;
    // The sum is also the first global number that no set holds.
    for (const auto& set : Kind(kind).sets)
        total += set->GetMicModelCount();
    return total;
}

int CMapsMicModelSets::GetModelSetCount(int kind, int mode)
{
    OpenModelSets(kind, mode);
    return int(Kind(kind).sets.size());
}

std::string CMapsMicModelSets::GetModelSetName(int set, int kind, int mode)
{
    OpenModelSets(kind, mode);
    std::string out;
    tKind& k = Kind(kind);
    if (set >= 0 && size_t(set) < k.sets.size())
        k.sets[set]->GetFileName(out);
    return out;
}

// Walks the sets with a running start number. With sets of 3 and 5 models, number 4 is index 1 of
// the second set, and 8 or -1 belongs to none.
CMapsFileIO_Mic* CMapsMicModelSets::FindSet(int kind, int n, int* index)
{
    *index = -1;
    int start = 0;
    for (const auto& set : Kind(kind).sets) {
        if (!set)
            return nullptr;
        const int models = set->GetMicModelCount();
        if (models > 0 && n >= start && n < start + models) {
            *index = n - start;
            return set.get();
        }
        start += models;
    }
    return nullptr;
}

int CMapsMicModelSets::FindMicModel(const std::string& fileName, int model, int kind)
{
    // The reverse of FindSet: with sets of 3 and 5 models, model 2 of the second file is 3 + 2 =
    // 5. As 0 is also the answer for an unknown file, it does not prove that the file was found.
    int start = 0;
    for (const auto& set : Kind(kind).sets) {
        std::string name;
        set->GetFileName(name);
        const int models = set->GetMicModelCount();
        if (strcasecmp(name.c_str(), fileName.c_str()) == 0)
            return model >= 0 && model < models ? start + model : start;
        start += models;
    }
    return 0;
}

std::string CMapsMicModelSets::GetModelSetFile(int& model, int kind)
{
    int index;
    CMapsFileIO_Mic* set = FindSet(kind, model, &index);
    std::string out;
    if (set == nullptr)
        return out;
    // Changed only after a set was found, so on failure the caller still has its global number.
    model = index;
    return set->GetFileName(out);
}

std::string CMapsMicModelSets::GetMicModelName(int model, int kind)
{
    int index;
    CMapsFileIO_Mic* set = FindSet(kind, model, &index);
    std::string out = "No Mic Models";
    if (set)
        set->GetMicModelName(out, index);
    return out;
}

void CMapsMicModelSets::SelectMicModel(int kind, int model)
{
    tKind& k = Kind(kind);
    // A number that no set holds leaves no current model, with a null pointer and index -1.
    k.current = FindSet(kind, model, &k.currentIndex);
}

std::string CMapsMicModelSets::GetMicModelText(int model, int type, int kind, int item, int* code)
{
    tKind& k = Kind(kind);
    // The number goes straight to the current set, so it counts inside that set and not across the
    // files as in GetMicModelName.
    const int n = model == -1 ? k.currentIndex : model;
    std::string out;
    if (k.current == nullptr) {
        // The texts for no model: "None" for names, nothing for pictures, "MicAttrib" for other
        // types.
        out = type == 4 || type == 9 ? "None" : type == 5 || type == 10 ? "" : "MicAttrib";
        return out;
    }
    switch (type) {
    case 4:
        return k.current->GetPatternName(out, n, item, code);
    case 5:
        return k.current->GetPatternBitmap(out, n, item, code);
    case 9:
        return k.current->GetFilterName(out, n, item, code);
    case 10:
        return k.current->GetFilterBitmap(out, n, item, code);
    default:
        return "MicAttrib";
    }
}

int CMapsMicModelSets::GetMicModelValue(int type, int kind)
{
    tKind& k = Kind(kind);
    // Without a model the counts of types 2 and 7 are 0, the defaults of types 3 and 8 are 2, and
    // other types give 1.
    if (k.current == nullptr)
        return type == 2 || type == 7 ? 0 : type == 3 || type == 8 ? 2 : 1;
    const int n = k.currentIndex;
    switch (type) {
    case 3:
        return k.current->GetDefaultPattern(n);
    case 7:
        return k.current->GetFilterCount(n);
    case 8:
        return k.current->GetDefaultFilter(n);
    // Type 2 ends up here together with any unknown type.
    default:
        return k.current->GetPatternCount(n);
    }
}

CMapsFileIO_Mic* CMapsMicModelSets::ModelFilterSet(int kind, int* model)
{
    // The engine names a model by its number across all files of the kind; the file
    // holding it knows the model by its number inside that file.
    int index = -1;
    // FindSet reads the global number before it is overwritten below. When nothing is found the
    // caller's number becomes -1, and the filter calls go by the null set instead.
    CMapsFileIO_Mic* set = Kind(kind).current != nullptr ? FindSet(kind, *model, &index) : nullptr;
    *model = index;
    return set;
}

uint32_t CMapsMicModelSets::GetMicModelLength(int kind, int model, int pattern, int filter, int channel)
{
    CMapsFileIO_Mic* set = ModelFilterSet(kind, &model);
    // Must agree with the length in the default record of GetMicModelInfo, which is why both use
    // kDefaultFilterLength.
    return set ? set->GetFilterLength(model, pattern, filter, channel) : kDefaultFilterLength;
}

void CMapsMicModelSets::GetMicModelInfo(int kind, int model, int pattern, int filter, int channel,
                                        void* record, uint32_t size)
{
    if (CMapsFileIO_Mic* set = ModelFilterSet(kind, &model)) {
        set->GetFilterHeader(model, pattern, filter, channel, record, size);
        return;
    }
    if (record == nullptr)
        return;
    // The default record: order 10, length 8192, 48 kHz; never more than was asked for.
    uint8_t info[32] = {};
    const uint32_t words[3] = {10, kDefaultFilterLength, 48000};
    memcpy(info, words, sizeof(words));
    // A size of 8 gets just the order and the length. Of a buffer larger than 32 bytes the rest is
    // left untouched.
    memcpy(record, info, std::min<uint32_t>(size, sizeof(info)));
}

void CMapsMicModelSets::GetMicModelData(int kind, int model, int pattern, int filter, int channel,
                                        float* samples, uint32_t count)
{
    if (CMapsFileIO_Mic* set = ModelFilterSet(kind, &model)) {
        set->ReadFilter(model, pattern, filter, channel, samples, count);
        return;
    }
    // An empty request has to leave here, since the first sample is written below whatever the
    // count.
    if (samples == nullptr || count == 0)
        return;
    std::fill(samples, samples + count, 0.0f);
    // The bits are copied as they are, so the first sample has exactly this value; the others stay
    // zero.
    memcpy(samples, &kUnitImpulseBits, sizeof(float));
}
