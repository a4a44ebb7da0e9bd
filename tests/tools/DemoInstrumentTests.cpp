// The demo instrument as written: the model reader finds the regions, waves and loops it
// was made with, and a started engine plays it through the playback reader to the host
// outputs at the pitches its tones were synthesized at.
#include "tools/demo/DemoInstrument.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/kernel/EngineKernel.h"
#include "instfile/DimRegion.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"
#include "tests/engine/core/note/NoteFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tools/demo/room/DemoRoomInstrument.h"

TEST(DemoInstrumentModel, ReadsBackAsMade)
{
    CTempDir dir;
    const std::string path = dir.File("Demo.vxi");
    CMessageBoxRecorder::Reset();
    ASSERT_TRUE(MakeDemoInstrument(path.c_str()));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    ASSERT_EQ(int(demo::kWaveCount), model.GetWaveCount());
    struct
    {
        int index;
        const char* name;
        bool stereo;
        uint32_t frames;
        int unity;
        bool looped;
    } waves[] = {
        {demo::kWaveLowTone, "Demo Tone A3", false, demo::kToneFrames, demo::kLowUnityNote, true},
        {demo::kWaveHighTone, "Demo Tone A4", false, demo::kToneFrames, demo::kHighUnityNote, true},
        {demo::kWavePing, "Demo Ping", true, demo::kPingFrames, demo::kPingUnityNote, false},
    };
    for (const auto& w : waves) {
        SCOPED_TRACE(w.name);
        const CInstrWave* wave = model.GetWave(w.index);
        ASSERT_NE(nullptr, wave);
        EXPECT_EQ(w.name, wave->GetName());
        EXPECT_EQ(w.stereo, wave->IsStereo());
        EXPECT_EQ(16, wave->GetBitsPerSample());
        EXPECT_EQ(demo::kSampleRate, wave->GetSampleRate());
        EXPECT_EQ(w.frames, wave->GetFrameCount());
        EXPECT_EQ(w.unity, wave->GetUnityNote());
        ASSERT_EQ(w.looped ? 1u : 0u, wave->GetLoops().size());
        if (w.looped) {
            EXPECT_EQ(demo::kToneLoopStart, wave->GetLoops()[0].firstFrame);
            EXPECT_EQ(demo::kToneLoopLength, wave->GetLoops()[0].length);
        }
    }

    ASSERT_EQ(1, model.GetInstrumentCount());
    const CInstrument* ins = model.GetInstrument(0);
    EXPECT_EQ("Demo Tone", ins->GetName());
    ASSERT_EQ(3, ins->GetRegionCount());
    struct
    {
        int low, high, dimRegions, wave, unity;
        bool looped;
    } regions[] = {
        {0, demo::kLowTopKey, 1, demo::kWaveLowTone, demo::kLowUnityNote, true},
        {demo::kLowTopKey + 1, demo::kHighTopKey, 1, demo::kWaveHighTone, demo::kHighUnityNote, true},
        {demo::kHighTopKey + 1, 127, 2, demo::kWavePing, demo::kPingUnityNote, false},
    };
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const CInstrRegion* region = ins->GetRegion(r);
        const auto& want = regions[r];
        EXPECT_EQ(want.low, region->GetKeyLow());
        EXPECT_EQ(want.high, region->GetKeyHigh());
        ASSERT_EQ(want.dimRegions, region->GetDimRegionCount());
        EXPECT_EQ(want.dimRegions == 2 ? int(kDimStereo) : int(kDimNone), int(region->GetDimension(0).type));
        for (int d = 0; d < want.dimRegions; ++d) {
            const CDimRegion* dr = region->GetDimRegion(d);
            EXPECT_EQ(int32_t(want.wave), region->GetWaveIndex(d));
            EXPECT_EQ(want.unity, dr->unityNote);
            EXPECT_EQ(want.looped, dr->HasLoop());
            if (want.looped) {
                EXPECT_EQ(demo::kToneLoopStart, dr->loop.firstFrame);
                EXPECT_EQ(demo::kToneLoopLength, dr->loop.length);
            }
        }
    }
}

// The rack and the Unload menu list instruments by name: the demo room instrument must not
// be taken for the plain demo instrument when both are loaded.
TEST(DemoInstrumentModel, TheRoomInstrumentHasANameOfItsOwn)
{
    CTempDir dir;
    const std::string plain = dir.File("Demo.vxa");
    const std::string room = dir.File("Demo Room.vxa");
    ASSERT_TRUE(MakeDemoInstrument(plain.c_str()));
    ASSERT_TRUE(MakeDemoRoomInstrument(room.c_str()));
    std::string names[2];
    const std::string* paths[2] = {&plain, &room};
    for (int i = 0; i < 2; ++i) {
        CInstrFile model;
        ASSERT_EQ(1, model.Read(paths[i]->c_str(), nullptr, nullptr)) << *paths[i];
        ASSERT_EQ(1, model.GetInstrumentCount()) << *paths[i];
        names[i] = model.GetInstrument(0)->GetName();
    }
    EXPECT_EQ("Demo Tone", names[0]);
    EXPECT_EQ("Demo Room", names[1]);
    EXPECT_NE(names[0], names[1]);
}

// The render benchmark's variant: its tones filter, wide open; the default one and the
// ping do not.
TEST(DemoInstrumentModel, TheFilteredVariantFiltersItsTonesOnly)
{
    CTempDir dir;
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered);
        const std::string path = dir.File(filtered ? "Filtered.vxi" : "Plain.vxi");
        ASSERT_TRUE(MakeDemoInstrument(path.c_str(), demo::kToneFrames, filtered));
        CInstrFile model;
        ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
        const CInstrument* ins = model.GetInstrument(0);
        ASSERT_NE(nullptr, ins);
        ASSERT_EQ(3, ins->GetRegionCount());
        for (int r = 0; r < 3; ++r) {
            const CInstrRegion* region = ins->GetRegion(r);
            for (int d = 0; d < region->GetDimRegionCount(); ++d) {
                const tDimParams& p = region->GetDimRegion(d)->params;
                const bool tone = r < 2;
                EXPECT_EQ(filtered && tone, p.filterEnabled) << "region " << r;
                if (filtered && tone) {
                    EXPECT_EQ(127, p.cutoff);
                    EXPECT_EQ(0, p.resonance);
                    EXPECT_FALSE(p.cutoffControlPresent);
                }
            }
        }
    }
}

TEST(DemoInstrumentModel, AnUnwritablePathFailsAndLeavesNothing)
{
    CTempDir dir;
    const std::string path = dir.File("no such folder\\Demo.vxi");
    CMessageBoxRecorder::Reset();
    EXPECT_FALSE(MakeDemoInstrument(path.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
    EXPECT_FALSE(MakeDemoInstrument(nullptr));
    EXPECT_FALSE(MakeDemoInstrument(""));
    CMessageBoxRecorder::Reset();
}

TEST(DemoInstrumentModel, LongerTonesLoopWholePeriodsToTheirEnd)
{
    CTempDir dir;
    const std::string path = dir.File("Long.vxi");
    ASSERT_TRUE(MakeDemoInstrument(path.c_str(), demo::kStreamedToneFrames));
    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
    for (int index : {int(demo::kWaveLowTone), int(demo::kWaveHighTone)}) {
        const CInstrWave* wave = model.GetWave(index);
        ASSERT_NE(nullptr, wave);
        EXPECT_EQ(demo::kStreamedToneFrames, wave->GetFrameCount());
        ASSERT_EQ(1u, wave->GetLoops().size());
        EXPECT_EQ(demo::kToneLoopStart, wave->GetLoops()[0].firstFrame);
        EXPECT_EQ(demo::kStreamedToneFrames - demo::kToneLoopStart, wave->GetLoops()[0].length);
    }
    // Lengths whose loop would not hold whole periods are refused, and write nothing.
    for (uint32_t frames : {0u, demo::kToneLoopStart, demo::kToneFrames + 1}) {
        const std::string bad = dir.File("Bad.vxi");
        EXPECT_FALSE(MakeDemoInstrument(bad.c_str(), frames)) << frames;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(bad.c_str()));
    }
}

class CDemoPlaybackTest : public CNoteEngineTest
{
protected:
    void SetUp() override
    {
        CNoteEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        path = dir.File("Demo.vxi");
        ASSERT_TRUE(MakeDemoInstrument(path.c_str()));
        // Program 0 of bank 0, onto channel 0 of port 0.
        ASSERT_EQ(kCommandDone, OpenInstrument(path, -1, 0, 0));
        ASSERT_NE(nullptr, e->pFirstInstrument);
        e->Ports[0].pChannelInstrument[0] = static_cast<tInstrumentRecord*>(e->pFirstInstrument);
        LinkFloatOutputs(rings);
    }

    // Renders `ticks` ticks of 128 samples and answers what the first output's ring got,
    // in the order rendered (the ring is read out after each tick, before the next).
    std::vector<float> Render(int ticks, std::vector<float>* right = nullptr)
    {
        std::vector<float> out;
        for (int t = 0; t < ticks; ++t) {
            for (auto& ring : rings)
                std::fill(ring.begin(), ring.end(), 0.0f);
            // Each port writes its tick at its own byte position.
            const uint32_t at[2] = {e->HostPorts[0].dwPosition / 4, e->HostPorts[1].dwPosition / 4};
            pos = e->pKernel->RenderTick(pos, 128);
            for (uint32_t i = 0; i < 128; ++i) {
                out.push_back(rings[0][(at[0] + i) % rings[0].size()]);
                if (right)
                    right->push_back(rings[1][(at[1] + i) % rings[1].size()]);
            }
        }
        return out;
    }

    static float Peak(const std::vector<float>& s)
    {
        float peak = 0.0f;
        for (float v : s)
            peak = std::max(peak, std::fabs(v));
        return peak;
    }

    // Sign changes from negative to non-negative: one per period of the tones.
    static int RisingCrossings(const std::vector<float>& s, size_t from, size_t count)
    {
        int n = 0;
        for (size_t i = from + 1; i < from + count && i < s.size(); ++i)
            n += (s[i - 1] < 0.0f && s[i] >= 0.0f) ? 1 : 0;
        return n;
    }

    std::vector<float> rings[2] = {std::vector<float>(4096, 0.0f), std::vector<float>(4096, 0.0f)};
    uint32_t pos = 0;
    std::string path;
};

// A held tone key sounds, loops past its head and plays at the pitch its wave was made
// at, shifted by the key's distance from the unity key.
TEST_F(CDemoPlaybackTest, HeldTonesSoundAtTheirPitch)
{
    struct
    {
        uint8_t key;
        double hz;
    } cases[] = {
        {uint8_t(demo::kLowUnityNote), demo::kLowHz},
        {uint8_t(demo::kLowUnityNote + 5), demo::kLowHz * std::pow(2.0, 5 / 12.0)},
        {uint8_t(demo::kHighUnityNote), demo::kHighHz},
        {uint8_t(demo::kHighUnityNote - 3), demo::kHighHz * std::pow(2.0, -3 / 12.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        Note(c.key, 100);
        ASSERT_EQ(1u, Sounding().size());
        // Past the attack, well past the tone's 0.5 s (the loop has come round).
        const std::vector<float> out = Render(400);
        const size_t counted = 44100 / 2;
        const size_t from = out.size() - counted;
        EXPECT_GT(Peak(std::vector<float>(out.begin() + from, out.end())), 0.005f);
        EXPECT_EQ(1u, Sounding().size()) << "a looped tone stops while its key is held";
        // Half a second holds hz / 2 periods; allow one for where the count starts.
        const int expected = int(std::lround(c.hz / 2.0));
        EXPECT_NEAR(expected, RisingCrossings(out, from, counted), 1);
        Off(c.key);
        int ticks = 0;
        while (!Sounding().empty() && ticks < 1000)
            Render(1), ++ticks;
        EXPECT_TRUE(Sounding().empty()) << "the tone outlived its release";
        EXPECT_EQ(0.0f, Peak(Render(1)));
    }
}

// A key of the top region plays the stereo one-shot: a voice pair that sounds on both
// outputs at the ping's pitch and ends on its own while the key is still held.
TEST_F(CDemoPlaybackTest, APingKeyPlaysTheStereoOneShotToTheEnd)
{
    Note(uint8_t(demo::kPingUnityNote), 100);
    ASSERT_EQ(2u, Sounding().size());
    std::vector<float> right;
    const std::vector<float> left = Render(8, &right);
    EXPECT_GT(Peak(left), 0.005f);
    EXPECT_GT(Peak(right), 0.005f);
    int ticks = 0;
    while (!Sounding().empty() && ticks < 1000)
        Render(1), ++ticks;
    EXPECT_TRUE(Sounding().empty()) << "the one-shot kept sounding past its end";
    EXPECT_LT(ticks, 100) << "a quarter-second one-shot took too long to end";
    Off(uint8_t(demo::kPingUnityNote));
}
