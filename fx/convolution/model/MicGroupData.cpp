/*
 * Keeps one microphone group's values and finds the field behind a parameter number. Levels,
 * perspective, wet/dry and pre-delay lie in families reached by arithmetic on the number, the
 * switches in single bytes. The enum's numbering and the array orders here therefore depend on
 * each other.
 */
#include "fx/convolution/model/MicGroupData.h"

#include "fx/convolution/model/VexaPulseData.h"

// The family order must match FamilyOf. Both ceilings start equal because left and right start at
// 0, without a spread.
CMicGroupData::CMicGroupData(CVexaPulseData* owner, int kind, CParamDirtySet* dirty, int baseId)
    : CVexaFXData(dirty), m_owner(owner), m_kind(kind),
      m_baseId(baseId), m_family{{0, 0, 0, kGpLevel, 127, 127},
                                 {0, 0, 0, kGpPerspective, 2047, 2047},
                                 {0, 0, 0, kGpWetDry, 16383, 16383},
                                 {0, 0, 0, kGpPreDelay, 127, 127}}
{}

// Valid for parameters 12 to 23 only. Parameter 19 gives family (19 - 12) / 3 = 2 and member 7 % 3
// = 1, the left wet/dry value.
int32_t& CMicGroupData::FamilyWord(int parameter)
{
    tFamily& f = m_family[FamilyOf(parameter)];
    const int member = (parameter - kGpLevel) % 3;
    return member == 0 ? f.master : member == 1 ? f.left : f.right;
}

int32_t CMicGroupData::FamilyWord(int parameter) const
{
    return const_cast<CMicGroupData*>(this)->FamilyWord(parameter);
}

uint8_t& CMicGroupData::Byte(int parameter)
{
    switch (parameter) {
    case kGpSwitch:
        return m_switch;
    case kGpMidSide:
        return m_midSide;
    case kGpSumToMono:
        return m_sumToMono;
    default:
        break;
    }
    if (parameter >= kGpMute && parameter < kGpMute + 3)
        return m_mute[parameter - kGpMute];
    // Whatever was not matched above is taken as an on switch, so callers must pass only switch
    // parameters; 10 gives m_on[1].
    return m_on[parameter - kGpOn];
}

uint8_t CMicGroupData::Byte(int parameter) const
{
    return const_cast<CMicGroupData*>(this)->Byte(parameter);
}

// Parameters 1 to 4 match no branch and leave the value untouched.
void CMicGroupData::GetValue(int parameter, tFXValue& value) const
{
    if (parameter == kGpSwitch || (parameter >= kGpMidSide && parameter <= kGpOn + 2) ||
        parameter == kGpSumToMono) {
        value.value.b = Byte(parameter);
    } else if (parameter >= kGpLevel && parameter <= kGpPreDelay + 2) {
        value.value.i = FamilyWord(parameter);
    } else if (parameter >= kGpWetDryPercent && parameter < kGpOriginalModel) {
        value.value.i = m_wetDryPercent;
    } else if (parameter >= kGpOriginalModel && parameter < kGpSumToMono) {
        // Listed in parameter order, which differs from the order of the fields: 28 picks index 1,
        // the original pattern.
        const int32_t models[6] = {m_originalModel,    m_originalPattern,    m_originalFilter,
                                   m_replacementModel, m_replacementPattern, m_replacementFilter};
        value.value.i = models[parameter - kGpOriginalModel];
    }
}

// Family limits are given as floats although GetValue returns those values as integers. Parameters
// 0 to 4 and 24 to 26 leave both limits untouched.
void CMicGroupData::GetRange(int parameter, tFXValue& minimum, tFXValue& maximum) const
{
    if ((parameter >= kGpMidSide && parameter <= kGpOn + 2) || parameter == kGpSumToMono) {
        minimum.value.b = 0;
        maximum.value.b = 1;
    } else if ((parameter >= kGpLevel && parameter < kGpPerspective) ||
               (parameter >= kGpPreDelay && parameter < kGpWetDryPercent)) {
        minimum.value.f = 0.0f;
        maximum.value.f = 127.0f;
    } else if (parameter >= kGpPerspective && parameter < kGpWetDry) {
        minimum.value.f = 0.0f;
        maximum.value.f = 2047.0f;
    } else if (parameter >= kGpWetDry && parameter < kGpPreDelay) {
        minimum.value.f = 0.0f;
        maximum.value.f = 16383.0f;
    } else if (parameter >= kGpOriginalModel && parameter < kGpSumToMono) {
        minimum.value.i = 0;
        maximum.value.i = 9999;
    }
}
