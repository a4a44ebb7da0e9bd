/*
 * Draws a scroll bar from images and turns presses, holds and thumb drags into scroll messages for
 * the parent. Layout computes the geometry from m_info; Draw stores the resulting areas in
 * m_parts, and the mouse and timer handlers test against those, so hits follow the last drawn
 * state. For arrows and page areas the bar only sends a code, and the owner must answer with a new
 * position through SetScrollInfo or SetScrollPos. In a thumb drag the bar moves m_info.nPos itself
 * and then tells the owner. m_mode links the handlers: a press sets it, the timer and Draw read
 * it, and the release clears it.
 */
#include "ui/toolkit/controls/VexaScrollBar.h"

#include "ui/toolkit/SkinColors.h"

#include <gdiplus.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr Gdiplus::ARGB kHeldShade = 0x28000000;
constexpr Gdiplus::ARGB kHoverShade = 0x46FFFFFF;
constexpr int kMaxArrow = 17;
// Equals kCapRows + kEndRows (6 + 5), so the shortest thumb is exactly its two ends with no body
// between them.
constexpr int kMinThumb = 11;
// Thumb bands along the bar, as rows (columns for a horizontal bar) of its image.
constexpr int kCapRows = 6;      // rows 0-5
constexpr int kUpperBodyRow = 6; // rows 6-9
constexpr int kUpperBodyRows = 4;
constexpr int kGripRow = 10; // rows 10-18
constexpr int kGripRows = 9;
constexpr int kLowerBodyRow = 19; // rows 19-23
constexpr int kLowerBodyRows = 5;
constexpr int kEndRow = 24; // rows 24-28
constexpr int kEndRows = 5;
// The two ends plus the grip, 6 + 5 + 9: from this length on the grip fits without making the body
// negative.
constexpr int kGripMinThumb = 20;

// Indexes the list in ScrollImages, so both must keep the same order. The horizontal four repeat
// the order of the vertical four, because Draw reaches a piece by adding its offset from the
// track.
enum Image
{
    kVTrack,
    kVThumb,
    kVArrow1,
    kVArrow2,
    kHTrack,
    kHThumb,
    kHArrow1,
    kHArrow2
};

CSharedImages& ScrollImages()
{
    static CSharedImages images({L"res\\pngs\\ScrollVTrack.png", L"res\\pngs\\ScrollVThumb.png",
                                 L"res\\pngs\\ScrollVArrow1.png", L"res\\pngs\\ScrollVArrow2.png",
                                 L"res\\pngs\\ScrollHTrack.png", L"res\\pngs\\ScrollHThumb.png",
                                 L"res\\pngs\\ScrollHArrow1.png", L"res\\pngs\\ScrollHArrow2.png"});
    return images;
}

int Width(Gdiplus::Bitmap* image)
{
    return image != nullptr ? static_cast<int>(image->GetWidth()) : 0;
}

int Height(Gdiplus::Bitmap* image)
{
    return image != nullptr ? static_cast<int>(image->GetHeight()) : 0;
}

void Fill(Gdiplus::Graphics* graphics, const RECT& rc, Gdiplus::ARGB colour)
{
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    graphics->FillRectangle(&brush, static_cast<int>(rc.left), static_cast<int>(rc.top),
                            static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top));
}

} // namespace

BEGIN_MESSAGE_MAP(CVexaScrollBar, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_TIMER()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CVexaScrollBar::CVexaScrollBar(const tXS3WndStyle* style) : CXS3BaseWnd(style), m_images(ScrollImages()) {}

BOOL CVexaScrollBar::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool vertical)
{
    // Set before CreateEx, because the window already receives messages during that call and the
    // drawing and measuring code reads the orientation.
    m_vertical = vertical ? 1 : 0;
    m_ownerWnd = parent;
    m_notifyWnd = parent;
    CreateEx(0, nullptr, TEXT("VexaScrollBar"), WS_CHILD | WS_VISIBLE, *rect, parent, id, nullptr, owner);
    return m_hWnd != nullptr ? TRUE : FALSE;
}

// Example: length 200, range 0 to 100, page 25, position 50. The arrows take 17 each, which leaves
// 166; the thumb is 25 * 166 / 125 = 33 and starts at 17 + 50 * 133 / 100 = 83. At position 100 it
// starts at 150 and ends at 183, right against the second arrow, so nMax itself is the last
// reachable position.
CVexaScrollBar::tLayout CVexaScrollBar::Layout(int length, const SCROLLINFO& info)
{
    tLayout layout{};
    layout.arrow = std::min(length / 2, kMaxArrow);
    const int range = info.nMax - info.nMin;
    const int inner = length - 2 * layout.arrow;
    // The thumb's share of the bar is figured in unsigned arithmetic (no share while
    // the bar has neither range nor page).
    const unsigned whole = static_cast<unsigned>(range) + info.nPage;
    const unsigned thumb = whole != 0 ? info.nPage * static_cast<unsigned>(inner) / whole : 0;
    layout.thumb = std::max(static_cast<int>(thumb), kMinThumb);
    // The thumb's start moves over the inner length less the thumb, so raising the thumb to its
    // minimum shortens the travel instead of pushing it into the arrow. An empty range would
    // divide by zero and puts the thumb at the first arrow.
    layout.thumbStart =
        range != 0 ? layout.arrow + (info.nPos - info.nMin) * (inner - layout.thumb) / range : layout.arrow;
    return layout;
}

int CVexaScrollBar::Length() const
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    return m_vertical != 0 ? client.bottom : client.right;
}

// The end is exclusive, as PtInRect treats right and bottom, so neighbouring areas that share a
// boundary never both claim a point.
RECT CVexaScrollBar::Span(int start, int end) const
{
    if (m_vertical != 0)
        return {0, start, kThickness, end};
    return {start, 0, end, kThickness};
}

RECT CVexaScrollBar::Shrunk(const RECT& rc) const
{
    if (m_vertical != 0)
        return {rc.left + 3, rc.top + 1, rc.right - 3, rc.bottom - 2};
    return {rc.left + 2, rc.top + 3, rc.right - 1, rc.bottom - 3};
}

// The position is stored as given, without clamping, so the caller has to keep it between nMin and
// nMax for the thumb to land inside its track.
int CVexaScrollBar::SetScrollInfo(const SCROLLINFO* info)
{
    if ((info->fMask & SIF_RANGE) != 0) {
        m_info.nMin = info->nMin;
        m_info.nMax = info->nMax;
    }
    if ((info->fMask & SIF_PAGE) != 0)
        m_info.nPage = info->nPage;
    if ((info->fMask & SIF_POS) != 0)
        m_info.nPos = info->nPos;
    if ((info->fMask & SIF_TRACKPOS) != 0)
        m_info.nTrackPos = info->nTrackPos;
    // The cast keeps the comparison signed. A page equal to the range still draws: range 10 with
    // page 10 does, with page 11 it does not.
    if (m_info.nMax - m_info.nMin < static_cast<int>(m_info.nPage)) {
        m_drawingEnabled = false;
    } else {
        m_drawingEnabled = true;
        Redraw(true);
    }
    return m_info.nPos;
}

void CVexaScrollBar::SetScrollPos(int position)
{
    m_info.nPos = position;
    Redraw(true);
}

void CVexaScrollBar::ShowPages(int lastPosition, int page, int position)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // Held at zero or above because std::clamp below needs its upper bound not to be under its
    // lower one. With a last position of 0 the range is empty and Draw paints the track alone.
    info.nMax = std::max(lastPosition, 0);
    // At least 1, since Draw leaves out the arrows and thumb for a page of 0.
    info.nPage = static_cast<UINT>(std::max(page, 1));
    info.nPos = std::clamp(position, 0, info.nMax);
    SetScrollInfo(&info);
    // SetScrollInfo has just switched drawing off if the page exceeds the range, for example 20
    // rows in view with a last position of 5. It also skipped its redraw in that case, hence the
    // one at the end.
    m_drawingEnabled = true;
    if (!IsWindowVisible())
        ShowWindow(SW_SHOWNA);
    Redraw(true);
}

void CVexaScrollBar::HidePages()
{
    ShowWindow(SW_HIDE);
    m_drawingEnabled = false;
}

// SendMessage returns only after the owner has handled the code, so the owner may already have
// called SetScrollPos when the next line of the caller runs. The high word carries 16 bits; nPos
// from GetScrollInfo has the full position.
void CVexaScrollBar::Notify(int code, int position)
{
    if (m_notifyWnd == nullptr)
        return;
    ::SendMessage(m_notifyWnd->GetSafeHwnd(), m_vertical != 0 ? WM_VSCROLL : WM_HSCROLL,
                  MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(m_hWnd));
}

// The ends and the grip keep their image length while the two body bands stretch to fill the rest.
// A length of 33 leaves a body of 33 - 6 - 5 - 9 = 13, split into 6 and 7, and the bands 6, 6, 9,
// 7 and 5 add up to 33 again. The lower band takes the odd pixel.
void CVexaScrollBar::DrawThumb(Gdiplus::Graphics* graphics, Gdiplus::Bitmap* image, int start, int length)
{
    if (image == nullptr)
        return;
    const bool grip = length >= kGripMinThumb;
    const int body = length - kCapRows - kEndRows - (grip ? kGripRows : 0);
    const int upper = body / 2;
    const int lower = body - upper;
    struct Band
    {
        int rows; // drawn length
        int sourceRow;
        int sourceRows;
    };
    const Band bands[] = {
        {kCapRows, 0, kCapRows},
        {upper, kUpperBodyRow, kUpperBodyRows},
        {grip ? kGripRows : 0, kGripRow, kGripRows},
        {lower, kLowerBodyRow, kLowerBodyRows},
        {kEndRows, kEndRow, kEndRows},
    };
    int at = start;
    for (const Band& band : bands) {
        // A thumb of minimum length has no body, and a short one no grip; those bands take no
        // room.
        if (band.rows <= 0)
            continue;
        if (m_vertical != 0)
            graphics->DrawImage(image, Gdiplus::Rect(0, at, kThickness, band.rows), 0, band.sourceRow,
                                Width(image), band.sourceRows, Gdiplus::UnitPixel);
        else
            graphics->DrawImage(image, Gdiplus::Rect(at, 0, band.rows, kThickness), band.sourceRow, 0,
                                band.sourceRows, Height(image), Gdiplus::UnitPixel);
        at += band.rows;
    }
}

void CVexaScrollBar::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    const CSharedImages& images = m_images.Get();
    const int first = m_vertical != 0 ? kVTrack : kHTrack;
    if (clip != nullptr)
        graphics->SetClip(
            Gdiplus::Rect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top),
            Gdiplus::CombineModeReplace);
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(
        GetSkinColors()->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
    RECT client;
    GetClientRect(&client);
    if (Gdiplus::Bitmap* track = images.GetImage(first)) {
        graphics->DrawImage(track, Gdiplus::Rect(0, 0, client.right, client.bottom), 0, 0, Width(track) - 1,
                            Height(track) - 1, Gdiplus::UnitPixel);
    }
    // Returns before m_parts is filled. Until the first drawing that gets past here the areas are
    // empty and no press hits anything.
    if (m_info.nMax - m_info.nMin <= 0 || m_info.nPage == 0)
        return;

    const int length = Length();
    const tLayout layout = Layout(length, m_info);
    const int thumbEnd = layout.thumbStart + layout.thumb;
    // Kept for the mouse and timer handlers, which do no layout of their own for hit testing.
    m_parts[kFirstArrow] = Span(0, layout.arrow);
    m_parts[kPageBefore] = Span(layout.arrow, layout.thumbStart);
    m_parts[kThumb] = Span(layout.thumbStart, thumbEnd);
    m_parts[kPageAfter] = Span(thumbEnd, length - layout.arrow);
    m_parts[kSecondArrow] = Span(length - layout.arrow, length);

    // The offsets are taken within the vertical set and added to the first image of the current
    // one: for a horizontal bar 4 + 2 gives kHArrow1.
    for (const auto& [part, image] : {std::pair{kFirstArrow, first + (kVArrow1 - kVTrack)},
                                      std::pair{kSecondArrow, first + (kVArrow2 - kVTrack)}}) {
        Gdiplus::Bitmap* arrow = images.GetImage(image);
        if (arrow == nullptr)
            continue;
        const RECT& area = m_parts[part];
        const int sourceW = m_vertical != 0 ? kThickness : Width(arrow);
        const int sourceH = m_vertical != 0 ? Height(arrow) : kThickness;
        graphics->DrawImage(
            arrow, Gdiplus::Rect(area.left, area.top, area.right - area.left, area.bottom - area.top), 0, 0,
            sourceW, sourceH, Gdiplus::UnitPixel);
    }
    DrawThumb(graphics, images.GetImage(first + (kVThumb - kVTrack)), layout.thumbStart, layout.thumb);

    switch (m_mode) {
    case kHoldFirstArrow:
        Fill(graphics, Shrunk(m_parts[kFirstArrow]), kHeldShade);
        break;
    case kHoldSecondArrow:
        Fill(graphics, Shrunk(m_parts[kSecondArrow]), kHeldShade);
        break;
    case kHoldPageBefore:
        Fill(graphics, m_parts[kPageBefore], kHeldShade);
        break;
    case kHoldPageAfter:
        Fill(graphics, m_parts[kPageAfter], kHeldShade);
        break;
    case kDragThumb:
        Fill(graphics, Shrunk(m_parts[kThumb]), kHeldShade);
        break;
    // Hover shades appear only while nothing is held, so a held part is never covered by both
    // shades.
    default:
        if (m_hoverPart == kHoverThumb)
            Fill(graphics, Shrunk(m_parts[kThumb]), kHoverShade);
        else if (m_hoverPart == kHoverFirstArrow)
            Fill(graphics, Shrunk(m_parts[kFirstArrow]), kHoverShade);
        else if (m_hoverPart == kHoverSecondArrow)
            Fill(graphics, Shrunk(m_parts[kSecondArrow]), kHoverShade);
        break;
    }
}

void CVexaScrollBar::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_notifyWnd != nullptr) {
        struct Press
        {
            int part;
            int mode;
            int code;
        };
        static const Press kPresses[] = {
            {kFirstArrow, kHoldFirstArrow, SB_LINEUP},
            {kPageBefore, kHoldPageBefore, SB_PAGEUP},
            {kPageAfter, kHoldPageAfter, SB_PAGEDOWN},
            {kSecondArrow, kHoldSecondArrow, SB_LINEDOWN},
        };
        bool held = false;
        for (const Press& press : kPresses) {
            if (::PtInRect(&m_parts[press.part], point)) {
                // The mode is set before the owner is told, so a redraw that the owner's answer
                // causes already shows the part as held.
                m_mode = press.mode;
                Notify(press.code);
                // The press itself has made the first step; the timer adds the repeats after a
                // pause.
                SetTimer(kRepeatStartTimer, kRepeatStartMs);
                held = true;
                break;
            }
        }
        if (!held && ::PtInRect(&m_parts[kThumb], point)) {
            m_mode = kDragThumb;
            m_dragStart = Along(point);
            m_dragStartPosition = m_info.nPos;
            // Keeps the moves coming while the pointer is outside the bar, which is thin enough to
            // slip off during a drag.
            SetCapture();
        }
    }
    Default();
}

// Repeats the code of the held part for as long as the pointer stays on it. The first tick of the
// start timer also swaps it for the faster repeat timer.
void CVexaScrollBar::OnTimer(UINT_PTR id)
{
    if ((id != kRepeatStartTimer && id != kRepeatTimer) || m_notifyWnd == nullptr)
        return;
    int part = 0;
    int code = 0;
    switch (m_mode) {
    case kHoldFirstArrow:
        part = kFirstArrow;
        code = SB_LINEUP;
        break;
    case kHoldSecondArrow:
        part = kSecondArrow;
        code = SB_LINEDOWN;
        break;
    case kHoldPageBefore:
        part = kPageBefore;
        code = SB_PAGEUP;
        break;
    case kHoldPageAfter:
        part = kPageAfter;
        code = SB_PAGEDOWN;
        break;
    // A release only sets the mode to idle; the next tick ends up here and stops the timer.
    default:
        KillTimer(id);
        return;
    }
    POINT cursor;
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    // The areas change as the thumb is redrawn, so a held page area stops repeating once the thumb
    // has reached the pointer. Repeating does not resume until the next press.
    if (!::PtInRect(&m_parts[part], cursor)) {
        KillTimer(id);
        return;
    }
    Notify(code);
    if (id == kRepeatStartTimer) {
        KillTimer(kRepeatStartTimer);
        SetTimer(kRepeatTimer, kRepeatMs);
    }
}

void CVexaScrollBar::OnMouseMove(UINT flags, CPoint point)
{
    bool redraw = false;
    // A TrackMouseEvent request is used up by one WM_MOUSELEAVE, so it is made again on the first
    // move after the pointer returns.
    if (m_leaveTracking == 0) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        m_leaveTracking = ::TrackMouseEvent(&track) != FALSE ? 1 : 0;
    }
    // Without a leave request nothing would clear the hover again, so the hover is left alone when
    // the request failed.
    if (m_leaveTracking != 0) {
        int hover = kHoverNone;
        if (::PtInRect(&m_parts[kThumb], point))
            hover = kHoverThumb;
        else if (::PtInRect(&m_parts[kFirstArrow], point))
            hover = kHoverFirstArrow;
        else if (::PtInRect(&m_parts[kSecondArrow], point))
            hover = kHoverSecondArrow;
        redraw = hover != m_hoverPart;
        m_hoverPart = hover;
    }
    if (m_mode == kDragThumb) {
        const int length = Length();
        const tLayout layout = Layout(length, m_info);
        const int travel = length - 2 * layout.arrow - layout.thumb;
        // Measured from the press, not from the previous move, so rounding does not add up over a
        // drag. With a travel of 133 and a range of 100, 41 pixels are 30.8 steps, which become
        // 31: a drag begun at position 50 is then at 81.
        const int delta = Along(point) - m_dragStart;
        // A bar too short to give the thumb any room has no travel to divide by, and its position
        // stays put.
        if (travel > 0) {
            const double range = m_info.nMax - m_info.nMin;
            // Half a step is added and the result cut toward zero, so a drag back past
            // the start moves one step less than a drag forward.
            const double steps = range * delta / static_cast<double>(travel);
            const int position = m_dragStartPosition + static_cast<int>(std::trunc(steps + 0.5));
            m_info.nPos = std::clamp(position, m_info.nMin, m_info.nMax);
            redraw = true;
        }
        // Drawn before the owner is told, and the flag is cleared so the check at the end does not
        // draw a second time.
        if (redraw) {
            Redraw(true);
            redraw = false;
        }
        Notify(SB_THUMBTRACK, m_info.nPos);
    }
    if (redraw)
        Redraw(true);
    CXS3BaseWnd::OnMouseMove(flags, point);
}

// SB_THUMBPOSITION goes out after every release, including that of an arrow or page area, so
// owners must accept it without a preceding SB_THUMBTRACK. It carries the current position.
void CVexaScrollBar::OnLButtonUp(UINT flags, CPoint point)
{
    m_mode = kIdle;
    ::ReleaseCapture();
    Notify(SB_THUMBPOSITION, m_info.nPos);
    Default();
}

void CVexaScrollBar::OnMouseLeave()
{
    // Lets the next OnMouseMove ask for a new leave message.
    m_leaveTracking = 0;
    if (m_hoverPart != kHoverNone) {
        m_hoverPart = kHoverNone;
        Redraw(true);
    }
}
