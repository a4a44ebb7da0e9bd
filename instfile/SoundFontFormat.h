// Records and numbers of SoundFont 2 banks ("sfbk" RIFF forms), as far as the import
// into an instrument-file model reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instfile/InstrFormat.h"

constexpr uint32_t kIdSdta = MakeChunkId("sdta");
constexpr uint32_t kIdPdta = MakeChunkId("pdta");
constexpr uint32_t kIdPhdr = MakeChunkId("phdr");
constexpr uint32_t kIdPbag = MakeChunkId("pbag");
constexpr uint32_t kIdPmod = MakeChunkId("pmod");
constexpr uint32_t kIdPgen = MakeChunkId("pgen");
constexpr uint32_t kIdInst = MakeChunkId("inst");
constexpr uint32_t kIdIbag = MakeChunkId("ibag");
constexpr uint32_t kIdImod = MakeChunkId("imod");
constexpr uint32_t kIdIgen = MakeChunkId("igen");
constexpr uint32_t kIdShdr = MakeChunkId("shdr");

#pragma pack(push, 1)
struct tSfPresetHeader
{
    char name[20];
    uint16_t preset;
    uint16_t bank;
    uint16_t bagIndex;
    uint32_t library;
    uint32_t genre;
    uint32_t morphology;
};
struct tSfBag
{
    uint16_t genIndex;
    uint16_t modIndex;
};
struct tSfModulator
{
    uint8_t bytes[10];
};
struct tSfGenerator
{
    uint16_t oper;
    int16_t amount; // a range holds the low value in its first byte, the high in its second
};
struct tSfInstHeader
{
    char name[20];
    uint16_t bagIndex;
};
struct tSfSampleHeader
{
    char name[20];
    uint32_t start;
    uint32_t end;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t sampleRate;
    uint8_t originalPitch;
    int8_t pitchCorrection;
    uint16_t sampleLink;
    uint16_t sampleType;
};
#pragma pack(pop)

static_assert(sizeof(tSfPresetHeader) == 38);
static_assert(offsetof(tSfPresetHeader, bagIndex) == 24);
static_assert(sizeof(tSfBag) == 4);
static_assert(sizeof(tSfModulator) == 10);
static_assert(sizeof(tSfGenerator) == 4);
static_assert(sizeof(tSfInstHeader) == 22);
static_assert(sizeof(tSfSampleHeader) == 46);
static_assert(offsetof(tSfSampleHeader, originalPitch) == 40);

// Sample types above this are samples in ROM, which a bank file does not hold.
constexpr uint16_t kSfLastRamSampleType = 8;
// The pitch-bend range of an imported preset. A bank's pitch wheel bends by the
// channel's bend sensitivity (the format's default modulator of the wheel), which a song
// sets (registered parameter 0) and which is 2 semitones until it does. The engine gives
// a channel the instrument's range (0-12 semitones) at each note-on and leaves the
// channel's own range for a larger value: imported presets carry such a value.
constexpr int kSfBendRangeOfChannel = 0xFFFF;

// Generator numbers.
enum eSfGenerator
{
    kSfStartAddrsOffset = 0,
    kSfEndAddrsOffset = 1,
    kSfStartloopAddrsOffset = 2,
    kSfEndloopAddrsOffset = 3,
    kSfStartAddrsCoarseOffset = 4,
    kSfModLfoToPitch = 5,
    kSfVibLfoToPitch = 6,
    kSfModEnvToPitch = 7,
    kSfInitialFilterFc = 8,
    kSfInitialFilterQ = 9,
    kSfModLfoToFilterFc = 10,
    kSfModEnvToFilterFc = 11,
    kSfEndAddrsCoarseOffset = 12,
    kSfModLfoToVolume = 13,
    kSfChorusEffectsSend = 15,
    kSfReverbEffectsSend = 16,
    kSfPan = 17,
    kSfDelayModLfo = 21,
    kSfFreqModLfo = 22,
    kSfDelayVibLfo = 23,
    kSfFreqVibLfo = 24,
    kSfDelayModEnv = 25,
    kSfAttackModEnv = 26,
    kSfHoldModEnv = 27,
    kSfDecayModEnv = 28,
    kSfSustainModEnv = 29,
    kSfReleaseModEnv = 30,
    kSfKeynumToModEnvHold = 31,
    kSfKeynumToModEnvDecay = 32,
    kSfDelayVolEnv = 33,
    kSfAttackVolEnv = 34,
    kSfHoldVolEnv = 35,
    kSfDecayVolEnv = 36,
    kSfSustainVolEnv = 37,
    kSfReleaseVolEnv = 38,
    kSfKeynumToVolEnvHold = 39,
    kSfKeynumToVolEnvDecay = 40,
    kSfInstrument = 41,
    kSfKeyRange = 43,
    kSfVelRange = 44,
    kSfStartloopAddrsCoarseOffset = 45,
    kSfKeynum = 46,
    kSfVelocity = 47,
    kSfInitialAttenuation = 48,
    kSfEndloopAddrsCoarseOffset = 50,
    kSfCoarseTune = 51,
    kSfFineTune = 52,
    kSfSampleId = 53,
    kSfSampleModes = 54,
    kSfScaleTuning = 56,
    kSfExclusiveClass = 57,
    kSfOverridingRootKey = 58,
};
// Generators 0-58 are read; higher numbers are ignored.
constexpr int kSfGeneratorCount = 59;

// A set of generator values indexed by generator number.
struct tSfGeneratorSet
{
    int16_t value[kSfGeneratorCount];

    int16_t& operator[](int oper) { return value[oper]; }
    int16_t operator[](int oper) const { return value[oper]; }
    int RangeLow(int oper) const { return uint16_t(value[oper]) & 0xFF; }
    int RangeHigh(int oper) const { return uint16_t(value[oper]) >> 8; }
};
