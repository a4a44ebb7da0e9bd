/*
 * Works out the results of a key drag without touching a window. A selection moves as a block: the
 * distance from anchor to drop is added to each selected key, both when DropSelection writes the
 * record and when GhostText announces the landing.
 */
#include "ui/instedit/rules/KeymapEdit.h"

#include "ui/instedit/rules/RuleRecords.h"
#include "utils/NoteNames.h"

#include <algorithm>

namespace KeymapEdit {

namespace {

constexpr size_t kGhostChars = 63;

// Lowest and highest selected key; -1 for both without a selection.
std::pair<int, int> SelectedSpan(const Selection& selection)
{
    // The first selected key fixes low, while high moves on with each one found; keys 60, 62 and
    // 65 give {60, 65}.
    int low = -1;
    int high = -1;
    for (int key = 0; key < 128; ++key) {
        if (selection[static_cast<size_t>(key)] == 0)
            continue;
        if (low < 0)
            low = key;
        high = key;
    }
    return {low, high};
}

} // namespace

std::string KeyLabel(int key, int displayMode, int middleCOctave)
{
    if (key < 0 || key > 127)
        return "***";
    if (displayMode == 1)
        return std::to_string(key);
    char name[8] = {};
    FormatNoteName(key, name, sizeof(name), middleCOctave);
    return name;
}

int DropSelection(uint8_t* record, int channel, const Selection& selection, int anchor, int drop)
{
    int written = 0;
    for (int key = 0; key < 128; ++key) {
        // With anchor 60 and drop 67, selected key 64 lands on 71; key 125 would land on 132 and
        // keeps its old entry.
        const int destination = key + drop - anchor;
        if (selection[static_cast<size_t>(key)] == 0 || destination < 0 || destination > 127)
            continue;
        record[RuleRecords::KeyMapAt(channel, key)] = static_cast<uint8_t>(destination);
        ++written;
    }
    return written;
}

bool IsContiguous(const Selection& selection)
{
    const auto [low, high] = SelectedSpan(selection);
    // Without a selection low and high are both -1, so the loop from 0 never runs and the answer
    // is true.
    for (int key = std::max(low, 0); key <= high; ++key)
        if (selection[static_cast<size_t>(key)] == 0)
            return false;
    return true;
}

std::string GhostText(const Selection& selection, int anchor, int hover, int middleCOctave)
{
    std::string text = "Orig key: ";
    const auto [low, high] = SelectedSpan(selection);
    if (anchor < 0 || low < 0) {
        text += "-";
    } else {
        text += KeyLabel(low, 0, middleCOctave);
        if (high != low)
            text += " - " + KeyLabel(high, 0, middleCOctave) + (IsContiguous(selection) ? "" : "*");
        if (hover >= 0) {
            // With keys 60 to 64 held at 62 over 70, this reads 68 to 72. A low end below 0 shows
            // as "***"; the high end stops at 127.
            text += "\nNew key: " + KeyLabel(hover + low - anchor, 0, middleCOctave);
            if (high != low)
                text += " - " + KeyLabel(std::min(high + hover - anchor, 127), 0, middleCOctave);
        }
    }
    if (text.size() > kGhostChars)
        text.resize(kGhostChars);
    return text;
}

} // namespace KeymapEdit
