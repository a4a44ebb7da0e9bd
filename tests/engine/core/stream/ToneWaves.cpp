#include "tests/engine/core/stream/ToneWaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "instfile/DimParams.h"
#include "tests/tools/ToneCheck.h"

double ToneSample(uint16_t bits, uint32_t c, uint32_t i)
{
    const double full = bits == 24 ? 8388607.0 : 32767.0;
    const double x = kToneLevel * std::sin(2.0 * 3.14159265358979323846 * kToneCycles[c & 1] * double(i));
    return double(std::lround(x * full)) / full;
}

namespace {

constexpr uint32_t kPackedBlock = 64;

void PutS16(std::vector<uint8_t>& out, int32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutS24(std::vector<uint8_t>& out, int32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
}

// The stored integer of channel c at frame i; the sine goes on before frame 0, so the
// headers of the first block have a history to start from.
int32_t ToneInt(uint16_t bits, uint32_t c, int64_t i)
{
    const double full = bits == 24 ? 8388607.0 : 32767.0;
    const double x = kToneLevel * std::sin(2.0 * 3.14159265358979323846 * kToneCycles[c & 1] * double(i));
    return int32_t(std::lround(x * full));
}

// One channel's frame of the block that starts at frame `at`: raw samples (types 0 and
// 2), or a predictor header and residuals (type 1: value and difference with 8-bit
// residuals; type 3: four 24-bit values with 16-bit residuals, third differences).
void PackFrame(std::vector<uint8_t>& out, uint8_t type, uint16_t bits, uint32_t c, uint32_t at)
{
    auto y = [&](int64_t i) { return int64_t(ToneInt(bits, c, i)); };
    const int64_t a0 = at;
    switch (type) {
    case 0:
        for (uint32_t i = 0; i < kPackedBlock; ++i)
            PutS16(out, int32_t(y(a0 + i)));
        break;
    case 2:
        for (uint32_t i = 0; i < kPackedBlock; ++i)
            PutS24(out, int32_t(y(a0 + i)));
        break;
    case 1: {
        // V_i = V_(i-1) - D_i, D_i = D_(i-1) - r_i.
        int64_t d = y(a0 - 2) - y(a0 - 1);
        PutS16(out, int32_t(y(a0 - 1)));
        PutS16(out, int32_t(d));
        for (uint32_t i = 0; i < kPackedBlock; ++i) {
            const int64_t di = y(a0 + i - 1) - y(a0 + i);
            out.push_back(uint8_t(int8_t(d - di)));
            d = di;
        }
        break;
    }
    case 3: {
        // C_i = E - B_i with E the sample two back, B_i = B - A_i, A_i = A - r_i.
        auto b = [&](int64_t i) { return y(i - 2) - y(i); };
        int64_t aPrev = b(a0 - 1) - b(a0);
        PutS24(out, int32_t(y(a0 - 1)));
        PutS24(out, int32_t(y(a0 - 2)));
        PutS24(out, int32_t(b(a0 - 1)));
        PutS24(out, int32_t(aPrev));
        for (uint32_t i = 0; i < kPackedBlock; ++i) {
            const int64_t ai = b(a0 + i - 1) - b(a0 + i);
            PutS16(out, int32_t(aPrev - ai));
            aPrev = ai;
        }
        break;
    }
    }
}

// A packed wave of whole blocks: the two kinds of frame of its format in turn.
tStoredWave PackedToneWave(const tToneWave& w)
{
    tStoredWave t;
    t.bits = w.bits;
    t.channels = w.channels;
    t.file = w.file;
    const uint32_t blocks = w.frames / kPackedBlock;
    const uint8_t types[2] = {uint8_t(w.bits == 24 ? 2 : 0), uint8_t(w.bits == 24 ? 3 : 1)};
    for (uint32_t c = 0; c < w.channels; ++c)
        t.data.push_back(types[0]);
    for (uint32_t blk = 0; blk < blocks; ++blk) {
        for (uint32_t c = 0; c < w.channels; ++c)
            PackFrame(t.data, types[blk & 1], w.bits, c, blk * kPackedBlock);
        if (blk + 1 < blocks)
            for (uint32_t c = 0; c < w.channels; ++c)
                t.data.push_back(types[(blk + 1) & 1]);
    }
    t.lxav.assign(88, 0);
    auto put = [&](uint32_t at, uint32_t v) { memcpy(&t.lxav[at], &v, 4); };
    put(0, 1);
    put(8, kPackedBlock);
    put(12, blocks * w.channels);
    put(w.channels == 2 ? 84 : 64, 0);
    return t;
}

} // namespace

tStoredWave ToneWave(const tToneWave& w)
{
    if (w.packed)
        return PackedToneWave(w);
    tStoredWave t;
    t.bits = w.bits;
    t.channels = w.channels;
    t.file = w.file;
    const uint32_t bytes = w.bits / 8;
    t.data.resize(size_t(w.frames) * w.channels * bytes);
    uint8_t* p = t.data.data();
    for (uint32_t i = 0; i < w.frames; ++i)
        for (uint32_t c = 0; c < w.channels; ++c) {
            const double full = w.bits == 24 ? 8388607.0 : 32767.0;
            const int32_t v = int32_t(std::lround(ToneSample(w.bits, c, i) * full));
            memcpy(p, &v, bytes); // little-endian: the low bytes first
            p += bytes;
        }
    return t;
}

std::vector<uint8_t> FlatEnvelopeParams(double attackSeconds)
{
    tDimParams params;
    params.eg1Attack = attackSeconds;
    params.eg1Sustain = 100;
    params.eg1Decay2 = 61;
    params.eg1Release = 0.01;
    params.filterEnabled = false;
    params.velocityScaling = 20;
    DimRegionParams record;
    PackDimParams(params, record);
    std::vector<uint8_t> bytes(sizeof(record));
    memcpy(bytes.data(), &record, sizeof(record));
    return bytes;
}

double tToneCase::Ratio() const
{
    return std::pow(2.0, (int(key) - kToneRootKey) / 12.0);
}

std::string tToneCase::Describe() const
{
    return std::string(name) + " (" + std::to_string(wave.bits) + "-bit, " +
           (wave.channels == 2 ? "stereo" : "mono") + ", " + std::to_string(wave.frames) + " frames)";
}

const std::vector<tToneCase>& OneShotToneCases()
{
    static const std::vector<tToneCase> cases = {
        {"below the head", {16, 1, 13230}, ELoop::None, 0x00030000, 60},
        {"in the head with room to spare", {16, 1, 22050}, ELoop::None, 0x00030000, 60},
        {"longer than the overlap, inside the head", {16, 1, 31752}, ELoop::None, 0x00030000, 60},
        {"just past the head", {16, 1, 44100}, ELoop::None, 0x00030000, 60},
        {"several rings", {16, 1, 44100 * 4}, ELoop::None, 0x00030000, 60},
        {"24-bit below the head", {24, 1, 13230}, ELoop::None, 0x00030000, 60},
        {"24-bit past the head", {24, 1, 22050}, ELoop::None, 0x00030000, 60},
        {"24-bit several rings", {24, 1, 44100 * 3}, ELoop::None, 0x00030000, 60},
        {"stereo", {16, 2, 44100 * 2}, ELoop::None, 0x00030000, 60},
        {"24-bit stereo", {24, 2, 44100 * 2}, ELoop::None, 0x00030000, 60},
        {"extension file", {16, 1, 44100 * 2, 1}, ELoop::None, 0x00030000, 60},
        {"format 2", {16, 1, 44100 * 2}, ELoop::None, 0x00020000, 60},
        {"transposed", {16, 1, 44100 * 3}, ELoop::None, 0x00030000, 67},
        {"24-bit transposed", {24, 1, 44100 * 2}, ELoop::None, 0x00030000, 67},
        {"packed", {16, 1, 256 * 690, 0, true}, ELoop::None, 0x00030000, 60},
        {"packed 24-bit stereo", {24, 2, 256 * 345, 0, true}, ELoop::None, 0x00030000, 60},
        // Octaves up a block reads far ahead: past the head's last part unless the
        // stream starts again early enough.
        {"three octaves up", {16, 1, 44100 * 4}, ELoop::None, 0x00030000, 96},
        {"packed three octaves up", {16, 1, 64 * 2760, 0, true}, ELoop::None, 0x00030000, 96},
    };
    return cases;
}

const std::vector<tToneCase>& LoopedToneCases()
{
    static const std::vector<tToneCase> cases = {
        {"loop in the head", {16, 1, kToneLoopUnit * 40}, ELoop::InHead, 0x00030000, 60},
        {"short loop kept in the ring", {16, 1, kToneLoopUnit * 40}, ELoop::Short, 0x00030000, 60},
        {"loop streamed from the file", {16, 1, kToneLoopUnit * 40}, ELoop::FromFile, 0x00030000, 60},
        {"24-bit short loop", {24, 1, kToneLoopUnit * 30}, ELoop::Short, 0x00030000, 60},
        {"24-bit loop from the file", {24, 1, kToneLoopUnit * 30}, ELoop::FromFile, 0x00030000, 60},
        {"stereo short loop", {16, 2, kToneLoopUnit * 40}, ELoop::Short, 0x00030000, 60},
        {"stereo loop from the file", {16, 2, kToneLoopUnit * 40}, ELoop::FromFile, 0x00030000, 60},
        {"packed loop from the file", {16, 1, 256 * 350, 0, true}, ELoop::FromFile, 0x00030000, 60},
        {"packed 24-bit short loop", {24, 1, 256 * 260, 0, true}, ELoop::Short, 0x00030000, 60},
    };
    return cases;
}

std::vector<tToneCase> StreamingToneCases()
{
    static const char* const names[] = {"several rings",
                                        "24-bit several rings",
                                        "stereo",
                                        "24-bit stereo",
                                        "extension file",
                                        "packed 24-bit stereo",
                                        "three octaves up",
                                        "short loop kept in the ring",
                                        "24-bit loop from the file",
                                        "stereo loop from the file"};
    std::vector<tToneCase> cases;
    for (const auto* list : {&OneShotToneCases(), &LoopedToneCases()})
        for (const tToneCase& c : *list)
            for (const char* name : names)
                if (std::string(c.name) == name)
                    cases.push_back(c);
    return cases;
}

bool ToneLoop(ELoop kind, uint16_t bits, uint32_t frames, uint32_t& start, uint32_t& length)
{
    // Sample heads hold 64 KB of memory samples: 32,768 16-bit or 16,384 float samples.
    // Loops of fewer samples than a quarter of the 128 KB ring are kept in the ring.
    const uint32_t head = bits == 24 ? 16384 : 32768;
    const uint32_t shortest = bits == 24 ? 16384 : 32768;
    switch (kind) {
    case ELoop::None:
        return false;
    case ELoop::InHead:
        start = 2 * kToneLoopUnit;
        length = kToneLoopUnit;
        break;
    case ELoop::Short:
        start = (head / kToneLoopUnit + 2) * kToneLoopUnit;
        length = kToneLoopUnit;
        break;
    case ELoop::FromFile:
        start = (head / kToneLoopUnit + 1) * kToneLoopUnit;
        length = (shortest / kToneLoopUnit + 2) * kToneLoopUnit;
        break;
    }
    return uint64_t(start) + length <= frames;
}

tTestFile TonePlan(const tToneWave& w, ELoop loop, uint32_t version)
{
    tTestFile plan;
    plan.version = version;
    plan.waves = {ToneWave(w)};
    if (w.file)
        plan.extensions = {"Tone.vx01"};
    tTestRegion& r = plan.instruments[0].regions[0];
    r.params = FlatEnvelopeParams();
    if (w.channels == 2) {
        // The sample-channel dimension: one voice per channel of the wave.
        r.types[0] = 0x80;
        r.bits[0] = 1;
        r.waves = {0, 0};
    }
    uint32_t start = 0, length = 0;
    if (ToneLoop(loop, w.bits, w.frames, start, length)) {
        r.loopCount = 1;
        r.loopStart = start;
        r.loopLength = length;
    }
    return plan;
}

void CheckToneNote(const std::vector<float>& y, size_t start, size_t release, uint32_t c, uint32_t frames,
                   double ratio, const std::string& what, size_t settle)
{
    SCOPED_TRACE(what);
    const bool loops = release != 0;
    const size_t first = FirstAbove(y.data(), y.size(), 1e-4f);
    ASSERT_LT(first, y.size()) << "the note made no sound";
    EXPECT_LT(first, start + kNoteOnGrid) << "the note began late";
    EXPECT_GE(first, start) << "the note began early";
    const size_t last = LastAbove(y.data(), y.size(), 1e-4f);
    const size_t from = start + settle;
    // The note's true speed, which the engine's tuning steps may move by a fraction of a
    // cent: from the sine that fits the note.
    const size_t until = loops ? std::min(last, release) : last - 16;
    ASSERT_GT(until, from + 1000);
    const tToneFit fit = FitTone(y.data(), from, until, kToneCycles[c] * ratio);
    ratio = fit.cyclesPerSample / kToneCycles[c];
    size_t to;
    if (!loops) {
        // The wave's last sample, read through the kernel's delay.
        const double end = double(start) + (double(frames) - 1 - kKernelDelaySamples) / ratio;
        EXPECT_NEAR(end, double(last), 8.0) << "the note ends " << (end - double(last)) << " samples early";
        to = size_t(std::min(end, double(last))) - 8;
    } else {
        EXPECT_GT(last, release) << "the looped note fell silent " << (release - last)
                                 << " samples before its note-off";
        to = std::min(last, release);
    }
    // The note follows one sine: the interpolation moves it by up to a fifth of a sample
    // as the note drifts against the sample grid (by the tuning steps, or transposed),
    // and a transposed note's gain ripples a little with that drift.
    const bool transposed = std::fabs(ratio - 1.0) >= 1e-3;
    const double tolerance = fit.amplitude * (0.005 + 2 * 3.14159265358979323846 * fit.cyclesPerSample * 0.2);
    const std::string why = CheckSteadyTone(y.data(), from, to, fit.cyclesPerSample, tolerance,
                                            (transposed ? 0.03 : 0.002) * fit.amplitude);
    EXPECT_EQ("", why);
    if (!transposed) {
        // The phase of the wave at that point, as the note began with the wave.
        const double expected =
            2 * 3.14159265358979323846 *
            (kToneCycles[c] * kKernelDelaySamples + fit.cyclesPerSample * double(from - start));
        const double d = std::remainder(fit.phase - expected, 2 * 3.14159265358979323846);
        EXPECT_NEAR(0.0, d, 0.05) << "the note is out of phase with its wave";
    } else {
        // Nothing in the spectrum but the one partial at the note's pitch.
        const size_t count = 16384;
        ASSERT_GT(to, from + count);
        for (size_t at = from; at + count <= to; at += count / 2) {
            const tSpectrumCheck s = CheckSpectrum(y.data(), at, count);
            EXPECT_NEAR(kToneCycles[c] * ratio, s.peakCyclesPerSample, 2.0 / count) << "at " << at;
            EXPECT_LT(s.worstOtherDb, -60.0) << "a component at " << s.worstOtherCyclesPerSample * kToneRate
                                             << " Hz in the stretch from " << at;
        }
    }
}
