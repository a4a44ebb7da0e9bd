/*
 * Builds impulse-set files whose impulses are exponentially decaying noise. WriteRoomSet lays out
 * a small set with MakeTestSet, then replaces each microphone's samples with the output of
 * RoomImpulse and writes the placement's length and input mode into its header. The sizes are
 * synchronised once all blocks have their final length, and only then is the file saved.
 */
#include "tests/fx/convolution/files/RoomSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/TempDir.h"

std::vector<float> RoomImpulse(int samples, unsigned seed)
{
    std::vector<float> v = Noise(size_t(samples), seed);
    // The time constant is 2500 samples: the gain is about 0.37 at sample 2500 and still about
    // 0.02 at sample 10000.
    for (int i = 0; i < samples; ++i)
        v[size_t(i)] *= float(std::exp(-double(i) / 2500.0));
    return v;
}

std::string WriteRoomSet(const CTempDir& dir, const char* name, const std::vector<uint32_t>& samples,
                         const std::vector<uint32_t>& inputDefaults)
{
    tTestSetShape shape;
    shape.mics = 2;
    shape.placements = uint32_t(samples.size());
    // Only a placeholder length; the loop below gives each placement its real one.
    shape.samples = 8;
    shape.sampleRate = 48000;
    shape.pictures = false;
    _tagIISFile_ file = MakeTestSet(shape);
    for (tIisMicPosition& mic : file.micPositions)
        mic.group = 0;
    CUtilsFIOIIS utils;
    for (uint32_t p = 0; p < shape.placements; ++p) {
        _tagIIS_ImpulseSet* set = file.ImpulseSet(p);
        set->header.sampleCount = samples[p];
        // Header bytes 20 to 23: the input mode the engine takes when the placement opens.
        const uint32_t input = p < inputDefaults.size() ? inputDefaults[p] : 0;
        std::memcpy(set->header.carried + 8, &input, sizeof input);
        for (uint32_t m = 0; m < shape.mics; ++m) {
            tIisMicSlot& slot = set->mics[m];
            utils.SetMicAttribs(&slot.attribs, samples[p], uint16_t(48000), uint16_t(p), uint16_t(m), 0);
            const std::vector<float> room = RoomImpulse(int(samples[p]), 10 * p + m);
            // Samples are stored as raw 32-bit floats, four bytes each.
            slot.samples.resize(room.size() * 4);
            std::memcpy(slot.samples.data(), room.data(), slot.samples.size());
        }
    }
    file.SyncSizes();
    const std::string path = dir.File(name);
    // A failed save fails the test but does not stop it, so the path is returned either way.
    EXPECT_EQ(0, utils.SaveToIISFileNoProgress(path.c_str(), file));
    return path;
}
