// The edit page: the editor window's instrument-editing view (child 103). It stacks, each
// over the full width, the edit selection bar (22 pixels), the wave view (116), the
// parameters window and the dimensions editor, refreshes the shown ones on idle and keeps
// the dimensions editor's display mode in the editor's UI state.
//
// The views tell the page, not the editor window, what they changed: a value
// (UWM_PARAM_VALUE_CHANGED with wParam 0), the current dimension region
// (UWM_DIMENSION_CHANGED) or the loop (UWM_LOOP_CHANGED); the page passes the matching
// update code to all of them while it shows. A changed history (UWM_EDIT_MODEL_CHANGED,
// posted by the editor's selection) updates them shown or not. What concerns more than
// the page (the instrument chosen in the selection bar, a changed edit selection, a
// changed dimension type) goes on to the editor window as it came.
#pragma once

#include "ui/instedit/editpage/EditSelectWnd.h"
#include "ui/instedit/model/EditUpdate.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <functional>
#include <vector>

class CDimensionsWnd;
class CEditModel;
class CMemoryReader;
class CParametersWnd;

class CPluginEditorEditPage : public CXS3BaseWnd
{
public:
    enum : UINT
    {
        kSelectBarId = 100,
        kWaveViewId = 101,
        kParametersId = 102,
        kDimensionsId = 103,
    };
    // The dimensions editor's display modes.
    enum : int
    {
        kDimensionsHidden = 0,
        kDimensionsFixed = 1,
        kDimensionsFull = 2,
    };
    static constexpr int kSelectBarHeight = 22;
    static constexpr int kWaveViewHeight = 116;
    static constexpr int kDimensionsHiddenHeight = 35;
    static constexpr int kDimensionsFixedHeight = 73;

    // `editorWnd` hears what concerns more than the page; `instruments` lists the engine's
    // instruments for the selection bar's menu.
    CPluginEditorEditPage(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd,
                          std::function<std::vector<tEditableInstrument>()> instruments = {});
    ~CPluginEditorEditPage() override;
    CPluginEditorEditPage(const CPluginEditorEditPage&) = delete;
    CPluginEditorEditPage& operator=(const CPluginEditorEditPage&) = delete;

    // "VexaPluginEditPage", a child that clips its siblings, with its views, laid out and
    // sized to them.
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // The editor window's look, given before Create: its texture brush (not owned; null
    // when it has none) and its two gradient colours, which the page draws with and
    // hands to the parameter panels. Without them the page keeps its own grey shade and
    // the panels their default colours.
    void SetEditorLook(Gdiplus::TextureBrush* texture, Gdiplus::ARGB edge, Gdiplus::ARGB middle);

    void CreateViews();
    // Places the views from the top; with resize the page takes their sum as its height
    // and tells the editor window (onHeightChanged). Answers the sum.
    int Layout(int width, int height, bool resize);
    // The views' heights together.
    int GetLayoutHeight() const;
    // Passes an update code to the selection bar, the wave view, the parameters window
    // and the dimensions editor, in that order.
    void BroadcastUpdate(int code, int argument);
    // The same while the page shows; a hidden page catches up when it is shown (the
    // editor then passes kUpdateInstrument).
    void UpdateShown(int code, int argument = 0);
    // The dimensions editor when shown, then the page the parameters window shows.
    void OnIdle();
    // Writes the parameter pages' queued drag values now (another view, instrument or
    // history state is about to be current).
    void CommitPendingEdits();

    // The 108-byte record of the editor's UI state (EditPageState.h): the tag, the
    // display mode, zeros. Save answers false (and writes nothing) when fewer than 108
    // bytes remain. Restore answers true and sets the display mode when the tag matches;
    // otherwise the user is told and the mode stays. Both move the cursor by 108 bytes
    // when they remain.
    bool SaveState(CMemoryReader* cursor) const;
    bool RestoreState(CMemoryReader* cursor);

    // The dimensions editor's display mode (its display popup changes it too).
    int GetDimensionDisplay() const;
    // Sets the dimensions editor's display mode without rebuilding its rows.
    void SetDimensionDisplay(int mode);
    int GetDimensionsHeight() const;
    CParametersWnd* GetParametersWnd() const { return m_parameters; }
    CEditSelectWnd* GetSelectBar() const { return m_selectBar; }
    CDimensionsWnd* GetDimensionsWnd() const { return m_dimensions; }
    CXS3BaseWnd* GetView(UINT id) const;
    CEditModel* GetModel() const { return m_model; }

    // Pages alive in the process.
    static int GetPageCount();

    // Called after a relayout changed the page's height; the editor window fits its
    // frame to it.
    std::function<void()> onHeightChanged;

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnViewRelayout(WPARAM wParam, LPARAM lParam);
    // Shown: the page and its views are drawn into its buffer before the first paint.
    afx_msg LRESULT OnShowWindowMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDimensionChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnParamValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLoopChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnModelChanged(WPARAM wParam, LPARAM lParam);
    // A view's message that concerns more than the page, sent on to the editor window.
    afx_msg LRESULT OnForEditor(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    CEditModel* m_model;
    CWnd* m_editorWnd;
    std::function<std::vector<tEditableInstrument>()> m_instruments;
    CEditSelectWnd* m_selectBar = nullptr;
    CXS3BaseWnd* m_waveView = nullptr;
    CParametersWnd* m_parameters = nullptr;
    CDimensionsWnd* m_dimensions = nullptr;
    int m_dimensionDisplay = kDimensionsFixed;
    bool m_laying = false;
    Gdiplus::TextureBrush* m_texture = nullptr;
    bool m_editorColours = false;
    Gdiplus::ARGB m_edgeColour = 0;
    Gdiplus::ARGB m_middleColour = 0;
};
