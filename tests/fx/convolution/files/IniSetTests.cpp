// INI-plus-data impulse sets: masks and ordinals, keys by raw index, default coordinates
// and placements, the data file's blocks, microphone-model sets, and the same answers
// as the IIS set they were made from.
#include <gtest/gtest.h>

#include <cstring>

#include "fx/convolution/files/MapsFileIO_Mic_INIDAT.h"
#include "fx/convolution/files/MapsFileIO_Plc_IIS.h"
#include "fx/convolution/files/MapsFileIO_Plc_INIDAT.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// Gives each test its own temporary folder and an INI path inside it. The tests write keys first
// and construct the set afterwards, so each one controls exactly which entries are absent and must
// fall back to defaults.
class IniPlacementSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorded boxes are shared between tests, so they are cleared before each one counts
        // them.
        CMessageBoxRecorder::Reset();
        // Only the path is made here; no file exists until a test writes a key, which the refusal
        // test relies on.
        ini = dir.File("room.ini");
    }
    // A set of three raw placements of which 0 and 2 exist, and `mics` microphones.
    void WriteMaskedSet(int mics = 5)
    {
        // This counts the existing placements, while the mask count below counts raw entries,
        // including the gap.
        WriteIniValue(ini, "General", "Placements", "2");
        WriteIniValue(ini, "General", "PlacementMaskCount", "3");
        WriteIniValue(ini, "General", "MicMaskCount", std::to_string(mics).c_str());
        WriteIniValue(ini, "General", "Placement0Label", "first");
        // A label on the masked-out entry: it would turn up in the answers if ordinals were
        // mistaken for raw indices.
        WriteIniValue(ini, "General", "Placement1Label", "gap");
        WriteIniValue(ini, "General", "Placement2Label", "third");
        WriteIniValue(ini, "General", "Placement2Desc", "the third");
        WriteIniValue(ini, "PlacementInfo", "Name", "Masked Room");
        WriteIniValue(ini, "PlacementInfo", "Impulse", "room.dat");
        WriteIniMask(ini, "PlacementMask", {0xFF, 0x00, 0xFF});
        WriteIniMask(ini, "MicMask", std::vector<uint8_t>(size_t(mics), 0xFF));
        // Two blocks of different lengths; sample i of microphone m of block b is
        // 1000 b + 100 m + i.
        std::vector<uint8_t> data;
        // Only existing placements have blocks, so raw entry 2 owns the second block, not a third.
        for (uint32_t b = 0; b < 2; ++b) {
            // With 5 microphones the blocks take 48 + 5 x 3 x 4 = 108 and 48 + 5 x 5 x 4 = 148
            // bytes. The second cannot be found by assuming equal sizes.
            const uint32_t n = b == 0 ? 3 : 5;
            // Twelve words make a 48-byte header; the second word is the samples per microphone
            // and the third the rate. The remaining words are zero.
            const uint32_t header[12] = {7, n, 44100};
            AppendRaw(data, header);
            for (int m = 0; m < mics; ++m)
                for (uint32_t i = 0; i < n; ++i)
                    AppendRaw(data, float(1000 * b + 100 * m + i));
        }
        WriteAllBytes(dir.File("room.dat"), data);
    }
    CTempDir dir;
    std::string ini;
};

TEST_F(IniPlacementSet, OrdinalsFollowTheMaskAndFindTheirBlocks)
{
    WriteMaskedSet();
    CMapsFileIO_Plc_INIDAT set(ini);
    EXPECT_EQ(set.GetKind(), 0);
    ASSERT_EQ(set.Load(), 0);
    EXPECT_EQ(set.GetPlacementCount(), 2);
    EXPECT_EQ(set.GetMicCount(), 5);
    const int one = 1;
    // Ordinals count existing entries only: ordinal 1 is raw entry 2, and ordinal 2 does not
    // exist. The way back gives -1 for the masked entry 1 and for entry 3 past the mask. With a
    // null first argument the number comes back unchanged.
    EXPECT_EQ(set.IndexToId(&one, 1), 2);
    EXPECT_EQ(set.IndexToId(&one, 2), -1);
    EXPECT_EQ(set.IdToIndex(&one, 2), 1);
    EXPECT_EQ(set.IdToIndex(&one, 1), -1);
    EXPECT_EQ(set.IdToIndex(&one, 3), -1);
    EXPECT_EQ(set.IndexToId(nullptr, 4), 4);
    std::string text;
    // The last argument picks label, description or name. Placement -1 stands for the set itself,
    // an ordinal past the end gives a fixed text, and so does an unknown text kind.
    EXPECT_EQ(set.GetPlacementText(text, 1, 0), "third");
    EXPECT_EQ(set.GetPlacementText(text, 1, 1), "the third");
    EXPECT_EQ(set.GetPlacementText(text, 1, 2), "the third"); // the name defaults to the description
    EXPECT_EQ(set.GetPlacementText(text, 0, 1), "Source Placement 1");
    EXPECT_EQ(set.GetPlacementText(text, -1, 0), "Masked Room");
    EXPECT_EQ(set.GetPlacementText(text, 2, 0), "OOR");
    EXPECT_EQ(set.GetPlacementText(text, 2, 2), "SrcPlcIndexOutOfRange");
    EXPECT_EQ(set.GetPlacementText(text, 0, 3), "?-?");
    // No microphone texts were written, so these are built-in defaults; the label counts from one,
    // giving "5" for index 4.
    EXPECT_EQ(set.GetMicText(text, 4, 0), "5");
    EXPECT_EQ(set.GetMicText(text, 4, 1), "Surr L");
    EXPECT_EQ(set.GetMicText(text, 6, 2), "MicPlcIndexOutOfRange(MG)");
    EXPECT_EQ(set.GetSetName(text), "Masked Room");

    // Ordinal 1 is the second block.
    EXPECT_EQ(set.GetImpulseLength(1, 0, false), 5u);
    EXPECT_EQ(set.GetImpulseLength(0, 0, false), 3u);
    EXPECT_EQ(set.GetImpulseLength(2, 0, false), 0u);
    float out[8];
    // The fill value marks untouched elements, so the checks also prove that nothing is written
    // past the five samples.
    std::fill(out, out + 8, -1.0f);
    set.ReadMicSamples(1, 3, 0, out, 8);
    const float expected[] = {1300, 1301, 1302, 1303, 1304, -1, -1, -1};
    EXPECT_TRUE(std::equal(out, out + 8, expected));
    // From an offset the read stops at the end of the microphone's own channel.
    std::fill(out, out + 8, -1.0f);
    // The offset is in bytes: 3 x 4 skips three floats. Two of the five samples remain; running on
    // would bring 1400, the first sample of microphone 4.
    set.ReadMicSamples(1, 3, 3 * 4, out, 8);
    const float tail[] = {1303, 1304, -1};
    EXPECT_TRUE(std::equal(out, out + 3, tail));
    uint8_t header[40];
    memset(header, 0xEE, sizeof(header));
    set.GetPlacementHeader(1, header, sizeof(header));
    // Byte 4 is the low byte of the second header word on a little-endian machine, so it holds the
    // sample count 5.
    EXPECT_EQ(header[4], 5);
    EXPECT_EQ(header[32], 0xEE); // at most 32 bytes
    EXPECT_EQ(set.LoadPlacement(2), 13);
    // The default placement without a key: the first existing entry.
    EXPECT_EQ(set.GetDefaultPlacement(), 0);
    // Without a MicGroups section there are four default groups, and microphones have default
    // memberships; an index past the last microphone gives group 0.
    EXPECT_EQ(set.GetMicGroupCount(), 4);
    EXPECT_EQ(set.GetMicGroup(4), 2);
    EXPECT_EQ(set.GetMicGroup(9), 0);
    // Values without a source in this INI file have fixed answers: -1 for the attribute and the
    // missing wet/dry key, 0 for the version and null for the IIS image.
    EXPECT_EQ(set.GetMicAttribute(0), -1);
    EXPECT_EQ(set.GetWetDryPercent(), -1);
    EXPECT_EQ(set.GetVersion(), 0u);
    EXPECT_EQ(set.GetIISFile(true), nullptr);
}

TEST_F(IniPlacementSet, CoordinatesParseOverDefaults)
{
    WriteIniValue(ini, "General", "Placements", "18");
    WriteIniValue(ini, "General", "PlacementMaskCount", "18");
    WriteIniValue(ini, "General", "MicMaskCount", "2");
    // The first part is not a number, so it keeps the default 112.5 while the second is parsed.
    // Each part falls back on its own.
    WriteIniValue(ini, "General", "Placement3RadCoords", "none,12.5");
    // Both forms are given for placement 5, and the checks below expect XY to win.
    WriteIniValue(ini, "General", "Placement5RadCoords", "30,4");
    WriteIniValue(ini, "General", "Placement5XY", "1,2");
    WriteIniValue(ini, "PlacementInfo", "Impulse", "room.dat");
    WriteIniValue(ini, "PlacementInfo", "MinXY", "-3,-4");
    WriteIniMask(ini, "PlacementMask", std::vector<uint8_t>(18, 0xFF));
    WriteIniMask(ini, "MicMask", {0xFF, 0xFF});
    // The file must exist for Load to succeed, even though it holds no blocks; a missing one is
    // refused.
    WriteAllBytes(dir.File("room.dat"), {});
    CMapsFileIO_Plc_INIDAT set(ini);
    ASSERT_EQ(set.Load(), 0);
    tMapsCoord c;
    ASSERT_EQ(set.GetPlacementCoords(3, &c), 0);
    EXPECT_EQ(c.form, kCoordPolar);
    EXPECT_FLOAT_EQ(c.value[0], 112.5f);
    EXPECT_FLOAT_EQ(c.value[1], 12.5f);
    ASSERT_EQ(set.GetPlacementCoords(5, &c), 0);
    EXPECT_EQ(c.form, kCoordXY);
    EXPECT_FLOAT_EQ(c.value[0], 1.0f);
    EXPECT_FLOAT_EQ(c.value[1], 2.0f);
    set.GetPlacementCoords(12, &c);
    EXPECT_FLOAT_EQ(c.value[0], 112.5f);
    EXPECT_FLOAT_EQ(c.value[1], 20.0f);
    // Index 30 lies past the 18 placements, yet coordinates are still filled in with a fallback of
    // 90 and 15.
    set.GetPlacementCoords(30, &c);
    EXPECT_FLOAT_EQ(c.value[0], 90.0f);
    EXPECT_FLOAT_EQ(c.value[1], 15.0f);
    set.GetMicCoords(1, &c);
    EXPECT_FLOAT_EQ(c.value[0], 45.0f);
    EXPECT_FLOAT_EQ(c.value[1], 5.0f);
    EXPECT_EQ(set.GetMicCoords(1, nullptr), 13);
    // All 18 entries exist and no default key is set, which gives 4 here rather than the 0 of the
    // small masked set.
    EXPECT_EQ(set.GetDefaultPlacement(), 4);
    tMapsCoord lo, hi;
    EXPECT_EQ(set.GetRoomRange(&lo, &hi), 1);
    EXPECT_FLOAT_EQ(lo.value[1], -4.0f);
    // A data file without blocks: impulse reads find nothing.
    EXPECT_EQ(set.GetImpulseLength(0, 0, false), 0u);
}

TEST_F(IniPlacementSet, RefusalsAndTheMissingDataFile)
{
    EXPECT_EQ(CMapsFileIO_Plc_INIDAT("").Load(), 1168);
    EXPECT_EQ(CMapsFileIO_Plc_INIDAT(ini).Load(), 1168); // no file
    WriteIniValue(ini, "General", "Placements", "1");
    // The placement count alone is not enough; the file is found but refused, with a different
    // code from a missing file.
    EXPECT_EQ(CMapsFileIO_Plc_INIDAT(ini).Load(), 13); // no mask counts
    WriteMaskedSet();
    // An absurd mask count must be refused as bad data.
    WriteIniValue(ini, "General", "PlacementMaskCount", "100000000");
    EXPECT_EQ(CMapsFileIO_Plc_INIDAT(ini).Load(), 13);
    // Restores a valid count, so that the failures below can come only from the data file.
    WriteIniValue(ini, "General", "PlacementMaskCount", "3");
    // None of the four refusals above shows a message; only a missing data file does.
    ASSERT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // A data file that is not beside the INI file counts as missing.
    WriteIniValue(ini, "PlacementInfo", "Impulse", "..\\room.dat");
    CMapsFileIO_Plc_INIDAT outside(ini);
    EXPECT_EQ(outside.Load(), 1168);
    // After a failed Load the set reports no placements, although the INI file describes two.
    EXPECT_EQ(outside.GetPlacementCount(), 0);
    WriteIniValue(ini, "PlacementInfo", "Impulse", "gone.dat");
    EXPECT_EQ(CMapsFileIO_Plc_INIDAT(ini).Load(), 1168);
    // One box for each of the two failed loads; the second belongs to gone.dat, whose full path
    // the text must show.
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 2u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[1].caption, "Load Placements");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[1].text, "Placement File:\r\n    " + ini +
                                                        "\r\n refers to a nonExistent Impulse File:\r\n    " +
                                                        dir.File("gone.dat"));

    // A data file whose block claims more samples than it holds gives nothing.
    WriteIniValue(ini, "PlacementInfo", "Impulse", "room.dat");
    std::vector<uint8_t> data = ReadAllBytes(dir.File("room.dat"));
    // Keeps the first block whole (48 + 60 = 108 bytes), the second header and 10 bytes of its
    // samples, 166 bytes in all. The second block still claims 5 x 5 x 4 = 100 sample bytes.
    data.resize(48 + 5 * 3 * 4 + 48 + 10);
    WriteAllBytes(dir.File("room.dat"), data);
    CMapsFileIO_Plc_INIDAT cut(ini);
    // Load accepts the shortened file; the damage shows only for the block it affects, and the
    // first stays readable.
    ASSERT_EQ(cut.Load(), 0);
    EXPECT_EQ(cut.GetImpulseLength(0, 0, false), 3u);
    EXPECT_EQ(cut.GetImpulseLength(1, 0, false), 0u);
    float out[2] = {-1, -1};
    // A read from the incomplete block leaves the caller's buffer as it was.
    cut.ReadMicSamples(1, 0, 0, out, 2);
    EXPECT_EQ(out[0], -1.0f);
    // The INI file gone: placements do not load.
    DeleteFileA(ini.c_str());
    // The set was loaded and its data file is still there, but loading a placement needs the INI
    // file too.
    EXPECT_EQ(cut.LoadPlacement(0), 2);
}

TEST_F(IniPlacementSet, PicturesHelpAndGroupTexts)
{
    WriteMaskedSet();
    WriteIniValue(ini, "PlacementInfo", "PlacementGridBmp", "grid.bmp");
    WriteIniValue(ini, "PlacementInfo", "PlacementGridOnOff", "off");
    WriteIniValue(ini, "PlacementInfo", "HelpFile", "room.chm");
    WriteIniValue(ini, "PlacementInfo", "WetDryPercent", "70");
    // The key uses the raw index 2; the query below asks for ordinal 1 and must arrive at this
    // entry.
    WriteIniValue(ini, "General", "Placement2Image", "p2.png");
    WriteIniValue(ini, "MicGroups", "MicGroupCount", "2");
    WriteIniValue(ini, "MicGroups", "MicGroup0Title", "CLOSE");
    CMapsFileIO_Plc_INIDAT set(ini);
    ASSERT_EQ(set.Load(), 0);
    std::string text;
    // Starting values that no correct answer would leave behind, so the checks prove that all
    // three outputs are overwritten.
    uint32_t shown = 7, size = 9;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(&size);
    // The picture is given as a path in the INI file's folder, with no bytes in memory. The file
    // itself was not created, so its existence is not required.
    EXPECT_EQ(set.GetImageFile(text, kPictureGrid, &data, &size, &shown), dir.File("grid.bmp"));
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    // A number from 0 up asks for that placement's picture, and null outputs are allowed. Entries
    // without a key give an empty path.
    EXPECT_EQ(set.GetImageFile(text, 1, nullptr, nullptr, nullptr), dir.File("p2.png"));
    EXPECT_EQ(set.GetImageFile(text, 0, nullptr, nullptr, nullptr), "");
    EXPECT_EQ(set.GetImageFile(text, kPictureBackground, nullptr, nullptr, nullptr), "");
    EXPECT_EQ(set.GetHelpFile(&text), 1);
    EXPECT_EQ(text, dir.File("room.chm"));
    EXPECT_EQ(set.GetWetDryPercent(), 70);
    // The written count replaces the default of four groups.
    EXPECT_EQ(set.GetMicGroupCount(), 2);
    EXPECT_EQ(set.GetMicGroupText(text, 0, 1), "CLOSE");
    EXPECT_EQ(set.GetMicGroupText(text, 0, 2), "CLOSE"); // the name defaults to the title
    // Group 1 has no texts of its own and falls back to a built-in short name.
    EXPECT_EQ(set.GetMicGroupText(text, 1, 0), "W");
    // Memberships were not written either; by default the first microphone of group 1 is
    // microphone 2.
    EXPECT_EQ(set.FindGroupMic(0, 1, 0), 2);
}

TEST(IniAndIisSets, GiveTheSameAnswersThroughTheOneInterface)
{
    CMessageBoxRecorder::Reset();
    CTempDir dir;
    tTestSetShape shape;
    // Three microphones and three placements go beyond the shape's defaults of two, and microphone
    // 1 brings in the XY form.
    shape.mics = 3;
    shape.placements = 3;
    _tagIISFile_ image = MakeTestSet(shape);
    CUtilsFIOIIS utils;
    ASSERT_EQ(utils.SaveToIISFileNoProgress(dir.File("hall.iis").c_str(), image), 0);
    // Both sets come from the same image, so any difference in the answers comes from the writing
    // or reading, not from the content.
    WriteIniSet(image, dir.Path(), "hall");

    CMapsFileIO_Plc_IIS iis(dir.File("hall.iis"));
    CMapsFileIO_Plc_INIDAT iniSet(dir.File("hall.ini"));
    CMapsFileIO_Plc* sets[] = {&iis, &iniSet};
    for (CMapsFileIO_Plc* set : sets)
        ASSERT_EQ(set->Load(), 0);
    std::string a, b;
    EXPECT_EQ(iis.GetPlacementCount(), iniSet.GetPlacementCount());
    EXPECT_EQ(iis.GetMicCount(), iniSet.GetMicCount());
    EXPECT_EQ(iis.GetSetName(a), iniSet.GetSetName(b));
    EXPECT_EQ(iis.GetDefaultPlacement(), iniSet.GetDefaultPlacement());
    EXPECT_EQ(iis.GetWetDryPercent(), iniSet.GetWetDryPercent());
    EXPECT_EQ(iis.GetMicGroupCount(), iniSet.GetMicGroupCount());
    // Goes one past the two groups, so the answers for an index out of range are compared as well.
    for (int g = 0; g < 3; ++g)
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_EQ(iis.GetMicGroupText(a, g, kind), iniSet.GetMicGroupText(b, g, kind))
                << g << "/" << kind;
    for (int m = 0; m < 3; ++m) {
        for (int type = 0; type < 3; ++type)
            EXPECT_EQ(iis.GetMicText(a, m, type), iniSet.GetMicText(b, m, type)) << m << "/" << type;
        EXPECT_EQ(iis.GetMicGroup(m), iniSet.GetMicGroup(m));
        tMapsCoord ca, cb;
        iis.GetMicCoords(m, &ca);
        iniSet.GetMicCoords(m, &cb);
        EXPECT_EQ(ca.form, cb.form);
        EXPECT_FLOAT_EQ(ca.value[0], cb.value[0]);
        EXPECT_FLOAT_EQ(ca.value[1], cb.value[1]);
    }
    for (int g = 0; g < 3; ++g)
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(iis.FindGroupMic(0, g, n), iniSet.FindGroupMic(0, g, n));
    for (int p = 0; p < 3; ++p) {
        for (int type = 0; type < 3; ++type) {
            // Placement 0 has an empty name. The INI reader replaces a missing text with a
            // default, so the comparison is made only where the IIS set has a text; the call also
            // fills a, which is used below.
            if (!iis.GetPlacementText(a, p, type).empty()) {
                EXPECT_EQ(a, iniSet.GetPlacementText(b, p, type)) << p << "/" << type;
            }
        }
        tMapsCoord ca, cb;
        iis.GetPlacementCoords(p, &ca);
        iniSet.GetPlacementCoords(p, &cb);
        EXPECT_EQ(ca.form, cb.form);
        EXPECT_FLOAT_EQ(ca.value[0], cb.value[0]);
        EXPECT_FLOAT_EQ(ca.value[1], cb.value[1]);
        EXPECT_EQ(iis.GetImpulseLength(p, 0, false), iniSet.GetImpulseLength(p, 0, false));
        for (int m = 0; m < 3; ++m) {
            // The two buffers start with different values, so two reads that wrote nothing could
            // not pass as equal.
            std::vector<float> sa(600, 1.0f), sb(600, 2.0f);
            iis.ReadMicSamples(p, m, 0, sa.data(), 600);
            iniSet.ReadMicSamples(p, m, 0, sb.data(), 600);
            EXPECT_EQ(sa, sb) << p << "/" << m;
            // Equality alone could hide the same mistake in both readers, so the samples are also
            // checked against the generator. The length 600 is the shape's default.
            EXPECT_EQ(sa, TestImpulse(uint32_t(p), uint32_t(m), 600));
        }
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Writes a complete model set before each test: a ribbon model with data and a second model whose
// data file is left out. Tests construct their own reader from it, with the kind they need.
class IniModelSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        ini = dir.File("models.ini");
        WriteIniValue(ini, "General", "PolarMaskCount", "5");
        WriteIniValue(ini, "General", "RolloffMaskCount", "3");
        WriteIniValue(ini, "General", "Microphones", "2");
        WriteIniValue(ini, "General", "PatternDftGlobal", "9"); // cut to 4
        WriteIniValue(ini, "General", "Filter2", "Flat");
        WriteIniValue(ini, "General", "PatternBmp0", "omni.png");
        WriteIniValue(ini, "Microphone0", "Name", "Ribbon");
        WriteIniValue(ini, "Microphone0", "Impulse", "ribbon.dat");
        // These masks are plain hex text without a checksum. Three of five entries are given:
        // patterns 0 and 2 are offered, 1 is not, and the rest count as not offered.
        WriteIniValue(ini, "Microphone0", "PolarMask", "FF00FF");
        // Lower-case digits and 01 instead of FF: any of these nonzero bytes offers its filter.
        WriteIniValue(ini, "Microphone0", "RolloffMask", "ff0101");
        WriteIniValue(ini, "Microphone0", "PatternDft", "2");
        // Filter 1 is named by the model and filter 2 in the General section, so both sources of
        // names are covered.
        WriteIniValue(ini, "Microphone0", "Filter1", "Mine");
        WriteIniValue(ini, "Microphone1", "Impulse", "absent.dat");
        WriteIniValue(ini, "Microphone1", "PolarMask", "0000000000");
        // The ribbon's data: f = 4, blocks pattern by pattern, filters inside, two channels
        // each; sample i of channel c of block k is 100 k + 10 c + i.
        std::vector<uint8_t> data;
        // Two offered patterns times three filters make six blocks; patterns that are not offered
        // take no room in the file.
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t header[12] = {1, 4, 48000};
            AppendRaw(data, header);
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < 4; ++i)
                    AppendRaw(data, float(100 * k + 10 * c + i));
        }
        WriteAllBytes(dir.File("ribbon.dat"), data);
    }
    CTempDir dir;
    std::string ini;
};

TEST_F(IniModelSet, ModelsPatternsAndFilters)
{
    CMapsFileIO_Mic_INIDAT set(ini, kMicModelsOriginal);
    EXPECT_EQ(set.GetKind(), kMicSetIni);
    EXPECT_EQ(set.GetMicModelCount(), 2);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u); // the second model's data file
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "InitMicModels");
    std::string text;
    // A value that is no valid answer, to tell whether a call writes the code.
    int code = -5;
    EXPECT_EQ(set.GetMicModelName(text, 0), "Ribbon");
    EXPECT_EQ(set.GetMicModelName(text, 1), "none");
    EXPECT_EQ(set.GetMicModelName(text, 2), "UnknownMic");
    EXPECT_EQ(set.GetFileName(text), ini);
    EXPECT_EQ(set.GetPatternCount(0), 2);
    EXPECT_EQ(set.GetPatternCount(1), 0);
    // The second offered pattern is raw pattern 2, and the code reports the raw number, not the
    // ordinal.
    EXPECT_EQ(set.GetPatternName(text, 0, 1, &code), "Cardoid");
    EXPECT_EQ(code, 2);
    // A pattern past the end of a valid model sets the code to 99, while the unknown model below
    // leaves it alone.
    EXPECT_EQ(set.GetPatternName(text, 0, 2, &code), "ExcessiveMicPattern");
    EXPECT_EQ(code, 99);
    code = -5;
    EXPECT_EQ(set.GetPatternName(text, 4, 0, &code), "UnknownMicPattern");
    EXPECT_EQ(code, -5);
    EXPECT_EQ(set.GetDefaultPattern(0), 1); // global pattern 2 is the second offered
    EXPECT_EQ(set.GetDefaultPattern(1), 0);
    // Filters: "ff0101" offers all three; the model's own name and the global one.
    EXPECT_EQ(set.GetFilterCount(0), 3);
    // No name was written for filter 0, so it gets the built-in text and its own number as code;
    // names taken from the INI file report 7.
    EXPECT_EQ(set.GetFilterName(text, 0, 0, &code), "LowFreq +6dB");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(set.GetFilterName(text, 0, 1, &code), "Mine");
    EXPECT_EQ(code, 7);
    EXPECT_EQ(set.GetFilterName(text, 0, 2, &code), "Flat");
    EXPECT_EQ(code, 7);
    EXPECT_EQ(set.GetPatternBitmap(text, 0, 0, &code), "omni.png");
    EXPECT_EQ(code, 7);
    // Raw pattern 2 has no picture key, so the path is empty and the code falls back to the
    // pattern number.
    EXPECT_EQ(set.GetPatternBitmap(text, 0, 1, &code), "");
    EXPECT_EQ(code, 2);

    // Block of (pattern 1, filter 2) is 2 + 1 x 3 = 5; channel 1.
    EXPECT_EQ(set.GetFilterLength(0, 1, 2, 1), 4u);
    float out[6] = {-1, -1, -1, -1, -1, -1};
    set.ReadFilter(0, 1, 2, 1, out, 6);
    // Block 5, channel 1 starts at 100 x 5 + 10 x 1 = 510. It has four samples, so the last two
    // elements keep their fill value.
    const float expected[] = {510, 511, 512, 513, -1, -1};
    EXPECT_TRUE(std::equal(out, out + 6, expected));
    set.ReadFilter(0, 2, 0, 0, out, 6); // pattern not offered: nothing
    set.ReadFilter(0, 0, 0, 2, out, 6); // no third channel
    EXPECT_TRUE(std::equal(out, out + 6, expected));
    EXPECT_EQ(set.GetFilterLength(1, 0, 0, 0), 0u);
}

TEST_F(IniModelSet, KindsAndMissingFiles)
{
    // An unsupported kind gives an empty set without a message, even though the INI file is valid.
    CMapsFileIO_Mic_INIDAT wrongKind(ini, 3);
    EXPECT_EQ(wrongKind.GetMicModelCount(), 0);
    CMapsFileIO_Mic_INIDAT missing(dir.File("none.ini"), kMicModelsReplacement);
    EXPECT_EQ(missing.GetMicModelCount(), 0);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // A data file deleted after the set was read: one warning, then nothing.
    CMapsFileIO_Mic_INIDAT set(ini, kMicModelsReplacement);
    ASSERT_EQ(set.GetMicModelCount(), 2);
    DeleteFileA(dir.File("ribbon.dat").c_str());
    // Clears the warning about the second model's file, so the count below covers only the
    // ribbon's.
    CMessageBoxRecorder::Reset();
    EXPECT_EQ(set.GetFilterLength(0, 0, 0, 0), 0u);
    // Asked twice on purpose: the second call must fail quietly, so that one missing file does not
    // bring a box for every request.
    EXPECT_EQ(set.GetFilterLength(0, 0, 0, 0), 0u);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "LoadMicModel");
}

} // namespace
