// The acoustic space panel of the convolution editor ("ACOUSTIC SPACE"): the picture
// of the current source placement (or of the whole placement set) in a frame, and the
// selectors of the bank, impulse set, preset and instrument. A selector's right end
// opens its menu (the bank's is the folder tree of bank files); a press on its left end
// or middle with Shift, Ctrl or Alt held changes how its caption names the choice. As
// options the panel also carries a "File" menu button, a "CASCADE" switch, an "Input
// Level" knob with its field, and the product and maker logos; a compact form puts the
// selectors at the top and shows no picture.
#pragma once

#include "fx/convolution/editor/BankMenuBuilder.h"
#include "fx/convolution/editor/VipPanel.h"

#include <functional>
#include <memory>
#include <string>

class CVPulseUIData;
class CButtonControl;
class CKnobControl;
class CEditTextControl;
class CBitmapResLoader;

// The bank menu's source over the effect's model.
class CVipBankMenuSource : public IVpBankMenuSource
{
public:
    explicit CVipBankMenuSource(CVPulseUIData* model) : m_model(model) {}
    int RefreshBankEntries() override;
    std::string GetBankEntry(int n, int32_t* bank) override;
    int ListBankPresets(int bank, std::vector<std::string>* names) override;
    int GetCurrentBank() override;
    int GetCurrentPreset() override;

private:
    CVPulseUIData* m_model;
};

class CSpaceSelection : public CVipPanel
{
public:
    // Options.
    static constexpr uint32_t kInstrumentSelector = 0x1;
    static constexpr uint32_t kFileButton = 0x8;
    static constexpr uint32_t kCascadeSwitch = 0x10;
    static constexpr uint32_t kInputLevel = 0x20;
    static constexpr uint32_t kMakerLogo = 0x40;
    static constexpr uint32_t kCompact = 0x80;
    static constexpr uint32_t kNoPictureSwitch = 0x100;
    static constexpr uint32_t kNoProductLogo = 0x200;
    // Control ids.
    enum : UINT
    {
        kImpulseSetId = 0,
        kBankId = 1,
        kPresetId = 2,
        kInstrumentId = 3,
        kFileId = 4,
        kPictureSwitchId = 5,
        kCascadeId = 6,
        kInputLevelId = 8
    };
    // Where the picture shows, in panel pixels; a click there switches the picture.
    static constexpr RECT kPictureArea{30, 22, 254, 148};
    static constexpr int kPlacementSlots = 18;

    CSpaceSelection(const tXS3WndStyle* style, CVPulseUIData* model, uint32_t options,
                    const Gdiplus::Font* font, int logoOffset);
    ~CSpaceSelection() override;
    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow) override;
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    void OnParamChanged(int id, const tFXValue& value, bool redraw) override;

    CButtonControl* GetButton(UINT id) const;
    CKnobControl* GetInputKnob() const { return m_inputKnob; }
    CEditTextControl* GetInputField() const { return m_inputField; }
    bool GetPictureMode() const { return m_pictureMode; }
    int GetBankForm() const { return m_bankForm; }
    int GetImpulseSetForm() const { return m_impulseSetForm; }
    int GetPresetForm() const { return m_presetForm; }
    int GetInstrumentForm() const { return m_instrumentForm; }
    bool GetInstrumentWithChannels() const { return m_withChannels; }
    // Whether the picture of the placement (or of the set) was drawn by the last Draw.
    bool DrewPicture() const { return m_drewPicture; }
    // Where the logos go, in panel pixels (empty while a picture is not loaded): the
    // product's place is kept without that logo too, as the compact form sets the
    // maker's below it; the maker's is empty without its option.
    RECT ProductLogoRect() const;
    RECT MakerLogoRect() const;

protected:
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnButtonHit(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTextCommitted(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void BuildControls(bool drawNow);
    void MakeInputLevel(int top, bool drawNow);
    // The top of each selector row: bank, impulse set, preset, instrument.
    int SelectorRow(int row) const;
    void DrawPictureFrame(Gdiplus::Graphics* graphics) const;
    CButtonControl* MakeSelector(UINT id, int imageStyle, int behaviour, const wchar_t* caption,
                                 const wchar_t* label, int y, bool drawNow);
    // The caption of a selector as its form says, re-read from the model.
    std::string CaptionOf(UINT id) const;
    void RefreshCaption(UINT id, bool redraw);
    void TogglePicture();
    void ChooseBank();
    void ShowChoiceMenu(UINT id);
    void ShowFileMenu();
    void CycleForm(UINT id);
    void SetInputLevel(int value, bool redraw);
    // A selector's top-right corner in panel pixels, where its menu opens.
    POINT MenuPoint(UINT id) const;
    int TrackMenu(HMENU menu, POINT at);

    CVPulseUIData* m_model;
    uint32_t m_options;
    int m_logoOffset;
    std::unique_ptr<Gdiplus::Font> m_panelFont;
    std::unique_ptr<Gdiplus::Font> m_controlFont;
    CButtonControl* m_buttons[7] = {}; // ids 0 to 6
    CKnobControl* m_inputKnob = nullptr;
    CEditTextControl* m_inputField = nullptr;
    std::unique_ptr<CBitmapResLoader> m_pictures[kPlacementSlots];
    std::unique_ptr<CBitmapResLoader> m_setPicture;
    bool m_pictureMode = false;
    int m_instrumentForm = 0;
    bool m_withChannels = true;
    int m_impulseSetForm = 1;
    int m_bankForm = 1;
    int m_presetForm = 1;
    bool m_drewPicture = false;
};
