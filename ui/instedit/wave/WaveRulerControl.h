// The time ruler of the wave view: seconds with decimal ticks over the shown range, and
// the loop-start, loop-end and sample-start markers. A left drag moves one marker (with
// an undo record asked for first), a right drag on a loop marker moves the whole loop.
// With Ctrl held over a range of more frames than pixels, a drag moves a frame per pixel.
//
// To the parent (posted, wParam the control's id): UWM_VALUE_EDIT_BEGIN with the
// parameter about to change (the sample start offset, the loop start or end) when a left
// drag of a marker starts; UWM_LOOP_CHANGED with the parameter after each change (the loop
// start also for the whole loop).
#pragma once

#include "ui/instedit/wave/WaveRulerLogic.h"
#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CWaveRulerControl : public CXS3BaseWnd
{
public:
    CWaveRulerControl(const tXS3WndStyle* style, int width, int height, const Gdiplus::Font* font);
    ~CWaveRulerControl() override;
    CWaveRulerControl(const CWaveRulerControl&) = delete;
    CWaveRulerControl& operator=(const CWaveRulerControl&) = delete;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    void SetView(int first, int last);
    void SetMarkers(int loopStart, int loopEnd, int offset);
    void GetMarkers(int* loopStart, int* loopEnd, int* offset) const;
    // An unset range becomes [0, frames].
    void SetTotal(int frames);
    void SetSampleRate(int rate) { m_sampleRate = rate; }

    int GetFirst() const { return m_first; }
    int GetLast() const { return m_last; }
    int GetDragMode() const { return m_drag; }
    // x = trunc(width / (last - first) * (frame - first)) and back.
    int XOfFrame(long long frame) const;
    int FrameOfX(int x) const;
    // The marker pictures' rectangles as last drawn (empty when not drawn).
    RECT GetLoopStartRect() const { return m_loopStartRect; }
    RECT GetLoopEndRect() const { return m_loopEndRect; }
    RECT GetOffsetRect() const { return m_offsetRect; }

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    void Press(CPoint point);
    void EndDrag();
    void LayoutMarkers();
    void Post(UINT message, int param);

    int m_width;
    int m_height;
    Gdiplus::Font* m_font;
    RECT m_loopStartRect{};
    RECT m_loopEndRect{};
    RECT m_offsetRect{};
    int m_total = 1000;
    int m_sampleRate = 44100;
    int m_first = 0;
    int m_last = -1;
    tWaveMarkers m_markers;
    int m_maxOffset;
    int m_drag = kRulerDragNone;
    int m_pressX = -1;
    tWaveMarkers m_pressMarkers;
    CSharedImagesUser m_images;
};
