// The style record every toolkit window is made with, and the messages toolkit windows
// send to their parents.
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
