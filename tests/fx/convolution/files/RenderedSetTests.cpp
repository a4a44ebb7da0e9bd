// Impulse-set blocks built from a placement of the current set and from the engine's
// rendered output: slots, sample data without trailing zeros, names, and the rendered
// files consumed.
#include <gtest/gtest.h>

#include <windows.h>
#include <algorithm>
#include <cstring>

#include "fx/convolution/files/MapsFileIO_Master.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// Copies the values bit for bit, so the tests can compare samples exactly instead of within a
// tolerance.
std::vector<uint8_t> Floats(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Neighbouring values differ, so a shifted or swapped channel shows up. The ramps used here do not
// end in zero, which matters because the builder drops trailing zeros: Ramp(50, -0.25f) runs from
// -0.25 to -0.201.
std::vector<float> Ramp(size_t count, float start)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = start + float(i) * 0.001f;
    return values;
}

// The name starts 32 bytes into the header and is read up to its terminator.
std::string HeaderName(const tIisImpulseHeader& header)
{
    return std::string(reinterpret_cast<const char*>(&header) + 32);
}

// Plays the part of the engine: it writes a header file and one file per channel into a temporary
// folder, from which the layer then builds a set. The recorder is reset around each test because
// boxes are counted from zero.
class RenderedSets : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }
    void TearDown() override { CMessageBoxRecorder::Reset(); }
    // The three words come back in the microphone attributes as FFT order 11, a padded length of
    // 4096 samples and a rate of 48000. The name takes at most 16 bytes, so 15 characters leave
    // room for a terminator.
    void WriteHeader(const char* name, size_t bytes = 48)
    {
        std::vector<uint8_t> header(48, 0);
        const uint32_t words[3] = {11, 4096, 48000};
        memcpy(header.data(), words, sizeof(words));
        memcpy(header.data() + 32, name, std::min<size_t>(strlen(name), 16));
        // Cut last, so a smaller size gives a truncated header whose beginning is still valid.
        header.resize(bytes);
        WriteAllBytes(dir.File("enc.pcm"), header);
    }
    void WriteChannel(int k, const std::vector<uint8_t>& bytes)
    {
        WriteAllBytes(dir.File("enc" + std::to_string(k) + ".pcm"), bytes);
    }
    CTempDir dir;
    CMapsFileIO_Master layer{false, nullptr, nullptr};
};

// Channel numbers may have gaps: files 0, 1 and 6 become microphones 0, 1 and 2 in rising order.
// The silent channel 1 keeps its place with no data, so the microphones after it do not move up.
TEST_F(RenderedSets, ChannelsPresentBecomeMicrophonesInOrder)
{
    WriteHeader("Short");
    std::vector<float> first = Ramp(100, 0.5f);
    // The 20 added zeros must be dropped again, leaving 100 samples or 400 bytes.
    first.resize(120, 0.0f); // trailing silence
    WriteChannel(0, Floats(first));
    WriteChannel(1, Floats(std::vector<float>(64, 0.0f)));
    WriteChannel(6, Floats(Ramp(50, -0.25f)));
    uint32_t size = 0;
    std::vector<CMapsFileIO_Master::tNamedImpulse> names;
    std::unique_ptr<_tagIIS_ImpulseSet> set =
        layer.BuildRenderedImpulseSet(dir.Path(), 0, 3, false, &size, &names);
    ASSERT_NE(set, nullptr);
    // The reported size covers the 48-byte header and 32 bytes per microphone, 144 here; the
    // sample data is not counted.
    EXPECT_EQ(size, 48u + 3 * 32u);
    // The name "Short" is not kept. A text made from the placement number takes its place, counted
    // from 1, so placement 0 gives "Src1".
    EXPECT_EQ(HeaderName(set->header), "Src1 Impulse");
    ASSERT_EQ(set->mics.size(), 3u);
    const uint32_t dataBytes[3] = {400, 0, 200};
    for (uint32_t j = 0; j < 3; ++j) {
        const _tagMicFaderAttribs& a = set->mics[j].attribs;
        EXPECT_EQ(a.size, 28u);
        EXPECT_EQ(a.scramble, 0u);
        EXPECT_EQ(a.dataBytes, dataBytes[j]) << j;
        EXPECT_EQ(set->mics[j].samples.size(), dataBytes[j]) << j;
        // The padded length comes from the header file, in bytes, and stays the same however many
        // samples were trimmed.
        EXPECT_EQ(a.paddedBytes, 4096u * 4);
        EXPECT_EQ(a.placementNumber, 0);
        EXPECT_EQ(a.micNumber, j);
        EXPECT_EQ(a.sampleRate, 48000);
        EXPECT_EQ(a.fftOrder, 11);
        ASSERT_EQ(names.size(), 3u);
        // The id carries the microphone in its low byte and the placement in the byte above, which
        // is 0 here.
        EXPECT_EQ(names[j].id, 0x2020000u | j);
        EXPECT_EQ(names[j].name, "RenderedImpulse_S00_M0" + std::to_string(j));
    }
    EXPECT_EQ(AsFloats(set->mics[0].samples), Ramp(100, 0.5f));
    EXPECT_EQ(AsFloats(set->mics[2].samples), Ramp(50, -0.25f));
    // Every rendered file was consumed.
    for (const char* file : {"enc.pcm", "enc0.pcm", "enc1.pcm", "enc6.pcm"})
        EXPECT_EQ(GetFileAttributesA(dir.File(file).c_str()), INVALID_FILE_ATTRIBUTES) << file;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(RenderedSets, HeadersNamesAndMissingOutput)
{
    // A name of fifteen printable characters is kept; channel files after an 88-byte
    // header lose it.
    WriteHeader("Fifteen chars!!");
    // The 0x7F filling would show up as wrong samples if the 88 bytes were not skipped. The true
    // passed below announces this header.
    std::vector<uint8_t> channel(88, 0x7F);
    const std::vector<uint8_t> samples = Floats(Ramp(30, 1.0f));
    channel.insert(channel.end(), samples.begin(), samples.end());
    WriteChannel(2, channel);
    // Only channel 2 exists, so it becomes microphone 0. Both the size and the name list may be
    // null when the caller does not need them.
    std::unique_ptr<_tagIIS_ImpulseSet> set =
        layer.BuildRenderedImpulseSet(dir.Path(), 4, 1, true, nullptr, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(HeaderName(set->header), "Fifteen chars!!");
    EXPECT_EQ(AsFloats(set->mics[0].samples), Ramp(30, 1.0f));
    EXPECT_EQ(set->mics[0].attribs.placementNumber, 4);

    // The starting value 7 makes it visible that failed builds leave the size at 0.
    uint32_t size = 7;
    // The successful build above consumed enc.pcm, so the header file cannot be opened now. The
    // next two calls fail on a header of 20 bytes and on a microphone count of 0, which gives the
    // three messages checked below in that order.
    EXPECT_EQ(layer.BuildRenderedImpulseSet(dir.Path(), 0, 2, false, &size, nullptr), nullptr);
    WriteHeader("Short", 20);
    EXPECT_EQ(layer.BuildRenderedImpulseSet(dir.Path(), 0, 2, false, &size, nullptr), nullptr);
    WriteHeader("Short");
    EXPECT_EQ(layer.BuildRenderedImpulseSet(dir.Path(), 0, 0, false, &size, nullptr), nullptr);
    EXPECT_EQ(size, 0u);
    // A failed build does not consume the header file.
    EXPECT_NE(GetFileAttributesA(dir.File("enc.pcm").c_str()), INVALID_FILE_ATTRIBUTES); // kept
    const auto& boxes = CMessageBoxRecorder::Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Unable to Open Rendered Output (HDR)");
    EXPECT_EQ(boxes[1].text, "Unable to Read Rendered Output (HDR)");
    EXPECT_EQ(boxes[2].text, "Unable to allocate Memory for Placement");
}

TEST_F(RenderedSets, PlacementOfTheCurrentSet)
{
    uint32_t size = 9;
    // No set is open yet, so there is no placement to copy: the result is null, the size is zeroed
    // and one box appears.
    EXPECT_EQ(layer.BuildPlacementImpulseSet(0, &size, nullptr), nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    CMessageBoxRecorder::Reset();

    _tagIISFile_ image = MakeTestSet();
    CUtilsFIOIIS utils;
    // The id names placement 1, microphone 1. Microphone 0 gets no name, so the list is expected
    // to hold an empty entry for it and not to skip it.
    utils.AppendFileName(image.placementBlocks[1].origFileNames, "D:\\takes\\mic1.wav", 0x2020101);
    image.SyncSizes();
    const std::string path = dir.File("Hall.iis");
    ASSERT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), image), 0);
    ASSERT_EQ(layer.UseSingleBankFile(path), 0);
    std::vector<CMapsFileIO_Master::tNamedImpulse> names;
    std::unique_ptr<_tagIIS_ImpulseSet> set = layer.BuildPlacementImpulseSet(1, &size, &names);
    ASSERT_NE(set, nullptr);
    // Two microphones: 48 + 64 = 112 bytes, again without the samples.
    EXPECT_EQ(size, 48u + 2 * 32u);
    EXPECT_EQ(HeaderName(set->header), "Src2 Impulse");
    ASSERT_EQ(set->mics.size(), 2u);
    for (uint32_t m = 0; m < 2; ++m) {
        EXPECT_EQ(AsFloats(set->mics[m].samples), TestImpulse(1, m, 600)) << m;
        EXPECT_EQ(set->mics[m].attribs.placementNumber, 1);
        EXPECT_EQ(set->mics[m].attribs.micNumber, m);
        // With no rendered header to give a padded length, it equals the data itself: 600 samples
        // of 4 bytes.
        EXPECT_EQ(set->mics[m].attribs.paddedBytes, 600u * 4);
        EXPECT_EQ(set->mics[m].attribs.sampleRate, 48000);
    }
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].id, 0x2020100u);
    EXPECT_EQ(names[0].name, "");
    EXPECT_EQ(names[1].id, 0x2020101u);
    EXPECT_EQ(names[1].name, "mic1"); // the set answers names without folder and extension
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

} // namespace

namespace {

// Adds a complete set, saved to disk and opened through the layer, so an export can be compared
// with the image it came from.
class ExportedSets : public RenderedSets
{
protected:
    // The test set written as an IIS file and opened as the layer's bank.
    void OpenTestSet(tTestSetShape shape = tTestSetShape())
    {
        source = MakeTestSet(shape);
        const std::string path = dir.File("Hall.iis");
        CUtilsFIOIIS utils;
        ASSERT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), source), 0);
        // Made anew after saving, so the tests compare against an image that has not been through
        // the writer.
        source = MakeTestSet(shape);
        ASSERT_EQ(layer.UseSingleBankFile(path), 0);
    }
    _tagIISFile_ source;
};

// Exports to memory: a null path with an image pointer fills the image and writes no file. The
// counts, pictures, help file and samples have to match the source set, while ids and sizes are
// checked against values worked out here.
TEST_F(ExportedSets, TheWholeSetAsANewImage)
{
    OpenTestSet();
    _tagIISFile_ image;
    ASSERT_EQ(layer.ExportImpulseSet(nullptr, &image, nullptr, nullptr), 0);
    EXPECT_EQ(image.fix.size, 4516u);
    EXPECT_EQ(image.fix.version, uint32_t(kIisVersionScrambled));
    EXPECT_STREQ(image.fix.name, "Test Hall");
    EXPECT_STREQ(image.fix.description, "Test Hall");
    EXPECT_EQ(image.MicCount(), 2u);
    EXPECT_EQ(image.PlacementCount(), 2u);
    EXPECT_EQ(image.fix.micGroupCount, source.fix.micGroupCount);
    EXPECT_EQ(image.fix.defaultPlacement, 1u);
    EXPECT_EQ(image.fix.wetDryPresent, 1u);
    EXPECT_EQ(image.fix.wetDryPercent, 40u);
    EXPECT_EQ(image.presetImage, source.presetImage);
    EXPECT_EQ(image.plcBkgndImage, source.plcBkgndImage);
    EXPECT_EQ(image.helpFile, source.helpFile);
    EXPECT_EQ(image.fix.presetImageSize, uint32_t(source.presetImage.size()));
    ASSERT_EQ(image.micPositions.size(), 2u);
    for (uint32_t m = 0; m < 2; ++m) {
        EXPECT_STREQ(image.micPositions[m].label, source.micPositions[m].label) << m;
        EXPECT_EQ(image.micPositions[m].id, m);
        EXPECT_EQ(image.micPositions[m].coords.value[0], source.micPositions[m].coords.value[0]) << m;
    }
    ASSERT_EQ(image.placements.size(), 2u);
    for (uint32_t p = 0; p < 2; ++p) {
        const tIisPlacement& r = image.placements[p];
        // The placement's number sits in the low bits, under a constant high byte.
        EXPECT_EQ(r.unused4, 0x1000000u | p);
        // A total for the placement: 632 bytes plus the impulse set (48 + 2 * 32 = 112) plus the
        // picture.
        EXPECT_EQ(r.unused0, 632u + r.impulseSetSize + r.impulseBmpSize);
        EXPECT_EQ(r.impulseSetSize, 48u + 2 * 32u);
        EXPECT_EQ(image.placementBlocks[p].impulseBmp, source.placementBlocks[p].impulseBmp);
        for (uint32_t m = 0; m < 2; ++m)
            EXPECT_EQ(AsFloats(image.ImpulseSet(p)->mics[m].samples), TestImpulse(p, m, 600)) << p << m;
    }
    // The label the set answered becomes the name, and the name the label.
    EXPECT_STREQ(image.placements[1].name, "Position 1");
    EXPECT_STREQ(image.placements[1].label, "Stage 1");
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// Uses the other form of the call, a path and no image, and then loads the file again. The last
// part exports to a folder that does not exist, which must give a non-zero result and one box
// naming the path.
TEST_F(ExportedSets, WrittenAndReadBack_AndAFileThatCannotBeWritten)
{
    OpenTestSet();
    const std::string path = dir.File("Exported.iis");
    ASSERT_EQ(layer.ExportImpulseSet(path.c_str(), nullptr, nullptr, nullptr), 0);
    CUtilsFIOIIS utils;
    _tagIISFile_ back;
    ASSERT_EQ(utils.LoadFromIISFile(path.c_str(), back, false, -1), 0);
    EXPECT_STREQ(back.fix.name, "Test Hall");
    EXPECT_EQ(back.PlacementCount(), 2u);
    EXPECT_EQ(AsFloats(back.ImpulseSet(1)->mics[1].samples), TestImpulse(1, 1, 600));

    // Read back, the exported set has the room the source set has, and exporting it again
    // writes the same corners: export and import can go round any number of times.
    double room[2][3][2] = {};
    ASSERT_EQ(1, layer.Sets().GetRoomBounds(room[0][0], room[0][1], room[0][2], true));
    CMapsFileIO_Master again(false, nullptr, nullptr);
    ASSERT_EQ(again.UseSingleBankFile(path), 0);
    ASSERT_EQ(1, again.Sets().GetRoomBounds(room[1][0], room[1][1], room[1][2], true));
    // Compared exactly, without a tolerance, so even a small rounding drift from one export to the
    // next fails here.
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(room[0][v][k], room[1][v][k]) << "corner value " << v << "," << k;
    _tagIISFile_ second;
    ASSERT_EQ(again.ExportImpulseSet(nullptr, &second, nullptr, nullptr), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(back.fix.roomMin[k], second.fix.roomMin[k]) << k;
        EXPECT_EQ(back.fix.roomMax[k], second.fix.roomMax[k]) << k;
    }

    const std::string bad = dir.File("no such folder\\Exported.iis");
    EXPECT_NE(layer.ExportImpulseSet(bad.c_str(), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "Unable to create file:\r\n   " + bad);
}

} // namespace

namespace {

// Opens the test set in the single-file object instead of the layer, which stays without a bank
// here.
class SingleFileSets : public ExportedSets
{
protected:
    void SetUp() override
    {
        // The base class set-up has to run as well, since it resets the recorder whose boxes the
        // tests count.
        ExportedSets::SetUp();
        OpenTestSet();
    }
    // Hides the helper of the same name in the base class, which would open the set in the layer
    // and leave the single-file object empty.
    void OpenTestSet()
    {
        source = MakeTestSet();
        const std::string path = dir.File("Hall.iis");
        CUtilsFIOIIS utils;
        ASSERT_EQ(utils.SaveToIISFileNoProgress(path.c_str(), source), 0);
        source = MakeTestSet();
        ASSERT_EQ(single.UseSingleBankFile(path), 0);
    }
    CMapsFileIO_SingleFileUtil single{false, nullptr};
};

// Selector -1 builds a one-placement set from the rendered channels and takes what the engine does
// not supply from the source's default placement. The microphones get labels and angles from a
// built-in layout, not from the source's two microphones.
TEST_F(SingleFileSets, RenderedChannelsTakeTheDefaultLayout)
{
    WriteHeader("Rendered output");
    for (int k : {0, 1, 6})
        WriteChannel(k, Floats(Ramp(40, float(k + 1))));
    std::unique_ptr<_tagIISFile_> image;
    ASSERT_EQ(single.BuildSingleFileImpulseSet(dir.Path(), -1, false, nullptr, &image), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->PlacementCount(), 1u);
    EXPECT_EQ(image->fix.defaultPlacement, 0u);
    ASSERT_EQ(image->MicCount(), 3u);
    const char* const labels[] = {"LFront", "RFront", "LWide"};
    const float angles[] = {135.0f, 45.0f, 180.0f};
    for (uint32_t u = 0; u < 3; ++u) {
        const tIisMicPosition& m = image->micPositions[u];
        EXPECT_EQ(m.id, u);
        EXPECT_STREQ(m.label, labels[u]);
        EXPECT_EQ(m.coords.value[0], angles[u]);
        EXPECT_EQ(m.coords.value[1], 50.0f);
        EXPECT_EQ(m.coords.isXY, 0u);
        EXPECT_EQ(m.attribute, -1);
    }
    // Leads from a microphone back to the file it came from: microphone 2 was enc6.pcm, whose ramp
    // starts at 7.
    const int channelOf[] = {0, 1, 6};
    for (uint32_t u = 0; u < 3; ++u)
        EXPECT_EQ(AsFloats(image->ImpulseSet(0)->mics[u].samples), Ramp(40, float(channelOf[u] + 1))) << u;
    // The default placement (1) gives the position and names, the preset image the picture.
    EXPECT_STREQ(image->placements[0].label, "Position 1");
    // The source placement is number 1, but in the new set it is the only one and is numbered 0.
    EXPECT_EQ(image->placements[0].unused4, 0x1000000u);
    EXPECT_EQ(image->placementBlocks[0].impulseBmp, source.presetImage);
    EXPECT_EQ(image->presetImage, source.presetImage);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // No rendered channel left: nothing is built.
    EXPECT_EQ(single.BuildSingleFileImpulseSet(dir.Path(), -1, false, nullptr, &image), 13);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, "Unable to Read Rendered Output (IMPL)");
}

// Compares the selectors: -3 combines rendered samples with the position and picture of placement
// 1, while 1 and 0 copy that placement of the source together with its own samples and need no
// rendered files.
TEST_F(SingleFileSets, APlacementOfTheSourceWrittenToAFile)
{
    // Rendered output placed where placement 1 is: selector -3.
    WriteHeader("Rendered output");
    WriteChannel(3, Floats(Ramp(40, 0.5f)));
    std::unique_ptr<_tagIISFile_> image;
    ASSERT_EQ(single.BuildSingleFileImpulseSet(dir.Path(), -3, false, nullptr, &image), 0);
    ASSERT_EQ(image->MicCount(), 1u);
    // Channel 3 of a two-microphone source has no record there: the default row.
    EXPECT_STREQ(image->micPositions[0].label, "LFront");
    EXPECT_EQ(image->micPositions[0].id, 0u);
    EXPECT_STREQ(image->placements[0].label, "Position 1");
    // The picture is that of placement 1, whereas selector -1 uses the preset image of the set.
    EXPECT_EQ(image->placementBlocks[0].impulseBmp, source.placementBlocks[1].impulseBmp);
    EXPECT_EQ(AsFloats(image->ImpulseSet(0)->mics[0].samples), Ramp(40, 0.5f));

    // Placement 1 copied.
    ASSERT_EQ(single.BuildSingleFileImpulseSet(dir.Path(), 1, false, nullptr, &image), 0);
    ASSERT_EQ(image->MicCount(), 2u);
    EXPECT_STREQ(image->micPositions[1].label, source.micPositions[1].label);
    EXPECT_STREQ(image->placements[0].label, "Position 1");
    EXPECT_EQ(image->placementBlocks[0].impulseBmp, source.placementBlocks[1].impulseBmp);
    for (uint32_t m = 0; m < 2; ++m) {
        EXPECT_EQ(AsFloats(image->ImpulseSet(0)->mics[m].samples), TestImpulse(1, m, 600));
        // Copied from placement 1 but renumbered, because the new set has a single placement.
        EXPECT_EQ(image->ImpulseSet(0)->mics[m].attribs.placementNumber, 0);
    }
    const std::string path = dir.File("One.iis");
    // With a path and no image pointer the set goes to a file, which is loaded again to check the
    // samples of placement 0.
    ASSERT_EQ(single.BuildSingleFileImpulseSet(dir.Path(), 0, false, path.c_str(), nullptr), 0);
    CUtilsFIOIIS utils;
    _tagIISFile_ back;
    ASSERT_EQ(utils.LoadFromIISFile(path.c_str(), back, false, -1), 0);
    EXPECT_EQ(back.PlacementCount(), 1u);
    EXPECT_EQ(AsFloats(back.ImpulseSet(0)->mics[1].samples), TestImpulse(0, 1, 600));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    CMapsFileIO_SingleFileUtil empty(false, nullptr);
    // This object has opened no set, and 0 is expected here as well.
    EXPECT_EQ(empty.BuildSingleFileImpulseSet(dir.Path(), 0, false, path.c_str(), nullptr), 0);
}

} // namespace
