// Preset and bank files of the convolution effect: the bytes written against hand-built
// headers, round trips through the layer, the checks on the way in (with their
// messages), and damaged or foreign files refused with nothing changed.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstring>

#include "fx/convolution/files/FxBankFormat.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "tests/fx/convolution/files/IisTestSets.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "utils/KrvDate.h"

namespace {

// Differs from the generating version MakePresetRecord writes, so finding it in a file header
// proves that the header's version word was taken from the record.
constexpr uint32_t kGenVersion = 0x3010002;

// Builds a current-format record whose byte 5000 is the marker. That byte lies far from the header
// words and the short names used here, so a test can tell from it alone which preset came back.
std::vector<uint8_t> Record(const std::wstring& name, uint8_t marker)
{
    std::vector<uint8_t> record = MakePresetRecord(kPresetFormatCurrent, name);
    SetRecordWord(record, kPresetGenVersionOffset, kGenVersion);
    record[5000] = marker;
    return record;
}

// Most numbers in these headers are stored high byte first: 11284 (0x2C14) becomes 00 00 2C 14.
std::vector<uint8_t> BigEndian(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// The 56 header bytes of a chunk program of the effect with the given name field.
std::vector<uint8_t> ProgramHeader(const std::string& name)
{
    // The expected header is assembled by hand instead of with SerializeFxProgramFile, so the
    // writer is checked against independent bytes. With the chunk length at its end it is 60 bytes
    // long, and the record follows directly.
    std::vector<uint8_t> h = {'C', 'c', 'n', 'K'};
    // The size word counts what follows the first 8 bytes: 60 + 11232 - 8 = 11284, which is the
    // record size plus 52.
    for (uint32_t v : {kPresetRecordSize + 52}) {
        const std::vector<uint8_t> b = BigEndian(v);
        h.insert(h.end(), b.begin(), b.end());
    }
    h.insert(h.end(), {'F', 'B', 'C', 'h'});
    for (uint32_t v : {1u, kPresetEffectPlayer7, kGenVersion, 1u}) {
        const std::vector<uint8_t> b = BigEndian(v);
        h.insert(h.end(), b.begin(), b.end());
    }
    // The field is zero-filled to 28 bytes. The name must not be longer than that, because the
    // copy below has no limit of its own; the longest one passed here has 27 characters.
    std::vector<uint8_t> n(28, 0);
    memcpy(n.data(), name.data(), name.size());
    h.insert(h.end(), n.begin(), n.end());
    // The chunk length is the one number here stored low byte first: 11232 (0x2BE0) is expected as
    // E0 2B 00 00. Passing it through BigEndian like the others would make the comparison fail.
    const uint32_t length = kPresetRecordSize; // little-endian
    h.insert(h.end(), {uint8_t(length), uint8_t(length >> 8), 0, 0});
    return h;
}

// There is no bounds check, so from + count must stay within the bytes. Tests that slice a file
// assert its size first where they can.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count)
{
    return std::vector<uint8_t>(bytes.data() + from, bytes.data() + from + count);
}

// Gives each test its own folder and a layer with neither bank nor instrument context, so the file
// path is passed with each call. The message box recorder is reset on both sides because the tests
// count boxes from zero.
class PresetFiles : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }
    void TearDown() override { CMessageBoxRecorder::Reset(); }
    std::string File(const char* name) const { return dir.File(name); }
    // Declared before the layer, so it is destroyed after it.
    CTempDir dir;
    CMapsFileIO_Master layer{false, nullptr, nullptr};
};

// The two kind functions differ for .fxp and .wav only: the narrow one answers 4 for both, as for
// any unknown file, while the wide one answers 5 and 6. The extension is matched without regard to
// case. It counts only in the last path component and only with a name before the dot, so
// "C:\a.b\c" and ".fxb" are unknown.
TEST(MapsLayer, FileKindsAndConstruction)
{
    struct tCase
    {
        const char* path;
        int narrow, wide;
    };
    const tCase cases[] = {
        {"C:\\Sets\\Hall.ini", 0, 0},
        {"Hall.IIS", 1, 1},
        {"x.iip", 1, 1},
        {"D:\\Kit.vxa", 2, 2},
        {"Kit.VXI", 2, 2},
        {"Bank.FXB", 3, 3},
        {"Bank.fxb", 3, 3},
        {"One.fxp", 4, 5},
        {"Take.wav", 4, 6},
        {"C:\\NoDot\\file", 4, 4},
        {".fxb", 4, 4},
        {"C:\\a.b\\c", 4, 4},
        {"", 4, 4},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(CMapsFileIO_Master::GetFileKind(c.path), c.narrow) << c.path;
        EXPECT_EQ(CMapsFileIO_Master::GetFileKindEx(c.path), c.wide) << c.path;
    }
    InstrEffectEntry context = {};
    context.value180 = 42;
    CMapsFileIO_Master layer(true, &context, "C:\\Banks\\Rooms.fxb");
    // Changed after construction on purpose: the layer must still answer 42, which shows that it
    // keeps its own copy of the context and does not point at the caller's.
    context.value180 = 0;
    EXPECT_EQ(layer.GetBankPath(), "C:\\Banks\\Rooms.fxb");
    EXPECT_EQ(layer.GetImpulsePath(), "C:\\Banks\\Rooms.fxb");
    ASSERT_NE(layer.GetInstrumentContext(), nullptr);
    EXPECT_EQ(layer.GetInstrumentContext()->value180, 42u);
    EXPECT_EQ(layer.GetCurrentBank(), -1);
    EXPECT_EQ(layer.GetCurrentPreset(), -1);
    EXPECT_EQ(layer.GetInstrumentSetSelector(), 0);
    EXPECT_EQ(layer.LaunchConfigDialog(), 0);
    EXPECT_EQ(layer.ReSearchDirs(), 0);
    EXPECT_EQ(layer.AddDiscoveredDir("C:\\More", 3, 0), 0);
    CMapsFileIO_SingleFileUtil single(false, nullptr);
    // A null bank path reads back as an empty string, while a null context stays null.
    EXPECT_EQ(single.GetBankPath(), "");
    EXPECT_EQ(single.GetInstrumentContext(), nullptr);
    EXPECT_EQ(CMapsFileIO_Master::GetRecordSize(), 11232);
}

// Text conversion works on single units without a code page. Narrowing keeps the low byte, so
// 0x1F6 becomes 0xF6. The limit includes the terminator: a limit of 3 leaves two characters and a
// limit of 1 leaves an empty string. For WidenText the limit counts 16-bit elements, not bytes.
TEST(MapsLayer, TextsAndPaths)
{
    const uint16_t wide[] = {'R', 'o', 0x1F6, 'm', 0};
    char narrow[8];
    CMapsFileIO_Master::NarrowText(wide, narrow, sizeof(narrow));
    EXPECT_STREQ(narrow, "Ro\xF6m");
    CMapsFileIO_Master::NarrowText(wide, narrow, 3);
    EXPECT_STREQ(narrow, "Ro");
    CMapsFileIO_Master::NarrowText(wide, narrow, 1);
    EXPECT_STREQ(narrow, "");
    uint16_t back[8];
    CMapsFileIO_Master::WidenText("A\xE9z", back, 8);
    EXPECT_EQ(back[0], 'A');
    EXPECT_EQ(back[1], 0xFFE9); // sign-extended
    EXPECT_EQ(back[3], 0);
    CMapsFileIO_Master::WidenText("Abc", back, 2);
    EXPECT_EQ(back[0], 'A');
    EXPECT_EQ(back[1], 0);

    EXPECT_EQ(CMapsFileIO_Master::GetFolderPart("C:\\Banks\\Hall.fxb"), "C:\\Banks");
    EXPECT_EQ(CMapsFileIO_Master::GetFileNamePart("C:\\Banks\\Hall.fxb"), "Hall.fxb");
    EXPECT_EQ(CMapsFileIO_Master::GetFileNamePart("Hall.fxb"), "Hall.fxb");
    // A backslash at the very start does not split off a folder, so the whole text comes back.
    EXPECT_EQ(CMapsFileIO_Master::GetFolderPart("\\Hall.fxb"), "\\Hall.fxb");

    std::vector<uint8_t> record = Record(L"Concert Hall", 1);
    char name[8];
    // The result is the length of the text as stored, after cutting: 7 characters and the
    // terminator fill the 8-byte buffer.
    EXPECT_EQ(CMapsFileIO_Master::GetRecordName(record.data(), name, sizeof(name)), 7);
    EXPECT_STREQ(name, "Concert");
    EXPECT_FALSE(CMapsFileIO_Master::IsFactoryRecord(record.data()));
    SetRecordWord(record, kPresetFactoryOffset, 1);
    EXPECT_TRUE(CMapsFileIO_Master::IsFactoryRecord(record.data()));
    // The flag has to be exactly 1. A plain test for non-zero would wrongly take this value for a
    // factory record.
    SetRecordWord(record, kPresetFactoryOffset, 0xFFFFFFFFu);
    EXPECT_FALSE(CMapsFileIO_Master::IsFactoryRecord(record.data()));

    CKRVDate date;
    SYSTEMTIME t = {};
    t.wYear = 2012;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 14;
    t.wMinute = 7;
    t.wSecond = 35;
    date.SetTime(t);
    SetRecordWord(record, kPresetDateOffset, date.GetPackedStamp());
    // The packed stamp keeps seconds in steps of four: 35 / 4 gives 8, which reads back as 32.
    EXPECT_EQ(CMapsFileIO_Master::FormatRecordDate(record.data()), "March 5, 2012 at 14:07:32");
    // Packed by hand to reach the field limits: year in the top 8 bits, then month (4 bits), day
    // (5), hour (5), minute (6) and seconds / 4 (4). The 14 reads back as 56 seconds. There is no
    // month 13, so its name is left empty and the text starts with a space.
    SetRecordWord(record, kPresetDateOffset,
                  (0x99u << 24) | (13u << 20) | (31u << 15) | (23u << 10) | (59u << 4) | 14u);
    EXPECT_EQ(CMapsFileIO_Master::FormatRecordDate(record.data()), " 31, 2099 at 23:59:56");
}

TEST_F(PresetFiles, PresetFileBytesAndRoundTrip)
{
    const std::vector<uint8_t> record = Record(L"A preset name of thirty chars", 7);
    const std::string path = File("One.fxp");
    ASSERT_EQ(layer.SavePresetFile(path.c_str(), record.data(), false), 0);
    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    // 60 header bytes plus the 11232 of the record.
    ASSERT_EQ(bytes.size(), 11292u);
    EXPECT_EQ(Slice(bytes, 0, 60), ProgramHeader("A preset name of thirty ch")); // 26 characters
    EXPECT_EQ(Slice(bytes, 60, kPresetRecordSize), record);

    std::vector<uint8_t> back(kPresetRecordSize, 0xEE);
    ASSERT_EQ(layer.LoadPresetFile(path.c_str(), back.data()), 0);
    EXPECT_EQ(back, record);
    // The full name has to come from the record, since the header's name field was cut to 26
    // characters.
    EXPECT_EQ(layer.GetPresetFileName(path.c_str()), "A preset name of thirty chars");
    EXPECT_FALSE(layer.IsFactoryPresetFile(path.c_str()));

    // An existing file is kept unless overwriting is asked for, read-only or not.
    const std::vector<uint8_t> other = Record(L"Other", 8);
    EXPECT_EQ(layer.SavePresetFile(path.c_str(), other.data(), false), 80);
    EXPECT_EQ(ReadAllBytes(path), bytes);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    // Overwriting also replaces a file marked read-only, and no question is asked.
    ASSERT_EQ(layer.SavePresetFile(path.c_str(), other.data(), true), 0);
    ASSERT_EQ(layer.LoadPresetFile(path.c_str(), back.data()), 0);
    EXPECT_EQ(back, other);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// One table drives the chunk lengths. Format 0x3000005 is too old to be upgraded, so the check
// refuses it, and the message prefix tells whether the chunk was shorter than, equal to or longer
// than a current record. An empty chunk fails earlier, with 30 and no box.
TEST_F(PresetFiles, PresetFilesRefusedWithTheirMessages)
{
    struct tCase
    {
        const char* what;
        uint32_t chunk;  // chunk bytes the file carries
        uint32_t format; // of the record in it
        int result;
        const char* message; // null: none
    };
    const tCase cases[] = {
        {"older record, shorter chunk", kPresetRecordSizeOld, 0x3000010, 0, nullptr},
        {"short chunk refused", 8000, 0x3000005, 13, "E775:"},
        {"full chunk refused", kPresetRecordSize, 0x3000005, 13, "E776:"},
        {"long chunk refused", 12000, 0x3000005, 13, "E774:"},
        {"empty chunk", 0, 0, 30, nullptr},
    };
    for (const tCase& c : cases) {
        CMessageBoxRecorder::Reset();
        std::vector<uint8_t> record = MakePresetRecord(c.format);
        // Cuts the full-size record or pads it with zeros to the chunk length of the case. The
        // header words the check reads lie at the front and survive the cut to 8000 bytes.
        record.resize(c.chunk, 0);
        tFxProgram program;
        program.fxId = kPresetEffectPlayer7;
        program.data = record;
        const std::string path = File("Case.fxp");
        WriteAllBytes(path, SerializeFxProgramFile(program));
        // The 0xEE filling shows whether the output was touched. A refused load must leave the
        // caller's buffer exactly as it was.
        std::vector<uint8_t> out(kPresetRecordSize, 0xEE);
        EXPECT_EQ(layer.LoadPresetFile(path.c_str(), out.data()), c.result) << c.what;
        const auto& boxes = CMessageBoxRecorder::Boxes();
        if (c.message == nullptr) {
            EXPECT_TRUE(boxes.empty()) << c.what;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            // rfind with start position 0 can match only at the beginning, so this tests for the
            // prefix.
            EXPECT_EQ(boxes[0].text.rfind(c.message, 0), 0u) << c.what;
            EXPECT_EQ(boxes[0].caption, "Error");
            EXPECT_NE(boxes[0].text.find("Version of VexaPulse Preset being restored is not supported"),
                      std::string::npos);
        }
        if (c.result == 0)
            EXPECT_EQ(RecordWord(out, kPresetFormatOffset), kPresetFormatCurrent) << c.what;
        else
            EXPECT_EQ(out, std::vector<uint8_t>(kPresetRecordSize, 0xEE)) << c.what;
    }
    CMessageBoxRecorder::Reset();
    std::vector<uint8_t> out(kPresetRecordSize, 0xEE);
    EXPECT_EQ(layer.LoadPresetFile(File("gone.fxp").c_str(), out.data()), 1168);
    // A chunk length running past the file, and a file that is no program at all.
    const std::string path = File("Damaged.fxp");
    tFxProgram program;
    program.data = MakePresetRecord();
    std::vector<uint8_t> bytes = SerializeFxProgramFile(program);
    // The chunk length still says 11232 but only 11132 bytes follow, which is answered with 30.
    // The 200 bytes of 'x' further down have no valid header at all and give 13.
    bytes.resize(bytes.size() - 100);
    WriteAllBytes(path, bytes);
    EXPECT_EQ(layer.LoadPresetFile(path.c_str(), out.data()), 30);
    WriteAllBytes(path, std::vector<uint8_t>(200, 'x'));
    EXPECT_EQ(layer.LoadPresetFile(path.c_str(), out.data()), 13);
    // The two query functions report a file they cannot parse as an empty name and as not factory,
    // without a message box.
    EXPECT_EQ(layer.GetPresetFileName(path.c_str()), "");
    EXPECT_FALSE(layer.IsFactoryPresetFile(path.c_str()));
    EXPECT_EQ(out, std::vector<uint8_t>(kPresetRecordSize, 0xEE));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(PresetFiles, BankFileBytesAndPresetsByIndex)
{
    // SaveBankFile takes the records back to back in one buffer, so record i starts at i * 11232.
    // The markers are 10, 11 and 12.
    std::vector<uint8_t> records;
    const wchar_t* names[] = {L"First", L"A name longer than twenty-seven", L"Third"};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> r = Record(names[i], uint8_t(10 + i));
        records.insert(records.end(), r.begin(), r.end());
    }
    const std::string path = File("Rooms.fxb");
    ASSERT_EQ(layer.SaveBankFile(path.c_str(), records.data(), 3, false), 0);
    const std::vector<uint8_t> bytes = ReadAllBytes(path);
    // A bank is a 156-byte header followed by whole program files, so program i starts at 156 + i
    // * 11292; for three programs the file has 34032 bytes.
    ASSERT_EQ(bytes.size(), 156u + 3 * 11292u);
    // The four zeros after the first tag are the size word, which a bank leaves at 0 although its
    // programs fill theirs in.
    std::vector<uint8_t> header = {'C', 'c', 'n', 'K', 0, 0, 0, 0, 'F', 'B', 'C', 'h'};
    // The last two words are the program count and the index of the current program. The rest up
    // to byte 156 is zero.
    for (uint32_t v : {1u, kPresetEffectPlayer7, kGenVersion, 3u, 0u}) {
        const std::vector<uint8_t> b = BigEndian(v);
        header.insert(header.end(), b.begin(), b.end());
    }
    header.resize(156, 0);
    EXPECT_EQ(Slice(bytes, 0, 156), header);
    EXPECT_EQ(Slice(bytes, 156, 60), ProgramHeader("First"));
    // Inside a bank the name is cut to 27 characters, one more than in a single preset file.
    EXPECT_EQ(Slice(bytes, 156 + 11292, 60), ProgramHeader("A name longer than twenty-s")); // 27
    EXPECT_EQ(Slice(bytes, 156 + 2 * 11292 + 60, kPresetRecordSize),
              Slice(records, 2 * kPresetRecordSize, kPresetRecordSize));

    std::vector<uint8_t> out(kPresetRecordSize);
    ASSERT_EQ(layer.ReadBankFilePreset(path.c_str(), 1, out.data()), 0);
    EXPECT_EQ(out[5000], 11);
    ASSERT_EQ(layer.ReadBankFilePreset(path.c_str(), -1, out.data()), 0); // the file's current one
    EXPECT_EQ(out[5000], 10);
    ASSERT_EQ(layer.ReadBankFilePreset(path.c_str(), 7, out.data()), 0); // past the end: the first
    EXPECT_EQ(out[5000], 10);

    // Replacing one preset keeps the others byte for byte.
    const std::vector<uint8_t> replacement = Record(L"Replaced", 99);
    ASSERT_EQ(layer.WriteBankFilePreset(path.c_str(), 2, replacement.data()), 0);
    const std::vector<uint8_t> after = ReadAllBytes(path);
    EXPECT_EQ(Slice(after, 0, 156 + 2 * 11292), Slice(bytes, 0, 156 + 2 * 11292));
    ASSERT_EQ(layer.ReadBankFilePreset(path.c_str(), 2, out.data()), 0);
    EXPECT_EQ(out, replacement);
    // Index 3 is one past the last program. Reading falls back to the first preset for such an
    // index, but writing leaves the file alone and still returns 0, so the bytes are compared as
    // well.
    EXPECT_EQ(layer.WriteBankFilePreset(path.c_str(), 3, replacement.data()), 0);
    EXPECT_EQ(ReadAllBytes(path), after);

    EXPECT_EQ(layer.SaveBankFile(path.c_str(), records.data(), 3, false), 80);
    // Zero records or a null buffer are refused with 80 even though overwriting is allowed.
    EXPECT_EQ(layer.SaveBankFile(File("None.fxb").c_str(), records.data(), 0, true), 80);
    EXPECT_EQ(layer.SaveBankFile(File("None.fxb").c_str(), nullptr, 2, true), 80);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(PresetFiles, BanksRefusedAndReadOnlyBanks)
{
    std::vector<uint8_t> records = Record(L"Good", 1);
    // The saver does not check records, so a bank holding one for another effect can be written;
    // the refusal comes when that preset is read.
    std::vector<uint8_t> foreign = Record(L"Foreign", 2);
    SetRecordWord(foreign, kPresetEffectIdOffset, 0x10005);
    records.insert(records.end(), foreign.begin(), foreign.end());
    const std::string path = File("Mixed.fxb");
    ASSERT_EQ(layer.SaveBankFile(path.c_str(), records.data(), 2, false), 0);
    const std::vector<uint8_t> bytes = ReadAllBytes(path);

    std::vector<uint8_t> out(kPresetRecordSize, 0xEE);
    EXPECT_EQ(layer.ReadBankFilePreset(path.c_str(), 1, out.data()), 13);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text.rfind("E772:\r\n", 0), 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(kPresetRecordSize, 0xEE));
    CMessageBoxRecorder::Reset();

    // Damaged banks: a program count the bytes cannot hold, a record cut short.
    std::vector<uint8_t> damaged = bytes;
    // Byte 27 is the low byte of the big-endian program count at 24. It now claims 9 programs
    // where the file holds 2.
    damaged[27] = 9;
    WriteAllBytes(File("Count.fxb"), damaged);
    EXPECT_EQ(layer.ReadBankFilePreset(File("Count.fxb").c_str(), 0, out.data()), 30);
    damaged = bytes;
    // Only the last record is cut, yet preset 0 is refused too: the whole bank has to parse before
    // one preset is taken from it. Writing is refused for the same reason and leaves the file as
    // it is.
    damaged.resize(bytes.size() - 10);
    WriteAllBytes(File("Cut.fxb"), damaged);
    EXPECT_EQ(layer.ReadBankFilePreset(File("Cut.fxb").c_str(), 0, out.data()), 30);
    EXPECT_EQ(layer.WriteBankFilePreset(File("Cut.fxb").c_str(), 0, records.data()), 30);
    EXPECT_EQ(ReadAllBytes(File("Cut.fxb")), damaged);
    EXPECT_EQ(out, std::vector<uint8_t>(kPresetRecordSize, 0xEE));

    // Files that are no banks.
    WriteAllBytes(File("Hall.iis"), {1, 2, 3});
    WriteAllBytes(File("Kit.vxa"), {1, 2, 3});
    WriteAllBytes(File("notes.txt"), {1, 2, 3});
    // The answer depends on the kind of file: impulse sets and kits give 1207, an unknown
    // extension 13 and a missing bank 1168. Reading shows no box for these, but writing to an
    // impulse set does.
    EXPECT_EQ(layer.ReadBankFilePreset(File("Hall.iis").c_str(), 0, out.data()), 1207);
    EXPECT_EQ(layer.ReadBankFilePreset(File("Kit.vxa").c_str(), 0, out.data()), 1207);
    EXPECT_EQ(layer.ReadBankFilePreset(File("notes.txt").c_str(), 0, out.data()), 13);
    EXPECT_EQ(layer.ReadBankFilePreset(File("gone.fxb").c_str(), 0, out.data()), 1168);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(layer.WriteBankFilePreset(File("Hall.iis").c_str(), 0, records.data()), 13);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              "Cannot Update presets of an Impulse File...Create an Bank (.fxb) file then add presets");
    EXPECT_EQ(layer.WriteBankFilePreset("", 0, records.data()), 1168);
    EXPECT_EQ(layer.WriteBankFilePreset(path.c_str(), 0, nullptr), 13);
    EXPECT_EQ(layer.WriteBankFilePreset(File("gone.fxb").c_str(), 0, records.data()), 1168);

    // A read-only bank is updated only when the user agrees.
    CMessageBoxRecorder::Reset();
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::vector<uint8_t> replacement = Record(L"New", 3);
    // The answer must be queued before the call that asks. Declining returns 0, the same as
    // success, so only the unchanged bytes show that nothing was written.
    CMessageBoxRecorder::QueueAnswer(IDNO);
    EXPECT_EQ(layer.WriteBankFilePreset(path.c_str(), 0, replacement.data()), 0);
    EXPECT_EQ(ReadAllBytes(path), bytes);
    CMessageBoxRecorder::QueueAnswer(IDYES);
    EXPECT_EQ(layer.WriteBankFilePreset(path.c_str(), 0, replacement.data()), 0);
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 2u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "Updating ReadOnly Bank");
    ASSERT_EQ(layer.ReadBankFilePreset(path.c_str(), 0, out.data()), 0);
    EXPECT_EQ(out, replacement);
}

// Covers programs that hold plain parameters instead of a chunk. Four 4-byte parameters follow a
// 56-byte header directly, with no length word, which makes 72 bytes and a size word of 72 - 8 =
// 64.
TEST(FxBankFormat, ParameterProgramsAndRecordSizes)
{
    tFxProgram params;
    params.chunk = false;
    params.numParams = 4;
    params.name = "A program name of thirty chars";
    params.data.assign(16, 0x11);
    const std::vector<uint8_t> bytes = SerializeFxProgramFile(params);
    ASSERT_EQ(bytes.size(), 72u);
    EXPECT_EQ(Slice(bytes, 4, 4), BigEndian(64));
    EXPECT_EQ(Slice(bytes, 8, 4), std::vector<uint8_t>({'F', 'x', 'B', 'k'}));
    tFxProgram back;
    ASSERT_TRUE(ParseFxProgramFile(bytes.data(), bytes.size(), back));
    EXPECT_FALSE(back.chunk);
    EXPECT_EQ(back.name, "A program name of thirty c");
    EXPECT_EQ(back.data, params.data);
    // More parameters than the record holds.
    std::vector<uint8_t> damaged = bytes;
    // Byte 27 is the low byte of the parameter count. 40 parameters would need 160 bytes and only
    // 16 are there.
    damaged[27] = 40;
    EXPECT_FALSE(ParseFxProgramFile(damaged.data(), damaged.size(), back));
    tFxBank bank;
    // A program file must not be accepted as a bank.
    EXPECT_FALSE(ParseFxBank(bytes.data(), bytes.size(), bank));
}

} // namespace
