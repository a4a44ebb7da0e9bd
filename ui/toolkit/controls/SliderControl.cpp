/*
 * Draws a horizontal slider from shared pieces and turns clicks and drags into values.
 * OnLButtonDown places the value and records it with the mouse point; OnMouseMove works out each
 * new value from that start, not from the previous move, so rounding and clamping do not add up.
 * Both set values through Place, which in window mode treats the value as the start of a window
 * m_windowWidth wide. PositionOf maps values back to pixels for Draw.
 */
#include "ui/toolkit/controls/SliderControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

#include <gdiplus.h>

#include <cmath>
#include <string>
#include <vector>

const wchar_t* const CSliderControl::kStyleBases[kStyleCount] = {L"res\\pngs\\Slider",
                                                                 L"res\\pngs\\SliderNarrow"};

namespace {

// The order must match the file name endings in SliderImages, because Piece computes the index
// from it.
enum Piece
{
    kBegin,
    kMiddle,
    kEnd,
    kGrabber,
    kFillPos,
    kFillNeg,
    kPieceCount
};

// How close (pixels) to the catch value's position a click or drag must come.
constexpr int kSnapPixels = 6;

CSharedImages& SliderImages()
{
    // Built on the first call and shared by the sliders after that.
    static CSharedImages images([] {
        std::vector<std::wstring> names;
        for (const wchar_t* base : CSliderControl::kStyleBases) {
            for (const wchar_t* piece :
                 {L"B.png", L"M.png", L"E.png", L"Grabber.png", L"FillPos.png", L"FillNeg.png"})
                names.push_back(std::wstring(base) + piece);
        }
        return names;
    }());
    return images;
}

} // namespace

bool CSliderControl::s_hideCursor = true;

BEGIN_MESSAGE_MAP(CSliderControl, CValueControl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CSliderControl::CSliderControl(const tXS3WndStyle* style, int styleIndex, int width, uint32_t optionBits,
                               bool noSelfRedraw)
    : CValueControl(style, styleIndex, kStyleCount, optionBits, noSelfRedraw), m_width(width),
      m_images(SliderImages())
{
    // Until an owner sets another reference, the reference fill grows from the left end.
    m_reference = m_minimum;
}

BOOL CSliderControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CSliderControl"), rect, parent, id, owner, drawNow);
}

Gdiplus::Bitmap* CSliderControl::Piece(int piece) const
{
    // Six pieces per style in a row: the grabber of style 1 is at 1 * 6 + 3 = 9.
    return m_images.Get().GetImage(static_cast<size_t>(m_styleIndex) * kPieceCount +
                                   static_cast<size_t>(piece));
}

void CSliderControl::SetRange(double a, double b, double step)
{
    SetBounds(a, b, step);
    const double range = m_maximum - m_minimum;
    // A range of 128 gives a fine unit of 0.25 and a wheel unit of 10.
    m_fineUnit = static_cast<float>(range / 512.0);
    m_wheelUnit = static_cast<float>(range / 12.8);
    m_reference = toolkit::ClampValue(m_reference, m_minimum, m_maximum);
}

// The value is the window's lower end, so its upper limit is lowered by the window width: in 0 to
// 100 with a window of 30, a value of 90 becomes 70. Returns whether the stored value changed.
bool CSliderControl::SetWindowValue(double value)
{
    value = toolkit::ClampValue(value, m_minimum, m_maximum - m_windowWidth);
    const bool changed = value != m_value;
    m_value = value;
    return changed;
}

void CSliderControl::Place(double value)
{
    if (IsWindowMode())
        SetWindowValue(value);
    else
        SetValue(value);
}

void CSliderControl::SetReferenceValue(double value)
{
    m_reference = toolkit::ClampValue(value, m_minimum, m_maximum);
}

void CSliderControl::GetImageSize(int* width, int* height) const
{
    Gdiplus::Bitmap* begin = Piece(kBegin);
    *width = m_width;
    *height = begin != nullptr ? toolkit::ImageHeight(begin) : 0;
}

int CSliderControl::PositionOf(double value) const
{
    // The grabber's width is taken off the travel. With a width of 100 and a grabber of 11 the
    // positions run from 0 to 90, and the middle of the range lands on 45.
    Gdiplus::Bitmap* grabber = Piece(kGrabber);
    const int gw = grabber != nullptr ? toolkit::ImageWidth(grabber) : 0;
    const double range = m_maximum - m_minimum;
    // An empty range would divide by zero below.
    if (range == 0.0)
        return 0;
    // Rounded half up; the value is never below the minimum here.
    return static_cast<int>(std::floor((value - m_minimum) * (m_width - gw + 1) / range + 0.5));
}

uint32_t CSliderControl::ReadModifiers()
{
    // One mask lets OnMouseMove notice a change of any of the three keys with a single comparison.
    return (toolkit::IsKeyHeld(VK_MENU) ? kAlt : 0U) | (toolkit::IsKeyHeld(VK_CONTROL) ? kCtrl : 0U) |
           (toolkit::IsKeyHeld(VK_SHIFT) ? kShift : 0U);
}

void CSliderControl::OnLButtonDown(UINT flags, CPoint point)
{
    if (!m_visible || m_disabled)
        return;
    m_modifiers = ReadModifiers();
    // With Alt held no drag starts, but the base window still gets the click.
    if ((m_modifiers & kAlt) == 0) {
        BeginDrag(s_hideCursor);
        // Ctrl goes before Shift when a default exists. Shift without a reset leaves the value
        // where it is, so a fine drag can start from it without a jump.
        if (m_hasDefault && (m_modifiers & kCtrl) != 0) {
            ResetToDefault();
        } else if ((m_modifiers & kShift) == 0) {
            const double range = m_maximum - m_minimum;
            // The track starts 2 pixels in and is 6 shorter than the control: at a width of 106, a
            // click at x = 52 gives the middle of the range.
            const int track = m_width - 6;
            double v = track != 0 ? m_minimum + range * (point.x - 2) / track : m_minimum;
            // The distance is measured in pixels, so the catch zone does not depend on the range.
            // With a width of 106, a range of 0 to 100 and a catch value of 50, clicks from x = 47
            // to 57 snap.
            if (m_snap && range != 0.0 &&
                std::abs(point.x - static_cast<int>(track * (m_snapValue - m_minimum) / range) - 2) <
                    kSnapPixels)
                v = m_snapValue;
            // In window mode a click keeps the window inside the range, as a drag does.
            Place(v);
            // A click is reported even when it lands on the present value.
            PostChanged();
            RedrawUnlessOwnerDoes();
        }
        // Taken after the click or reset has set the value, so the drag goes on from there.
        m_valueAtDragStart = m_value;
        m_dragStart = point;
        m_lastX = point.x;
    }
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CSliderControl::OnMouseMove(UINT flags, CPoint point)
{
    if (m_tracking) {
        const uint32_t modifiers = ReadModifiers();
        // Pressing or releasing a modifier counts as a change even when the mouse stays still;
        // purely vertical moves are ignored.
        if (modifiers != m_modifiers || point.x != m_lastX) {
            m_modifiers = modifiers;
            m_lastX = point.x;
            if (m_hasDefault && (modifiers & kCtrl) != 0) {
                // Keeps the reset from being repeated on further moves with Ctrl held.
                if (m_defaultValue != m_value)
                    ResetToDefault();
            } else {
                const double range = m_maximum - m_minimum;
                const int d = point.x - m_dragStart.x;
                double offset = 0.0;
                // With a range of 128 and a step of 1, eight pixels to the right add 2. Pressing
                // Shift during a drag rescales the whole distance since the press, not just the
                // moves that follow.
                if ((modifiers & kShift) != 0)
                    offset = static_cast<double>(m_fineUnit) * d * m_step;
                else if (m_snap && range != 0.0 &&
                         std::abs(point.x - static_cast<int>((m_snapValue - m_minimum) * m_width / range)) <
                             kSnapPixels)
                    offset = m_snapValue - m_valueAtDragStart;
                else if (m_width != 0)
                    offset = d * range / m_width;
                // Changes are compared by whole part: going from 3.2 to 3.9 is stored but neither
                // posted nor redrawn, going on to 4.1 is both, unless the owner does the
                // redrawing.
                const double before = std::trunc(m_value);
                Place(m_valueAtDragStart + offset);
                if (std::trunc(m_value) != before) {
                    PostChanged();
                    RedrawUnlessOwnerDoes();
                }
            }
        }
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

void CSliderControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_tracking) {
        EndDrag();
        ::ReleaseCapture();
    }
    // Goes straight to the default window procedure; the base class's button-up handler is not
    // called.
    Default();
}

void CSliderControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    Gdiplus::Bitmap* begin = Piece(kBegin);
    Gdiplus::Bitmap* middle = Piece(kMiddle);
    Gdiplus::Bitmap* end = Piece(kEnd);
    Gdiplus::Bitmap* grabber = Piece(kGrabber);
    // The track and grabber pieces are required; a missing fill picture just leaves the fill out.
    if (!m_visible || begin == nullptr || middle == nullptr || end == nullptr || grabber == nullptr)
        return;
    toolkit::ClipTo(graphics, clip);
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(
        GetSkinColors()->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
    const int w = m_width;
    const int mh = toolkit::ImageHeight(middle);
    graphics->DrawImage(begin, 0, 0, toolkit::ImageWidth(begin), toolkit::ImageHeight(begin));
    // Stretches the middle over what the ends leave free: 84 pixels for a width of 100 and ends of
    // 8 each.
    graphics->DrawImage(middle,
                        Gdiplus::Rect(toolkit::ImageWidth(begin), 0,
                                      w - toolkit::ImageWidth(begin) - toolkit::ImageWidth(end), mh),
                        0, 0, toolkit::ImageWidth(middle) - 1, mh, Gdiplus::UnitPixel);
    graphics->DrawImage(end, w - toolkit::ImageWidth(end), 0, toolkit::ImageWidth(end),
                        toolkit::ImageHeight(end));

    const int k = PositionOf(m_value);
    // Keeps the fill 2 pixels inside the track at top and bottom, and draws nothing for a length
    // of 0.
    const auto fill = [&](Gdiplus::Bitmap* image, int x, int length) {
        if (image != nullptr && length > 0)
            graphics->DrawImage(image, Gdiplus::Rect(x, 2, length, mh - 4), 0, 0,
                                toolkit::ImageWidth(image) - 1, toolkit::ImageHeight(image),
                                Gdiplus::UnitPixel);
    };
    switch (m_optionBits & kFillModeMask) {
    case kFillMarker:
        fill(Piece(kFillPos), k + 2, 1);
        break;
    case kFillReference: {
        // With the reference at 20 and the value at 50, the positive picture starts at x = 22 and
        // is 30 long. With the value below the reference the negative picture spans the gap, and
        // equal positions draw nothing.
        const int n = PositionOf(m_reference);
        if (n < k)
            fill(Piece(kFillPos), n + 2, k - n);
        else
            fill(Piece(kFillNeg), k + 2, n - k);
        break;
    }
    default:
        break;
    }
    // Centres the grabber on k + 2, the same 2-pixel shift the fills use, and covers the end of
    // the fill.
    graphics->DrawImage(grabber, k - (toolkit::ImageWidth(grabber) - 1) / 2 + 2, 2,
                        toolkit::ImageWidth(grabber), toolkit::ImageHeight(grabber));
    // The veil goes over the finished slider, and a disabled slider shows no focus frame even when
    // active.
    if (m_disabled) {
        Gdiplus::SolidBrush veil{Gdiplus::Color(toolkit::kDisabledVeil)};
        graphics->FillRectangle(&veil, 0, 0, w, mh);
    } else if (m_active) {
        Gdiplus::Pen outer(Gdiplus::Color(toolkit::kFocusFrameOuter), 1.0F);
        graphics->DrawRectangle(&outer, 0, 0, w, mh - 1);
        outer.SetColor(Gdiplus::Color(toolkit::kFocusFrameInner));
        graphics->DrawRectangle(&outer, 1, 1, w - 2, mh - 3);
    }
}
