// The key map editor's edits and texts as pure functions over the key map record
// (rule 261) of one channel: dropping a selection of source keys onto a destination
// key, and the texts of the keys and of the floating window that follows a drag.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace KeymapEdit {

using Selection = std::array<uint8_t, 128>; // 1 = the source key is selected

// A key's label: "***" outside 0-127; the number in decimal in display mode 1; else
// the note name with the octave numbered from the middle-C octave (60 is "C3" for 3).
std::string KeyLabel(int key, int displayMode, int middleCOctave);

// The selected keys dragged from `anchor` and dropped on `drop` of the destination
// keyboard: each selected key k of `channel` now plays k + drop - anchor. A key that
// would land outside 0-127 is skipped, so the map never holds destinations the engine
// cannot play. Answers how many entries were written.
int DropSelection(uint8_t* record, int channel, const Selection& selection, int anchor, int drop);

// Whether the selected keys form one unbroken range (true for none or one).
bool IsContiguous(const Selection& selection);

// The floating window's text: "Orig key: " with the dragged keys (lowest, " - "
// highest, "*" when the selection has gaps; "-" without an anchor) and, over a
// destination key, "\nNew key: " with where they land. Cut to 63 characters.
std::string GhostText(const Selection& selection, int anchor, int hover, int middleCOctave);

} // namespace KeymapEdit
