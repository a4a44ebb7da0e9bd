// The input panel of the convolution editor ("INPUT"): the master, left and right input
// levels, each on a knob or a fader with its number field, and the "BYPASS" switch. As
// options it also carries level meters and the "SIM STEREO" switch with the simulated
// stereo "Width" and "Image" knobs (the editor leaves those to the routing panel).
#pragma once

#include "fx/convolution/editor/VipPanel.h"

#include <memory>

class CVPulseUIData;
class CTextButtonControl;
class CKnobControl;
class CFaderControl;
class CMeterControl;
class CEditTextControl;
class CLabelAdornment;

class CInputLevelsGroup : public CVipPanel
{
public:
    // Options.
    static constexpr uint32_t kKnobs = 0x2;
    static constexpr uint32_t kMeters = 0x4;
    static constexpr uint32_t kSimStereo = 0x8;
    static constexpr uint32_t kLiveBypass = 0x10;
    static constexpr uint32_t kCentred = 0x20;
    enum : int
    {
        kMasterId = 0,
        kMasterFieldId = 1,
        kLeftId = 3,
        kLeftFieldId = 4,
        kLeftMeterId = 5,
        kRightId = 6,
        kRightFieldId = 7,
        kRightMeterId = 8,
        kBypassId = 9,
        kSimStereoId = 10,
        kWidthKnobId = 11,
        kImageKnobId = 12,
        kWidthFieldId = 13,
        kImageFieldId = 14
    };
    CInputLevelsGroup(const tXS3WndStyle* style, const wchar_t* caption, CVPulseUIData* model,
                      uint32_t options, const Gdiplus::Font* font);
    ~CInputLevelsGroup() override;
    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow) override;
    // Model ids 61 to 68, 122, 125 and 126.
    void OnParamChanged(int id, const tFXValue& value, bool redraw) override;

    static int ControlToParam(int id);
    CKnobControl* GetKnob(int row) const;
    CFaderControl* GetFader(int row) const;
    CEditTextControl* GetField(int row) const;
    CMeterControl* GetMeter(int side) const;
    CKnobControl* GetStereoKnob(int index) const;
    CEditTextControl* GetStereoField(int index) const;
    CTextButtonControl* GetBypass() const { return m_bypass; }
    CTextButtonControl* GetSimStereo() const { return m_simStereo; }

protected:
    void OnControlRightClick(int controlId, POINT at) override;
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTextCommitted(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnControlParam(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    // What the controls measure, for the rows they are placed in.
    struct tSizes
    {
        int bypassHeight = 0;
        int knobWidth = 31;
        int knobHeight = 31;
        int fieldHeight = 16;
        int rowHeight = 0; // a knob with its label above and its field below
    };

    void BuildControls();
    tSizes MeasureControls() const;
    CXS3BaseWnd* Owner();
    CLabelAdornment* LabelAbove(const wchar_t* text) const;
    CEditTextControl* AddField(int x, int y, int id);
    // A level on a knob in `cell` (its top-left corner), its label above and its number
    // field below.
    void AddLevelKnob(int row, const RECT& cell, const tSizes& sizes);
    // The levels as faders with their meters, `height` the panel's height.
    void AddLevelFaders(int height);
    // The simulated-stereo button with the width and image knobs.
    void AddStereoControls(const tSizes& sizes);
    void ShowStereoControls(bool show);
    // The level row's knob or fader takes a value and its field shows `shown`.
    void ShowLevel(int row, int value, int shown, bool redraw);
    void ShowStereo(int index, int value, bool redraw);
    int Int(int id) const;
    void Range(int id, double* minimum, double* maximum) const;

    CVPulseUIData* m_model;
    std::wstring m_captionCopy;
    std::unique_ptr<Gdiplus::Font> m_font;
    uint32_t m_options;
    std::vector<CKnobControl*> m_knobs;
    std::vector<CFaderControl*> m_faders;
    std::vector<CMeterControl*> m_meters;
    std::vector<CEditTextControl*> m_fields;
    std::vector<CKnobControl*> m_stereoKnobs;
    std::vector<CEditTextControl*> m_stereoFields;
    CTextButtonControl* m_bypass = nullptr;
    CTextButtonControl* m_simStereo = nullptr;
    std::unique_ptr<Gdiplus::Font> m_font9;
};
