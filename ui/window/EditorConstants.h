// The editor window's fixed figures: its children's ids, its four views, the heights of
// its layout, the colours the keyboard and the edit page share, its idle timers, its
// option bits and status panes, the browser's request codes, and its caption. The
// window takes them as its own (CPluginEditorWnd::kViewTop and so on); its parts read
// them here, without the window's header.
#pragma once

#include <cstdint>

#include "platform/mfc/Mfc.h"
#include "plugin/EditorWindowLink.h"

// The editor window's caption, as the host's window lists show it; its boxes carry it too.
constexpr const char kEditorWindowName[] = "Vexa Vi";

class CEditorConstants
{
public:
    // Child ids.
    enum : UINT
    {
        kStatusBarId = 0xE801,
        kHeaderId = 100,
        kToolbarId = 101,
        kRackId = 102,
        kEditPageId = 103,
        kFxWndId = 104,
        kEffectHostId = 105,
        kKeyboardId = 106,
        kLoaderWndId = 108,
        kPresetsWndId = 109,
    };
    enum View : int
    {
        kViewRack = 0,
        kViewEditPage = 1,
        kViewFx = 2,
        kViewEffectEditor = 3,
    };
    // The editor's width, the one the entry layer and the editor object read too.
    static constexpr int kWidth = kEditorWidth;
    // Channels of the first port.
    static constexpr int kChannels = 16;
    static constexpr int kHeaderHeight = 51;
    static constexpr int kToolbarHeight = 25;
    static constexpr int kViewTop = kHeaderHeight + kToolbarHeight; // 76
    static constexpr int kRackHeight = 400;
    static constexpr int kStatusBarHeight = 18;
    // The keyboard's key size until the editor's saved state gives one.
    static constexpr int kKeyboardSizeStyle = 9;
    // The editor's gradient over the texture, edges and centre: the keyboard panel's and
    // the edit page's panels'.
    static constexpr uint32_t kKeyboardEdgeColour = 0x50181800;
    static constexpr uint32_t kKeyboardCentreColour = 0x18505000;
    // The longest effect name the effect chooser shows.
    static constexpr uint32_t kMaxEffectName = 260;
    static constexpr UINT_PTR kIdleMarkTimer = 1000; // fires once after 1 s
    static constexpr UINT_PTR kIdleRateTimer = 1001; // fires once after 4 s
    // Option bit of SetOptions: the status flags panes and the save prompt.
    static constexpr uint32_t kOptionStatusAndSavePrompt = 0x1;
    // The status bar's panes: voices and memory; SetOptions adds or removes the status
    // text, the CPU meter, the MIDI light and the levels.
    static constexpr uint32_t kStatusPanes = 0x90;
    static constexpr uint32_t kOptionalStatusPanes = 0x14C;
    static constexpr int kStatusRate = 20; // updates a second
    // The browser's requests (WM_COPYDATA dwData).
    static constexpr ULONG_PTR kCopyChannelFree = 0xA711;
    static constexpr ULONG_PTR kCopySelectedChannel = 0xA712;
    static constexpr ULONG_PTR kCopyLoadFile = 0xA713;

protected:
    CEditorConstants() = default;
    ~CEditorConstants() = default;
};
