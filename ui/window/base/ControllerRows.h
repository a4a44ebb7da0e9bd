// What the rack needs to know about the rows of the controller table before the table
// itself is part of the editor: how many rows there are, which rows a slider may be set
// to, and the sliders' default rows.
#pragma once

constexpr int kControllerRowCount = 124;

// The rows a strip starts with and falls back to: volume, fine tune, pan.
constexpr int kDefaultSliderRows[3] = {7, 121, 10};

// Rows offered in the selector menus (flag bit 0 of the table): the control changes 0 to
// 119, program change (120), fine tune (121) and coarse tune (122). The pitch wheel (123)
// and anything beyond the table are not; a slider set to such a row would send a wrong
// message (row 123 as a control change is All Notes Off).
constexpr bool IsOfferedControllerRow(int row)
{
    return row >= 0 && row <= 122;
}
