// MIDI rules heard through the engine: an instrument written inline (a looped sine),
// opened and played with a mono rule with portamento. The second key of a legato pair
// starts no new note: the one voice glides from the first key's pitch to the second's
// over the glide time, its level never restarting, and gliding back when the second key
// is let go. The pitch track is measured from the rendered output, period by period.
#include "tests/engine/core/InlineInstrumentFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/base/EngineControlRules.h"
#include "engine/core/midi/RuleLayouts.h"
#include "tests/tools/ToneCheck.h"

namespace {

using CRuleRenderTest = CInlineInstrumentTest;

// The sample positions of the rising zero crossings, each placed between its two
// samples.
std::vector<double> RisingCrossings(const std::vector<float>& y, size_t from, size_t to)
{
    std::vector<double> at;
    for (size_t i = from + 1; i < to; ++i)
        if (y[i - 1] < 0.0f && y[i] >= 0.0f)
            at.push_back(double(i - 1) + double(y[i - 1]) / double(y[i - 1] - y[i]));
    return at;
}

} // namespace

TEST_F(CRuleRenderTest, PortamentoGlidesTheSoundingNoteWithoutANewAttack)
{
    constexpr double kHz = 441.0; // 100 samples a period at key 60
    ASSERT_NE(nullptr,
              Play(CTestInstrument().Sine(kHz, 4400).Loop(0, 4400).Unity(60).Release(0.05), "Glide.vxi"));
    // Mono mode with portamento: a fixed glide time of 40, linear.
    std::vector<uint8_t> mono(MonoRule::kBytes, 0);
    mono[MonoRule::kKeyHigh] = 127;
    mono[MonoRule::kPreviousKey] = mono[MonoRule::kOriginKey] = 0xFF;
    WriteU16(mono.data(), MonoRule::kFlags, 0x2);
    WriteU16(mono.data(), ExpressionParams::kAt + ExpressionParams::kFixedTime, 40);
    WriteU32(mono.data(), ExpressionParams::kAt + ExpressionParams::kGlideShape, 1);
    ASSERT_EQ(1u, EngineCtl::AddRule(e, e->pFirstInstrument, kRuleMono, mono.data(), uint32_t(mono.size())));

    std::vector<float> y;
    Note(60, 127);
    Render(40, y);
    ASSERT_EQ(1u, Sounding().size());
    const size_t glideFrom = y.size();
    Note(67, 127); // legato: glides
    Render(120, y);
    EXPECT_EQ(1u, Sounding().size()) << "the legato note started a voice of its own";
    const size_t backFrom = y.size();
    Off(67); // glides back to the key still held
    Render(120, y);
    EXPECT_EQ(1u, Sounding().size());

    // Period by period: the frequency from each pair of rising crossings.
    const std::vector<double> at = RisingCrossings(y, FirstAbove(y.data(), y.size(), 0.0f) + 8, y.size());
    ASSERT_GT(at.size(), 100u);
    const double up = kHz * std::pow(2.0, 7.0 / 12.0);
    // The glide: 40 of 127 over seven semitones is 150 blocks of 32 samples.
    constexpr double kGlideSamples = 150.0 * 32.0;
    double reached = -1, left = -1, back = -1;
    for (size_t i = 1; i < at.size(); ++i) {
        const double mid = 0.5 * (at[i] + at[i - 1]);
        const double hz = 44100.0 / (at[i] - at[i - 1]);
        if (mid < double(glideFrom) - 100) {
            ASSERT_NEAR(kHz, hz, 0.5) << "before the glide, at " << mid;
        } else if (mid < double(backFrom)) {
            // Rising from the first pitch to the second, never beyond it.
            ASSERT_GT(hz, kHz - 0.5) << mid;
            ASSERT_LT(hz, up + 0.5) << mid;
            if (left < 0 && hz > kHz + 2)
                left = mid;
            if (reached < 0 && hz > up - 0.5)
                reached = mid;
        } else {
            ASSERT_GT(hz, kHz - 0.5) << mid;
            ASSERT_LT(hz, up + 0.5) << mid;
            if (back < 0 && hz < kHz + 0.5)
                back = mid;
        }
    }
    ASSERT_GT(left, 0.0) << "the pitch never left the first key";
    ASSERT_GT(reached, 0.0) << "the pitch never reached the second key";
    EXPECT_NEAR(double(glideFrom), left, 300.0);
    EXPECT_NEAR(kGlideSamples, reached - double(glideFrom), 400.0);
    ASSERT_GT(back, 0.0) << "the pitch never came back";
    EXPECT_GT(back - double(backFrom), 1000.0) << "it jumped back instead of gliding";

    // No new attack, no drop-out: the level of each period stays that of the held note.
    float level = 0.0f;
    for (size_t i = glideFrom - 400; i < glideFrom; ++i)
        level = std::max(level, std::fabs(y[i]));
    ASSERT_GT(level, 0.01f);
    for (size_t i = 1; i + 1 < at.size(); ++i) {
        if (at[i] < double(glideFrom) - 400)
            continue;
        float peak = 0.0f;
        for (size_t s = size_t(at[i]); s < size_t(at[i + 1]); ++s)
            peak = std::max(peak, std::fabs(y[s]));
        ASSERT_NEAR(level, peak, 0.05f * level) << "the level moved at " << at[i];
    }
}
