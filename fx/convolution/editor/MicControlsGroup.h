// The microphone group panel of the convolution editor: the controls of the group the
// editor shows (front, wide, surround, centre or master). Each microphone row has a mute
// and an on switch and four slider-and-number pairs (level, perspective, wet/dry mix,
// pre-delay); pairs have a row for the group master and one for each microphone. A pair
// with both microphones offers mid/side decoding, a group with one microphone sums to
// mono; every group but the master carries the microphone model panels. Every control
// edits one group parameter; the panel shows what the group holds after each change.
#pragma once

#include "fx/convolution/editor/VipPanel.h"
#include "fx/convolution/model/MicGroupData.h"

#include <memory>

class CVPulseUIData;
class CMicGroupData;
class CMicModelPair;
class CTextButtonControl;
class CSliderControl;
class CEditTextControl;
class CLabelAdornment;

class CMicControlsGroup : public CVipPanel
{
public:
    // Options.
    static constexpr uint32_t kLeftRightLabels = 0x1;
    static constexpr uint32_t kNoSwitches = 0x2;
    static constexpr uint32_t kGroupName = 0x4;
    static constexpr uint32_t kModelPanels = 0x8;
    // Control ids.
    enum : int
    {
        kMidSideId = 0,
        kSumToMonoId = 1,
        kFirstMuteId = 2,
        kFirstOnId = 5,
        kFirstSliderId = 8,
        kFirstFieldId = 20
    };
    static constexpr int kColumns = 4;

    CMicControlsGroup(const tXS3WndStyle* style, const wchar_t* caption, int group, CVPulseUIData* model,
                      int rowHint, uint32_t options, const Gdiplus::Font* font, int groupStyle);
    ~CMicControlsGroup() override;
    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow) override;
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    // A group parameter of the shown group changed.
    void OnParamChanged(int parameter, const tFXValue& value, bool redraw) override;

    // The group parameter a control edits (-1 none), and the control showing a parameter.
    static int ControlToParam(int id);
    static int ParamToSlider(int parameter);

    int GroupIndex() const { return m_groupIndex; }
    int RowCount() const { return m_groupIndex >= kMicGroupCenter ? 1 : 3; }
    bool BothMicsPresent() const { return m_bothPresent; }
    CTextButtonControl* GetMidSide() const { return m_midSide; }
    CTextButtonControl* GetSumToMono() const { return m_sumToMono; }
    CTextButtonControl* GetMute(int row) const;
    CTextButtonControl* GetOn(int row) const;
    CLabelAdornment* GetRowLabel(int row) const;
    CLabelAdornment* GetBothLabel() const { return m_bothLabel; }
    CSliderControl* GetSlider(int column, int row) const;
    CEditTextControl* GetField(int column, int row) const;
    CMicModelPair* GetModelPair() const { return m_modelPair; }
    // Whether the bracket from the master row to the microphone rows is drawn.
    bool DrawsGroupLines() const;
    // The percentage a wet/dry field shows: three digits.
    static void ShowPercent(CEditTextControl* field, double percent);

protected:
    void OnControlRightClick(int controlId, POINT at) override;
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTextCommitted(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    struct tValuePair
    {
        CSliderControl* slider;
        CEditTextControl* field;
    };
    void BuildControls();
    bool HasMic(int side);
    // The row's microphone side: 0 for the master and left rows, 1 for the right row.
    static int SideOfRow(int row) { return row == 2 ? 1 : 0; }
    const tValuePair* PairOfSlider(int sliderId) const;
    void Range(int parameter, double* minimum, double* maximum) const;
    int Value(int parameter) const;
    bool Switch(int parameter) const;
    void ShowMasterRow(int parameter, int value, const tValuePair& pair);
    // What a row's field shows for a value of the column's parameter.
    void ShowField(int parameter, int value, CEditTextControl* field);
    void RefreshMics();
    void ShowRow(int row, bool shown);
    void SetLit(CTextButtonControl* button, bool lit, bool redraw);

    std::wstring m_captionCopy;
    std::unique_ptr<Gdiplus::Font> m_font;
    CTextButtonControl* m_midSide = nullptr;
    CLabelAdornment* m_bothLabel = nullptr;
    CTextButtonControl* m_sumToMono = nullptr;
    std::vector<CLabelAdornment*> m_rowLabels;
    std::vector<CTextButtonControl*> m_mutes;
    std::vector<CTextButtonControl*> m_ons;
    std::vector<tValuePair> m_pairs;
    int m_groupIndex;
    CVPulseUIData* m_model;
    CMicGroupData* m_group;
    CMicModelPair* m_modelPair = nullptr;
    int m_ownId = -1;
    uint32_t m_options;
    bool m_bothPresent = false;
    std::unique_ptr<Gdiplus::Font> m_font10;
    std::unique_ptr<Gdiplus::Font> m_font8;
};
