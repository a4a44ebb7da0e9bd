/*
 * Reads hand-built instrument files back through the RIFF reader and the parameter codecs and
 * compares them with the golden values they were made from. The fixture writes the bytes to a
 * temporary file and opens it; the tests then walk down the chunk tree, copying structures out of
 * chunk data with two small helpers. Each fixture test runs once for the current format and once
 * for format 2, which differ in record sizes and in some fields. The read position is shared
 * state, so a Descend needs its Ascend before a sibling or parent chunk can be read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instfile/Crc32.h"
#include "instfile/DimParams.h"
#include "instfile/InstrFormat.h"
#include "instfile/InstrParamsCodec.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "utils/RiffFile.h"

namespace {
// Enters a plain chunk below the current position, copies its data and leaves it again, so calls
// can follow one another at the same level. A chunk that isn't found gives an empty vector, with
// no Ascend because nothing was entered.
std::vector<uint8_t> ReadChunkData(CRiffFile& file, uint32_t id)
{
    uint32_t size = 0;
    std::vector<uint8_t> data;
    if (!file.Descend(id, FALSE, &size))
        return data;
    data.resize(size);
    if (size)
        file.Read(data.data(), size);
    file.Ascend();
    return data;
}

// Copies a plain structure out of raw bytes, which avoids misaligned access. Data shorter than T
// leaves the rest zero, and an offset past the end gives a zeroed value.
template <typename T> T As(const std::vector<uint8_t>& data, size_t at = 0)
{
    T value;
    memset(&value, 0, sizeof(value));
    // Without this test the unsigned subtraction below would wrap: at = 10 with 8 bytes would ask
    // for a huge copy.
    if (at < data.size())
        memcpy(&value, data.data() + at, std::min(sizeof(T), data.size() - at));
    return value;
}

// The parameter picks the format: true is the current one, false format 2.
class GoldenFile : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        v3 = GetParam();
        bytes = v3 ? BuildGoldenInstrumentFile() : BuildGoldenInstrumentFileV2();
        path = dir.File(v3 ? "golden.vxa" : "golden2.vxa");
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an
        // open file.
        ASSERT_TRUE(WriteBytesToFile(path, bytes));
        ASSERT_TRUE(file.Open(path.c_str(), RIFF_FORM_DLS, RIFF_MODE_READ));
    }

    bool v3 = true;
    std::vector<uint8_t> bytes;
    CTempDir dir;
    std::string path;
    // Declared after dir, so it is destroyed before the temporary directory is.
    CRiffFile file;
};
}

TEST(RiffBuilder, SizesAndPadding)
{
    // The chunk states size 1, without its pad byte, but the pad counts in what encloses it: the
    // list holds 4 + 8 + 1 + 1 = 14 bytes, the form 4 + 8 + 14 = 26.
    std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'A', 'V', 'E',
                                     'L', 'I', 'S', 'T', 14, 0, 0, 0, 'x', 'y', 'z', 'w',
                                     'a', 'b', 'c', 'd', 1,  0, 0, 0, 7,   0};
    CRiffBuilder b("WAVE");
    b.BeginList("xyzw").Chunk("abcd", std::vector<uint8_t>{7}).EndList();
    EXPECT_EQ(expected, b.Finish());
    // The nested helper functions must produce the same bytes as the step-by-step builder.
    EXPECT_EQ(expected, MakeForm("WAVE", {MakeList("xyzw", {MakeChunk("abcd", std::vector<uint8_t>{7})})}));
    // Ids are little-endian numbers: the first character, 'A' = 0x41, is the lowest byte.
    EXPECT_EQ(0x44434241u, MakeChunkId("ABCD"));
    EXPECT_EQ(MakeChunkId("nam3"), DimensionNameChunkId(3));
}

TEST_P(GoldenFile, TopLevelLayout)
{
    // Chunks in file order. List sizes include the 4-byte list type, so 3gri holds 4 + 8 + 4 + 72
    // * 128 = 9232 bytes in the current format and 88 in format 2. An einf record takes 48 bytes
    // plus 2 / 8 + 1 = 1 byte for two waves, 98 for both records.
    struct
    {
        uint32_t id;
        bool isList;
        uint32_t size; // 0: not checked
    } expected[] = {
        {kIdInfo, true, kInfoListDataSize},
        {kIdVers, false, 8},
        {kIdColh, false, 4},
        {kIdDlid, false, 16},
        {kIdLins, true, 0},
        {kId3gri, true, v3 ? 4 + 8 + 4 + 72 * 128u : 4 + 8 + 4 + 72u},
        {kIdPtbl, false, v3 ? 8 + 8 * 2u : 8 + 4 * 2u},
        {kIdWvpl, true, 0},
        {kId3crc, false, 16},
        {kIdEinf, false, 2 * (48 + 2 / 8 + 1)},
    };
    for (const auto& e : expected) {
        FOURCC id = 0;
        BOOL isList = FALSE;
        uint32_t size = 0;
        // Takes whatever chunk comes next instead of searching by id, so an extra, absent or
        // misplaced chunk fails the test.
        ASSERT_TRUE(file.NextChunk(&id, &isList, &size));
        EXPECT_EQ(e.id, id);
        EXPECT_EQ(e.isList, isList != FALSE);
        if (e.size) {
            EXPECT_EQ(e.size, size);
        }
        file.Ascend();
    }
    FOURCC id;
    BOOL isList;
    uint32_t size;
    EXPECT_FALSE(file.NextChunk(&id, &isList, &size));

    // The walk above has used up the file, so the lookups by id have to start again from the top.
    file.Rewind();
    tVersionChunk vers = As<tVersionChunk>(ReadChunkData(file, kIdVers));
    EXPECT_EQ(v3 ? kVersionCurrent : 0x00020002u, vers.version);
    EXPECT_EQ(v3 ? kVersionDateCurrent : kVersionDateV2, vers.date);
    EXPECT_EQ(0, memcmp(golden::kFileGuid, ReadChunkData(file, kIdDlid).data(), 16));
}

TEST_P(GoldenFile, PoolTableCrcsAndLoadingRequirements)
{
    std::vector<uint8_t> ptbl = ReadChunkData(file, kIdPtbl);
    uint32_t listSize = 0, listData = 0;
    ASSERT_TRUE(file.Descend(kIdWvpl, TRUE, &listSize, &listData));
    tPoolTableHeader header = As<tPoolTableHeader>(ptbl);
    EXPECT_EQ(8u, header.headerSize);
    ASSERT_EQ(2u, header.cueCount);

    CCrc32 crc;
    std::vector<uint32_t> crcs;
    const char* names[2] = {golden::kMonoWaveName, golden::kStereoWaveName};
    for (uint32_t i = 0; i < 2; ++i) {
        // The current format has 8-byte cues with a file index and an offset; format 2 stores bare
        // 4-byte offsets.
        uint32_t offset = v3 ? As<tPoolCue>(ptbl, 8 + 8 * i).offset : As<uint32_t>(ptbl, 8 + 4 * i);
        if (v3) {
            EXPECT_EQ(0u, As<tPoolCue>(ptbl, 8 + 8 * i).fileIndex);
        }
        // Pool offsets count from behind the list type, hence the 4 added to the start of the
        // list's data.
        size_t at = listData + 4 + offset;
        // Leaves room for the 12 bytes of list header compared below, so a bad offset fails here
        // instead of reading past the buffer.
        ASSERT_LT(at + 12, bytes.size());
        EXPECT_EQ(0, memcmp(&bytes[at], "LIST", 4)) << "wave " << i;
        EXPECT_EQ(0, memcmp(&bytes[at + 8], "wave", 4)) << "wave " << i;

        ASSERT_TRUE(file.DescendList(kIdWave));
        tWaveFormat fmt = As<tWaveFormat>(ReadChunkData(file, kIdFmt));
        // Wave 0 is mono and wave 1 stereo, so the channel count is the index plus one.
        EXPECT_EQ(i + 1, fmt.channels);
        EXPECT_EQ(golden::kSampleRate, fmt.sampleRate);
        ASSERT_TRUE(file.DescendList(kIdInfo));
        std::vector<uint8_t> name = ReadChunkData(file, kIdInam);
        EXPECT_STREQ(names[i], reinterpret_cast<const char*>(name.data()));
        file.Ascend();
        std::vector<uint8_t> data = ReadChunkData(file, kIdData);
        EXPECT_EQ((i ? golden::kStereoFrames * 4 : golden::kMonoFrames * 2), data.size());
        int16_t sample7 = i == 0 ? golden::MonoSample(7) : golden::StereoSample(7, 1);
        // Frame 7 starts at byte 7 * 2 = 14 in the mono wave. In the stereo one a frame has 4
        // bytes, and channel 1 lies at 7 * 4 + 2 = 30.
        EXPECT_EQ(sample7, As<int16_t>(data, i == 0 ? 14 : 7 * 4 + 2));
        crcs.push_back(crc.Compute(data.data(), data.size()));
        tSamplerChunk smpl = As<tSamplerChunk>(ReadChunkData(file, kIdSmpl));
        EXPECT_EQ(i == 0 ? 1u : 0u, smpl.loopCount);
        if (i == 0) {
            EXPECT_EQ(golden::kMonoLoopStart, smpl.loop.firstFrame);
            // The sampler chunk stores the last frame inclusively: a loop of 5 frames from frame
            // 10 would end at 14.
            EXPECT_EQ(golden::kMonoLoopStart + golden::kMonoLoopLength - 1, smpl.loop.lastFrame);
        }
        file.Ascend();
    }
    file.Ascend();

    // The hand-made checksums agree with the product's CRC.
    std::vector<uint8_t> crcChunk = ReadChunkData(file, kId3crc);
    for (uint32_t i = 0; i < 2; ++i) {
        tWaveCrcEntry entry = As<tWaveCrcEntry>(crcChunk, 8 * i);
        EXPECT_EQ(1u, entry.valid);
        EXPECT_EQ(crcs[i], entry.crc);
    }

    std::vector<uint8_t> einf = ReadChunkData(file, kIdEinf);
    // Both records carry the same totals and differ in the instrument index, -1 in the first and 0
    // in the second.
    for (int r = 0; r < 2; ++r) {
        LoadReqRecord rec = As<LoadReqRecord>(einf, 49 * size_t(r));
        EXPECT_EQ(49u, rec.recordSize);
        EXPECT_EQ(golden::kEinfChannels, rec.channels);
        EXPECT_EQ(4u, rec.dimRegions);
        EXPECT_EQ(v3 ? golden::kEinfHeadBytes : golden::kEinfHeadBytesV2, rec.headBytes);
        EXPECT_EQ(v3 ? golden::kEinfTotalBytes : golden::kEinfTotalBytesV2, rec.totalBytes);
        EXPECT_EQ(r == 0 ? -1 : 0, rec.instrumentIndex);
        EXPECT_EQ(2u, rec.poolCount);
        // The byte behind the 48 fixed ones has one bit per pool wave; 0x03 marks both waves.
        EXPECT_EQ(0x03, einf[49 * size_t(r) + 48]);
    }
}

TEST_P(GoldenFile, InstrumentRegionsAndParameterRecords)
{
    ASSERT_TRUE(file.DescendList(kIdLins));
    ASSERT_TRUE(file.DescendList(kIdIns));
    tInstrumentHeader insh = As<tInstrumentHeader>(ReadChunkData(file, kIdInsh));
    EXPECT_EQ(2u, insh.regionCount);
    EXPECT_EQ(golden::kBank, insh.bank);
    EXPECT_EQ(golden::kProgram, insh.program);

    ASSERT_TRUE(file.DescendList(kIdLrgn));
    struct
    {
        uint16_t keyLow, keyHigh;
        uint8_t type;
        uint32_t wave;
        uint8_t limits[2];
    } regions[2] = {{0, 59, kDimVelocity, 0, {63, 127}}, {60, 127, kDimStereo, 1, {63, 127}}};
    for (const auto& expected : regions) {
        ASSERT_TRUE(file.DescendList(kIdRgn));
        tRegionHeader rgnh = As<tRegionHeader>(ReadChunkData(file, kIdRgnh));
        EXPECT_EQ(expected.keyLow, rgnh.keyLow);
        EXPECT_EQ(expected.keyHigh, rgnh.keyHigh);
        EXPECT_EQ(36u, ReadChunkData(file, kIdWsmp).size());
        EXPECT_EQ(expected.wave, As<tWaveLink>(ReadChunkData(file, kIdWlnk)).poolIndex);

        std::vector<uint8_t> links = ReadChunkData(file, kId3lnk);
        ASSERT_EQ(v3 ? kSize3lnkV3 : kSize3lnkV2, links.size());
        // The dimension definitions follow the 4-byte dimension region count that is checked
        // below.
        DimensionDef def = As<DimensionDef>(links, 4);
        EXPECT_EQ(expected.type, def.type);
        EXPECT_EQ(1, def.bits);
        EXPECT_EQ(1, def.mask);
        EXPECT_EQ(2u, As<uint32_t>(links));
        // The wave links start at a different offset in each format. Two dimension regions use the
        // first two links; the third must be marked as unused.
        size_t linkAt = v3 ? offsetof(tDimensionLinks, waveLinks) : offsetof(tDimensionLinksV2, waveLinks);
        EXPECT_EQ(expected.wave, As<uint32_t>(links, linkAt + 4));
        EXPECT_EQ(kNoWave, As<uint32_t>(links, linkAt + 8));

        ASSERT_TRUE(file.DescendList(kId3prg));
        for (int d = 0; d < 2; ++d) {
            ASSERT_TRUE(file.DescendList(kId3lxl));
            tWaveSample wsmp = As<tWaveSample>(ReadChunkData(file, kIdWsmp));
            std::vector<uint8_t> record = ReadChunkData(file, kId3lxa);
            ASSERT_EQ(v3 ? kSize3lxaV3 : kSize3lxaV2, record.size());
            EXPECT_EQ(record.size(), As<uint32_t>(record));
            tDimParams p;
            UnpackDimParams(record.data(), uint32_t(record.size()), p);
            // The current format keeps a limit per slot. Format 2 has a single velocity limit, so
            // for the stereo region there is nothing to compare.
            if (v3) {
                EXPECT_EQ(expected.limits[d], p.upperLimits[0]);
            } else if (expected.type == kDimVelocity) {
                EXPECT_EQ(expected.limits[d], p.velocityLimitV2);
            }

            // Apart from the fields set on purpose, the record holds the model's defaults.
            tDimParams defaults;
            memcpy(defaults.upperLimits, p.upperLimits, sizeof(defaults.upperLimits));
            defaults.velocityLimitV2 = p.velocityLimitV2;
            if (expected.type == kDimVelocity && d == 0) {
                EXPECT_EQ(0.5, p.eg1Attack);
                EXPECT_EQ(-10, DecodePanByte(p.panByte));
                EXPECT_EQ(1, p.eg1Control.source);
                EXPECT_EQ(2, p.eg1Control.attackDepth);
                defaults.eg1Attack = p.eg1Attack;
                defaults.panByte = p.panByte;
                defaults.eg1Control = p.eg1Control;
                EXPECT_EQ(1u, wsmp.header.loopCount);
                EXPECT_EQ(golden::kMonoLoopLength, wsmp.loop.length);
            }
            if (expected.type == kDimVelocity && d == 1) {
                EXPECT_EQ(5, wsmp.header.fineTune);
                // Attenuation is stored in units of 1/655360 dB, so this is 6 dB.
                EXPECT_EQ(6 * 655360, wsmp.header.attenuation);
            }
            DimRegionParams a, b;
            PackDimParams(p, a);
            PackDimParams(defaults, b);
            EXPECT_EQ(0, memcmp(&a, &b, sizeof(a))) << "region " << expected.keyLow << " dim region " << d;
            file.Ascend();
        }
        // Leaves the 3prg list and then the region, which puts the reader back in the region list
        // for the next round.
        file.Ascend();
        file.Ascend();
    }
    file.Ascend();

    ASSERT_TRUE(file.DescendList(kIdLart));
    std::vector<uint8_t> params = ReadChunkData(file, kId3lxg);
    ASSERT_EQ(v3 ? kSize3lxgV3 : kSize3lxgV2, params.size());
    tInstrParamValues values;
    UnpackInstrParams(params.data(), uint32_t(params.size()), values);
    EXPECT_EQ(2, values.pitchBendRange);
    EXPECT_EQ(28, values.keyRangeLow);
    EXPECT_EQ(35, values.keyRangeHigh);
    EXPECT_FALSE(values.pianoRelease);
    // The first controller is present in the current format only; for format 2 it has to unpack as
    // absent.
    EXPECT_EQ(v3, values.controllers[0].present);
    if (v3) {
        EXPECT_EQ(7, values.controllers[0].number);
        EXPECT_EQ(100, values.controllers[0].value);
    }
    EXPECT_FALSE(values.controllers[1].present);
    InstrParams repacked;
    PackInstrParams(values, repacked);
    // Compares as many bytes as the file's record has, because its size depends on the format.
    // Unpacking and packing again must lose nothing.
    EXPECT_EQ(0, memcmp(&repacked, params.data(), params.size()));
}

INSTANTIATE_TEST_SUITE_P(Formats, GoldenFile, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             // Names the two runs, so a failure report tells which format broke.
                             return p.param ? std::string("Current") : std::string("Format2");
                         });
