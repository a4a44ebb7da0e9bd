// One dimension of the current region as a bar of zones: each zone covers a range of
// the controller values 0..127 that select it, the current zone is lit, selected zones
// are marked, and a pointer shows the controller's current value. A click (or a drag)
// asks the parent to play the value under the pointer; a Ctrl-click on a selected zone
// takes it out of the selection and moves the value into the next selected one.
//
// To the parent: UWM_SPLIT_VALUE (posted; wParam the control's id, lParam the value
// << 16) and UWM_SPLIT_RELEASED (sent when the button goes up; wParam and lParam 0).
#pragma once

#include <bitset>
#include <cstdint>

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CDimensionSplitControl : public CXS3BaseWnd
{
public:
    static constexpr int kMaxZones = 256;
    static constexpr int kMaxValue = 127;
    enum Orientation
    {
        kVertical = 0,
        kHorizontal = 1,
    };

    CDimensionSplitControl(const tXS3WndStyle* style, int orientation, int width, int height,
                           bool separatorsOff);
    ~CDimensionSplitControl() override;
    CDimensionSplitControl(const CDimensionSplitControl&) = delete;
    CDimensionSplitControl& operator=(const CDimensionSplitControl&) = delete;

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Words of {upper << 8 | lower}. More than 256 zones (or none given) leave the
    // control without zones.
    void SetZones(int count, const uint16_t* words);
    int GetZoneCount() const { return m_zoneCount; }
    int GetZoneLower(int zone) const;
    int GetZoneUpper(int zone) const;
    // The zone whose range holds the value, -1 for none.
    int ZoneOfValue(int value) const;

    // Makes the zone current and selects it.
    void SetCurrentZone(int zone);
    int GetCurrentZone() const { return m_current; }
    void SetAnchorZone(int zone) { m_anchor = zone; }
    int GetAnchorZone() const { return m_anchor; }
    void ClearSelection() { m_selection.reset(); }
    void SetZoneSelected(int zone, bool selected);
    bool IsZoneSelected(int zone) const;
    // Every zone drawn as selected.
    void SetAllZonesLook(bool on) { m_allZonesLook = on; }
    bool HasAllZonesLook() const { return m_allZonesLook; }
    // The controller's value, -1 for none.
    void SetMarker(int value);
    int GetMarker() const { return m_marker; }

    // Value and pixel along the control: value = round(p * 129 / length - 1) kept in
    // 0..127, p counted from the left (horizontal) or from the bottom (vertical); the
    // pixel of a value is round((v + 1) / 129 * length).
    static int ValueAtPixel(int pixel, int length);
    static int PixelOfValue(int value, int length);
    // The value under a client point.
    int ValueAt(CPoint point) const;
    int GetLength() const { return m_length; }

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    void PostValue(int value);
    // The pixel span [first, last) of a zone along the control.
    void ZoneSpan(int zone, int* first, int* last) const;
    Gdiplus::Rect ZoneRect(int first, int last) const;

    int32_t m_orientation;
    int32_t m_width;
    int32_t m_height;
    bool m_separatorsOff;
    int32_t m_zoneCount = 0;
    uint16_t m_zones[kMaxZones] = {};
    int32_t m_current = -1;
    int32_t m_anchor = -1;
    bool m_allZonesLook = false;
    std::bitset<kMaxZones> m_selection;
    int32_t m_marker = -1;
    int32_t m_length;
    bool m_tracking = false;
    int32_t m_lastPosted = -1;
    Gdiplus::Font* m_font = nullptr;
    CSharedImagesUser m_images;
};
