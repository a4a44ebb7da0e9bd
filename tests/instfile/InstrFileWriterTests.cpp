/*
 * Saves instrument models with CInstrFile::Write, reads the result into a second CInstrFile, and
 * compares the two models field by field or the files byte by byte. A save to the path the model
 * was read from can rewrite parts in place, while a save to another path writes the whole file
 * set, and the tests cover both along with their failures. Failures are caused from outside, by a
 * read-only file, a missing file or a swapped loading requirements provider. The provider and the
 * recorded message boxes are shared state, so tests that run several cases put them back between
 * cases. The last test plans extension files without writing anything.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>
#include <string>
#include <vector>

#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrParamsCodec.h"
#include "instfile/LoadRequirements.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveFiles.h"

// The sources of a test executable are compiled in batches: this file's own names
// stay its own.
namespace instr_file_writer_tests {

namespace {
typedef std::vector<uint8_t> Bytes;

// Scans every byte offset, not just chunk starts, so an id that happens to occur inside wave data
// counts as a match too. nth is zero-based and goes down only on a match, because && skips the
// decrement otherwise: nth = 1 gives the second occurrence. Returns npos when there are too few
// matches, and callers that use the result as an offset have to rule that out first.
size_t FindId(const Bytes& bytes, const char* id, int nth = 0)
{
    // Written as i + 4 <= size so that fewer than four bytes give no iterations; size - 4 would
    // wrap around, being unsigned.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (memcmp(&bytes[i], id, 4) == 0 && nth-- == 0)
            return i;
    return std::string::npos;
}

// Copies the four bytes because a chunk field may sit at an offset unsuitable for a direct
// uint32_t read. The value comes out in the machine's byte order, little-endian on Windows as RIFF
// has it. The caller must make sure that at + 4 does not pass the end.
uint32_t U32At(const Bytes& bytes, size_t at)
{
    uint32_t v = 0;
    memcpy(&v, &bytes[at], 4);
    return v;
}

// The bytes of the LIST 'wvpl' of a file (header included).
Bytes WavePoolBytes(const Bytes& file)
{
    size_t at = FindId(file, "wvpl");
    if (at == std::string::npos)
        return {};
    // FindId gives the list type, which follows the four bytes of "LIST" and the four of the size,
    // so the list begins 8 bytes earlier. The size field is then at offset 4, and the list ends 8
    // + size bytes after its start; a pad byte is not included.
    at -= 8;
    return Bytes(file.begin() + std::ptrdiff_t(at),
                 file.begin() + std::ptrdiff_t(at + 8 + U32At(file, at + 4)));
}

// Looks for a part of the text in every box recorded since the last Reset, so a box left over from
// an earlier step would satisfy it as well.
bool HasBox(const std::string& text)
{
    for (const tRecordedBox& box : CMessageBoxRecorder::Boxes())
        if (box.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Turns a value into its bytes so that whole structs can be compared with one EXPECT_EQ. Padding
// bytes take part in the comparison too. A temporary may be passed, since the bytes are copied
// before it goes away.
template <typename T> Bytes Raw(const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    return Bytes(p, p + sizeof(T));
}

// Everything the file stores of a model, compared field by field.
void ExpectSameModel(CInstrFile& a, CInstrFile& b)
{
    // Pass the model that was saved as a and the one read back as b: the zone name and unity note
    // checks allow for differences in that direction alone. A failed ASSERT leaves just this
    // function, and the calling test carries on.
    for (int slot = 1; slot < kInfoSlotCount; ++slot)
        EXPECT_STREQ(a.GetInfo(slot), b.GetInfo(slot)) << "INFO slot " << slot;
    EXPECT_EQ(a.GetArchiveFlag(), b.GetArchiveFlag());
    EXPECT_EQ(0, memcmp(a.GetGuid(), b.GetGuid(), 16));
    // Counts are asserted rather than expected, here and below, because the loops index both
    // models by the count of a.
    ASSERT_EQ(a.GetSampleGroupCount(), b.GetSampleGroupCount());
    for (int g = 0; g < a.GetSampleGroupCount(); ++g)
        EXPECT_STREQ(a.GetSampleGroupName(g), b.GetSampleGroupName(g));

    ASSERT_EQ(a.GetInstrumentCount(), b.GetInstrumentCount());
    for (int i = 0; i < a.GetInstrumentCount(); ++i) {
        CInstrument* x = a.GetInstrument(i);
        CInstrument* y = b.GetInstrument(i);
        EXPECT_EQ(x->GetName(), y->GetName());
        EXPECT_EQ(x->GetBank(), y->GetBank());
        EXPECT_EQ(x->GetProgram(), y->GetProgram());
        // The buffers start zeroed, so bytes that packing leaves untouched are equal on both sides
        // and cannot cause a false difference.
        std::vector<uint8_t> px(sizeof(InstrParams)), py(sizeof(InstrParams));
        PackInstrParams(x->Params(), *reinterpret_cast<InstrParams*>(px.data()));
        PackInstrParams(y->Params(), *reinterpret_cast<InstrParams*>(py.data()));
        EXPECT_EQ(px, py) << "instrument parameters";
        // Both must have a table or both must lack one; after that, testing x alone is enough
        // before both are dereferenced.
        ASSERT_EQ(x->GetEffectTable() != nullptr, y->GetEffectTable() != nullptr);
        if (x->GetEffectTable()) {
            EXPECT_EQ(Raw(*x->GetEffectTable()), Raw(*y->GetEffectTable()));
        }
        ASSERT_EQ(x->GetRegionCount(), y->GetRegionCount());
        for (int r = 0; r < x->GetRegionCount(); ++r) {
            CInstrRegion* rx = x->GetRegion(r);
            CInstrRegion* ry = y->GetRegion(r);
            EXPECT_EQ(rx->GetKeyLow(), ry->GetKeyLow());
            EXPECT_EQ(rx->GetKeyHigh(), ry->GetKeyHigh());
            EXPECT_EQ(rx->GetKeyGroup(), ry->GetKeyGroup());
            for (int s = 0; s < kDimensionSlots; ++s) {
                EXPECT_EQ(Raw(rx->GetDimension(s)), Raw(ry->GetDimension(s))) << "slot " << s;
                EXPECT_EQ(rx->GetDimensionName(s), ry->GetDimensionName(s));
                EXPECT_EQ(rx->GetSlotOrder(s), ry->GetSlotOrder(s));
                // A name that is missing in b counts as an empty string, so an empty name in a
                // matches either form.
                for (int z = 0; z < rx->GetZoneNameCount(s); ++z)
                    EXPECT_STREQ(rx->GetZoneName(s, z), ry->GetZoneName(s, z) ? ry->GetZoneName(s, z) : "");
            }
            ASSERT_EQ(rx->GetDimRegionCount(), ry->GetDimRegionCount());
            for (int d = 0; d < rx->GetDimRegionCount(); ++d) {
                EXPECT_EQ(rx->GetWaveIndex(d), ry->GetWaveIndex(d));
                DimRegionParams qx, qy;
                rx->GetDimRegion(d)->PackParams(qx);
                ry->GetDimRegion(d)->PackParams(qy);
                EXPECT_EQ(Raw(qx), Raw(qy)) << "region " << r << " dimension region " << d;
                EXPECT_EQ(Raw(rx->GetDimRegion(d)->MakeWaveSample(false)),
                          Raw(ry->GetDimRegion(d)->MakeWaveSample(false)));
            }
        }
    }

    ASSERT_EQ(a.GetWaveCount(), b.GetWaveCount());
    for (int w = 0; w < a.GetWaveCount(); ++w) {
        CInstrWave* x = a.GetWave(w);
        CInstrWave* y = b.GetWave(w);
        EXPECT_EQ(x->GetName(), y->GetName());
        EXPECT_EQ(Raw(x->GetFormat()), Raw(y->GetFormat()));
        // A negative unity note in a stands for a note that was not set, and the model read back
        // must then hold 60. The other side gets no such treatment.
        EXPECT_EQ(x->GetUnityNote() < 0 ? 60 : x->GetUnityNote(), y->GetUnityNote());
        EXPECT_EQ(x->GetFineTune(), y->GetFineTune());
        EXPECT_EQ(x->GetGroup(), y->GetGroup());
        // Both loop lists must be empty or both filled, which makes the [0] below valid on each
        // side. Later loops are not compared.
        ASSERT_EQ(x->GetLoops().empty(), y->GetLoops().empty());
        if (!x->GetLoops().empty()) {
            EXPECT_EQ(Raw(x->GetLoops()[0]), Raw(y->GetLoops()[0]));
        }
        EXPECT_EQ(x->IsCrcValid(), y->IsCrcValid());
        EXPECT_EQ(x->GetCrc(), y->GetCrc());
        // Loading from a matters as much as from b: after a save the written model has to find its
        // samples in the new file.
        const std::vector<uint8_t>* dx = x->LoadData();
        const std::vector<uint8_t>* dy = y->LoadData();
        ASSERT_TRUE(dx && dy);
        EXPECT_EQ(*dx, *dy);
    }
}

// Fixture for the saving tests. BuildModel reports problems through ASSERT macros, which return
// from BuildModel itself and not from the test that called it, so a test goes on with a half-built
// model after such a failure.
class WriterTest : public CFormulaProviderTest
{
protected:
    // A model made in code: a mono 16-bit looped wave and a stereo 24-bit wave from .wav
    // files, one instrument with a two-zone velocity region and a plain region, changed
    // parameters and an effect record.
    void BuildModel(CInstrFile& model)
    {
        tTestWave mono;
        std::vector<int16_t> ramp;
        // The ramp runs from -16000 to 2999 * 11 - 16000 = 16989, so each value fits 16 bits and
        // differs from its neighbours; shifted or lost samples show up in the comparison.
        for (int i = 0; i < 3000; ++i)
            ramp.push_back(int16_t(i * 11 - 16000));
        mono.data = Pcm16(ramp);
        mono.withSmpl = true;
        mono.unityNote = 57;
        // In a smpl chunk the full 32-bit range of the pitch fraction is one semitone, so
        // 0x20000000 is an eighth of it, 12.5 cents.
        mono.pitchFraction = 0x20000000;
        // With both ends included, 200 to 2799 is 2799 - 200 + 1 = 2600 frames, the same 200 and
        // 2600 given to SetLoop further down.
        mono.loops = {{200, 2799}};
        tTestWave stereo;
        stereo.channels = 2;
        stereo.bitsPerSample = 24;
        // Samples alternate left and right. The left channel goes from -700000 to 799000 and the
        // right one from 0 to -1349100, beyond 16 bits but within 24, so cutting off the third
        // byte would be noticed.
        std::vector<int32_t> frames;
        for (int i = 0; i < 1500; ++i) {
            frames.push_back(i * 1000 - 700000);
            frames.push_back(-i * 900);
        }
        stereo.data = Pcm24(frames);
        std::string monoPath = Put("mono.wav", BuildWaveFile(mono));
        std::string stereoPath = Put("stereo.wav", BuildWaveFile(stereo));

        model.AddSampleGroup("Strings");
        // The order decides the wave indexes used by the regions below: 0 is the mono wave, 1 the
        // stereo one.
        for (const std::string& path : {monoPath, stereoPath}) {
            CInstrWave* wave = new CInstrWave();
            ASSERT_EQ(1, wave->ImportWavFile(path.c_str(), false, false));
            model.AddWave(wave);
        }
        model.SetInfo(kInfoSlotName, "Written Set");
        model.SetInfo(3, std::string(1024, 'c')); // a text of the full width

        CInstrument* ins = new CInstrument();
        ins->SetName("Test Strings");
        ins->SetBankProgram(2, 9);
        ins->SetPitchBendRange(12);
        ins->SetKeyRange(24, 30);
        ins->SetInitialController(1, tInitialController{11, 90, true, true});
        CInstrRegion* split = new CInstrRegion();
        split->SetKeyRange(0, 63);
        // Has to come before the zone names, wave indexes and limits, which address the two zones
        // this call creates.
        ASSERT_TRUE(split->SetDimension(0, kDimVelocity, 1, 0, 2));
        split->SetDimensionName(0, "Velocity");
        split->SetZoneName(0, 0, "soft");
        split->SetZoneName(0, 1, "loud");
        split->SetWaveIndex(0, 0);
        split->SetWaveIndex(1, 1);
        // Limits 70 and 127 split the velocities: the first zone ends at 70 and the second takes
        // 71 to 127.
        split->SetUpperLimit(0, 0, 70);
        split->SetUpperLimit(1, 0, 127);
        CDimRegion* dr = split->GetDimRegion(0);
        dr->params.eg1Attack = 0.25;
        dr->params.panByte = EncodePan(-20);
        dr->params.cutoff = 90;
        dr->params.filterEnabled = true;
        dr->unityNote = 57;
        dr->fineTune = -12;
        dr->attenuation = 3.5;
        // The four bytes all differ, so a change of byte order on the way through the file cannot
        // go unnoticed.
        dr->SetCrossfadeWord(0x40302010);
        dr->SetLoop(200, 2600, 0);
        CInstrRegion* plain = new CInstrRegion();
        plain->SetKeyRange(64, 127);
        plain->SetKeyGroup(3);
        // This region has no dimension to create dimension regions for it, so the single one is
        // made by hand before a wave is assigned to it.
        plain->SetDimRegionCount(1);
        plain->SetWaveIndex(0, 1);
        ins->InsertRegion(split);
        ins->InsertRegion(plain);
        ASSERT_EQ(1, model.AddInstrument(ins, false));
        // Zeroed first, so the fields not set here, value180 among them, have a known value when
        // the record is merged.
        InstrEffectEntry record = {};
        for (int i = 0; i < 16; ++i)
            record.effectId[i] = uint8_t(0x30 + i);
        record.value104 = 5;
        strcpy(record.name, "Hall");
        ASSERT_EQ(0, model.MergeEffectRecord(0, &record));
    }
};
}

TEST_F(WriterTest, NewModelWrittenAndReadBackIsTheSameModel)
{
    // The model has never been in a file, so this covers a full save with the samples taken from
    // the imported .wav files.
    CInstrFile model;
    BuildModel(model);
    std::string path = dir.File("new.vxa");
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(path, model.GetPath());
    EXPECT_FALSE(model.IsModified());
    // The waves now live in the written file.
    for (int w = 0; w < model.GetWaveCount(); ++w) {
        EXPECT_EQ(path, model.GetWave(w)->GetFilePath());
        EXPECT_TRUE(model.GetWave(w)->GetSourcePath().empty());
    }

    CInstrFile back;
    ASSERT_EQ(1, back.Read(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_TRUE(back.IsLayoutV3Regular());
    EXPECT_FALSE(back.IsModified());
    EXPECT_EQ(std::string(1024, 'c'), back.GetInfo(3));
    // BuildModel sets neither of these two texts, so they are supplied on the way to the file. The
    // comparison below then requires the saved model to hold them as well.
    EXPECT_STREQ("VexaStudio Instrument Editor 3.0", back.GetInfo(kInfoSlotSoftware));
    EXPECT_STREQ("Qorvane Instrument Writer", back.GetInfo(kInfoSlotArtist));
    // The record was merged with value180 at 0, yet 99 comes back from the file. The comparison of
    // the effect tables below means that the saved model must hold 99 too.
    EXPECT_EQ(99u, back.GetInstrument(0)->GetEffectTable()->entries[0].value180);
    ExpectSameModel(model, back);

    // 'einf': the whole file, then the instrument, each 48 bytes and a 1-byte bitmap.
    Bytes bytes = ReadFileBytes(path);
    size_t einf = FindId(bytes, "einf");
    ASSERT_NE(std::string::npos, einf);
    // The chunk ends the file: 8 bytes of header and 2 * (48 + 1) = 98 bytes of records reach
    // exactly to the last byte, and an even size needs no pad byte.
    EXPECT_EQ(bytes.size(), einf + 8 + 2 * 49);
    LoadReqRecord whole;
    memcpy(&whole, &bytes[einf + 8], sizeof(whole));
    EXPECT_EQ(49u, whole.recordSize);
    // The index -1 marks the record for the whole file, as opposed to one for a single instrument.
    EXPECT_EQ(-1, whole.instrumentIndex);
    // One mono and one stereo wave make 1 + 2 = 3 channels; the stereo wave counts once although
    // two dimension regions use it. The 3 dimension regions are the two velocity zones and the one
    // of the plain region.
    EXPECT_EQ(3u, whole.channels);
    EXPECT_EQ(3u, whole.dimRegions);
    EXPECT_EQ(0u, whole.bitmapSlot);
    // Bits 0 and 1 are set, as many as the model has waves, and one byte is enough for them.
    EXPECT_EQ(0x03, bytes[einf + 8 + 48]);
}

namespace {
// Runs the same round trip on both source layouts; the parameter is true for the V3 golden file
// and false for the V2 one.
class GoldenRewrite : public WriterTest, public ::testing::WithParamInterface<bool>
{};
}

TEST_P(GoldenRewrite, ReadWriteReadKeepsTheModel)
{
    bool v3 = GetParam();
    Bytes golden = v3 ? BuildGoldenInstrumentFile() : BuildGoldenInstrumentFileV2();
    std::string source = Put("golden.vxa", golden);
    CInstrFile model;
    ASSERT_EQ(1, model.Read(source.c_str(), nullptr, nullptr));
    std::string path = dir.File("copy.vxa");
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(golden, ReadFileBytes(source)); // the file read from is left alone

    CInstrFile back;
    ASSERT_EQ(1, back.Read(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // Holds for the V2 source as well: whichever layout was read, the file written is V3.
    EXPECT_TRUE(back.IsLayoutV3Regular());
    EXPECT_EQ(3, back.GetVersionMajor());
    ExpectSameModel(model, back);
    // A save elsewhere gives the instruments new ids.
    EXPECT_NE(0, memcmp(golden::kInstrumentGuid, back.GetInstrument(0)->GetGuid(), 16));

    // A V2 source comes out in the other layout, so its bytes cannot be compared with what was
    // written.
    if (v3) {
        // Byte for byte the hand-built file, but for the instrument's id.
        Bytes written = ReadFileBytes(path);
        ASSERT_EQ(golden.size(), written.size());
        // The second "dlid" in the file is the instrument's, and adding 8 skips its id and size to
        // reach the 16 bytes of the value. The offset must be the same in both files before those
        // bytes are zeroed in each; otherwise the masking would hide a real difference.
        size_t id = FindId(golden, "dlid", 1) + 8;
        ASSERT_EQ(id, FindId(written, "dlid", 1) + 8);
        std::fill(written.begin() + std::ptrdiff_t(id), written.begin() + std::ptrdiff_t(id + 16), 0);
        Bytes masked = golden;
        std::fill(masked.begin() + std::ptrdiff_t(id), masked.begin() + std::ptrdiff_t(id + 16), 0);
        EXPECT_EQ(masked, written);
    }
}

// The lambda gives the cases readable names, for example
// Formats/GoldenRewrite.ReadWriteReadKeepsTheModel/V3.
INSTANTIATE_TEST_SUITE_P(Formats, GoldenRewrite, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "V3" : "V2"; });

TEST_F(WriterTest, QuickSaveRewritesProgramDataAndLeavesTheWavePool)
{
    // One model is saved three times to the path it was read from, and each step builds on the
    // file and state left by the one before.
    Bytes golden = BuildGoldenInstrumentFile();
    std::string path = Put("golden.vxa", golden);
    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));

    // Unchanged: the same bytes come out.
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(golden, ReadFileBytes(path));

    // A parameter changed: same size, same wave pool at the same place.
    model.GetInstrument(0)->GetRegion(0)->GetDimRegion(0)->params.panByte = EncodePan(30);
    // The pan was assigned straight to the params field, with no call that could mark the model as
    // changed, so the save has to pick it up from the current values.
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    Bytes quick = ReadFileBytes(path);
    EXPECT_EQ(golden.size(), quick.size());
    EXPECT_EQ(FindId(golden, "wvpl"), FindId(quick, "wvpl"));
    EXPECT_EQ(WavePoolBytes(golden), WavePoolBytes(quick));
    CInstrFile back;
    ASSERT_EQ(1, back.Read(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(30, back.GetInstrument(0)->GetRegion(0)->GetDimRegion(0)->GetParam(kParamPan));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

    // Program data that grew does not fit before the wave pool: never written over it,
    // the file is saved whole instead.
    CInstrRegion* stereo = model.GetInstrument(0)->GetRegion(1);
    // A second dimension of two zones doubles the region's dimension regions from 2 to 4. Indexes
    // 2 and 3 are the new ones and need a wave before the save.
    ASSERT_TRUE(stereo->SetDimension(1, kDimLayer, 1, 1, 2));
    stereo->SetWaveIndex(2, 1);
    stereo->SetWaveIndex(3, 1);
    stereo->RecomputeSplits();
    // Shows that nothing has asked for a full save in advance: Write itself has to find out that
    // the program data no longer fits.
    ASSERT_FALSE(model.IsFullSaveRequired());
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    Bytes grown = ReadFileBytes(path);
    EXPECT_GT(grown.size(), golden.size());
    // Only the pool's size is checked here; the samples and wave settings inside it are compared
    // by ExpectSameModel below.
    EXPECT_EQ(WavePoolBytes(golden).size(), WavePoolBytes(grown).size());
    CInstrFile again;
    ASSERT_EQ(1, again.Read(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(4, again.GetInstrument(0)->GetRegion(1)->GetDimRegionCount());
    ExpectSameModel(model, again);
}

TEST_F(WriterTest, FailedSavesLeaveTheFileAsItWas)
{
    struct
    {
        // Also used in the file names, so each case works on files of its own and the text may
        // hold only characters that Windows allows there.
        const char* name;
        bool samePath; // quick save in place, else a full save over another file
        bool readOnly;
        bool failingSeam;
        bool noProvider;
        const char* message;
    } cases[] = {
        {"quick save, query fails", true, false, true, false, "Unable to compute the loading requirements"},
        {"full save, query fails", false, false, true, false, "Unable to compute the loading requirements"},
        {"no provider", false, false, false, true, "LXFile object not found for loading requirements"},
        {"read-only target", false, true, false, false, "for output."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases expect the same message, so a box left from the first would let the second
        // pass without showing one.
        CMessageBoxRecorder::Reset();
        Bytes golden = BuildGoldenInstrumentFile();
        std::string path = Put(std::string(c.name) + ".vxa", golden);
        std::string target = path;
        Bytes other = golden;
        other[other.size() - 1] ^= 0x55; // a different file to be saved over
        if (!c.samePath)
            target = Put(std::string(c.name) + " other.vxa", other);
        CInstrFile model;
        ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
        // Makes the model differ from the file. Saving an unchanged model in place gives the same
        // bytes, and the comparison after the failed save would then prove nothing.
        model.GetInstrument(0)->SetName("Renamed");
        int calls = 0;
        if (c.failingSeam)
            SetLoadRequirementsProvider(FailingLoadRequirements, &calls);
        if (c.noProvider)
            SetLoadRequirementsProvider(nullptr, nullptr);
        if (c.readOnly)
            SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);

        EXPECT_EQ(0, model.Write(target.c_str(), nullptr, nullptr));
        EXPECT_TRUE(HasBox(c.message));
        // For a full save the expected bytes are those of the other file that stood at the target,
        // not of the file the model came from.
        EXPECT_EQ(c.samePath ? golden : other, ReadFileBytes(target));
        EXPECT_EQ(path, model.GetPath());
        // The model still reads its waves from where they are.
        for (int w = 0; w < model.GetWaveCount(); ++w)
            EXPECT_NE(nullptr, model.GetWave(w)->LoadData());
        // The provider is global and a read-only file cannot be deleted, so both are put back for
        // the next case. The checks since they were changed are EXPECT, which continue after a
        // failure, so these lines are still reached.
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
    }
}

TEST_F(WriterTest, ExtensionFilesAreWrittenUnderTheNewName)
{
    // The golden file with one extension file holding a third wave.
    const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CInstrFile model;
    {
        // The inner scope destroys this model once the file set is written, so what follows
        // depends on the files alone.
        CInstrFile golden;
        std::string source = Put("golden.vxa", BuildGoldenInstrumentFile());
        ASSERT_EQ(1, golden.Read(source.c_str(), nullptr, nullptr));
        tExtensionFileEntry entry = {};
        strcpy(entry.name, "first.vx01");
        memcpy(entry.guid, guid, 16);
        golden.SetExtensionFiles({entry});
        CInstrWave* extra = new CInstrWave();
        tTestWave w;
        w.data = Pcm16(std::vector<int16_t>(500, 1234));
        ASSERT_EQ(1, extra->ImportWavFile(Put("extra.wav", BuildWaveFile(w)).c_str(), false, false));
        golden.AddWave(extra);
        // Planning keeps a wave in the file it names; put the new one in file 1.
        extra->SetFileIndex(1);
        // The target's base name matches the entry set above, which is why the extension file
        // keeps the name first.vx01 on the first save.
        ASSERT_EQ(1, golden.Write(dir.File("first.vxa").c_str(), nullptr, nullptr));
    }
    ASSERT_EQ(1, model.Read(dir.File("first.vxa").c_str(), nullptr, nullptr));
    ASSERT_EQ(1, model.GetExtensionFileCount());
    EXPECT_STREQ("first.vx01", model.GetExtensionFile(0)->name);
    ASSERT_EQ(3, model.GetWaveCount());
    EXPECT_EQ(1, model.GetWave(2)->GetFileIndex());

    CMessageBoxRecorder::Reset();
    std::string second = dir.File("second.vxa");
    ASSERT_EQ(1, model.Write(second.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // Extension names follow the main file's new name, and the next check shows that the identity
    // is replaced too, so the two sets cannot be taken for each other.
    EXPECT_STREQ("second.vx01", model.GetExtensionFile(0)->name);
    EXPECT_NE(0, memcmp(guid, model.GetExtensionFile(0)->guid, 16));
    CInstrFile back;
    ASSERT_EQ(1, back.Read(second.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(dir.File("second.vx01"), back.GetWave(2)->GetFilePath());
    ExpectSameModel(model, back);

    // An extension file that cannot be written fails the whole save: here the data of
    // its wave is gone, and nothing of the new file set appears.
    ASSERT_TRUE(DeleteFileA(dir.File("second.vx01").c_str()));
    CMessageBoxRecorder::Reset();
    EXPECT_EQ(0, back.Write(dir.File("third.vxa").c_str(), nullptr, nullptr));
    EXPECT_TRUE(HasBox("Error opening original copy of"));
    // INVALID_FILE_ATTRIBUTES is the answer for a file that does not exist: neither the main file
    // nor the extension file may be left behind, though the lost wave belongs to the extension
    // file alone.
    EXPECT_FALSE(GetFileAttributesA(dir.File("third.vxa").c_str()) != INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(GetFileAttributesA(dir.File("third.vx01").c_str()) != INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(second, back.GetPath());
}

namespace {
// The LIST 'wave' at `at` of a file, header and pad included.
Bytes ListAt(const Bytes& file, size_t at)
{
    uint32_t size = U32At(file, at + 4);
    // RIFF pads a chunk of odd size with one byte that the size field does not count: a size of 7
    // gives 8 + 7 + 1 = 16 bytes.
    return Bytes(file.begin() + std::ptrdiff_t(at),
                 file.begin() + std::ptrdiff_t(at + 8 + size + (size & 1)));
}

// The file without the bytes [at, at + length).
Bytes Without(Bytes file, size_t at, size_t length)
{
    // The vector was passed by value, so the caller's bytes stay as they are and can be compared
    // again.
    file.erase(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + length));
    return file;
}
} // namespace

// A quick save of changed waves: each is rewritten where it is, in the main file and in
// its extension file, which keeps its name, its identity and the bytes of every other
// wave; the files read back as the model; a failure puts every byte back.
TEST_F(WriterTest, ChangedWavesAreRewrittenInPlaceInEveryFile)
{
    const std::string path = dir.File("inplace.vxa");
    const std::string extension = dir.File("inplace.vx01");
    {
        CInstrFile golden;
        ASSERT_EQ(1, golden.Read(Put("golden.vxa", BuildGoldenInstrumentFile()).c_str(), nullptr, nullptr));
        tExtensionFileEntry entry = {};
        strcpy(entry.name, "inplace.vx01");
        golden.SetExtensionFiles({entry});
        CInstrWave* extra = new CInstrWave();
        tTestWave w;
        w.data = Pcm16(std::vector<int16_t>(700, -2345));
        w.withSmpl = true;
        ASSERT_EQ(1, extra->ImportWavFile(Put("extra.wav", BuildWaveFile(w)).c_str(), false, false));
        golden.AddWave(extra);
        extra->SetFileIndex(1);
        ASSERT_EQ(1, golden.Write(path.c_str(), nullptr, nullptr));
    }
    // Taken once for both failure cases and the successful save after them; each of these needs
    // the files to be exactly as they were here.
    const Bytes mainBefore = ReadFileBytes(path), extensionBefore = ReadFileBytes(extension);

    struct
    {
        const char* name;
        bool failingQuery;
        bool readOnlyExtension;
        const char* message;
    } failures[] = {
        {"the loading requirements fail", true, false, "Unable to compute the loading requirements"},
        {"the extension file is read-only", false, true, "inplace.vx01 for output."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        CMessageBoxRecorder::Reset();
        CInstrFile model;
        ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
        // Wave 0 is in the main file and wave 2 in the extension file, so a failure has to leave
        // both files restored.
        model.GetWave(0)->SetTuning(62, 17);
        model.GetWave(2)->SetTuning(50, 8);
        int calls = 0;
        if (f.failingQuery)
            SetLoadRequirementsProvider(FailingLoadRequirements, &calls);
        if (f.readOnlyExtension)
            SetFileAttributesA(extension.c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(0, model.Write(path.c_str(), nullptr, nullptr));
        // Undone before the checks, so that the cases that follow find a writable file and a
        // working provider whatever the checks say.
        SetFileAttributesA(extension.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
        EXPECT_TRUE(HasBox(f.message));
        EXPECT_EQ(mainBefore, ReadFileBytes(path));
        EXPECT_EQ(extensionBefore, ReadFileBytes(extension));
        // The waves still read from where they are, and still count as changed.
        for (int w = 0; w < model.GetWaveCount(); ++w)
            EXPECT_NE(nullptr, model.GetWave(w)->LoadData());
        // The changes have not reached the disk, so the waves must keep their mark for a later
        // save to write them.
        EXPECT_TRUE(model.GetWave(0)->IsModified());
        EXPECT_TRUE(model.GetWave(2)->IsModified());
    }

    CMessageBoxRecorder::Reset();
    CInstrFile model;
    ASSERT_EQ(1, model.Read(path.c_str(), nullptr, nullptr));
    // Copies of the samples from before the save; at the end they show that rewriting a wave's
    // tuning left its sound data alone.
    const std::vector<std::vector<uint8_t>> data = {
        *model.GetWave(0)->LoadData(), *model.GetWave(1)->LoadData(), *model.GetWave(2)->LoadData()};
    uint8_t identity[16];
    memcpy(identity, model.GetExtensionFile(0)->guid, 16);
    // Noted before the save, because these offsets are applied to the file contents from before
    // and after it alike.
    const size_t list0 = model.GetWave(0)->GetListPos(), list1 = model.GetWave(1)->GetListPos(),
                 list2 = model.GetWave(2)->GetListPos();
    model.GetWave(0)->SetTuning(62, 17);
    model.GetWave(2)->SetTuning(50, 8);
    ASSERT_EQ(1, model.Write(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_FALSE(model.GetWave(0)->IsModified());
    EXPECT_EQ(path, model.GetPath());

    const Bytes mainAfter = ReadFileBytes(path), extensionAfter = ReadFileBytes(extension);
    // Equal sizes are required first: the comparisons below cut both versions at the same offsets.
    ASSERT_EQ(mainBefore.size(), mainAfter.size());
    ASSERT_EQ(extensionBefore.size(), extensionAfter.size());
    // Every wave where it was; the unchanged one and the extension file's head as they
    // were, the changed ones different.
    EXPECT_EQ(list0, model.GetWave(0)->GetListPos());
    EXPECT_EQ(list2, model.GetWave(2)->GetListPos());
    EXPECT_EQ(ListAt(mainBefore, list1), ListAt(mainAfter, list1));
    EXPECT_NE(ListAt(mainBefore, list0), ListAt(mainAfter, list0));
    // The same range is cut from both versions, so equality of the rest means that nothing in the
    // extension file changed outside wave 2.
    const size_t length2 = ListAt(extensionBefore, list2).size();
    EXPECT_NE(ListAt(extensionBefore, list2), ListAt(extensionAfter, list2));
    EXPECT_EQ(Without(extensionBefore, list2, length2), Without(extensionAfter, list2, length2));
    EXPECT_EQ(0, memcmp(identity, model.GetExtensionFile(0)->guid, 16));
    // The first "dlid" in the extension file holds its own identity, which must agree with the
    // entry kept in the model.
    EXPECT_EQ(0, memcmp(identity, &extensionAfter[FindId(extensionAfter, "dlid") + 8], 16));

    CInstrFile back;
    ASSERT_EQ(1, back.Read(path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    ExpectSameModel(model, back);
    EXPECT_EQ(62, back.GetWave(0)->GetUnityNote());
    EXPECT_EQ(17, back.GetWave(0)->GetFineTuneCents());
    EXPECT_EQ(50, back.GetWave(2)->GetUnityNote());
    EXPECT_EQ(8, back.GetWave(2)->GetFineTuneCents());
    EXPECT_EQ(0, memcmp(identity, back.GetExtensionFile(0)->guid, 16));
    for (int w = 0; w < 3; ++w)
        EXPECT_EQ(data[size_t(w)], *back.GetWave(w)->LoadData()) << "wave " << w;

    // A wave whose place in the file is not the one the model knows is never written
    // over: the file is saved whole.
    Bytes odd = mainAfter;
    // Offset 8 of a list is its type. With "wave" turned into "wavx", the file no longer has a
    // wave list where the model expects wave 1.
    memcpy(&odd[list1 + 8], "wavx", 4);
    ASSERT_TRUE(WriteBytesToFile(path, odd));
    back.GetWave(1)->SetTuning(40, 0);
    ASSERT_EQ(1, back.Write(path.c_str(), nullptr, nullptr));
    // The type is "wave" again at the same offset, and the extension file has a new identity. An
    // in-place save keeps that identity, as shown above, so this one was a full save.
    EXPECT_EQ(0, memcmp(&ReadFileBytes(path)[list1 + 8], "wave", 4));
    EXPECT_NE(0, memcmp(identity, back.GetExtensionFile(0)->guid, 16));
    CInstrFile again;
    ASSERT_EQ(1, again.Read(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(40, again.GetWave(1)->GetUnityNote());
    ExpectSameModel(back, again);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(WriterTest, PlanningSpreadsWavesOverExtensionFiles)
{
    CInstrFile model;
    for (int i = 0; i < 3; ++i) {
        CInstrWave* wave = new CInstrWave();
        wave->SetName("Big " + std::to_string(i));
        // Only the size is set, with no samples behind it, which is enough for planning. Two of
        // these waves, 2,000,000,000 bytes, share the main file; the third would bring it to
        // 3,000,000,000 and moves to the first extension file.
        wave->SetDataSize(1000000000);
        model.AddWave(wave);
    }
    std::string target = dir.File("big.vxa");
    EXPECT_EQ(1, model.PlanExtensionFiles(target.c_str()));
    EXPECT_EQ(0, model.GetWave(0)->GetTargetFileIndex());
    EXPECT_EQ(0, model.GetWave(1)->GetTargetFileIndex());
    EXPECT_EQ(1, model.GetWave(2)->GetTargetFileIndex());
    ASSERT_EQ(1, model.GetExtensionFileCount());
    EXPECT_STREQ("big.vx01", model.GetExtensionFile(0)->name);
    EXPECT_TRUE(HasBox("The following extension files will be added: \n\nbig.vx01\n"));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), model.PoolMap());

    // The third wave gone: fewer files, with a note.
    CMessageBoxRecorder::Reset();
    // Makes the planned files the current ones, so that the next planning finds wave 2 in
    // extension file 1 and has something to drop.
    for (int i = 0; i < 3; ++i)
        model.GetWave(i)->SetFileIndex(model.GetWave(i)->GetTargetFileIndex());
    model.GetWave(2)->SetNoData(true);
    EXPECT_EQ(1, model.PlanExtensionFiles(target.c_str()));
    EXPECT_EQ(0, model.GetExtensionFileCount());
    EXPECT_TRUE(HasBox("The following extension files will no longer be used: \n\nbig.vx01\n"));
    // A wave without data keeps its entry in the pool map, marked kNoWave, so the indexes of the
    // other waves do not shift.
    EXPECT_EQ(kNoWave, model.PoolMap()[2]);

    // 99 extension files full: the rest goes to the last one, with one message.
    CInstrFile crowded;
    // At this size each file takes one wave: wave 0 goes to the main file and waves 1 to 99 to the
    // extension files. Waves 100 and 101 are left over and join wave 99 in the last one.
    for (int i = 0; i < 102; ++i) {
        CInstrWave* wave = new CInstrWave();
        wave->SetName("Huge " + std::to_string(i));
        wave->SetDataSize(2000000000);
        crowded.AddWave(wave);
    }
    CMessageBoxRecorder::Reset();
    EXPECT_EQ(1, crowded.PlanExtensionFiles(target.c_str()));
    EXPECT_EQ(99, crowded.GetExtensionFileCount());
    EXPECT_STREQ("big.vx99", crowded.GetExtensionFile(98)->name);
    EXPECT_EQ(99, crowded.GetWave(99)->GetTargetFileIndex());
    EXPECT_EQ(99, crowded.GetWave(101)->GetTargetFileIndex());
    ASSERT_EQ(2u, CMessageBoxRecorder::Boxes().size()); // the added files, then the overflow
    // The overflow message has to be the first of the two boxes recorded.
    EXPECT_EQ("Too many extension files.  The last extension file may be larger than requested.",
              CMessageBoxRecorder::Boxes()[0].text);

    // A name too long for the 128-byte field cannot be planned.
    model.GetWave(2)->SetNoData(false);
    // Wave 2 has data again, so an extension file and a name for it are needed. 125 letters and
    // ".vx01" make 130 characters, more than the 127 that fit beside the terminating zero.
    std::string longName = dir.File(std::string(125, 'n') + ".vxa");
    EXPECT_EQ(-1, model.PlanExtensionFiles(longName.c_str()));
}

} // namespace instr_file_writer_tests
