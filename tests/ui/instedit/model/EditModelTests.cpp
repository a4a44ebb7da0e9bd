// The edit model over an instrument held in memory: region lists, selections and scopes,
// relative and proportional edits, the current dimension region, wave edits and the
// controller values that pick what is edited.
#include <gtest/gtest.h>

#include "instfile/InstrFile.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/instedit/model/FakeEditInstrument.h"
#include "ui/instedit/model/EditModel.h"

namespace {

// Two regions (keys 36-59 and 60-127), each with a Stereo dimension in slot 0 and a
// Velocity dimension in slot 1: dimension region = right | upper velocity << 1.
class EditModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.AddRegion(36, 59, {{kDimTypeStereo, 1}, {kDimTypeVelocity, 1}});
        engine.AddRegion(60, 127, {{kDimTypeStereo, 1}, {kDimTypeVelocity, 1}});
        engine.fileReadable = false;
        model.SetInstrument(&engine);
        model.SetChangeMode(0);
    }

    double Value(int key, int dim, int id) { return model.GetDimRegionParam(id, engine.Dim(key, dim)); }
    void Set(int key, int dim, int id, double v) { model.SetDimRegionParam(id, v, engine.Dim(key, dim)); }

    CFakeEditInstrument engine;
    CEditModel model;
};

TEST(EditModelRegions, FileInstrumentRegionsAreRunsOfTheSameRecords)
{
    CFakeEditInstrument engine;
    engine.AddRegion(36, 59, {{kDimTypeVelocity, 1}});
    engine.AddRegion(60, 127, {{kDimTypeVelocity, 1}});
    engine.AddRegion(10, 11, {});
    CEditModel model;
    model.SetInstrument(&engine);
    ASSERT_EQ(model.GetRegionCount(), 3);
    const int keys[3][2] = {{10, 11}, {36, 59}, {60, 127}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model.GetRegionLowKey(r), keys[r][0]);
        EXPECT_EQ(model.GetRegionHighKey(r), keys[r][1]);
    }
    EXPECT_EQ(model.GetCurrentRegion(), 0);
    EXPECT_EQ(model.FindRegionForKey(20), -1);
    EXPECT_EQ(model.FindRegionForKey(127), 2);
    EXPECT_EQ(model.GetRegionKey(3), -1);
    EXPECT_EQ(model.GetPortIndex(), 0);
    EXPECT_EQ(model.GetChannel(), 2);
    EXPECT_EQ(engine.fileReads, 1);
}

TEST(EditModelRegions, WaveFileRegionsFollowNamesAndTuning)
{
    CFakeEditInstrument engine(kEditKindWaveFiles);
    engine.AddRegion(10, 127, {}, true);
    for (int k = 10; k <= 29; ++k)
        engine.sampleNames[size_t(k)] = k < 20 ? "Piano.wav" : "PIANO.WAV"; // names compare without case
    for (int k = 30; k <= 39; ++k) {
        engine.sampleNames[size_t(k)] = "Piano.wav";
        engine.RegionAt(k)->params[0].sFineTune = 5; // other tuning: another region
    }
    for (int k = 41; k <= 127; ++k)
        engine.sampleNames[size_t(k)] = "Strings.wav"; // key 40 names nothing
    CEditModel model;
    model.SetInstrument(&engine);
    ASSERT_EQ(model.GetRegionCount(), 3);
    const int keys[3][2] = {{10, 29}, {30, 39}, {41, 127}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(model.GetRegionLowKey(r), keys[r][0]);
        EXPECT_EQ(model.GetRegionHighKey(r), keys[r][1]);
        EXPECT_EQ(model.GetRegionWave(r, 0), r);
    }
    EXPECT_EQ(model.GetWaveCount(), 3);
    EXPECT_EQ(engine.fileReads, 0);

    // An edit of a region reaches every key of it.
    model.SetChangeMode(0);
    model.SetSelectMode(0);
    model.ClearRegionSelection();
    model.SelectRegion(2);
    model.SetParamValue(kParamFilterResonance, 99);
    EXPECT_EQ(model.GetDimRegionParam(kParamFilterResonance, engine.Dim(41, 0)), 99);
    EXPECT_EQ(model.GetDimRegionParam(kParamFilterResonance, engine.Dim(127, 0)), 99);
    EXPECT_EQ(model.GetDimRegionParam(kParamFilterResonance, engine.Dim(39, 0)), 0);
}

// Split scope 2 edits the selected dimension regions; paired parameters also reach the
// stereo partner. Scope 3 edits both sides of a selected one; scope 4 everything.
TEST_F(EditModelTest, SplitScopesAndStereoPartners)
{
    struct
    {
        int scope;
        int selected; // one dimension region
        int id;
        double value;
        bool edited[4];
    } const cases[] = {
        {2, 0, kParamVelocityCurve, 2, {true, true, false, false}}, // velocity curve: both sides
        {2,
         0,
         kParamAttenuationThreshold,
         100,
         {true, true, false, false}},                                   // attenuation threshold: both sides
        {2, 0, kParamPan, 10, {true, false, false, false}},             // pan: each side its own
        {2, 1, kParamAttenuation, 7, {true, true, false, false}},       // attenuation: both sides
        {2, 3, kParamFilterResonance, 50, {false, false, false, true}}, // resonance
        {3, 1, kParamPan, 10, {true, true, false, false}},              // stereo pairs
        {4, 1, kParamPan, 10, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SetUp();
        model.SetSelectScope(c.scope);
        model.SetDimRegionSelection({});
        model.SetDimRegionSelected(c.selected, true);
        model.SetParamValue(c.id, c.value);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Value(36, i, c.id), c.edited[i] ? c.value : 0)
                << "scope " << c.scope << " id " << c.id << " dimension region " << i;
            EXPECT_EQ(Value(60, i, c.id), c.edited[i] ? c.value : 0) << "second region, id " << c.id;
        }
    }
}

TEST_F(EditModelTest, RegionModeAndLayout)
{
    // Region mode 0 edits the selected regions only.
    model.SetSelectMode(0);
    model.ClearRegionSelection();
    model.SelectRegion(1);
    model.SetParamValue(kParamFilterCutoff, 90);
    EXPECT_EQ(Value(36, 0, kParamFilterCutoff), 0);
    EXPECT_EQ(Value(60, 0, kParamFilterCutoff), 90);
    EXPECT_FALSE(model.IsRegionSelected(0));
    EXPECT_FALSE(model.IsRegionSelected(7));

    // A region laid out differently is left alone by a scoped edit.
    model.SetSelectMode(1);
    model.SetSelectScope(2);
    model.SetDimRegionSelected(0, true);
    engine.RegionAt(36)->record.Dims[1].bType = 1;
    EXPECT_FALSE(model.HasSameLayout(0));
    model.SetParamValue(kParamFilterCutoff, 80);
    EXPECT_EQ(Value(36, 0, kParamFilterCutoff), 0);
    EXPECT_EQ(Value(60, 0, kParamFilterCutoff), 80);
    EXPECT_FALSE(model.SetSelectScope(5));
    EXPECT_FALSE(model.SetSelectMode(2));
}

// Relative and proportional edits compute from the values saved when the gesture began
// (the newest undo record of the parameter), against the value the user saw.
TEST_F(EditModelTest, RelativeAndProportionalEdits)
{
    struct
    {
        int mode;
        double before[4];
        double value;
        double after[4];
    } const cases[] = {
        {1, {10, 20, 30, 40}, 15, {15, 25, 35, 45}},
        {2, {10, 20, 30, 40}, 15, {15, 30, 45, 60}},
        {2, {0, 20, 30, 40}, 5, {5, 25, 35, 45}}, // reference 0: relative
        {0, {10, 20, 30, 40}, 15, {15, 15, 15, 15}},
        {1, {10, 20, 30, 126}, 15, {15, 25, 35, 127}}, // clamped to the row
    };
    for (const auto& c : cases) {
        SetUp();
        model.SetSelectMode(0);
        model.ClearRegionSelection();
        model.SelectRegion(0);
        model.SetChangeMode(c.mode);
        for (int i = 0; i < 4; ++i)
            Set(36, i, kParamVelocityScaling, c.before[i]);
        model.CreateUndoRecord(kParamVelocityScaling);
        // A drag: every step computes from the saved values.
        model.SetParamValue(kParamVelocityScaling, c.value + 7);
        model.SetParamValue(kParamVelocityScaling, c.value);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Value(36, i, kParamVelocityScaling), c.after[i])
                << "mode " << c.mode << " dimension region " << i;
    }
}

// With no record of the parameter in the newest entry there is no base: the value is
// written as given, never computed from another parameter's saved values.
TEST_F(EditModelTest, RelativeEditWithoutARecordOfTheParameter)
{
    model.SetChangeMode(1);
    for (int i = 0; i < 4; ++i) {
        Set(36, i, kParamFilterResonance, 100);
        Set(36, i, kParamVelocityScaling, 10 * (i + 1));
    }
    model.CreateUndoRecord(kParamFilterResonance);
    model.SetParamValue(kParamVelocityScaling, 15);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Value(36, i, kParamVelocityScaling), 15) << i;
}

TEST_F(EditModelTest, IdsWithoutAFieldChangeNothing)
{
    const int before = engine.modifiedMarks;
    model.SetParamValue(kParamPan, 5);
    EXPECT_GT(engine.modifiedMarks, before);
    const int marks = engine.modifiedMarks;
    uint8_t image[kParamImageBytes];
    memcpy(image, engine.Image(36, 0), sizeof(image));
    for (int id : {kParamEg1SustainInfinite, kParamEg2SustainInfinite, kParamReserved, kParamCrossfadeInStart,
                   kParamCrossfadeInFinish, kParamCrossfadeOutStart, kParamCrossfadeOutFinish,
                   kParamUnityNote, kParamLoopEnabled, kParamLoopLength, kParamVelocitySplitPoint}) {
        model.SetParamValue(id, 5);
        EXPECT_EQ(engine.modifiedMarks, marks) << id;
    }
    EXPECT_EQ(memcmp(image, engine.Image(36, 0), sizeof(image)), 0);
}

TEST_F(EditModelTest, CurrentDimensionRegionFromControllerValuesAndZones)
{
    // The velocity zone of the left side ends at 40 and of the right side at 90; stereo
    // zones are 0-63 and 64-127.
    engine.Image(36, 0)[DimRegionLayout::kUpperLimits + 1] = 40;
    engine.Image(36, 1)[DimRegionLayout::kUpperLimits + 1] = 90;
    struct
    {
        int stereo, velocity;
        int dimRegion;
    } const cases[] = {
        {-1, -1, 0}, {-1, 30, 0}, {-1, 40, 0}, {-1, 41, 2}, {100, 41, 1}, {100, 90, 1}, {100, 91, 3},
    };
    for (const auto& c : cases) {
        CEditModel m;
        m.SetInstrument(&engine);
        if (c.stereo >= 0)
            m.SetControllerValue(kDimTypeStereo, c.stereo);
        if (c.velocity >= 0)
            m.SetControllerValue(kDimTypeVelocity, c.velocity);
        EXPECT_EQ(m.GetCurrentDimRegion(), c.dimRegion) << c.stereo << " " << c.velocity;
    }
    // An even split (no limit stored) halves the range.
    model.SelectRegion(1);
    model.SetControllerValue(kDimTypeVelocity, 64);
    EXPECT_EQ(model.GetCurrentDimRegion(), 2);
    model.SetControllerValue(kDimTypeVelocity, 63);
    EXPECT_EQ(model.GetCurrentDimRegion(), 0);
    EXPECT_EQ(model.GetStereoPartner(2), 3);
    EXPECT_EQ(model.GetZoneUpper(1, 0, 1), 127);

    // The zone table stops at the caller's capacity.
    uint16_t words[4] = {};
    EXPECT_EQ(model.GetZoneTable(1, words, 4), 2);
    EXPECT_EQ(words[0], 63 << 8);
    EXPECT_EQ(words[1], 127 << 8 | 64);
    EXPECT_EQ(model.GetZoneTable(1, words, 1), 1);
    // No MIDI goes out for the special types other than the keyboard.
    EXPECT_TRUE(engine.sent.empty());
}

TEST_F(EditModelTest, KeyboardDimensionPosition)
{
    model.SetFollowKey(true);
    // An empty keyboard range (low not below high) answers 0 instead of dividing by zero.
    EXPECT_EQ(model.GetControllerValue(kDimTypeKeyboard, false), 0);
    engine.SetKeyRange(50, 50);
    EXPECT_EQ(model.GetControllerValue(kDimTypeKeyboard, true), 0);
    engine.SetKeyRange(36, 96);
    engine.m_playedKey = 66;
    EXPECT_EQ(model.GetControllerValue(kDimTypeKeyboard, false), 63);
    engine.m_playedKey = 20; // below the range
    EXPECT_EQ(model.GetControllerValue(kDimTypeKeyboard, false), 0);
    // Setting a keyboard value plays the key at that place of the range.
    model.SetControllerValue(kDimTypeKeyboard, 64);
    ASSERT_EQ(engine.sent.size(), 1u);
    EXPECT_EQ(engine.sent[0], (CFakeEditInstrument::tMessage{0, 0x92, 36 + 61 * 64 / 128, 100}));
    // A MIDI controller reads the port's table at the instrument's channel.
    engine.m_controllers[1 * 16 + 2] = 77;
    EXPECT_EQ(model.GetControllerValue(1, false), 77);
    model.SetFollowKey(false);
    EXPECT_EQ(model.GetControllerValue(1, false), -1);
    EXPECT_EQ(model.GetControllerValue(138, true), -1);
}

// Sample start and loop belong to the wave: they reach every dimension region that uses
// the current wave, in every region, whatever is selected.
TEST_F(EditModelTest, WaveParametersReachEveryUserOfTheWave)
{
    engine.fileReadable = true;
    engine.fileData.waveCount = 7;
    engine.fileData.regionWaves = {{5, 6, 5, 6}, {6, 5, 6, 5}};
    model.SetInstrument(&engine);
    model.SetSelectMode(0);
    model.ClearRegionSelection();
    model.SelectRegion(0);
    model.SetSelectScope(2);
    ASSERT_EQ(model.GetCurrentWave(), 5);
    model.SetParamValue(kParamSampleStart, 100);
    const bool users[2][4] = {{true, false, true, false}, {false, true, false, true}};
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Value(r ? 60 : 36, i, kParamSampleStart), users[r][i] ? 100 : 0) << r << " " << i;

    // The loop end is start + length.
    model.SetParamValue(kParamLoopStart, 1000);
    model.SetParamValue(kParamLoopEnd, 3000);
    EXPECT_EQ(engine.Loop(60, 1).start, 1000u);
    EXPECT_EQ(engine.Loop(60, 1).length, 2000u);
    EXPECT_EQ(engine.Loop(60, 0).length, 0u);

    // A region list that names waves the file does not have ends there.
    engine.fileData.regionWaves = {{5, 9, 5, 5}, {6}};
    model.SetInstrument(&engine);
    EXPECT_EQ(model.GetRegionWave(0, 0), 5);
    EXPECT_EQ(model.GetRegionWave(0, 1), -1);
    EXPECT_EQ(model.GetRegionWave(0, 2), -1);
}

// Without a wave list (a file that could not be read) a wave edit changes the current
// dimension region only.
TEST_F(EditModelTest, WaveEditWithoutAWaveList)
{
    ASSERT_EQ(model.GetCurrentWave(), -1);
    model.SetParamValue(kParamSampleStart, 100);
    EXPECT_EQ(Value(36, 0, kParamSampleStart), 100);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(Value(36, i, kParamSampleStart), 0) << i;
    EXPECT_EQ(Value(60, 0, kParamSampleStart), 0);
    // Nor is there a wave to show.
    tEditWaveInfo info;
    EXPECT_FALSE(model.GetWaveInfo(&info));
    EXPECT_EQ(info.wave, -1);
    EXPECT_EQ(info.frames, 44100u);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(model.GetDisplayedWaveFrames(), 0u);
}

// A wave in an extension file is looked up beside the instrument file only: a name that
// leaves that folder reads nothing, even where a readable file lies.
TEST_F(EditModelTest, ExtensionFileNamesStayInTheInstrumentsFolder)
{
    CTempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vx01"), BuildGoldenInstrumentFile()));
    CInstrFile golden;
    uint32_t waves = 0;
    ASSERT_EQ(1, golden.ReadInstrumentList(dir.File("golden.vx01").c_str(), &waves));
    std::vector<tPoolCue> pool;
    uint32_t mainPool = 0, extensionPool = 0;
    ASSERT_EQ(1, golden.GetPoolTable(pool, &mainPool, &extensionPool));

    engine.fileReadable = true;
    engine.fileData.waveCount = 1;
    engine.fileData.regionWaves = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    engine.fileData.wavePlaces = {{1, mainPool + pool[0].offset}};
    struct
    {
        const char* instrument; // beside or below the file that holds the wave
        const char* name;
        bool read;
    } const cases[] = {
        {"Piano.vxa", "golden.vx01", true},
        {"sub\\Piano.vxa", "..\\golden.vx01", false},
        {"sub\\Piano.vxa", "../golden.vx01", false},
        {"Piano.vxa", "", false},
    };
    for (const auto& c : cases) {
        engine.fileData.filePath = dir.File(c.instrument);
        engine.fileData.extensionFiles = {c.name};
        model.SetInstrument(&engine);
        ASSERT_EQ(model.GetCurrentWave(), 0);
        tEditWaveInfo info;
        EXPECT_EQ(model.GetWaveInfo(&info), c.read) << c.name;
        EXPECT_EQ(info.frames, c.read ? golden::kMonoFrames : 44100u) << c.name;
    }
}

TEST_F(EditModelTest, InstrumentParameters)
{
    engine.SetKeyRange(36, 96);
    model.SetParamValue(kParamPitchBendRange, 24); // clamped to 12
    model.SetParamValue(kParamPianoReleaseMode, 1);
    EXPECT_EQ(model.GetParamValue(kParamPitchBendRange), 12);
    EXPECT_EQ(model.GetParamValue(kParamPianoReleaseMode), 1);
    EXPECT_EQ(model.GetKeyDimLow(), 36);
    EXPECT_EQ(model.GetKeyDimHigh(), 96);
}

} // namespace
