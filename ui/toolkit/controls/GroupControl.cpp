/*
 * Paints a framed panel with an optional caption bar and turns a press on the drop-down caption
 * into button messages for the parent. The style index picks a row of measurements that Draw,
 * GetCaptionHeight and the caption hit test share, so the painted bar and the area that takes
 * presses stay the same height. Child controls get their background brush from the group, and
 * their simple commands are passed on to the group's parent. The parent's replies to the two
 * button messages decide whether a caption press goes on being tracked.
 */
#include "ui/toolkit/controls/GroupControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

namespace {

struct GroupStyleRow
{
    int cornerRadius;
    // Minus one means no caption bar. GetCaptionHeight hands that value out unchanged, so callers
    // must expect a negative height.
    int captionHeight;
    Gdiplus::REAL penWidth;
};

constexpr GroupStyleRow kGroupStyles[CGroupControl::kGroupStyleCount] = {
    {6, 12, 2.0F},
    {6, 12, 2.0F},
    {2, -1, 2.0F},
};

// An index outside the table falls back to row 0, so a bad style draws like a framed group instead
// of reading past the array.
const GroupStyleRow& RowOf(int style)
{
    return kGroupStyles[style >= 0 && style < CGroupControl::kGroupStyleCount ? style : 0];
}

constexpr Gdiplus::ARGB kMarkTop = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kMarkBottom = 0xFF808080;
constexpr Gdiplus::ARGB kMarkEdge = 0xFF505050;
constexpr Gdiplus::ARGB kMarkArrow = 0xFF000000;

} // namespace

BEGIN_MESSAGE_MAP(CGroupControl, CXS3BaseWnd)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CGroupControl::CGroupControl(const tXS3WndStyle* style, int groupStyle, const wchar_t* caption,
                             const Gdiplus::Font* font, Gdiplus::ARGB textColour, Gdiplus::ARGB frameColour,
                             Gdiplus::ARGB activeFrameColour)
    : CXS3BaseWnd(style), m_textColour(textColour), m_frameColour(frameColour),
      m_activeFrameColour(activeFrameColour), m_groupStyle(groupStyle), m_font(toolkit::CopyFont(font))
{
    // The flags are added to the window's own m_style after the base constructor has run, on top
    // of whatever behaviour the given style asks for.
    m_style.behaviourFlags |= kBehaveRenderThroughParent | kBehavePassKeyDown;
    SetCaption(caption);
}

// The group owns both its font copy and the brush a derived panel put into m_background, so that
// brush must not be deleted anywhere else.
CGroupControl::~CGroupControl()
{
    delete m_font;
    if (m_background != nullptr)
        ::DeleteObject(m_background);
}

// The rectangle is dereferenced, so it must not be null. The font is settled before DrawOnCreate
// because Draw leaves the caption out while m_font is null.
BOOL CGroupControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateEx(0, nullptr, TEXT("CGroupControl"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, *rect, parent, id,
                  nullptr, owner))
        return FALSE;
    toolkit::EnsureCaptionFont(&m_font, toolkit::kCaptionFontPixels);
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

int CGroupControl::GetCaptionHeight() const
{
    return RowOf(m_groupStyle).captionHeight;
}

void CGroupControl::OnLButtonDown(UINT flags, int x, int y)
{
    // The handle is kept in a local because the object may be gone after the calls below, and then
    // m_hWnd could no longer be read.
    const HWND self = m_hWnd;
    CXS3BaseWnd::OnLButtonDown(flags, CPoint(x, y));
    if (!toolkit::IsStillAttached(self, this))
        return;
    // With Alt held the press goes no further than the base class.
    if (m_groupStyle != kDropDown || ::GetKeyState(VK_MENU) < 0)
        return;
    // The lower edge is inclusive: with a caption height of 12, a press at y = 12 still counts.
    if (x < 0 || x >= m_width || y > GetCaptionHeight())
        return;
    SetCapture();
    // The state is saved before the parent is told of the press, so it survives any change the
    // parent makes to the two flags while handling the messages.
    m_savedFirst = m_first;
    m_savedSecond = m_second;
    m_tracking = true;
    SetFocus();
    const HWND parent = ::GetParent(self);
    if (parent == nullptr)
        return;
    const auto id = static_cast<WPARAM>(GetDlgCtrlID());
    // m_first travels in the high word and m_second in the low word: first set and second clear
    // gives 0x10000.
    const LRESULT stateReply = ::SendMessage(
        parent, UWM_BUTTON_STATE, id, static_cast<LPARAM>(((m_first ? 1 : 0) << 16) | (m_second ? 1 : 0)));
    // The parent may delete the group while it handles a message.
    if (!toolkit::IsStillAttached(self, this))
        return;
    // Here m_first is bit 1 and bit 0 is the inverse of m_second, so first set and second clear
    // gives 3. The flags are read again, so changes made during the previous message are included.
    const LRESULT hitReply = ::SendMessage(parent, UWM_BUTTON_HIT, id,
                                           static_cast<LPARAM>((m_first ? 2 : 0) | (m_second ? 0 : 1)));
    if (!toolkit::IsStillAttached(self, this))
        return;
    // Two zero replies keep the press tracked and the mouse captured. A nonzero reply to either
    // message ends it at once, and the capture is released only if this window still holds it.
    if (stateReply != 0 || hitReply != 0) {
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        m_tracking = false;
    }
}

// A zero high word marks these commands. They are posted, so the parent handles them after this
// call has returned; notifications with a nonzero code go to the base class.
BOOL CGroupControl::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Menu commands and plain clicks of the panel's contents belong to the panel's owner.
    if (wParam <= 0xFFFF) {
        if (CWnd* parent = GetParent())
            parent->PostMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CXS3BaseWnd::OnCommand(wParam, lParam);
}

// The group's brush comes first, then the base class's, then the default handling's. Text is made
// transparent with the group's brush so that its cells don't cover the background.
HBRUSH CGroupControl::OnCtlColor(CDC* dc, CWnd* wnd, UINT type)
{
    if (m_background != nullptr) {
        dc->SetBkMode(TRANSPARENT);
        return m_background;
    }
    if (HBRUSH brush = CXS3BaseWnd::OnCtlColor(dc, wnd, type))
        return brush;
    return reinterpret_cast<HBRUSH>(Default());
}

void CGroupControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    const GroupStyleRow& row = RowOf(m_groupStyle);
    const auto w = static_cast<Gdiplus::REAL>(m_width);
    const auto h = static_cast<Gdiplus::REAL>(m_height);
    const auto r = static_cast<Gdiplus::REAL>(row.cornerRadius);
    const Gdiplus::REAL d = 2 * r;
    const auto c = static_cast<Gdiplus::REAL>(row.captionHeight);
    const Gdiplus::REAL p = row.penWidth;

    if (clip != nullptr)
        graphics->SetClip(
            Gdiplus::Rect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top));
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(
        GetSkinColors()->GetSmoothingMode(CSkinColors::kSmoothingAntiAlias)));
    const Gdiplus::Color frame(m_active ? m_activeFrameColour : m_frameColour);
    Gdiplus::SolidBrush brush(frame);
    Gdiplus::Pen pen(frame, p);

    // The caption bar, its top corners rounded (the top-left one square beside the mark).
    Gdiplus::GraphicsPath bar;
    if (m_groupStyle == kDropDown) {
        bar.AddLine(0.0F, c, 0.0F, 0.0F);
        bar.AddLine(0.0F, 0.0F, w - r, 0.0F);
    } else {
        bar.AddLine(0.0F, c, 0.0F, r);
        bar.AddArc(0.0F, 0.0F, d, d, 180.0F, 90.0F);
        bar.AddLine(r, 0.0F, w - r, 0.0F);
    }
    bar.AddArc(w - d, 0.0F, d, d, 270.0F, 90.0F);
    bar.AddLine(w, r, w, c);
    bar.CloseFigure();
    graphics->FillPath(&brush, &bar);

    // The frame below it, the pen centred half its width inside the edges.
    const Gdiplus::REAL left = p / 2;
    const Gdiplus::REAL right = w - p / 2;
    const Gdiplus::REAL bottom = h - p / 2;
    // The outline runs down the left side, along the bottom and up the right side, starting and
    // ending at the caption height. With a pen of 2, the lines are centred at x = 1 and x = w - 1.
    graphics->DrawLine(&pen, left, c, left, bottom - r);
    graphics->DrawArc(&pen, left, bottom - d, d, d, 90.0F, 90.0F);
    graphics->DrawLine(&pen, left + r, bottom, right - r, bottom);
    graphics->DrawArc(&pen, right - d, bottom - d, d, d, 0.0F, 90.0F);
    graphics->DrawLine(&pen, right, bottom - r, right, c);

    Gdiplus::REAL mark = 0;
    if (m_groupStyle == kDropDown) {
        DrawDropDownMark(graphics, row.captionHeight);
        mark = c + 4;
    }

    // A style without a caption bar has no room for a caption.
    if (!m_caption.empty() && m_font != nullptr && row.captionHeight > 0) {
        Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
        format.SetAlignment(Gdiplus::StringAlignmentCenter);
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        format.SetTrimming(Gdiplus::StringTrimmingCharacter);
        if (!GetSkinColors()->m_fastDrawing)
            graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        // The mark's width is taken off both sides so that the caption stays centred on the whole
        // panel. A drop-down group 200 wide has mark 16 and radius 6, so the text area starts at
        // 22 and is 156 wide.
        const Gdiplus::RectF area(mark + r, 0.0F, w - 2 * mark - 2 * r, c);
        Gdiplus::SolidBrush text{Gdiplus::Color(m_textColour)};
        graphics->DrawString(m_caption.c_str(), static_cast<INT>(m_caption.size()), m_font, area, &format,
                             &text);
    }
}

void CGroupControl::DrawDropDownMark(Gdiplus::Graphics* graphics, int captionHeight)
{
    const auto c = static_cast<Gdiplus::REAL>(captionHeight);
    Gdiplus::LinearGradientBrush shade(Gdiplus::PointF(0.0F, 0.0F), Gdiplus::PointF(0.0F, c),
                                       Gdiplus::Color(kMarkTop), Gdiplus::Color(kMarkBottom));
    shade.SetGammaCorrection(TRUE);
    graphics->FillRectangle(&shade, Gdiplus::RectF(2.0F, 1.0F, c, c - 2));
    Gdiplus::Pen edge{Gdiplus::Color(kMarkEdge), 1.0F};
    graphics->DrawLine(&edge, c + 2, 1.0F, c + 2, c - 1);
    graphics->DrawLine(&edge, 2.0F, c - 1, c + 2, c - 1);
    // A triangle pointing down: for a caption height of 12 its corners are (4.6, 4.2), (11.4, 4.2)
    // and (8, 7.8).
    const Gdiplus::PointF arrow[3] = {
        {4.6F, 4.2F},
        {c - 0.6F, 4.2F},
        {(c + 4) / 2, c - 4.2F},
    };
    Gdiplus::SolidBrush black{Gdiplus::Color(kMarkArrow)};
    graphics->FillPolygon(&black, arrow, 3);
}
