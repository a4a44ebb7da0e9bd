// The placement sets of an impulse-set path opened by kind, the answers forwarded to
// the current set (and the fixed ones without a set), the group cache and the room
// geometry; the microphone-model sets of both kinds with their global model numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/MapsMicModelSets.h"
#include "fx/convolution/files/MapsPlacementAccess.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// PolarToXY keeps fractions and returns doubles, while ConvertPosition rewrites a coordinate in
// place and rounds it to whole numbers. The two are therefore compared in different ways.
TEST(RoomGeometry, PolarToXYAndConvertPosition)
{
    double x, y;
    // With -1 as the third argument y is not turned over. The expected y uses the same shortened
    // pi and so can be compared exactly, but that pi leaves x a tiny distance from 0, which is why
    // x needs a tolerance.
    CMapsPlacementAccess::PolarToXY(90, 10, -1, &x, &y);
    EXPECT_NEAR(x, 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(y, 10 * std::sin(90 * 3.1415926535 / 180));
    // A third argument of 50 turns the y axis over: the plain y is 10, so the result is 50 - 10 =
    // 40.
    CMapsPlacementAccess::PolarToXY(90, 10, 50, &x, &y);
    EXPECT_NEAR(y, 40.0, 1e-9);

    struct tCase
    {
        float angle, radius;
        float x, y;
    };
    // The cases pin the rounding in several directions: 10 * cos 45 = 7.07 becomes 7, and halves
    // go away from zero on both sides, 2.5 to 3 and -2.5 to -3. At 270 degrees the tiny x left by
    // the shortened pi rounds to 0.
    const tCase cases[] = {
        {45, 10, 7, 7}, {135, 10, -7, 7}, {180, 2.5f, -3, 0}, {0, 2.5f, 3, 0}, {270, 4, 0, -4}};
    for (const tCase& c : cases) {
        // The third value, 9, is there to show that only the first two values are rewritten.
        tMapsCoord coord = {kCoordPolar, 0, {c.angle, c.radius, 9, 0, 0, 0}};
        CMapsPlacementAccess::ConvertPosition(coord, -1);
        EXPECT_EQ(coord.form, kCoordXY);
        EXPECT_EQ(coord.converted, 1);
        EXPECT_EQ(coord.value[0], c.x) << c.angle;
        EXPECT_EQ(coord.value[1], c.y) << c.angle;
        EXPECT_EQ(coord.value[2], 9.0f);
    }
    // A coordinate already in x/y form passes through untouched. It keeps its fractions and its
    // converted flag stays 0, so the flag marks a real conversion and not merely a call.
    tMapsCoord xy = {kCoordXY, 0, {1.4f, 2.6f, 0, 0, 0, 0}};
    CMapsPlacementAccess::ConvertPosition(xy, -1);
    EXPECT_EQ(xy.value[0], 1.4f);
    EXPECT_EQ(xy.converted, 0);
}

// The point plus the offset is scaled, moved by the margin and then shifted back by half the icon,
// so the result is the icon's top left corner. The normal icon is 17 by 17, the small one 15 by
// 11, and the halves are cut to whole pixels: 8, 7 and 5.
TEST(RoomGeometry, MapRoomPointToView)
{
    struct tCase
    {
        // The fields are the view size, the room extent, the point, the offset added to it and the
        // margins.
        int w, h;
        double ex, ey, px, py, ox, oy;
        int mx, my;
        bool flip, small;
        int32_t x, y;
    };
    // Flipping counts rows from the other end as extent - 1 - y. In a room 5 deep, y = 2 maps to
    // itself (5 - 1 - 2 = 2), so the case with y = 1, which maps to row 3, is the one that tells
    // flipped from plain.
    const tCase cases[] = {
        // A one-point room centres the icon.
        {200, 100, 1, 1, 2, 3, -2, -3, 10, 10, false, false, (200 - 17) / 2, (100 - 17) / 2},
        {200, 100, 1, 1, 2, 3, -2, -3, 10, 10, false, true, (200 - 15) / 2, (100 - 11) / 2},
        // Scale (200 - 20) / 10 = 18 across, (100 - 20) / 5 = 16 down.
        {200, 100, 10, 5, 4, 2, 0, 0, 10, 10, false, false, 10 + 72 - 8, 10 + 32 - 8},
        {200, 100, 10, 5, 4, 2, 0, 0, 10, 10, true, false, 10 + 72 - 8, 10 + 2 * 16 - 8},
        {200, 100, 10, 5, 4, 1, 0, 0, 10, 10, true, false, 10 + 72 - 8, 10 + 3 * 16 - 8},
        // An empty extent scales by 9999999.
        {200, 100, 0, 5, 0, 0, 0, 0, 0, 0, false, true, -7, -5},
    };
    for (const tCase& c : cases) {
        int32_t x = 0, y = 0;
        CMapsPlacementAccess::MapRoomPointToView(c.w, c.h, c.ex, c.ey, c.px, c.py, c.ox, c.oy, c.mx, c.my,
                                                 c.flip, c.small, &x, &y);
        EXPECT_EQ(x, c.x) << c.ex << " " << c.px;
        EXPECT_EQ(y, c.y) << c.ey << " " << c.py << " " << c.flip;
    }
}

// A caller may query an access object before anything is opened. The fixed answers differ by
// method: counts are 0, most failed lookups give -1, but GetMicGroup gives 0 and GetWetDryPercent
// gives 100.
TEST(PlacementAccess, WithoutASetEveryAnswerIsTheFixedOne)
{
    CMapsPlacementAccess access;
    EXPECT_EQ(access.GetMicCount(), 0);
    EXPECT_EQ(access.GetPlacementCount(), 0);
    EXPECT_EQ(access.GetMicId(nullptr, 0), -1);
    EXPECT_EQ(access.FindMicById(nullptr, 0), -1);
    EXPECT_EQ(access.GetImpulseSetName(), "Invalid Impulse Set");
    EXPECT_EQ(access.GetMicText(0, 1), "");
    EXPECT_EQ(access.GetPlacementText(0, 1), "Invalid Impulse Set Src");
    EXPECT_EQ(access.GetPictureFile(-1, nullptr, nullptr, nullptr), "Invalid Impulse Set Src");
    EXPECT_EQ(access.GetMicGroup(0), 0);
    EXPECT_EQ(access.GetMicAttribute(0), -1);
    EXPECT_EQ(access.GetGroupCount(), 0);
    EXPECT_EQ(access.GetGroupText(0, 1), "");
    EXPECT_EQ(access.HasGroupMember(0, 0), 0);
    EXPECT_EQ(access.GetDefaultPlacement(), -1);
    EXPECT_EQ(access.GetHelpFile(nullptr), 0);
    EXPECT_EQ(access.GetImpulseLength(0, 0, false), 0u);
    EXPECT_EQ(access.GetImpulseFileName(0x1010000), "");
    EXPECT_EQ(access.GetGroupMember(0, 0, 0), -1);
    // The output starts at 5 so that the -1 found afterwards proves that a failed search
    // overwrites it.
    int member = 5;
    EXPECT_EQ(access.FindGroupMember(0, 0, &member), -1);
    EXPECT_EQ(member, -1);
    tMapsCoord c;
    EXPECT_EQ(access.GetPlacementPosition(0, &c, true), 13);
    EXPECT_EQ(access.GetWetDryPercent(), 100);
    // GetRoomBounds returns 1 here and fills the outputs with -1, so its return value alone does
    // not tell a caller that a real range was found.
    double a[2], b[2], z[2];
    EXPECT_EQ(access.GetRoomBounds(a, b, z, false), 1);
    EXPECT_EQ(a[0], -1.0);
    EXPECT_EQ(z[1], -1.0);
    // An empty path and a path to nothing are refused with the same code.
    EXPECT_EQ(access.OpenImpulseSets(""), 1168);
    EXPECT_EQ(access.OpenImpulseSets("C:\\no such folder\\x.iis"), 1168);
}

// The same set is written in both forms, as hall.iis and as hall.ini, so that one list of
// expectations can be run against either.
class PlacementAccessOnSets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        tTestSetShape shape;
        shape.mics = 7;
        image = MakeTestSet(shape);
        // A group of -1 in the record leaves the microphone to its default group, its number
        // divided by two. Seven microphones then fill groups 0 to 2 with two members each and
        // group 3 with microphone 6 alone, which gives the tests a group with a missing second
        // member.
        for (auto& mic : image.micPositions)
            mic.group = -1;
        image.micGroups.resize(4);
        image.SyncSizes();
        ASSERT_EQ(utils.SaveToIISFileNoProgress(dir.File("hall.iis").c_str(), image), 0);
        WriteIniSet(image, dir.Path(), "hall");
    }
    // Writes the set as `name` and opens it.
    void SaveAndOpen(_tagIISFile_& set, const char* name, CMapsPlacementAccess& access)
    {
        ASSERT_EQ(utils.SaveToIISFileNoProgress(dir.File(name).c_str(), set), 0);
        // A failed ASSERT in a helper ends only the helper. The calling test goes on, and its own
        // expectations then run against an access object without the set.
        ASSERT_EQ(access.OpenImpulseSets(dir.File(name)), 0);
    }
    CTempDir dir;
    CUtilsFIOIIS utils;
    _tagIISFile_ image;
};

// Any difference between the two file forms shows up here, because one loop asks both objects the
// same questions.
TEST_F(PlacementAccessOnSets, IniAndIisPathsAnswerAlike)
{
    CMapsPlacementAccess iis, ini;
    ASSERT_EQ(iis.OpenImpulseSets(dir.File("hall.iis")), 0);
    ASSERT_EQ(ini.OpenImpulseSets(dir.File("hall.ini")), 0);
    // Opening the same path again is refused, and the first set stays current: the loop below
    // still counts one open set and gets its answers.
    EXPECT_EQ(iis.OpenImpulseSets(dir.File("hall.iis")), 1168); // already open
    for (CMapsPlacementAccess* access : {&iis, &ini}) {
        EXPECT_EQ(access->GetOpenSetCount(), 1);
        EXPECT_EQ(access->GetPlacementCount(), 2);
        EXPECT_EQ(access->GetMicCount(), 7);
        EXPECT_EQ(access->GetImpulseSetName(), "Test Hall");
        EXPECT_EQ(access->GetPlacementText(1, 1), "Position 1");
        EXPECT_EQ(access->GetMicText(3, 0), "M3");
        EXPECT_EQ(access->GetMicText(7, 0), ""); // only below the microphone count
        EXPECT_EQ(access->GetMicGroup(5), 2);
        // A microphone number past the end gives group 0, a valid group number, so the answer
        // cannot serve as a range check.
        EXPECT_EQ(access->GetMicGroup(8), 0);
        EXPECT_EQ(access->GetWetDryPercent(), 40);
        EXPECT_EQ(access->GetDefaultPlacement(), 1);
        EXPECT_EQ(access->GetImpulseLength(1, 0, false), 600u);
        std::vector<float> samples(600);
        access->GetImpulseSamples(1, 6, 0, samples.data(), 600);
        EXPECT_EQ(samples, TestImpulse(1, 6, 600));
        // The group cache: members 0 and 1 of groups 0 to 3.
        EXPECT_EQ(access->GetGroupMember(0, 0, 0), 0);
        EXPECT_EQ(access->GetGroupMember(0, 1, 1), 3);
        EXPECT_EQ(access->GetGroupMember(0, 3, 0), 6);
        // Group 3 holds microphone 6 only, so its second member is missing. A group far past the
        // end answers the same -1.
        EXPECT_EQ(access->GetGroupMember(0, 3, 1), -1);
        EXPECT_EQ(access->GetGroupMember(0, 7, 0), access->GetGroupMember(0, 3, 1));
        int member = -5;
        // Microphone 5 is the second member of group 2, as 5 = 2 * 2 + 1. The failed search after
        // it must replace the member 1 left by this call with -1.
        EXPECT_EQ(access->FindGroupMember(0, 5, &member), 2);
        EXPECT_EQ(member, 1);
        EXPECT_EQ(access->FindGroupMember(0, 9, &member), -1);
        EXPECT_EQ(member, -1);
    }
    EXPECT_EQ(iis.GetImpulseFileName(0x1010000), "hall set");
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// The last argument selects the form of the answer: true gives maximum and minimum in the first
// two arrays, false gives the extent, maximum - minimum + 1, and the offset, the negated minimum.
// The return value is 1 when the set's own range was used and 0 when the range came from the
// positions.
TEST_F(PlacementAccessOnSets, RoomBoundsFromTheRangeOrThePositions)
{
    CMapsPlacementAccess iis;
    ASSERT_EQ(iis.OpenImpulseSets(dir.File("hall.iis")), 0);
    double a[2], b[2], z[2];
    // The set's own range: minimum (1, 2), maximum (10 + 3 - 1, 20 + 6 - 1).
    EXPECT_EQ(iis.GetRoomBounds(a, b, z, true), 1);
    EXPECT_EQ(a[0], 12.0);
    EXPECT_EQ(a[1], 25.0);
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[1], 2.0);
    // The extent 12 - 1 + 1 = 12 happens to equal the maximum, so the offset of -1 is what shows
    // the other form. The third array may be null.
    EXPECT_EQ(iis.GetRoomBounds(a, b, nullptr, false), 1);
    EXPECT_EQ(a[0], 12.0);
    EXPECT_EQ(b[0], -1.0);

    // One microphone and one placement both at x/y (2, 3): extent 1, offset (-2, -3).
    _tagIISFile_ point = MakeTestSet(tTestSetShape{kIisVersionPlain, 1, 1, 100, 48000, false});
    // A minimum of -1 makes the set's own range unusable, which forces the bounds to be worked out
    // from the positions.
    point.fix.roomMin[0] = -1.0f;
    for (tIisCoords* c : {&point.micPositions[0].coords, &point.placements[0].coords}) {
        *c = {};
        c->isXY = 1;
        c->value[0] = 2;
        c->value[1] = 3;
    }
    CMapsPlacementAccess single;
    SaveAndOpen(point, "point.iis", single);
    EXPECT_EQ(single.GetRoomBounds(a, b, z, false), 0);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], 1.0);
    EXPECT_EQ(b[0], -2.0);
    EXPECT_EQ(b[1], -3.0);
    EXPECT_EQ(z[0], 1.0);
    EXPECT_EQ(z[1], -0.0);
    int32_t x, y;
    // The bounds feed straight into the view mapping: 2 + (-2) = 0 and 3 + (-3) = 0 in a room of
    // extent 1, so the icon is centred.
    CMapsPlacementAccess::MapRoomPointToView(300, 200, a[0], a[1], 2, 3, b[0], b[1], 5, 5, false, false, &x,
                                             &y);
    EXPECT_EQ(x, (300 - 17) / 2);
    EXPECT_EQ(y, (200 - 17) / 2);

    // No positions at all: bounds 0 to 1, extent 2.
    _tagIISFile_ empty = MakeTestSet(tTestSetShape{kIisVersionPlain, 0, 0, 100, 48000, false});
    empty.fix.roomMin[0] = -1.0f;
    CMapsPlacementAccess none;
    SaveAndOpen(empty, "empty.iis", none);
    EXPECT_EQ(none.GetRoomBounds(a, b, z, true), 0);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(b[1], 0.0);
    EXPECT_EQ(none.GetRoomBounds(a, b, z, false), 0);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(z[0], 2.0);
    // Missing positions do not make the set invalid: the percentage is still the set's 40, not the
    // fixed 100.
    EXPECT_EQ(none.GetWetDryPercent(), 40);
}

// A refused file must not stay behind as a half-opened set, neither as the current one nor in the
// count.
TEST_F(PlacementAccessOnSets, FailedOpensLeaveNoCurrentSet)
{
    CMapsPlacementAccess access;
    std::vector<uint8_t> bytes = ReadAllBytes(dir.File("hall.iis"));
    // Cutting the file at 5000 bytes keeps its start and loses the rest, so the failure comes from
    // the contents and gives 13. The .wav file below exists but is of no usable kind, and gives
    // 1168.
    bytes.resize(5000);
    WriteAllBytes(dir.File("bad.iis"), bytes);
    EXPECT_EQ(access.OpenImpulseSets(dir.File("bad.iis")), 13);
    EXPECT_EQ(access.GetCurrentSet(), nullptr);
    EXPECT_EQ(access.GetOpenSetCount(), 0);
    WriteAllBytes(dir.File("room.wav"), {1, 2, 3});
    CMapsPlacementAccess other;
    EXPECT_EQ(other.OpenImpulseSets(dir.File("room.wav")), 1168);
    EXPECT_EQ(other.GetImpulseSetName(), "Invalid Impulse Set");
}

// --- Microphone-model sets

class ModelSets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        // The empty middle file checks that a set without models takes up no global numbers: file
        // 0 has 0 to 2 and file 2 has 3 and 4.
        const int counts[] = {3, 0, 2};
        for (int f = 0; f < 3; ++f) {
            char text[32];
            snprintf(text, sizeof(text), "models%d.ini", f);
            const std::string ini = dir.File(text);
            WriteIniValue(ini, "General", "PolarMaskCount", "2");
            WriteIniValue(ini, "General", "RolloffMaskCount", "1");
            WriteIniValue(ini, "General", "Microphones", std::to_string(counts[f]).c_str());
            for (int m = 0; m < counts[f]; ++m) {
                char section[32], name[32];
                snprintf(section, sizeof(section), "Microphone%d", m);
                // The names carry file and microphone number, so a test can tell from the text
                // which set answered.
                snprintf(name, sizeof(name), "F%dM%d", f, m);
                WriteIniValue(ini, section, "Name", name);
                WriteIniValue(ini, section, "Impulse", "m.dat");
                WriteIniValue(ini, section, "PolarMask", "FFFF");
                WriteIniValue(ini, section, "RolloffMask", "FF");
            }
            files.push_back(ini);
        }
        WriteAllBytes(dir.File("m.dat"), std::vector<uint8_t>(48, 0));
        // The source counts its calls, which lets the tests see when the lists are fetched again
        // and when the open sets are reused.
        sets.SetListSource([this](int kind, int mode) {
            ++refreshes;
            return kind == kModelsReplacement ? std::vector<std::string>{files[2], dir.File("more.iis")}
                                              : files;
        });
    }
    CTempDir dir;
    std::vector<std::string> files;
    CMapsMicModelSets sets;
    int refreshes = 0;
};

TEST_F(ModelSets, GlobalModelNumbersRunAcrossTheSets)
{
    EXPECT_EQ(sets.GetModelCount(kModelsOriginal, 0), 5);
    EXPECT_EQ(sets.GetModelSetCount(kModelsOriginal, 0), 3);
    EXPECT_EQ(refreshes, 1); // open sets are kept
    EXPECT_EQ(sets.GetModelSetName(2, kModelsOriginal, 0), files[2]);
    EXPECT_EQ(sets.GetModelSetName(3, kModelsOriginal, 0), "");
    EXPECT_EQ(sets.GetMicModelName(3, kModelsOriginal), "F2M0");
    EXPECT_EQ(sets.GetMicModelName(5, kModelsOriginal), "No Mic Models");
    // The global number is the count of models in the sets before plus the local one: 3 + 0 + 1 =
    // 4. A local number out of range falls back to the set's first model, 3, and an unknown file
    // to 0.
    EXPECT_EQ(sets.FindMicModel(files[2], 1, kModelsOriginal), 4);
    EXPECT_EQ(sets.FindMicModel(files[2], 7, kModelsOriginal), 3);
    EXPECT_EQ(sets.FindMicModel(dir.File("other.ini"), 1, kModelsOriginal), 0);
    // GetModelSetFile changes its argument from the global number to the one inside the set, 4 - 3
    // = 1. With no such model the argument is left alone.
    int model = 4;
    EXPECT_EQ(sets.GetModelSetFile(model, kModelsOriginal), files[2]);
    EXPECT_EQ(model, 1);
    model = 9;
    EXPECT_EQ(sets.GetModelSetFile(model, kModelsOriginal), "");
    EXPECT_EQ(model, 9);
    // An IIS model file is opened but adds no models.
    EXPECT_EQ(sets.GetModelSetCount(kModelsReplacement, 0), 2);
    EXPECT_EQ(sets.GetModelCount(kModelsReplacement, 0), 2);

    sets.SelectMicModel(kModelsOriginal, 1);
    int code = -1;
    EXPECT_EQ(sets.GetMicModelText(-1, 4, kModelsOriginal, 1, &code), "Wide Cardoid");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(sets.GetMicModelValue(2, kModelsOriginal), 2);
    EXPECT_EQ(sets.GetMicModelValue(7, kModelsOriginal), 1);
    EXPECT_EQ(sets.GetMicModelValue(3, kModelsOriginal), 0);

    // A rebuild destroys the sets and with them the current model.
    EXPECT_EQ(sets.GetModelCount(kModelsOriginal, 2), 5);
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(sets.GetMicModelText(-1, 9, kModelsOriginal, 0, &code), "None");
    EXPECT_EQ(sets.GetMicModelValue(3, kModelsOriginal), 2);
}

// Nothing is opened in this test, so the answers are the built-in ones that keep a caller working
// when no model exists.
TEST_F(ModelSets, WithoutAModelTheFilterIsANearUnitImpulse)
{
    EXPECT_EQ(sets.GetMicModelLength(kModelsReplacement, 0, 0, 0, 0), 8192u);
    // The buffer starts at 5 so that the zeros after the first sample are known to have been
    // written.
    std::vector<float> data(16, 5.0f);
    sets.GetMicModelData(kModelsReplacement, 0, 0, 0, 0, data.data(), 16);
    uint32_t bits;
    memcpy(&bits, data.data(), 4);
    // The bit pattern pins the first sample exactly, whereas the float comparison below would
    // accept neighbouring values.
    EXPECT_EQ(bits, 0x3F7F67C3u);
    EXPECT_FLOAT_EQ(data[0], 0.99767703f);
    EXPECT_EQ(std::vector<float>(data.begin() + 1, data.end()), std::vector<float>(15, 0.0f));
    uint8_t info[40];
    memset(info, 0xEE, sizeof(info));
    sets.GetMicModelInfo(kModelsReplacement, 0, 0, 0, 0, info, 12);
    uint32_t words[3];
    memcpy(words, info, 12);
    EXPECT_EQ(words[0], 10u);
    EXPECT_EQ(words[1], 8192u);
    EXPECT_EQ(words[2], 48000u);
    EXPECT_EQ(info[12], 0xEE); // never more than asked for
    // The whole block is 32 bytes. Asking for 40 writes bytes 0 to 31 and leaves the rest of the
    // buffer as it was.
    sets.GetMicModelInfo(kModelsReplacement, 0, 0, 0, 0, info, 40);
    EXPECT_EQ(info[31], 0);
    EXPECT_EQ(info[32], 0xEE);
    int code = 0;
    EXPECT_EQ(sets.GetMicModelText(0, 9, kModelsOriginal, 0, &code), "None");
    EXPECT_EQ(sets.GetMicModelText(0, 5, kModelsOriginal, 0, &code), "");
    EXPECT_EQ(sets.GetMicModelText(0, 1, kModelsOriginal, 0, &code), "MicAttrib");
    EXPECT_EQ(sets.GetMicModelValue(5, kModelsOriginal), 1);
}

// One good entry is kept although the call returns 1168, so a caller has to look at the set count
// to learn whether anything was opened.
TEST(ModelSetsLists, UnusableEntriesAreSkipped)
{
    CMapsMicModelSets sets;
    sets.SetListSource([](int, int) { return std::vector<std::string>{"", "x.wav", "C:\\a\\b.iis"}; });
    EXPECT_EQ(sets.OpenModelSets(kModelsOriginal, 1), 1168);
    EXPECT_EQ(sets.GetModelSetCount(kModelsOriginal, 0), 1);
}

} // namespace
