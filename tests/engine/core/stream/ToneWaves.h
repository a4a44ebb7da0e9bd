// Instrument files that play pure tones: one region of a sine wave at its root key (60)
// with a flat amplitude envelope, so that a note at that key should render the very
// same sine from its first block to its last. Used by the streaming tests through the
// engine and through the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/core/TestInstrumentFiles.h"

constexpr double kToneRate = 44100.0;
// 440 Hz on the left (or mono) channel and 660 Hz on the right: 2,205 samples hold a
// whole number of periods of both, so loops of multiples of it join without a seam.
constexpr double kToneCycles[2] = {440.0 / 44100.0, 660.0 / 44100.0};
constexpr uint32_t kToneLoopUnit = 2205;
constexpr double kToneLevel = 0.5; // -6 dBFS
constexpr int kToneRootKey = 60;

// The interpolation reads the sample three samples ahead of the phase.
constexpr uint32_t kKernelDelaySamples = 3;
// A note starts in the engine block that holds its place.
constexpr size_t kNoteOnGrid = 32;

struct tToneWave
{
    uint16_t bits = 16;
    uint16_t channels = 1;
    uint32_t frames = 44100;
    uint32_t file = 0;   // 0 the main file, 1 the extension file
    bool packed = false; // stored as a packed wave of 64-sample blocks
};

// The sample value (full scale 1) the wave stores for channel c at frame i.
double ToneSample(uint16_t bits, uint32_t c, uint32_t i);
tStoredWave ToneWave(const tToneWave& w);
// A '3lxa' record: no attack (or one of `attackSeconds`), full sustain that never
// decays, a short release, no filter, no LFO.
std::vector<uint8_t> FlatEnvelopeParams(double attackSeconds = 0);

enum class ELoop
{
    None,
    InHead,
    Short,
    FromFile
};

// A loop of the kind asked for inside a wave of `frames` frames (a multiple of the
// loop unit long); returns false when that wave cannot hold one.
bool ToneLoop(ELoop kind, uint16_t bits, uint32_t frames, uint32_t& start, uint32_t& length);

// The file plan of one region playing wave 0 (and the extension file when the wave
// lies there); `version` 0x00020000 writes format 2.
tTestFile TonePlan(const tToneWave& w, ELoop loop, uint32_t version = 0x00030000);

// The checks of one rendered note of a tone wave, as a listener hears it: it starts at
// `start` (within the engine's block), follows one sine of the wave's channel `c` with
// the phase the wave has there and a steady level (at the root key, `ratio` 1) or has one
// clean partial and nothing above -60 dB (transposed), and ends where the wave's last
// sample lands at that speed (`release` 0) or sounds on to its note-off at `release` (a
// looped wave). The level and the phase are checked from `settle` samples after the
// start (the attack, and gain ramps of the mixer). Failures are reported with gtest,
// under `what`.
void CheckToneNote(const std::vector<float>& y, size_t start, size_t release, uint32_t c, uint32_t frames,
                   double ratio, const std::string& what, size_t settle);

// The notes every streaming test plays: one-shot waves of every length and format (from
// below the head to several rings, 16/24-bit, mono/stereo, main and extension file,
// format 2, transposed), and looped waves of each loop regime.
struct tToneCase
{
    const char* name;
    tToneWave wave;
    ELoop loop;
    uint32_t version;
    uint8_t key;

    double Ratio() const; // the note's speed against the wave's
    std::string Describe() const;
};
const std::vector<tToneCase>& OneShotToneCases();
const std::vector<tToneCase>& LoopedToneCases();
// One note of each kind that streams for several rings (16/24-bit, mono/stereo, the
// extension file, packed, far transposed, each loop regime that streams): the cases
// of the tests that make the machine busy on purpose, where each case costs the most.
std::vector<tToneCase> StreamingToneCases();
