// The instrument file format: chunk ids, fixed sizes and the records stored in place.
//
// An instrument file is a RIFF form 'DLS ' (little-endian, chunks padded to an even
// length). This header is shared by the instrument-file model and the engine's playback
// reader, so every record here is byte-exact on i686 and x86_64 alike: packed, built from
// fixed-width fields only, with its size and field offsets checked at compile time.
// The checks both readers make on chunks of these sizes are in InstrFormatChecks.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/base/DimRegionLayout.h"

// ---------------------------------------------------------------------------------------
// Four-character codes

constexpr uint32_t MakeChunkId(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Container and form.
constexpr uint32_t kIdRiff = MakeChunkId("RIFF");
constexpr uint32_t kIdList = MakeChunkId("LIST");
constexpr uint32_t kFormDls = MakeChunkId("DLS ");

// Top level of the main file.
constexpr uint32_t kIdInfo = MakeChunkId("INFO");
constexpr uint32_t kIdVers = MakeChunkId("vers");
constexpr uint32_t kIdColh = MakeChunkId("colh");
constexpr uint32_t kIdDlid = MakeChunkId("dlid");
constexpr uint32_t kIdLins = MakeChunkId("lins");
constexpr uint32_t kId3gri = MakeChunkId("3gri");
constexpr uint32_t kId3gnl = MakeChunkId("3gnl");
constexpr uint32_t kId3gnm = MakeChunkId("3gnm");
constexpr uint32_t kIdPtbl = MakeChunkId("ptbl");
constexpr uint32_t kIdWvpl = MakeChunkId("wvpl");
constexpr uint32_t kIdDwpl = MakeChunkId("dwpl"); // accepted in place of 'wvpl' when reading
constexpr uint32_t kId3crc = MakeChunkId("3crc");
constexpr uint32_t kIdXfil = MakeChunkId("xfil");
constexpr uint32_t kIdDoxf = MakeChunkId("doxf");
constexpr uint32_t kIdEinf = MakeChunkId("einf");

// Instruments and regions.
constexpr uint32_t kIdIns = MakeChunkId("ins ");
constexpr uint32_t kIdInsh = MakeChunkId("insh");
constexpr uint32_t kIdLrgn = MakeChunkId("lrgn");
constexpr uint32_t kIdRgn = MakeChunkId("rgn ");
constexpr uint32_t kIdRgnh = MakeChunkId("rgnh");
constexpr uint32_t kIdWsmp = MakeChunkId("wsmp");
constexpr uint32_t kIdWlnk = MakeChunkId("wlnk");
constexpr uint32_t kIdLart = MakeChunkId("lart");
constexpr uint32_t kId3lxg = MakeChunkId("3lxg");
constexpr uint32_t kId3lnk = MakeChunkId("3lnk");
constexpr uint32_t kId3prg = MakeChunkId("3prg");
constexpr uint32_t kId3lxl = MakeChunkId("3lxl");
constexpr uint32_t kId3lxa = MakeChunkId("3lxa");
constexpr uint32_t kId3dnm = MakeChunkId("3dnm"); // dimension names, current format
constexpr uint32_t kId3dnl = MakeChunkId("3dnl"); // dimension names, format 2
constexpr uint32_t kId3ddp = MakeChunkId("3ddp");
constexpr uint32_t kIdNam0 = MakeChunkId("nam0"); // 'nam0' .. 'nam7': kIdNam0 + (slot << 24)

constexpr uint32_t DimensionNameChunkId(int slot)
{
    return kIdNam0 + (uint32_t(slot) << 24);
}

// Waves.
constexpr uint32_t kIdWave = MakeChunkId("wave");
constexpr uint32_t kIdFmt = MakeChunkId("fmt ");
constexpr uint32_t kIdData = MakeChunkId("data");
constexpr uint32_t kIdSmpl = MakeChunkId("smpl");
constexpr uint32_t kIdLxav = MakeChunkId("lxav");
constexpr uint32_t kId3gix = MakeChunkId("3gix");

// INFO texts.
constexpr uint32_t kIdInam = MakeChunkId("INAM");
constexpr uint32_t kIdIsft = MakeChunkId("ISFT");
constexpr uint32_t kIdIart = MakeChunkId("IART");
constexpr uint32_t kIdIcms = MakeChunkId("ICMS");
constexpr uint32_t kIdIarl = MakeChunkId("IARL");
constexpr uint32_t kIdIfil = MakeChunkId("ifil");
constexpr uint32_t kIdIeff = MakeChunkId("ieff");

// ---------------------------------------------------------------------------------------
// Versions, names and limits

constexpr uint32_t kVersionCurrent = 0x00030000; // 3.0; anything above is refused
constexpr uint32_t kVersionDateCurrent = 20030331;
constexpr uint32_t kVersionDateV2 = 19980628;
constexpr uint32_t VersionMajor(uint32_t version)
{
    return version >> 16;
}

constexpr int kInfoSlotCount = 17;
constexpr int kInfoSlotArchive = 0;          // 'IARL': 256 blanks, bit 0 of byte 0 the archive flag
constexpr int kInfoSlotArtist = 1;           // 'IART'
constexpr int kInfoSlotCommission = 2;       // 'ICMS'
constexpr int kInfoSlotName = 10;            // 'INAM'
constexpr int kInfoSlotSoftware = 13;        // 'ISFT'
constexpr uint32_t kInfoListDataSize = 3340; // 4 + 264 + 1032 + 15 x 136

// Slot order and width of the 17 texts of the main file's INFO list.
struct tInfoSlot
{
    uint32_t id;
    uint32_t width;
};
constexpr tInfoSlot kInfoSlots[kInfoSlotCount] = {
    {MakeChunkId("IARL"), 256},  {MakeChunkId("IART"), 128}, {MakeChunkId("ICMS"), 128},
    {MakeChunkId("ICMT"), 1024}, {MakeChunkId("ICOP"), 128}, {MakeChunkId("ICRD"), 128},
    {MakeChunkId("IENG"), 128},  {MakeChunkId("IGNR"), 128}, {MakeChunkId("IKEY"), 128},
    {MakeChunkId("IMED"), 128},  {MakeChunkId("INAM"), 128}, {MakeChunkId("IPRD"), 128},
    {MakeChunkId("ISBJ"), 128},  {MakeChunkId("ISFT"), 128}, {MakeChunkId("ISRC"), 128},
    {MakeChunkId("ISRF"), 128},  {MakeChunkId("ITCH"), 128},
};

constexpr char kSoftwareName[] = "VexaStudio Instrument Editor"; // + " 3.0" in 'ISFT'
constexpr char kDefaultArtist[] = "Qorvane Instrument Writer";   // empty 'IART', 'ICMS'
constexpr char kInstrumentSoftware[] = "Lumora";                 // instrument 'ISFT'

constexpr int kInstrumentNameWidth = 64; // instrument 'INAM'
constexpr int kWaveNameWidth = 64;       // wave 'INAM'
constexpr int kGroupNameWidth = 64;      // '3gnm'
constexpr int kMinGroupChunks = 128;     // '3gnl' is padded with empty '3gnm' up to this
constexpr int kDimensionNameWidth = 32;  // 'namN': the dimension's name
constexpr int kZoneNameWidth = 12;       // 'namN': one per zone

constexpr int kMaxExtensionFiles = 99;    // ".vx01" .. ".vx99"
constexpr uint32_t kMaxInstruments = 128; // instruments of one file the engine opens
constexpr int kDimensionSlots = 8;
constexpr int kDimensionSlotsV2 = 5;
constexpr int kMaxDimRegions = 256;
constexpr int kMaxDimRegionsV2 = 32;
constexpr uint32_t kNoWave = 0xFFFFFFFF; // a wave pool index meaning "no wave"

// Dimension types of DimensionDef::type. 1..127 are MIDI controller numbers.
enum : uint8_t
{
    kDimNone = 0,
    kDimStereo = 128,
    kDimLayer = 129,
    kDimVelocity = 130,
    kDimAftertouch = 131,
    kDimReleaseTrigger = 132,
    kDimKeyboard = 133,
    kDimRoundRobin = 134,
    kDimRandom = 135,
    kDimSmartMidi = 136,
    kDimRoundRobinKeyboard = 137,
};

// Chunk framing.
constexpr uint32_t kChunkHeaderBytes = 8; // id and size
constexpr uint32_t kListTypeBytes = 4;    // a LIST's data starts with its type
constexpr uint32_t kListHeaderBytes = kChunkHeaderBytes + kListTypeBytes;

// Chunk data sizes: the fixed records as written (format 2 where it differs).
constexpr uint32_t kSizeVers = 8;
constexpr uint32_t kSizeColh = 4;
constexpr uint32_t kSizeDlid = 16;
constexpr uint32_t kSizePtblHeader = 8; // then the cues
constexpr uint32_t kSizePoolCue = 8;
constexpr uint32_t kSizePoolCueV2 = 4;
constexpr uint32_t kSizeXfilHeader = 4; // the count, then the entries
constexpr uint32_t kSizeXfilEntry = 144;
constexpr uint32_t kSizeInsh = 12;
constexpr uint32_t kSizeRgnh = 12;
constexpr uint32_t kSizeWlnk = 12;
constexpr uint32_t kSizeWsmpHeader = 20;
constexpr uint32_t kSizeWsmpLoop = 16;
constexpr uint32_t kSizeWsmp = kSizeWsmpHeader + kSizeWsmpLoop; // room for one loop
constexpr uint32_t kSizeFmt = 16;                               // 18 is read as well
constexpr uint32_t kSizeFmtLong = 18;
constexpr uint32_t kSizeSmplHeader = 36;
constexpr uint32_t kSizeSmplLoop = 24;
constexpr uint32_t kSizeSmpl = kSizeSmplHeader + kSizeSmplLoop; // room for one loop
constexpr uint32_t kSize3gix = 4;
constexpr uint32_t kSizeIeff = 6404;
constexpr uint32_t kSize3lxgV3 = 16416;
constexpr uint32_t kSize3lxgV2 = 12;
constexpr uint32_t kSize3lnkV3 = 1092;
constexpr uint32_t kSize3lnkV2 = 172;
constexpr uint32_t kSize3lxaV3 = DimRegionLayout::kRecordBytes;
constexpr uint32_t kSize3lxaV2 = DimRegionLayout::kRecordBytesV2;
constexpr uint32_t kSize3ddpV3 = 16;
constexpr uint32_t kSize3ddpV2 = 10;
constexpr uint32_t kSizeWaveInfoList = 76;       // 4 + 8 + 64
constexpr uint32_t kSizeInstrumentInfoList = 90; // 4 + 72 + 14, without 'ieff'

#pragma pack(push, 1)

// ---------------------------------------------------------------------------------------
// Top-level records

// 'vers'
struct tVersionChunk
{
    uint32_t version; // major << 16 | minor
    uint32_t date;    // decimal yyyymmdd
};
static_assert(sizeof(tVersionChunk) == kSizeVers);

// 'ptbl': a preamble, then one cue per wave of the pool.
struct tPoolTableHeader
{
    uint32_t headerSize; // 8
    uint32_t cueCount;
};
static_assert(sizeof(tPoolTableHeader) == kSizePtblHeader);

// One cue of the current format; format-2 cues are a uint32_t offset alone.
struct tPoolCue
{
    uint32_t fileIndex; // 0 the main file, k the extension file numbered k
    uint32_t offset;    // from the byte after 'wvpl' to the wave's "LIST"
};
static_assert(sizeof(tPoolCue) == kSizePoolCue);

// 'xfil' entry (after a uint32_t count).
struct tExtensionFileEntry
{
    char name[128];   // base name and ".vxNN", no folder; fixed-width text
    uint8_t guid[16]; // repeated in the extension file's own 'dlid'
};
static_assert(sizeof(tExtensionFileEntry) == kSizeXfilEntry);
static_assert(offsetof(tExtensionFileEntry, guid) == 128);

// '3crc' entry, one per wave in pool order.
struct tWaveCrcEntry
{
    uint32_t valid; // 1 when the checksum is known
    uint32_t crc;
};
static_assert(sizeof(tWaveCrcEntry) == 8);

// ---------------------------------------------------------------------------------------
// Waves

// 'fmt ' as written (16 bytes); readers also take 18 bytes and zero what is missing.
struct tWaveFormat
{
    uint16_t formatTag; // 1 = PCM
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};
static_assert(sizeof(tWaveFormat) == kSizeFmt);
static_assert(offsetof(tWaveFormat, sampleRate) == 4);
static_assert(offsetof(tWaveFormat, blockAlign) == 12);

struct tSamplerLoop
{
    uint32_t cuePointId;
    uint32_t type;
    uint32_t firstFrame;
    uint32_t lastFrame; // first + length - 1
    uint32_t fraction;
    uint32_t playCount;
};
static_assert(sizeof(tSamplerLoop) == kSizeSmplLoop);

// 'smpl' in an instrument file: the header and room for exactly one loop.
struct tSamplerChunk
{
    uint32_t manufacturer;
    uint32_t product;
    uint32_t samplePeriod; // ns, 10^9 / rate rounded
    uint32_t unityNote;
    uint32_t pitchFraction; // / 2^32 of a semitone upwards
    uint32_t smpteFormat;
    uint32_t smpteOffset;
    uint32_t loopCount; // 1 with a loop, else 0
    uint32_t samplerDataSize;
    tSamplerLoop loop;
};
static_assert(sizeof(tSamplerChunk) == kSizeSmpl);
static_assert(offsetof(tSamplerChunk, loopCount) == 28);
static_assert(offsetof(tSamplerChunk, loop) == kSizeSmplHeader);

// ---------------------------------------------------------------------------------------
// Instruments

// 'insh'
struct tInstrumentHeader
{
    uint32_t regionCount;
    uint32_t bank; // bit 31 the drum flag (unused from format 3 on)
    uint32_t program;
};
static_assert(sizeof(tInstrumentHeader) == kSizeInsh);

constexpr uint32_t kBankDrumFlag = 0x80000000;

// '3lxg', the instrument parameters (16416 bytes; format 2 stores the first 12). The
// engine names its fields in engine/core/base/InstrumentFields.h (word2's low half is the
// attenuation, word6 the fine tune) and checks this struct against those names
// (engine/core/load/InstrParamsImage.h).
struct InstrParams
{
    uint16_t word0;          // kept unchanged
    uint32_t word2;          // kept unchanged
    uint16_t word6;          // kept unchanged
    uint16_t pitchBendRange; // semitones
    uint16_t keyRangeWord;   // bit 0 piano release; bits 1-7 low key, 8-14 high key
    uint8_t zero12[4];
    uint32_t word16; // kept unchanged
    uint8_t zero20[8];
    uint8_t controller1Number; // bit 7 present, bits 0-6 controller
    uint8_t controller1Value;
    uint8_t controller2Number; // bit 7 present, bits 0-6 controller
    uint8_t controller2Value;  // bits 0-6 value, bit 7 an extra flag
    uint8_t block[16384];      // carried unchanged
};
static_assert(sizeof(InstrParams) == kSize3lxgV3);

// The key-range word: bit 0 the piano release mode, bits 1-7 the lowest and bits 8-14 the
// highest key of the keyboard dimension's switch keys.
constexpr uint16_t kKeyRangePianoRelease = 0x1;
constexpr uint32_t kKeyRangeLowShift = 1;
constexpr uint32_t kKeyRangeHighShift = 8;
constexpr uint16_t kKeyRangeKeyMask = 0x7F;

// One record of an instrument's effect table ('ieff'); the convolution effect owns the
// parts this subsystem does not name.
struct InstrEffectEntry
{
    uint8_t head[84];
    uint8_t effectId[16]; // 84-99
    uint32_t value100;
    uint32_t value104; // 104, 108, 112: merged by taking the larger value
    uint32_t value108;
    uint32_t value112;
    char name[64]; // 116-179
    uint32_t value180;
    uint8_t setKey[16]; // 184-199: the key of the effect's sets in the data objects
};
static_assert(sizeof(InstrEffectEntry) == 200);
static_assert(offsetof(InstrEffectEntry, effectId) == 84);
static_assert(offsetof(InstrEffectEntry, value104) == 104);
static_assert(offsetof(InstrEffectEntry, name) == 116);
static_assert(offsetof(InstrEffectEntry, value180) == 180);
static_assert(offsetof(InstrEffectEntry, setKey) == 184);

constexpr int kMaxEffectEntries = 32;

struct InstrEffectTable
{
    uint32_t count; // taken as at most kMaxEffectEntries
    InstrEffectEntry entries[kMaxEffectEntries];
};
static_assert(sizeof(InstrEffectTable) == kSizeIeff);

// ---------------------------------------------------------------------------------------
// Regions

// 'rgnh'
struct tRegionHeader
{
    uint16_t keyLow;
    uint16_t keyHigh;
    uint16_t velocityLow;
    uint16_t velocityHigh;
    uint16_t options;
    uint16_t keyGroup; // 0 = none
};
static_assert(sizeof(tRegionHeader) == kSizeRgnh);

// 'wsmp': 20-byte header and, in this format, room for one loop.
struct tWaveSampleHeader
{
    uint32_t headerSize; // 20
    uint16_t unityNote;
    int16_t fineTune;    // cents
    int32_t attenuation; // 1/655360 dB
    uint32_t options;    // dimension region: the four crossfade bytes; region: 0
    uint32_t loopCount;  // 1 when a loop is set
};
static_assert(sizeof(tWaveSampleHeader) == kSizeWsmpHeader);

struct tWaveSampleLoop
{
    uint32_t size; // 16 when a loop is set, else 0
    uint32_t type;
    uint32_t firstFrame;
    uint32_t length; // frames
};
static_assert(sizeof(tWaveSampleLoop) == kSizeWsmpLoop);

struct tWaveSample
{
    tWaveSampleHeader header;
    tWaveSampleLoop loop;
};
static_assert(sizeof(tWaveSample) == kSizeWsmp);

// 'wlnk'
struct tWaveLink
{
    uint16_t options;
    uint16_t phaseGroup;
    uint32_t channel;
    uint32_t poolIndex; // wave of dimension region 0
};
static_assert(sizeof(tWaveLink) == kSizeWlnk);

// One dimension slot of '3lnk'.
struct DimensionDef
{
    uint8_t type;      // 1-127 controller, 128-137 the kDim types; 0 unused
    uint8_t bits;      // index bits; 0 = slot unused
    uint8_t shift;     // lowest bit of the slot in the dimension-region index
    uint8_t mask;      // ((1 << bits) - 1) << shift
    uint8_t zoneCount; // zones in use; 0 or 1 read as 1 << bits
    uint8_t extra[3];  // carried unchanged
};
static_assert(sizeof(DimensionDef) == 8);
static_assert(offsetof(DimensionDef, zoneCount) == 4);

// '3lnk' of the current format.
struct tDimensionLinks
{
    uint32_t dimRegionCount;
    DimensionDef dims[kDimensionSlots];
    uint32_t waveLinks[kMaxDimRegions]; // pool index per dimension-region index; kNoWave
};
static_assert(sizeof(tDimensionLinks) == kSize3lnkV3);
static_assert(offsetof(tDimensionLinks, dims) == 4);
static_assert(offsetof(tDimensionLinks, waveLinks) == 68);

// '3lnk' of format 2.
struct tDimensionLinksV2
{
    uint32_t dimRegionCount; // at most 32 are taken
    DimensionDef dims[kDimensionSlotsV2];
    uint32_t waveLinks[kMaxDimRegionsV2];
};
static_assert(sizeof(tDimensionLinksV2) == kSize3lnkV2);
static_assert(offsetof(tDimensionLinksV2, waveLinks) == 44);

// ---------------------------------------------------------------------------------------
// Dimension-region parameters ('3lxa', 148 bytes; format 2 stores the first 140): the
// record of DimRegionLayout.h as a struct, each field checked against its offset there,
// where the encodings and the bit fields of the bit words are.
struct DimRegionParams
{
    uint32_t size;             // 148 (140 in format 2)
    int32_t lfo3Frequency;     // log-cents Hz (pitch LFO)
    int32_t eg3Attack;         // log-cents s (pitch envelope)
    int32_t lfo1InternalDepth; // fixed 16.16 cents (amplitude LFO)
    int32_t lfo3InternalDepth;
    int32_t lfo1ExternalDepth;
    int32_t lfo3ExternalDepth;
    int32_t eg1Attack; // amplitude envelope
    int32_t eg1Decay1;
    int32_t eg1Sustain; // DLS percent
    int32_t eg1Release;
    uint16_t eg1ControlWord; // DimRegionLayout::kEg1Control
    uint16_t eg2ControlWord; // DimRegionLayout::kEg2Control, 16 bits down
    int32_t lfo1Frequency;
    int32_t eg2Attack; // filter envelope
    int32_t eg2Decay1;
    int32_t eg2Sustain;
    int32_t eg2Release;
    int32_t lfo2ExternalDepth; // (filter LFO)
    int32_t lfo2Frequency;
    int32_t lfo2InternalDepth;
    int32_t eg1Decay2;    // 0x7FFFFFFF infinite
    int32_t eg1PreAttack; // DLS percent
    int32_t eg2Decay2;
    int32_t eg2PreAttack;
    uint8_t velocityCurve; // curve byte
    uint8_t releaseCurve;  // curve byte
    uint8_t velocityScaling;
    uint8_t attenuationThreshold; // bits 0-6
    uint32_t keptValue100;        // carried unchanged
    uint32_t sampleStart;         // frames
    uint32_t trackingWord;        // pitch tracking, dimension bypass, pan byte, self mask
    uint32_t lfoFilterWord;       // LFO sources and synch, attenuation controller, ...
    uint32_t eg3Depth;            // 12-bit two's complement cents
    uint32_t channelWord;         // channel offset, mid/side, sustain defeat, reserved
    uint32_t velocityLimitV2;     // format 2: upper limit of the velocity zone
    uint32_t holdWord;            // EG1 hold, release trigger decay
    uint32_t filterWord1;         // cutoff, enable, cutoff controller, minimum cutoff
    uint32_t filterWord2;         // resonance, key tracking, velocity curve, type
    uint8_t upperLimits[DimRegionLayout::kUpperLimitCount]; // zone upper limit per dimension slot
};
namespace DimRegionLayout {
static_assert(sizeof(DimRegionParams) == kRecordBytes);
static_assert(offsetof(DimRegionParams, size) == kSize);
static_assert(offsetof(DimRegionParams, lfo3Frequency) == kLfo3Frequency);
static_assert(offsetof(DimRegionParams, eg3Attack) == kEg3Attack);
static_assert(offsetof(DimRegionParams, lfo1InternalDepth) == kLfo1InternalDepth);
static_assert(offsetof(DimRegionParams, lfo3InternalDepth) == kLfo3InternalDepth);
static_assert(offsetof(DimRegionParams, lfo1ExternalDepth) == kLfo1ExternalDepth);
static_assert(offsetof(DimRegionParams, lfo3ExternalDepth) == kLfo3ExternalDepth);
static_assert(offsetof(DimRegionParams, eg1Attack) == kEg1Attack);
static_assert(offsetof(DimRegionParams, eg1Decay1) == kEg1Decay1);
static_assert(offsetof(DimRegionParams, eg1Sustain) == kEg1Sustain);
static_assert(offsetof(DimRegionParams, eg1Release) == kEg1Release);
static_assert(offsetof(DimRegionParams, eg1ControlWord) == kEnvelopeControls);
static_assert(offsetof(DimRegionParams, eg2ControlWord) == kEg2ControlWord);
static_assert(offsetof(DimRegionParams, lfo1Frequency) == kLfo1Frequency);
static_assert(offsetof(DimRegionParams, eg2Attack) == kEg2Attack);
static_assert(offsetof(DimRegionParams, eg2Decay1) == kEg2Decay1);
static_assert(offsetof(DimRegionParams, eg2Sustain) == kEg2Sustain);
static_assert(offsetof(DimRegionParams, eg2Release) == kEg2Release);
static_assert(offsetof(DimRegionParams, lfo2ExternalDepth) == kLfo2ExternalDepth);
static_assert(offsetof(DimRegionParams, lfo2Frequency) == kLfo2Frequency);
static_assert(offsetof(DimRegionParams, lfo2InternalDepth) == kLfo2InternalDepth);
static_assert(offsetof(DimRegionParams, eg1Decay2) == kEg1Decay2);
static_assert(offsetof(DimRegionParams, eg1PreAttack) == kEg1PreAttack);
static_assert(offsetof(DimRegionParams, eg2Decay2) == kEg2Decay2);
static_assert(offsetof(DimRegionParams, eg2PreAttack) == kEg2PreAttack);
static_assert(offsetof(DimRegionParams, velocityCurve) == kVelocityCurve.offset + kVelocityCurve.shift / 8);
static_assert(offsetof(DimRegionParams, releaseCurve) == kReleaseCurve.offset + kReleaseCurve.shift / 8);
static_assert(offsetof(DimRegionParams, velocityScaling) ==
              kVelocityScaling.offset + kVelocityScaling.shift / 8);
static_assert(offsetof(DimRegionParams, attenuationThreshold) ==
              kAttenuationThreshold.offset + kAttenuationThreshold.shift / 8);
static_assert(offsetof(DimRegionParams, keptValue100) == kKeptValue100);
static_assert(offsetof(DimRegionParams, sampleStart) == kSampleStart);
static_assert(offsetof(DimRegionParams, trackingWord) == kTrackingWord);
static_assert(offsetof(DimRegionParams, lfoFilterWord) == kLfoFilterWord);
static_assert(offsetof(DimRegionParams, eg3Depth) == kEg3DepthWord);
static_assert(offsetof(DimRegionParams, channelWord) == kChannelWord);
static_assert(offsetof(DimRegionParams, velocityLimitV2) == kVelocityLimitV2);
static_assert(offsetof(DimRegionParams, holdWord) == kHoldWord);
static_assert(offsetof(DimRegionParams, filterWord1) == kFilterWord1);
static_assert(offsetof(DimRegionParams, filterWord2) == kFilterWord2);
static_assert(offsetof(DimRegionParams, upperLimits) == kUpperLimits);
} // namespace DimRegionLayout

// Special values of the log-cents and decay fields.
constexpr int32_t kLogCentsZero = int32_t(0x80000000);
constexpr int32_t kDecayInfinite = 0x7FFFFFFF;

// Source value of an envelope controller word that means the note's velocity.
constexpr int kEnvSourceVelocity = 127;

// ---------------------------------------------------------------------------------------
// Loading requirements ('einf')

// The engine's loading-requirements record; one for the whole file and one per
// instrument, each followed by a bitmap of (pool count / 8 + 1) bytes.
struct LoadReqRecord
{
    uint32_t recordSize; // 48 + the bitmap bytes
    uint32_t channels;
    uint32_t waves;
    uint32_t instruments;
    uint32_t regions;
    uint32_t dimRegions;
    uint32_t loops;
    uint32_t headBytes;
    uint32_t totalBytes;
    int32_t instrumentIndex; // -1 for the whole file
    uint32_t poolCount;      // bits of the bitmap
    uint32_t bitmapSlot;     // in memory the bitmap's address; 0 on disk
};
static_assert(sizeof(LoadReqRecord) == 48);
static_assert(offsetof(LoadReqRecord, poolCount) == 40);

#pragma pack(pop)
