/*
 * Turns sets of SoundFont generator values into the parameters of a dimension region. The importer
 * fills a set with defaults, writes the zones' generators over it, merges the preset's set into
 * the instrument's and translates the result. Preset values are offsets added to the instrument's,
 * except that ranges are intersected and some generators are left to the instrument alone.
 * Translation expects a merged set, and nothing is kept between calls.
 */
#include "instfile/SoundFontParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "instfile/DimRegion.h"
#include "instfile/UnitConversions.h"

namespace {

// Time cents of the bank to seconds.
double Seconds(int16_t timeCents)
{
    // The conversion takes 16.16 fixed point, and even -32768 still fits in 32 bits once scaled.
    // -12000 gives 2^-10 s, about 1 ms.
    return TimeCentsToSeconds(int32_t(timeCents) * 65536);
}

// Delays and attacks this short count as none.
double StartSeconds(int16_t timeCents)
{
    // The default of -12000 thus becomes exactly 0 instead of about 1 ms.
    return timeCents < -11959 ? 0.0 : Seconds(timeCents);
}

double Clamp(double x, double low, double high)
{
    return x < low ? low : (x > high ? high : x);
}

// Maps tenths of a percent to -64..63: 250 gives 32 and -250 gives 63 - 95 = -32.
int PanFromTenths(int16_t pan)
{
    const double p = pan / 10.0; // percent
    if (p == 0.0)
        return 0;
    if (p >= 50.0)
        return 63;
    if (p > 0.0)
        return int(std::trunc(p / 50.0 * 63.0 + 0.5));
    if (p <= -50.0)
        return -64;
    return 63 - int(std::trunc(64.0 - p / 50.0 * 63.0));
}

// For these generators the merge ignores whatever the preset zone says.
bool KeepsInstrumentValue(int oper)
{
    switch (oper) {
    case kSfStartAddrsOffset:
    case kSfEndAddrsOffset:
    case kSfStartloopAddrsOffset:
    case kSfEndloopAddrsOffset:
    case kSfStartAddrsCoarseOffset:
    case kSfEndAddrsCoarseOffset:
    case kSfStartloopAddrsCoarseOffset:
    case kSfKeynum:
    case kSfVelocity:
    case kSfEndloopAddrsCoarseOffset:
    case kSfSampleModes:
    case kSfExclusiveClass:
    case kSfOverridingRootKey:
        return true;
    default:
        return false;
    }
}

// Low value in the first byte, high in the second: 60 and 127 pack to 0x7F3C.
int16_t Range(int low, int high)
{
    return int16_t(uint16_t(low | high << 8));
}

} // namespace

void SetSoundFontPresetDefaults(tSfGeneratorSet& set)
{
    // Zero is neutral in the merge: it adds nothing, and a range whose high value is 0 sets no
    // limit.
    memset(&set, 0, sizeof(set));
}

void SetSoundFontInstrumentDefaults(tSfGeneratorSet& set)
{
    SetSoundFontPresetDefaults(set);
    set[kSfInitialFilterFc] = 13500;
    for (int oper :
         {kSfDelayModLfo, kSfDelayVibLfo, kSfDelayModEnv, kSfAttackModEnv, kSfHoldModEnv, kSfDecayModEnv,
          kSfReleaseModEnv, kSfDelayVolEnv, kSfAttackVolEnv, kSfHoldVolEnv, kSfDecayVolEnv, kSfReleaseVolEnv})
        set[oper] = -12000;
    set[kSfKeyRange] = Range(0, 127);
    set[kSfVelRange] = Range(0, 127);
    // -1 marks a value as not given; for the root key it later selects the sample's own pitch.
    set[kSfKeynum] = -1;
    set[kSfVelocity] = -1;
    set[kSfOverridingRootKey] = -1;
    set[kSfScaleTuning] = 100;
}

void MergeSoundFontSets(tSfGeneratorSet& i, const tSfGeneratorSet& p)
{
    for (int oper = 0; oper < kSfGeneratorCount; ++oper) {
        if (oper == kSfKeyRange || oper == kSfVelRange) {
            const int low = std::max(i.RangeLow(oper), p.RangeLow(oper));
            // Instrument keys 36-72 under preset keys 60-127 leave 60-72.
            const int high =
                p.RangeHigh(oper) == 0 ? i.RangeHigh(oper) : std::min(i.RangeHigh(oper), p.RangeHigh(oper));
            i[oper] = Range(low, high);
        } else if (!KeepsInstrumentValue(oper)) {
            // Summed as int and then limited, so 30000 + 5000 stops at 32767 instead of wrapping
            // to a negative value.
            const int sum = int(i[oper]) + int(p[oper]);
            i[oper] = int16_t(std::clamp(sum, -32768, 32767));
        }
    }
}

void TranslateSoundFontSet(const tSfGeneratorSet& s, CDimRegion& dr)
{
    tDimParams& p = dr.params;

    // Tenths of a decibel, scaled by 96/144: 120 becomes 8. Negative attenuation counts as 0.
    dr.attenuation = std::max(0.0, s[kSfInitialAttenuation] / 10.0) * 96.0 / 144.0;
    dr.sampleMode = s[kSfSampleModes];
    p.panByte = EncodePan(PanFromTenths(s[kSfPan]));
    dr.fineTune = int16_t(std::clamp(s[kSfCoarseTune] * 100 + s[kSfFineTune], -32768, 32767));
    // Only on or off survives: scales of 50 and 100 both give 0.
    p.pitchTracking = s[kSfScaleTuning] < 1 ? 1 : 0;
    // A root outside 0-127 becomes -1, which tells FixUpRegion to use the wave's note.
    const int root = s[kSfOverridingRootKey];
    dr.unityNote = int16_t(root >= 0 && root <= 127 ? root : -1);

    // Amplitude envelope.
    p.eg1Attack = StartSeconds(s[kSfDelayVolEnv]) + StartSeconds(s[kSfAttackVolEnv]);
    p.eg1Decay1 = Seconds(s[kSfHoldVolEnv]) + Seconds(s[kSfDecayVolEnv]);
    // The sustain is a drop in tenths of a decibel: 120 means -12 dB, and 100 * 2^-2 gives 25
    // percent.
    const double level = Clamp(-s[kSfSustainVolEnv] / 10.0, -100.0, 0.0);
    p.eg1Sustain = 100.0 * std::exp2(level / 6.0);
    p.eg1Release = Seconds(s[kSfReleaseVolEnv]) / 2.0;
    if (p.eg1Sustain < 0.1) {
        // A sustain the ear cannot tell from silence: a second decay stage does the fade.
        p.eg1Hold = false;
        p.eg1Sustain = 25.0;
        // Must precede the shortening of the first decay, whose full length it needs: 6 s gives a
        // second stage of 21 s and a first of about 1 s.
        p.eg1Decay2 = std::min(p.eg1Decay1 * 3.5, 60.0);
        p.eg1Decay1 *= 0.16666625;
    } else if (p.eg1Sustain < 100.0) {
        p.eg1Decay1 *= 0.4;
    }

    // Filter envelope.
    p.eg2Attack = StartSeconds(s[kSfDelayModEnv]) + StartSeconds(s[kSfAttackModEnv]);
    p.eg2Decay1 = Seconds(s[kSfHoldModEnv]) + Seconds(s[kSfDecayModEnv]);
    // Kept apart from p.eg2Sustain, which is rewritten below for the filter, because the pitch
    // envelope needs the plain percentage.
    const double sustain2 = Clamp(100.0 - s[kSfSustainModEnv] / 10.0, 0.0, 100.0);
    p.eg2Sustain = sustain2;
    p.eg2Release = Seconds(s[kSfReleaseModEnv]);

    // Vibrato.
    p.lfo3Frequency = Clamp(PitchCentsToHertz(int32_t(s[kSfFreqVibLfo]) * 65536), 0.1, 10.0);
    p.lfo3InternalDepth = s[kSfVibLfoToPitch];
    p.lfo3ExternalDepth = 50;
    p.lfo3ControlSource = s[kSfVibLfoToPitch] > 0 ? 3 : 1;

    // Read as unsigned, so a negative offset turns into a large one and ends at the limit of 2000.
    p.sampleStart = std::min<uint32_t>(uint16_t(s[kSfStartAddrsOffset]), 2000);

    // Filter.
    const double cutoffHz = PitchCentsToHertz(int32_t(s[kSfInitialFilterFc]) * 65536);
    const double q = s[kSfInitialFilterQ] / 10.0;
    const double depth = s[kSfModEnvToFilterFc];
    p.eg2PreAttack = Clamp(100.0 - depth / 4800.0 * 100.0, 0.0, 100.0);
    // A sustain of 60 with a depth of 2400 gives 100 - 20 = 80.
    p.eg2Sustain = Clamp(100.0 - ((100.0 - sustain2) * depth / 100.0 / 4800.0) * 100.0, 0.0, 100.0);
    const double peak = cutoffHz * std::exp2(depth / 1200.0);
    if (peak < 10000.0 || depth > 0.0) {
        p.filterEnabled = true;
        p.filterType = 0; // low-pass
        const double v = Clamp(std::log2(peak / 10000.0), -4.0, 0.0);
        // 32 steps per octave below 10 kHz: a peak of 2500 Hz is two octaves down and gives 64.
        p.cutoff = std::clamp(128 - int(std::trunc(-32.0 * v)), 1, 127);
        if (q > 0.0)
            p.resonance = q < 24.0 ? int(std::trunc(q / 24.0 * 127.0)) : 127;
    }

    // Pitch envelope, scaled by the filter envelope's own sustain.
    const double pitch = Clamp(s[kSfModEnvToPitch] * sustain2 / 100.0, -1200.0, 1200.0);
    if (pitch != 0.0) {
        // Takes over the filter envelope's attack, which must be set by now.
        p.eg3Attack = p.eg2Attack;
        dr.fineTune = int16_t(std::trunc(pitch));
        p.eg3Depth = -int(std::trunc(pitch));
    }
}
