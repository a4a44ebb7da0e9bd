// The microphone-model sets of both kinds (original models, whose colour an impulse was
// recorded with, and replacement models): opened from the model-file lists, the models
// of all sets of a kind numbered in set order, one current model per kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/files/MapsFileIO_Mic.h"

// Kind flags of the model sets.
constexpr int kModelsOriginal = 0;
constexpr int kModelsReplacement = 1;

class CMapsMicModelSets
{
public:
    // The model-file list of a kind, refreshed with a mode.
    typedef std::function<std::vector<std::string>(int kind, int mode)> tListSource;

    CMapsMicModelSets() = default;
    CMapsMicModelSets(const CMapsMicModelSets&) = delete;
    CMapsMicModelSets& operator=(const CMapsMicModelSets&) = delete;

    void SetListSource(tListSource source) { m_source = std::move(source); }

    // A non-zero mode closes the sets of the kind and rebuilds its file list first.
    // 0; 1168 when an entry of the list could not be opened (the others are).
    int OpenModelSets(int kind, int mode);
    int GetModelCount(int kind, int mode);
    int GetModelSetCount(int kind, int mode);
    std::string GetModelSetName(int set, int kind, int mode);
    // The global index of model `model` of the open set with that file name (case
    // ignored): the set's first model when `model` is beyond it; 0 when no set has it.
    int FindMicModel(const std::string& fileName, int model, int kind);
    // The file name of the set holding the global model; `model` becomes the index in
    // it. "" (and `model` unchanged) when no set holds it.
    std::string GetModelSetFile(int& model, int kind);
    std::string GetMicModelName(int model, int kind);
    void SelectMicModel(int kind, int model);
    // type 4 pattern name, 5 pattern picture, 9 filter name, 10 filter picture; model -1
    // the current model.
    std::string GetMicModelText(int model, int type, int kind, int item, int* code);
    // type 2 pattern count, 3 default pattern, 7 filter count, 8 default filter.
    int GetMicModelValue(int type, int kind);
    // The filter of global model `model` (a model past the files' models, or none current,
    // gives the default near-unit impulse of 8,192 samples).
    uint32_t GetMicModelLength(int kind, int model, int pattern, int filter, int channel);
    void GetMicModelInfo(int kind, int model, int pattern, int filter, int channel, void* record,
                         uint32_t size);
    void GetMicModelData(int kind, int model, int pattern, int filter, int channel, float* samples,
                         uint32_t count);

private:
    struct tKind
    {
        std::vector<std::string> files;
        std::vector<std::unique_ptr<CMapsFileIO_Mic>> sets;
        CMapsFileIO_Mic* current = nullptr;
        int currentIndex = -1;
    };
    tKind& Kind(int kind) { return m_kinds[kind == kModelsReplacement ? 1 : 0]; }
    // The set holding global model n and the index inside it; null and -1 when none.
    CMapsFileIO_Mic* FindSet(int kind, int n, int* index);
    // While a model of the kind is current: the set holding global model *model, which
    // becomes the index inside it. Null (no model) otherwise.
    CMapsFileIO_Mic* ModelFilterSet(int kind, int* model);

    tKind m_kinds[2];
    tListSource m_source;
};
