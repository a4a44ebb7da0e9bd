/*
 * Builds the click instrument and the impulse set in memory, then saves them. The set's samples
 * come from ClickSetImpulse, which the render tests also call for their expected output, so both
 * change together.
 */
#include "tests/e2e/ConvolutionFixtures.h"

#include <algorithm>
#include <cstring>

#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/engine/core/stream/ToneWaves.h"
#include "tests/fx/convolution/files/IisTestSets.h"

std::vector<float> ClickSetImpulse(uint32_t mic)
{
    std::vector<float> h(kClickSetSamples, 0.0f);
    if (mic == 0) {
        h[0] = 0.5f;
        h[400] = -0.25f;
        h[1500] = 0.125f;
    } else {
        h[0] = 0.4f;
        h[903] = 0.3f;
        h[2000] = -0.1f;
    }
    return h;
}

bool WriteClickImpulseSet(const std::string& path)
{
    tTestSetShape shape;
    shape.mics = 2;
    shape.placements = 1;
    shape.samples = kClickSetSamples;
    shape.sampleRate = kClickSetRate;
    shape.pictures = false;
    _tagIISFile_ file = MakeTestSet(shape);
    file.fix.wetDryPresent = 1;
    file.fix.wetDryPercent = 100;
    CUtilsFIOIIS utils;
    for (uint32_t m = 0; m < shape.mics; ++m) {
        file.micPositions[m].group = 0;
        tIisMicSlot& slot = file.ImpulseSet(0)->mics[m];
        const std::vector<float> h = ClickSetImpulse(m);
        // The rate must fit 16 bits: 44100 does, but 96000 would wrap to 30464.
        utils.SetMicAttribs(&slot.attribs, kClickSetSamples, uint16_t(kClickSetRate), 0, uint16_t(m), 0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(h.data());
        // Samples are stored as raw float bytes, so 8192 taps fill 32768 bytes.
        slot.samples.assign(bytes, bytes + h.size() * sizeof(float));
    }
    file.SyncSizes();
    return utils.SaveToIISFileNoProgress(path.c_str(), file) == 0;
}

std::string WriteClickInstrument(const std::string& folder, const std::string& base)
{
    tToneWave wave;
    wave.frames = 128;
    tTestFile plan = TonePlan(wave, ELoop::None);
    std::vector<uint8_t>& data = plan.waves[0].data;
    // Wipes the generated tone, leaving the click as the wave's only sound.
    std::fill(data.begin(), data.end(), uint8_t(0));
    const int16_t click = 16384;
    // Each 16-bit sample takes two bytes, so frame 32 starts at byte 64.
    std::memcpy(data.data() + 2 * kClickFrame, &click, sizeof click);
    return WriteTestFiles(folder, base, plan);
}
