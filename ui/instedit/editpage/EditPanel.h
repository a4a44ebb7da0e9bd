// A parameter panel built from a layout table: each row makes one toolkit control bound
// to one parameter id, and the panel keeps the controls in step with the edit model.
//
// Edits go through the model with one undo entry per gesture, recorded before anything
// changes: a knob or slider drag records at its start and queues its control, and the
// queued value is written on every fourth idle refresh (a drag moves many times per
// tick, and each write touches every selected dimension region). Typed text, buttons,
// their texts and popup choices write at once. Without an instrument nothing changes.
//
// The owner window (the edit page, which passes it on to its views as an update) hears
// UWM_PARAM_VALUE_CHANGED after each write, with wParam 0 and lParam the graph the
// parameter belongs to.
#pragma once

#include "ui/instedit/editpage/EditPanelTables.h"
#include "ui/instedit/model/InstrParamTable.h"
#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <memory>
#include <vector>

class CEditModel;

// The graph a parameter is drawn in: 0 amplitude envelope, 1 filter envelope, 2 pitch
// envelope, 3 amplitude LFO, 4 filter LFO, 5 pitch LFO, -1 none.
int GetParamGraph(int id);

class CEditPanel : public CXS3BaseWnd
{
public:
    static constexpr int kMaxControls = 100;
    static constexpr UINT kFirstControlId = 1000;
    // Written every this many idle refreshes while controls are queued.
    static constexpr uint32_t kCommitPeriod = 4;
    // What the cache holds before the first refresh, so that it sets every control.
    static constexpr double kUnknownValue = -9999999.0;
    static constexpr Gdiplus::ARGB kDefaultColourA = 0x58000201;
    static constexpr Gdiplus::ARGB kDefaultColourB = 0x18000501;

    // One control: the window, its row kind and parameter id (-1 for groups and the
    // filter graph).
    struct tControl
    {
        CXS3BaseWnd* wnd;
        int kind;
        int id;
    };

    CEditPanel(const tXS3WndStyle* style, CEditModel* model, CWnd* ownerWindow, const tEditLayoutRow* table);
    ~CEditPanel() override;
    CEditPanel(const CEditPanel&) = delete;
    CEditPanel& operator=(const CEditPanel&) = delete;

    // A child window named "EditPanel" with its controls, refreshed once.
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    // A tab page draws only while it is shown: the tab control renders every page it holds.
    void OnPageShow(bool shown) override;
    // The idle refresh: commits queued controls on every fourth call, else shows every
    // parameter whose value changed since the last call.
    virtual void Refresh();
    // Writes the queued controls' values now. The throttle must not carry a drag's last
    // value past a change of page, view, instrument or history: it would land later on
    // whatever is current then.
    void CommitPending();

    void SetColours(Gdiplus::ARGB a, Gdiplus::ARGB b);
    int GetContentHeight() const { return m_contentHeight; }
    CEditModel* GetModel() const { return m_model; }

    // The controls, in table order (control i has the child id 1000 + i).
    int GetControlCount() const { return static_cast<int>(m_controls.size()); }
    const tControl& GetControl(int index) const { return m_controls[static_cast<size_t>(index)]; }
    // The first control of a kind bound to an id, or null.
    CXS3BaseWnd* FindControl(int kind, int id) const;
    int GetPendingCount() const { return static_cast<int>(m_pending.size()); }

protected:
    afx_msg LRESULT OnValueEditBegin(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnValueChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTextCommitted(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void BuildControls();
    void AddControl(CXS3BaseWnd* wnd, int kind, int id, bool bind);
    // The control of a message's wParam, or null.
    const tControl* ControlOf(WPARAM wParam) const;
    bool HasInstrument() const;
    void RecordUndo(int id);
    // Shows a value in one control and redraws it.
    void ShowValue(const tControl& control, double value);
    // Shows a value in every control bound to the id except `except`.
    void ShowInOthers(int id, double value, const tControl* except);
    // Writes a value, caches what the model stored and tells the owner.
    double WriteValue(int id, double value);
    void Commit(int controlIndex);
    LRESULT ChooseFromPopup(const tControl& control);

    CEditModel* m_model;
    CWnd* m_ownerWindow;
    const tEditLayoutRow* m_table;
    int m_contentHeight;
    Gdiplus::ARGB m_colourA = kDefaultColourA;
    Gdiplus::ARGB m_colourB = kDefaultColourB;
    std::vector<tControl> m_controls;
    std::vector<int> m_bindings[kParamCount]; // control indices per id
    double m_cache[kParamCount];
    std::vector<int> m_pending; // control indices
    uint32_t m_idleCounter = 0;
    bool m_labelsMeasured = false;
    std::unique_ptr<Gdiplus::Font> m_groupFont;
    std::unique_ptr<Gdiplus::Font> m_font;
    CSharedImagesUser m_texture;
};
