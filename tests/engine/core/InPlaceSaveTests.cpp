// An instrument file saved while the engine plays it: the engine holds the file open,
// so the save rewrites the changed parts in place, and the loaded instrument plays every
// note as it did before, sample for sample over the whole note.
#include "tests/engine/core/InlineInstrumentFixture.h"

#include <windows.h>
#include <memory>
#include <string>

#include "engine/core/kernel/FileInfoQuery.h"
#include "instfile/InstrFile.h"
#include "instfile/LoadRequirements.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/ToneCheck.h"

namespace {

class CInPlaceSaveTest : public CInlineInstrumentTest
{
protected:
    // The whole note at the key, from its start until the voice has ended by itself.
    std::vector<float> PlayNote(uint8_t key)
    {
        Note(key, 127);
        std::vector<float> y = Render(160);
        EXPECT_TRUE(Sounding().empty()) << "the voice outlived its wave";
        Off(key);
        Render(10);
        return y;
    }
};

} // namespace

TEST_F(CInPlaceSaveTest, ALoadedInstrumentPlaysAsBeforeAfterItsFileIsSaved)
{
    if (!GetLoadRequirementsProvider(nullptr))
        InstallLoadRequirementsProvider();
    constexpr uint32_t kFrames = 17640;
    ASSERT_NE(nullptr, Play(CTestInstrument()
                                .Name("Saved")
                                .Region(0, 59)
                                .Sine(441.0, kFrames)
                                .Unity(48)
                                .Region(60, 127)
                                .Sine(882.0, kFrames)
                                .Unity(72),
                            "Saved.vxi"));
    const std::string path = dir.File("Saved.vxi");
    const std::vector<float> low = PlayNote(48), high = PlayNote(72);
    for (const auto* y : {&low, &high}) {
        const size_t first = FirstAbove(y->data(), y->size(), 0.0f);
        const size_t last = LastAbove(y->data(), y->size(), 0.0f);
        ASSERT_LT(first, 32u);
        EXPECT_NEAR(double(kFrames), double(last + 1 - first), 4.0);
    }

    // Both waves retuned in the model and saved over the file the engine has open.
    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
    ASSERT_EQ(2, model.GetWaveCount());
    const std::vector<uint8_t> before = ReadFileBytes(path);
    model.GetWave(0)->SetTuning(62, 0);
    model.GetWave(1)->SetTuning(74, 25);
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(before.size(), ReadFileBytes(path).size());

    // The engine plays what it loaded: every note as before, to the sample.
    EXPECT_EQ(low, PlayNote(48));
    EXPECT_EQ(high, PlayNote(72));

    // The file holds the new tuning.
    CInstrFile back;
    ASSERT_EQ(1, back.Read(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(62, back.GetWave(0)->GetUnityNote());
    EXPECT_EQ(74, back.GetWave(1)->GetUnityNote());
    EXPECT_EQ(25, back.GetWave(1)->GetFineTuneCents());
}
