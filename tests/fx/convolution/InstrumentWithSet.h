// An instrument file that carries an impulse set of the convolution effect, for the
// tests that open the effect for an instrument.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fx/convolution/model/VPulsePresetRecord.h"
#include "instfile/InstrFormat.h"

// Samples of each room the instrument's set holds.
constexpr int kInstrumentRoomLength = 8192;

// Writes the golden instrument file at `path` with one impulse set of the effect: rooms
// of kInstrumentRoomLength samples at 48 kHz (microphone m's from seed 10 + m, returned
// in `rooms`), stored as the instrument's extension file 99; `effect` is the
// instrument's effect entry naming the set ("Room Effect"). With a `candidateType` the
// entry names that effect type, looked for among the effect-library modules, as the
// effect that serves it; without one it names none.
// The set's one preset is the state the effect saves right after loading the set's
// impulses, named "Warm"; `changePreset` may change it before it is stored.
void WriteInstrumentWithSet(const std::string& path, InstrEffectEntry& effect, std::vector<float> rooms[2],
                            uint32_t candidateType = 0,
                            const std::function<void(VPulsePresetRecord&)>& changePreset = {});

// One impulse set of WriteInstrumentWithSets: its name, and its rooms (microphone m's
// from seed `seed` + m, decaying over `decay` samples).
struct tInstrumentSetShape
{
    std::string name;
    uint32_t seed = 10;
    double decay = 1500.0;
};

// As WriteInstrumentWithSet, with one set per shape, stored in order (the last one marked
// current), each with one source placement and two microphones: sets whose counts are
// equal. `rooms` receives each set's two rooms; each set's one preset is the state the
// effect saves right after loading that set's impulses.
void WriteInstrumentWithSets(const std::string& path, InstrEffectEntry& effect,
                             const std::vector<tInstrumentSetShape>& sets,
                             std::vector<std::array<std::vector<float>, 2>>* rooms,
                             uint32_t candidateType = 0);

// A room of the set as the effect plays it at `rate`: after the resampler's lead, faded
// over its last samples and resampled from 48 kHz.
std::vector<float> PlayedRoom(const std::vector<float>& room, int rate);
