// The instrument rack: view 0 of the editor window, a 400-pixel panel listing the 16 MIDI
// channels of the first port as 25-pixel rows, one instrument strip each. A channel that
// holds a stack can be expanded, giving each member a row under the channel's row; the
// rack then scrolls 16 rows at a time with its scroll bar and the wheel. It selects rows
// on clicks, keeps the strips' slider assignments in the editor's rack model and takes
// files, download lists and instrument lists dropped on the strips.
//
// UI thread only. Relayout runs with the editor's busy flag set, so that notifications
// it causes do not refresh the rack halfway.
#pragma once

#include "utils/MessageBox.h"

#include <array>
#include <memory>
#include <vector>

#include "platform/mfc/OleDrop.h"
#include "ui/window/base/RackState.h"
#include "ui/window/rack/RackEngine.h"
#include "ui/toolkit/XS3BaseWnd.h"

class CInstrumentStripWnd;
class CVexaScrollBar;
class CInstrumentsWnd;

// Rack updates (Update's code).
enum : int
{
    kRackUpdateRelayout = 1,
    kRackUpdateSelectRow = 2,     // argument: channel | member index << 16
    kRackUpdateBeforeUnload = 11, // argument: the key of the instrument about to go
    kRackUpdateOutputs = 12,
};

// The rack's drop target: the strip under the point decides.
class CPluginDropTarget : public COleDropTarget
{
public:
    explicit CPluginDropTarget(CInstrumentsWnd* rack) : m_rack(rack) {}
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;

private:
    CInstrumentsWnd* m_rack;
};

class CInstrumentsWnd : public CXS3BaseWnd
{
public:
    static constexpr int kStripCount = 16;
    static constexpr int kRowHeight = 25;
    static constexpr int kHeight = 400;
    static constexpr int kScrollBarWidth = 19;
    static constexpr UINT kFirstStripId = 1000;
    static constexpr UINT kScrollBarId = 1016;

    // The rack keeps its expanded flags and slider assignments in `state` (the editor's
    // UI state); every expanded flag starts from the "Auto expand stacks" setting.
    CInstrumentsWnd(const tXS3WndStyle* style, IRackEngine* engine, IRackHost* host, CRackState* state);
    ~CInstrumentsWnd() override;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    static int GetHeight() { return kHeight; }
    void Update(int code, uint32_t argument);
    // The strips' idle refresh.
    void RefreshStrips();
    bool IsExpanded(int channel) const;
    void SetExpanded(int channel, bool expanded);
    // Sets the expanded flag of every channel that holds no stack.
    void ApplyAutoExpand(bool expanded);
    void ResetSliderAssignments();
    const tSliderAssignment* FindAssignment(int channel, const tRackMemberKey& key) const;
    void StoreAssignment(int channel, const tRackMemberKey& key, int row1, int row2, int row3);
    void Relayout();
    void SelectRow(int channel, int member);
    void ScrollTo(int row);

    // ---- Read by the strips and by tests ----------------------------------------------
    IRackEngine* GetEngine() const { return m_engine; }
    IRackHost* GetHost() const { return m_host; }
    int GetTotalRows() const { return m_totalRows; }
    // How often the strips were laid out anew (each time drawn in full).
    int GetRelayoutCount() const { return m_relayouts; }
    int GetCurrentRow() const { return m_currentRow; }
    int GetFirstVisibleRow() const { return m_firstRow; }
    CInstrumentStripWnd* GetStrip(int position) const;
    CVexaScrollBar* GetScrollBar() const { return m_scrollBar; }
    bool IsScrollBarShown() const { return m_scrollBarShown; }
    CPluginDropTarget& GetDropTarget() { return m_dropTarget; }
    // The strip under a point in the rack's client area, or null.
    CInstrumentStripWnd* StripAt(CPoint point) const;
    // Expires when the rack (and its strips and drop target) is deleted: a load pumps
    // messages, and the editor may close meanwhile.
    std::weak_ptr<void> GetLifeToken() const { return m_life; }
    // Shows the boxes a drop held, once the drop call has returned (posted to itself).
    void ShowAfterDrop(std::vector<tHeldMessageBox> boxes);

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnParentNotify(UINT message, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnOutputsChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnExpandStack(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowHeldBoxes(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    struct tRow
    {
        int channel;
        tRackItem* item;
        tRackItem* stack; // the stack of a member row
        int member;       // -1 for a channel row
    };
    // Every row in order, as the engine holds the channels now.
    std::vector<tRow> WalkRows() const;
    int ClampFirstRow(int row) const;
    // After a scroll: the bar, the highlight and the layout follow the first row.
    void ApplyScroll(int firstRow);
    void HighlightCurrent();
    void PruneAssignments();

    IRackEngine* m_engine;
    IRackHost* m_host;
    CRackState* m_state;
    std::array<CInstrumentStripWnd*, kStripCount> m_strips{};
    int m_totalRows = 0;
    int m_relayouts = 0;
    int m_currentRow = -1;
    int m_firstRow = 0;
    CVexaScrollBar* m_scrollBar = nullptr;
    bool m_scrollBarShown = false;
    std::vector<tHeldMessageBox> m_heldBoxes; // a drop's boxes, shown after its call
    int m_wheelRemainder = 0;
    CPluginDropTarget m_dropTarget;
    std::shared_ptr<void> m_life = std::make_shared<char>();
};
