// The conversion of the instrument's float output to the 32-bit integers the audio
// devices take: every sample times a fixed full-scale gain, truncated toward zero.
#pragma once

#include <cstdint>

// Full scale of a float sample of 1.0 at gain 1.0: 13696 below 2^31, so that a sample
// of exactly 1.0 never reaches the top of the range.
constexpr float kConverterFullScale = 2147469952.0f;
// 2^31: products from here on are beyond the 32-bit range.
constexpr float kConverterLimit = 2147483648.0f;

// Four copies of each constant so that the conversion can load them as one packed
// value.
class alignas(16) CSampleConverter
{
public:
    CSampleConverter(); // gain 1.0

    // Gains outside (0, 8] are refused and leave the converter as it was.
    void SetGain(float gain);
    float GetScale() const { return m_scale[0]; }

    // dst[i] = src[i] x scale (a single-precision product) truncated toward zero and
    // held within the 32-bit range: an overshoot gives the largest value of its sign
    // instead of a full-scale spike of the other sign, and a sample that is not a number
    // gives silence. dst may be src
    // (the conversion then runs in place); neither needs any alignment.
    void Convert(const float* src, int32_t* dst, int count) const;

    // One sample by the same rule; the packed loop and its remainder give the same
    // results as this.
    static int32_t ConvertOne(float sample, float scale);

private:
    float m_scale[4];     // gain x full scale
    float m_unitScale[4]; // gain x 2^-28: kept with the record, not used by the conversion
};
