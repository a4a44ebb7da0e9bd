/*
 * Holds a control's value and keeps it valid at every SetValue: the base class clamps to the
 * range, the switch snaps to 0.0 or 1.0. The constructors store the default as given, without
 * clamping.
 */
#include "platform/rtas/PlugInControl.h"

CPlugInControl::CPlugInControl(const char* name, double minimum, double maximum, double defaultValue,
                               bool automatable)
    : m_name(name ? name : ""), m_minimum(minimum), m_maximum(maximum), m_default(defaultValue),
      m_automatable(automatable), m_value(defaultValue)
{}

bool CPlugInControl::SetValue(double value)
{
    // Only NaN differs from itself; it would pass both range comparisons below and be stored.
    if (value != value)
        return false;
    m_value = value < m_minimum ? m_minimum : value > m_maximum ? m_maximum : value;
    return true;
}

COnOffControl::COnOffControl(const char* name, int defaultState, int automatable)
    : CPlugInControl(name, 0.0, 1.0, defaultState ? 1.0 : 0.0, automatable != 0)
{}

bool COnOffControl::SetValue(double value)
{
    if (value != value)
        return false;
    // 0.5 already counts as on, 0.49 as off.
    m_value = value >= 0.5 ? 1.0 : 0.0;
    return true;
}

CLinearGainControl::CLinearGainControl(const char* name, double minimum, double maximum, double step,
                                       double defaultValue, int automatable)
    : CPlugInControl(name, minimum, maximum, defaultValue, automatable != 0), m_step(step)
{}
