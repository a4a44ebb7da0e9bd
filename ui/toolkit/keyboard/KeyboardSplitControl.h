// The keyboard zone bar: a bar along an on-screen keyboard showing key zones (in the
// editor, the key ranges of an instrument's regions) over the keys they cover. Zones are
// selected with the mouse and the arrow keys (one, a Shift range, Ctrl to toggle) and,
// when allowed, dragged: a left drag moves the selected zones, an Alt-left drag moves
// the grabbed edge of a zone or of a block of adjacent selected zones, a right drag
// moves the selected zones pushing the others aside. The bar only proposes: it shows
// the displaced zones while dragging and on release takes the change into its own zone
// list and tells the owner, who reads the zones back.
//
// Messages to the parent (wParam the bar's id, lParam 0): UWM_ZONE_SELECT (posted) after
// every change of the selection or the current zone; UWM_ZONES_MOVED (sent) after a drag
// changed zones; UWM_ZONE_RCLICK (posted) after a right click without a drag;
// UWM_ZONE_DRAG_OUT (posted) when a move leaves the parent's client area.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"
#include "ui/toolkit/keyboard/KeySpans.h"
#include "ui/toolkit/keyboard/ZoneDragModel.h"

#include <cstdint>

class CKeyboardSplitControl : public CXS3BaseWnd
{
public:
    // Option bits.
    static constexpr uint32_t kKeepOneSelected = 0x1;
    static constexpr uint32_t kDraggable = 0x2;
    static constexpr uint32_t kAllSelectedColour = 0x4;

    enum DragMode
    {
        kNoDrag = 0,
        kPending = 1,
        kMoving = 2,
        kDraggedOut = 3,
        kResizeLow = 4,
        kResizeHigh = 5,
        kPushMove = 6,
    };

    CKeyboardSplitControl(const tXS3WndStyle* style, int width, int height, uint32_t optionBits);

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Range words: low key in the low byte, high key in the high byte. Redraws.
    void SetZones(int count, const uint16_t* ranges);
    // positions[i]: the x where key i starts (as the keyboard's KeyToX gives it).
    void SetKeyPositions(int count, const int32_t* positions);
    void SetOptions(uint32_t bits, bool on);
    SIZE GetSize() const { return {m_width, m_height}; }

    bool IsZoneSelected(int index) const { return m_model.IsSelected(index); }
    // Deselecting the current zone with kKeepOneSelected moves the current zone to
    // another selected one; false (and the zone stays selected) when there is none.
    bool SelectZone(int index, bool on);
    void SetCurrentZone(int index);
    void ClearSelection();
    int GetCurrentZone() const { return m_current; }

    int KeyFromX(int x) const;
    int ZoneFromKey(int key) const { return m_model.ZoneFromKey(key); }
    const CZoneDragModel& GetModel() const { return m_model; }
    int GetDragMode() const { return m_dragMode; }
    int SpanStart(int key) const { return m_spans.Start(key); }
    int SpanEnd(int key) const { return m_spans.End(key); }

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    void Post(UINT message);
    // What either button's press starts with; answers the zone under the point or -1.
    int BeginPress(CPoint point);
    // Begins a pending drag of zone at x.
    void StartDrag(int zone, int x);
    // After either button: takes a drag's change; answers the mode the drag had.
    int FinishDrag();
    void FillZone(Gdiplus::Graphics* graphics, int index);

    int32_t m_width;
    int32_t m_height;
    uint32_t m_optionBits;
    CZoneDragModel m_model;
    CKeySpans m_spans;
    int32_t m_current = -1;
    int32_t m_anchor = -1;
    int32_t m_dragMode = kNoDrag;
    int32_t m_grabbedHalf = 0;
    POINT m_pressPoint{};
    int32_t m_pressedKey = -1;
    int32_t m_dragOffset = 0;
    bool m_leftDown = false;
    bool m_rightDown = false;
    bool m_deferredSelect = false;
};
