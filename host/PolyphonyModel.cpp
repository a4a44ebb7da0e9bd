/*
 * Keeps the maximum, the current polyphony and the spin position in step as the controls report
 * changes. Spin moves and accepted typed values all pass through SetMaximum, which lowers the
 * current value when it exceeds the new maximum.
 */
#include "host/PolyphonyModel.h"

#include <algorithm>

namespace {

int RaisedToEven(int value)
{
    return (value & 1) != 0 ? value + 1 : value;
}

} // namespace

CPolyphonyModel::CPolyphonyModel(uint32_t memoryLimit)
    : m_limit(static_cast<int>(std::clamp<uint32_t>(memoryLimit, kMaxPolyphonyMinimum, 0x7FFFFFFEu)))
{
    m_spin = m_limit;
}

void CPolyphonyModel::SetMaximum(int value, bool initial)
{
    if ((value & 1) != 0) {
        ++value;
        m_spin = value;
    }
    value = std::min(value, m_limit);
    m_spin = std::clamp(m_spin, kMaxPolyphonyMinimum, m_limit);
    if (value != m_maximum || initial) {
        if (!initial)
            m_changed = true;
        // Until a first SetCurrent, m_current is -1 and no maximum lowers it.
        if (value < m_current)
            SetCurrent(value);
    }
    m_maximum = value;
    if (initial)
        m_spin = std::clamp(value, kMaxPolyphonyMinimum, m_limit);
}

void CPolyphonyModel::SetCurrent(int value)
{
    if (value == m_current)
        return;
    m_current = RaisedToEven(value);
}

int CPolyphonyModel::CurrentLabel() const
{
    return std::min(m_current, m_limit);
}

void CPolyphonyModel::OnSpinDelta(int position, int delta)
{
    // From an even position one step must cover two to reach the next even number: 64 goes to 66,
    // and so does 65 with a single step.
    if ((position & 1) == 0)
        delta *= 2;
    const int value = std::clamp(position + delta, kMaxPolyphonyMinimum, m_limit);
    m_spin = value;
    SetMaximum(value, false);
}

void CPolyphonyModel::OnSpinMoved(int position)
{
    m_spin = std::clamp(position, kMaxPolyphonyMinimum, m_limit);
    SetMaximum(m_spin, false);
}

void CPolyphonyModel::OnSliderMoved(int position)
{
    if (position != m_current)
        SetCurrent(position);
    m_changed = true;
}

CPolyphonyModel::eTypedResult CPolyphonyModel::OnTypedMaximum(int value)
{
    // Compared before rounding: with a maximum of 64, typing 63 is not "unchanged" but is raised
    // to 64 and accepted.
    if (value == m_maximum)
        return kTypedUnchanged;
    value = RaisedToEven(value);
    if (value >= kMaxPolyphonyMinimum && value <= m_limit) {
        m_spin = value;
        SetMaximum(value, false);
        m_maximum = value;
        m_changed = true;
        return kTypedAccepted;
    }
    m_spin = m_maximum;
    return kTypedRefused;
}
