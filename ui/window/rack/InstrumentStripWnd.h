// One 25-pixel row of the instrument rack: a MIDI channel of the first port (a channel
// strip) or one member of the stack on it (a member strip). It shows the number, the
// instrument's name (which opens the strip's menu), an activity light, mute, solo,
// effects and edit buttons, three controller sliders whose controller can be chosen, and
// the output. It sends the sliders' values, follows the engine at every idle refresh and
// loads what is dropped on its name.
//
// The strip's menus (the context menu with the recent list, the controller selectors,
// outputs) are built here and tracked through the window layer's menu tracker.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/OleDrop.h"
#include "ui/window/rack/DropPayloads.h"
#include "ui/window/rack/RackEngine.h"
#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

class CButtonControl;
class CEditablePopupButtonControl;
class CEditTextControl;
class CInstrumentsWnd;
class CLedControl;
class CPopupMenuButtonControl;
class CSliderControl;
namespace Gdiplus {
class Font;
}

// Ids of the strip's context menu.
enum : UINT
{
    kStripMenuRecentLoad = 1000,  // + entry - 1, entries 1 to 32
    kStripMenuContentLoad = 5002, // + content index, 0 to 2000
    kStripMenuRecentStack = 7003,
    kStripMenuContentStack = 11005,
    kStripMenuBrowseStack = 13006,
    kStripMenuBrowseLoad = 13007,
    kStripMenuDetach = 13008,
    kStripMenuStackProperties = 13010,
    kStripMenuChannelProperties = 13011,
    kStripMenuLoadedInstruments = 13012,
    kStripMenuHelp = 13013,
};

class CInstrumentStripWnd : public CXS3BaseWnd
{
public:
    enum : UINT
    {
        kNumberId = 100,
        kExpandId = 101,
        kNameId = 102,
        kLightId = 103,
        kMuteId = 104,
        kSoloId = 105,
        kEditId = 106,
        kEffectsId = 107,
        kSelector1Id = 108,
        kSlider1Id = 109,
        kValue1Id = 110,
        kOutputId = 117,
    };
    static constexpr int kSliderCount = 3;
    static constexpr UINT kSliderIds[kSliderCount] = {109, 112, 115};
    static constexpr UINT kValueIds[kSliderCount] = {110, 113, 116};
    static constexpr UINT kSelectorIds[kSliderCount] = {108, 111, 114};

    CInstrumentStripWnd(const tXS3WndStyle* style, CInstrumentsWnd* rack);
    ~CInstrumentStripWnd() override;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    void SetInstrument(tRackItem* item, tRackItem* stack, int channel, int member);
    void SetHighlight(bool on);
    void ApplyAssignment(int row1, int row2, int row3);
    void GetAssignment(int rows[kSliderCount]) const;
    void ResetSelectors();
    void RefreshValues();
    void RefreshOutputLabel();
    void BeforeUnload(uint32_t key);
    void SendControllerValue(int row, int value);
    static std::string FormatValue(int value, int row);

    // Drops, from the rack's drop target; the point is on the screen.
    bool CanAcceptDrop(COleDataObject* data, CPoint screen);
    bool DropInstrumentList(COleDataObject* data, CPoint screen);
    // Loads the files a drop names (see PlanDropLoads) onto the strip's channel: a
    // performance by the strip's own road, instrument files in one load with its
    // progress and Cancel. What was not loaded is told at the end, each file with its
    // reason.
    bool DropFiles(COleDataObject* data, CPoint screen);
    // Loads a file onto the strip's channel (onto its stack with `stack`); a missing
    // file is reported and cleaned from the recent list.
    bool LoadFile(const char* path, bool stack, int index);

    // The context menu of the name (with its recent list and help item).
    void ShowContextMenu();
    void OnLoadButton(bool stack);

    // ---- Read by the rack and by tests ---------------------------------------------
    tRackItem* GetItem() const { return m_item; }
    tRackItem* GetStack() const { return m_stack; }
    int GetChannel() const { return m_channel; }
    int GetMember() const { return m_member; }
    bool IsMemberStrip() const { return m_stack != nullptr; }
    bool IsHighlighted() const { return m_highlight; }
    bool IsMuteLit() const { return m_muteLit; }
    bool IsMuteImplied() const { return m_muteImplied; }
    bool IsSoloLit() const { return m_soloLit; }
    bool IsSoloPartial() const { return m_soloPartial; }
    bool IsLightOn() const { return m_lightOn; }
    std::wstring GetNameText() const;
    std::wstring GetValueText(int slider) const;
    std::wstring GetOutputText() const;
    CWnd* GetControl(UINT id) const;
    // The selector menu of slider 0-2 as built for a click (the caller destroys it).
    HMENU BuildSelectorMenu(int slider) const;

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags) {}
    afx_msg void OnDestroy();
    afx_msg LRESULT OnButtonHit(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTextCommitted(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Where the layout puts the control `id` in the strip as it is now (its width, and
    // whether it shows a member), as tall as its picture when it has one (the height
    // from PictureHeight); the controls are made there and moved there.
    CRect ControlRect(UINT id, int pictureHeight) const;
    static int PictureHeight(CButtonControl* control);
    static int PictureHeight(CSliderControl* control);
    static int PictureHeight(CLedControl*) { return 0; }
    static const char* AccessibleName(UINT id);
    void Layout();
    void RedrawControl(CXS3BaseWnd* control);
    void RedrawStrip();
    // The member's number in the selected member's look (yellow) or the plain one.
    void ShowNumberSelected(bool selected);
    void ApplySliderRow(int slider);
    void ShowSelectorMenu(int slider);
    // The instrument's effects on the channel, with their banks and presets.
    void ShowEffectsMenu();
    void ShowOutputMenu();
    // The load and stack sub-menus: "Browse...", the built-in content, and the recent
    // list.
    void BuildLoadMenu(HMENU menu, bool stack);
    // One folder of the built-in content: its instruments, then its sub-folders as
    // sub-menus.
    void BuildContentMenu(const CContentFolder& folder, HMENU menu, bool stack, int depth);
    void LoadContentItem(int n, bool stack);
    void LoadRecentEntry(int n, bool stack);
    bool IsOverName(CPoint screen) const;
    // The message after a drop (DropOutcomeText), when there is something to tell.
    static void TellDropOutcome(size_t named, size_t loaded, const std::vector<tDropSkipped>& skipped,
                                const std::vector<tDropFailure>& failed);
    POINT MenuPointBelow(UINT id) const;
    // Text for the controls, and an effects bus as the output menu and label name it
    // (with the output pair it plays to, when it has one).
    static std::wstring Widen(const std::string& text);
    static std::string BusText(int bus, int pair);

    CInstrumentsWnd* m_rack;
    tRackItem* m_item = nullptr;
    uint32_t m_key = 0;
    tRackItem* m_stack = nullptr;
    int m_channel = -1;
    int m_member = -1;
    bool m_highlight = false;
    int m_rows[kSliderCount] = {7, 121, 10};
    int m_shown[kSliderCount] = {-1, -1, -1};
    int m_activity = 0;
    bool m_lightOn = false;
    int m_lightCountdown = 0;
    bool m_muteLit = false;
    bool m_muteImplied = false;
    bool m_soloLit = false;
    bool m_soloPartial = false;
    bool m_memberSelected = false;
    // What SetInstrument last showed beyond the fields above.
    int m_shownType = -2;
    bool m_shownExpanded = false;
    bool m_shownEffects = false;

    CSharedImagesUser m_expandImages;
    Gdiplus::Font* m_font = nullptr;
    CButtonControl* m_number = nullptr;
    CButtonControl* m_expand = nullptr;
    CEditablePopupButtonControl* m_name = nullptr;
    CLedControl* m_light = nullptr;
    CButtonControl* m_mute = nullptr;
    CButtonControl* m_solo = nullptr;
    CButtonControl* m_edit = nullptr;
    CPopupMenuButtonControl* m_effects = nullptr;
    CPopupMenuButtonControl* m_selectors[kSliderCount] = {};
    CSliderControl* m_sliders[kSliderCount] = {};
    CEditTextControl* m_values[kSliderCount] = {};
    CPopupMenuButtonControl* m_output = nullptr;
    std::wstring m_outputText;
};
