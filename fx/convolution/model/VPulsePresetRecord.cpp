#include "fx/convolution/model/VPulsePresetRecord.h"

#include <cstring>

void PutRecordText(uint16_t (&field)[kVpTextUnits], const std::string& text)
{
    // A text longer than the field is cut at 259 characters so that the field always
    // ends with its terminator.
    memset(field, 0, sizeof field);
    const size_t n = text.size() < size_t(kVpTextUnits - 1) ? text.size() : size_t(kVpTextUnits - 1);
    for (size_t i = 0; i < n; ++i)
        field[i] = uint16_t(int16_t(int8_t(text[i])));
}

std::string GetRecordText(const uint16_t (&field)[kVpTextUnits])
{
    std::string text;
    for (int i = 0; i < kVpTextUnits - 1 && field[i] != 0; ++i)
        text += char(field[i] & 0xFF);
    return text;
}
