// The configuration pages' choices apart from their controls: the polyphony model, the
// device and rate pre-selection, the latency slider and texts, the maker check and the
// rewrite of recently used instruments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "host/ConfigChoices.h"
#include "host/PolyphonyModel.h"
#include "tests/support/RegistryFixture.h"
#include "utils/Settings.h"

namespace {

// The model as the page starts it: maximum from its setting, slider at the current.
CPolyphonyModel Started(uint32_t limit, int maximum, int current)
{
    CPolyphonyModel model(limit);
    // The maximum goes in before the current value, which is held to it: with a limit of 12, 256
    // and 64 both come down to kMaxPolyphonyMinimum.
    model.SetMaximum(maximum, true);
    model.SetCurrent(current);
    return model;
}

} // namespace

TEST(PolyphonyModelTest, TypedMaximumIsRaisedToEvenAndCheckedAgainstTheRange)
{
    // The typed number is made even before the range check, so 33 becomes 34 and 199 becomes 200,
    // which the limit still allows. 31 passes as 32, while 30 is even already and too small. A
    // refused number leaves the maximum and the spin at the starting 64.
    struct Case
    {
        int typed;
        CPolyphonyModel::eTypedResult result;
        int maximum, spin;
    } cases[] = {
        {33, CPolyphonyModel::kTypedAccepted, 34, 34},    {200, CPolyphonyModel::kTypedAccepted, 200, 200},
        {199, CPolyphonyModel::kTypedAccepted, 200, 200}, {202, CPolyphonyModel::kTypedRefused, 64, 64},
        {31, CPolyphonyModel::kTypedAccepted, 32, 32}, // raised to the smallest maximum
        {30, CPolyphonyModel::kTypedRefused, 64, 64},     {64, CPolyphonyModel::kTypedUnchanged, 64, 64},
    };
    for (const Case& c : cases) {
        CPolyphonyModel model = Started(200, 64, 48);
        EXPECT_EQ(model.OnTypedMaximum(c.typed), c.result) << c.typed;
        EXPECT_EQ(model.Maximum(), c.maximum) << c.typed;
        EXPECT_EQ(model.SpinPosition(), c.spin) << c.typed;
        EXPECT_EQ(model.Changed(), c.result == CPolyphonyModel::kTypedAccepted) << c.typed;
    }
}

TEST(PolyphonyModelTest, LoweringTheMaximumBelowTheCurrentMovesTheCurrentDown)
{
    CPolyphonyModel model = Started(200, 256, 128);
    EXPECT_EQ(model.Maximum(), 200) << "the stored maximum is held to the memory limit";
    EXPECT_EQ(model.Current(), 128);
    EXPECT_FALSE(model.Changed()) << "starting the page changes nothing";
    EXPECT_EQ(model.OnTypedMaximum(100), CPolyphonyModel::kTypedAccepted);
    EXPECT_EQ(model.Maximum(), 100);
    EXPECT_EQ(model.Current(), 100);
    EXPECT_EQ(model.CurrentLabel(), 100);

    // The arrows step by two from an even position, and the change message sets it.
    model.OnSpinDelta(100, 1);
    EXPECT_EQ(model.Maximum(), 102);
    // Position 33 with a step down ends at 32, the smallest maximum, and the current value comes
    // down from 100 with it.
    model.OnSpinDelta(33, -1);
    EXPECT_EQ(model.Maximum(), 32);
    EXPECT_EQ(model.Current(), 32);
    model.SetMaximum(500, false);
    EXPECT_EQ(model.Maximum(), 200);
    model.OnSliderMoved(77);
    EXPECT_EQ(model.Current(), 78);
}

// A drag or right-button click moved the spin: the spin stays there (held to the range)
// and the maximum follows it.
TEST(PolyphonyModelTest, SpinMovedByItselfKeepsItsPositionAndTheMaximumFollows)
{
    // The rows start from a maximum of 128 and a current value of 64. Moving to 150 leaves the
    // current value alone, 500 is held to the limit of 200, and 10 is raised to 32, which pulls
    // the current value down too.
    struct Case
    {
        int moved;
        int spin, maximum, current;
    } cases[] = {{150, 150, 150, 64}, {500, 200, 200, 64}, {10, 32, 32, 32}};
    for (const Case& c : cases) {
        CPolyphonyModel model = Started(200, 128, 64);
        model.OnSpinMoved(c.moved);
        EXPECT_EQ(model.SpinPosition(), c.spin) << c.moved;
        EXPECT_EQ(model.Maximum(), c.maximum) << c.moved;
        EXPECT_EQ(model.Current(), c.current) << c.moved;
        EXPECT_TRUE(model.Changed()) << c.moved;
    }
}

TEST(PolyphonyModelTest, MemoryFigureBelowTheSmallestMaximumGivesARangeThatIsNotInverted)
{
    // A limit under the smallest maximum is lifted to it, so the range holds a single value. That
    // is why 34, fine under a higher limit, is refused here.
    for (uint32_t figure : {0u, 12u, 31u}) {
        CPolyphonyModel model = Started(figure, 256, 64);
        EXPECT_EQ(model.Limit(), kMaxPolyphonyMinimum) << figure;
        EXPECT_EQ(model.Maximum(), kMaxPolyphonyMinimum) << figure;
        EXPECT_EQ(model.CurrentLabel(), kMaxPolyphonyMinimum) << figure;
        EXPECT_EQ(model.OnTypedMaximum(34), CPolyphonyModel::kTypedRefused) << figure;
    }
}

TEST(ConfigChoicesTest, StoredNameSelectsTheExactEntryBeforeAnyItBegins)
{
    const std::vector<std::string> devices = {"USB Audio", "USB Audio 2", "Speakers (HD Audio)", "Line"};
    struct Case
    {
        const char* stored;
        int index;
    } cases[] = {
        {"USB Audio", 0},   // not "USB Audio 2", which it begins
        {"usb audio 2", 1}, // exact, ignoring case
        {"Speakers", 2},    // a prefix of one entry
        {"USB", 1},         // prefixes are searched from the second entry
        {"Line", 3},
        {"Gone device", 0}, // nothing matches: the first
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickStoredEntry(devices, c.stored), c.index) << (c.stored ? c.stored : "(none)");
    EXPECT_EQ(PickStoredEntry({"First", "Other"}, "Fir"), 0) << "the search wraps to the first entry";
    // With no entries there is no first one to fall back on, so the result is -1.
    EXPECT_EQ(PickStoredEntry({}, "USB Audio"), -1);
}

TEST(ConfigChoicesTest, RatesComeFromTheMaskAndTheStoredRateIsPickedElse48000ElseTheFirst)
{
    // A driver offering 44100 and 96000 with 22050 stored picks 44100.
    const std::vector<int> driver = RatesOfMask(2 | 16);
    EXPECT_EQ(driver, (std::vector<int>{44100, 96000}));
    // The result is an index, not a rate: neither 22050 nor 48000 is listed here, so it is 0, the
    // place of 44100.
    EXPECT_EQ(PickListedValue(driver, 22050, 48000), 0);
    EXPECT_EQ(PickListedValue(driver, 96000, 48000), 1);
    EXPECT_EQ(PickListedValue(RatesOfMask(0x1F), 22050, 48000), 2);
    EXPECT_EQ(PickListedValue({}, 44100, 48000), -1);
    EXPECT_EQ(DepthsOfMask(256 | 1024 | 4), (std::vector<int>{16, 24}));
}

TEST(ConfigChoicesTest, LatencySliderAndTexts)
{
    // A slider step is 128 frames and position 0 already stands for one step: 128 * (120 + 1) =
    // 15488.
    EXPECT_EQ(BlockFramesOfSlider(120), 15488);
    EXPECT_EQ(BlockFramesOfSlider(0), 128);
    EXPECT_EQ(LatencySliderPosition(1024), 7);
    // Frames between two steps count as the lower: 1100 / 128 is 8 whole steps, less one gives 7.
    // The position is held to 0 to 120, so 65536 gives 120 and 0 gives 0.
    EXPECT_EQ(LatencySliderPosition(1100), 7);
    EXPECT_EQ(LatencySliderPosition(65536), 120);
    EXPECT_EQ(LatencySliderPosition(0), 0);
    // Position 7 is 1024 frames, and 1024 / 48000 s is 21.33 ms.
    EXPECT_EQ(LatencyText(false, 48000, 7), "Latency at 48000 Hz is 21.33 msec");
    EXPECT_EQ(LatencyText(true, 48000, 7), "latency: not applicable");
    // The latency counts the buffer twice: 2 * 256 / 44100 s is 11.61 ms.
    EXPECT_EQ(
        AsioStatusText(8, 32, 256, 44100),
        "8 chans @ 32 bits of resolution, with \r\nASIO Hardward buffers= 256 samples\r\nLatency = 11.61 "
        "msec@44100 Hz");
}

TEST(ConfigChoicesTest, OemFlagIsSetForAnyOtherMakerOrProduct)
{
    tProductInfo info = {};
    // The maker only has to begin with Korvel, the product must match in full, and case is ignored
    // in both. So "KORVEL Audio" passes, while "VXI Player" and the shorter "Korve" set the flag.
    struct Case
    {
        const char* maker;
        const char* product;
        bool oem;
    } cases[] = {
        {"Korvel", "VXI", false},       {"KORVEL Audio", "vxi", false}, {"Other maker", "VXI", true},
        {"Korvel", "VXI Player", true}, {"Korve", "VXI", true},
    };
    for (const Case& c : cases) {
        // The rows share info. strncpy fills the rest of the field with zeros, so no tail of a
        // longer earlier name remains, and the last byte keeps its zero from the initializer.
        strncpy(info.szManufacturer, c.maker, sizeof(info.szManufacturer) - 1);
        strncpy(info.szProductName, c.product, sizeof(info.szProductName) - 1);
        EXPECT_EQ(IsOemProduct(&info), c.oem) << c.maker << " / " << c.product;
    }
    EXPECT_FALSE(IsOemProduct(nullptr));
}

class RecentInstrumentsTest : public CKorvelRegistryTest
{
protected:
    void Store(int n, const char* path)
    {
        WriteSettingString(SettingId::RecentVxaFile, path, std::to_string(n).c_str());
    }
    std::string Entry(int n)
    {
        char text[MAX_PATH] = {};
        DWORD size = sizeof(text);
        // A failed read comes back as a marker, so a deleted entry can be told from one that holds
        // an empty path.
        if (!ReadSetting(SettingId::RecentVxaFile, text, &size, std::to_string(n).c_str()))
            return "<deleted>";
        return text;
    }
};

TEST_F(RecentInstrumentsTest, EntriesUnderTheOldFolderMoveAndWithTheOemFlagOthersGo)
{
    for (bool oem : {false, true}) {
        SCOPED_TRACE(oem ? "oem" : "own product");
        // The count of 3 bounds the rewrite: entry 4 lies under the old folder yet keeps its path
        // on both passes.
        WriteSettingDword(SettingId::MaxRecentVxas, 3);
        Store(1, "D:\\Lib\\Piano\\a.vxa");
        Store(2, "C:\\Other\\b.vxa");
        // The folder is matched without regard to case, and what follows it is kept.
        Store(3, "d:\\lib\\c.vxa");
        Store(4, "D:\\Lib\\past-the-count.vxa");
        RewriteRecentInstruments("D:\\Lib", "E:\\Lib", oem);
        EXPECT_EQ(Entry(1), "E:\\Lib\\Piano\\a.vxa");
        EXPECT_EQ(Entry(2), oem ? "<deleted>" : "C:\\Other\\b.vxa");
        EXPECT_EQ(Entry(3), "E:\\Lib\\c.vxa");
        EXPECT_EQ(Entry(4), "D:\\Lib\\past-the-count.vxa");
    }
    std::string rewritten;
    EXPECT_FALSE(RewriteRecentPath("D:\\Library\\x.vxa", "D:\\Lib", "E:\\Lib", rewritten))
        << "a folder that only begins with the old name is another folder";
}
