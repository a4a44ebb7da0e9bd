// The edit page's record in the editor's UI state: 108 bytes opened by the UI state's
// tag, then the dimensions editor's display mode and zeros. The page itself and the
// editor's UI state model read and write it through these two functions only.
//
// The record comes back from project chunks, performance files and presets: a buffer
// too short for it reads as zeros, and so as a wrong tag, and a display mode outside
// 0..2 is not taken.
#pragma once

#include <cstdint>

class CMemoryReader;

constexpr uint32_t kEditPageStateTag = 0xF0000006u;

#pragma pack(push, 1)
struct tEditPageUiRecord
{
    uint32_t dwTag;
    int32_t nDimensionDisplay; // 0 hidden, 1 shown fixed, 2 shown full
    uint8_t bReserved[100];
};
#pragma pack(pop)

static_assert(sizeof(tEditPageUiRecord) == 108, "edit page record is 108 bytes");

extern const char kEditPageStateChangedText[];

// Writes the record; false, nothing written and the cursor unmoved, when fewer than 108
// bytes remain.
bool SaveEditPageState(CMemoryReader& cursor, int dimensionDisplay);
// Reads the record, moving the cursor by 108 bytes when that many remain. A wrong tag
// (or a short buffer) tells the user and answers false; a right one answers true and
// sets *dimensionDisplay when the stored mode is one.
bool RestoreEditPageState(CMemoryReader& cursor, int* dimensionDisplay);
