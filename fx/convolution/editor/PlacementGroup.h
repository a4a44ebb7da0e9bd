// The placement panel of the convolution editor ("PLACEMENT SELECTION"): a picture of
// the room with a button for each source placement of the impulse set and one for each
// microphone, at their places in the room. A click on a placement moves every
// microphone to it; in multi-placement mode, microphones Ctrl-clicked first go to the
// placement clicked next, so that groups of microphones listen to placements of their
// own. Each placement slot of the model has a colour that its placement's button and its
// microphones' buttons share. GRID shows the set's grid over the room, HELP opens the
// set's help file.
#pragma once

#include "fx/convolution/editor/VipPanel.h"

#include <memory>

class CVPulseUIData;
class CButtonControl;
class CTextButtonControl;
class CStaticTextControl;

class CPlacementGroup : public CVipPanel
{
public:
    // Options.
    static constexpr uint32_t kOnlyCurrentGroupMics = 0x1; // other groups' microphones hidden
    static constexpr uint32_t kNoContent = 0x4;            // nothing drawn; the title at the top
    static constexpr uint32_t kNoButtons = 0x8;
    static constexpr uint32_t kProductPicture = 0x10; // no title, no MULTI; the product beside the room
    // Control ids.
    enum : int
    {
        kMultiId = 7,
        kGridId = 8,
        kHelpId = 9,
        kFirstPlacementId = 10,
        kTitleId = 28
    };
    static constexpr int kMaxMics = 7;
    // Placement buttons 10 to 27: a set with more shows its first 18.
    static constexpr int kMaxPlacements = 18;
    // Where the room's picture starts in the panel; positions are offsets from here.
    static constexpr int kRoomX = 22;
    static constexpr int kRoomY = 23;
    // A placement's name is cut to this many characters for its caption.
    static constexpr size_t kMaxCaption = 251;

    CPlacementGroup(const tXS3WndStyle* style, int areaWidth, CVPulseUIData* model, uint32_t options,
                    int frameStyle, const Gdiplus::Font* font);
    ~CPlacementGroup() override;
    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow) override;
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    // Model ids 0 to 60 and the group ids of the on switches.
    void OnParamChanged(int id, const tFXValue& value, bool redraw) override;

    CButtonControl* GetMicButton(int mic) const;
    CButtonControl* GetPlacementButton(int placement) const;
    CTextButtonControl* GetTextButton(UINT id) const;
    CStaticTextControl* GetTitle() const { return m_title; }
    int MicButtonCount() const { return int(m_micButtons.size()); }
    int PlacementButtonCount() const { return int(m_placementButtons.size()); }
    // The slot whose colour a button shows; -1 off.
    int MicColour(int mic) const;
    int PlacementColour(int placement) const;
    // Bit m: microphone m waits for the next placement click.
    uint8_t Selection() const { return m_selection; }
    // Where the product picture goes beside the room.
    RECT ProductPictureArea() const;
    // Whether the room's background and grid pictures were found.
    bool HasBackground() const;
    bool HasGrid() const;

    // Image sets of the slot colours: index 0 off, then slot s at s + 1.
    static const wchar_t* const kMicImages[9];
    static const wchar_t* const kPlacementImages[9];

protected:
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void CreateChildren(bool redraw);
    void Click(int id, LPARAM lParam);
    void ClickPlacement(int placement);
    void ClickMic(int mic, bool lit);
    void FinishMultiSelection();
    void ToggleTitleMode();
    void RefreshTitle();
    std::wstring TitleText();
    void SetMicOn(int mic, bool on);
    bool IsMicOn(int mic);
    void SetGridShown(bool shown);
    void SetMultiMode(bool on);
    bool IsMultiMode() const;
    // Shows a slot's colour on a button (off for -1) and lights it when there is one.
    void ShowSlot(CButtonControl* button, bool mic, int slot);
    CButtonControl* MakeRoomButton(const std::wstring& caption, bool mic, int minWidth, int x, int y,
                                   UINT id);
    CTextButtonControl* MakeTextButton(const wchar_t* caption, int y, UINT id);
    void RedrawButton(CButtonControl* button);

    uint8_t m_selection = 0;
    CVPulseUIData* m_model;
    std::unique_ptr<Gdiplus::Font> m_font;
    uint32_t m_options;
    std::vector<CButtonControl*> m_micButtons;
    std::vector<CButtonControl*> m_placementButtons;
    std::vector<int> m_micColours;
    std::vector<int> m_placementColours;
    CTextButtonControl* m_multi = nullptr;
    CTextButtonControl* m_grid = nullptr;
    CTextButtonControl* m_help = nullptr;
    CStaticTextControl* m_title = nullptr;
    std::unique_ptr<CBitmapResLoader> m_background;
    std::unique_ptr<CBitmapResLoader> m_gridPicture;
    int m_areaWidth;
    int m_frameStyle;
    uint8_t m_titleMode = 0;
    std::unique_ptr<Gdiplus::Font> m_font10;
    std::unique_ptr<Gdiplus::Font> m_font9;
    std::unique_ptr<Gdiplus::Font> m_font8;
};
