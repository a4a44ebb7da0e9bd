// A drawn scroll bar, vertical or horizontal, 19 pixels thick, made of PNG pieces. It
// speaks the system scroll bar's protocol to the window that owns it: WM_VSCROLL or
// WM_HSCROLL with the SB_ codes (lParam the bar's window), and the owner feeds range,
// page and position back through SetScrollInfo and SetScrollPos.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

class CVexaScrollBar : public CXS3BaseWnd
{
public:
    // The bar's pieces along its length.
    struct tLayout
    {
        int arrow;      // length of each arrow
        int thumb;      // length of the thumb
        int thumbStart; // where the thumb begins
    };
    // Hit areas, in the order of the bar.
    enum Part
    {
        kFirstArrow,
        kPageBefore,
        kThumb,
        kPageAfter,
        kSecondArrow,
        kPartCount
    };
    // What a held button does.
    enum Mode
    {
        kIdle = 0,
        kHoldFirstArrow = 1,
        kHoldSecondArrow = 2,
        kHoldPageBefore = 3,
        kHoldPageAfter = 4,
        kDragThumb = 5,
    };
    enum Hover
    {
        kHoverNone = 0,
        kHoverThumb = 1,
        kHoverFirstArrow = 2,
        kHoverSecondArrow = 3,
    };
    static constexpr int kThickness = 19;
    static constexpr UINT_PTR kRepeatStartTimer = 1000; // first repeat after 400 ms
    static constexpr UINT_PTR kRepeatTimer = 1001;      // then every 50 ms
    static constexpr UINT kRepeatStartMs = 400;
    static constexpr UINT kRepeatMs = 50;

    explicit CVexaScrollBar(const tXS3WndStyle* style);

    // Unlike other controls the last argument is the orientation, and nothing is drawn
    // at creation.
    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool vertical);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Takes the fields the mask names; a page larger than the range hides the bar from
    // drawing (the owner redraws the area), else it redraws. Answers the position.
    int SetScrollInfo(const SCROLLINFO* info);
    void SetScrollPos(int position);
    // For owners that scroll whole rows (or columns): positions 0 to lastPosition, each
    // the first row in view, `page` rows in view at a time. The thumb reaches the end at
    // lastPosition, where the last rows are in view, and the bar shows and draws even
    // when the page is larger than the positions (unlike SetScrollInfo).
    void ShowPages(int lastPosition, int page, int position);
    // Hides the bar; a hidden bar does not draw (the tree draws hidden children too).
    void HidePages();
    void GetScrollInfo(SCROLLINFO* info) const { *info = m_info; }
    bool IsVertical() const { return m_vertical != 0; }
    int GetMode() const { return m_mode; }
    int GetHoverPart() const { return m_hoverPart; }
    const RECT& GetPartRect(int part) const { return m_parts[part]; }
    // The geometry for a bar of a given length; the arithmetic the drawing and the drag use.
    static tLayout Layout(int length, const SCROLLINFO& info);

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags) {}
    DECLARE_MESSAGE_MAP()

private:
    int Length() const;
    int Along(const POINT& point) const { return m_vertical != 0 ? point.y : point.x; }
    // Sends a scroll code (with the position in the high word for the thumb codes).
    void Notify(int code, int position = 0);
    // Areas: a rectangle from start to end along the bar, the bar's thickness across.
    RECT Span(int start, int end) const;
    // An arrow or the thumb shrunk for the pressed and hover shades.
    RECT Shrunk(const RECT& rc) const;
    void DrawThumb(Gdiplus::Graphics* graphics, Gdiplus::Bitmap* image, int start, int length);

    int32_t m_vertical = 1;
    SCROLLINFO m_info{};
    CWnd* m_ownerWnd = nullptr;
    CWnd* m_notifyWnd = nullptr;
    RECT m_parts[kPartCount]{};
    int32_t m_mode = kIdle;
    int32_t m_dragStart = 0;
    int32_t m_dragStartPosition = 0;
    int32_t m_leaveTracking = 0;
    int32_t m_hoverPart = kHoverNone;
    CSharedImagesUser m_images;
};
