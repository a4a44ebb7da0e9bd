// The thin bar at the top of the wave view: a handle over the whole wave shows the
// shown range, dotted lines show the loop and the sample start. Dragging the handle's
// edges or the handle changes the range, a click beside it pages, a double click on it
// shows the whole wave. Every change the user makes is reported to the parent with
// UWM_VIEW_RANGE_CHANGED (posted; wParam the control's id, lParam 0).
//
// Frames are counted over the whole wave; the range is [first, last] with last -1 while
// no range was set.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CWaveScrollControl : public CXS3BaseWnd
{
public:
    // Hover states (the cursor shows what a press would drag) and drag states.
    enum : int
    {
        kStateNone = 0,
        kDragStart = 1,
        kHoverStart = 2,
        kDragHandle = 3,
        kHoverHandle = 4,
        kDragEnd = 5,
        kHoverEnd = 6,
    };
    // Cursor resources of the module: start edge, end edge, handle.
    static constexpr UINT kCursorStart = 140;
    static constexpr UINT kCursorEnd = 141;
    static constexpr UINT kCursorHandle = 142;

    CWaveScrollControl(const tXS3WndStyle* style, int width, int height);
    CWaveScrollControl(const CWaveScrollControl&) = delete;
    CWaveScrollControl& operator=(const CWaveScrollControl&) = delete;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // At least 1; an unset range becomes the whole wave [0, frames].
    void SetTotal(int frames);
    // More than 10 frames: first at least 0, last at least 10, and at least 10 frames
    // shown; 10 frames or fewer: the whole wave [0, total].
    void SetView(int first, int last);
    // Keeps at least min(total, 10) frames before the end, and first at least 0.
    void SetStart(int first);
    // Keeps at least min(total, 10) frames after the start; a value not below the
    // total becomes total - 1.
    void SetEnd(int last);
    void SetMarkers(int loopStart, int loopEnd, int offset);
    void GetMarkers(int* loopStart, int* loopEnd, int* offset) const;

    int GetTotal() const { return m_total; }
    int GetFirst() const { return m_first; }
    int GetLast() const { return m_last; }
    int GetState() const { return m_state; }
    // x = round(frame / total * width); the frame of the right edge is the total.
    int XOfFrame(long long frame) const;
    int FrameOfX(int x) const;

protected:
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    void ReportRange();
    void ShowStateCursor();
    HCURSOR CursorOf(int state) const;

    int m_width;
    int m_height;
    int m_total = 1000;
    int m_first = 0;
    int m_last = -1;
    int m_loopStart = -1;
    int m_loopEnd = -1;
    int m_offset = -1;
    int m_state = kStateNone;
    int m_pressX = -1;
    int m_pressFirst = 0;
    int m_pressLast = 0;
    HCURSOR m_cursors[3] = {};
};
