/*
 * Checks both ways of reading an instrument file: the full read, which brings in the waves, and
 * list mode, which reads instruments and the pool table but no waves. A test builds a file's bytes
 * in memory, often patches a field found by its chunk id, writes them to a temporary folder and
 * reads them back. It then compares the model, its flags and the recorded message boxes with what
 * is expected, and in many cases checks that the file's bytes did not change. The box recorder is
 * shared static state, so it is reset before each test and again wherever a later check must see
 * just its own messages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instfile/Crc32.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

// Names of its own: the sources of this program are compiled in batches.
namespace instrfilereadertest {

namespace {
typedef std::vector<uint8_t> Bytes;

// Offset of the nth occurrence of a four-character id in the bytes.
size_t FindId(const Bytes& bytes, const char* id, int nth = 0)
{
    // The condition i + 4 <= size keeps short buffers from underflowing. nth counts down on
    // matches alone, since && skips the decrement otherwise: with nth 1 the first match lowers it
    // to 0 and the second is returned. The scan goes byte by byte, so an id that happens to occur
    // inside chunk data counts as well.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (memcmp(&bytes[i], id, 4) == 0 && nth-- == 0)
            return i;
    // ADD_FAILURE marks the test as failed but doesn't stop it, so a value must still be returned;
    // the caller then goes on with offset 0.
    ADD_FAILURE() << "no " << id;
    return 0;
}

// Offset of the data of the nth chunk with this id.
size_t DataOf(const Bytes& bytes, const char* id, int nth = 0)
{
    // Skips the four-character id and the 4-byte size in front of the data.
    return FindId(bytes, id, nth) + 8;
}

// Writes little-endian whatever the host's byte order. The buffer must already reach past at + 3,
// as nothing is grown here.
void PutU32(Bytes& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

void PutU16(Bytes& bytes, size_t at, uint32_t v)
{
    // The upper 16 bits of v are dropped.
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
}

uint32_t GetU32(const Bytes& bytes, size_t at)
{
    // Each byte is widened before it is shifted; left as a promoted signed int, a top byte of 0x80
    // or more would be shifted into the sign bit.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// A chunk appended to the top level of a RIFF file.
Bytes AppendTopChunk(Bytes file, const Bytes& chunk)
{
    file.insert(file.end(), chunk.begin(), chunk.end());
    // The size field at offset 4 leaves out the 8 bytes of id and size, and it must be set after
    // the insert to cover the new chunk. The file came in by value, so the caller's bytes stay as
    // they were.
    PutU32(file, 4, uint32_t(file.size() - 8));
    return file;
}

// The id written here has to equal the one in the extension file's 'dlid' chunk, or the full read
// shows a warning.
Bytes XfilChunk(const char* name, const uint8_t guid[16])
{
    CByteWriter w;
    w.U32(1).Text(name, 128).Bytes(guid, 16);
    return MakeChunk("xfil", w);
}

constexpr uint8_t kExtGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes ExtraWaveData()
{
    // 300 samples running from -900 to 299 * 7 - 900 = 1193, 600 bytes in all. Values that differ
    // from sample to sample make a shifted or swapped read show up.
    CByteWriter w;
    for (int i = 0; i < 300; ++i)
        w.I16(i * 7 - 900);
    return w.Data();
}

// Extension file 1 of the golden file: one 16-bit mono wave "Extra Wave".
Bytes BuildExtensionFile(const uint8_t guid[16])
{
    // PCM, mono, 22050 frames per second at 2 bytes a frame, which gives the 44100 bytes per
    // second, with 16 bits per sample.
    CByteWriter fmt;
    fmt.U16(1).U16(1).U32(22050).U32(44100).U16(2).U16(16);
    CByteWriter inam;
    inam.Text("Extra Wave", 64);
    CByteWriter smpl;
    // 45351 is the sample period in nanoseconds, 1000000000 / 22050 rounded down. 72 is the unity
    // note expected later, and the eighth value, at offset 28, is a loop count of zero.
    smpl.U32(0).U32(0).U32(45351).U32(72).U32(0).U32(0).U32(0).U32(0).U32(0).Zeros(24);
    CByteWriter group;
    group.U32(0);
    Bytes wave = MakeList("wave", {MakeChunk("fmt ", fmt), MakeList("INFO", {MakeChunk("INAM", inam)}),
                                   MakeChunk("data", ExtraWaveData()), MakeChunk("smpl", smpl),
                                   MakeChunk("3gix", group)});
    CByteWriter vers, colh, dlid, ptbl;
    vers.U32(0x00030000).U32(20030331);
    colh.U32(0);
    dlid.Bytes(guid, 16);
    // After the header size and the count come three cues of two values, file number first and
    // offset second. The third cue, 1 and 0, points to the start of this extension file's own
    // pool.
    ptbl.U32(8).U32(3).U32(0).U32(0).U32(0).U32(0).U32(1).U32(0);
    return MakeForm("DLS ", {MakeChunk("vers", vers), MakeChunk("colh", colh), MakeChunk("dlid", dlid),
                             MakeChunk("ptbl", ptbl), MakeList("wvpl", {wave})});
}

// Matches any part of a message, so a test may give just the beginning of a long text, and it
// looks through all boxes since the last reset.
bool HasBox(const std::string& text)
{
    for (const tRecordedBox& box : CMessageBoxRecorder::Boxes())
        if (box.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Used after a refused or cancelled read to show that nothing half-read stays behind. The name
// slot is dereferenced, so an empty model must still give a string for it rather than null.
bool IsEmptyModel(const CInstrFile& model)
{
    return model.GetInstrumentCount() == 0 && model.GetWaveCount() == 0 && model.GetSampleGroupCount() == 0 &&
           model.GetExtensionFileCount() == 0 && model.GetPoolTable().empty() &&
           *model.GetInfo(kInfoSlotName) == 0 && !model.IsModified();
}

// Gives each test its own folder and an empty list of message boxes. A class that overrides SetUp
// has to call this one, or boxes from an earlier test would remain in the shared recorder.
class ReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }

    std::string Put(const std::string& name, const Bytes& bytes)
    {
        // The loops below write every case under one name, so each file takes the place of the one
        // before it. A failed write is reported here but the path is returned all the same.
        std::string path = dir.File(name);
        EXPECT_TRUE(WriteBytesToFile(path, bytes));
        return path;
    }

    CTempDir dir;
};

// The content every reader must find in both golden files.
void ExpectGoldenInstruments(const CInstrFile& model, bool v3)
{
    // A failed ASSERT leaves just this function and the calling test goes on; here it keeps the
    // lines below from using an instrument that isn't there.
    ASSERT_EQ(1, model.GetInstrumentCount());
    const CInstrument* ins = model.GetInstrument(0);
    EXPECT_EQ(golden::kInstrumentName, ins->GetName());
    EXPECT_EQ(golden::kBank, ins->GetBank());
    EXPECT_EQ(golden::kProgram, ins->GetProgram());
    EXPECT_EQ(0, memcmp(golden::kInstrumentGuid, ins->GetGuid(), 16));
    EXPECT_EQ(2, ins->GetPitchBendRange());
    EXPECT_EQ(28, ins->GetKeyRangeLow());
    EXPECT_EQ(35, ins->GetKeyRangeHigh());
    // Format 2 stores no initial controllers.
    EXPECT_EQ(v3, ins->GetInitialController(0).present);
    if (v3) {
        EXPECT_EQ(7, ins->GetInitialController(0).number);
        EXPECT_EQ(100, ins->GetInitialController(0).value);
    }
    EXPECT_FALSE(ins->GetInitialController(1).present);
    ASSERT_EQ(2, ins->GetRegionCount());

    // The two regions split the keyboard without a gap: 0 to 59 here and 60 to 127 in the stereo
    // region.
    const CInstrRegion* mono = ins->GetRegion(0);
    EXPECT_EQ(0, mono->GetKeyLow());
    EXPECT_EQ(59, mono->GetKeyHigh());
    EXPECT_EQ(0, mono->GetKeyGroup());
    EXPECT_EQ(kDimVelocity, mono->GetDimension(0).type);
    EXPECT_EQ(1, mono->GetBits(0));
    EXPECT_EQ(1, mono->GetMask(0));
    // Zero bits mean that the second slot is unused, so the single bit of slot 0 accounts for the
    // two dimension regions expected below.
    EXPECT_EQ(0, mono->GetBits(1));
    EXPECT_EQ("Velocity", mono->GetDimensionName(0));
    ASSERT_EQ(2, mono->GetZoneNameCount(0));
    EXPECT_STREQ("soft", mono->GetZoneName(0, 0));
    EXPECT_STREQ("hard", mono->GetZoneName(0, 1));
    ASSERT_EQ(2, mono->GetDimRegionCount());
    // Upper limits are inclusive: velocities 0 to 63 choose "soft" and 64 to 127 choose "hard".
    EXPECT_EQ(63, mono->GetUpperLimit(0, 0));
    EXPECT_EQ(127, mono->GetUpperLimit(1, 0));
    // Both velocity zones play the same wave and loop; they differ in the parameters checked after
    // this.
    for (int d = 0; d < 2; ++d) {
        const CDimRegion* dr = mono->GetDimRegion(d);
        EXPECT_EQ(0, mono->GetWaveIndex(d));
        EXPECT_EQ(60, dr->unityNote);
        EXPECT_EQ(golden::kMonoLoopStart, dr->loop.firstFrame);
        EXPECT_EQ(golden::kMonoLoopLength, dr->loop.length);
    }
    const CDimRegion* dr0 = mono->GetDimRegion(0);
    EXPECT_DOUBLE_EQ(0.5, dr0->GetParam(kParamEg1Attack));
    EXPECT_EQ(-10, dr0->GetParam(kParamPan));
    EXPECT_EQ(1, dr0->params.eg1Control.source);
    EXPECT_EQ(2, dr0->params.eg1Control.attackDepth);
    EXPECT_DOUBLE_EQ(61.0, dr0->params.eg1Decay2);
    const CDimRegion* dr1 = mono->GetDimRegion(1);
    EXPECT_EQ(5, dr1->fineTune);
    EXPECT_DOUBLE_EQ(6.0, dr1->attenuation);
    // Region 0 has an attack of 0.5, so a reader that used the first parameter record for both
    // would fail here.
    EXPECT_EQ(0, dr1->GetParam(kParamEg1Attack));
    EXPECT_EQ(-1, dr1->GetParam(kParamEg1ModSource));

    const CInstrRegion* stereo = ins->GetRegion(1);
    EXPECT_EQ(60, stereo->GetKeyLow());
    EXPECT_EQ(127, stereo->GetKeyHigh());
    EXPECT_EQ(1, stereo->GetKeyGroup());
    EXPECT_EQ(kDimStereo, stereo->GetDimension(0).type);
    EXPECT_EQ("Stereo", stereo->GetDimensionName(0));
    EXPECT_STREQ("right", stereo->GetZoneName(0, 1));
    ASSERT_EQ(2, stereo->GetDimRegionCount());
    for (int d = 0; d < 2; ++d) {
        // Left and right both link to wave 1, because that one wave holds both channels.
        EXPECT_EQ(1, stereo->GetWaveIndex(d));
        EXPECT_EQ(64, stereo->GetDimRegion(d)->unityNote);
        EXPECT_FALSE(stereo->GetDimRegion(d)->HasLoop());
    }
}

Bytes GoldenData(int wave)
{
    // Computes the expected bytes from the sample formulas instead of cutting them out of the
    // file. Stereo frames are interleaved, left sample before right.
    CByteWriter w;
    if (wave == 0)
        for (uint32_t i = 0; i < golden::kMonoFrames; ++i)
            w.I16(golden::MonoSample(i));
    else
        for (uint32_t i = 0; i < golden::kStereoFrames; ++i)
            w.I16(golden::StereoSample(i, 0)).I16(golden::StereoSample(i, 1));
    return w.Data();
}

void ExpectGoldenWave(CInstrWave* wave, int index)
{
    Bytes data = GoldenData(index);
    EXPECT_EQ(index == 0 ? golden::kMonoWaveName : golden::kStereoWaveName, wave->GetName());
    EXPECT_EQ(index + 1, wave->GetFormat().channels);
    EXPECT_EQ(golden::kSampleRate, wave->GetSampleRate());
    EXPECT_EQ(16, wave->GetBitsPerSample());
    EXPECT_EQ(index == 0 ? golden::kMonoFrames : golden::kStereoFrames, wave->GetFrameCount());
    EXPECT_EQ(index == 0 ? 60 : 64, wave->GetUnityNote());
    // Fine tune is a fraction of a semitone in units of 1 / 2^32: 0x40000000 is a quarter, hence
    // 25 cents.
    EXPECT_EQ(index == 0 ? 0u : 0x40000000u, wave->GetFineTune());
    EXPECT_EQ(index == 0 ? 0 : 25, wave->GetFineTuneCents());
    ASSERT_EQ(index == 0 ? 1u : 0u, wave->GetLoops().size());
    if (index == 0) {
        EXPECT_EQ(golden::kMonoLoopStart, wave->GetLoops()[0].firstFrame);
        EXPECT_EQ(golden::kMonoLoopLength, wave->GetLoops()[0].length);
    }
    // Checked before LoadData is called here, so the checksum must already be known from reading
    // the file.
    EXPECT_TRUE(wave->IsCrcValid());
    EXPECT_EQ(CCrc32().Compute(data.data(), data.size()), wave->GetCrc());
    const std::vector<uint8_t>* loaded = wave->LoadData();
    // Stops before the pointer is dereferenced if loading failed.
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(data, *loaded);
}

// Runs its tests once for each format: the parameter is true for format 3 and false for format 2.
class GoldenRead : public ReaderTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // The override hides the base SetUp, which clears the recorder and so has to be called by
        // name.
        ReaderTest::SetUp();
        v3 = GetParam();
        bytes = v3 ? BuildGoldenInstrumentFile() : BuildGoldenInstrumentFileV2();
        path = Put("golden.vxa", bytes);
    }

    bool v3 = true;
    Bytes bytes;
    std::string path;
};
}

TEST_P(GoldenRead, FullReadGivesTheHandBuiltModelSilentlyAndUnmodified)
{
    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
    // A regular file must be read without a single message, in either format.
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_FALSE(model.IsModified());
    EXPECT_FALSE(model.IsFullSaveRequired());
    // The two layout verdicts exclude each other: a format 3 file is regular as V3 and not as V2,
    // and the other way round.
    EXPECT_EQ(v3, model.IsLayoutV3Regular());
    EXPECT_EQ(!v3, model.IsLayoutV2Regular());
    EXPECT_EQ(v3 ? 3 : 2, model.GetVersionMajor());
    EXPECT_STREQ(golden::kFileName, model.GetInfo(kInfoSlotName));
    EXPECT_STREQ("Hand-built test file", model.GetInfo(3));
    EXPECT_FALSE(model.GetArchiveFlag());
    EXPECT_EQ(0, memcmp(golden::kFileGuid, model.GetGuid(), 16));
    ASSERT_EQ(1, model.GetSampleGroupCount());
    EXPECT_STREQ(golden::kGroupName, model.GetSampleGroupName(0));

    ExpectGoldenInstruments(model, v3);
    ASSERT_EQ(2, model.GetWaveCount());
    for (int i = 0; i < 2; ++i) {
        CInstrWave* wave = model.GetWave(i);
        ExpectGoldenWave(wave, i);
        EXPECT_EQ(path, wave->GetFilePath());
        EXPECT_EQ(0, wave->GetFileIndex());
        EXPECT_EQ(0u, wave->GetGroup());
        EXPECT_FALSE(wave->IsModified());
        // For waves of the main file the file number in the top bits is 0, so the map entry equals
        // the wave's index.
        EXPECT_EQ(uint32_t(i), model.PoolMap()[size_t(i)]);
    }
    EXPECT_EQ(0u, model.GetWave(0)->GetPoolOffset());
    EXPECT_NE(0u, model.GetPoolTablePos());
    // Reading must leave the file on disk as it was.
    EXPECT_EQ(bytes, ReadFileBytes(path));
}

TEST_P(GoldenRead, ListModeReadsInstrumentsAndLoadsWavesThroughThePoolTable)
{
    CInstrFile model;
    uint32_t poolCount = 0;
    ASSERT_EQ(1, model.ReadInstrumentList(path.c_str(), &poolCount));
    // The count comes from the pool table alone, which is why it is 2 while the model holds no
    // waves.
    EXPECT_EQ(2u, poolCount);
    EXPECT_EQ(0, model.GetWaveCount());
    ExpectGoldenInstruments(model, v3);

    std::vector<tPoolCue> cues;
    // The 99 makes sure that the call itself writes the 0 expected for a file without extension
    // files.
    uint32_t mainPos = 0, extPos = 99;
    ASSERT_EQ(1, model.GetPoolTable(cues, &mainPos, &extPos));
    ASSERT_EQ(2u, cues.size());
    EXPECT_EQ(0u, extPos);
    EXPECT_EQ(0u, cues[0].offset);
    for (int i = 0; i < 2; ++i) {
        CInstrWave wave;
        // Cue offsets are relative to the start of the pool, so the base has to be added. The wave
        // is read on its own, without a model that holds it.
        ASSERT_EQ(1, wave.ReadFromInstrFile(path.c_str(), mainPos + cues[size_t(i)].offset));
        ExpectGoldenWave(&wave, i);
        EXPECT_EQ(path, wave.GetFilePath());
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// The generated names let a failing run show its format, V3 or V2, instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Formats, GoldenRead, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "V3" : "V2"; });

TEST_F(ReaderTest, FormatTwoTakesTheVelocityLimitFromTheParameterRecord)
{
    Bytes bytes = BuildGoldenInstrumentFileV2();
    // The first '3lxa' chunk belongs to the first dimension region of the first region. Its limit
    // changes from 63 to 40, and the second zone must keep 127.
    PutU32(bytes, DataOf(bytes, "3lxa") + 124, 40);
    CInstrFile model;
    ASSERT_EQ(1, model.Read(Put("v2.vxa", bytes).c_str(), nullptr, nullptr));
    EXPECT_EQ(40, model.GetInstrument(0)->GetRegion(0)->GetUpperLimit(0, 0));
    EXPECT_EQ(127, model.GetInstrument(0)->GetRegion(0)->GetUpperLimit(1, 0));
}

TEST_F(ReaderTest, ExtensionFileWavesJoinThePool)
{
    std::string path =
        Put("golden.vxa", AppendTopChunk(BuildGoldenInstrumentFile(), XfilChunk("golden.vx01", kExtGuid)));
    std::string extPath = Put("golden.vx01", BuildExtensionFile(kExtGuid));

    std::vector<std::string> progress;
    // Captures nothing, so it can be passed as a plain function pointer; the list it fills arrives
    // through the context argument instead. Returning 0 lets the read go on.
    auto record = [](int, const char* text, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
        return 0;
    };
    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), record, &progress));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_TRUE(model.IsLayoutV3Regular());
    ASSERT_EQ(1, model.GetExtensionFileCount());
    // Two waves from the main file and one from the extension file, which is appended after them.
    ASSERT_EQ(3, model.GetWaveCount());
    CInstrWave* extra = model.GetWave(2);
    EXPECT_EQ("Extra Wave", extra->GetName());
    EXPECT_EQ(1, extra->GetFileIndex());
    EXPECT_EQ(extPath, extra->GetFilePath());
    EXPECT_EQ(72, extra->GetUnityNote());
    // The file number sits above bit 24 and the index within that file below it: file 1, wave 0
    // gives 0x01000000.
    EXPECT_EQ(1u << 24, model.PoolMap()[2]);
    ASSERT_NE(nullptr, extra->LoadData());
    EXPECT_EQ(ExtraWaveData(), *extra->LoadData());
    // '3crc' holds two entries: the third checksum comes from the data.
    EXPECT_TRUE(extra->IsCrcValid());
    Bytes data = ExtraWaveData();
    EXPECT_EQ(CCrc32().Compute(data.data(), data.size()), extra->GetCrc());
    // The progress text is the visible sign that a checksum was computed rather than taken from
    // the file.
    bool announced = false;
    for (const std::string& text : progress)
        announced |= text == "Computing CRCs (pre-V2.2 file?)";
    EXPECT_TRUE(announced);

    // List mode: the first extension file's pool base.
    CInstrFile list;
    ASSERT_EQ(1, list.ReadInstrumentList(path.c_str(), nullptr));
    std::vector<tPoolCue> cues;
    uint32_t mainPos = 0, extPos = 0;
    ASSERT_EQ(1, list.GetPoolTable(cues, &mainPos, &extPos));
    CInstrWave wave;
    // The extension file has a pool base of its own. Its first wave lies at offset 0, so the base
    // alone is the position to read from.
    ASSERT_EQ(1, wave.ReadFromInstrFile(extPath.c_str(), extPos));
    EXPECT_EQ("Extra Wave", wave.GetName());
}

TEST_F(ReaderTest, ExtensionFileProblems)
{
    Bytes main = AppendTopChunk(BuildGoldenInstrumentFile(), XfilChunk("golden.vx01", kExtGuid));
    std::string path = Put("golden.vxa", main);

    // Missing: the full read fails and keeps nothing; list mode opens no extension file.
    CInstrFile model;
    // This read has to happen before golden.vx01 is written further down, or nothing would be
    // missing.
    EXPECT_EQ(0, model.Read(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(HasBox(dir.File("golden.vx01") +
                       " was specified as a pool extension file, but could not be opened.  "
                       "Some samples may be missing from this session."));
    EXPECT_TRUE(IsEmptyModel(model));
    CInstrFile list;
    EXPECT_EQ(1, list.ReadInstrumentList(path.c_str(), nullptr));
    EXPECT_EQ(main, ReadFileBytes(path));

    // Another internal id: a warning, and the waves are read all the same.
    uint8_t other[16] = {9};
    // The id starts with 9 and is zero after that, so it differs from the one the main file names.
    Put("golden.vx01", BuildExtensionFile(other));
    // The failed read above left a box behind, which would spoil the count of exactly one below.
    CMessageBoxRecorder::Reset();
    CInstrFile warned;
    EXPECT_EQ(1, warned.Read(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(3, warned.GetWaveCount());
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("Warning: the pool extension file " + dir.File("golden.vx01") +
                  " has an internal ID that does not match the main .vxa.  It may not contain the correct "
                  "samples, or they may not map as intended.",
              CMessageBoxRecorder::Boxes()[0].text);
}

TEST_F(ReaderTest, ExtensionFileNamesStayInTheInstrumentsFolder)
{
    // A file the bad names would reach if they were followed.
    CTempDir outside;
    // Takes the last part of the folder's path, so that the first name below can climb one level
    // and come down in the neighbouring folder.
    std::string parentName = outside.Path().substr(outside.Path().find_last_of('\\') + 1);
    // A valid extension file with the matching id waits there, so a reader that followed such a
    // name would succeed and the expected 0 would fail.
    WriteBytesToFile(outside.File("golden.vx01"), BuildExtensionFile(kExtGuid));
    std::string longName(128, 'a');
    // Covers a parent step, a subfolder, a rooted path, a drive prefix, a full path, a bare "..",
    // no name at all, and a name that fills its whole field.
    const std::string names[] = {"..\\" + parentName + "\\golden.vx01",
                                 "sub\\golden.vx01",
                                 "/golden.vx01",
                                 "C:golden.vx01",
                                 outside.File("golden.vx01"),
                                 "..",
                                 "",
                                 longName};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CByteWriter w;
        w.U32(1);
        // 128 characters fill the field and leave no room for a terminating zero, so they go in as
        // raw bytes.
        if (name.size() >= 128)
            w.Bytes(name.data(), 128);
        else
            w.Text(name.c_str(), 128);
        w.Bytes(kExtGuid, 16);
        Bytes bytes = AppendTopChunk(BuildGoldenInstrumentFile(), MakeChunk("xfil", w));
        std::string path = Put("bad.vxa", bytes);
        CMessageBoxRecorder::Reset();
        CInstrFile model;
        EXPECT_EQ(0, model.Read(path.c_str(), nullptr, nullptr));
        EXPECT_TRUE(IsEmptyModel(model));
        EXPECT_TRUE(HasBox(path + " could not be opened, or is not a valid Vexa instrument file."));
        CInstrFile list;
        // Unlike with a missing extension file, list mode refuses these too: the name itself is
        // judged, not whether the file can be opened.
        EXPECT_EQ(0, list.ReadInstrumentList(path.c_str(), nullptr));
        EXPECT_TRUE(IsEmptyModel(list));
        EXPECT_EQ(bytes, ReadFileBytes(path));
    }
}

TEST_F(ReaderTest, DamagedFilesAreRefusedWholeAndLeftAlone)
{
    struct tCase
    {
        const char* what;
        // Patches one field of an intact file. The id of a list is its type, so the list's size
        // lies 4 bytes before it, as in FindId(b, "lins") - 4. A loop in 'smpl' starts at offset
        // 36 and holds its inclusive end at 12, so an end of start - 1 means a length of zero.
        std::function<void(Bytes&)> damage;
        bool listRefuses;        // list mode reads no waves
        bool fullRefuses = true; // the full read keeps no pool cues
    } cases[] = {
        {"key above 127", [](Bytes& b) { PutU16(b, DataOf(b, "rgnh") + 2, 200); }, true},
        {"low key above high key", [](Bytes& b) { PutU16(b, DataOf(b, "rgnh"), 100); }, true},
        {"velocity above 127", [](Bytes& b) { PutU16(b, DataOf(b, "rgnh") + 6, 128); }, true},
        {"slot past the 8 index bits", [](Bytes& b) { b[DataOf(b, "3lnk") + 4 + 2] = 8; }, true},
        {"slot of 9 bits", [](Bytes& b) { b[DataOf(b, "3lnk") + 4 + 1] = 9; }, true},
        {"two slots on one bit",
         [](Bytes& b) {
             // Slots take 8 bytes each after a 4-byte count, so this is the second slot. It gets a
             // type and one bit, while its position byte is left alone and falls on the bit that
             // slot 0 uses.
             size_t at = DataOf(b, "3lnk") + 4 + 8;
             b[at] = kDimLayer;
             b[at + 1] = 1;
         },
         true},
        {"slots need more dimension regions than stored", [](Bytes& b) { b[DataOf(b, "3lnk") + 4 + 1] = 2; },
         true},
        {"pool cue in an unlisted extension file", [](Bytes& b) { PutU32(b, DataOf(b, "ptbl") + 16, 3); },
         true, false},
        {"zero loop length",
         [](Bytes& b) { PutU32(b, DataOf(b, "smpl") + 36 + 12, golden::kMonoLoopStart - 1); }, false},
        {"loop past the wave's data", [](Bytes& b) { PutU32(b, DataOf(b, "smpl") + 36 + 12, 5000); }, false},
        {"wave data past its list",
         [](Bytes& b) { PutU32(b, FindId(b, "data") + 4, GetU32(b, FindId(b, "data") + 4) + 1000); }, false},
        {"instrument list past the form", [](Bytes& b) { PutU32(b, FindId(b, "lins") - 4, 0x7FFFFF00); },
         true},
        {"region list shorter than its type", [](Bytes& b) { PutU32(b, FindId(b, "rgn ") - 4, 2); }, true},
        {"dimension-region loop past the frame numbers",
         [](Bytes& b) {
             size_t at = FindId(b, "3lxl") + 4 + 8 + 20; // the first 'wsmp' loop record
             // Sets the loop length close to 2^32, where adding the first frame in 32 bits could
             // wrap round to a small and harmless-looking end.
             PutU32(b, at + 12, 0xFFFFFFF0u);
         },
         true},
        {"truncated file", [](Bytes& b) { b.resize(b.size() - 100); }, true},
        {"region without dimension regions", [](Bytes& b) { memcpy(&b[FindId(b, "3prg")], "xprg", 4); },
         true},
        {"version above 3.0", [](Bytes& b) { PutU32(b, DataOf(b, "vers"), 0x00030001); }, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case, so one patch can't carry over into the next.
        Bytes bytes = BuildGoldenInstrumentFile();
        c.damage(bytes);
        std::string path = Put("damaged.vxa", bytes);

        CMessageBoxRecorder::Reset();
        CInstrFile model;
        // Just the cue into an unlisted extension file gets through the full read, while list
        // mode, which hands the cues out, refuses it.
        EXPECT_EQ(c.fullRefuses ? 0 : 1, model.Read(path.c_str(), nullptr, nullptr));
        if (c.fullRefuses) {
            EXPECT_TRUE(IsEmptyModel(model));
            EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        }

        CInstrFile list;
        // Starts at 7 so that a refusal has to set the count to 0 itself.
        uint32_t poolCount = 7;
        EXPECT_EQ(c.listRefuses ? 0 : 1, list.ReadInstrumentList(path.c_str(), &poolCount));
        if (c.listRefuses) {
            EXPECT_TRUE(IsEmptyModel(list));
            EXPECT_EQ(0u, poolCount);
        }
        EXPECT_EQ(bytes, ReadFileBytes(path));
    }
    // Looks at the boxes of the last case, because each turn of the loop resets the recorder; the
    // version case must therefore stay at the end of the table. 0x00030001 is shown as 3.1.
    EXPECT_TRUE(HasBox("This version 3.1 file cannot be read by this version of the Instrument Editor."));
}

TEST_F(ReaderTest, RepairedFilesAndVerdicts)
{
    struct tCase
    {
        const char* what;
        // The first wave link lies 68 bytes into '3lnk'. Setting it to 7 with a pool of two waves
        // makes the reader fall back to wave 0.
        std::function<void(Bytes&)> change;
        const char* box; // a message shown, or null for none
        // Kept apart from fullSave because a repaired link marks the model modified without asking
        // for a full save, while an irregular layout asks for both. A moved drum bank shows a
        // message yet leaves both flags clear.
        bool modified;
        bool fullSave;
        std::function<void(const CInstrFile&)> check;
    } cases[] = {
        {"wave link past the pool", [](Bytes& b) { PutU32(b, DataOf(b, "3lnk") + 68, 7); },
         "Some bad wave links were fixed.", true, false,
         [](const CInstrFile& m) { EXPECT_EQ(0, m.GetInstrument(0)->GetRegion(0)->GetWaveIndex(0)); }},
        {"pool count above what the table holds",
         [](Bytes& b) { PutU32(b, DataOf(b, "ptbl") + 4, 0x7FFFFFFF); },
         "* * * pool table preamble has unexpected size.", true, true,
         [](const CInstrFile& m) { EXPECT_EQ(2, m.GetWaveCount()); }},
        {"group index past the groups", [](Bytes& b) { PutU32(b, DataOf(b, "3gix"), 9); }, nullptr, false,
         false, [](const CInstrFile& m) { EXPECT_EQ(0u, m.GetWave(0)->GetGroup()); }},
        {"drum bank", [](Bytes& b) { PutU32(b, DataOf(b, "insh") + 4, 0x80000005); },
         "One instrument was assigned to a \"drum\" bank, which is not legal in V3 .vxa files.  It has been "
         "moved to the nearest normal bank number.",
         false, false, [](const CInstrFile& m) { EXPECT_EQ(6u, m.GetInstrument(0)->GetBank()); }},
        {"dimension names of format 2", [](Bytes& b) { memcpy(&b[FindId(b, "3dnm")], "3dnl", 4); },
         "This file has an irregular structure.  One possible explanation is that it was written by an "
         "application other than the VexaStudio Editor.  A full save will be required if you modify the file.",
         true, true, [](const CInstrFile& m) { EXPECT_FALSE(m.IsLayoutV3Regular()); }},
        {"other date", [](Bytes& b) { PutU32(b, DataOf(b, "vers") + 4, 20030330); }, nullptr, true, true,
         nullptr},
        {"other writer", [](Bytes& b) { memcpy(&b[DataOf(b, "ISFT")], "Other", 5); }, nullptr, true, true,
         nullptr},
        {"no checksums", [](Bytes& b) { memcpy(&b[FindId(b, "3crc")], "xcrc", 4); }, nullptr, false, false,
         [](const CInstrFile& m) {
             // With the chunk renamed there are no stored checksums, so they must be computed from
             // the data, and doing so doesn't count as a change to the model.
             for (int i = 0; i < 2; ++i) {
                 Bytes data = GoldenData(i);
                 EXPECT_TRUE(m.GetWave(i)->IsCrcValid());
                 EXPECT_EQ(CCrc32().Compute(data.data(), data.size()), m.GetWave(i)->GetCrc());
             }
         }},
        {"wave without a format", [](Bytes& b) { memcpy(&b[FindId(b, "fmt ")], "xmt ", 4); },
         "This file has an irregular structure.", true, true,
         [](const CInstrFile& m) {
             // The wave keeps its place, so the second wave keeps its pool index.
             ASSERT_EQ(2, m.GetWaveCount());
             EXPECT_TRUE(m.GetWave(0)->HasNoData());
             EXPECT_EQ(golden::kStereoWaveName, m.GetWave(1)->GetName());
             // The wave without a format keeps its index but isn't counted as having data: two
             // waves, one counted.
             EXPECT_EQ(1, m.CountWavesWithData());
         }},
        {"loop count above what 'smpl' holds",
         [](Bytes& b) { PutU32(b, DataOf(b, "smpl") + 28, 0xFFFFFFFF); }, nullptr, false, false,
         [](const CInstrFile& m) { EXPECT_EQ(1u, m.GetWave(0)->GetLoops().size()); }},
        {"archive flag", [](Bytes& b) { b[DataOf(b, "IARL")] = 0x21; }, nullptr, false, false,
         [](const CInstrFile& m) { EXPECT_TRUE(m.GetArchiveFlag()); }},
        {"checksum marked unknown", [](Bytes& b) { PutU32(b, DataOf(b, "3crc") + 8, 0); }, nullptr, false,
         false, [](const CInstrFile& m) { EXPECT_FALSE(m.GetWave(1)->IsCrcValid()); }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = BuildGoldenInstrumentFile();
        c.change(bytes);
        std::string path = Put("changed.vxa", bytes);
        CMessageBoxRecorder::Reset();
        CInstrFile model;
        ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
        // Null demands complete silence, whereas a text needs to be found in at least one box.
        if (c.box) {
            EXPECT_TRUE(HasBox(c.box));
        } else {
            EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        }
        EXPECT_EQ(c.modified, model.IsModified());
        EXPECT_EQ(c.fullSave, model.IsFullSaveRequired());
        // A row with nullptr holds an empty std::function, and calling that would throw.
        if (c.check)
            c.check(model);
        // Repairs are made in memory; the file on disk keeps its bytes even when the model is
        // marked modified.
        EXPECT_EQ(bytes, ReadFileBytes(path));
    }
}

// List mode repairs a wave link past the pool table as the full read does: wave 0, the
// message, and the model marked.
TEST_F(ReaderTest, ListModeRepairsABadWaveLinkAloud)
{
    Bytes bytes = BuildGoldenInstrumentFile();
    PutU32(bytes, DataOf(bytes, "3lnk") + 68, 7);
    const std::string path = Put("badlink.vxa", bytes);
    CMessageBoxRecorder::Reset();
    CInstrFile list;
    ASSERT_EQ(1, list.ReadInstrumentList(path.c_str(), nullptr));
    EXPECT_EQ(0, list.GetInstrument(0)->GetRegion(0)->GetWaveIndex(0));
    EXPECT_TRUE(list.IsModified());
    // Exactly one box, and no second message for the same repair.
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("Some bad wave links were fixed.", CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ(bytes, ReadFileBytes(path));

    CMessageBoxRecorder::Reset();
    // The counterpart with an undamaged file, which shows that the mark and the message come from
    // the repair and not from list mode as such.
    CInstrFile good;
    ASSERT_EQ(1, good.ReadInstrumentList(Put("good.vxa", BuildGoldenInstrumentFile()).c_str(), nullptr));
    EXPECT_FALSE(good.IsModified());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(ReaderTest, CancelAndRefusals)
{
    std::string path = Put("golden.vxa", BuildGoldenInstrumentFile());
    // Returning 1 cancels the read. The 17 characters compared are the whole of "Reading wave
    // pool", so whatever follows them in the text doesn't matter.
    auto cancelInPool = [](int, const char* text, void*) {
        return strncmp(text, "Reading wave pool", 17) == 0 ? 1 : 0;
    };
    CInstrFile model;
    EXPECT_EQ(0, model.Read(path.c_str(), cancelInPool, nullptr));
    // Both a cancel and a failure return 0; this flag tells them apart, and a cancel shows no box.
    EXPECT_TRUE(model.IsCancelled());
    EXPECT_TRUE(IsEmptyModel(model));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // A model is read once.
    CInstrFile full;
    ASSERT_EQ(1, full.Read(path.c_str(), nullptr, nullptr));
    // The second read is refused, and the content of the first must survive it.
    EXPECT_EQ(0, full.Read(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(1, full.GetInstrumentCount());

    std::string missing = dir.File("missing.vxa");
    CInstrFile none;
    EXPECT_EQ(0, none.Read(missing.c_str(), nullptr, nullptr));
    EXPECT_TRUE(HasBox(missing + " could not be opened, or is not a valid Vexa instrument file."));
    EXPECT_EQ(0, none.ReadInstrumentList(missing.c_str(), nullptr));
    // The two modes word this message differently, so the box left by the full read above can't
    // satisfy this check.
    EXPECT_TRUE(HasBox(missing + " could not be opened, or is not a valid .vxa file."));
}

} // namespace instrfilereadertest
