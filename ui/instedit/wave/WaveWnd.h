// The wave view of the edit page (child 101): a scroll bar with four paging and zoom
// buttons, the time ruler with the loop and sample-start markers, and the waveform with
// one of six modulation graphs over it. Dragging a marker or a graph point writes the
// dimension-region parameters through the edit model, with an undo record first.
//
// The edit page's updates reach it through Hook1: a new instrument, selection or
// dimension reloads the wave, a loop edit elsewhere moves the markers, a parameter edit
// redraws the graph (the codes of EditUpdate.h). After a graph point moved it posts
// UWM_PARAM_VALUE_CHANGED to the window it was given, the edit page (wParam its own id,
// lParam the graph), which passes the change on to the other views.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <vector>

class CButtonControl;
class CEditModel;
class CWaveControl;
class CWaveRulerControl;
class CWaveScrollControl;

class CWaveWnd : public CXS3BaseWnd
{
public:
    enum : UINT
    {
        kScrollId = 0,
        kRulerId = 1,
        kWaveId = 2,
        kFirstButtonId = 3, // "<", "+", "-", ">"
    };
    static constexpr int kScrollHeight = 15;
    static constexpr int kRulerHeight = 21;
    static constexpr int kButtonWidth = 15;

    CWaveWnd(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd);
    ~CWaveWnd() override;
    CWaveWnd(const CWaveWnd&) = delete;
    CWaveWnd& operator=(const CWaveWnd&) = delete;

    // "WaveWnd" with its children.
    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override {}
    void Hook1(int code, int argument) override { OnUpdate(code, argument); }

    void OnUpdate(int code, int argument);
    void ReloadWave();
    void RefreshMarkers();
    // -1 for the current graph (the amplitude envelope when none is shown).
    void ShowGraph(int graph, bool redraw);

    CWaveControl* GetWaveControl() const { return m_wave; }
    CWaveScrollControl* GetScrollControl() const { return m_scroll; }
    CWaveRulerControl* GetRulerControl() const { return m_ruler; }
    CButtonControl* GetButton(int index) const
    {
        return index >= 0 && index < 4 ? m_buttons[index] : nullptr;
    }
    // The percents the last decode showed, in order.
    const std::vector<int>& GetDecodeProgressShown() const { return m_progressShown; }

protected:
    afx_msg LRESULT OnControlClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueEditBegin(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGraphPointMoved(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnViewRangeChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLoopChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDecodeWave(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSelectGraph(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void CreateControls();
    // Reads the loop and sample start from the model into the three controls.
    void PushMarkers();
    void RedrawAllThree();

    CEditModel* m_model;
    CWnd* m_editorWnd;
    CWaveScrollControl* m_scroll = nullptr;
    CWaveRulerControl* m_ruler = nullptr;
    CWaveControl* m_wave = nullptr;
    CButtonControl* m_buttons[4] = {};
    Gdiplus::Font* m_boldFont = nullptr;
    Gdiplus::Font* m_smallFont = nullptr;
    const void* m_instrument = nullptr;
    std::vector<int> m_progressShown;
};
