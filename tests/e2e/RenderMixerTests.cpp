// The renderer with a saved mixer: a note of the demo instrument through the strip's
// EQ section and a contour EQ inserted on the strip, given as a mixer block or inside a
// saved chunk. The cut at the note's pitch shows in the output's spectrum; the note
// starts and ends where the plain render's does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/effects/QfxFrame.h"
#include "engine/core/effects/QfxKernels.h"
#include "engine/core/effects/QfxStage.h"
#include "engine/core/dsp/StripEqCoefficients.h"
#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/client/VexaUserInterface.h"
#include "tests/e2e/RenderedWave.h"
#include "tests/tools/ToneCheck.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/Renderer.h"
#include "tools/render/VstHost.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace render_mixer_tests {

namespace {

typedef std::vector<uint8_t> Bytes;

// Power of `hz` over a stretch (Goertzel).
double PowerAt(const std::vector<float>& x, size_t from, size_t n, double hz, double rate)
{
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < from + n && i < x.size(); ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(n * n);
}

// Runs `blocks` blocks of 32 samples of silence through a reverb instance.
void RunSilence(void* reverb, int blocks)
{
    std::vector<float> bus(2 * kBusChannelSlots, 0.0f);
    for (int i = 0; i < blocks; ++i)
        QfxReverbProcess(nullptr, reverb, bus.data(), bus.data(), 32);
}

// A saved mixer whose first strip pair cuts at A3 (220 Hz) in `cutBands` bands of its EQ
// section (15 dB each, the band's deepest cut, half an octave wide) and runs an insert
// beside it: a contour EQ with its low band cut on each strip, or the reverb (default
// patch, input and wet levels at their top) once for the pair. With the reverb,
// `decaySeconds` receives the decay time its patch sets, read off the loop's first stage
// as the reverb's own tests read it.
Bytes MakeMixerBlock(uint32_t insertType = kQfxEqTypeId, double* decaySeconds = nullptr,
                     uint32_t cutBands = 1)
{
    CLumoraManager manager(nullptr);
    EXPECT_TRUE(manager.InitLumoraManager(1, 0, nullptr));
    Bytes block;
    {
        CVexaUserInterface client(kClientPlugin, manager.GetEngine());
        tLumoraEngine* e = manager.GetEngine();
        void* reverb = nullptr;
        for (uint32_t s = 0; s < 2; ++s) {
            tStripRecord& r = e->Strips[s];
            r.dwFlags |= kStripEqOn;
            for (uint32_t b = 0; b < cutBands; ++b) {
                // The frequency slot plays the note twelve above its value: 45 is A3.
                r.bEqBandType[b] = kEqBandPeaking;
                r.EqParams[b].dwValue = kEqGainZero - 150;
                r.EqParams[4 + b].dwValue = 45;
                r.EqParams[8 + b].dwValue = 3;
            }
            if (insertType == kQfxReverbTypeId && s == 1)
                continue; // the pair runs one reverb
            tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, insertType, kStripKindInput, s, 0);
            EXPECT_NE(nullptr, slot);
            if (!slot)
                continue;
            if (insertType == kQfxEqTypeId) {
                auto* params = reinterpret_cast<tEffectParam*>(
                    static_cast<uint8_t*>(EngineCtl::EffectInstance(e, slot)) + kFxParamOffset);
                params[kFxEqLow].bValue = 0;
            } else {
                reverb = EngineCtl::EffectInstance(e, slot);
            }
            EngineCtl::EnableEffect(e, slot, true);
        }
        if (reverb) {
            // The first blocks of a new instance apply its patch; the levels set after
            // them stay. At the top the tail stands well above the 16-bit floor.
            RunSilence(reverb, 4);
            tEffectParam* params = FxParams(static_cast<uint8_t*>(reverb), kQfxReverbLayout);
            params[kFxInputLevel].bValue = 127;
            params[kFxWetLevel].bValue = 127;
            RunSilence(reverb, 64);
            const tQfxStage& loop = QfxStageAt(static_cast<uint8_t*>(reverb), kRvWordStages, 5);
            const double g = std::fabs(loop.lGain[1]) / 32768.0;
            const double d = double((loop.dwWrite - loop.dwRead) & kFxLineMask) / 4.0;
            if (decaySeconds)
                *decaySeconds = 3.0 * d / -std::log10(g) / 44100.0;
        }
        uint32_t size = 0;
        client.GetMixer()->SaveState(nullptr, &size);
        block.assign(size, 0);
        EXPECT_EQ(1, client.GetMixer()->SaveState(block.data(), &size));
        client.Reset(0xFFFF);
        client.StopAudio();
    }
    manager.Shutdown();
    return block;
}

// Where the sound starts (the first sample not zero) and where it has died away (past
// the last sample above -60 dB).
size_t FirstSound(const std::vector<float>& x)
{
    size_t i = 0;
    while (i < x.size() && x[i] == 0.0f)
        ++i;
    return i;
}
size_t LastSound(const std::vector<float>& x)
{
    size_t i = x.size();
    while (i > 0 && std::fabs(x[i - 1]) < 1e-3f)
        --i;
    return i;
}

// Renders the song through the saved mixer `mixerPath` ("" for none) into `outputPath`.
bool RenderThrough(tRenderOptions& options, const std::string& mixerPath, const std::string& outputPath,
                   std::string& error)
{
    options.mixerPath = mixerPath;
    options.outputPath = outputPath;
    tRenderSummary summary;
    return RenderMidiToWav(options, summary, error);
}

constexpr size_t kNoteOff = size_t(1060.0 / 960.0 * 44100.0);

} // namespace

TEST(RenderMixer, StripEqAndContourEqShowInTheSpectrumAndTheNoteKeepsItsPlace)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    tRenderOptions options;
    std::string error;
    ASSERT_TRUE(PrepareHeldNote(dir, options, error)) << error;
    const std::string instrument = options.instrumentPath;

    const Bytes mixer = MakeMixerBlock();
    const std::string mixerFile = dir.File("strip.dsp");
    ASSERT_TRUE(WriteBytesToFile(mixerFile, mixer));

    options.tailSeconds = 0.5;
    ASSERT_TRUE(RenderThrough(options, "", dir.File("plain.wav"), error)) << error;
    ASSERT_TRUE(RenderThrough(options, mixerFile, dir.File("mixed.wav"), error)) << error;

    // The same mixer inside a saved chunk (with the plug-in's identity, as a host saves
    // it) gives the same file.
    uint8_t productInfo[kProductInfoSize] = {};
    {
        CVstHost host;
        ASSERT_TRUE(host.Load(options.pluginPath.c_str(), 44100, 256, error)) << error;
        ASSERT_TRUE(host.GetProductInfo(productInfo));
    }
    Bytes chunk;
    ASSERT_TRUE(BuildInstrumentChunk(instrument.c_str(), productInfo, chunk, error, &mixer)) << error;
    const std::string chunkFile = dir.File("song.chunk");
    ASSERT_TRUE(WriteBytesToFile(chunkFile, chunk));
    tRenderOptions fromChunk = options;
    fromChunk.instrumentPath.clear();
    fromChunk.mixerPath.clear();
    fromChunk.chunkPath = chunkFile;
    fromChunk.outputPath = dir.File("chunk.wav");
    tRenderSummary summary;
    ASSERT_TRUE(RenderMidiToWav(fromChunk, summary, error)) << error;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_TRUE(ReadFileBytes(fromChunk.outputPath) == ReadFileBytes(options.outputPath));

    const std::vector<float> plain = Left16(ReadFileBytes(dir.File("plain.wav")));
    const std::vector<float> mixed = Left16(ReadFileBytes(options.outputPath));
    ASSERT_EQ(plain.size(), mixed.size());
    const size_t on = FirstSound(plain);
    ASSERT_LT(on, plain.size());
    EXPECT_NEAR(double(on), double(FirstSound(mixed)), 64.0);
    // The note sounds to its note-off (tick 1060 at 120 beats a minute) and then dies
    // away as the plain one does: the EQs add no tail.
    EXPECT_GT(LastSound(mixed), kNoteOff);
    EXPECT_LE(LastSound(mixed), LastSound(plain) + 64);

    // Over the held note: the fundamental is cut far more than the octave above it.
    const size_t from = on + 4000, n = 22050;
    const double fundPlain = PowerAt(plain, from, n, 220.0, 44100.0);
    const double fundMixed = PowerAt(mixed, from, n, 220.0, 44100.0);
    const double dropDb = 10.0 * std::log10(fundPlain / std::max(fundMixed, 1e-20));
    EXPECT_GT(fundPlain, 1e-6);
    EXPECT_GT(dropDb, 12.0) << "the strip EQ's cut at 220 Hz";

    // The restored EQs are heard from the note's start: every 100 ms of the note has its
    // fundamental cut; and no sample of the note bends further than the plain render's
    // do (a band stepping in under the note would).
    double leastDrop = 1e9;
    for (size_t at = on; at + 4410 <= kNoteOff; at += 4410) {
        const double drop = 10.0 * std::log10(PowerAt(plain, at, 4410, 220.0, 44100.0) /
                                              std::max(PowerAt(mixed, at, 4410, 220.0, 44100.0), 1e-20));
        EXPECT_GT(drop, 12.0) << "the cut at 220 Hz " << at - on << " samples into the note";
        leastDrop = std::fmin(leastDrop, drop);
    }
    size_t clickAt = 0;
    const double bend = LargestSecondDifference(mixed.data(), on, kNoteOff, &clickAt);
    const double plainBend = LargestSecondDifference(plain.data(), on, kNoteOff, nullptr);
    EXPECT_LT(bend, 1.5 * plainBend) << "a click in the note at " << clickAt;
    printf("cut %.1f dB over the held note, least %.1f dB in 100 ms; second difference %.5f (plain %.5f)\n",
           dropDb, leastDrop, bend, plainBend);
}

// The same note through the strip's EQ cut and the reverb inserted beside it: the cut
// shows in the spectrum while the note is held, the note starts in place and sounds to
// its note-off, and after it a reverb tail follows that falls steadily, without a gap or
// a click, at about the rate the reverb's patch sets, down to silence. The plain render
// has no such tail.
TEST(RenderMixer, StripEqAndReverbShowInTheSpectrumAndTheTail)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    tRenderOptions options;
    std::string error;
    ASSERT_TRUE(PrepareHeldNote(dir, options, error)) << error;
    double setDecay = 0;
    const std::string mixerFile = dir.File("reverb.dsp");
    ASSERT_TRUE(WriteBytesToFile(mixerFile, MakeMixerBlock(kQfxReverbTypeId, &setDecay, 1)));
    ASSERT_GT(setDecay, 0.3);
    const std::string uncutFile = dir.File("uncut.dsp");
    ASSERT_TRUE(WriteBytesToFile(uncutFile, MakeMixerBlock(kQfxReverbTypeId, nullptr, 0)));

    options.tailSeconds = 5.0;
    ASSERT_TRUE(RenderThrough(options, "", dir.File("plain.wav"), error)) << error;
    ASSERT_TRUE(RenderThrough(options, mixerFile, dir.File("reverb.wav"), error)) << error;
    ASSERT_TRUE(RenderThrough(options, uncutFile, dir.File("uncut.wav"), error)) << error;
    const std::vector<float> uncut = Left16(ReadFileBytes(dir.File("uncut.wav")));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    const std::vector<float> plain = Left16(ReadFileBytes(dir.File("plain.wav")));
    const std::vector<float> wet = Left16(ReadFileBytes(dir.File("reverb.wav")));
    ASSERT_EQ(plain.size(), wet.size());

    const size_t on = FirstSound(plain), dryEnd = LastSound(plain);
    ASSERT_LT(on, plain.size());
    ASSERT_GT(dryEnd, kNoteOff);
    EXPECT_NEAR(double(on), double(FirstSound(wet)), 64.0);
    EXPECT_NEAR(double(on), double(FirstSound(uncut)), 64.0);

    // The restored strip EQ is heard from the note's start: in every 100 ms of the held
    // note the fundamental is cut against the same reverb without the cut.
    auto cutAt = [&](size_t from, size_t n) {
        return 10.0 * std::log10(PowerAt(uncut, from, n, 220.0, 44100.0) /
                                 std::max(PowerAt(wet, from, n, 220.0, 44100.0), 1e-20));
    };
    double leastCut = 1e9;
    for (size_t at = on; at + 4410 <= kNoteOff; at += 4410) {
        const double cut = cutAt(at, 4410);
        EXPECT_GT(cut, 12.0) << "the strip EQ's cut at 220 Hz, " << at - on << " samples into the note";
        leastCut = std::fmin(leastCut, cut);
    }
    const size_t held = 22050, heldEnd = 44100;
    const double cutDb = cutAt(held, heldEnd - held);
    EXPECT_GT(cutDb, 12.0) << "the strip EQ's cut at 220 Hz";

    // The note sounds from its start to its note-off: no 10 ms falls 20 dB under the
    // held note's level.
    auto level = [](const std::vector<float>& x, size_t from, size_t to) {
        double acc = 0;
        for (size_t i = from; i < to; ++i)
            acc += double(x[i]) * x[i];
        return 10.0 * std::log10(acc / double(to - from) + 1e-30);
    };
    const double heldDb = level(wet, held, heldEnd);
    for (size_t at = on; at + 441 <= kNoteOff; at += 441)
        ASSERT_GT(level(wet, at, at + 441), heldDb - 20.0) << "a gap in the note at " << at;

    // After the note-off: the plain render is silent once its release is over; the
    // reverb's tail goes on, every quarter second quieter than the one before, down to
    // the 16-bit floor.
    EXPECT_LT(LastAbove(plain.data(), plain.size(), 0.0f), dryEnd + 2205) << "the plain render has a tail";
    const size_t tailEnd = LastAbove(wet.data(), wet.size(), 0.0f);
    ASSERT_LT(tailEnd, wet.size());
    const double startDb = level(wet, dryEnd, dryEnd + 11025);
    EXPECT_GT(startDb, heldDb - 25.0);
    size_t floorAt = dryEnd;
    for (size_t at = dryEnd + 11025; at + 11025 <= wet.size(); at += 11025) {
        const double now = level(wet, at, at + 11025), before = level(wet, at - 11025, at);
        if (before < -85.0)
            break;
        EXPECT_LT(now, before) << "the tail rises at " << at;
        floorAt = at;
    }
    // It falls at the rate the patch sets, smoothly: no 10 ms lies more than 10 dB from
    // the straight line the tail's levels follow, and no sample bends further than the
    // held note's do.
    const double decay = DecayTimeFromEnergy(wet.data() + dryEnd, wet.size() - dryEnd, nullptr) / 44100.0;
    EXPECT_GT(decay, 0.8 * setDecay);
    EXPECT_LT(decay, 1.15 * setDecay);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
    for (size_t at = dryEnd + 11025; at + 441 <= floorAt; at += 441) {
        const double t = double(at), y = level(wet, at, at + 441);
        sx += t;
        sy += y;
        sxx += t * t;
        sxy += t * y;
        m += 1;
    }
    const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx), at0 = (sy - slope * sx) / m;
    double stray = 0;
    for (size_t at = dryEnd + 11025; at + 441 <= floorAt; at += 441)
        stray = std::fmax(stray, std::fabs(level(wet, at, at + 441) - (at0 + slope * double(at))));
    EXPECT_LT(stray, 10.0) << "the tail leaves its line";
    const double heldBend = LargestSecondDifference(wet.data(), held, heldEnd, nullptr);
    size_t clickAt = 0;
    const double tailBend = LargestSecondDifference(wet.data(), kNoteOff, wet.size(), &clickAt);
    EXPECT_LT(tailBend, 1.5 * heldBend) << "a click at " << clickAt;
    // Nor does the note itself, from its start: the reverb's start-up (its patch fade,
    // its glides and the smoothing that follows them) runs while it sounds. The same
    // holds without the cut.
    const double noteBend = LargestSecondDifference(wet.data(), on, kNoteOff, &clickAt);
    EXPECT_LT(noteBend, 1.5 * heldBend) << "a click in the note at " << clickAt;
    const double uncutHeldBend = LargestSecondDifference(uncut.data(), held, heldEnd, nullptr);
    const double uncutBend = LargestSecondDifference(uncut.data(), on, kNoteOff, &clickAt);
    EXPECT_LT(uncutBend, 1.5 * uncutHeldBend) << "a click in the uncut note at " << clickAt;
    // Then silence: the last second is zero.
    EXPECT_LT(tailEnd + 44100, wet.size());
    printf(
        "set decay %.2f s, measured %.2f s; tail start %.1f dB (held %.1f dB), falls %.1f dB/s to the floor at "
        "%.2f s after the note-off, last sound %.2f s after it; strays %.1f dB; cut %.1f dB (least %.1f dB in "
        "100 ms); second difference tail %.5f, note %.5f, held %.5f (uncut: note %.5f, held %.5f)\n",
        setDecay, decay, startDb, heldDb, slope * 44100.0, double(floorAt - kNoteOff) / 44100.0,
        double(tailEnd - kNoteOff) / 44100.0, stray, cutDb, leastCut, tailBend, noteBend, heldBend, uncutBend,
        uncutHeldBend);
}

} // namespace render_mixer_tests
