// Controls of a plug-in process: a named value the host shows, automates and saves. The
// name holds up to three variants separated by "\n", longest first. Values are kept as
// the control's own continuous value (for an on/off control 0.0 or 1.0).
#pragma once

#include <string>

class CPlugInControl
{
public:
    CPlugInControl(const char* name, double minimum, double maximum, double defaultValue, bool automatable);
    virtual ~CPlugInControl() = default;

    const std::string& GetName() const { return m_name; }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    double GetDefault() const { return m_default; }
    bool IsAutomatable() const { return m_automatable; }
    double GetValue() const { return m_value; }
    // Kept within the control's range; a value that is not a number is refused. True
    // when the value was taken.
    virtual bool SetValue(double value);
    // Whole steps of a discrete control (on/off: 0 or 1).
    virtual int GetDiscreteValue() const { return int(m_value); }

protected:
    std::string m_name;
    double m_minimum;
    double m_maximum;
    double m_default;
    bool m_automatable;
    double m_value;
};

// A switch: (name, default state, automatable).
class COnOffControl : public CPlugInControl
{
public:
    COnOffControl(const char* name, int defaultState, int automatable);
    bool SetValue(double value) override;
};

// A gain between two levels: (name, minimum, maximum, step, default, automatable).
class CLinearGainControl : public CPlugInControl
{
public:
    CLinearGainControl(const char* name, double minimum, double maximum, double step, double defaultValue,
                       int automatable);
    double GetStep() const { return m_step; }

private:
    double m_step;
};
