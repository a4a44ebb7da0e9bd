// The renderer with the built-in convolution effect on the instrument's strip: a phrase
// of clicks rendered through VXI.dll comes out as the dry render convolved with the
// impulse set's impulses, sample by sample over every impulse and release; without the
// option the same phrase is dry; impulse sets the renderer cannot use stop it with a
// clear reason and no file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/engine/VpEngTables.h"
#include "fx/convolution/engine/VpResample.h"
#include "tests/e2e/ConvolutionFixtures.h"
#include "tests/e2e/RenderedWave.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/RenderCommandLine.h"
#include "tools/render/Renderer.h"
#include "utils/Settings.h"

namespace {

// The settings that tell the convolution effect where its content is, kept and put
// back around each test.
constexpr int kContentSettings[] = {SettingId::HardCodedPlcFile, SettingId::HardCodedOMicFile,
                                    SettingId::HardCodedRMicFile};

// Notes of the phrase: on at these ticks (960 a second), held 50 ms, with falling
// velocities; the responses of the first two overlap.
constexpr uint32_t kPhraseTicks[] = {240, 298, 432};
constexpr size_t SampleOf(uint32_t tick)
{
    return size_t(tick) * 44100 / 960;
}
constexpr uint8_t kPhraseVelocities[] = {127, 100, 80};
constexpr uint32_t kNoteTicks = 48;

// A temporary folder with the click instrument, the phrase and the impulse set, the
// set named as the plug-in's impulse content for as long as the fixture lives.
class RenderConvolution : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        m_options.instrumentPath = WriteClickInstrument(m_dir.Path(), "Click");
        m_set = m_dir.File("Clicks.iis");
        ASSERT_TRUE(WriteClickImpulseSet(m_set));
        CMidiFileWriter writer(0, 480);
        writer.AddTempo(0, 0, 500000);
        for (size_t n = 0; n < std::size(kPhraseTicks); ++n)
            writer.AddNote(0, kPhraseTicks[n], kNoteTicks, 0, kClickKey, kPhraseVelocities[n]);
        m_options.midiPath = m_dir.File("phrase.mid");
        std::string error;
        ASSERT_TRUE(writer.Save(m_options.midiPath.c_str(), error)) << error;
        m_options.pluginPath = BinaryPath("VXI.dll");
        m_options.blockSize = 256;
        m_options.tailSeconds = 0.4;
        m_options.format = eWavSampleFormat::Float32;
        // The dry render first: it also moves this process's settings to the plug-in's
        // own key, where the content settings are then written.
        ASSERT_TRUE(Render("", m_dir.File("dry.wav"), error)) << error;
        for (int id : kContentSettings)
            m_kept.push_back(std::make_unique<CKeptSetting>(id));
        SetContent(m_set);
        // The effect convolves at the full rate (the user's processing mode), so that
        // the render is the exact convolution.
        m_kept.push_back(std::make_unique<CKeptSetting>(SettingId::ModePureTurbo));
        ASSERT_TRUE(WriteSettingString(SettingId::ModePureTurbo, "Pure"));
    }

    // Names `bank` as the effect's fixed bank file, and microphone-model files (the
    // effect asks for model content before it opens; none of its models is used here).
    void SetContent(const std::string& bank)
    {
        ASSERT_TRUE(WriteSettingString(SettingId::HardCodedPlcFile, bank.c_str()));
        ASSERT_TRUE(WriteSettingString(SettingId::HardCodedOMicFile, m_dir.File("mmodel.ini").c_str()));
        ASSERT_TRUE(WriteSettingString(SettingId::HardCodedRMicFile, m_dir.File("rmmodel.ini").c_str()));
    }

    bool Render(const std::string& set, const std::string& output, std::string& error)
    {
        tRenderOptions options = m_options;
        options.convolutionSetPath = set;
        return RenderInto(options, output, error);
    }

    CTempDir m_dir;
    tRenderOptions m_options;
    std::string m_set;
    std::vector<std::unique_ptr<CKeptSetting>> m_kept;
};

// y = x convolved with h, delayed by `delay`, over the length of x.
std::vector<double> Convolved(const std::vector<float>& x, const std::vector<float>& h, size_t delay)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t k = 0; k < h.size(); ++k) {
        if (h[k] == 0.0f)
            continue;
        for (size_t n = k + delay; n < x.size(); ++n)
            y[n] += double(h[k]) * x[n - k - delay];
    }
    return y;
}

// The last sample above `floor`; 0 for none.
size_t LastAbove(const std::vector<float>& y, float floor)
{
    for (size_t n = y.size(); n-- > 0;)
        if (std::fabs(y[n]) > floor)
            return n;
    return 0;
}

// The render `wet` against the dry render of the same phrase: each channel is `gain`
// (within `gainTolerance` of it, relatively) times the dry channel convolved with its
// microphone's impulse, after the effect's latency, sample by sample (within
// `sampleTolerance` of the peak) over the whole phrase, every response and release, in a
// file of the dry render's length; the dry render is silent where the last echoes sound.
void ExpectDryConvolvedWithTheSet(const std::vector<float> (&dry)[2], const std::vector<float> (&wet)[2],
                                  double gain, double gainTolerance, double sampleTolerance)
{
    ASSERT_EQ(dry[0].size(), wet[0].size()) << "the render through the effect has the dry render's length";
    // The latency: where the response of the whole phrase lines up best with the dry
    // render's convolution: exactly the partitioning's, the effect on the strip adding
    // no delay of its own.
    const size_t partitioned = size_t(VpPartitioningFor(int(kClickSetSamples)).c / 8 - kVpBlock);
    const std::vector<double> undelayed = Convolved(dry[0], ClickSetImpulse(0), 0);
    size_t latency = 0;
    double best = 0.0;
    for (size_t lag = 0; lag < 4 * partitioned; ++lag) {
        double match = 0.0;
        for (size_t n = lag; n < undelayed.size(); ++n)
            match += undelayed[n - lag] * wet[0][n];
        if (match > best) {
            best = match;
            latency = lag;
        }
    }
    EXPECT_EQ(latency, partitioned);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "left" : "right");
        const std::vector<float> h = ClickSetImpulse(uint32_t(c));
        // The dry render is the clicks alone: silent after the last note's release,
        // where the set's taps sound in the render through the effect.
        const size_t dryEnd = LastAbove(dry[c], 1e-6f);
        ASSERT_GT(dryEnd, SampleOf(kPhraseTicks[2])) << "the dry phrase is heard";
        size_t lastTap = 0;
        for (size_t k = 0; k < h.size(); ++k)
            if (h[k] != 0.0f)
                lastTap = k;
        ASSERT_LT(dryEnd + latency + lastTap + 64, dry[c].size()) << "the whole response fits the render";
        ASSERT_LT(dryEnd, SampleOf(kPhraseTicks[2]) + latency + lastTap)
            << "the last echo lies past the dry phrase";

        const std::vector<double> want = Convolved(dry[c], h, latency);
        double peak = 0.0, sum = 0.0, cross = 0.0;
        for (size_t n = 0; n < want.size(); ++n) {
            peak = std::max(peak, std::fabs(want[n]));
            sum += want[n] * want[n];
            cross += want[n] * wet[c][n];
        }
        ASSERT_GT(peak, 0.01);
        const double fitted = cross / sum;
        size_t worstAt = 0;
        double worst = 0.0;
        for (size_t n = 0; n < want.size(); ++n) {
            const double off = std::fabs(double(wet[c][n]) - fitted * want[n]);
            if (off > worst) {
                worst = off;
                worstAt = n;
            }
        }
        printf("%s: latency %zu (partitions %zu), gain %.6f (expected %.6f), largest difference %.3g at %zu "
               "(peak %.4f)\n",
               c == 0 ? "left" : "right", latency, partitioned, fitted, gain, worst, worstAt, peak * fitted);
        EXPECT_NEAR(gain, fitted, gainTolerance * gain);
        EXPECT_LT(worst, sampleTolerance * peak * fitted)
            << "at sample " << worstAt << ": " << wet[c][worstAt] << " for " << fitted * want[worstAt];
        EXPECT_EQ(LastAbove(wet[c], 1e-5f * float(peak)) / 16, (dryEnd + latency + lastTap) / 16)
            << "the render through the effect ends with the last echo";
    }
}

// The gain of the effect at unity levels: the input level's and the microphone level's
// (97 each), times the resampler's centre tap through which the engine takes an impulse
// in even at its own rate.
double UnityGain()
{
    const float* kernel = VpLoadCoeffs().resampling;
    const double level = double(VpLevelGain(97));
    return kernel != nullptr ? level * level * double(kernel[kVpImpulseLead]) : 0.0;
}

} // namespace

// Each microphone of the set hears its side of the strip (microphone 0 the left, 1 the
// right) and plays only wet (the set gives wet/dry 100 %) at the unity level: every
// sample of each channel is the dry channel convolved with that microphone's impulse.
TEST_F(RenderConvolution, ClickPhraseComesOutAsTheDryRenderConvolvedWithTheSet)
{
    std::string error;
    ASSERT_TRUE(Render(m_set, m_dir.File("wet.wav"), error)) << error;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    std::vector<float> dry[2], wet[2];
    ASSERT_TRUE(ReadFloatStereo(ReadFileBytes(m_dir.File("dry.wav")), dry[0], dry[1]));
    ASSERT_TRUE(ReadFloatStereo(ReadFileBytes(m_dir.File("wet.wav")), wet[0], wet[1]));
    ASSERT_GT(UnityGain(), 0.0) << "the resampler's table is in the test program's resources";
    ExpectDryConvolvedWithTheSet(dry, wet, UnityGain(), 1e-4, 1e-4);
}

// After an effect library's effect on the same strip: the effects library's contour EQ
// (a flat gain in its starting patch) in the first slot,
// the convolution effect in the next; the plug-in restores both in that order.
TEST_F(RenderConvolution, AfterAnEffectLibrarysEffectOnTheStrip)
{
    const std::string install = m_dir.File("install");
    tRenderOptions options = m_options;
    options.effectPath = InstallEffectsLibrary(install);
    options.effectIndex = 3;
    options.convolutionSetPath = m_set;
    ASSERT_FALSE(options.effectPath.empty());
    CKeptSetting kept(SettingId::InstallDirectory18);
    ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory18, install.c_str()));
    std::string error;
    ASSERT_TRUE(RenderInto(options, m_dir.File("both.wav"), error)) << error;
    std::vector<float> dry[2], wet[2];
    ASSERT_TRUE(ReadFloatStereo(ReadFileBytes(m_dir.File("dry.wav")), dry[0], dry[1]));
    ASSERT_TRUE(ReadFloatStereo(ReadFileBytes(m_dir.File("both.wav")), wet[0], wet[1]));
    ExpectDryConvolvedWithTheSet(dry, wet, kEqStartGain * UnityGain(), 0.004, 1e-4);
}

// Impulse sets the renderer cannot use stop it with the reason and leave no file.
TEST_F(RenderConvolution, UnusableSetsFailClearlyWithoutAFile)
{
    const std::string broken = m_dir.File("Broken.iis");
    WriteAllBytes(broken, std::vector<uint8_t>(4096, 0x5A));
    struct
    {
        std::string set;
        const char* reason;
    } cases[] = {
        {m_dir.File("Missing.iis"), "cannot be opened"},
        {m_options.instrumentPath, "not an impulse set (the convolution effect loads"},
        {broken, "not an impulse set, or a damaged one"},
    };
    for (const auto& c : cases) {
        const std::string output = m_dir.File("refused.wav");
        std::string error;
        EXPECT_FALSE(Render(c.set, output, error)) << c.set;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(output.c_str())) << c.set;
    }
    // Without impulse content the effect would ask the user each time the plug-in
    // restores the project, which nobody answers inside a host.
    for (int id : kContentSettings)
        DeleteSetting(id);
    const std::string output = m_dir.File("refused.wav");
    std::string error;
    EXPECT_FALSE(Render(m_set, output, error));
    EXPECT_NE(std::string::npos, error.find("asks before it opens")) << error;
    EXPECT_NE(std::string::npos, error.find("No Impulse Content Found")) << error;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(output.c_str()));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << "the renderer's questions are not shown";
}

// The check that ends the build of a chunk with the convolution effect: restored as the
// plug-in restores it, the chunk brings the effect back with its set; once the set has
// moved away it does not, and the check says so without showing anything.
TEST_F(RenderConvolution, RestoreCheckFindsTheSetAndMissesAMovedOne)
{
    tChunkEffect effect;
    effect.impulseSetPath = m_set;
    std::vector<uint8_t> chunk;
    std::string error;
    ASSERT_TRUE(
        BuildInstrumentChunk(m_options.instrumentPath.c_str(), nullptr, chunk, error, nullptr, 0, &effect))
        << error;
    ASSERT_TRUE(CheckConvolutionRestores(chunk, nullptr, m_set, error)) << error;
    ASSERT_TRUE(MoveFileA(m_set.c_str(), m_dir.File("Moved.iis").c_str()));
    EXPECT_FALSE(CheckConvolutionRestores(chunk, nullptr, m_set, error));
    EXPECT_NE(std::string::npos, error.find("would not get the convolution effect back")) << error;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// "--convolution <impulse set>" goes with an instrument, alone or after "--effect".
TEST(RenderConvolutionCommandLine, SetWithAnInstrumentOnly)
{
    struct
    {
        std::vector<const char*> extra;
        bool ok;
        const char* set;
        const char* library;
    } cases[] = {
        {{"--instrument", "a.vxi", "--convolution", "C:\\sets\\Hall.iis"}, true, "C:\\sets\\Hall.iis", ""},
        {{"--instrument", "a.vxi", "--effect", "QFX.dll:3", "--convolution", "Hall.iis"},
         true,
         "Hall.iis",
         "QFX.dll"},
        {{"--instrument", "a.vxi", "--convolution", ""}, false, "", ""},
        {{"--instrument", "a.vxi", "--convolution"}, false, "", ""},
        {{"--chunk", "a.chunk", "--convolution", "Hall.iis"}, false, "", ""},
        {{"--performance", "a.vxp", "--convolution", "Hall.iis"}, false, "", ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"vxi_render", "--plugin", "VXI.dll", "--midi",
                                         "a.mid",      "--out",    "a.wav"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        tRenderOptions options;
        std::string error;
        const std::string what = c.extra[0] + std::string(" ") + c.extra[c.extra.size() - 1];
        EXPECT_EQ(c.ok, ParseRenderCommandLine(int(argv.size()), argv.data(), options, error))
            << what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(c.set, options.convolutionSetPath) << what;
            EXPECT_EQ(c.library, options.effectPath) << what;
        } else {
            EXPECT_NE(std::string::npos, error.find("--convolution")) << what << ": " << error;
        }
    }
}
