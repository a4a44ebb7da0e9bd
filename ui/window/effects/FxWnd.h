// The effects window: the editor's view of the mixer's effect-insert buses as vertical
// strips, four at a time side by side, with a horizontal scroll bar when there are more
// (at most 16). It grows as Refresh finds insert strips in use or as the user adds
// buses with "Add FX insert"; buses are removed only from the end, and only while empty.
//
// UI thread only.
#pragma once

#include <vector>

#include "ui/window/effects/FxEngine.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CButtonControl;
class CFxStripWnd;
class CVexaScrollBar;

class CFxWnd : public CXS3BaseWnd
{
public:
    enum : UINT
    {
        kFirstStripId = 1000,
        kAddBusId = 1016,
        kScrollBarId = 1017,
    };
    static constexpr int kMaxStrips = 16;
    static constexpr int kVisibleStrips = 4;
    static constexpr int kBottomBand = 19;
    static constexpr int kAddBusWidth = 86;

    CFxWnd(const tXS3WndStyle* style, IFxEngine* engine, IFxHost* host);
    ~CFxWnd() override;
    CFxWnd(const CFxWnd&) = delete;
    CFxWnd& operator=(const CFxWnd&) = delete;

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    // The editor's update codes 0, 1 and 12 rebuild the buses from the mixer; others do
    // nothing.
    void Refresh(int code);
    void AddStrip();
    void LayoutAddButton();
    void UpdateScrollBar();
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    int GetStripCount() const { return int(m_strips.size()); }
    CFxStripWnd* GetStrip(int index) const { return m_strips[size_t(index)]; }
    int GetFirstVisible() const { return m_firstVisible; }
    int GetStripWidth() const { return m_stripWidth; }
    int GetStripHeight() const { return m_stripHeight; }
    CButtonControl* GetAddButton() const { return m_addBus; }
    CVexaScrollBar* GetScrollBar() const { return m_scrollBar; }
    bool IsScrollBarShown() const;

protected:
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnButtonState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRemoveBus(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Every strip to its column from the first visible one; the visible ones redraw.
    void PlaceStrips();
    void MarkRemovable();

    IFxEngine* m_engine;
    IFxHost* m_host;
    std::vector<CFxStripWnd*> m_strips;
    int m_stripWidth = 0;
    int m_stripHeight = 0;
    int m_firstVisible = 0;
    Gdiplus::Font* m_font = nullptr;
    CButtonControl* m_addBus = nullptr;
    CVexaScrollBar* m_scrollBar = nullptr;
};
