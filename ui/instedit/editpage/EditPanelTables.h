// The layout tables of the parameter panels: one row per control, each bound to one
// parameter id of the editor's vocabulary. A row's position is relative to the last
// group box above it (the group is the control's parent), or to the panel before the
// first group.
#pragma once

#include <cstdint>

enum EditRowKind : int32_t
{
    kRowEnd = -1,
    kRowGroup = 0,
    kRowLabel = 1,
    kRowKnob = 2, // a tapered knob; a nonzero width picks the large face
    kRowSlider = 3,
    kRowReversedSlider = 4, // shows maximum + minimum - value
    kRowEditText = 5,       // a nonzero height makes it read-only
    kRowPopup = 6,          // a nonzero height puts its label beside it instead of under
    kRowButton = 7,         // a toggle button and its clickable text over the width
    kRowFilterGraph = 8,
};

// The id of a row bound to no parameter.
constexpr int32_t kNoParam = -1;

struct tEditLayoutRow
{
    int32_t kind;
    int32_t id; // a tInstrParamId; kNoParam in group, graph and end rows
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    wchar_t label[64];
};

// The General, Amplitude/Pitch and Filter pages; each ends with a kRowEnd row.
extern const tEditLayoutRow kGeneralPanelTable[];
extern const tEditLayoutRow kAmplitudePanelTable[];
extern const tEditLayoutRow kFilterPanelTable[];

// The largest y + height of the table's rows, plus 4.
int GetEditTableContentHeight(const tEditLayoutRow* table);
