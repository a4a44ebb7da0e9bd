// The style record every toolkit window is made with, and the private window messages of
// the toolkit and of the windows built on it (the instrument editor, its views and the
// convolution effect's editor): one table, so that no two subsystems take one number.
#pragma once

#include <windows.h>

#include <cstdint>

#pragma pack(push, 1)
struct tXS3WndStyle
{
    uint32_t size;           // the record's own length; callers write 20
    uint32_t windowFlags;    // kWndBuffered, kWndAnimated
    uint32_t behaviourFlags; // kBehave*
    uint32_t tick;           // pause of the pacing thread per pass, ms
    int32_t threadPriority;  // Win32 priority of the pacing thread
};
#pragma pack(pop)
static_assert(sizeof(tXS3WndStyle) == 20);

// Window flags.
constexpr uint32_t kWndBuffered = 0x1; // draws into its buffer root's back buffer
constexpr uint32_t kWndAnimated = 0x2; // runs the pacing thread

// A style record with the pacing every window of the editor uses (25 ms, normal
// priority): only its window and behaviour flags differ.
constexpr tXS3WndStyle MakeWndStyle(uint32_t windowFlags, uint32_t behaviourFlags = 0)
{
    return tXS3WndStyle{sizeof(tXS3WndStyle), windowFlags, behaviourFlags, 25, 0};
}
// Most windows: drawn into their buffer root's back buffer; and one drawn on its own.
constexpr tXS3WndStyle kBufferedWndStyle = MakeWndStyle(kWndBuffered);
constexpr tXS3WndStyle kPlainWndStyle = MakeWndStyle(0);

// Behaviour flags.
constexpr uint32_t kBehaveRenderThroughParent = 0x01;
constexpr uint32_t kBehaveFullRedrawOnHeight = 0x02;
constexpr uint32_t kBehaveFullRedrawOnWidth = 0x04;
constexpr uint32_t kBehavePassButtonDown = 0x08;
constexpr uint32_t kBehaveDblClkMessage = 0x10;
constexpr uint32_t kBehavePassKeyDown = 0x20;
constexpr uint32_t kBehaveHover = 0x40;

// Private messages; wParam is the sending control's id unless said otherwise.
constexpr UINT UWM_POPUP_CLOSING = 0xBA98;
constexpr UINT UWM_CONTROL_CLICKED = 0xBA99;
constexpr UINT UWM_BUTTON_STATE = 0xBA9A;
constexpr UINT UWM_BUTTON_HIT = 0xBA9B;
constexpr UINT UWM_VALUE_EDIT_BEGIN = 0xBA9C;
constexpr UINT UWM_VALUE_EDIT_END = 0xBA9D;
constexpr UINT UWM_VALUE_CHANGED = 0xBA9E;
constexpr UINT UWM_HOVER = 0xBAA0;
constexpr UINT UWM_TEXT_COMMITTED = 0xBAA3;
constexpr UINT UWM_VIEW_RELAYOUT = 0xBAA4;
constexpr UINT UWM_KEYBOARD_SIZE_CHANGED = 0xBAAF;
constexpr UINT UWM_NOTE_ON = 0xBAB0;
constexpr UINT UWM_NOTE_OFF = 0xBAB1;
constexpr UINT UWM_KEY_RCLICK = 0xBAB2;
constexpr UINT UWM_CONTROL_DBLCLK = 0xBAB4;
constexpr UINT UWM_ZONE_SELECT = 0xBAB8;
constexpr UINT UWM_ZONES_MOVED = 0xBAB9;
constexpr UINT UWM_ZONE_RCLICK = 0xBABB;
constexpr UINT UWM_ZONE_DRAG_OUT = 0xBABC;
constexpr UINT UWM_TAB_RELAYOUT = 0xBABE;

// Messages of the instrument editor. They are sent to the window that handles them; a
// toolkit window never hands them on to its parent.
constexpr UINT UWM_KEYBOARD_RECOLOUR = 0xBAA5; // keyboard window update 6
// The dimensions editor changed a dimension's type (wParam the view's id): the editor
// window has the keyboard recolour its keys.
constexpr UINT UWM_DIMENSION_TYPE_CHANGED = UWM_KEYBOARD_RECOLOUR;
// From a dimension split control: posted with wParam its id and lParam the value << 16;
// sent with 0, 0 when the mouse button goes up.
constexpr UINT UWM_SPLIT_VALUE = 0xBAA6;
constexpr UINT UWM_SPLIT_RELEASED = 0xBAA7;
constexpr UINT UWM_STACK_PROPERTIES_CHANGED = 0xBAA8; // keyboard window update 7
constexpr UINT UWM_PARAM_VALUE_CHANGED = 0xBAA9;      // wParam 0, lParam the value
// The wave view's controls to their parent (ui/instedit/wave says what they carry).
constexpr UINT UWM_GRAPH_POINT_MOVED = 0xBAAA;
constexpr UINT UWM_VIEW_RANGE_CHANGED = 0xBAAB;
constexpr UINT UWM_LOOP_CHANGED = 0xBAAC;
constexpr UINT UWM_DECODE_WAVE = 0xBAAD;
constexpr UINT UWM_SELECT_GRAPH = 0xBAAE;
constexpr UINT UWM_INSTRUMENTS_CHANGED = 0xBAB5;
// wParam the instrument or 0; lParam the channel in bits 0-3, kSelectLastMember to pick
// the last member of an expanded stack.
constexpr UINT UWM_SELECT_INSTRUMENT = 0xBAB6;
constexpr UINT UWM_EDIT_SELECTION_CHANGED = 0xBAB7; // lParam non-zero clears the key marks
constexpr UINT UWM_DIMENSION_CHANGED = 0xBABA;
constexpr UINT UWM_EDIT_MODEL_CHANGED = 0xBABD;
constexpr UINT UWM_OUTPUTS_CHANGED = 0xBABF; // to the rack
constexpr UINT UWM_SHOW_RACK = 0xBAC2;       // wParam the show flag
constexpr UINT UWM_SHOW_ABOUT = 0xBAC3;
constexpr UINT UWM_SHOW_METER_BRIDGE = 0xBAC4;
constexpr UINT UWM_EXPAND_STACK = 0xBAC5;    // to the rack
constexpr UINT UWM_SHOW_HELD_BOXES = 0xBAC7; // to the rack: a drop's boxes, after its call
constexpr LPARAM kSelectLastMember = 0x10;

// The convolution effect's input panel: answers the model parameter of the control
// whose id is lParam (a query; nothing in the system sends it).
constexpr UINT UWM_CONTROL_PARAM = 0xBAC6;

// Messages between the editor's effect panels and its toolbar.
constexpr UINT UWM_SET_MODIFIED = 0x3ABE;   // wParam the flag
constexpr UINT UWM_REMOVE_FX_SLOT = 0x3ABF; // wParam the panel, lParam its insert index
constexpr UINT UWM_REMOVE_FX_BUS = 0x3AC0;  // wParam the strip, lParam its bus index
