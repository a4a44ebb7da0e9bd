// Edits made in the instrument model of a loaded instrument reach the engine's records
// and the next note plays them: a wave's tuning moves the pitch and the length of the
// whole note, a new loop is the span the held note repeats. The records of another
// loaded instrument stay as they were.
#include "tests/engine/core/InlineInstrumentFixture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/load/FileHandler.h"
#include "engine/core/load/WaveRelink.h"
#include "engine/core/note/VoiceStartSteps.h"
#include "engine/core/base/DimRegionParams.h"
#include "engine/core/stream/StreamAccess.h"
#include "instfile/InstrFile.h"
#include "tests/engine/core/TestInstrumentFiles.h"
#include "tests/tools/ToneCheck.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace model_push_tests {

namespace {

constexpr double kTwoPi = 6.283185307179586;

class CModelPushTest : public CInlineInstrumentTest
{
protected:
    // Opens the builder's file on channel 0, a second instrument beside it, and reads the
    // first file into `model` with every dimension region linked to its engine record.
    void Load(const CTestInstrument& builder)
    {
        ins = Play(builder, "Edited.vxi");
        ASSERT_NE(nullptr, ins);
        const std::vector<uint8_t> other =
            CTestInstrument().Name("Other").Sine(882.0, 4410).Loop(0, 4410).Build();
        ASSERT_EQ(kCommandDone, OpenInstrument(Write("Other.vxi", other), -1, 1, 0));
        otherIns = ins->pNext;
        ASSERT_NE(nullptr, otherIns);
        otherBefore = Snapshot(otherIns);
        model = std::make_unique<CInstrFile>();
        ASSERT_EQ(1, model->Read(dir.File("Edited.vxi").c_str(), nullptr, nullptr));
        CInstrument* edited = model->GetInstrument(0);
        for (int r = 0; r < edited->GetRegionCount(); ++r) {
            CInstrRegion* region = edited->GetRegion(r);
            tRegionRecord* record = ins->pKeyRegions[region->GetKeyLow()];
            ASSERT_NE(nullptr, record);
            for (int d = 0; d < region->GetDimRegionCount(); ++d) {
                region->GetDimRegion(d)->engineRegion = record;
                region->GetDimRegion(d)->engineRecord = record->Slots[d].pUser;
            }
        }
    }

    // The parameter blocks and loops of every dimension region of an instrument.
    static std::vector<uint8_t> Snapshot(const tInstrumentRecord* record)
    {
        std::vector<uint8_t> bytes;
        for (const tRegionRecord* region : record->pKeyRegions) {
            if (!region)
                continue;
            for (uint32_t d = 0; d < region->dwDimRegionCount; ++d) {
                const tParamBlock* block = region->Slots[d].pUser->pParams;
                const auto* p = reinterpret_cast<const uint8_t*>(block);
                bytes.insert(bytes.end(), p, p + sizeof(*block));
                for (uint32_t l = 0; l < block->dwLoopCount; ++l) {
                    const auto* q = reinterpret_cast<const uint8_t*>(&block->pLoops[l]);
                    bytes.insert(bytes.end(), q, q + sizeof(tLoopRecord));
                }
            }
        }
        return bytes;
    }

    // Renders `ticks` ticks, running the refill visits a streamed voice asks for.
    std::vector<float> RenderStreamed(int ticks)
    {
        e->wEngineFlags |= kEngineFlagStreamVisits;
        std::vector<float> out;
        for (int t = 0; t < ticks; ++t) {
            Render(1, out);
            if (e->dwStateFlags & kStateNeedStreamData)
                CStreamAccess(e).ServiceStreams();
        }
        return out;
    }

    CInstrWave* Wave() { return model->GetWave(0); }

    std::unique_ptr<CInstrFile> model;
    tInstrumentRecord* ins = nullptr;
    tInstrumentRecord* otherIns = nullptr;
    std::vector<uint8_t> otherBefore;
};

} // namespace

// The wave is retuned (unity note and cents) and the tuning applied to the regions that
// play it: the next note at key 60 sounds at the new pitch from its first sample to its
// last, and lasts as long as the wave at that speed.
TEST_F(CModelPushTest, ARetunedWavePlaysAtItsNewPitchOverTheWholeNote)
{
    constexpr double kHz = 441.0;
    constexpr uint32_t kFrames = 17640;
    ASSERT_NO_FATAL_FAILURE(Load(CTestInstrument().Name("Edited").Sine(kHz, kFrames).Unity(60)));
    const struct
    {
        int note, cents;
        double semitones; // key 60 above the pushed tuning
    } cases[] = {
        {48, 30, 12.0 - 0.30}, // a sharp wave is played flat by its cents
        {48, 70, 11.0 + 0.30}, // over half a semitone: the next note, played sharp
        {60, 0, 0.0},          // back to the wave's own pitch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("unity " + std::to_string(c.note) + " cents " + std::to_string(c.cents));
        Wave()->SetTuning(c.note, c.cents);
        model->ApplyWaveTuning(Wave(), 3);
        const double ratio = std::pow(2.0, c.semitones / 12.0);
        const double cycles = kHz * ratio / CTestInstrument::kSampleRate;
        Note(60, 127);
        const std::vector<float> y = Render(160);
        EXPECT_TRUE(Sounding().empty()) << "the voice outlived its wave";
        const size_t first = FirstAbove(y.data(), y.size(), 0.0f);
        const size_t last = LastAbove(y.data(), y.size(), 0.0f);
        ASSERT_LT(first, 32u) << "the note began late";
        EXPECT_NEAR(double(kFrames) / ratio, double(last + 1 - first), 4.0);
        const tToneFit fit = FitTone(y.data(), first + 8, last - 8, cycles);
        // The engine's pitch is within a fraction of a cent; 30 cents is 1.7 %.
        EXPECT_NEAR(cycles, fit.cyclesPerSample, cycles * 1e-3);
        EXPECT_GT(fit.amplitude, 0.01);
        EXPECT_EQ("", CheckSteadyTone(y.data(), first + 8, last - 8, fit.cyclesPerSample,
                                      fit.amplitude * (0.005 + kTwoPi * cycles * 0.2), 0.03 * fit.amplitude));
        Off(60);
        Render(40);
    }
    EXPECT_EQ(otherBefore, Snapshot(otherIns)) << "another instrument's records changed";
}

// A wave longer than the sample head: 36000 frames of a sine of 441 Hz, then 6000 of
// 882 Hz and 6000 of 1323 Hz (whole periods each), looped whole. The loop is moved to the
// last 12000 frames (by the wave's loop, and by repairing a region loop that runs past
// the wave's end): the held note plays the wave once and then only those two tones in
// turn, each for its whole span, where the old loop would go back to 441 Hz.
TEST_F(CModelPushTest, AMovedLoopIsTheSpanTheHeldNoteRepeats)
{
    constexpr uint32_t kSpan = 6000, kLow = 36000, kFrames = kLow + 2 * kSpan;
    const auto hzAt = [](uint32_t frame) {
        return frame < kLow ? 441.0 : frame < kLow + kSpan ? 882.0 : 1323.0;
    };
    std::vector<int16_t> samples(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i)
        samples[i] =
            int16_t(std::lround(16000.0 * std::sin(kTwoPi * hzAt(i) * i / CTestInstrument::kSampleRate)));
    const WaveLoop moved = {0, kLow, 2 * kSpan};
    for (const bool repair : {false, true}) {
        SCOPED_TRACE(repair ? "a region loop past the wave's end repaired" : "the wave's loop applied");
        ASSERT_NO_FATAL_FAILURE(
            Load(CTestInstrument().Name("Edited").Samples(samples).Loop(0, kFrames).Release(0.05)));
        Wave()->SetLoops({moved});
        CDimRegion* dr = model->GetInstrument(0)->GetRegion(0)->GetDimRegion(0);
        if (repair) {
            dr->SetLoop(kLow, kFrames, 0); // ends past the wave
            EXPECT_TRUE(model->FixLoopsForWave(0));
        } else {
            model->ApplyWaveTuning(Wave(), 4);
        }
        const tParamBlock* block = static_cast<tDimRegionRecord*>(dr->engineRecord)->pParams;
        ASSERT_EQ(1u, block->dwLoopCount);
        EXPECT_EQ(kLow, block->pLoops[0].dwStart);
        EXPECT_EQ(2 * kSpan, block->pLoops[0].dwLength);

        Note(60, 127);
        const std::vector<float> y = RenderStreamed(700); // the wave, then 3.4 rounds of the loop
        ASSERT_EQ(1u, Sounding().size()) << "a looped note stopped while its key is down";
        const size_t first = FirstAbove(y.data(), y.size(), 0.0f);
        ASSERT_LT(first, 32u) << "the note began late";
        // Every span of one tone, from the note's start to the end of the render.
        for (size_t from = 0, frame = 0; first + from + 64 < y.size();) {
            const double hz = hzAt(uint32_t(frame));
            const size_t length = frame < kLow ? kLow : kSpan;
            const size_t to = std::min(y.size(), first + from + length) - 32;
            SCOPED_TRACE("the " + std::to_string(int(hz)) + " Hz span from sample " + std::to_string(from));
            const double cycles = hz / CTestInstrument::kSampleRate;
            const tToneFit fit = FitTone(y.data(), first + from + 32, to, cycles);
            EXPECT_NEAR(cycles, fit.cyclesPerSample, cycles * 1e-3);
            EXPECT_GT(fit.amplitude, 0.1);
            EXPECT_EQ("",
                      CheckSteadyTone(y.data(), first + from + 32, to, fit.cyclesPerSample,
                                      fit.amplitude * (0.005 + kTwoPi * cycles * 0.2), 0.01 * fit.amplitude));
            from += length;
            frame += length;
            if (frame >= kFrames)
                frame = kLow;
        }
        Off(60);
        Render(60);
        EXPECT_TRUE(Sounding().empty());
        EXPECT_EQ(otherBefore, Snapshot(otherIns)) << "another instrument's records changed";
        CFileHandler::UnloadAll(e, 4);
    }
}

// A parameter edit pushed into a loaded instrument goes in through the bounds the engine
// puts on the same values when it loads them: a release time and an LFO rate far past the
// longest are the longest, so the note keeps sounding after its key is let go, where
// the raw time overflows the envelope's arithmetic into a release that cuts it off.
TEST_F(CModelPushTest, PushedTimesAndLfoRatesAreBoundedAsAtLoad)
{
    InstallWaveRelinkHandler();
    ASSERT_NO_FATAL_FAILURE(
        Load(CTestInstrument().Name("Edited").Sine(441.0, 4410).Loop(0, 4410).Release(0.05)));
    CDimRegion* dr = model->GetInstrument(0)->GetRegion(0)->GetDimRegion(0);
    dr->params.eg1Release = 1e6; // seconds
    dr->params.lfo1Frequency = 1e9;
    dr->PushToEngine(); // false: the short loop, unrolled into the sample head, stays as it is
    const CDimRegionParams pushed(static_cast<const tDimRegionRecord*>(dr->engineRecord));
    const int32_t longest = kLongestStageTimeCents * 65536;
    EXPECT_EQ(longest, pushed.Envelope(false).lRelease);
    EXPECT_EQ(longest, pushed.Lfo1Frequency());

    Note(60, 127);
    std::vector<float> y = Render(40);
    const double held = FitTone(y.data(), 2048, y.size(), 0.01).amplitude;
    ASSERT_GT(held, 0.05);
    Off(60);
    y = Render(40);
    // The longest release barely moves in a tenth of a second.
    EXPECT_NEAR(held, FitTone(y.data(), 0, 1024, 0.01).amplitude, 0.05 * held);
    EXPECT_NEAR(held, FitTone(y.data(), y.size() - 1024, y.size(), 0.01).amplitude, 0.05 * held);
    EXPECT_EQ(otherBefore, Snapshot(otherIns)) << "another instrument's records changed";
}

// A region's dimension region pointed at another wave of the file through the model's
// wave link: the next note plays that wave from its first sample to its last, at the
// region's own tuning (a wave longer than the sample head streams to its end); back to
// the first wave, and to no wave at all. A wave the file's pool does not hold is
// refused and the region keeps playing what it played.
TEST_F(CModelPushTest, ARegionPointedAtAnotherWavePlaysItOverTheWholeNote)
{
    InstallWaveRelinkHandler();
    constexpr uint32_t kFirst = 17640, kSecond = 44100; // the second is longer than the head
    ASSERT_NO_FATAL_FAILURE(Load(CTestInstrument()
                                     .Name("Edited")
                                     .Region(0, 63)
                                     .Sine(441.0, kFirst)
                                     .Region(64, 127)
                                     .Sine(882.0, kSecond)
                                     .Unity(72)));
    CInstrRegion* region = model->GetInstrument(0)->FindRegionForKey(60);
    ASSERT_NE(nullptr, region);
    ASSERT_EQ(0, region->GetWaveIndex(0));
    auto* dim = static_cast<tDimRegionRecord*>(region->GetDimRegion(0)->engineRecord);
    const tWaveSlot* pool = ins->pPool->pWaves;
    ASSERT_EQ(pool[0].pWave, dim->pWave);
    const uint32_t usesBefore[2] = {pool[0].dwUseCount, pool[1].dwUseCount};
    // The level of the region's own note: every wave of the same level plays at it.
    Note(60, 127);
    const std::vector<float> own = Render(160);
    Off(60);
    Render(10);
    const size_t ownFirst = FirstAbove(own.data(), own.size(), 0.0f);
    const double level =
        FitTone(own.data(), ownFirst + 8, LastAbove(own.data(), own.size(), 0.0f) - 8, 441.0 / 44100)
            .amplitude;
    ASSERT_GT(level, 0.1);

    const struct
    {
        int32_t wave;
        bool taken;
        double hz;       // 0: no note
        uint32_t frames; // of the wave the note plays
    } cases[] = {
        {1, true, 882.0, kSecond}, {7, false, 882.0, kSecond}, // no such wave: still the second
        {0, true, 441.0, kFirst},  {-1, true, 0.0, 0},         {1, true, 882.0, kSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("wave " + std::to_string(c.wave));
        region->SetWaveIndex(0, c.wave);
        EXPECT_EQ(c.wave, region->GetWaveIndex(0));
        EXPECT_EQ(c.taken, region->GetDimRegion(0)->PushWaveToEngine(c.wave));
        Note(60, 127);
        const std::vector<float> y = RenderStreamed(400);
        EXPECT_TRUE(Sounding().empty()) << "the voice outlived its wave";
        Off(60);
        Render(10);
        if (c.hz == 0.0) {
            EXPECT_EQ(nullptr, dim->pWave);
            EXPECT_EQ(y.size(), FirstAbove(y.data(), y.size(), 0.0f)) << "a region without a wave sounded";
            continue;
        }
        const size_t first = FirstAbove(y.data(), y.size(), 0.0f);
        const size_t last = LastAbove(y.data(), y.size(), 0.0f);
        ASSERT_LT(first, 32u) << "the note began late";
        EXPECT_NEAR(double(c.frames), double(last + 1 - first), 4.0) << "the note's length is not its wave's";
        const double cycles = c.hz / CTestInstrument::kSampleRate;
        const tToneFit fit = FitTone(y.data(), first + 8, last - 8, cycles);
        EXPECT_NEAR(cycles, fit.cyclesPerSample, cycles * 1e-4);
        EXPECT_NEAR(level, fit.amplitude, 0.01 * level);
        EXPECT_EQ("", CheckSteadyTone(y.data(), first + 8, last - 8, fit.cyclesPerSample,
                                      fit.amplitude * (0.005 + kTwoPi * cycles * 0.2), 0.03 * fit.amplitude));
        EXPECT_EQ(0u, dim->wFlags & (kDimNoWave | kDimHasLoop));
        EXPECT_EQ(CTestInstrument::kSampleRate, dim->pParams->dwSampleRate);
    }
    // Both waves were the instrument's already: their use counts stay.
    EXPECT_EQ(usesBefore[0], pool[0].dwUseCount);
    EXPECT_EQ(usesBefore[1], pool[1].dwUseCount);
    EXPECT_EQ(otherBefore, Snapshot(otherIns)) << "another instrument's records changed";
}

// The engine's side on its own, region by region of one instrument: a loop the new wave
// holds is taken (streamed, as a loop past the head), every other case refused with its
// reason and the records left byte for byte.
TEST_F(CModelPushTest, TheEngineRefusesAWaveItCannotPlayAndChangesNothing)
{
    // Wave 0: looped whole, inside the head (unrolled there past its end). Wave 1:
    // looped whole, longer than the head. Wave 2: longer still, not looped.
    ASSERT_NO_FATAL_FAILURE(Load(CTestInstrument()
                                     .Name("Edited")
                                     .Region(0, 40)
                                     .Sine(441.0, 17640)
                                     .Loop(0, 17640)
                                     .Region(41, 80)
                                     .Sine(882.0, 44100)
                                     .Loop(0, 44100)
                                     .Region(81, 127)
                                     .Sine(1323.0, 48000)));
    auto dimAt = [&](int key) { return ins->pKeyRegions[key]->Slots[0].pUser; };
    ASSERT_TRUE(dimAt(30)->wFlags & kDimLoopInHead);
    ASSERT_TRUE(dimAt(60)->wFlags & kDimHasLoop);
    ASSERT_FALSE(dimAt(60)->wFlags & kDimLoopInHead);
    tDimRegionRecord* foreign = otherIns->pKeyRegions[60]->Slots[0].pUser;
    const struct
    {
        const char* name;
        int key;
        bool foreignRecord;
        uint32_t wave;
        int result;
    } cases[] = {
        {"a loop unrolled in the old head", 30, false, 2, kRelinkLoopInHead},
        {"a loop past the new wave's end", 60, false, 0, kRelinkLoopPastEnd},
        {"a wave whose head guard holds an unrolled loop", 100, false, 0, kRelinkHeadInUse},
        {"no such wave", 100, false, 99, kRelinkNoSuchWave},
        {"another instrument's record", 100, true, 1, kRelinkNotLoaded},
        {"a loop the new wave holds", 60, false, 2, kRelinkDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tDimRegionRecord* dim = c.foreignRecord ? foreign : dimAt(c.key);
        const tDimRegionRecord before = *dim;
        const tParamBlock params = *dim->pParams;
        EXPECT_EQ(c.result, RelinkDimRegionWave(e, ins, dim, c.wave));
        if (c.result != kRelinkDone) {
            EXPECT_EQ(0, memcmp(&before, dim, sizeof(before)));
            EXPECT_EQ(0, memcmp(&params, dim->pParams, sizeof(params)));
            continue;
        }
        EXPECT_EQ(ins->pPool->pWaves[c.wave].pWave, dim->pWave);
        EXPECT_EQ(kDimHasLoop, dim->wFlags & (kDimHasLoop | kDimLoopInHead | kDimNoWave));
    }

    // The held note plays the new wave's first 44100 frames (1323 Hz), then its loop
    // over them again: one steady tone throughout.
    Note(60, 127);
    const std::vector<float> y = RenderStreamed(600);
    ASSERT_EQ(1u, Sounding().size()) << "a looped note stopped while its key is down";
    const size_t first = FirstAbove(y.data(), y.size(), 0.0f);
    ASSERT_LT(first, 32u) << "the note began late";
    const double cycles = 1323.0 / CTestInstrument::kSampleRate;
    for (size_t from = first + 32; from + 44100 / 2 < y.size(); from += 44100 / 2) {
        SCOPED_TRACE("from sample " + std::to_string(from));
        const size_t to = std::min(y.size() - 32, from + 44100 / 2);
        const tToneFit fit = FitTone(y.data(), from, to, cycles);
        EXPECT_NEAR(cycles, fit.cyclesPerSample, cycles * 1e-4);
        EXPECT_GT(fit.amplitude, 0.1);
        EXPECT_EQ("", CheckSteadyTone(y.data(), from, to, fit.cyclesPerSample,
                                      fit.amplitude * (0.005 + kTwoPi * cycles * 0.2), 0.03 * fit.amplitude));
    }
    Off(60);
    Render(200);
    EXPECT_TRUE(Sounding().empty());
    EXPECT_EQ(otherBefore, Snapshot(otherIns)) << "another instrument's records changed";
}

// Two instruments of one file, each with its own wave: the first pointed at the
// second's wave counts a use of it (once, however often it is pointed there), so the
// wave stays loaded while either instrument uses it; its old wave stays counted too.
TEST_F(CInlineInstrumentTest, AWaveOfAnotherInstrumentIsCountedOnceForTheInstrumentThatTakesIt)
{
    tTestFile plan;
    plan.waves = {RampWave(4000), RampWave(6000)};
    plan.instruments = {tTestInstrument(), tTestInstrument()};
    plan.instruments[1].name = "Second";
    plan.instruments[1].id[0] = 2;
    plan.instruments[1].program = 1;
    plan.instruments[1].regions[0].waves = {1};
    ASSERT_EQ(kCommandDone, OpenInstrument(WriteTestFiles(dir.Path(), "Two", plan), -1, 0, 0));
    auto* first = static_cast<tInstrumentRecord*>(e->pFirstInstrument);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, first->pNext);
    tWaveSlot* slots = first->pPool->pWaves;
    ASSERT_EQ(first->pPool, first->pNext->pPool);
    ASSERT_EQ(1u, slots[0].dwUseCount);
    ASSERT_EQ(1u, slots[1].dwUseCount);
    ASSERT_EQ(0, first->pPoolLinks[0] & 2);
    const uint32_t uses = first->dwWaveUses;
    tDimRegionRecord* dim = first->pKeyRegions[60]->Slots[0].pUser;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(kRelinkDone, RelinkDimRegionWave(e, first, dim, 1));
        EXPECT_EQ(slots[1].pWave, dim->pWave);
        EXPECT_EQ(2u, slots[1].dwUseCount);
        EXPECT_EQ(1u, slots[0].dwUseCount);
        EXPECT_EQ(3, first->pPoolLinks[0] & 3);
        EXPECT_EQ(uses + 1, first->dwWaveUses);
    }
    CFileHandler::UnloadAll(e, 4);
}

} // namespace model_push_tests
