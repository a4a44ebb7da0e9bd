// VXI.dpm as a host drives it, with the real VXI.dll behind it: the group and its two
// types, processes with their outputs, stems, controls and MIDI nodes, the gain keys,
// the 'Samp' chunk saved and restored, meters, and a note of the demo instrument played
// from the host's MIDI through the instrument's engine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rtas/InstrumentProductInfo.h"
#include "rtas/VexaVIProcess.h"
#include "tests/rtas/FakeInstrumentFixture.h"
#include "tests/rtas/HostWindow.h"
#include "tests/rtas/RtasTestHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/PitchMeasure.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/ProjectChunk.h"

namespace {

const OSType kSamp = PlugInFourCC("Samp");
const OSType kStereo = PlugInFourCC("ssmp");
const OSType kMulti = PlugInFourCC("gaos");
constexpr uint32_t kEngineLatency = 128; // the instrument plays host MIDI one render chunk late
constexpr uint32_t kEngineGrid = 32;     // and takes events at the start of its 32-sample blocks

// VXI.dpm opened once for the whole run, with VXI.dll registered as its instrument.
CRtasTestHost& Host()
{
    static std::unique_ptr<CRtasTestHost> host = [] {
        SetInstrumentImage(std::string(kInstrumentsKey) + "VXI", BinaryPath("VXI.dll"));
        auto h = std::make_unique<CRtasTestHost>();
        std::string error;
        EXPECT_TRUE(h->Open(BinaryPath("VXI.dpm"), error)) << error;
        return h;
    }();
    return *host;
}

// The instrument's own chunk that loads the demo instrument on every channel. The
// instrument file stays for the whole run: the chunk names it.
const std::vector<uint8_t>& DemoChunk()
{
    static CTempDir dir;
    static std::vector<uint8_t> chunk = [] {
        std::vector<uint8_t> out;
        const std::string path = dir.File("Demo.vxa");
        if (!MakeDemoInstrument(path.c_str()))
            return out;
        uint8_t info[kProductInfoSize] = {};
        auto productInfo = reinterpret_cast<int(__cdecl*)(void*)>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("VXI.dll"), "__productInfo")));
        if (productInfo)
            productInfo(info);
        std::string error;
        EXPECT_TRUE(BuildInstrumentChunk(path.c_str(), info, out, error)) << error;
        return out;
    }();
    return chunk;
}

class CShellHostTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(nullptr, Host().Routines()); }
    // A process with its wrapper made (the host asks the view's size when it adds the
    // plug-in), playing the demo instrument.
    std::unique_ptr<CRtasTestProcess> Playing(OSType type, int32_t block = 256)
    {
        auto p = std::make_unique<CRtasTestProcess>(Host(), type, 44100.0, block);
        EXPECT_TRUE(p->IsValid());
        p->ViewRect();
        EXPECT_FALSE(DemoChunk().empty());
        EXPECT_EQ(kPlugInNoErr, p->RestoreChunk(kSamp, MakeSampRecord(DemoChunk())));
        return p;
    }
};

// First sample from `from` on that is not silent.
size_t Onset(const std::vector<float>& track, size_t from)
{
    while (from < track.size() && track[from] == 0.0f)
        ++from;
    return from;
}

double Rms(const std::vector<float>& track, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += double(track[i]) * track[i];
    return std::sqrt(sum / double(count));
}

} // namespace

TEST_F(CShellHostTest, TheGroupOffersAStereoAndAMultiOutputType)
{
    EXPECT_EQ(0, Host().GetNewPlugInResult());
    const tPlugInGroupInfo group = Host().GroupInfo();
    EXPECT_STREQ("VXI\nVXI\nVX", group.fGroupNames);
    EXPECT_STREQ("Korvel, Inc.\nKorvel", group.fManufacturerNames);
    EXPECT_EQ(PlugInFourCC("KRVL"), group.fManufacturerId);
    EXPECT_EQ(14, group.fSetupValue);

    const std::vector<tPlugInTypeInfo> types = Host().Types();
    ASSERT_EQ(2u, types.size());
    EXPECT_EQ(kStereo, types[0].fTypeId);
    EXPECT_EQ(kMulti, types[1].fTypeId);
    for (const tPlugInTypeInfo& t : types) {
        EXPECT_EQ(PlugInFourCC("VXIx"), t.fProductId);
        EXPECT_EQ(2048, t.fCategory);
        EXPECT_EQ(1, t.fVersion);
    }
    EXPECT_STREQ("VXI\nVXI\nVX", types[0].fNames);
    EXPECT_STREQ("VXI - Multi\nVXI\nVX", types[1].fNames);
    EXPECT_EQ(8, types[0].fInputFormat);
    EXPECT_EQ(45, types[0].fOutputFormat);
    EXPECT_EQ(0, types[0].fSettingCount);
    EXPECT_EQ(45, types[1].fInputFormat);
    EXPECT_EQ(41, types[1].fOutputFormat);
    ASSERT_EQ(1, types[1].fSettingCount);
    EXPECT_EQ(8, types[1].fSettings[0]);
}

TEST_F(CShellHostTest, ProcessesHaveTheirOutputsStemsControlsNodesAndChunk)
{
    CRtasTestProcess stereo(Host(), kStereo);
    ASSERT_TRUE(stereo.IsValid());
    tPlugInProcessInfo info = stereo.Info();
    EXPECT_EQ(2, info.fMainOutputs);
    EXPECT_EQ(2, info.fOutputs);
    EXPECT_EQ(0, info.fAuxStems);
    EXPECT_EQ(2, info.fControls);
    EXPECT_EQ(1, info.fMasterBypassIndex);
    EXPECT_EQ(2, info.fProcessingMode);
    EXPECT_EQ(1, info.fChunks);
    EXPECT_EQ(2, info.fMidiNodes);

    tPlugInControlInfo control = {};
    ASSERT_EQ(kPlugInNoErr, stereo.R().GetControlInfo(stereo.Ref(), 1, &control));
    EXPECT_STREQ("Master Bypass\nBypass", control.fName);
    EXPECT_EQ(0.0, control.fDefault);
    EXPECT_EQ(1, control.fAutomatable);
    ASSERT_EQ(kPlugInNoErr, stereo.R().GetControlInfo(stereo.Ref(), 2, &control));
    EXPECT_STREQ("Mono Gain\nGain\nGan", control.fName);
    EXPECT_EQ(0.0, control.fMinimum);
    EXPECT_EQ(1.0, control.fMaximum);
    EXPECT_EQ(1.0, control.fDefault);
    EXPECT_EQ(1, control.fAutomatable);
    EXPECT_NE(kPlugInNoErr, stereo.R().GetControlInfo(stereo.Ref(), 3, &control));

    tPlugInMidiNodeInfo node = {};
    ASSERT_EQ(kPlugInNoErr, stereo.R().GetMidiNodeInfo(stereo.Ref(), 0, &node));
    EXPECT_STREQ("VXI", node.fName);
    EXPECT_EQ(8192, node.fCapacity);
    EXPECT_EQ(0, node.fOther);
    EXPECT_EQ(0xFFFFu, node.fChannelMask);
    ASSERT_EQ(kPlugInNoErr, stereo.R().GetMidiNodeInfo(stereo.Ref(), 1, &node));
    EXPECT_STREQ("", node.fName);
    EXPECT_EQ(8192, node.fCapacity);
    EXPECT_EQ(1, node.fOther);
    EXPECT_EQ(4u, node.fChannelMask);

    tPlugInChunkInfo chunk = {};
    ASSERT_EQ(kPlugInNoErr, stereo.R().GetChunkInfo(stereo.Ref(), 0, &chunk));
    EXPECT_EQ(kSamp, chunk.fChunkId);
    EXPECT_STREQ("SamplerState", chunk.fName);

    CRtasTestProcess multi(Host(), kMulti);
    ASSERT_TRUE(multi.IsValid());
    info = multi.Info();
    EXPECT_EQ(2, info.fMainOutputs);
    EXPECT_EQ(32, info.fOutputs);
    ASSERT_EQ(15, info.fAuxStems);
    for (int32_t s = 0; s < 15; ++s) {
        tPlugInStemInfo stem = {};
        ASSERT_EQ(kPlugInNoErr, multi.R().GetStemInfo(multi.Ref(), s, &stem));
        EXPECT_EQ(3 + 2 * s, stem.fChannel);
        EXPECT_EQ("VXI " + std::to_string(3 + 2 * s) + "," + std::to_string(4 + 2 * s),
                  std::string(stem.fName));
    }
    ASSERT_EQ(kPlugInNoErr, multi.R().GetMidiNodeInfo(multi.Ref(), 0, &node));
    EXPECT_STREQ("VXI - Multi", node.fName);
}

TEST_F(CShellHostTest, ControlArrowsStepTheGainWithinItsRange)
{
    const struct
    {
        double start;
        int16_t what;
        uint16_t modifiers;
        int16_t key;
        int32_t taken;
        double gain;
    } cases[] = {
        {0.99, 3, 0x1000, 29, 1, 1.0}, // control-right at the top stops at 1.0
        {0.01, 3, 0x1000, 28, 1, 0.0}, // control-left at the bottom stops at 0.0
        {0.5, 3, 0x1000, 29, 1, 0.52}, {0.5, 5, 0x1000, 28, 1, 0.48}, // auto-repeat keys step as well
        {0.5, 5, 0x1100, 28, 1, 0.48},                                // other modifiers may be held too
        {0.5, 3, 0x0000, 29, 0, 0.5},                                 // no control key
        {0.5, 3, 0x1000, 30, 0, 0.5},                                 // another character
        {0.5, 4, 0x1000, 29, 0, 0.5},                                 // not a key-down event
    };
    CRtasTestProcess p(Host(), kStereo);
    ASSERT_TRUE(p.IsValid());
    for (const auto& t : cases) {
        SCOPED_TRACE(std::to_string(t.start) + " key " + std::to_string(t.key));
        ASSERT_EQ(kPlugInNoErr, p.SetControl(2, t.start));
        int32_t taken = -1;
        ASSERT_EQ(kPlugInNoErr, p.Key(t.what, t.modifiers, t.key, &taken));
        EXPECT_EQ(t.taken, taken);
        EXPECT_NEAR(t.gain, p.ControlValue(2), 1e-12);
    }
}

TEST_F(CShellHostTest, BeforeTheWrapperExistsTheProcessIsSilentAndItsChunkEmpty)
{
    CRtasTestProcess p(Host(), kMulti);
    ASSERT_TRUE(p.IsValid());
    ASSERT_EQ(kPlugInNoErr, p.PostMidi(0, 0, 0x90, 69, 100));
    ASSERT_EQ(kPlugInNoErr, p.Render(256));
    for (int32_t c = 0; c < 32; ++c)
        for (float s : p.Track(c))
            ASSERT_EQ(0.0f, s) << "channel " << c;
    ComponentResult result = 1;
    const std::vector<uint8_t> record = p.SaveChunk(kSamp, &result);
    EXPECT_EQ(kPlugInNoErr, result);
    ASSERT_EQ(58u, record.size());
    EXPECT_EQ(58, reinterpret_cast<const tPlugInChunkHeader*>(record.data())->fSize);
}

TEST_F(CShellHostTest, ASavedChunkRestoresToTheSameBytes)
{
    auto a = Playing(kStereo);
    ComponentResult result = 1;
    const std::vector<uint8_t> saved = a->SaveChunk(kSamp, &result);
    ASSERT_EQ(kPlugInNoErr, result);
    ASSERT_GT(saved.size(), 58u + 1000u) << "the state names the instrument";
    const auto* header = reinterpret_cast<const tPlugInChunkHeader*>(saved.data());
    EXPECT_EQ(int32_t(saved.size()), header->fSize);
    EXPECT_EQ(kSamp, header->fChunkId);
    EXPECT_STREQ("SamplerState", header->fName);

    CRtasTestProcess b(Host(), kStereo);
    b.ViewRect();
    ASSERT_EQ(kPlugInNoErr, b.RestoreChunk(kSamp, saved));
    EXPECT_EQ(saved, b.SaveChunk(kSamp));
}

// A host that restores a session before it ever shows the plug-in: the instrument is
// there, a note plays as it does in a process whose view was asked first, over the
// whole note, and the next save carries the restored state.
TEST_F(CShellHostTest, AStateRestoredBeforeTheViewPlaysAndIsSavedAgain)
{
    auto shown = Playing(kStereo);
    CRtasTestProcess restored(Host(), kStereo);
    ASSERT_TRUE(restored.IsValid());
    ASSERT_EQ(kPlugInNoErr, restored.RestoreChunk(kSamp, MakeSampRecord(DemoChunk())));
    const std::vector<uint8_t> expected = shown->SaveChunk(kSamp);
    ASSERT_GT(expected.size(), 58u + 1000u);
    EXPECT_EQ(expected, restored.SaveChunk(kSamp)) << "the save carries the restored state";

    const uint64_t noteOn = 3000, noteOff = noteOn + 22050;
    for (CRtasTestProcess* p : {shown.get(), &restored}) {
        ASSERT_EQ(kPlugInNoErr, p->PostMidi(0, noteOn, 0x90, demo::kHighUnityNote, 100));
        ASSERT_EQ(kPlugInNoErr, p->PostMidi(0, noteOff, 0x80, demo::kHighUnityNote, 0));
        while (p->GetTime() < noteOff + 22050)
            ASSERT_EQ(kPlugInNoErr, p->Render(256));
    }
    const std::vector<float>& want = shown->Track(0);
    const std::vector<float>& got = restored.Track(0);
    ASSERT_EQ(want.size(), got.size());
    const size_t onset = Onset(want, 0);
    EXPECT_EQ(onset, Onset(got, 0));
    const double level = Rms(want, onset + 2000, 4410);
    ASSERT_GT(level, 0.01);
    // Window by window, from the onset through the release, the same level.
    for (size_t from = onset; from + 4410 <= want.size(); from += 4410) {
        const double a = Rms(want, from, 4410), b = Rms(got, from, 4410);
        EXPECT_NEAR(a, b, 0.02 * level + 1e-6) << "at " << from;
    }
}

TEST_F(CShellHostTest, ADamagedChunkIsRefusedAndChangesNothing)
{
    auto p = Playing(kStereo);
    const std::vector<uint8_t> saved = p->SaveChunk(kSamp);
    ASSERT_GT(saved.size(), 58u);
    const int32_t length = int32_t(saved.size());

    const struct
    {
        const char* what;
        int32_t sizeField;
        size_t keep; // bytes of the record handed over
        OSType id;
    } cases[] = {
        {"size field below the header", 57, saved.size(), kSamp},
        {"size field of 0", 0, saved.size(), kSamp},
        {"negative size field", -100, saved.size(), kSamp},
        {"size field past the record", length + 1, saved.size(), kSamp},
        {"largest size field", 0x7FFFFFFF, saved.size(), kSamp},
        {"record cut short", length, saved.size() - 10, kSamp},
        {"shorter than a header", length, 40, kSamp},
        {"another chunk's record", length, saved.size(), PlugInFourCC("elst")},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<uint8_t> damaged(saved.begin(), saved.begin() + ptrdiff_t(t.keep));
        if (damaged.size() >= 56) {
            auto* header = reinterpret_cast<tPlugInChunkHeader*>(damaged.data());
            header->fSize = t.sizeField;
            header->fChunkId = t.id;
        }
        EXPECT_NE(kPlugInNoErr, p->RestoreChunk(kSamp, damaged));
        EXPECT_EQ(saved, p->SaveChunk(kSamp)) << "the state changed";
    }
}

TEST_F(CShellHostTest, AChunkThatGrewAfterItWasMeasuredIsRefused)
{
    CRtasTestProcess p(Host(), kStereo);
    p.ViewRect();
    int32_t size = 0;
    ASSERT_EQ(kPlugInNoErr, p.R().GetChunkSize(p.Ref(), kSamp, &size));
    // An instrument arrives between measuring and saving.
    ASSERT_EQ(kPlugInNoErr, p.RestoreChunk(kSamp, MakeSampRecord(DemoChunk())));
    std::vector<uint8_t> record(size_t(size) + 2000, 0);
    int32_t length = 0;
    EXPECT_EQ(-1, p.R().GetChunk(p.Ref(), kSamp, record.data(), size, &length));
    EXPECT_EQ(0, length);
    // Measured again, it saves.
    ComponentResult result = 1;
    EXPECT_GT(p.SaveChunk(kSamp, &result).size(), size_t(size));
    EXPECT_EQ(kPlugInNoErr, result);
}

TEST_F(CShellHostTest, AHostNoteSoundsAtItsPlaceAtThePitchOfItsKey)
{
    for (OSType type : {kStereo, kMulti}) {
        SCOPED_TRACE(type == kStereo ? "stereo" : "multi-output");
        auto p = Playing(type);
        const uint64_t noteOn = 5000 + 37; // inside a host block and an engine block
        const uint64_t noteOff = noteOn + 22050;
        ASSERT_EQ(kPlugInNoErr, p->PostMidi(0, noteOn, 0x90, demo::kHighUnityNote, 100));
        ASSERT_EQ(kPlugInNoErr, p->PostMidi(0, noteOff, 0x80, demo::kHighUnityNote, 0));
        // An event on the other node never reaches the instrument.
        ASSERT_EQ(kPlugInNoErr, p->PostMidi(1, 1000, 0x92, demo::kLowUnityNote, 100));
        while (p->GetTime() < noteOff + 44100)
            ASSERT_EQ(kPlugInNoErr, p->Render(256));

        const std::vector<float>& left = p->Track(0);
        const std::vector<float>& right = p->Track(1);
        // Silence up to the note: no sound from the other node, no click.
        const size_t onset = Onset(left, 0);
        const size_t grid = size_t(noteOn / kEngineGrid * kEngineGrid + kEngineLatency);
        EXPECT_GE(onset, grid);
        EXPECT_LT(onset, grid + kEngineGrid);
        for (size_t i = 0; i < onset; ++i)
            ASSERT_EQ(0.0f, right[i]) << i;
        // It sounds in every tenth of a second up to its note-off, at its pitch.
        const size_t end = size_t(noteOff + kEngineLatency);
        const double level = Rms(left, onset + 2000, 4410);
        EXPECT_GT(level, 0.01);
        for (size_t from = onset + 500; from + 4410 <= end; from += 4410)
            EXPECT_GT(Rms(left, from, 4410), level * 0.2) << "at " << from;
        // No skipped or repeated block: the wave moves on smoothly from sample to sample
        // (a 440 Hz sine moves at most 6.3 % of its peak between two samples; the
        // tone's weak harmonics add a little).
        float peak = 0.0f;
        for (size_t i = onset; i < end; ++i)
            peak = std::max(peak, std::fabs(left[i]));
        for (size_t i = onset + 1; i < end; ++i)
            ASSERT_LT(std::fabs(left[i] - left[i - 1]), 0.2f * peak) << "a jump at " << i;
        const double hz = MeasureFrequency(left.data() + onset + 2000, end - onset - 4000, 44100.0);
        EXPECT_NEAR(0.0, CentsFromKey(hz, demo::kHighUnityNote), 3.0) << hz << " Hz";
        // The auxiliary outputs stay silent: the instrument plays into the main pair.
        if (type == kMulti) {
            for (float s : p->Track(2))
                ASSERT_EQ(0.0f, s);
        }

        // Meters: the main pair saw the note, the held value decays, an unused output
        // shows nothing.
        const int32_t first = p->Meter(1);
        EXPECT_GT(first, int32_t(0.01 * 2147483648.0));
        EXPECT_LT(p->Meter(1), first);
        EXPECT_EQ(0, p->Meter(p->Info().fOutputs + 1));
    }
}

TEST_F(CShellHostTest, AShellUnderAnotherNameFindsNoInstrumentYetOffersItsTypes)
{
    CTempDir dir;
    const std::string other = dir.File("Other.dpm");
    ASSERT_TRUE(CopyFileA(BinaryPath("VXI.dpm").c_str(), other.c_str(), FALSE));
    {
        CRtasTestHost host;
        std::string error;
        ASSERT_TRUE(host.Open(other, error)) << error;
        EXPECT_EQ(0, host.GetNewPlugInResult());
        const tPlugInGroupInfo group = host.GroupInfo();
        EXPECT_STREQ("", group.fGroupNames);
        EXPECT_STREQ("", group.fManufacturerNames);
        EXPECT_EQ(0u, group.fManufacturerId);
        ASSERT_EQ(2, group.fTypeCount);
        EXPECT_EQ(1, host.FindType(kMulti));

        CRtasTestProcess p(host, kStereo);
        ASSERT_TRUE(p.IsValid());
        const tPlugInRect rect = p.ViewRect();
        EXPECT_EQ(603, rect.bottom);
        EXPECT_EQ(850, rect.right);
        ASSERT_EQ(kPlugInNoErr, p.PostMidi(0, 0, 0x90, 69, 100));
        ASSERT_EQ(kPlugInNoErr, p.Render(256));
        for (float s : p.Track(0))
            ASSERT_EQ(0.0f, s);
        ComponentResult result = 1;
        EXPECT_EQ(58u, p.SaveChunk(kSamp, &result).size());
        EXPECT_EQ(kPlugInNoErr, result);
        // With no instrument to take it, a restore is refused, not reported as kept.
        EXPECT_NE(kPlugInNoErr, p.RestoreChunk(kSamp, MakeSampRecord(DemoChunk())));
        EXPECT_EQ(58u, p.SaveChunk(kSamp).size());
    }
}

TEST_F(CShellHostTest, RenderTakesOneToTheBlockSizeFrames)
{
    CRtasTestProcess p(Host(), kStereo, 44100.0, 128);
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(kPlugInErrBadParam, p.Render(0));
    EXPECT_EQ(kPlugInErrBadParam, p.Render(129));
    EXPECT_EQ(kPlugInNoErr, p.Render(1));
    EXPECT_EQ(kPlugInNoErr, p.Render(128));
}

TEST_F(CShellHostTest, TheEditorIsShownInTheHostsWindowAndIdledOnItsTicks)
{
    CRtasTestProcess p(Host(), kStereo);
    ASSERT_TRUE(p.IsValid());
    HWND parent = CreateHostWindow(1000, 700);
    ASSERT_NE(nullptr, parent);
    const tPlatformWindow window = {kPlatformWindowMagic, parent};

    ASSERT_EQ(kPlugInNoErr, p.R().SetViewWindow(p.Ref(), &window));
    HWND child = FindWindowExA(parent, nullptr, "VexaVILocal", "TemplateCustomVexaVI");
    ASSERT_NE(nullptr, child);
    const RECT placed = ChildRect(child, parent);
    EXPECT_EQ(75, placed.left);
    EXPECT_EQ(97, placed.top);
    EXPECT_EQ(850, placed.right - placed.left);
    EXPECT_EQ(603, placed.bottom - placed.top);

    // Idle with and without a new tick; the view's refresh redraws the child.
    EXPECT_EQ(kPlugInNoErr, p.R().Idle(p.Ref()));
    DigiExtAdvanceTick();
    EXPECT_EQ(kPlugInNoErr, p.R().Idle(p.Ref()));
    EXPECT_TRUE(IsWindow(child));

    ASSERT_EQ(kPlugInNoErr, p.R().SetViewWindow(p.Ref(), nullptr));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(nullptr, FindWindowExA(parent, nullptr, "VexaVILocal", nullptr));
    // Shown again, in the same window.
    ASSERT_EQ(kPlugInNoErr, p.R().SetViewWindow(p.Ref(), &window));
    EXPECT_NE(nullptr, FindWindowExA(parent, nullptr, "VexaVILocal", nullptr));
    ASSERT_EQ(kPlugInNoErr, p.R().SetViewWindow(p.Ref(), nullptr));
    DestroyWindow(parent);
}

TEST_F(CShellHostTest, AHostWindowThatIsNoneShowsNoEditor)
{
    CRtasTestProcess p(Host(), kStereo);
    ASSERT_TRUE(p.IsValid());
    const tPlatformWindow notAWindow = {0, nullptr};
    ASSERT_EQ(kPlugInNoErr, p.R().SetViewWindow(p.Ref(), &notAWindow));
    ASSERT_EQ(kPlugInNoErr, p.R().SetViewWindow(p.Ref(), nullptr));
}
