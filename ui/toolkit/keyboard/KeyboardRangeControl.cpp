/*
 * Draws a bar with a caption and two range handles, and turns mouse drags on those handles into a
 * new low and high key. A press picks the handle. Each move then maps x to a key through the spans
 * the owner supplied, changes the range, tells the parent synchronously and repaints; the release
 * ends the drag. Drawing and hit testing both take their positions from HandleX and the handle
 * line, so a change to one must be matched in the other.
 */
#include "ui/toolkit/keyboard/KeyboardRangeControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

#include <algorithm>
#include <cmath>

namespace {

// Indexes into the picture list of RangeImages, so both must keep the same order. Draw picks the
// first piece of a look and adds 1 and 2, which needs begin, middle and end to stay adjacent.
enum Piece
{
    kOnBegin,
    kOnMiddle,
    kOnEnd,
    kOffBegin,
    kOffMiddle,
    kOffEnd
};

constexpr Gdiplus::ARGB kCaptionInk = 0xFF000000;
constexpr Gdiplus::ARGB kLineColour = 0xFF20203C;
constexpr Gdiplus::ARGB kFocusDots = 0xFF7F7F7F;
constexpr int kHandleSize = 8;

CSharedImages& RangeImages()
{
    static CSharedImages images({L"res\\pngs\\KeyboardRangeOnB.png", L"res\\pngs\\KeyboardRangeOnM.png",
                                 L"res\\pngs\\KeyboardRangeOnE.png", L"res\\pngs\\KeyboardRangeOffB.png",
                                 L"res\\pngs\\KeyboardRangeOffM.png", L"res\\pngs\\KeyboardRangeOffE.png"});
    return images;
}

// A system colour (COLORREF, red in the low byte) as an opaque ARGB.
Gdiplus::ARGB OpaqueSystemColour(int index)
{
    // The byte order is reversed: COLORREF 0x00112233 holds red 0x33, green 0x22 and blue 0x11,
    // and becomes 0xFF332211.
    const COLORREF colour = ::GetSysColor(index);
    return 0xFF000000U | static_cast<Gdiplus::ARGB>(GetRValue(colour)) << 16 |
           static_cast<Gdiplus::ARGB>(GetGValue(colour)) << 8 | GetBValue(colour);
}

} // namespace

BEGIN_MESSAGE_MAP(CKeyboardRangeControl, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CKeyboardRangeControl::CKeyboardRangeControl(const tXS3WndStyle* style, int width, const Gdiplus::Font* font)
    : CXS3BaseWnd(style), m_font(toolkit::CopyFont(font)),
      m_fillColour(OpaqueSystemColour(COLOR_BTNHIGHLIGHT)), m_width(width), m_images(RangeImages())
{
    // The handles hang below the caption, so their line is the font size with its fraction
    // dropped, or 0 without a font. They reach 9 pixels below that line, so a size above 10 would
    // push them out of the 20-pixel bar.
    if (m_font != nullptr)
        m_handleLine = static_cast<int32_t>(m_font->GetSize());
}

CKeyboardRangeControl::~CKeyboardRangeControl()
{
    delete m_font;
}

BOOL CKeyboardRangeControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CKeyboardRangeControl"), rect, parent, id, owner, drawNow);
}

void CKeyboardRangeControl::SetText(const wchar_t* text)
{
    m_caption = text != nullptr ? text : L"";
}

void CKeyboardRangeControl::SetTextA(const char* text)
{
    m_caption.clear();
    if (text == nullptr)
        return;
    // The length counts the terminating null because -1 is passed: "Bass" gives 5, and the last
    // resize trims the string to 4. A failure gives 0 and an empty text 1; both leave the caption
    // empty.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return;
    m_caption.resize(static_cast<size_t>(length));
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, m_caption.data(), length);
    m_caption.resize(static_cast<size_t>(length) - 1);
}

void CKeyboardRangeControl::SetFocusLook(bool on)
{
    m_focusedLook = on;
    if (m_hWnd != nullptr)
        Redraw(false);
}

int CKeyboardRangeControl::KeyFromX(int x) const
{
    // While the mouse is captured, x can lie outside the bar, even below zero. Pinning both ends
    // lets a drag reach keys 0 and 127 there.
    if (x <= 0)
        return 0;
    if (x >= m_width)
        return 127;
    return m_spans.KeyAt(x);
}

int CKeyboardRangeControl::HandleX(int keyIndex) const
{
    if (keyIndex < 0)
        return -1;
    // Index 128 arises when the high key is 127, since the high handle stands at the start of the
    // key after it. Handles at the edges are moved one pixel inward: in a bar 600 wide, a start of
    // 0 gives 1 and a start of 599 gives 598.
    if (keyIndex >= CKeySpans::kKeys)
        return m_width - 1;
    const int x = m_spans.Start(keyIndex);
    if (x == 0)
        return 1;
    if (x == m_width - 1)
        return m_width - 2;
    return x;
}

void CKeyboardRangeControl::OnLButtonDown(UINT flags, CPoint point)
{
    SetCapture();
    const int y = m_handleLine;
    const int xh = HandleX(m_highKey + 1);
    const int xl = HandleX(m_lowKey);
    // The high handle's box extends left of its x and the low one's right, so on a narrow range
    // they overlap. With xl 100 and xh 105 they cover 97 to 104 and 100 to 107; a press at 102
    // takes the high handle, which is tested first.
    const RECT high{xh - kHandleSize, y + 1, xh, y + 1 + kHandleSize};
    const RECT low{xl, y + 1, xl + kHandleSize, y + 1 + kHandleSize};
    if (::PtInRect(&high, point) != FALSE)
        m_drag = kHighHandle;
    else if (::PtInRect(&low, point) != FALSE)
        m_drag = kLowHandle;
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CKeyboardRangeControl::OnMouseMove(UINT flags, CPoint point)
{
    if (m_drag != kNoDrag) {
        const int key = KeyFromX(point.x);
        bool changed = false;
        // In a gap between key positions no key is found: the range stays as it is.
        if (key >= 0 && m_drag == kLowHandle && key != m_lowKey) {
            // A handle dragged past the other pushes it along, keeping low at or below high. From
            // 40 to 60, dragging low to 65 gives 65 to 65; going back to 50 gives 50 to 65, as the
            // pushed end stays.
            m_lowKey = key;
            m_highKey = std::max(m_highKey, key);
            changed = true;
        } else if (key >= 0 && m_drag == kHighHandle && key != m_highKey) {
            m_highKey = key;
            m_lowKey = std::min(m_lowKey, key);
            changed = true;
        }
        if (changed) {
            // The parent's handler runs inside SendMessage and may destroy this control, so the
            // handle is kept in a local and no member is touched until IsStillAttached has
            // confirmed the object.
            HWND self = m_hWnd;
            HWND parent = ::GetParent(m_hWnd);
            if (parent != nullptr)
                ::SendMessage(parent, UWM_VALUE_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()),
                              static_cast<LPARAM>(m_highKey << 16 | m_lowKey));
            if (!toolkit::IsStillAttached(self, this))
                return;
            Redraw(false);
        }
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

void CKeyboardRangeControl::OnLButtonUp(UINT flags, CPoint point)
{
    ::ReleaseCapture();
    // Posted even when the handle was pressed and released without changing the range. Being
    // posted, it is handled after this method has finished with the members.
    if (m_drag != kNoDrag) {
        HWND parent = ::GetParent(m_hWnd);
        if (parent != nullptr)
            ::PostMessage(parent, UWM_VALUE_EDIT_END, static_cast<WPARAM>(GetDlgCtrlID()), 0);
    }
    m_drag = kNoDrag;
    Default();
}

void CKeyboardRangeControl::OnSize(UINT type, int cx, int cy)
{
    m_width = cx;
    CXS3BaseWnd::OnSize(type, cx, cy);
}

void CKeyboardRangeControl::OnSetFocus(CWnd* oldWnd)
{
    if (m_showFocus)
        SetFocusLook(true);
    CXS3BaseWnd::OnSetFocus(oldWnd);
}

void CKeyboardRangeControl::OnKillFocus(CWnd* newWnd)
{
    if (m_showFocus)
        SetFocusLook(false);
    CXS3BaseWnd::OnKillFocus(newWnd);
}

void CKeyboardRangeControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    toolkit::ClipTo(graphics, clip);
    const CSkinColors* scheme = GetSkinColors();
    if (scheme->m_fastDrawing) {
        Gdiplus::SolidBrush fill{Gdiplus::Color(m_fillColour)};
        graphics->FillRectangle(&fill, 0, 0, m_width, kHeight);
    } else {
        graphics->SetSmoothingMode(
            static_cast<Gdiplus::SmoothingMode>(scheme->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
        const CSharedImages& images = m_images.Get();
        const int base = m_focusedLook ? kOnBegin : kOffBegin;
        Gdiplus::Bitmap* begin = images.GetImage(static_cast<size_t>(base));
        Gdiplus::Bitmap* middle = images.GetImage(static_cast<size_t>(base) + 1);
        Gdiplus::Bitmap* end = images.GetImage(static_cast<size_t>(base) + 2);
        if (begin != nullptr && middle != nullptr && end != nullptr) {
            const int bw = toolkit::ImageWidth(begin);
            const int ew = toolkit::ImageWidth(end);
            graphics->DrawImage(begin, 0, 0, bw, kHeight);
            // The middle piece stretches over whatever the two end pieces leave free: 588 pixels
            // for a bar of 600 with ends of 6 each.
            graphics->DrawImage(middle, Gdiplus::Rect(bw, 0, m_width - bw - ew, kHeight), 0, 0,
                                toolkit::ImageWidth(middle) - 1, toolkit::ImageHeight(middle),
                                Gdiplus::UnitPixel);
            graphics->DrawImage(end, m_width - ew, 0, ew, kHeight);
        }
        graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    }
    if (m_font != nullptr && !m_caption.empty()) {
        Gdiplus::SolidBrush ink{Gdiplus::Color(kCaptionInk)};
        graphics->DrawString(m_caption.c_str(), static_cast<int>(m_caption.size()), m_font,
                             Gdiplus::PointF(0, 0), &ink);
    }
    const int y = m_handleLine;
    Gdiplus::Pen line(Gdiplus::Color(kLineColour), 1.0F);
    graphics->DrawLine(&line, 0, y + 1, m_width, y + 1);
    const int xl = HandleX(m_lowKey);
    const int xh = HandleX(m_highKey + 1);
    // Each triangle has its upright edge at the handle's x and widens downward into the range, low
    // to the right and high to the left.
    const Gdiplus::Point low[3] = {{xl, y + 1}, {xl, y + 9}, {xl + kHandleSize, y + 9}};
    const Gdiplus::Point high[3] = {{xh, y + 1}, {xh, y + 9}, {xh - kHandleSize, y + 9}};
    // Swaps the handle colour's alpha for 0x60, so 0xFF0000C0 fills as 0x600000C0 and overlapping
    // handles show through each other.
    Gdiplus::SolidBrush fill{Gdiplus::Color((m_handleColour & 0x00FFFFFF) | 0x60000000)};
    Gdiplus::Pen outline(Gdiplus::Color(m_handleColour), 1.0F);
    for (const Gdiplus::Point* triangle : {low, high}) {
        graphics->FillPolygon(&fill, triangle, 3);
        graphics->DrawPolygon(&outline, triangle, 3);
    }
    if (m_focusedLook) {
        Gdiplus::Pen dots(Gdiplus::Color(kFocusDots), 1.0F);
        dots.SetDashStyle(Gdiplus::DashStyleDot);
        // GDI+ draws the right and bottom edges at x plus width and y plus height, so one is
        // subtracted to keep them inside the bar.
        graphics->DrawRectangle(&dots, 0, 0, m_width - 1, kHeight - 1);
    }
}
