// The parameter vocabulary: ranges, clamping, value texts, list lookups by key and the
// shared lists' reference count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/instedit/model/InstrParamTable.h"

namespace {

// Runs CInstrParamTable's static functions over small tables of cases, with the parameter id in
// the failure message where a loop covers many. The table's lists exist only while a reference is
// held, so the fixture takes one before each test and gives it back afterwards. The last test
// manages the references itself and therefore does without the fixture. Expected values are
// compared exactly, which is why limits held in float precision are written as widened floats.
class InstrParamTableTest : public ::testing::Test
{
protected:
    void SetUp() override { CInstrParamTable::AddRef(); }
    void TearDown() override { CInstrParamTable::Release(); }

    static std::string Format(int id, double value, bool shortForm = false, bool* ok = nullptr)
    {
        char text[kParamTextSize];
        // Filled with a visible character so that an empty result can only come from FormatValue
        // writing a terminator, not from a buffer that happened to be zero.
        memset(text, 'x', sizeof(text));
        const bool done = CInstrParamTable::FormatValue(text, id, value, shortForm);
        if (ok)
            *ok = done;
        return text;
    }
};

// For a row with a list the range is 0 to the entry count less one: the filter type's five entries
// give a maximum of 4, although its stored keys start at -1. The two sustain-infinite rows have no
// list and give 0.
TEST_F(InstrParamTableTest, ListRowsRangeOverTheirListPositions)
{
    struct
    {
        int id;
        double max;
    } const cases[] = {
        {kParamEg1Hold, 1},          {kParamReleaseTriggerDecay, 8},    {kParamFilterType, 4},
        {kParamEg1ModSource, 25},    {kParamAttenuationController, 25}, {kParamResonanceController, 4},
        {kParamPianoReleaseMode, 1}, {kParamEg1SustainInfinite, 0},     {kParamEg2SustainInfinite, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CInstrParamTable::GetMax(c.id), c.max) << c.id;
        EXPECT_EQ(CInstrParamTable::GetMin(c.id), 0) << c.id;
    }
    // Rows without a list count none; numeric rows keep their own range.
    EXPECT_EQ(CInstrParamTable::GetListCount(kParamEg1SustainInfinite), 0);
    EXPECT_EQ(CInstrParamTable::GetMin(kParamEg3Depth), -1200);
    EXPECT_EQ(CInstrParamTable::GetMax(kParamVolume), 0);
    // 0.3f widened to double is about 0.300000012, so comparing with a plain 0.3 would fail.
    EXPECT_EQ(CInstrParamTable::GetDefault(kParamEg1Release), double(0.3f));
    EXPECT_EQ(CInstrParamTable::GetMin(kParamLfo1Frequency), double(0.1f));
}

// Covers ids just outside both ends of the table and far beyond them. Queries return zero, null or
// false, and Clamp leaves the value as it was.
TEST_F(InstrParamTableTest, IdsWithoutARowAnswerNothing)
{
    for (int id : {-1, int(kParamCount), 1000, -100000}) {
        EXPECT_EQ(CInstrParamTable::GetDefault(id), 0) << id;
        EXPECT_EQ(CInstrParamTable::GetMin(id), 0) << id;
        EXPECT_EQ(CInstrParamTable::GetMax(id), 0) << id;
        EXPECT_EQ(CInstrParamTable::GetKind(id), 0) << id;
        EXPECT_EQ(CInstrParamTable::GetName(id), nullptr) << id;
        EXPECT_EQ(CInstrParamTable::GetListCount(id), 0) << id;
        EXPECT_FALSE(CInstrParamTable::IsNumeric(id)) << id;
        double v = 12345;
        CInstrParamTable::Clamp(id, &v);
        EXPECT_EQ(v, 12345) << id;
        // Starts as true so that the false below has to come from the call. The text is still
        // terminated, as an empty string.
        bool ok = true;
        EXPECT_EQ(Format(id, 1, false, &ok), "") << id;
        EXPECT_FALSE(ok) << id;
    }
    EXPECT_STREQ(CInstrParamTable::GetName(kParamPianoReleaseMode), "Piano release mode");
}

// Clamping does not always follow GetMin and GetMax: the filter type reports 0 to 4, yet 7 passes
// unchanged. Release trigger decay also has a list, but is held to 0..8.
TEST_F(InstrParamTableTest, ClampKeepsValuesInTheirRowsRange)
{
    struct
    {
        int id;
        double in, out;
    } const cases[] = {
        {kParamEg1Decay2, 75, 61},          // decay 2 beyond infinite
        {kParamFilterType, 7, 7},           // filter type: a list without a fixed range
        {kParamReleaseTriggerDecay, 12, 8}, // release trigger decay list
        {kParamReleaseTriggerDecay, -3, 0}, //
        {kParamEg1AttackModDepth, 9, 3},    // modulation depth list
        {kParamVelocityCurveRange, 5, 4},   // curve range list
        {kParamPan, -100, -64},             // pan
        {kParamPan, 70, 63},                //
        {kParamEg1Decay1, 0, 0.005},        // decay 1 minimum
        {kParamLfo1Frequency, 0, double(0.1f)},
        {kParamPitchBendRange, 13, 12}, // pitch bend range
        {kParamFineTuning, -49.5, -49}, //
    };
    for (const auto& c : cases) {
        double v = c.in;
        CInstrParamTable::Clamp(c.id, &v);
        EXPECT_EQ(v, c.out) << c.id << " " << c.in;
    }
    // These answers match the cases above: release trigger decay counts as numeric despite its
    // list and is clamped, while the filter type does not and is left alone.
    EXPECT_TRUE(CInstrParamTable::IsNumeric(kParamReleaseTriggerDecay));
    EXPECT_FALSE(CInstrParamTable::IsNumeric(kParamFilterType));
    EXPECT_TRUE(CInstrParamTable::IsNumeric(kParamEg1Attack));
}

// For list rows the value is a key, while the number in the long text is the entry's position:
// filter type key 1 sits at position 3 and reads "3 - Bandpass". The short form drops the number.
// A key missing from the list is shown as a plain number and still succeeds; a row without a list
// gives "####" and fails. Decay 2 turns to "Infinite" just above 60, and a volume that rounds to
// zero loses its minus sign.
TEST_F(InstrParamTableTest, ValueTextsByKind)
{
    struct
    {
        int id;
        double value;
        bool shortForm;
        const char* text;
        bool ok;
    } const cases[] = {
        {kParamEg1Decay2, 60, false, "60.00", true},
        {kParamEg1Decay2, 60.5, false, "Infinite", true},
        {kParamEg2Decay2, 61, false, "Infinite", true},
        {kParamVolume, -96, false, "-Inf", true},
        {kParamVolume, -0.01, false, "0.0", true},
        {kParamVolume, -12.34, false, "-12.3", true},
        {kParamUnityNote, 42, false, "TBD", true},
        {kParamPan, -0.5, false, "-1", true}, // half away from zero
        {kParamPan, 0.5, false, "1", true},
        {kParamPan, 2.49, false, "2", true},
        {kParamCrossfadeInStart, 99.5, false, "100", true}, // crossfade points as integers
        {kParamEg1PreAttack, 12.345, false, "12.35", true},
        {kParamEg1Attack, 1.5, false, "1.500", true},
        {kParamFilterType, -1, false, "0 - None", true},
        {kParamFilterType, 1, false, "3 - Bandpass", true},
        {kParamFilterType, 1, true, "Bandpass", true},
        {kParamAttenuationController, 0, true, "Sustain", true},  // the attenuation list's own short names
        {kParamEg1ModSource, 0, true, "Sust", true},              //
        {kParamAttenuationController, 20, true, "EffDp 3", true}, //
        {kParamEg1Hold, 1.9, false, "1 - Yes", true},             // list keys are truncated
        {kParamFilterType, 9, false, "9", true},                  // a key no entry names, from a file
        {kParamEg1SustainInfinite, 0, false, "####", false},      // a row without a list
        {kParamEg2SustainInfinite, 1, false, "####", false},
    };
    for (const auto& c : cases) {
        // Preset to the opposite of what is expected, so a result that was not written cannot
        // pass.
        bool ok = !c.ok;
        EXPECT_EQ(Format(c.id, c.value, c.shortForm, &ok), c.text) << c.id << " " << c.value;
        EXPECT_EQ(ok, c.ok) << c.id << " " << c.value;
    }
    // A text longer than the buffer is cut and terminated.
    const std::string huge = Format(kParamEg1Attack, 1e40);
    // With three decimals 1e40 takes 45 characters: 41 digits, the point and three zeros. One byte
    // of the buffer is kept for the terminator.
    EXPECT_EQ(huge.size(), size_t(kParamTextSize - 1));
}

// Going from position to key and back must return the same position; position 3, for instance,
// holds key 1. Mixing the two up would still look right for keys 0 and 2 only if the order were
// ignored, so all five entries are checked.
TEST_F(InstrParamTableTest, ListsAreAddressedByKeyNotPosition)
{
    // Filter types are stored as keys -1, 0, 2, 1, 3.
    const int32_t keys[] = {-1, 0, 2, 1, 3};
    for (int pos = 0; pos < 5; ++pos) {
        EXPECT_EQ(CInstrParamTable::GetListKey(kParamFilterType, pos), keys[pos]);
        EXPECT_EQ(CInstrParamTable::GetListPosition(kParamFilterType, keys[pos]), pos);
    }
    // A key missing from an existing list gives -1, whereas a row that has no list at all gives 0.
    EXPECT_EQ(CInstrParamTable::GetListPosition(kParamFilterType, 7), -1);
    EXPECT_EQ(CInstrParamTable::GetListPosition(kParamEg1SustainInfinite, 0), 0);
    EXPECT_EQ(CInstrParamTable::GetListKey(kParamFilterType, 99), 3); // positions are clamped
    char text[kParamTextSize];
    // GetListEntryName takes a position, here 3, while GetListText takes a key. For the same
    // filter type entry GetListText would be given 1.
    CInstrParamTable::GetListEntryName(text, kParamFilterType, 3, false);
    EXPECT_STREQ(text, "3 - Bandpass");
    CInstrParamTable::GetListEntryName(text, kParamEg2SustainInfinite, 0, false);
    EXPECT_STREQ(text, "####");
    CInstrParamTable::GetListText(text, kParamCutoffController, 0, false);
    EXPECT_STREQ(text, "Channel aftertouch");
}

// Numbers without a name of their own, such as 7 and the negative -5, fall back to "Controller"
// and the number. Named ones differ in form: 11 carries its number in brackets, 134 does not.
TEST_F(InstrParamTableTest, ControllerNames)
{
    struct
    {
        int number;
        bool shortForm;
        const char* text;
    } const cases[] = {
        {7, false, "Controller 7"},     {134, false, "Round robin"}, {134, true, "RndRobin"},
        {11, false, "(11) Expression"}, {137, true, "RndRobinK"},    {-5, false, "Controller -5"},
    };
    char text[kParamTextSize];
    for (const auto& c : cases) {
        CInstrParamTable::GetControllerName(text, c.number, c.shortForm);
        EXPECT_STREQ(text, c.text) << c.number;
    }
    EXPECT_EQ(CInstrParamTable::GetControllerCount(), 34);
    EXPECT_EQ(CInstrParamTable::GetControllerKey(0), 1);
    // Positions count from zero, so 33 is the last of the 34 entries.
    EXPECT_EQ(CInstrParamTable::GetControllerKey(33), 137);
}

// Expects that nobody else holds a reference when it starts. Three references less two releases
// leave one, which must keep the lists; the third release must drop them, and list values can then
// no longer be formatted.
TEST(InstrParamTableReferences, ListsLiveWhileAReferenceIsHeld)
{
    CInstrParamTable::AddRef();
    CInstrParamTable::AddRef();
    CInstrParamTable::AddRef();
    CInstrParamTable::Release();
    CInstrParamTable::Release();
    EXPECT_EQ(CInstrParamTable::GetListCount(kParamFilterType), 5);
    EXPECT_EQ(CInstrParamTable::GetControllerCount(), 34);
    CInstrParamTable::Release();
    EXPECT_EQ(CInstrParamTable::GetListCount(kParamFilterType), 0);
    EXPECT_EQ(CInstrParamTable::GetControllerCount(), 0);
    char text[kParamTextSize];
    EXPECT_FALSE(CInstrParamTable::FormatValue(text, kParamFilterType, 1, false));
    // A release too many is ignored; the next reference builds the lists again.
    CInstrParamTable::Release();
    // Had the extra release taken the count to -1, this call would only bring it back to 0 and the
    // lists could stay empty.
    CInstrParamTable::AddRef();
    EXPECT_EQ(CInstrParamTable::GetListCount(kParamFilterType), 5);
    CInstrParamTable::GetListText(text, kParamFilterType, 1, false);
    EXPECT_STREQ(text, "3 - Bandpass");
    // Balances the reference above, so the tests that follow start from a count of zero.
    CInstrParamTable::Release();
}

} // namespace
