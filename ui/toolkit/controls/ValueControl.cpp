/*
 * Turns mouse, wheel and default-reset input into one stored value and reports it to the parent
 * window. Wheel input runs through WheelUnit and WheelChange to Place, and Store truncates and
 * clamps before m_value is written. A drag is bracketed by BeginDrag and EndDrag, which share
 * m_tracking and the cursor state. Messages are posted, not sent, so the parent handles them later
 * and the value travels inside the message.
 */
#include "ui/toolkit/controls/ValueControl.h"

#include "ui/toolkit/ToolkitMessages.h"

#include <cmath>
#include <limits>

namespace toolkit {

double ClampValue(double value, double lower, double upper)
{
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

double WheelUnit(double unit, bool shift)
{
    if (!shift)
        return unit;
    return unit / 10.0 > 1.0 ? unit / 10.0 : 1.0;
}

// The floor keeps the remainder at or above zero in both directions. With step 1 and unit 1, a
// delta of 30 gives 0.25, so three messages move nothing and the fourth moves 1. A delta of -30
// gives -0.25, which moves -1 at once and carries 0.75, so the next three move nothing.
double WheelChange(short delta, double step, double unit, double* remainder)
{
    if (!(step > 0.0))
        return 0.0;
    const double amount = static_cast<double>(delta) * step / 120.0 * unit + *remainder;
    const double change = std::floor(amount / step) * step;
    *remainder = amount - change;
    return change;
}

bool IsSwallowedValueKey(UINT key)
{
    switch (key) {
    case 0x2B:
    case 0x2D:
    case 0x5B:
    case 0x5D:
    case VK_ADD:
    case VK_SUBTRACT:
        return true;
    default:
        return false;
    }
}

void PassValueKey(CWnd* control, UINT key, UINT repeat, UINT flags)
{
    if (IsSwallowedValueKey(key))
        return;
    HWND parent = ::GetParent(control->m_hWnd);
    // Puts the two halves that MFC split out of lParam back together: flags in the high word,
    // repeat count in the low word.
    if (parent != nullptr)
        ::PostMessage(parent, WM_KEYDOWN, key, static_cast<LPARAM>((flags << 16) | (repeat & 0xFFFF)));
}

int32_t ReportedValue(double value)
{
    // A value that does not fit (or is not a number) is reported at the nearer end
    // instead of converting it out of range.
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    // Only a NaN differs from itself, and it would pass both range tests below.
    if (!(value == value))
        return 0;
    if (value <= kLow)
        return std::numeric_limits<int32_t>::min();
    if (value >= kHigh)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

void PostValue(CWnd* control, UINT message, double value)
{
    HWND parent = ::GetParent(control->m_hWnd);
    if (parent != nullptr)
        ::PostMessage(parent, message, static_cast<WPARAM>(::GetDlgCtrlID(control->m_hWnd)),
                      static_cast<LPARAM>(ReportedValue(value)));
}

bool IsKeyHeld(int key)
{
    return ::GetKeyState(key) < 0;
}

// ShowCursor keeps a counter rather than a switch, so m_hidden makes sure that one hide is matched
// by exactly one show.
void CDragCursor::Hide(bool enabled)
{
    if (!enabled || m_hidden)
        return;
    ::ShowCursor(FALSE);
    m_hidden = true;
}

void CDragCursor::Show()
{
    if (!m_hidden)
        return;
    ::ShowCursor(TRUE);
    m_hidden = false;
}

} // namespace toolkit

// ---- CValueControl ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CValueControl, CXS3BaseWnd)
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
END_MESSAGE_MAP()

CValueControl::CValueControl(const tXS3WndStyle* style, int styleIndex, int styleCount, uint32_t optionBits,
                             bool noSelfRedraw)
    : CXS3BaseWnd(style), m_optionBits(optionBits),
      m_styleIndex(styleIndex >= 0 && styleIndex < styleCount ? styleIndex : 0), m_noSelfRedraw(noSelfRedraw)
{
    m_style.behaviourFlags |= kBehaveRenderThroughParent;
    m_minimum = (optionBits & kBipolar) != 0 ? -1.0 : 0.0;
}

CValueControl::~CValueControl()
{
    // A control destroyed in the middle of a drag would otherwise leave the cursor counter
    // lowered.
    m_cursor.Show();
}

void CValueControl::SetBounds(double a, double b, double step)
{
    m_minimum = a < b ? a : b;
    m_maximum = a < b ? b : a;
    m_step = step;
}

bool CValueControl::Store(double value)
{
    if ((m_optionBits & kIntegerValues) != 0)
        value = std::trunc(value);
    // Clamping comes after truncation, so the result stays in range even where truncation drops
    // below a fractional minimum: with a minimum of 0.5, 0.7 becomes 0 and then 0.5.
    value = toolkit::ClampValue(value, m_minimum, m_maximum);
    const bool changed = value != m_value;
    m_value = value;
    return changed;
}

void CValueControl::PostChanged()
{
    toolkit::PostValue(this, UWM_VALUE_CHANGED, m_value);
}

void CValueControl::PostEditBegin()
{
    toolkit::PostValue(this, UWM_VALUE_EDIT_BEGIN, 0.0);
}

void CValueControl::RedrawUnlessOwnerDoes()
{
    if (!m_noSelfRedraw)
        Redraw(false);
}

void CValueControl::ChangeTo(double value)
{
    if (!Store(value))
        return;
    PostChanged();
    RedrawUnlessOwnerDoes();
}

void CValueControl::ResetToDefault()
{
    Store(m_defaultValue);
    PostChanged();
    RedrawUnlessOwnerDoes();
}

void CValueControl::BeginDrag(bool hideCursor)
{
    SetCapture();
    m_tracking = true;
    // Posted before any movement is handled, so it precedes the drag's value messages in the
    // parent's queue.
    if (PostsEditBegin())
        PostEditBegin();
    m_cursor.Hide(hideCursor);
    SetFocus();
}

void CValueControl::EndDrag()
{
    // Cleared first, so that a WM_CAPTURECHANGED arriving from here on finds no drag to end a
    // second time.
    m_tracking = false;
    OnDragEnded();
    m_cursor.Show();
}

BOOL CValueControl::OnMouseWheel(UINT flags, short delta, CPoint)
{
    if (!m_visible || m_disabled)
        return FALSE;
    if (m_hasDefault && (flags & MK_CONTROL) != 0) {
        if (m_wheelResetsOnChangeOnly) {
            ChangeTo(m_defaultValue);
            return TRUE;
        }
        Store(m_defaultValue);
        if (PostsEditBegin())
            PostEditBegin();
        PostChanged();
        RedrawUnlessOwnerDoes();
        return TRUE;
    }
    const double unit = toolkit::WheelUnit(m_wheelUnit, (flags & MK_SHIFT) != 0);
    // Place may keep the value elsewhere than asked, so the message below reports m_value, and
    // does so even when nothing moved.
    Place(m_value + toolkit::WheelChange(delta, m_step, unit, &m_wheelRemainder));
    RedrawUnlessOwnerDoes();
    if (PostsEditBegin())
        PostEditBegin();
    PostChanged();
    return TRUE;
}

void CValueControl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    toolkit::PassValueKey(this, key, repeat, flags);
}

LRESULT CValueControl::OnCaptureChanged(WPARAM, LPARAM lParam)
{
    // lParam is the window gaining the mouse, and null after a plain release, so that also ends a
    // drag still marked as tracking.
    if (m_tracking && reinterpret_cast<HWND>(lParam) != m_hWnd)
        EndDrag();
    return 0;
}
