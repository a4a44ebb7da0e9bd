// The private messages of the toolkit and of the windows built on it come from one table:
// a number taken twice would reach a window that reads its parameters another way.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/toolkit/ToolkitMessages.h"

namespace {

struct tMessageName
{
    UINT message;
    const char* name;
};

// Every message of the table. The dimension editor's type change is the keyboard
// recolour by design: the editor window answers both by recolouring the keys.
const tMessageName kMessages[] = {
    {UWM_POPUP_CLOSING, "UWM_POPUP_CLOSING"},
    {UWM_CONTROL_CLICKED, "UWM_CONTROL_CLICKED"},
    {UWM_BUTTON_STATE, "UWM_BUTTON_STATE"},
    {UWM_BUTTON_HIT, "UWM_BUTTON_HIT"},
    {UWM_VALUE_EDIT_BEGIN, "UWM_VALUE_EDIT_BEGIN"},
    {UWM_VALUE_EDIT_END, "UWM_VALUE_EDIT_END"},
    {UWM_VALUE_CHANGED, "UWM_VALUE_CHANGED"},
    {UWM_HOVER, "UWM_HOVER"},
    {UWM_TEXT_COMMITTED, "UWM_TEXT_COMMITTED"},
    {UWM_VIEW_RELAYOUT, "UWM_VIEW_RELAYOUT"},
    {UWM_KEYBOARD_SIZE_CHANGED, "UWM_KEYBOARD_SIZE_CHANGED"},
    {UWM_NOTE_ON, "UWM_NOTE_ON"},
    {UWM_NOTE_OFF, "UWM_NOTE_OFF"},
    {UWM_KEY_RCLICK, "UWM_KEY_RCLICK"},
    {UWM_CONTROL_DBLCLK, "UWM_CONTROL_DBLCLK"},
    {UWM_ZONE_SELECT, "UWM_ZONE_SELECT"},
    {UWM_ZONES_MOVED, "UWM_ZONES_MOVED"},
    {UWM_ZONE_RCLICK, "UWM_ZONE_RCLICK"},
    {UWM_ZONE_DRAG_OUT, "UWM_ZONE_DRAG_OUT"},
    {UWM_TAB_RELAYOUT, "UWM_TAB_RELAYOUT"},
    {UWM_KEYBOARD_RECOLOUR, "UWM_KEYBOARD_RECOLOUR"},
    {UWM_SPLIT_VALUE, "UWM_SPLIT_VALUE"},
    {UWM_SPLIT_RELEASED, "UWM_SPLIT_RELEASED"},
    {UWM_STACK_PROPERTIES_CHANGED, "UWM_STACK_PROPERTIES_CHANGED"},
    {UWM_PARAM_VALUE_CHANGED, "UWM_PARAM_VALUE_CHANGED"},
    {UWM_GRAPH_POINT_MOVED, "UWM_GRAPH_POINT_MOVED"},
    {UWM_VIEW_RANGE_CHANGED, "UWM_VIEW_RANGE_CHANGED"},
    {UWM_LOOP_CHANGED, "UWM_LOOP_CHANGED"},
    {UWM_DECODE_WAVE, "UWM_DECODE_WAVE"},
    {UWM_SELECT_GRAPH, "UWM_SELECT_GRAPH"},
    {UWM_INSTRUMENTS_CHANGED, "UWM_INSTRUMENTS_CHANGED"},
    {UWM_SELECT_INSTRUMENT, "UWM_SELECT_INSTRUMENT"},
    {UWM_EDIT_SELECTION_CHANGED, "UWM_EDIT_SELECTION_CHANGED"},
    {UWM_DIMENSION_CHANGED, "UWM_DIMENSION_CHANGED"},
    {UWM_EDIT_MODEL_CHANGED, "UWM_EDIT_MODEL_CHANGED"},
    {UWM_OUTPUTS_CHANGED, "UWM_OUTPUTS_CHANGED"},
    {UWM_SHOW_RACK, "UWM_SHOW_RACK"},
    {UWM_SHOW_ABOUT, "UWM_SHOW_ABOUT"},
    {UWM_SHOW_METER_BRIDGE, "UWM_SHOW_METER_BRIDGE"},
    {UWM_EXPAND_STACK, "UWM_EXPAND_STACK"},
    {UWM_CONTROL_PARAM, "UWM_CONTROL_PARAM"},
    {UWM_SET_MODIFIED, "UWM_SET_MODIFIED"},
    {UWM_REMOVE_FX_SLOT, "UWM_REMOVE_FX_SLOT"},
    {UWM_REMOVE_FX_BUS, "UWM_REMOVE_FX_BUS"},
};

} // namespace

TEST(ToolkitMessages, NoTwoMessagesShareANumberAndAllArePrivate)
{
    static_assert(UWM_DIMENSION_TYPE_CHANGED == UWM_KEYBOARD_RECOLOUR);
    std::map<UINT, std::string> taken;
    for (const tMessageName& m : kMessages) {
        // Private numbers: above the system's messages and below the registered ones.
        EXPECT_GE(m.message, static_cast<UINT>(WM_USER)) << m.name;
        EXPECT_LT(m.message, 0xC000u) << m.name;
        const auto [at, added] = taken.emplace(m.message, m.name);
        EXPECT_TRUE(added) << m.name << " takes 0x" << std::hex << m.message << ", the number of "
                           << at->second;
    }
    // The three unnamed messages the base window hands on to its parent.
    for (const UINT forwarded : {0xBA9Fu, 0xBAA1u, 0xBAA2u})
        EXPECT_EQ(0u, taken.count(forwarded)) << std::hex << forwarded;
}
