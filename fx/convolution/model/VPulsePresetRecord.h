// The convolution effect's whole setting as one record of 11,232 bytes: the effect's
// saved state in a host's project, one preset of a preset or bank file, and the working
// copy the editor shows. Little-endian; texts are 260 16-bit units, each an 8-bit
// character sign-extended, ending at the first 0. Every byte no field names is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fx/convolution/files/PresetRecord.h"

constexpr int kVpTextUnits = 260;
constexpr int kVpRecordGroups = 5;
constexpr int kVpRecordMicSlots = 32;

#pragma pack(push, 1)
// One microphone group's part of the record (1,120 bytes).
struct tMicGroupBlock
{
    uint8_t groupSwitch;    // group parameter 0
    uint8_t midSide;        // 5
    uint8_t mute[3];        // 6 to 8: master, left, right
    uint8_t on[3];          // 9 to 11: centre, left, right
    int32_t perspective[3]; // 15 to 17
    int32_t preDelay[3];    // 21 to 23
    int32_t level[3];       // 12 to 14
    int32_t wetDry[3];      // 18 to 20
    int32_t originalNumber; // the model's number inside its model-set file, 0 or less none
    uint16_t originalFile[kVpTextUnits];
    int32_t originalPattern; // 28
    int32_t originalFilter;  // 29
    int32_t replacementNumber;
    uint16_t replacementFile[kVpTextUnits];
    int32_t replacementPattern; // 31
    int32_t replacementFilter;  // 32
};

struct VPulsePresetRecord
{
    uint32_t effectId;
    uint32_t generatingVersion;
    uint32_t compatibleIds[32];
    uint32_t minimumVersion;
    uint32_t formatVersion;
    uint32_t writtenFormatVersion;
    uint32_t recordSize;
    uint32_t creationDate;
    uint32_t reserved156;
    uint8_t guid[16];
    uint32_t creatorId;
    uint32_t reserved180[3];
    uint32_t factoryFlag;
    uint16_t bankPath[kVpTextUnits];
    uint16_t bankName[kVpTextUnits];
    uint16_t impulsePath[kVpTextUnits];
    uint16_t presetName[kVpTextUnits];
    uint32_t seven;
    tMicGroupBlock groups[kVpRecordGroups];
    uint32_t outputChannels;
    uint32_t routing[32];
    uint32_t inputMode; // id 122
    uint32_t width;     // id 125
    uint32_t image;     // id 126
    uint8_t tailEnable; // id 69
    uint8_t pad8025[3];
    uint32_t tail[3]; // ids 70 to 72
    uint8_t bypass;   // id 61
    uint8_t pad8041[3];
    uint32_t inputLevel[3]; // ids 62 to 64
    uint8_t reserved8056[16];
    uint8_t cascade; // id 7
    uint8_t turbo;   // id 8
    uint8_t id4;
    uint8_t pad8075;
    uint32_t id3;
    uint8_t id1;
    uint8_t pad8081[3];
    uint32_t id0;
    uint8_t id2;
    uint8_t pad8089[3];
    uint32_t placementCount;
    uint32_t micCount;
    uint32_t micSlot[kVpRecordMicSlots];
    uint32_t micPlacement[kVpRecordMicSlots];
    uint32_t currentPlacement;
    uint8_t gridShown; // id 59
    uint8_t pad8361[3];
    uint32_t engineBlockSize;
    uint8_t engineBlock[2864];
};
#pragma pack(pop)

static_assert(sizeof(tMicGroupBlock) == 1120);
static_assert(offsetof(tMicGroupBlock, perspective) == 8);
static_assert(offsetof(tMicGroupBlock, level) == 32);
static_assert(offsetof(tMicGroupBlock, originalNumber) == 56);
static_assert(offsetof(tMicGroupBlock, originalFile) == 60);
static_assert(offsetof(tMicGroupBlock, originalPattern) == 580);
static_assert(offsetof(tMicGroupBlock, replacementNumber) == 588);
static_assert(offsetof(tMicGroupBlock, replacementFile) == 592);
static_assert(offsetof(tMicGroupBlock, replacementFilter) == 1116);

static_assert(sizeof(VPulsePresetRecord) == kPresetRecordSize);
static_assert(offsetof(VPulsePresetRecord, minimumVersion) == 136);
static_assert(offsetof(VPulsePresetRecord, formatVersion) == kPresetFormatOffset);
static_assert(offsetof(VPulsePresetRecord, recordSize) == 148);
static_assert(offsetof(VPulsePresetRecord, guid) == 160);
static_assert(offsetof(VPulsePresetRecord, creatorId) == 176);
static_assert(offsetof(VPulsePresetRecord, factoryFlag) == 192);
static_assert(offsetof(VPulsePresetRecord, bankPath) == 196);
static_assert(offsetof(VPulsePresetRecord, bankName) == 716);
static_assert(offsetof(VPulsePresetRecord, impulsePath) == 1236);
static_assert(offsetof(VPulsePresetRecord, presetName) == kPresetNameOffset);
static_assert(offsetof(VPulsePresetRecord, seven) == 2276);
static_assert(offsetof(VPulsePresetRecord, groups) == 2280);
static_assert(offsetof(VPulsePresetRecord, outputChannels) == 7880);
static_assert(offsetof(VPulsePresetRecord, routing) == 7884);
static_assert(offsetof(VPulsePresetRecord, inputMode) == 8012);
static_assert(offsetof(VPulsePresetRecord, tailEnable) == 8024);
static_assert(offsetof(VPulsePresetRecord, tail) == 8028);
static_assert(offsetof(VPulsePresetRecord, bypass) == 8040);
static_assert(offsetof(VPulsePresetRecord, inputLevel) == 8044);
static_assert(offsetof(VPulsePresetRecord, cascade) == 8072);
static_assert(offsetof(VPulsePresetRecord, id3) == 8076);
static_assert(offsetof(VPulsePresetRecord, id1) == 8080);
static_assert(offsetof(VPulsePresetRecord, id0) == 8084);
static_assert(offsetof(VPulsePresetRecord, id2) == 8088);
static_assert(offsetof(VPulsePresetRecord, placementCount) == 8092);
static_assert(offsetof(VPulsePresetRecord, micSlot) == 8100);
static_assert(offsetof(VPulsePresetRecord, micPlacement) == 8228);
static_assert(offsetof(VPulsePresetRecord, currentPlacement) == 8356);
static_assert(offsetof(VPulsePresetRecord, gridShown) == 8360);
static_assert(offsetof(VPulsePresetRecord, engineBlockSize) == 8364);
static_assert(offsetof(VPulsePresetRecord, engineBlock) == 8368);

constexpr uint32_t kVpEngineBlockSize = 2864;
constexpr uint32_t kVpRecordMinimumVersion = 0x3000006;
constexpr uint8_t kVpMicAbsentMark = 128; // byte 0 of an engine-block microphone entry

// A text field from 8-bit text: at most 259 characters, each sign-extended, always
// terminated; the rest of the field zeroed.
void PutRecordText(uint16_t (&field)[kVpTextUnits], const std::string& text);
// The low bytes of a text field up to its terminator, at most 259 characters.
std::string GetRecordText(const uint16_t (&field)[kVpTextUnits]);
