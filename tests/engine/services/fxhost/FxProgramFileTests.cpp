// Effect program and bank files: the stored bytes against hand-built ones, the edits of
// a bank, and damaged files refused without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/services/fxhost/FxBankFile.h"
#include "engine/services/fxhost/FxProgramFile.h"
#include "fx/convolution/files/FxBankFormat.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace {
// Big-endian header fields, as the program and bank headers store them.
class CBeWriter
{
public:
    // Shifts from the top byte down, so 11284, which is 0x2C14, is stored as 00 00 2C 14. Each
    // writer method returns the object, so a header can be written as one chain in file order.
    CBeWriter& U32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_data.push_back(uint8_t(v >> shift));
        return *this;
    }
    // Low byte first, for the two things these files do not store big-endian: the chunk length and
    // the parameter values. 11232, which is 0x2BE0, becomes E0 2B 00 00.
    CBeWriter& Le32(uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            m_data.push_back(uint8_t(v >> shift));
        return *this;
    }
    // For the four-letter marks: neither a terminator nor padding is written.
    CBeWriter& Chars(const char* text)
    {
        m_data.insert(m_data.end(), text, text + strlen(text));
        return *this;
    }
    // Fills a field of fixed width: longer text is cut, shorter text is followed by zeros. "Four"
    // in a field of 28 gives 4 letters and 24 zeros. A text that fills the whole field gets no
    // terminator.
    CBeWriter& Text(const char* text, size_t width)
    {
        size_t n = strlen(text) < width ? strlen(text) : width;
        m_data.insert(m_data.end(), text, text + n);
        m_data.insert(m_data.end(), width - n, 0);
        return *this;
    }
    CBeWriter& Bytes(const std::vector<uint8_t>& bytes)
    {
        m_data.insert(m_data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Copies the bits of the float into an integer, so 1.0, which is 0x3F800000, is written as 00
    // 00 80 3F.
    CBeWriter& Float(float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        return Le32(v);
    }
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

// One record as this system writes it: header, then the little-endian length and the
// chunk, or the parameters.
std::vector<uint8_t> ChunkRecord(uint32_t fxID, uint32_t fxVersion, uint32_t numParams, const char* name,
                                 const std::vector<uint8_t>& chunk, const char* magic = "FBCh")
{
    CBeWriter w;
    // The size field leaves out the first 8 bytes, the mark and the field itself. The record is a
    // 56-byte header, a 4-byte length and the chunk, so the field holds the chunk size plus 52:
    // 11232 gives 11284.
    w.Chars("CcnK")
        .U32(uint32_t(chunk.size()) + 52)
        .Chars(magic)
        .U32(1)
        .U32(fxID)
        .U32(fxVersion)
        .U32(numParams);
    w.Text(name, 28).Le32(uint32_t(chunk.size())).Bytes(chunk);
    return w.Data();
}

// The parameter form has no length field, since the count in the header already gives the size.
// Four values make 56 + 16 = 72 bytes, and the size field holds 16 + 48 = 64, again without the
// first 8.
std::vector<uint8_t> ParamRecord(uint32_t fxID, uint32_t fxVersion, const char* name,
                                 const std::vector<float>& v)
{
    CBeWriter w;
    w.Chars("CcnK").U32(uint32_t(v.size()) * 4 + 48).Chars("FxBk").U32(1).U32(fxID).U32(fxVersion);
    w.U32(uint32_t(v.size())).Text(name, 28);
    for (float f : v)
        w.Float(f);
    return w.Data();
}

// Eight fields of 4 bytes and 124 zeros make 156 bytes, the offset of a bank's first record. The
// size field is 0, which is how the bank files in these tests keep it.
std::vector<uint8_t> BankHeader(const char* magic, uint32_t fxID, uint32_t fxVersion, uint32_t count,
                                uint32_t current = 0)
{
    CBeWriter w;
    w.Chars("CcnK").U32(0).Chars(magic).U32(1).U32(fxID).U32(fxVersion).U32(count).U32(current);
    std::vector<uint8_t> zeros(124, 0);
    w.Bytes(zeros);
    return w.Data();
}

// Starts at the seed and goes up by 7, wrapping at 256: seed 1 gives 1, 8, 15. The values repeat
// only after 256 bytes, so data moved by a few bytes does not compare equal.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

// Joins the parts with nothing between them, as records lie in a bank, so an expected file can be
// written as a list of its header and records.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each test gets its own temporary folder, so fixed file names cannot clash. The message box
// recorder is shared through static calls and has to be cleared, or one test would see the boxes
// of another.
class FxProgramFileTest : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }
    CTempDir m_dir;
};

// Writes a program through the class, compares the file with bytes built by hand, then reads it
// back. Comparing with ParamRecord matters, because a mistake made alike in writing and reading
// would cancel out in a plain round trip.
TEST_F(FxProgramFileTest, ParameterProgramBytesMatchTheLayout)
{
    std::string path = m_dir.File("four.fxp");
    std::vector<float> values = {0.0f, 0.25f, 0.5f, 1.0f};
    CFxProgramFile file;
    // The last argument set to 1 opens the file for writing, and the name, id, version and count
    // become its header. The chunk size and chunk flag are 0, which selects the parameter form.
    ASSERT_TRUE(file.Open(path.c_str(), 0, 0, "Four", 259, 0x30000000, 4, 1));
    EXPECT_EQ(file.WriteData(values.data()), 16u);
    // Closed before the bytes are compared, so that the whole file is on disk.
    file.Close();
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), 72u);
    EXPECT_EQ(bytes, ParamRecord(259, 0x30000000, "Four", values));

    CFxProgramFile in;
    // For reading, the describing arguments are null or zero, and the header supplies the values.
    ASSERT_TRUE(in.Open(path.c_str(), 0, 0, nullptr, 0, 0, 0, 0));
    EXPECT_FALSE(in.IsChunk());
    EXPECT_EQ(in.GetTypeId(), 259u);
    // Filled with -1, which is not among the stored values, so an element the read left alone
    // would show.
    std::vector<float> back(4, -1.0f);
    EXPECT_EQ(in.ReadData(back.data(), 16), 16u);
    EXPECT_EQ(back, values);
}

// The same check for the chunk form, with a chunk large enough that the size fields need more than
// one byte and a wrong byte order shows.
TEST_F(FxProgramFileTest, ChunkProgramBytesMatchTheLayout)
{
    std::string path = m_dir.File("chunk.fxp");
    std::vector<uint8_t> chunk = Pattern(11232, 3);
    CFxProgramFile file;
    // Chunk size 11232 and chunk flag 1 select the chunk form; the parameter count is 0 and is
    // stored as such.
    ASSERT_TRUE(file.Open(path.c_str(), 11232, 1, "Hall", 0x10006, 0x30000000, 0, 1));
    EXPECT_EQ(file.WriteData(chunk.data()), 11232u);
    file.Close();
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // 56 bytes of header, 4 of length and 11232 of chunk.
    ASSERT_EQ(bytes.size(), 11292u);
    EXPECT_EQ(bytes, ChunkRecord(0x10006, 0x30000000, 0, "Hall", chunk));
    // byteSize 11284 big-endian, the length 11232 little-endian after the header
    EXPECT_EQ(bytes[4], 0x00);
    EXPECT_EQ(bytes[6], 0x2C);
    EXPECT_EQ(bytes[7], 0x14);
    EXPECT_EQ(Dword(bytes, 56), 11232u);

    CFxProgramFile in;
    ASSERT_TRUE(in.Open(path.c_str(), 0, 0, nullptr, 0, 0, 0, 0));
    EXPECT_TRUE(in.IsChunk());
    // Asking for the size first must not use up the data: the read below still returns the whole
    // chunk.
    EXPECT_EQ(in.ReadChunkSize(1), 11232u);
    std::vector<uint8_t> back(11232);
    EXPECT_EQ(in.ReadData(back.data(), uint32_t(back.size())), 11232u);
    EXPECT_EQ(back, chunk);
    char name[28];
    in.GetName(name);
    EXPECT_STREQ(name, "Hall");
}

// The name field is 28 bytes wide in both kinds of file, but a program file keeps 26 characters of
// a longer name and a bank record 27. The test pins both limits, so neither can change unnoticed.
TEST_F(FxProgramFileTest, LongNamesAreCutToTheirField)
{
    const char* thirty = "abcdefghijklmnopqrstuvwxyz0123";
    std::string path = m_dir.File("long.fxp");
    CFxProgramFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 4, 1, thirty, 1, 1, 0, 1));
    uint8_t data[4] = {1, 2, 3, 4};
    file.WriteData(data);
    file.Close();
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Building a string from the pointer stops at the first zero, so this also checks that a
    // terminator follows the 26th character.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[28])), std::string(thirty, 26));

    std::string bankPath = m_dir.File("long.fxb");
    CFxBankFile bank;
    ASSERT_TRUE(bank.Open(bankPath.c_str(), 4, 1, 1, 1, 0, 0, 1));
    EXPECT_EQ(bank.AppendProgram(data, 4, thirty), 4u);
    bank.Close();
    bytes = ReadFileBytes(bankPath);
    // The first record starts after the 156-byte bank header, and its name lies 28 bytes into the
    // record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[156 + 28])), std::string(thirty, 27));
}

// Opening for reading must not leave an empty file behind, even though a name, id and count are
// passed here as they would be for writing.
TEST_F(FxProgramFileTest, OpeningAMissingFileForReadingCreatesNothing)
{
    std::string path = m_dir.File("absent.fxp");
    CFxProgramFile file;
    EXPECT_FALSE(file.Open(path.c_str(), 0, 0, "x", 1, 1, 4, 0));
    EXPECT_FALSE(file.IsOpen());
    CFxBankFile bank;
    EXPECT_FALSE(bank.Open(m_dir.File("absent.fxb").c_str(), 0, 0, 1, 1, 0, 4, 0));
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(m_dir.File("absent.fxb")));
}

// Damaged programs: each is refused when it is opened, never read past its end.
TEST_F(FxProgramFileTest, DamagedProgramsAreRefused)
{
    // A valid record of 100 bytes: 60 before the chunk and 40 in it. Most of the damaged cases
    // change a single field of a copy, so a refusal can be traced to that field.
    std::vector<uint8_t> good = ChunkRecord(7, 1, 0, "ok", Pattern(40, 1));
    struct tCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;
    };
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    std::vector<uint8_t> bigByteSize = good;
    PutDword(bigByteSize, 4, 0x00100000); // stored big-endian: 0x00001000 bytes, past the end
    std::vector<uint8_t> bigLength = good;
    // The record's size field is still right here; only the inner length is wrong, so the two have
    // to be checked against each other.
    PutDword(bigLength, 56, 100000); // chunk length beyond the record
    // Ends inside the 56-byte header, so the header cannot be read whole.
    std::vector<uint8_t> shortFile(good.begin(), good.begin() + 30);
    std::vector<uint8_t> manyParams = ParamRecord(7, 1, "p", {1.0f, 2.0f});
    // The last byte of the big-endian count at 24 to 27. 200 parameters would need 800 bytes, and
    // the record holds 8.
    manyParams[27] = 200; // numParams 200 in a record of two
    const tCase cases[] = {
        {"bad magic", badMagic, false},
        {"byteSize past the end", bigByteSize, false},
        {"truncated header", shortFile, false},
        {"parameters beyond the record", manyParams, false},
        {"chunk length beyond the record", bigLength, false},
    };
    for (const tCase& c : cases) {
        std::string path = m_dir.File("bad.fxp");
        ASSERT_TRUE(WriteBytesToFile(path, c.bytes));
        CFxProgramFile file;
        BOOL opened = file.Open(path.c_str(), 0, 0, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(opened != FALSE, c.opens) << c.what;
        std::vector<uint8_t> buffer(64, 0xEE);
        // After a refused open a read returns 0, so a caller that ignored the result of Open gets
        // no data.
        EXPECT_EQ(file.ReadData(buffer.data(), 64), 0u) << c.what;
        file.Close();
        // Refusing a file must also leave it as it was, byte for byte.
        EXPECT_EQ(ReadFileBytes(path), c.bytes) << c.what;
    }
}

// Data that does not fit is refused whole, not cut to the buffer.
TEST_F(FxProgramFileTest, DataLargerThanTheBufferIsRefused)
{
    std::string path = m_dir.File("big.fxp");
    ASSERT_TRUE(WriteBytesToFile(path, ChunkRecord(7, 1, 0, "big", Pattern(100, 1))));
    CFxProgramFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 0, 0, nullptr, 0, 0, 0, 0));
    // One byte larger than the size named in the first call, so that the second call can use the
    // same buffer for all 100 bytes.
    std::vector<uint8_t> buffer(99 + 1, 0xEE);
    EXPECT_EQ(file.ReadData(buffer.data(), 99), 0u);
    // The refused read wrote nothing, and the call below shows that it did not spoil the next
    // attempt either.
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(file.ReadData(buffer.data(), 100), 100u);
}

// Opening a read-only file for writing asks first. No leaves the file untouched; yes lets the same
// object write it anew.
TEST_F(FxProgramFileTest, ReadOnlyProgramIsWrittenOnlyAfterYes)
{
    std::string path = m_dir.File("ro.fxp");
    std::vector<uint8_t> old = ParamRecord(1, 1, "old", {0.5f});
    ASSERT_TRUE(WriteBytesToFile(path, old));
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    // The answer must be waiting before Open is called, because the question is asked inside it.
    CMessageBoxRecorder::QueueAnswer(IDNO);
    CFxProgramFile file;
    EXPECT_FALSE(file.Open(path.c_str(), 0, 0, "new", 1, 1, 1, 1));
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "Updating ReadOnly Preset");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text,
              path + "\nis a Read-Only file.  Are you sure you want to update this file?");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].style, UINT(MB_YESNO));
    EXPECT_EQ(ReadFileBytes(path), old);

    CMessageBoxRecorder::QueueAnswer(IDYES);
    ASSERT_TRUE(file.Open(path.c_str(), 0, 0, "new", 1, 1, 1, 1));
    float v = 0.75f;
    file.WriteData(&v);
    file.Close();
    // Header and value are both the new ones, so nothing of the earlier program remains.
    EXPECT_EQ(ReadFileBytes(path), ParamRecord(1, 1, "new", {0.75f}));
}

// Adds sample programs to the program fixture and keeps its temporary folder and the reset of the
// recorder. The derived tests mostly begin with the bank WriteThree makes and compare the file
// with the records that should be in it.
class FxBankFileTest : public FxProgramFileTest
{
protected:
    // A chunk bank of three programs of different sizes, written by the bank object.
    std::string WriteThree()
    {
        std::string path = m_dir.File("three.fxb");
        CFxBankFile bank;
        // Opened for writing with a count of 0. The header's count is brought up to 3 by the
        // appends, which the tests check in the bytes.
        EXPECT_TRUE(bank.Open(path.c_str(), 0, 1, 0x10006, 0x30000000, 0, 0, 1));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bank.AppendProgram(m_data[i].data(), uint32_t(m_data[i].size()), m_names[i]),
                      m_data[i].size());
        // The bank is not closed explicitly: it goes out of scope here, and callers read or reopen
        // the file straight away.
        return path;
    }
    // The bytes expected for sample i, built by hand and not taken from the bank class.
    std::vector<uint8_t> Record(int i) const
    {
        return ChunkRecord(0x10006, 0x30000000, 0, m_names[i], m_data[i]);
    }

    // The sizes all differ, so a record read from or moved to a wrong offset is noticed. The first
    // three fill the bank; the fourth is the newcomer for appending and replacing.
    std::vector<uint8_t> m_data[4] = {Pattern(20, 1), Pattern(36, 2), Pattern(8, 3), Pattern(64, 4)};
    const char* m_names[4] = {"zero", "one", "two", "three"};
};

// Appends into a new bank and again after reopening it. Both times the records must follow each
// other without gaps and the header must hold the right count.
TEST_F(FxBankFileTest, AppendWritesRecordsBackToBackAndCounts)
{
    std::string path = WriteThree();
    EXPECT_EQ(ReadFileBytes(path),
              Concat({BankHeader("FBCh", 0x10006, 0x30000000, 3), Record(0), Record(1), Record(2)}));
    CFxBankFile bank;
    ASSERT_TRUE(bank.OpenForUpdate(path.c_str()));
    // Each record takes 60 bytes besides its data: 156 + 80 + 96 gives 332 for the third.
    EXPECT_EQ(bank.GetProgramOffset(2), long(156 + 20 + 60 + 36 + 60));
    EXPECT_EQ(bank.AppendProgram(m_data[3].data(), 64, m_names[3]), 64u);
    bank.Close();
    // byteSize of the bank stays 0
    EXPECT_EQ(ReadFileBytes(path), Concat({BankHeader("FBCh", 0x10006, 0x30000000, 4), Record(0), Record(1),
                                           Record(2), Record(3)}));
}

TEST_F(FxBankFileTest, ReadsProgramsByIndex)
{
    std::string path = WriteThree();
    CFxBankFile bank;
    ASSERT_TRUE(bank.Open(path.c_str(), 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(bank.GetMode(), 0u);
    EXPECT_EQ(bank.GetProgramCount(), 3u);
    EXPECT_EQ(bank.GetFxId(), 0x10006u);
    // The bank's data size is that of its first record, 20. The others differ, so their sizes have
    // to be asked for one by one.
    EXPECT_EQ(bank.GetDataSize(), 20u);
    for (uint32_t i = 0; i < 3; ++i) {
        // The size is asked for first and the buffer made to fit, because a read into a smaller
        // one returns 0.
        uint32_t size = 0;
        EXPECT_TRUE(bank.GetProgramDataSize(i, &size, kFxKeepBankMode));
        EXPECT_EQ(size, m_data[i].size());
        std::vector<uint8_t> buffer(size);
        char name[28];
        EXPECT_EQ(bank.ReadProgram(i, buffer.data(), size, name, kFxKeepBankMode), size);
        EXPECT_EQ(buffer, m_data[i]);
        EXPECT_STREQ(name, m_names[i]);
    }
    uint8_t small[4];
    EXPECT_EQ(bank.ReadProgram(1, small, 4, nullptr, 0), 0u); // larger than the buffer
    // Indexes are 0 to 2, so 3 is the first one outside.
    EXPECT_EQ(bank.ReadProgram(3, small, 4, nullptr, 0), 0u);
}

// Deleting closes the gap and shortens the file: 400 bytes less the 80 of record 0 leave 320.
// Comparing the whole file would show leftovers at the end.
TEST_F(FxBankFileTest, DeleteMovesLaterRecordsDown)
{
    std::string path = WriteThree();
    CFxBankFile bank;
    ASSERT_TRUE(bank.OpenForUpdate(path.c_str()));
    EXPECT_TRUE(bank.DeleteProgram(0, 0));
    EXPECT_EQ(bank.GetProgramCount(), 2u);
    bank.Close();
    EXPECT_EQ(ReadFileBytes(path),
              Concat({BankHeader("FBCh", 0x10006, 0x30000000, 2), Record(1), Record(2)}));

    ASSERT_TRUE(bank.Open(path.c_str(), 0, 0, 0, 0, 0, 0, 0));
    char name[28];
    // Every later program moves down by one, so index 1 is now what was index 2. Indexes a caller
    // kept from before a delete no longer fit.
    EXPECT_TRUE(bank.ReadProgramName(1, name));
    EXPECT_STREQ(name, "two");
}

// The record grows from 96 to 124 bytes, so the one behind it has to move 28 bytes on, from 332 to
// 360, before it can be overwritten.
TEST_F(FxBankFileTest, ReplaceWithALargerRecordMovesTheLaterOnes)
{
    std::string path = WriteThree();
    CFxBankFile bank;
    ASSERT_TRUE(bank.OpenForUpdate(path.c_str()));
    // Success is 0 here, unlike AppendProgram, which returns the number of data bytes written.
    EXPECT_EQ(bank.ReplaceProgram(1, m_data[3].data(), 64, "big"), 0);
    bank.Close();
    EXPECT_EQ(ReadFileBytes(path),
              Concat({BankHeader("FBCh", 0x10006, 0x30000000, 3), Record(0),
                      ChunkRecord(0x10006, 0x30000000, 0, "big", m_data[3]), Record(2)}));
}

// Valid values are 0 to 2. A 5 changes nothing, so the header cannot name a program the bank does
// not have.
TEST_F(FxBankFileTest, CurrentProgramOutsideTheBankIsIgnored)
{
    std::string path = WriteThree();
    CFxBankFile bank;
    ASSERT_TRUE(bank.OpenForUpdate(path.c_str()));
    bank.SetCurrentProgram(5);
    EXPECT_EQ(bank.GetCurrentProgram(), 0u);
    bank.SetCurrentProgram(2);
    bank.Close();
    // The test helper reads low byte first, so the stored 00 00 00 02 comes out as 0x02000000. The
    // field lies at byte 28 of the bank header.
    EXPECT_EQ(Dword(ReadFileBytes(path), 28), 0x02000000u); // big-endian 2
}

// Each record is complete in itself: it carries the id, version and parameter count of the bank
// again, so they are expected in both.
TEST_F(FxBankFileTest, ParameterBankRecordsRepeatTheBankFields)
{
    std::string path = m_dir.File("params.fxb");
    CFxBankFile bank;
    ASSERT_TRUE(bank.Open(path.c_str(), 0, 0, 42, 3, 0, 2, 1));
    std::vector<float> a = {0.1f, 0.2f}, b = {0.3f, 0.4f};
    EXPECT_EQ(bank.AppendProgram(a.data(), 8, "a"), 8u);
    EXPECT_EQ(bank.AppendProgram(b.data(), 8, "b"), 8u);
    // The bank was made for 2 parameters, which is 8 bytes, and 4 bytes hold only one. The refused
    // program is not counted either: the header below still says 2.
    EXPECT_EQ(bank.AppendProgram(b.data(), 4, "short"), 0u); // not the bank's parameter count
    bank.Close();
    EXPECT_EQ(ReadFileBytes(path),
              Concat({BankHeader("FxBk", 42, 3, 2), ParamRecord(42, 3, "a", a), ParamRecord(42, 3, "b", b)}));
}

// A bank made whole at once: the header names the count, the records follow one by one.
TEST_F(FxBankFileTest, BankWrittenRecordByRecordReadsBack)
{
    std::string path = m_dir.File("whole.fxb");
    CFxBankFile bank;
    // The count of 2 goes into the header at once, before any record exists, so the caller then
    // has to write exactly that many.
    ASSERT_TRUE(bank.Open(path.c_str(), 20, 1, 0x10006, 0x30000000, 2, 0, 1));
    for (int i = 0; i < 2; ++i) {
        CFxProgramFile record;
        // The record is written through the open bank, and no path is given. Each goes behind the
        // one before, so the order of the loop is the order in the file.
        ASSERT_TRUE(record.OpenInBank(&bank, 20, m_names[i], kFxKeepBankMode));
        std::vector<uint8_t> data = Pattern(20, uint8_t(9 + i));
        // The record object goes out of scope after this, and the bank must stay open for the next
        // one.
        EXPECT_EQ(record.WriteData(data.data()), 20u);
    }
    bank.Close();
    EXPECT_EQ(ReadFileBytes(path),
              Concat({BankHeader("FBCh", 0x10006, 0x30000000, 2),
                      ChunkRecord(0x10006, 0x30000000, 0, m_names[0], Pattern(20, 9)),
                      ChunkRecord(0x10006, 0x30000000, 0, m_names[1], Pattern(20, 10))}));
    ASSERT_TRUE(bank.Open(path.c_str(), 0, 0, 0, 0, 0, 0, 0));
    bank.SetCurrentProgram(1); // read only: nothing is written
    EXPECT_EQ(bank.GetCurrentProgram(), 0u);
    std::vector<uint8_t> back(20);
    EXPECT_EQ(bank.ReadProgram(1, back.data(), 20, nullptr, kFxKeepBankMode), 20u);
    EXPECT_EQ(back, Pattern(20, 10));
    EXPECT_EQ(bank.AppendProgram(back.data(), 20, "no"), 0u); // not open for writing
}

// The same damage must be refused by both ways of opening, for reading and for update, and neither
// may alter the file.
TEST_F(FxBankFileTest, DamagedBanksAreRefused)
{
    std::vector<uint8_t> good = Concat({BankHeader("FBCh", 1, 1, 2), ChunkRecord(1, 1, 0, "a", Pattern(8, 1)),
                                        ChunkRecord(1, 1, 0, "b", Pattern(8, 2))});
    std::vector<uint8_t> tooMany = good;
    PutDword(tooMany, 24, 0x00000100); // numPrograms 65536
    // Takes 5 of the last record's 8 data bytes, so its header is whole but its data is not.
    std::vector<uint8_t> cut(good.begin(), good.end() - 5);
    std::vector<uint8_t> badRecord = good;
    // The first record takes 60 + 8 = 68 bytes, so the second starts at 156 + 68.
    badRecord[156 + 68] = 'x'; // second record's magic
    std::vector<uint8_t> hugeRecord = good;
    // Read big-endian this is 0x7FFFFFFF, the largest signed 32-bit value. Adding an offset to it
    // overflows 32 bits, so a careless comparison with the file size could pass.
    PutDword(hugeRecord, 156 + 4, 0xFFFFFF7F);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"more programs than records", tooMany},
        {"last record cut", cut},
        {"record without its magic", badRecord},
        {"record size past the end", hugeRecord},
        {"header only half there", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
    };
    for (const auto& c : cases) {
        std::string path = m_dir.File("bad.fxb");
        ASSERT_TRUE(WriteBytesToFile(path, c.second));
        CFxBankFile bank;
        EXPECT_FALSE(bank.Open(path.c_str(), 0, 0, 0, 0, 0, 0, 0)) << c.first;
        EXPECT_FALSE(bank.OpenForUpdate(path.c_str())) << c.first;
        EXPECT_EQ(ReadFileBytes(path), c.second) << c.first;
    }
}

// An update needs an existing bank that can be written. A missing one is reported in a message box
// and not created; a read-only one is opened only after a yes.
TEST_F(FxBankFileTest, UpdateOfAMissingOrReadOnlyBank)
{
    CFxBankFile bank;
    std::string missing = m_dir.File("none.fxb");
    EXPECT_FALSE(bank.OpenForUpdate(missing.c_str()));
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, missing + "\nCannot be found");
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "Bank Does not Exist");
    EXPECT_FALSE(FileExists(missing));

    std::string path = WriteThree();
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    CMessageBoxRecorder::QueueAnswer(IDNO);
    EXPECT_FALSE(bank.OpenForUpdate(path.c_str()));
    EXPECT_FALSE(bank.IsOpen());
    // The recorder still holds the box about the missing bank, so the newest one is looked at.
    EXPECT_EQ(CMessageBoxRecorder::Boxes().back().caption, "Updating ReadOnly Bank");
    CMessageBoxRecorder::QueueAnswer(IDYES);
    EXPECT_TRUE(bank.OpenForUpdate(path.c_str()));
    // A yes also removes the read-only attribute from the file.
    EXPECT_FALSE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
}
} // namespace

namespace {
// The effect host's program and bank files and the byte codec that the convolution
// effect's presets and banks use are one format: each reads what the other writes,
// byte for byte.
TEST_F(FxBankFileTest, ProgramAndBankFilesAreTheCodecsBytes)
{
    // Programs of both forms, written by the program file and read by the codec.
    const char* const kLongName = "A chunk program name, cut short";
    const std::vector<float> params = {0.0f, 0.25f, 1.0f};
    const std::string chunkPath = m_dir.File("chunk.fxp"), paramPath = m_dir.File("params.fxp");
    {
        // Both files are closed when this block ends, before the codec reads them.
        CFxProgramFile file;
        ASSERT_TRUE(file.Open(chunkPath.c_str(), 36, 1, kLongName, 0x10006, 7, 0, 1));
        ASSERT_EQ(file.WriteData(m_data[1].data()), 36u);
        CFxProgramFile other;
        ASSERT_TRUE(other.Open(paramPath.c_str(), 0, 0, "Params", 42, 3, 3, 1));
        ASSERT_EQ(other.WriteData(params.data()), 12u);
    }
    tFxProgram chunk, param;
    // The file is read twice, once for the bytes and once for their number. Both temporaries last
    // until the call is over, and the parsed program is used long after that, so it keeps its own
    // copy of the data.
    ASSERT_TRUE(ParseFxProgramFile(ReadFileBytes(chunkPath).data(), ReadFileBytes(chunkPath).size(), chunk));
    EXPECT_TRUE(chunk.chunk);
    EXPECT_EQ(0x10006u, chunk.fxId);
    EXPECT_EQ(7u, chunk.fxVersion);
    // The name has 31 characters and is cut after 26, which leaves the space behind "cut" at the
    // end. It is kept, not trimmed.
    EXPECT_EQ(std::string(kLongName, 26), chunk.name);
    EXPECT_EQ(m_data[1], chunk.data);
    // Parsing and writing again must give the same bytes, so no field gets lost on the way.
    EXPECT_EQ(ReadFileBytes(chunkPath), SerializeFxProgramFile(chunk));
    ASSERT_TRUE(ParseFxProgramFile(ReadFileBytes(paramPath).data(), ReadFileBytes(paramPath).size(), param));
    EXPECT_FALSE(param.chunk);
    EXPECT_EQ(3u, param.numParams);
    EXPECT_EQ("Params", param.name);
    EXPECT_EQ(ReadFileBytes(paramPath), SerializeFxProgramFile(param));

    // Programs written by the codec, read by the program file.
    tFxProgram coded;
    // The chunk member is not set here and keeps its default; the file must then open as a chunk
    // program.
    coded.fxId = 99;
    coded.fxVersion = 2;
    coded.numParams = 0;
    coded.name = "Coded";
    coded.data = m_data[3];
    const std::string codedPath = m_dir.File("coded.fxp");
    ASSERT_TRUE(WriteBytesToFile(codedPath, SerializeFxProgramFile(coded)));
    CFxProgramFile in;
    ASSERT_TRUE(in.Open(codedPath.c_str(), 0, 0, nullptr, 0, 0, 0, 0));
    EXPECT_TRUE(in.IsChunk());
    EXPECT_EQ(99u, in.GetTypeId());
    std::vector<uint8_t> back(64);
    EXPECT_EQ(64u, in.ReadData(back.data(), 64));
    EXPECT_EQ(m_data[3], back);
    char name[28];
    in.GetName(name);
    EXPECT_STREQ("Coded", name);

    // A bank written record by record, read whole by the codec and written again.
    const std::string bankPath = WriteThree();
    tFxBank bank;
    const std::vector<uint8_t> bankBytes = ReadFileBytes(bankPath);
    ASSERT_TRUE(ParseFxBank(bankBytes.data(), bankBytes.size(), bank));
    EXPECT_TRUE(bank.chunk);
    EXPECT_EQ(0x10006u, bank.fxId);
    ASSERT_EQ(3u, bank.programs.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_names[i], bank.programs[size_t(i)].name);
        EXPECT_EQ(m_data[i], bank.programs[size_t(i)].data);
    }
    // Also covers the parts of the header that no check above looks at.
    EXPECT_EQ(bankBytes, SerializeFxBank(bank));

    // A bank the codec wrote, edited by the bank file.
    bank.currentProgram = 2;
    bank.programs[1].name = "Changed";
    // The data grows from 36 to 64 bytes, so the codec has to work out the record's sizes anew for
    // the bank file to accept it.
    bank.programs[1].data = m_data[3];
    ASSERT_TRUE(WriteBytesToFile(bankPath, SerializeFxBank(bank)));
    CFxBankFile file;
    ASSERT_TRUE(file.OpenForUpdate(bankPath.c_str()));
    // The current program was set through the codec and is read here from the header, which shows
    // that both use the same place and byte order.
    EXPECT_EQ(2u, file.GetCurrentProgram());
    ASSERT_EQ(3u, file.GetProgramCount());
    std::vector<uint8_t> data(64);
    EXPECT_EQ(64u, file.ReadProgram(1, data.data(), 64, name, 0));
    EXPECT_EQ(m_data[3], data);
    EXPECT_STREQ("Changed", name);
    // Programs 1 and 2 move down to 0 and 1, which is where the codec must find "Changed" and the
    // third sample below.
    EXPECT_TRUE(file.DeleteProgram(0, 0));
    file.Close();
    const std::vector<uint8_t> edited = ReadFileBytes(bankPath);
    tFxBank after;
    ASSERT_TRUE(ParseFxBank(edited.data(), edited.size(), after));
    ASSERT_EQ(2u, after.programs.size());
    EXPECT_EQ("Changed", after.programs[0].name);
    EXPECT_EQ(m_data[3], after.programs[0].data);
    EXPECT_EQ(m_data[2], after.programs[1].data);
}
} // namespace
