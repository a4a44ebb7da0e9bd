// The IIS impulse-set file (".iis", ".iip"): the records as they lie on disk.
//
// A file is the fixed block, six optional variable blocks (original file names, GUID
// history, help file, placement grid, placement background, preset image), the
// microphone positions, the microphone groups, then per placement its record, its
// impulse set with each microphone's samples and six optional blocks. Every block is
// present only with the byte count its size field gives. All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kIisVersionScrambled = 0x03000000; // samples stored scrambled
constexpr uint32_t kIisVersionPlain = 0x02000004;     // samples stored plain
constexpr uint32_t kIisFixedSize = 4516;
constexpr uint32_t kIisMicPositionSize = 72;
constexpr uint32_t kIisMicGroupSize = 76;
constexpr uint32_t kIisPlacementSize = 632;
constexpr uint32_t kIisImpulseHeaderSize = 48;
constexpr uint32_t kIisMicSlotSize = 32;
constexpr int kIisNameLength = 260;

// Scramble state words of a microphone's attribute record; two marker values stand for
// the same two states.
constexpr uint32_t kMicStatePlain = 0;
constexpr uint32_t kMicStateScrambled = 1;
constexpr uint32_t kMicStatePlainMarker = 0x36549178;
constexpr uint32_t kMicStateScrambledMarker = 0x921A4722;

// Format codes of embedded files.
enum EIisFormatCode
{
    kIisFmtUnknown = 0,
    kIisFmtBmp = 1,
    kIisFmtPng = 2,
    kIisFmtIco = 3,
    kIisFmtHlp = 4,
    kIisFmtHtm = 5,
    kIisFmtChm = 6,
    kIisFmtTxt = 7,
};

// The longest impulse a microphone carries and the FFT orders that go with its length.
constexpr uint32_t kMaxImpulseSamples = 131072;

#pragma pack(push, 1)
// The fixed block at the start of the file.
struct _tagIIS_InfoFix
{
    uint32_t size;    // 4516
    uint32_t version; // kIisVersionScrambled or kIisVersionPlain
    char name[kIisNameLength];
    char description[kIisNameLength];
    uint8_t carried[3900]; // kept from read to write, not interpreted
    uint32_t origFileNamesSize;
    uint32_t guidHistorySize;
    uint32_t helpFileSize;
    uint32_t helpFileFormat;
    uint32_t micCount;
    uint32_t placementCount;
    uint32_t micGroupCount;
    uint32_t presetImageSize;
    uint32_t presetImageFormat;
    uint32_t defaultPlacement;
    uint32_t plcBkgndImageSize;
    uint32_t plcBkgndImageFormat;
    uint32_t plcGridImageSize;
    uint32_t plcGridImageFormat;
    uint32_t plcGridShown;
    uint32_t roomRangeIsXY; // non-zero: x/y corners, 0: polar
    float roomMin[2];
    float roomMax[2];
    uint32_t wetDryPresent;
    uint32_t wetDryPercent;
};
static_assert(sizeof(_tagIIS_InfoFix) == kIisFixedSize);
static_assert(offsetof(_tagIIS_InfoFix, name) == 8);
static_assert(offsetof(_tagIIS_InfoFix, description) == 268);
static_assert(offsetof(_tagIIS_InfoFix, carried) == 528);
static_assert(offsetof(_tagIIS_InfoFix, origFileNamesSize) == 4428);
static_assert(offsetof(_tagIIS_InfoFix, helpFileFormat) == 4440);
static_assert(offsetof(_tagIIS_InfoFix, micCount) == 4444);
static_assert(offsetof(_tagIIS_InfoFix, placementCount) == 4448);
static_assert(offsetof(_tagIIS_InfoFix, presetImageSize) == 4456);
static_assert(offsetof(_tagIIS_InfoFix, defaultPlacement) == 4464);
static_assert(offsetof(_tagIIS_InfoFix, plcGridImageSize) == 4476);
static_assert(offsetof(_tagIIS_InfoFix, plcGridShown) == 4484);
static_assert(offsetof(_tagIIS_InfoFix, roomRangeIsXY) == 4488);
static_assert(offsetof(_tagIIS_InfoFix, roomMin) == 4492);
static_assert(offsetof(_tagIIS_InfoFix, roomMax) == 4500);
static_assert(offsetof(_tagIIS_InfoFix, wetDryPresent) == 4508);
static_assert(offsetof(_tagIIS_InfoFix, wetDryPercent) == 4512);

// Where a placement or microphone is: three floats and three whole numbers.
struct tIisCoords
{
    float value[3];
    int32_t whole[3];
    uint32_t isXY; // non-zero: x/y coordinates, 0: polar (angle in degrees, distance)
};
static_assert(sizeof(tIisCoords) == 28);

struct tIisMicPosition
{
    uint32_t unused0;
    uint32_t id;
    tIisCoords coords;
    int32_t attribute;
    int32_t group; // -1: the default group of the microphone's index
    char shortLabel[3];
    char label[11];
    char name[14];
};
static_assert(sizeof(tIisMicPosition) == kIisMicPositionSize);
static_assert(offsetof(tIisMicPosition, coords) == 8);
static_assert(offsetof(tIisMicPosition, attribute) == 36);
static_assert(offsetof(tIisMicPosition, shortLabel) == 44);
static_assert(offsetof(tIisMicPosition, label) == 47);
static_assert(offsetof(tIisMicPosition, name) == 58);

struct tIisMicGroup
{
    uint32_t unused0;
    uint32_t size; // microphones in the group
    char shortName[15];
    char title[50];
    char abbreviation[3];
};
static_assert(sizeof(tIisMicGroup) == kIisMicGroupSize);
static_assert(offsetof(tIisMicGroup, title) == 23);
static_assert(offsetof(tIisMicGroup, abbreviation) == 73);

struct tIisPlacement
{
    uint32_t unused0;
    uint32_t unused4;
    tIisCoords coords;
    uint32_t impulseSetSize; // 48 + 32 x microphones, or 0
    uint32_t impulseBmpSize;
    uint32_t impulseBmpFormat;
    uint32_t impulseIconsSize;
    uint32_t unused52;
    uint32_t impulseLabelsSize;
    uint8_t unused60[24];
    char name[kIisNameLength];
    char label[kIisNameLength];
    char shortLabel[16];
    uint32_t micIconSizesSize;
    uint32_t micIconFormatSize;
    uint32_t origFileNamesSize;
};
static_assert(sizeof(tIisPlacement) == kIisPlacementSize);
static_assert(offsetof(tIisPlacement, coords) == 8);
static_assert(offsetof(tIisPlacement, impulseSetSize) == 36);
static_assert(offsetof(tIisPlacement, impulseIconsSize) == 48);
static_assert(offsetof(tIisPlacement, impulseLabelsSize) == 56);
static_assert(offsetof(tIisPlacement, name) == 84);
static_assert(offsetof(tIisPlacement, label) == 344);
static_assert(offsetof(tIisPlacement, shortLabel) == 604);
static_assert(offsetof(tIisPlacement, micIconSizesSize) == 620);
static_assert(offsetof(tIisPlacement, origFileNamesSize) == 628);

// The attributes of one microphone's impulse.
struct _tagMicFaderAttribs
{
    uint32_t size;        // 28
    uint32_t scramble;    // kMicStatePlain / kMicStateScrambled (or their markers)
    uint32_t dataBytes;   // samples x 4
    uint32_t paddedBytes; // padded sample count x 4
    uint16_t placementNumber;
    uint16_t micNumber;
    uint32_t reserved;
    uint16_t sampleRate;
    uint16_t fftOrder; // 10, 11 or 12
};
static_assert(sizeof(_tagMicFaderAttribs) == 28);
static_assert(offsetof(_tagMicFaderAttribs, placementNumber) == 16);
static_assert(offsetof(_tagMicFaderAttribs, sampleRate) == 24);

// The 48-byte header of a placement's impulse set; the rest is carried unchanged.
struct tIisImpulseHeader
{
    uint32_t unused0;
    uint32_t sampleCount; // per microphone
    uint32_t sampleRate;  // Hz
    uint8_t carried[36];
};
static_assert(sizeof(tIisImpulseHeader) == kIisImpulseHeaderSize);

// One microphone's slot of the impulse set as stored: the attributes and a word that
// means nothing on disk (written as 0).
struct tIisMicSlotRecord
{
    _tagMicFaderAttribs attribs;
    uint32_t storedWord;
};
static_assert(sizeof(tIisMicSlotRecord) == kIisMicSlotSize);

// Header of one entry of an original-file-name block; the name and 4 spare bytes follow.
struct _tagIIS_OrigFileName
{
    uint32_t entrySize; // name length + 25
    uint32_t id;
    uint32_t nameBytes; // name length + 1
    uint32_t link;      // non-zero in every entry but the last; meaningless on disk
    uint32_t namePointer;
};
static_assert(sizeof(_tagIIS_OrigFileName) == 20);
#pragma pack(pop)

// Normalises a scramble state word: the markers to their states.
inline uint32_t NormaliseMicState(uint32_t state)
{
    if (state == kMicStatePlainMarker)
        return kMicStatePlain;
    if (state == kMicStateScrambledMarker)
        return kMicStateScrambled;
    return state;
}
