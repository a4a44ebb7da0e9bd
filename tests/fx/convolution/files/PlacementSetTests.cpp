// Placement and microphone-model set classes over IIS files: kinds by extension, texts
// with their fallbacks, groups, coordinates, samples with padding, pictures as files.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>

#include "fx/convolution/files/MapsFileIO_Mic.h"
#include "fx/convolution/files/MapsFileIO_Plc_IIS.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// The attributes are read without opening the file. A directory counts as existing too.
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Case does not matter, and only the last extension counts. A dot in a folder name is no
// extension, and a name that is nothing but an extension, such as .ini, falls to kind 4 with the
// unknown ones.
TEST(MapsFileKind, ByExtension)
{
    const std::pair<const char*, int> cases[] = {
        {"room.ini", 0},  {"ROOM.INI", 0},    {"a\\room.iis", 1},  {"room.IIP", 1},
        {"piano.vxa", 2}, {"piano.VXI", 2},   {"room.wav", 4},     {"room", 4},
        {".ini", 4},      {"dir.x\\room", 4}, {"room.iis.bak", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMapsFileKind(c.first), c.second) << c.first;
}

class IisPlacementSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        tTestSetShape shape;
        shape.mics = 7;
        _tagIISFile_ file = MakeTestSet(shape);
        // Microphones 2 and 3 in group 1 by their records; the rest by default.
        for (int m = 0; m < 7; ++m)
            file.micPositions[m].group = -1;
        file.micPositions[1].group = 0;
        file.micGroups.resize(4);
        file.SyncSizes();
        // The upper-case extension also takes the loading tests through the case-blind choice of
        // kind.
        path = dir.File("room.IIP");
        ASSERT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), file), 0);
    }
    CTempDir dir;
    CUtilsFIOIIS utils;
    std::string path;
};

// Each index out of range has its own fallback, and these differ between placements and
// microphones. Callers that compare against them depend on the exact texts.
TEST_F(IisPlacementSet, LoadsHeadersAndAnswersCountsAndTexts)
{
    CMapsFileIO_Plc_IIS set(path);
    // The kind and the data location are known before Load, while the counts and texts below are
    // asked only after it.
    EXPECT_EQ(set.GetKind(), 1);
    EXPECT_EQ(set.GetDataLocation(), 3);
    ASSERT_EQ(set.Load(), 0);
    EXPECT_EQ(set.GetMicCount(), 7);
    EXPECT_EQ(set.GetPlacementCount(), 2);
    EXPECT_EQ(set.GetVersion(), kIisVersionScrambled);
    std::string text;
    EXPECT_EQ(set.GetSetName(text), "Test Hall");
    EXPECT_EQ(set.GetSetDescription(text), "A synthetic hall");
    EXPECT_EQ(set.GetDefaultPlacement(), 1);
    EXPECT_EQ(set.GetWetDryPercent(), 40);
    // The samples stay on disk until a placement is used.
    EXPECT_FALSE(set.GetIISFile(false)->ImpulseSet(0)->HasSamples());

    struct tText
    {
        int index, type;
        const char* placement;
        const char* mic;
    };
    // Index 7 lies past both the 7 microphones and the 2 placements, and -1 lies below them. For
    // -1 the placement text falls back to the first position, while the microphone text reports
    // the range. Types past the known ones give a marker text even for a high index.
    const tText texts[] = {
        {0, 0, "P0", "M0"},
        {1, 1, "Position 1", "Mic 1"},
        {1, 2, "Stage 1", "Microphone 1"},
        {1, 3, "SP+", "##"},
        {7, 0, "--", "=="},
        {7, 1, "SPOutOfRange", "OutOfRange"},
        {7, 2, "SPN_OORange", "OutOfRange"},
        {7, 5, "SPx", "##"},
        {-1, 2, "Position 0", "OutOfRange"},
    };
    for (const tText& t : texts) {
        EXPECT_EQ(set.GetPlacementText(text, t.index, t.type), t.placement) << t.index << "/" << t.type;
        EXPECT_EQ(set.GetMicText(text, t.index, t.type), t.mic) << t.index << "/" << t.type;
    }
    EXPECT_EQ(set.GetPlacementLabel(text, 0), "Position 0");
    // Ids here are 100 plus the index. The two directions fail differently: an index out of range
    // gives -1, but an unknown id gives 7, the microphone count, so a caller must test the result
    // against the count and not for a negative value.
    EXPECT_EQ(set.IndexToId(nullptr, 3), 103);
    EXPECT_EQ(set.IndexToId(nullptr, 7), -1);
    EXPECT_EQ(set.IdToIndex(nullptr, 105), 5);
    EXPECT_EQ(set.IdToIndex(nullptr, 99), 7);
    EXPECT_EQ(set.GetMicAttribute(2), 6);
    EXPECT_EQ(set.GetMicAttribute(9), -1);
    EXPECT_EQ(set.GetOrigFileName(text, 0x1020000), "hall notes");
    EXPECT_EQ(set.GetOrigFileName(text, 0x2010100), "take1");
    // Codes that match no stored name give an empty text and no error.
    EXPECT_EQ(set.GetOrigFileName(text, 0x2010500), "");
    EXPECT_EQ(set.GetOrigFileName(text, 0x3000000), "");
    // The base bodies of the instrument-file operations.
    EXPECT_EQ(set.GetBankName(0), "Only For Vxa");
    EXPECT_EQ(set.GetPresetCount(), 0);
}

// Groups are addressed by group number and member number, and the microphone number is worked out
// from them. With the default of two to a group, member 1 of group 1 is microphone 3.
TEST_F(IisPlacementSet, GroupsFollowRecordsAndDefaults)
{
    CMapsFileIO_Plc_IIS set(path);
    ASSERT_EQ(set.Load(), 0);
    const int groups[] = {0, 0, 1, 1, 2, 2, 3};
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(set.GetMicGroup(m), groups[m]) << m;
    // An unknown microphone is reported in group 0, just like microphones 0 and 1.
    EXPECT_EQ(set.GetMicGroup(9), 0);
    EXPECT_EQ(set.GetMicGroupCount(), 4);
    EXPECT_EQ(set.FindGroupMic(0, 1, 0), 2);
    EXPECT_EQ(set.FindGroupMic(0, 1, 1), 3);
    // A missing member in an existing group gives -1, unlike the group past the end two lines
    // below.
    EXPECT_EQ(set.FindGroupMic(0, 1, 2), -1);
    EXPECT_EQ(set.FindGroupMic(0, 3, 0), 6);
    EXPECT_EQ(set.FindGroupMic(0, 4, 0), 7); // beyond the groups: the microphone count
    EXPECT_TRUE(set.HasGroupMic(0, 1));
    // Group 3 has microphone 6 as member 0 and nothing after it.
    EXPECT_FALSE(set.HasGroupMic(3, 1));
    std::string text;
    // The group and member are first turned into microphone 3, and its text of type 1 is then
    // returned. A missing member gives an empty text instead of the out-of-range text of
    // GetMicText.
    EXPECT_EQ(set.GetGroupMicText(text, 1, 1, 1), "Mic 3");
    EXPECT_EQ(set.GetGroupMicText(text, 1, 2, 1), "");

    // Kind 0 is the shortest form, 1 the full one and 2 the medium one. Names built from a number
    // count from one, so group 5 becomes Mic Group 6. Group 4 has a fixed full name but numbered
    // short forms, and an unknown kind falls back to the MG form.
    const struct
    {
        int group, kind;
        const char* text;
    } names[] = {
        {0, 0, "N"},
        {0, 1, "NEAR MICS"},
        {0, 2, "Near"},
        {1, 0, "W"},
        {1, 1, "WIDE MIC GROUP"},
        {2, 2, "Surr"},
        {3, 1, "CENTER MIC GROUP"},
        {4, 1, "MASTER MIC GROUP"},
        {5, 1, "Mic Group 6"},
        {4, 0, "MG5"},
        {4, 2, "MicGrp5"},
        {0, 7, "MG1"},
    };
    for (const auto& n : names)
        EXPECT_EQ(set.GetMicGroupText(text, n.group, n.kind), n.text) << n.group << "/" << n.kind;
    EXPECT_EQ(set.GetMicGroupSize(0), 1);
    EXPECT_EQ(set.GetMicGroupSize(4), 0);
}

// Coordinates keep the form in which they are stored, polar or x/y, so a caller has to look at
// form before using the values.
TEST_F(IisPlacementSet, CoordinatesAndRoomRange)
{
    CMapsFileIO_Plc_IIS set(path);
    ASSERT_EQ(set.Load(), 0);
    tMapsCoord c;
    // Only the null output is refused here. An index out of range succeeds with a fixed position,
    // as the calls for placement 5 and microphone -1 show.
    EXPECT_EQ(set.GetPlacementCoords(1, nullptr), 13);
    ASSERT_EQ(set.GetPlacementCoords(1, &c), 0);
    EXPECT_EQ(c.form, kCoordPolar);
    EXPECT_FLOAT_EQ(c.value[0], 45.0f);
    EXPECT_FLOAT_EQ(c.value[1], 10.0f);
    EXPECT_FLOAT_EQ(c.value[3], 1.0f); // the whole-number value
    ASSERT_EQ(set.GetMicCoords(1, &c), 0);
    EXPECT_EQ(c.form, kCoordXY);
    EXPECT_FLOAT_EQ(c.value[0], 11.0f);
    ASSERT_EQ(set.GetPlacementCoords(5, &c), 0);
    EXPECT_EQ(c.form, kCoordPolar);
    EXPECT_FLOAT_EQ(c.value[0], 90.0f);
    EXPECT_FLOAT_EQ(c.value[1], 20.0f);
    ASSERT_EQ(set.GetMicCoords(-1, &c), 0);
    EXPECT_FLOAT_EQ(c.value[1], 5.0f);

    tMapsCoord lo, hi;
    // The result is a sum of bits, 1 for the minimum and 2 for the maximum. Both outputs give 3,
    // and a null minimum gives 2.
    EXPECT_EQ(set.GetRoomRange(&lo, &hi), 3);
    EXPECT_EQ(lo.form, kCoordXY);
    EXPECT_FLOAT_EQ(lo.value[0], 1.0f);
    EXPECT_FLOAT_EQ(lo.value[1], 2.0f);
    EXPECT_FLOAT_EQ(hi.value[0], 10.0f + 3.0f - 1.0f);
    EXPECT_FLOAT_EQ(hi.value[1], 20.0f + 6.0f - 1.0f);
    EXPECT_EQ(set.GetRoomRange(nullptr, &hi), 2);
    // The loaded image is changed directly. One negative maximum is enough to withdraw the whole
    // range, so the result is 0 although the minimum is still intact.
    set.GetIISFile(false)->fix.roomMax[1] = -1.0f;
    EXPECT_EQ(set.GetRoomRange(&lo, &hi), 0);
}

// The order of the calls matters in this test, since each one may load or free the samples that
// the next check looks at.
TEST_F(IisPlacementSet, SamplesAreReadOnDemandAndPaddedWithZeros)
{
    CMapsFileIO_Plc_IIS set(path);
    ASSERT_EQ(set.Load(), 0);
    EXPECT_EQ(set.GetImpulseLength(1, 0, false), 600u);
    EXPECT_EQ(set.GetImpulseLength(1, 4, true), 600u);
    EXPECT_EQ(set.GetImpulseLength(2, 0, false), 0u);
    EXPECT_EQ(set.LoadPlacement(2), 13);
    // Asking for the length was enough to load placement 1. Placement 0 was not touched and stays
    // on disk, and the refused placement 2 changed nothing.
    EXPECT_TRUE(set.GetIISFile(false)->ImpulseSet(1)->HasSamples());
    EXPECT_FALSE(set.GetIISFile(false)->ImpulseSet(0)->HasSamples());

    // 1000 samples asked of a 600-sample impulse padded to 8192: 600 copied, 400 zeroed,
    // and nothing beyond the count touched.
    std::vector<float> out(1010, 7.0f);
    set.ReadMicSamples(1, 4, 0, out.data(), 1000);
    const std::vector<float> tone = TestImpulse(1, 4, 600);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 600), tone);
    EXPECT_EQ(std::vector<float>(out.begin() + 600, out.begin() + 1000), std::vector<float>(400, 0.0f));
    EXPECT_EQ(out[1000], 7.0f);
    // From an offset: the rest of the impulse, then zeros.
    std::fill(out.begin(), out.end(), 7.0f);
    // The offset is in bytes but the count is in samples: 500 * 4 bytes skips 500 samples, and 600
    // - 500 = 100 remain before the zeros begin.
    set.ReadMicSamples(1, 4, 500 * 4, out.data(), 200);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 100),
              std::vector<float>(tone.begin() + 500, tone.end()));
    EXPECT_EQ(std::vector<float>(out.begin() + 100, out.begin() + 200), std::vector<float>(100, 0.0f));
    // An offset near the end of the padding zeroes only up to the padded length.
    std::fill(out.begin(), out.end(), 7.0f);
    // Three samples are left before the padded end, so only three zeros are written although ten
    // were asked for. A caller that needs the whole buffer defined has to clear it first.
    set.ReadMicSamples(1, 4, (8192 - 3) * 4, out.data(), 10);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), std::vector<float>({0.0f, 0.0f, 0.0f, 7.0f}));

    // A damaged record whose padded length is below its data length copies and pads
    // nothing beyond the data.
    _tagIISFile_* image = set.GetIISFile(false);
    // 16 bytes are only 4 samples, far below the 600 of the data. The data length wins for the
    // copy, and the difference must not turn into a huge count of zeros.
    image->ImpulseSet(1)->mics[2].attribs.paddedBytes = 16;
    std::fill(out.begin(), out.end(), 7.0f);
    set.ReadMicSamples(1, 2, 0, out.data(), 1000);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 600), TestImpulse(1, 2, 600));
    EXPECT_EQ(out[600], 7.0f);

    // Out of range: nothing written.
    std::fill(out.begin(), out.end(), 7.0f);
    // In turn: a microphone past the end, a placement past the end and a null buffer.
    set.ReadMicSamples(1, 7, 0, out.data(), 10);
    set.ReadMicSamples(3, 0, 0, out.data(), 10);
    set.ReadMicSamples(1, 0, 0, nullptr, 10);
    EXPECT_EQ(out[0], 7.0f);

    // The buffer is larger than the header, so byte 48 shows that the write stops after 48 bytes
    // whatever size is passed.
    uint8_t header[64];
    memset(header, 0xEE, sizeof(header));
    set.GetPlacementHeader(0, header, sizeof(header));
    uint32_t words[3];
    memcpy(words, header, sizeof(words));
    EXPECT_EQ(words[1], 600u);
    EXPECT_EQ(words[2], 48000u);
    EXPECT_EQ(header[48], 0xEE);

    set.FreePlacement(1);
    EXPECT_FALSE(set.GetIISFile(false)->ImpulseSet(1)->HasSamples());
    // All samples at once.
    EXPECT_TRUE(set.GetIISFile(true)->ImpulseSet(0)->HasSamples());
    EXPECT_TRUE(set.GetIISFile(false)->ImpulseSet(1)->HasSamples());
}

// Load is not called here on purpose. The first read has to fetch the headers and then the samples
// of placement 0, and must leave placement 1 unloaded.
TEST_F(IisPlacementSet, APlacementUsedBeforeLoadReadsTheFileForIt)
{
    CMapsFileIO_Plc_IIS set(path);
    std::vector<float> out(600);
    set.ReadMicSamples(0, 6, 0, out.data(), 600);
    EXPECT_EQ(out, TestImpulse(0, 6, 600));
    EXPECT_FALSE(set.GetIISFile(false)->ImpulseSet(1)->HasSamples());
}

// Pictures live inside the set file and are written to disk when first asked for. The set
// remembers each name, and Unload removes the files behind those names.
TEST_F(IisPlacementSet, PicturesAreWrittenOnceAndDeletedOnUnload)
{
    CMapsFileIO_Plc_IIS set(path);
    ASSERT_EQ(set.Load(), 0);
    std::string grid, again, text;
    uint32_t shown = 0;
    set.GetImageFile(grid, kPictureGrid, nullptr, nullptr, &shown);
    EXPECT_EQ(shown, 1u);
    ASSERT_FALSE(grid.empty());
    // Only the end of the name is checked, because what comes before it differs between instances.
    EXPECT_NE(grid.find("Test HallPlcGrid.bmp"), std::string::npos) << grid;
    EXPECT_EQ(ReadAllBytes(grid),
              std::vector<uint8_t>({'g', 'r', 'i', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    DeleteFileA(grid.c_str());
    set.GetImageFile(again, kPictureGrid, nullptr, nullptr, nullptr);
    EXPECT_EQ(again, grid);
    EXPECT_FALSE(Exists(grid)); // the cached name is answered; the file is not made twice
    // The file is put back by hand so that its removal by Unload can be observed.
    WriteAllBytes(grid, {1});

    std::string placementPicture;
    set.GetImageFile(placementPicture, 1, nullptr, nullptr, nullptr);
    EXPECT_NE(placementPicture.find("Test Hall01.png"), std::string::npos) << placementPicture;
    EXPECT_TRUE(Exists(placementPicture));

    // Bytes instead of a file, and nothing at all.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Passing a data pointer asks for the bytes, and the file name then stays empty. The text is
    // built with the returned size, so no closing zero is needed.
    EXPECT_EQ(set.GetImageFile(text, kPicturePreset, &data, &size, nullptr), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "preset picture");
    EXPECT_EQ(set.GetImageFile(text, kPictureBackground, NoPictureData(), &size, nullptr), "");
    // The set has placements 0 and 1, so picture 2 does not exist and gives an empty name.
    EXPECT_EQ(set.GetImageFile(text, 2, nullptr, nullptr, nullptr), "");

    set.Unload();
    EXPECT_FALSE(Exists(grid));
    EXPECT_FALSE(Exists(placementPicture));
    EXPECT_EQ(set.GetPlacementCount(), 0);
}

// Two instances of one set each keep their own picture files: one unloading leaves the
// other's pictures on disk with their bytes.
TEST_F(IisPlacementSet, TwoInstancesOfOneSetKeepTheirOwnPictures)
{
    CMapsFileIO_Plc_IIS first(path), second(path);
    ASSERT_EQ(first.Load(), 0);
    ASSERT_EQ(second.Load(), 0);
    const int pictures[] = {kPictureGrid, 1};
    std::string mine[2], theirs[2];
    for (int i = 0; i < 2; ++i) {
        first.GetImageFile(mine[i], pictures[i], nullptr, nullptr, nullptr);
        second.GetImageFile(theirs[i], pictures[i], nullptr, nullptr, nullptr);
        ASSERT_FALSE(mine[i].empty());
        ASSERT_FALSE(theirs[i].empty());
        EXPECT_NE(mine[i], theirs[i]) << "picture " << pictures[i];
    }
    const std::vector<uint8_t> grid = ReadAllBytes(theirs[0]);
    const std::vector<uint8_t> placement = ReadAllBytes(theirs[1]);
    first.Unload();
    EXPECT_FALSE(Exists(mine[0]));
    EXPECT_FALSE(Exists(mine[1]));
    EXPECT_EQ(ReadAllBytes(theirs[0]), grid);
    EXPECT_EQ(ReadAllBytes(theirs[1]), placement);
    // Comparing with the known bytes rules out that the files were already empty or damaged before
    // the first unload.
    EXPECT_EQ(grid, std::vector<uint8_t>({'g', 'r', 'i', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    second.Unload();
    EXPECT_FALSE(Exists(theirs[0]));
    EXPECT_FALSE(Exists(theirs[1]));
}

// The help file takes its name from the set name and lies in the set's folder, where a file of
// that name may already exist. Whether the set wrote it decides whether Unload deletes it.
TEST_F(IisPlacementSet, HelpFileBesideTheSetIsUsedAndKept)
{
    CMapsFileIO_Plc_IIS set(path);
    ASSERT_EQ(set.Load(), 0);
    std::string help;
    EXPECT_EQ(set.GetHelpFile(&help), 1);
    EXPECT_EQ(help, dir.File("Test Hall.txt"));
    EXPECT_EQ(ReadAllBytes(help).size(), 9u);
    set.Unload();
    EXPECT_FALSE(Exists(help)); // written by the set: deleted with it

    // The existing file is used without being overwritten: it still has its 4 bytes, not the 9 of
    // the stored text. The same object is loaded again after Unload, so the note of having written
    // the file must not survive from the first round.
    WriteAllBytes(dir.File("Test Hall.txt"), {'m', 'i', 'n', 'e'});
    ASSERT_EQ(set.Load(), 0);
    EXPECT_EQ(set.GetHelpFile(&help), 1);
    EXPECT_EQ(ReadAllBytes(help).size(), 4u);
    set.Unload();
    EXPECT_TRUE(Exists(dir.File("Test Hall.txt"))); // the user's own file stays
}

// The codes tell the causes apart: 1168 for an empty path, 13 for a wrong kind or damaged contents
// and 2 for a file that is not there.
TEST_F(IisPlacementSet, LoadRefusals)
{
    EXPECT_EQ(CMapsFileIO_Plc_IIS("").Load(), 1168);
    // The copy has valid contents, so its refusal shows that the extension decides.
    CopyFileA(path.c_str(), dir.File("room.wav").c_str(), FALSE);
    EXPECT_EQ(CMapsFileIO_Plc_IIS(dir.File("room.wav")).Load(), 13);
    EXPECT_EQ(CMapsFileIO_Plc_IIS(dir.File("absent.iis")).Load(), 2);
    // A damaged file leaves the set empty.
    std::vector<uint8_t> bytes = ReadAllBytes(path);
    bytes.resize(5000);
    WriteAllBytes(dir.File("cut.iis"), bytes);
    CMapsFileIO_Plc_IIS cut(dir.File("cut.iis"));
    EXPECT_EQ(cut.Load(), 13);
    EXPECT_EQ(cut.GetPlacementCount(), 0);
    EXPECT_EQ(cut.GetMicCount(), 0);
    std::vector<float> out(4, 7.0f);
    // A read on an unloaded set tries the file again. That fails here as well, and the buffer must
    // stay as it was.
    cut.ReadMicSamples(0, 0, 0, out.data(), 4);
    EXPECT_EQ(out[0], 7.0f);
    // The set itself answers -1 when it holds nothing, whereas CMapsPlacementAccess answers 100
    // without a set.
    EXPECT_EQ(cut.GetWetDryPercent(), -1);
}

// No file models.iis is made, and Reload still succeeds. The class takes a place in a list of sets
// while offering nothing to choose from.
TEST(IisMicModelSet, CarriesNoModels)
{
    CMapsFileIO_Mic_IIS set("models.iis", kMicModelsReplacement);
    EXPECT_EQ(set.GetKind(), kMicSetIis);
    EXPECT_EQ(set.GetModelKind(), 2);
    EXPECT_EQ(set.Reload(), 0);
    EXPECT_EQ(set.GetMicModelCount(), 0);
    EXPECT_EQ(set.GetPatternCount(0), 0);
    EXPECT_EQ(set.GetDefaultPattern(0), -1);
    EXPECT_EQ(set.GetFilterCount(0), 0);
    EXPECT_EQ(set.GetDefaultFilter(0), -1);
    std::string text = "x";
    int code = 0;
    EXPECT_EQ(set.GetFileName(text), "");
    EXPECT_EQ(set.GetMicModelName(text, 0), "UnknownMic");
    EXPECT_EQ(set.GetPatternName(text, 0, 0, &code), "UnknownMicPattern");
    EXPECT_EQ(code, 99);
    // The code is reset so that the 99 below has to come from the filter call and not from the
    // pattern call before it.
    code = 0;
    EXPECT_EQ(set.GetFilterName(text, 0, 0, &code), "UnknownMicFilter");
    EXPECT_EQ(code, 99);
    EXPECT_EQ(set.GetPatternBitmap(text, 0, 0, &code), "");
    EXPECT_EQ(set.GetFilterBitmap(text, 0, 0, &code), "");
    EXPECT_EQ(set.GetFilterLength(0, 0, 0, 0), 0u);
    float buffer[2] = {1.0f, 1.0f};
    // Both calls get a real buffer and size and still write nothing, which matches the filter
    // length of 0. A caller must check the length before using the buffer.
    set.ReadFilter(0, 0, 0, 0, buffer, 2);
    set.GetFilterHeader(0, 0, 0, 0, buffer, 8);
    EXPECT_EQ(buffer[0], 1.0f);
}

} // namespace
