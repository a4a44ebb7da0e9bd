/*
 * Draws a line of text and runs the press protocol around it. A press flips the look, dragging out
 * of the window and back flips it again, and ReportState sends these changes to the parent, whose
 * reply may end the press. The parent may delete the label while it answers, so the mouse handlers
 * touch nothing after kGone. Later steps work from m_savedUp and m_savedLit, taken at the press. A
 * completed click is posted rather than sent, so the parent handles it after the mouse handler has
 * returned.
 */
#include "ui/toolkit/controls/LabelControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

namespace {

// The reply to UWM_BUTTON_STATE that also undoes the press.
constexpr LRESULT kReplyRestore = 2;

bool AltHeld()
{
    // The high bit of the result means the key is down, which makes the signed value negative.
    return ::GetKeyState(VK_MENU) < 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CLabelControl, CXS3BaseWnd)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CLabelControl::CLabelControl(const tXS3WndStyle* style, int width, int height, int behaviour,
                             const wchar_t* text, const Gdiplus::Font* font)
    : CXS3BaseWnd(style), m_behaviour(behaviour), m_font(toolkit::CopyFont(font)),
      m_fastFont(toolkit::CopyFont(font))
{
    m_style.behaviourFlags |= kBehaveRenderThroughParent;
    m_width = width;
    m_height = height;
    SetText(text);
}

CLabelControl::~CLabelControl()
{
    // The label owns both fonts; deleting a null one does nothing.
    delete m_font;
    delete m_fastFont;
}

BOOL CLabelControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateEx(0, nullptr, TEXT("CLabelControl"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, *rect, parent, id,
                  nullptr, owner))
        return FALSE;
    // Has to come before DrawOnCreate, because Draw leaves the text out while m_font is null.
    toolkit::EnsureCaptionFont(&m_font, toolkit::kCaptionFontPixels);
    toolkit::EnsureCaptionFont(&m_fastFont, toolkit::kFastCaptionFontPixels);
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

void CLabelControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    if (!m_visible)
        return;
    const bool fast = GetSkinColors()->m_fastDrawing;
    if (!m_text.empty() && m_font != nullptr) {
        Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsLineLimit);
        format.SetAlignment(m_alignment);
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        format.SetTrimming(m_trimming);
        if (!fast)
            graphics->SetTextRenderingHint((m_options & kOptionCrispText) != 0
                                               ? Gdiplus::TextRenderingHintSingleBitPerPixelGridFit
                                               : Gdiplus::TextRenderingHintAntiAlias);
        Gdiplus::RectF area(0, 0, static_cast<Gdiplus::REAL>(m_width), static_cast<Gdiplus::REAL>(m_height));
        const Gdiplus::Font* font = m_font;
        if (fast) {
            // Moves the left edge out by 2 and keeps the right edge: a label 80 wide gets -2 to
            // 80, so centred text sits one pixel further left.
            area.X -= 2;
            area.Width += 2;
            font = m_fastFont;
        }
        const auto length = static_cast<INT>(m_text.size());
        if ((m_options & kOptionShadow) != 0 && !fast) {
            Gdiplus::RectF shadow = area;
            shadow.Offset(1, 1);
            Gdiplus::SolidBrush shadowBrush{Gdiplus::Color(m_shadowColour)};
            graphics->DrawString(m_text.c_str(), length, font, shadow, &format, &shadowBrush);
        }
        Gdiplus::SolidBrush brush{Gdiplus::Color(m_textColour)};
        graphics->DrawString(m_text.c_str(), length, font, area, &format, &brush);
    }
    if (m_disabled) {
        Gdiplus::SolidBrush veil{Gdiplus::Color(toolkit::kDisabledVeil)};
        graphics->FillRectangle(&veil, 0, 0, m_width, m_height);
    }
    if (m_active && !m_disabled)
        toolkit::DrawFocusFrames(graphics, m_width, m_height);
}

void CLabelControl::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    m_width = cx;
    m_height = cy;
}

LPARAM CLabelControl::StateParam() const
{
    // Bit 16 carries m_lit and bit 0 m_up: lit and up gives 0x10001, lit and pressed 0x10000.
    return static_cast<LPARAM>(((m_lit ? 1 : 0) << 16) | (m_up ? 1 : 0));
}

bool CLabelControl::IsInside(CPoint point) const
{
    RECT client;
    GetClientRect(&client);
    return ::PtInRect(&client, point) != FALSE;
}

void CLabelControl::EndPress()
{
    // Capture that has meanwhile gone to another window is left alone.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_tracking = false;
}

CLabelControl::Report CLabelControl::ReportState()
{
    // Copied to a local because the label may be deleted inside SendMessage; the check after it
    // must come before members are touched again.
    const HWND self = m_hWnd;
    const HWND parent = ::GetParent(self);
    if (parent == nullptr)
        return Report::kGoesOn;
    const LRESULT reply =
        ::SendMessage(parent, UWM_BUTTON_STATE, static_cast<WPARAM>(GetDlgCtrlID()), StateParam());
    if (!toolkit::IsStillAttached(self, this))
        return Report::kGone;
    if (reply == 0)
        return Report::kGoesOn;
    EndPress();
    // Other nonzero replies end the press but keep the look it has now.
    if (reply == kReplyRestore) {
        m_up = m_savedUp;
        m_lit = m_savedLit;
        Redraw(true);
    }
    return Report::kEnded;
}

void CLabelControl::OnLButtonDown(UINT flags, CPoint point)
{
    const HWND self = m_hWnd;
    CXS3BaseWnd::OnLButtonDown(flags, point);
    if (!toolkit::IsStillAttached(self, this))
        return;
    if (!m_visible || m_disabled || AltHeld())
        return;
    SetCapture();
    m_tracking = true;
    // Saved before the flip, since a move, a release and a restoring reply all go back to this
    // state.
    m_savedUp = m_up;
    m_savedLit = m_lit;
    SetFocus();
    m_up = !m_up;
    Redraw(true);
    ReportState();
}

void CLabelControl::OnMouseMove(UINT flags, CPoint point)
{
    if (m_tracking) {
        // Inside the window the look is the opposite of the saved one, outside it is the saved
        // one. A label that was up goes down on the press, up when dragged out and down again on
        // return; moves that change nothing are not reported.
        const bool up = IsInside(point) ? !m_savedUp : m_savedUp;
        if (up != m_up) {
            m_up = up;
            Redraw(true);
            if (ReportState() == Report::kGone)
                return;
        }
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

void CLabelControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_tracking) {
        // Ends the press first, so the parent hears of the release with tracking off and the
        // capture given back.
        EndPress();
        if (IsInside(point)) {
            // kPlain matches neither branch and keeps the look the press gave it. A toggle comes
            // up again and inverts the lit state it had at the press.
            if (m_behaviour == kPush) {
                m_up = true;
            } else if (m_behaviour == kToggle) {
                m_up = true;
                m_lit = !m_savedLit;
            }
            Redraw(true);
            const Report report = ReportState();
            if (report == Report::kGone)
                return;
            if (report == Report::kGoesOn) {
                if (CWnd* parent = GetParent())
                    parent->PostMessage(UWM_CONTROL_CLICKED, static_cast<WPARAM>(GetDlgCtrlID()),
                                        StateParam());
            }
        } else if (m_up != m_savedUp) {
            // Usually the last move outside has already restored the look; this covers a release
            // without such a move.
            m_up = m_savedUp;
            Redraw(true);
            if (ReportState() == Report::kGone)
                return;
        }
    }
    CXS3BaseWnd::OnLButtonUp(flags, point);
}

void CLabelControl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key == VK_SPACE)
        return;
    // Rebuilds the WM_KEYDOWN lParam, repeat count in the low word and flags in the high word, so
    // the parent can treat the key as its own.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_KEYDOWN, key, static_cast<LPARAM>((flags << 16) | repeat));
}
