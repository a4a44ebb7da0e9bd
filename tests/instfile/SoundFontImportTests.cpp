// SoundFont 2 banks imported into the instrument-file model: tiny banks made by the test
// bank builder, the generator table, the messages, damaged banks, and the General MIDI
// bank of the build machine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instfile/DimRegion.h"
#include "instfile/InstrFile.h"
#include "instfile/InstrRegion.h"
#include "instfile/InstrWave.h"
#include "instfile/Instrument.h"
#include "instfile/SoundFontFormat.h"
#include "instfile/TempFiles.h"
#include "tests/instfile/LoadReqByFormula.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/SoundFontBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace {
typedef std::vector<uint8_t> Bytes;

// Makes one sine wave of 16-bit points with `period` points to a cycle. Rounding to the nearest
// integer at a peak of 12000 stays well inside the int16_t range, so the cast cannot overflow.
std::vector<int16_t> Sine(size_t count, double period)
{
    std::vector<int16_t> points(count);
    for (size_t i = 0; i < count; ++i)
        points[i] = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * double(i) / period)));
    return points;
}

// The loop covers points 100 up to 900 with the end left out, so the tests expect a length of 800.
// With 100 points to a cycle that is eight whole cycles, and the seam of the loop joins without a
// step.
tSfTestSample LoopedSine(const char* name)
{
    tSfTestSample s;
    s.name = name;
    s.points = Sine(1000, 100.0);
    s.loopStart = 100;
    s.loopEnd = 900;
    return s;
}

// One sample, one instrument zone (the given generators, then the sample) and one
// preset zone (the given generators, then the instrument).
Bytes OneZoneBank(const tSfTestZone& presetGens, const tSfTestZone& instrumentGens,
                  const tSfTestSample& sample = LoopedSine("Sine"))
{
    CSoundFontBuilder b;
    b.AddSample(sample);
    // The zones are copied because the linking generator has to be appended. SoundFont wants the
    // sample generator last in an instrument zone and the instrument generator last in a preset
    // zone, so callers pass the other generators alone, with any key range first.
    tSfTestZone izone = instrumentGens;
    izone.push_back({kSfSampleId, 0});
    b.AddInstrument({"Inst", {izone}});
    tSfTestZone pzone = presetGens;
    pzone.push_back({kSfInstrument, 0});
    tSfTestHeader preset{"Preset", {pzone}};
    // Program 5 of bank 0 is what the import and the read-back tests look for; a number other than
    // 0 shows that the program is really carried over.
    preset.preset = 5;
    preset.bank = 0;
    b.AddPreset(preset);
    return b.Build();
}

// Changes the size of a chunk of the bank to `newSize` (cutting its data or adding zero
// bytes) and every size around it.
void ResizeChunk(Bytes& bank, const char* id, uint32_t newSize)
{
    // The offset found is that of the chunk's data, with its size field in the four bytes before
    // it; 0 means there is no such chunk. The ASSERTs leave this helper alone, so after a failure
    // the calling test goes on with an unchanged or half-changed bank.
    const size_t data = SfChunkData(bank, id);
    ASSERT_NE(0u, data);
    const uint32_t old = Dword(bank, data - 4);
    // An odd size would need a pad byte that is not counted in the size, and the lists around the
    // chunk would then grow by another amount than `delta`.
    ASSERT_EQ(0u, (old | newSize) & 1) << "only even sizes keep the padding as it is";
    if (newSize < old)
        bank.erase(bank.begin() + std::ptrdiff_t(data + newSize), bank.begin() + std::ptrdiff_t(data + old));
    else
        bank.insert(bank.begin() + std::ptrdiff_t(data + old), newSize - old, 0);
    PutDword(bank, data - 4, newSize);
    // Signed, because a chunk may shrink: cutting 10 bytes to 4 gives -6, which is added to the
    // sizes of the enclosing lists.
    const int32_t delta = int32_t(newSize) - int32_t(old);
    // Works only for a chunk inside the pdta list. The list's header comes before the chunk, so
    // the insertion or cut has not moved it. The dword at offset 4 is the size of the outer RIFF
    // chunk.
    const size_t pdta = SfChunkData(bank, "pdta");
    ASSERT_NE(0u, pdta);
    PutDword(bank, pdta - 4, uint32_t(int32_t(Dword(bank, pdta - 4)) + delta));
    PutDword(bank, 4, uint32_t(int32_t(Dword(bank, 4)) + delta));
}

// Most tests here follow one path: build a bank in memory, perhaps damage its bytes, import it
// through a file, then check both the model and the message boxes the import raised.
class SoundFontImport : public CFormulaProviderTest
{
protected:
    // Imports the bank from a file of the private folder; the answer of Read.
    int Import(CInstrFile& model, const Bytes& bank, const char* name = "bank.sf2")
    {
        // The result is 1 for an imported bank and 0 for a refused one. A 1 does not promise
        // instruments: a bank with a bad preset header size is reported and still gives 1 with an
        // empty model.
        return model.Read(Put(name, bank).c_str(), nullptr, nullptr);
    }
    // The only dimension region of the only region of the only instrument.
    static const CDimRegion* OnlyDimRegion(const CInstrFile& model)
    {
        // Null stands for a model of any other shape, so callers assert on the pointer before
        // using it. The number of dimension regions is not checked; the first one is returned, and
        // it belongs to the model, which must stay alive.
        if (model.GetInstrumentCount() != 1 || model.GetInstrument(0)->GetRegionCount() != 1)
            return nullptr;
        return model.GetInstrument(0)->GetRegion(0)->GetDimRegion(0);
    }
};

} // namespace

TEST_F(SoundFontImport, OneZoneBankBecomesAnInstrumentWithItsWaveInTheBank)
{
    tSfTestSample sample = LoopedSine("Sine");
    sample.rate = 22050;
    // Sample mode 1 is what turns the loop on. Without it the dimension region gets a loop length
    // of 0, whatever loop points the sample has.
    const Bytes bank = OneZoneBank({}, {{kSfKeyRange, SfRange(40, 80)}, {kSfSampleModes, 1}}, sample);
    CInstrFile model;
    ASSERT_EQ(1, Import(model, bank));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_TRUE(model.IsImportedSoundFont());
    // Nothing was edited after Read, yet the model must count as changed and as needing a full
    // save, because what was read is a bank and not a file of the model's own format.
    EXPECT_TRUE(model.IsModified());
    EXPECT_TRUE(model.IsFullSaveRequired());

    ASSERT_EQ(1, model.GetInstrumentCount());
    const CInstrument* instrument = model.GetInstrument(0);
    EXPECT_EQ("Preset", instrument->GetName());
    EXPECT_EQ(0u, instrument->GetBank());
    EXPECT_EQ(5u, instrument->GetProgram());
    ASSERT_EQ(1, instrument->GetRegionCount());
    const CInstrRegion* region = instrument->GetRegion(0);
    EXPECT_EQ(40, region->GetKeyLow());
    EXPECT_EQ(80, region->GetKeyHigh());
    EXPECT_EQ(0, region->GetWaveIndex(0));
    const CDimRegion* dr = region->GetDimRegion(0);
    // No zone sets a root key, so this is the sample's own pitch as the test bank builder fills it
    // in by default.
    EXPECT_EQ(60, dr->unityNote);
    EXPECT_EQ(100u, dr->loop.firstFrame);
    // SoundFont stores the end point of a loop and the model its length: 900 - 100 = 800.
    EXPECT_EQ(800u, dr->loop.length);

    ASSERT_EQ(1, model.GetWaveCount());
    ASSERT_EQ(1, model.GetSampleGroupCount());
    EXPECT_STREQ("Default Sample Group", model.GetSampleGroupName(0));
    CInstrWave* wave = model.GetWave(0);
    EXPECT_EQ("Sine", wave->GetName());
    EXPECT_EQ(1, wave->GetFormat().formatTag);
    EXPECT_EQ(1, wave->GetFormat().channels);
    EXPECT_EQ(22050u, wave->GetFormat().sampleRate);
    // 22050 frames x 1 channel x 2 bytes a point.
    EXPECT_EQ(44100u, wave->GetFormat().bytesPerSecond);
    EXPECT_EQ(16, wave->GetBitsPerSample());
    EXPECT_EQ(1000u, wave->GetFrameCount());
    ASSERT_EQ(1u, wave->GetLoops().size());
    EXPECT_EQ(100u, wave->GetLoops()[0].firstFrame);
    EXPECT_EQ(800u, wave->GetLoops()[0].length);
    EXPECT_TRUE(wave->IsCrcValid());
    // The data stay in the bank: every point of the sample, read from there.
    const std::vector<uint8_t>* data = wave->LoadData();
    ASSERT_NE(nullptr, data);
    // 1000 points of two bytes. This has to be an ASSERT, since the memcmp below reads 2000 bytes.
    ASSERT_EQ(2000u, data->size());
    EXPECT_EQ(0, memcmp(data->data(), sample.points.data(), 2000));
}

TEST_F(SoundFontImport, ChunkTableGoesToTheTemporaryFolderNeverBesideTheBank)
{
    // The dump is named after the bank's file, and the temporary folder is shared. The process id
    // in the name keeps test runs going on at the same time from touching each other's dump.
    const std::string stem = "SfDump" + std::to_string(GetCurrentProcessId());
    char temp[MAX_PATH];
    ASSERT_EQ(1, GetTempFolder(temp, sizeof(temp)));
    // The stem is appended directly, so the folder has to come back with its closing backslash.
    const std::string dump = std::string(temp) + stem + ".log";
    // A dump left by an earlier process with the same id would let the checks below pass without
    // this import having written anything.
    DeleteFileA(dump.c_str());
    // A file of the user's that happens to carry the dump's name stays as it is.
    const std::string beside = dir.File(stem + ".log");
    ASSERT_TRUE(WriteBytesToFile(beside, Bytes{'m', 'i', 'n', 'e'}));

    CInstrFile model;
    ASSERT_EQ(1, Import(model, OneZoneBank({}, {}), (stem + ".sf2").c_str()));
    EXPECT_EQ((Bytes{'m', 'i', 'n', 'e'}), ReadFileBytes(beside));
    const Bytes table = ReadFileBytes(dump);
    const std::string text(table.begin(), table.end());
    // The form type of the bank and the last chunk of its preset data are both looked for, so a
    // table that stops part of the way is noticed.
    EXPECT_NE(std::string::npos, text.find("sfbk"));
    EXPECT_NE(std::string::npos, text.find("shdr"));
    // Reached even when the text checks fail, because an EXPECT does not leave the test.
    DeleteFileA(dump.c_str());
}

TEST_F(SoundFontImport, ImportedModelSavesAndReadsBackWithTheSamePoints)
{
    const tSfTestSample sample = LoopedSine("Sine");
    CInstrFile model;
    // The loop and the pan are set so that the dimension region has values other than the defaults
    // to carry through the save.
    ASSERT_EQ(1, Import(model, OneZoneBank({}, {{kSfSampleModes, 1}, {kSfPan, -250}}, sample)));
    const std::string saved = dir.File("imported.vxa");
    ASSERT_EQ(1, model.Write(saved.c_str(), nullptr, nullptr));

    // A second model is used, so that the checks see what the file holds and not what the import
    // left in memory.
    CInstrFile back;
    ASSERT_EQ(1, back.Read(saved.c_str(), nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    ASSERT_EQ(1, back.GetInstrumentCount());
    EXPECT_EQ("Preset", back.GetInstrument(0)->GetName());
    EXPECT_EQ(5u, back.GetInstrument(0)->GetProgram());
    // The wheel bends by the channel's sensitivity, saved with the instrument.
    EXPECT_EQ(kSfBendRangeOfChannel, back.GetInstrument(0)->GetPitchBendRange());
    const CDimRegion* dr = OnlyDimRegion(back);
    ASSERT_NE(nullptr, dr);
    // SoundFont pan runs from -500 to 500 in tenths of a percent and the model's from -64 to 63:
    // -250 x 128 / 1000 = -32.
    EXPECT_EQ(-32, DecodePanByte(dr->params.panByte));
    EXPECT_EQ(100u, dr->loop.firstFrame);
    EXPECT_EQ(800u, dr->loop.length);
    ASSERT_EQ(1, back.GetWaveCount());
    const std::vector<uint8_t>* data = back.GetWave(0)->LoadData();
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(2000u, data->size());
    EXPECT_EQ(0, memcmp(data->data(), sample.points.data(), 2000));
}

// The generator table: one preset zone over one instrument zone, each case checking the
// dimension region or region the import made.
TEST_F(SoundFontImport, GeneratorsBecomeTheDimensionRegionsParameters)
{
    // One row of the table: the generators of the preset zone and of the instrument zone, and a
    // check that gets both the region and its first dimension region, because key range and key
    // group sit on the region and the other values on the dimension region.
    struct tCase
    {
        const char* what;
        tSfTestZone preset, instrument;
        std::function<void(const CInstrRegion&, const CDimRegion&)> check;
    };
    // Times are in timecents, 2^(n/1200) seconds: 1200 is 2 s and 6000 is 32 s. A long decay of
    // 32.001 s x 3.5 would be about 112 s, hence the stop at 60. Attenuation is divided by 15: 144
    // gives 9.6 dB, and 72 in the preset plus 72 in the instrument gives the same. Tuning adds up
    // in cents: -2 semitones are -200, and 5 + 7 makes 12, so -188.
    const tCase cases[] = {
        {"key ranges intersect",
         {{kSfKeyRange, SfRange(36, 60)}},
         {{kSfKeyRange, SfRange(48, 72)}},
         [](const CInstrRegion& r, const CDimRegion&) {
             // The higher of the two lows, 36 and 48, and the lower of the two highs, 60 and 72.
             EXPECT_EQ(48, r.GetKeyLow());
             EXPECT_EQ(60, r.GetKeyHigh());
         }},
        {"a preset range with high 0 leaves the instrument's",
         {{kSfKeyRange, SfRange(0, 0)}},
         {{kSfKeyRange, SfRange(48, 72)}},
         [](const CInstrRegion& r, const CDimRegion&) {
             // Taken literally, 0 to 0 would intersect with 48 to 72 to nothing and the region
             // would be lost. A high of 0 is therefore read as no limit.
             EXPECT_EQ(48, r.GetKeyLow());
             EXPECT_EQ(72, r.GetKeyHigh());
         }},
        {"attenuation 144 is 9.6 dB",
         {},
         {{kSfInitialAttenuation, 144}},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_NEAR(9.6, d.attenuation, 1e-9); }},
        {"preset attenuation adds",
         {{kSfInitialAttenuation, 72}},
         {{kSfInitialAttenuation, 72}},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_NEAR(9.6, d.attenuation, 1e-9); }},
        {"pan 250 is 32",
         {},
         {{kSfPan, 250}},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_EQ(32, DecodePanByte(d.params.panByte)); }},
        {"pan -500 is -64",
         {},
         {{kSfPan, -500}},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_EQ(-64, DecodePanByte(d.params.panByte)); }},
        {"sustain 144 dB fades in a second decay",
         {},
         {{kSfSustainVolEnv, 1440}, {kSfDecayVolEnv, 1200}}, // 2 s of decay
         [](const CInstrRegion&, const CDimRegion& d) {
             // A fade to silence is spread over both decay stages: the first drops quickly to the
             // sustain level of 25, the second runs on from there, so hold has to be off for the
             // second stage to play.
             EXPECT_FALSE(d.params.eg1Hold);
             EXPECT_DOUBLE_EQ(25.0, d.params.eg1Sustain);
             // Hold (none: 1 ms) and decay together, 2.001 s.
             EXPECT_NEAR(2.001 * 3.5, d.params.eg1Decay2, 1e-6);
             EXPECT_NEAR(2.001 * 0.16666625, d.params.eg1Decay1, 1e-6);
         }},
        {"a long decay's second stage stops at 60 s",
         {},
         {{kSfSustainVolEnv, 1440}, {kSfDecayVolEnv, 6000}},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_DOUBLE_EQ(60.0, d.params.eg1Decay2); }},
        {"a partial sustain shortens the decay",
         {},
         {{kSfSustainVolEnv, 60}, {kSfDecayVolEnv, 1200}},
         [](const CInstrRegion&, const CDimRegion& d) {
             // A sustain of 60, or 6 dB, counts as exactly one half. The tolerance of 1e-9
             // excludes the 50.1 % that a conversion by 10^(-6/20) would give.
             EXPECT_NEAR(50.0, d.params.eg1Sustain, 1e-9);
             EXPECT_NEAR(2.001 * 0.4, d.params.eg1Decay1, 1e-6);
         }},
        {"attack adds its delay; release is halved",
         {},
         {{kSfDelayVolEnv, 0}, {kSfAttackVolEnv, 1200}, {kSfReleaseVolEnv, 2400}},
         [](const CInstrRegion&, const CDimRegion& d) {
             // A delay of 0 timecents is 1 s, not none, and 1200 is 2 s; together 3 s.
             EXPECT_NEAR(3.0, d.params.eg1Attack, 1e-6);
             // 2400 timecents are 4 s, of which half is kept.
             EXPECT_NEAR(2.0, d.params.eg1Release, 1e-6);
         }},
        {"coarse and fine tune",
         {{kSfFineTune, 5}},
         {{kSfCoarseTune, -2}, {kSfFineTune, 7}},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_EQ(-200 + 12, d.fineTune); }},
        {"a low cutoff enables the low-pass filter",
         {},
         {{kSfInitialFilterFc, 9900}, {kSfInitialFilterQ, 120}},
         [](const CInstrRegion&, const CDimRegion& d) {
             // 8.176 Hz x 2^(9900/1200) = 2489 Hz: log2(0.2489) = -2.007 gives 128 - 64.
             EXPECT_TRUE(d.params.filterEnabled);
             // The filter type is checked as well as the switch, since type 0 has to be the
             // low-pass filter here.
             EXPECT_EQ(0, d.params.filterType);
             EXPECT_EQ(64, d.params.cutoff);
             EXPECT_EQ(63, d.params.resonance); // 12 dB of 24
         }},
        {"the default cutoff leaves the filter off",
         {},
         {},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_FALSE(d.params.filterEnabled); }},
        {"vibrato depth takes the modulation wheel too",
         {},
         {{kSfVibLfoToPitch, 30}, {kSfFreqVibLfo, 0}},
         [](const CInstrRegion&, const CDimRegion& d) {
             // The 30 cents of the generator are always present. The external 50 cents have no
             // generator in this zone: they are SoundFont's default modulator from the modulation
             // wheel to vibrato depth.
             EXPECT_EQ(30, d.params.lfo3InternalDepth);
             EXPECT_EQ(50, d.params.lfo3ExternalDepth);
             EXPECT_EQ(3, d.params.lfo3ControlSource);
             // Frequencies are in cents above 8.176 Hz, so a generator value of 0 is that
             // frequency and not a stopped LFO.
             EXPECT_NEAR(8.176, d.params.lfo3Frequency, 1e-3);
         }},
        {"pitch envelope",
         {},
         {{kSfModEnvToPitch, 300}, {kSfSustainModEnv, 500}, {kSfAttackModEnv, 0}},
         [](const CInstrRegion&, const CDimRegion& d) {
             // The part of the sweep that remains during sustain becomes a fixed detuning, and the
             // envelope's depth is its opposite; the two sum to 0. Changing one without the other
             // would shift the pitch of the held note.
             EXPECT_EQ(150, d.fineTune); // 300 cents x 50 % sustain
             EXPECT_EQ(-150, d.params.eg3Depth);
             EXPECT_NEAR(1.0, d.params.eg3Attack, 1e-6);
         }},
        {"sample start offset stops at 2000",
         {},
         {{kSfStartAddrsOffset, 2500}},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_EQ(2000u, d.params.sampleStart); }},
        {"exclusive class is the key group",
         {},
         {{kSfExclusiveClass, 3}},
         [](const CInstrRegion& r, const CDimRegion&) { EXPECT_EQ(3, r.GetKeyGroup()); }},
        {"loop offsets move the sample's loop",
         {},
         {{kSfSampleModes, 1}, {kSfStartloopAddrsOffset, 10}, {kSfEndloopAddrsOffset, -20}},
         [](const CInstrRegion&, const CDimRegion& d) {
             // 100 + 10 = 110 for the start and 900 - 20 = 880 for the end, which leaves 880 - 110
             // = 770 frames.
             EXPECT_EQ(110u, d.loop.firstFrame);
             EXPECT_EQ(770u, d.loop.length);
         }},
        {"inverted loop points leave no loop",
         {},
         {{kSfSampleModes, 1}, {kSfStartloopAddrsOffset, 900}},
         [](const CInstrRegion&, const CDimRegion& d) {
             // The start moves to 100 + 900 = 1000, past the end at 900. The unsigned length would
             // wrap round to a huge number if the subtraction were done, so the start and the
             // length both stay 0.
             EXPECT_EQ(0u, d.loop.firstFrame);
             EXPECT_EQ(0u, d.loop.length);
         }},
        {"no sample mode, no loop",
         {},
         {},
         [](const CInstrRegion&, const CDimRegion& d) { EXPECT_EQ(0u, d.loop.length); }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes recorded by the row before would otherwise be counted against this one.
        CMessageBoxRecorder::Reset();
        CInstrFile model;
        ASSERT_EQ(1, Import(model, OneZoneBank(c.preset, c.instrument)));
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
        const CDimRegion* dr = OnlyDimRegion(model);
        // An ASSERT in this loop ends the whole test, so the rows after a failing one are not run;
        // the trace names the row it happened in.
        ASSERT_NE(nullptr, dr);
        c.check(*model.GetInstrument(0)->GetRegion(0), *dr);
    }
}

TEST_F(SoundFontImport, RootKeyAndCorrectionComeFromTheSample)
{
    tSfTestSample sample = LoopedSine("Tuned");
    // Pitch and correction differ from the defaults and the correction is negative, so that a lost
    // value or a wrong sign shows.
    sample.originalPitch = 64;
    sample.pitchCorrection = -10;
    {
        CInstrFile model;
        ASSERT_EQ(1, Import(model, OneZoneBank({}, {{kSfFineTune, 20}}, sample)));
        EXPECT_EQ(64, model.GetWave(0)->GetUnityNote());
        // The wave holds the correction with its sign turned, 10 for -10, while the dimension
        // region below adds it as it stands. The two signs differ on purpose and are not to be
        // made alike.
        EXPECT_EQ(10, model.GetWave(0)->GetFineTuneCents());
        const CDimRegion* dr = OnlyDimRegion(model);
        ASSERT_NE(nullptr, dr);
        EXPECT_EQ(64, dr->unityNote);
        EXPECT_EQ(20 - 10, dr->fineTune);
    }
    {
        // A zone's own root key keeps the sample's correction.
        CInstrFile model;
        ASSERT_EQ(1, Import(model, OneZoneBank({}, {{kSfOverridingRootKey, 55}}, sample)));
        const CDimRegion* dr = OnlyDimRegion(model);
        ASSERT_NE(nullptr, dr);
        EXPECT_EQ(55, dr->unityNote);
        // There is no fine tune generator in this bank, so the sample's correction is all that
        // remains.
        EXPECT_EQ(-10, dr->fineTune);
    }
}

TEST_F(SoundFontImport, VelocityRangesOfOneKeyRangeBecomeAVelocitySplit)
{
    CSoundFontBuilder b;
    b.AddSample(LoopedSine("Soft"));
    b.AddSample(LoopedSine("Loud"));
    // Neither zone has a key range, so both cover the same keys and can share one region that is
    // split by velocity.
    b.AddInstrument({"Inst",
                     {{{kSfVelRange, SfRange(0, 63)}, {kSfSampleId, 0}},
                      {{kSfVelRange, SfRange(64, 127)}, {kSfSampleId, 1}}}});
    // A range with low 20 and high 0 follows the same rule as for keys: high 0 means no limit, so
    // the instrument's 0 to 63 and 64 to 127 stay as they are.
    b.AddPreset({"Preset", {{{kSfVelRange, SfRange(20, 0)}, {kSfInstrument, 0}}}});
    CInstrFile model;
    ASSERT_EQ(1, Import(model, b.Build()));
    ASSERT_EQ(1, model.GetInstrumentCount());
    ASSERT_EQ(1, model.GetInstrument(0)->GetRegionCount());
    const CInstrRegion* region = model.GetInstrument(0)->GetRegion(0);
    // 130 is the dimension type under which the velocity split is stored. A negative slot means
    // the region has no such dimension and must not be passed to GetUpperLimit.
    const int slot = region->FindSlotOfType(130);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(2, region->GetDimRegionCount());
    // The limits are inclusive upper velocities: the first dimension region plays 0 to 63, the
    // second 64 to 127.
    EXPECT_EQ(63, region->GetUpperLimit(0, slot));
    EXPECT_EQ(127, region->GetUpperLimit(1, slot));
    // Wave indexes follow the order in which the samples were added to the bank, Soft before Loud.
    EXPECT_EQ(0, region->GetWaveIndex(0));
    EXPECT_EQ(1, region->GetWaveIndex(1));
}

TEST_F(SoundFontImport, VersionsBelowTwoAreRefusedAndLaterOnesAsked)
{
    struct tCase
    {
        // `answer` is the button the recorder presses when a box appears. A null `text` means that
        // no box may appear, and `result` serves both as the answer of Read and as the expected
        // number of instruments and waves.
        int major, minor, answer;
        const char* text;
        const char* caption;
        int result;
    };
    const tCase cases[] = {
        {1, 0, IDOK, "Sorry, can't read SountFont version 1.0 format", "", 0},
        {3, 0, IDNO, "SountFont format is version 3.0 (expected 2.x) - proceed anyway?", "Warning", 0},
        {3, 0, IDYES, "SountFont format is version 3.0 (expected 2.x) - proceed anyway?", "Warning", 1},
        {2, 4, IDOK, nullptr, nullptr, 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        CMessageBoxRecorder::Reset();
        // An answer is queued for every row, also for version 2.4, where no box should come up to
        // use it.
        CMessageBoxRecorder::QueueAnswer(c.answer);
        CSoundFontBuilder b;
        b.AddSample(LoopedSine("Sine"));
        b.AddInstrument({"Inst", {{{kSfSampleId, 0}}}});
        b.AddPreset({"Preset", {{{kSfInstrument, 0}}}});
        b.SetVersion(c.major, c.minor);
        CInstrFile model;
        EXPECT_EQ(c.result, Import(model, b.Build()));
        EXPECT_EQ(c.result, model.GetInstrumentCount());
        EXPECT_EQ(c.result, model.GetWaveCount());
        if (!c.text) {
            EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
            continue;
        }
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        // Texts and captions are compared in full, spelling included, so a change of wording in
        // the import has to be made here too.
        EXPECT_EQ(c.text, CMessageBoxRecorder::Boxes()[0].text);
        EXPECT_EQ(c.caption, CMessageBoxRecorder::Boxes()[0].caption);
    }
}

TEST_F(SoundFontImport, PresetHeadersOfAWrongSizeAreReportedAndEndTheHydra)
{
    // A preset without zones, so the two whole records read make a consistent bank.
    CSoundFontBuilder b;
    b.AddSample(LoopedSine("Sine"));
    b.AddPreset({"Empty", {}});
    Bytes bank = b.Build();
    // A preset header takes 38 bytes. One preset and the closing record make 76, and 80 leaves
    // four bytes over, so the size is no multiple of 38.
    ResizeChunk(bank, "phdr", 80);
    CInstrFile model;
    // Unlike the damaged banks further down, this one is reported but not refused: Read answers 1
    // and the model merely stays empty.
    EXPECT_EQ(1, Import(model, bank));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("File is corrupt: bad PHDR size", CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ(0, model.GetInstrumentCount());
    // The sample headers after it were not read.
    EXPECT_EQ(0, model.GetWaveCount());
}

TEST_F(SoundFontImport, ShortModulatorListIsAccepted)
{
    Bytes bank = OneZoneBank({}, {});
    // A modulator record takes 10 bytes, so 4 hold not even the closing one.
    ResizeChunk(bank, "pmod", 4);
    CInstrFile model;
    EXPECT_EQ(1, Import(model, bank));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(1, model.GetInstrumentCount());
}

TEST_F(SoundFontImport, OddChunkWithoutItsPadByteBeforeAList)
{
    Bytes bank = OneZoneBank({}, {});
    // A 3-byte chunk whose pad byte is missing, before the sample data's list.
    const size_t sdta = SfChunkData(bank, "sdta") - 8;
    const Bytes odd = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 1, 2, 3};
    bank.insert(bank.begin() + std::ptrdiff_t(sdta), odd.begin(), odd.end());
    // The new chunk lies directly in the outer RIFF chunk, so that is the one size to raise, by
    // 11. A reader that skipped a pad byte after the 3 data bytes would begin at the second letter
    // of LIST and lose the sample data.
    PutDword(bank, 4, Dword(bank, 4) + uint32_t(odd.size()));
    CInstrFile model;
    ASSERT_EQ(1, Import(model, bank));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    ASSERT_EQ(1, model.GetWaveCount());
    // The sample data now start 11 bytes later than the builder put them, so a load shows that the
    // offset was taken from the list as found.
    EXPECT_NE(nullptr, model.GetWave(0)->LoadData());
}

TEST_F(SoundFontImport, PresetsOfATakenBankAndProgramFollowTheModelsRule)
{
    // The model refuses an instrument whose bank and program another one holds once two
    // others are in place: the third preset of program 1 is dropped with its regions.
    CSoundFontBuilder b;
    b.AddSample(LoopedSine("Sine"));
    b.AddInstrument({"Inst", {{{kSfSampleId, 0}}}});
    // Programs 1 and 2 fill the two places needed before the rule applies; the second 1 is the
    // preset that gets dropped.
    for (int program : {1, 2, 1}) {
        tSfTestHeader p{"P" + std::to_string(program), {{{kSfInstrument, 0}}}};
        p.preset = uint16_t(program);
        b.AddPreset(p);
    }
    CInstrFile model;
    ASSERT_EQ(1, Import(model, b.Build()));
    ASSERT_EQ(2, model.GetInstrumentCount());
    EXPECT_EQ(1u, model.GetInstrument(0)->GetProgram());
    EXPECT_EQ(2u, model.GetInstrument(1)->GetProgram());
    // Still one region, so the dropped preset's region was not added to the instrument that
    // already holds program 1.
    EXPECT_EQ(1, model.GetInstrument(0)->GetRegionCount());
}

TEST_F(SoundFontImport, RomSamplesMakeNoRegionsAndAreReportedOnce)
{
    CSoundFontBuilder b;
    b.AddSample(LoopedSine("Ram"));
    tSfTestSample rom;
    rom.name = "Rom";
    // The high bit marks a sample held in a synthesizer's ROM, the low bit a mono sample. It gets
    // no points, as the bank has none to offer.
    rom.type = 0x8001;
    b.AddSample(rom);
    std::vector<tSfTestZone> zones;
    // Three zones, keys 0 to 10, 20 to 30 and 40 to 50, name the ROM sample, so a message for each
    // reference would show up as three boxes.
    for (int low : {0, 20, 40})
        zones.push_back({{kSfKeyRange, SfRange(low, low + 10)}, {kSfSampleId, 1}});
    zones.push_back({{kSfKeyRange, SfRange(60, 70)}, {kSfSampleId, 0}});
    b.AddInstrument({"Inst", zones});
    b.AddPreset({"Preset", {{{kSfInstrument, 0}}}});
    CInstrFile model;
    ASSERT_EQ(1, Import(model, b.Build()));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("This file contains references to one or more ROM samples.  The corresponding regions have "
              "been deleted.",
              CMessageBoxRecorder::Boxes()[0].text);
    ASSERT_EQ(1, model.GetInstrumentCount());
    ASSERT_EQ(1, model.GetInstrument(0)->GetRegionCount());
    EXPECT_EQ(60, model.GetInstrument(0)->GetRegion(0)->GetKeyLow());
    // The ROM sample keeps its place as a wave without data; only the regions that name it are
    // left out.
    ASSERT_EQ(2, model.GetWaveCount());
    EXPECT_TRUE(model.GetWave(1)->HasNoData());
}

TEST_F(SoundFontImport, GlobalZonesAndBadSampleIndexes)
{
    CSoundFontBuilder b;
    b.AddSample(LoopedSine("Sine"));
    // Instrument: a global zone (attenuation), a zone with the sample, a zone naming a
    // sample that is not in the bank.
    b.AddInstrument({"Inst",
                     {{{kSfInitialAttenuation, 60}},
                      {{kSfKeyRange, SfRange(0, 59)}, {kSfSampleId, 0}},
                      {{kSfKeyRange, SfRange(60, 127)}, {kSfSampleId, 7}}}});
    // Preset: a global zone (pan) and the instrument.
    b.AddPreset({"Preset", {{{kSfPan, 500}}, {{kSfInstrument, 0}}}});
    CInstrFile model;
    ASSERT_EQ(1, Import(model, b.Build()));
    // A zone that names a missing sample is dropped without a message, whereas a preset that names
    // a missing instrument gets the whole bank refused, as the damaged banks below show.
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    const CDimRegion* dr = OnlyDimRegion(model);
    ASSERT_NE(nullptr, dr);
    // The global zone's 60 / 15 = 4 dB has reached the zone with the sample.
    EXPECT_NEAR(4.0, dr->attenuation, 1e-9);
    // 500 x 128 / 1000 would be 64, one more than the highest pan value, so it stops at 63.
    EXPECT_EQ(63, DecodePanByte(dr->params.panByte));
    EXPECT_EQ(59, model.GetInstrument(0)->GetRegion(0)->GetKeyHigh());
}

// Damaged banks: each is refused with one message naming the damage, leaving the model
// empty, and never read outside its arrays.
TEST_F(SoundFontImport, DamagedBanksAreRefusedWithAnEmptyModel)
{
    struct tCase
    {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    // Each row changes a field of a known record: the bag index at byte 24 of a preset header and
    // byte 20 of an instrument, and a sample's start, end and rate at bytes 20, 24 and 36. Record
    // 1 is the closing one in these lists, as the bank has one preset, one instrument and one
    // sample. A closing index marks where the last real record's zones or generators stop.
    const tCase cases[] = {
        {"hydra cut off", [](Bytes& b) { PutDword(b, SfChunkData(b, "shdr") - 4, 46 * 20); },
         "preset data are cut off"},
        {"file cut off", [](Bytes& b) { b.resize(b.size() - 60); }, "not a valid SoundFont file"},
        {"preset bags past the bag list",
         [](Bytes& b) { PutDword(b, HydraRecordOffset(b, "phdr", 38, 1) + 24, 0x7777); }, "zone list"},
        {"preset bags backwards",
         [](Bytes& b) {
             // The preset's zones would run from bag 1 to bag 0. Writing the low byte is enough,
             // because the numbers are little-endian and both indexes are small.
             const size_t at = HydraRecordOffset(b, "phdr", 38, 0) + 24;
             b[at] = 1;
             b[at + 38] = 0;
         },
         "backwards"},
        {"generators past the generator list", [](Bytes& b) { b[HydraRecordOffset(b, "pbag", 4, 1)] = 0x70; },
         "generator list"},
        {"instrument index past the instruments",
         [](Bytes& b) { b[HydraRecordOffset(b, "pgen", 4, 0) + 2] = 9; }, "names instrument 9"},
        {"instrument bags past the bag list",
         [](Bytes& b) { b[HydraRecordOffset(b, "inst", 22, 1) + 20] = 50; }, "zone list"},
        {"instrument generators past the list", [](Bytes& b) { b[HydraRecordOffset(b, "ibag", 4, 1)] = 40; },
         "generator list"},
        {"sample ends before it starts",
         [](Bytes& b) { PutDword(b, HydraRecordOffset(b, "shdr", 46, 0) + 24, 50); },
         "ends before it starts"},
        {"sample past the data",
         [](Bytes& b) { PutDword(b, HydraRecordOffset(b, "shdr", 46, 0) + 24, 0x40000000); },
         "runs past the sample data"},
        {"sample without a rate", [](Bytes& b) { PutDword(b, HydraRecordOffset(b, "shdr", 46, 0) + 36, 0); },
         "no sample rate"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxRecorder::Reset();
        // Without extra generators the record numbers used by the table stay fixed; adding one
        // here would make the rows hit other records.
        Bytes bank = OneZoneBank({}, {});
        // Sample 0 starts at 100 here so that "ends before it starts" can be built.
        PutDword(bank, HydraRecordOffset(bank, "shdr", 46, 0) + 20, 100);
        // Runs after the start was moved, so that the end of 50 set by one row lies before the
        // start of 100. The move itself does no harm to the other rows.
        c.damage(bank);
        CInstrFile model;
        EXPECT_EQ(0, Import(model, bank));
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        // Only a part of the text is looked for, which leaves the rest of the wording free; the
        // full message is printed when it does not match.
        EXPECT_NE(std::string::npos, CMessageBoxRecorder::Boxes()[0].text.find(c.message))
            << CMessageBoxRecorder::Boxes()[0].text;
        EXPECT_EQ(0, model.GetInstrumentCount());
        EXPECT_EQ(0, model.GetWaveCount());
        EXPECT_EQ(0, model.GetSampleGroupCount());
        EXPECT_FALSE(model.IsImportedSoundFont());
    }
}

// The General MIDI bank of the build machine (Debian's timgm6mb-soundfont, installed by
// the setup script).
TEST_F(SoundFontImport, GeneralMidiBankImportsEveryPresetAndSample)
{
    // Wine maps drive Z: to the root of the Unix file system, so this is a path below /usr/share.
    const char* bank = "Z:\\usr\\share\\sounds\\sf2\\TimGM6mb.sf2";
    ASSERT_TRUE(FileExists(bank)) << "scripts/setup.sh installs the bank";
    CInstrFile model;
    // Read directly from where it is installed, not through Import, which would first write a
    // copy.
    ASSERT_EQ(1, model.Read(bank, nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // 136 presets: 128 melodic programs of bank 0 and 8 drum kits of bank 128.
    ASSERT_EQ(136, model.GetInstrumentCount());
    int drums = 0, regions = 0;
    for (int i = 0; i < model.GetInstrumentCount(); ++i) {
        const CInstrument* instrument = model.GetInstrument(i);
        // The comparison counts as 1 or 0, which adds up the drum kits.
        drums += instrument->GetBank() == 128;
        EXPECT_GT(instrument->GetRegionCount(), 0) << instrument->GetName();
        for (int r = 0; r < instrument->GetRegionCount(); ++r) {
            const CInstrRegion* region = instrument->GetRegion(r);
            // Velocity splits fill their unused zones with silent dimension regions.
            int linked = 0;
            for (int d = 0; d < region->GetDimRegionCount(); ++d) {
                // -1 marks a dimension region without a wave. Anything else has to be a valid
                // index into the model's waves.
                const int32_t link = region->GetWaveIndex(d);
                EXPECT_TRUE(link >= -1 && link < model.GetWaveCount()) << instrument->GetName();
                linked += link >= 0;
            }
            // Silent fillers are fine, but a region made up of nothing else would mean that its
            // sample was lost.
            EXPECT_GT(linked, 0) << instrument->GetName();
            ++regions;
        }
    }
    EXPECT_EQ(8, drums);
    // As every instrument has at least one region, more than 136 shows that some presets were
    // split into several.
    EXPECT_GT(regions, 136);
    EXPECT_EQ("Piano 1", model.GetInstrument(0)->GetName());
    ASSERT_EQ(520, model.GetWaveCount());
    for (int i = 0; i < model.GetWaveCount(); ++i)
        EXPECT_FALSE(model.GetWave(i)->HasNoData()) << i;
}
