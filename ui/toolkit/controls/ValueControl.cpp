#include "ui/toolkit/controls/ValueControl.h"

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
    if (parent != nullptr)
        ::PostMessage(parent, WM_KEYDOWN, key, static_cast<LPARAM>((flags << 16) | (repeat & 0xFFFF)));
}

int32_t ReportedValue(double value)
{
    // A value that does not fit (or is not a number) is reported at the nearer end
    // instead of converting it out of range.
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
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
