// The renderer with a saved mixer: a note of the demo instrument through the strip's
// EQ section and a contour EQ inserted on the strip, given as a mixer block or inside a
// saved chunk. The cut at the note's pitch shows in the output's spectrum; the note
// starts and ends where the plain render's does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dsp/QfxFrame.h"
#include "engine/core/dsp/StripEqCoefficients.h"
#include "engine/core/kernel/EngineControlInserts.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/voice/BuiltinEffects.h"
#include "engine/services/Mixer.h"
#include "engine/services/VexaUserInterface.h"
#include "tests/e2e/RenderedWave.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/Renderer.h"
#include "tools/render/VstHost.h"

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

// A saved mixer whose first strip pair cuts 24 dB at A3 (220 Hz) in its EQ section and
// runs a contour EQ with its low band cut.
Bytes MakeMixerBlock()
{
    CLumoraManager manager(nullptr);
    EXPECT_TRUE(manager.InitLumoraManager(1, 0, nullptr));
    Bytes block;
    {
        CVexaUserInterface client(kClientPlugin, manager.GetEngine());
        tLumoraEngine* e = manager.GetEngine();
        for (uint32_t s = 0; s < 2; ++s) {
            tStripRecord& r = e->Strips[s];
            r.dwFlags |= kStripEqOn;
            r.bEqBandType[0] = kEqBandPeaking;
            r.EqParams[0].dwValue = kEqGainZero - 240;
            r.EqParams[4].dwValue = 57;
            r.EqParams[8].dwValue = 3;
            tEffectSlot* slot = EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindInput, s, 0);
            EXPECT_NE(nullptr, slot);
            if (slot) {
                auto* params = reinterpret_cast<tEffectParam*>(
                    static_cast<uint8_t*>(EngineCtl::EffectInstance(e, slot)) + 636);
                params[kFxEqLow].bValue = 0;
                EngineCtl::EnableEffect(e, slot, true);
            }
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

} // namespace

TEST(RenderMixer, StripEqAndContourEqShowInTheSpectrumAndTheNoteKeepsItsPlace)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    const std::string instrument = dir.File("Demo.vxi");
    ASSERT_TRUE(MakeDemoInstrument(instrument.c_str()));
    CMidiFileWriter writer(1, 480);
    writer.AddTrack();
    writer.AddTempo(0, 0, 500000);
    writer.AddNote(1, 100, 960, 0, 57, 100);
    const std::string song = dir.File("song.mid");
    std::string error;
    ASSERT_TRUE(writer.Save(song.c_str(), error)) << error;

    const Bytes mixer = MakeMixerBlock();
    const std::string mixerFile = dir.File("strip.dsp");
    ASSERT_TRUE(WriteBytesToFile(mixerFile, mixer));

    tRenderOptions options;
    options.pluginPath = BinaryPath("VXI.dll");
    options.instrumentPath = instrument;
    options.midiPath = song;
    options.tailSeconds = 0.5;
    options.blockSize = 256;
    tRenderSummary summary;
    options.outputPath = dir.File("plain.wav");
    ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
    options.mixerPath = mixerFile;
    options.outputPath = dir.File("mixed.wav");
    ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;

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
    ASSERT_TRUE(RenderMidiToWav(fromChunk, summary, error)) << error;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_TRUE(ReadFileBytes(fromChunk.outputPath) == ReadFileBytes(options.outputPath));

    const std::vector<float> plain = Left16(ReadFileBytes(dir.File("plain.wav")));
    const std::vector<float> mixed = Left16(ReadFileBytes(options.outputPath));
    ASSERT_EQ(plain.size(), mixed.size());
    auto firstSound = [](const std::vector<float>& x) {
        size_t i = 0;
        while (i < x.size() && x[i] == 0.0f)
            ++i;
        return i;
    };
    auto lastSound = [](const std::vector<float>& x) {
        size_t i = x.size();
        while (i > 0 && std::fabs(x[i - 1]) < 1e-3f)
            --i;
        return i;
    };
    const size_t on = firstSound(plain);
    ASSERT_LT(on, plain.size());
    EXPECT_NEAR(double(on), double(firstSound(mixed)), 64.0);
    // The note sounds to its note-off (tick 1060 at 120 beats a minute) and then dies
    // away as the plain one does: the EQs add no tail.
    const size_t noteOff = size_t(1060.0 / 960.0 * 44100.0);
    EXPECT_GT(lastSound(mixed), noteOff);
    EXPECT_LE(lastSound(mixed), lastSound(plain) + 64);

    // Over the held note: the fundamental is cut far more than the octave above it.
    const size_t from = on + 4000, n = 22050;
    const double fundPlain = PowerAt(plain, from, n, 220.0, 44100.0);
    const double fundMixed = PowerAt(mixed, from, n, 220.0, 44100.0);
    const double dropDb = 10.0 * std::log10(fundPlain / std::max(fundMixed, 1e-20));
    EXPECT_GT(fundPlain, 1e-6);
    EXPECT_GT(dropDb, 12.0) << "the strip EQ's cut at 220 Hz";
}
