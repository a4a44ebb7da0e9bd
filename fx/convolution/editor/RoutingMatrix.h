// The routing panel of the convolution editor ("MIC TO FX BUS ROUTING"): a row of
// switch cells for each microphone and a column for each effect bus; the lit cell of a
// row is the bus the microphone's output goes to, and each row has exactly one. The
// panel also holds the input mode button ("True Stereo", "Sim Stereo", "7-channel")
// and, in "Sim Stereo", the "Width" and "Image" knobs of the simulated stereo. Only the
// first two buses take part unless the input has seven channels.
#pragma once

#include "fx/convolution/editor/VipPanel.h"

#include <memory>

class CVPulseUIData;
class CButtonControl;
class CKnobControl;
class CEditTextControl;
class CLabelAdornment;

class CRoutingMatrix : public CVipPanel
{
public:
    enum : int
    {
        kModeId = 0,
        kWidthKnobId = 1,
        kWidthFieldId = 2,
        kImageKnobId = 3,
        kImageFieldId = 4,
        kFirstCellId = 5
    };
    static constexpr int kRows = 7;
    static const wchar_t* const kModeNames[3];

    CRoutingMatrix(const tXS3WndStyle* style, const wchar_t* caption, CVPulseUIData* model,
                   const Gdiplus::Font* font, bool pairs);
    ~CRoutingMatrix() override;
    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow) override;
    // Routing ids 73 to 126, the groups' on switches and 1 (the microphones changed).
    void OnParamChanged(int id, const tFXValue& value, bool redraw) override;

    int ControlToParam(int id) const;
    int ColumnCount() const { return m_columns; }
    CButtonControl* GetCell(int row, int column) const;
    CButtonControl* GetModeButton() const { return m_mode; }
    CKnobControl* GetKnob(int index) const
    {
        return index >= 0 && index < 2 ? m_knobs[size_t(index)] : nullptr;
    }
    CEditTextControl* GetField(int index) const
    {
        return index >= 0 && index < 2 ? m_fields[size_t(index)] : nullptr;
    }
    CLabelAdornment* GetRowLabel(int row) const;
    // The labels over the columns, left to right (empty where a column has none).
    std::vector<std::wstring> ColumnLabels() const;
    // The microphone a row shows (-1 none): the microphones in the order of their
    // channels, channels without one left out.
    int RowMic(int row) const { return row >= 0 && row < kRows ? m_rowMics[row] : -1; }

protected:
    void OnControlRightClick(int controlId, POINT at) override;
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTextCommitted(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void BuildControls();
    void MapRows();
    int RowOfMic(int mic) const;
    void ApplyInputMode(int mode, bool redraw);
    void ShowModeMenu();
    void ShowStereoValue(int index, int value, bool redraw);
    int Int(int id) const;
    void Range(int id, double* minimum, double* maximum) const;
    static int StereoCentre(int id, double minimum, double maximum);

    CVPulseUIData* m_model;
    std::wstring m_captionCopy;
    std::unique_ptr<Gdiplus::Font> m_font;
    std::vector<CKnobControl*> m_knobs;
    std::vector<CEditTextControl*> m_fields;
    std::vector<CButtonControl*> m_cells; // row-major, kRows x m_columns
    std::vector<CLabelAdornment*> m_rowLabels;
    std::vector<CLabelAdornment*> m_columnLabels;
    CButtonControl* m_mode = nullptr;
    int m_columns = 0;
    bool m_pairs;
    int m_rowMics[kRows] = {-1, -1, -1, -1, -1, -1, -1};
    std::unique_ptr<Gdiplus::Font> m_font9;
    std::unique_ptr<Gdiplus::Font> m_font5;
};
