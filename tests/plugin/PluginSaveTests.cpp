// An instrument file saved from inside a running plug-in: the writer takes the loading
// requirements it stores from the engine the plug-in started, with nothing else set up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instfile/InstrFile.h"
#include "instfile/LoadRequirements.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveFiles.h"

TEST_F(CPluginTest, AnInstrumentSavedWhileThePluginRunsCarriesItsLoadingRequirements)
{
    SetLoadRequirementsProvider(nullptr, nullptr);
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);

    CTempDir dir;
    std::vector<int16_t> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(12000.0 * std::sin(double(i) * 0.0627)));
    tTestWave w;
    w.data = Pcm16(samples);
    const std::string wavePath = dir.File("tone.wav");
    ASSERT_TRUE(WriteBytesToFile(wavePath, BuildWaveFile(w)));

    CInstrFile model;
    auto wave = std::make_unique<CInstrWave>();
    ASSERT_EQ(1, wave->ImportWavFile(wavePath.c_str(), false, true));
    const int index = model.AddWave(wave.release());
    auto instrument = std::make_unique<CInstrument>();
    auto region = std::make_unique<CInstrRegion>();
    region->SetKeyRange(0, 127);
    region->SetVelocityRange(0, 127);
    region->SetDimRegionCount(1);
    region->SetStagedWave(index);
    instrument->AddStagedRegion(region.release());
    instrument->BuildRegionsFromStaged();
    CInstrument* added = instrument.release();
    ASSERT_EQ(1, model.AddInstrument(added, false));

    const std::string path = dir.File("Saved.vxi");
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // 'einf': the record of the whole file counts one instrument, one region and the
    // one wave.
    size_t at = std::string::npos;
    for (size_t i = 12; i + 8 <= bytes.size(); ++i)
        if (!memcmp(&bytes[i], "einf", 4)) {
            at = i + 8;
            break;
        }
    ASSERT_NE(std::string::npos, at);
    auto u32 = [&](size_t o) {
        return uint32_t(bytes[o]) | uint32_t(bytes[o + 1]) << 8 | uint32_t(bytes[o + 2]) << 16 |
               uint32_t(bytes[o + 3]) << 24;
    };
    EXPECT_EQ(1u, u32(at + 8));  // waves
    EXPECT_EQ(1u, u32(at + 12)); // instruments
    EXPECT_EQ(1u, u32(at + 16)); // regions
    Close(plugin);
}
