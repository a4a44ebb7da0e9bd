// Where the meter bridge opens, and its saved place: setting 139 "MeterWndPos" holds the
// window's top-left corner, y in the high 16 bits and x in the low 16 bits. The value is
// read back only when it is a 4-byte DWORD, and its place is used only while the whole
// window would lie on the virtual screen; otherwise the window opens beside the editor.
//
// Each half is a signed 16-bit number, so a window on a monitor left of or above the
// primary one (negative coordinates) comes back where it was instead of at a place mixed
// from both halves.
#pragma once

#include <windows.h>

#include <optional>

DWORD PackMeterWndPos(POINT topLeft);
POINT UnpackMeterWndPos(DWORD value);

// The stored value of setting 139 when it is there as a 4-byte DWORD; nothing for a
// missing value or one of another type or size.
std::optional<DWORD> ReadMeterWndPos();
void WriteMeterWndPos(POINT topLeft);

// The virtual screen (every monitor) from its corner and size metrics.
RECT GetVirtualScreenRect();

// The top-left corner for a window of `size`: the saved corner when the window placed
// there lies wholly on `screen`; otherwise above `editor` with the left edges aligned
// when there is room on the screen, else below it, else to its left with the tops
// aligned, else to its right, else at the editor's top-left corner plus (100, 100).
POINT ChooseMeterBridgePos(const std::optional<DWORD>& saved, SIZE size, const RECT& screen,
                           const RECT& editor);
