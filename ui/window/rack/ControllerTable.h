// The controller table: the 124 things a strip's slider (and a rule) can be set to, with
// their MIDI message, range, default and names. Rows 0 to 119 are the control changes of
// those numbers, then program change, fine tune, coarse tune and the pitch wheel.
//
// How a slider's value goes out on a channel and how it reads as text live here too, so
// that the strip window only shows them.
#pragma once

#include <cstdint>
#include <string>

#include "ui/window/base/ControllerRows.h"

#pragma pack(push, 1)
struct tControllerRow
{
    uint32_t flags;  // kControllerRow*
    uint32_t status; // status byte, data byte 1 in bits 8-15
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
    char shortName[10];
    char longName[50];
};
#pragma pack(pop)
static_assert(sizeof(tControllerRow) == 80);

constexpr uint32_t kControllerRowOffered = 0x1;       // in the selector menus
constexpr uint32_t kControllerRowControlChange = 0x2; // a control change
constexpr uint32_t kControllerRowPitchWheel = 0x4;

constexpr int kRowVolume = 7;
constexpr int kRowPan = 10;
constexpr int kRowProgramChange = 120;
constexpr int kRowFineTune = 121;
constexpr int kRowCoarseTune = 122;
constexpr int kRowPitchWheel = 123;

// Row `row`, or null outside the table.
const tControllerRow* GetControllerRow(int row);

// A value as the strip's value field shows it (at most 12 characters): pan as "L64",
// "C", "R63"; fine tune in cents ("-100", "-098", "0", "+100"); coarse tune in
// semitones ("-12", "0", "+12"); other rows the number.
std::string FormatControllerValue(int value, int row);

// The MIDI a channel strip sends for a row's value (0 to 127): a program change for
// row 120, the registered-parameter sequence 100/101/6 for fine and coarse tune, a
// control change of the row's number otherwise. Up to three messages.
struct tControllerSend
{
    int count = 0;
    uint8_t status[3] = {};
    uint8_t data1[3] = {};
    uint8_t data2[3] = {};
};
tControllerSend PlanControllerSend(int row, int value, int channel);

// The stack-member parameter a member strip's row sets (volume 1, pan 2, fine tune 3,
// coarse tune 5), or 0 for a row a member has no parameter for.
int StackMemberParameterOfRow(int row);
