// One recorded parameter state of the instrument editor: the values of one parameter
// over the selection (or of the instrument, or of the current wave's users) with the
// selection they were taken under. Records chain when one gesture changes several
// parameters; the chain is one undo step.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

class CEditModel;

enum : int
{
    kUndoDimRegionValues = 1, // a parameter over the selected regions
    kUndoInstrumentValue = 2, // an instrument parameter
    kUndoWaveValues = 3,      // loop start, loop end and sample start of the wave's users
};

constexpr int kUndoNameSize = 32;
constexpr int kNoController = 255;

class CUndoRecord
{
public:
    explicit CUndoRecord(CEditModel* owner);

    // Applies this record and the rest of its chain; answers the chain that undoes them,
    // in the same order.
    std::unique_ptr<CUndoRecord> ApplyChain() const;
    // The first record of the chain for the id, null when none is.
    const CUndoRecord* FindInChain(int id) const;

    int kind = kUndoDimRegionValues;
    int paramId = -1;
    int32_t regionValueCounts[128] = {};
    CEditModel* model;
    std::vector<double> values;
    std::bitset<128> regionSelection;
    std::bitset<256> dimRegionSelection;
    int currentRegion = -1;
    int regionMode = 0;
    int splitScope = 2;
    int currentWave = -1;
    // Per dimension slot of the current region: the controller that selects it and its
    // value when the record was made.
    int controllers[8];
    int controllerValues[8];
    char name[kUndoNameSize];
    std::unique_ptr<CUndoRecord> next;
    double referenceValue = 0;
};
