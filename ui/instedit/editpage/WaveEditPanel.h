// The loop page of the parameters window ("Loop"): knobs and number fields for the
// sample start offset, the loop start and the loop end of the selected dimension
// regions. It keeps the loop inside the wave (start 0 .. frames - 1, end 1 .. frames,
// end after start) and the offset at or before the loop start, writes through the edit
// model with an undo record first, and tells the editor window after every change
// (UWM_LOOP_CHANGED, wParam and lParam 0) so that the wave view follows. The loop
// controls are enabled only while the dimension region has a loop.
#pragma once

#include "ui/instedit/editpage/EditPanel.h"

class CEditTextControl;
class CGroupControl;
class CButtonControl;
class CTaperedKnobControl;

class CWaveEditPanel : public CEditPanel
{
public:
    enum : UINT
    {
        kStartGroupId = 1000,
        kOffsetKnobId = 1001,
        kOffsetFieldId = 1002,
        kLoopGroupId = 1003,
        kLoopEnableId = 1004,
        kLoopStartKnobId = 1005,
        kLoopStartFieldId = 1006,
        kLoopEndKnobId = 1007,
        kLoopEndFieldId = 1008,
    };

    CWaveEditPanel(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd);
    ~CWaveEditPanel() override;
    CWaveEditPanel(const CWaveEditPanel&) = delete;
    CWaveEditPanel& operator=(const CWaveEditPanel&) = delete;

    // "EditWaveTab" with its groups, knobs and fields.
    BOOL Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner) override;
    void Refresh() override;
    // The shown wave changed: the loop knobs' ranges follow its length.
    void OnWaveChanged();

    bool AreLoopControlsEnabled() const { return m_loopEnabled; }
    int GetFrames() const { return m_frames; }
    CTaperedKnobControl* GetKnob(UINT id) const;
    CEditTextControl* GetField(UINT id) const;

protected:
    afx_msg LRESULT OnValueEditBegin(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTextCommitted(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void CreateChildren();
    bool HasInstrument() const;
    void Notify();
    void ShowOffset(int offset);
    void ShowLoop(int start, int end);
    void EnableLoopControls(bool on);
    // The offset kept at or before the loop start (with a loop) and within its range.
    int LimitOffset(int offset) const;

    CGroupControl* m_startGroup = nullptr;
    CTaperedKnobControl* m_offsetKnob = nullptr;
    CEditTextControl* m_offsetField = nullptr;
    CGroupControl* m_loopGroup = nullptr;
    CButtonControl* m_loopEnable = nullptr;
    CTaperedKnobControl* m_loopStartKnob = nullptr;
    CEditTextControl* m_loopStartField = nullptr;
    CTaperedKnobControl* m_loopEndKnob = nullptr;
    CEditTextControl* m_loopEndField = nullptr;
    int m_shownOffset = 0;
    int m_shownStart = 0;
    int m_shownEnd = 0;
    bool m_loopEnabled = false;
    int m_frames = 0;
    bool m_created = false;
    CWnd* m_editorWnd;
    Gdiplus::Font* m_smallFont = nullptr;
    Gdiplus::Font* m_groupFont = nullptr;
};
