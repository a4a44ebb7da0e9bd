// The codec's file operations: WAVE files converted beside themselves, the accelerated
// format's figures, exact round trips through files, the refusals (and that no output is
// left by them or by a file already in the way), the report lines, and the dither and
// noise shaping of the 24-bit reductions measured on the error they leave.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "instfile/FileHelpers.h"
#include "instfile/SampleCodec.h"
#include "instfile/SampleCodecFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveFiles.h"
#include "tests/tools/ToneCheck.h"
#include "tools/bench/ComplexFft.h"

namespace {

typedef std::vector<uint8_t> Bytes;

uint32_t U32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A chunk of the file by id: the offset of its data and its size; npos when absent.
size_t FindChunk(const Bytes& b, const char* id, uint32_t* size = nullptr)
{
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t n = U32(b, at + 4);
        if (!memcmp(&b[at], id, 4)) {
            if (size)
                *size = n;
            return at + 8;
        }
        at += 8 + n + (n & 1);
    }
    return std::string::npos;
}

struct tReport
{
    std::string out, err;
    static void Take(void* context, bool error, const char* text)
    {
        tReport* r = static_cast<tReport*>(context);
        (error ? r->err : r->out) += text;
    }
};

// A sine with noise in its low bits: every frame type of the coder, and low bits that
// the 16-bit reduction must round.
std::vector<int32_t> Signal24(uint32_t frames, uint32_t channels, double level)
{
    std::vector<int32_t> s(size_t(frames) * channels);
    uint32_t noise = 99;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double v = level * 8388607.0 * std::sin(double(i) * (0.0123 + 0.0071 * c)) +
                             double(int32_t(noise) >> 22);
            s[size_t(i) * channels + c] = int32_t(std::lround(v > 8388607    ? 8388607
                                                              : v < -8388608 ? -8388608
                                                                             : v));
        }
    return s;
}

std::vector<int16_t> Signal16(uint32_t frames, uint32_t channels)
{
    std::vector<int16_t> s(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            s[size_t(i) * channels + c] = int16_t(
                std::lround(((i / 5000) % 2 ? 30000.0 : 900.0) * std::sin(double(i) * (0.01 + 0.002 * c))));
    return s;
}

class SampleCodecFile : public ::testing::Test
{
protected:
    void SetUp() override { codec.SetReport(&tReport::Take, &report); }

    std::string Write(const std::string& name, const tTestWave& wave)
    {
        const std::string path = dir.File(name);
        const Bytes bytes = BuildWaveFile(wave);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        EXPECT_NE(INVALID_HANDLE_VALUE, h);
        WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(h);
        return path;
    }
    static tTestWave Wave24(const std::vector<int32_t>& s, uint16_t channels)
    {
        tTestWave w;
        w.channels = channels;
        w.bitsPerSample = 24;
        w.data = Pcm24(s);
        w.name = "tone"; // a chunk after the data that every operation carries over
        return w;
    }
    // The file under a new name ending "-coded" and its old extension, so that what is
    // decoded from it is not written over its source.
    std::string Moved(const std::string& path)
    {
        const std::string to = path.substr(0, path.size() - 4) + "-coded" + path.substr(path.size() - 4);
        EXPECT_TRUE(MoveFileA(path.c_str(), to.c_str()));
        return to;
    }
    // Files in the folder, to show that nothing but the expected output was left.
    size_t FileCount() const
    {
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((dir.Path() + "\\*").c_str(), &found);
        size_t n = 0;
        if (h == INVALID_HANDLE_VALUE)
            return 0;
        do {
            n += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        } while (FindNextFileA(h, &found));
        FindClose(h);
        return n;
    }

    CTempDir dir;
    tReport report;
    CSampleCodecFile codec;
};

} // namespace

TEST(SampleCodecFileNames, OutputNamesAreMadeFromTheSourcePath)
{
    EXPECT_EQ("C:\\s\\a!.wav", CSampleCodecFile::BangName("C:\\s\\a.wav"));
    EXPECT_EQ("C:\\s\\a.DXL", CSampleCodecFile::ReplaceEnding("C:\\s\\a.wav", "DXL"));
    EXPECT_EQ("C:\\s\\a.Wav", CSampleCodecFile::ReplaceEnding("C:\\s\\a.DXL", "Wav"));
    EXPECT_EQ("C:\\s\\a!.wav", CSampleCodecFile::BangWavName("C:\\s\\a.wav"));
    EXPECT_EQ("C:\\s.d\\a!.wav", CSampleCodecFile::BangWavName("C:\\s.d\\a"));
    EXPECT_EQ("", CSampleCodecFile::BangName("a.w"));
    EXPECT_EQ("", CSampleCodecFile::ReplaceEnding("ab", "DXL"));
}

// 98,304 silent 24-bit mono frames code into 385 blocks of type 5 (the last without
// frames): 103,309 stream bytes, a pad byte, then the 68-byte 'lxav' record.
TEST_F(SampleCodecFile, SilenceCodesToTheFiguresOfTheFormat)
{
    const std::string path = Write("silence.wav", Wave24(std::vector<int32_t>(98304, 0), 1));
    ASSERT_EQ(0, codec.EncodeAccelerated24(path.c_str(), "3", "0"));
    const Bytes out = ReadFileBytes(dir.File("silence.DXL"));
    uint32_t dataSize = 0, lxavSize = 0;
    const size_t data = FindChunk(out, "data", &dataSize);
    const size_t lxav = FindChunk(out, "lxav", &lxavSize);
    ASSERT_NE(std::string::npos, data);
    ASSERT_NE(std::string::npos, lxav);
    EXPECT_EQ(103309u, dataSize);
    EXPECT_EQ(data + 103310 + 8, lxav);
    EXPECT_EQ(0, out[data + 103309]);
    EXPECT_EQ(68u, lxavSize);
    EXPECT_EQ(3u, U32(out, lxav));
    EXPECT_EQ(385u, U32(out, lxav + 12));
    EXPECT_EQ(384u, U32(out, lxav + 56));
    EXPECT_EQ(0u, U32(out, lxav + 60));
    EXPECT_EQ(0u, U32(out, lxav + 64));
    EXPECT_EQ(out.size() - 8, U32(out, 4));
    EXPECT_NE(std::string::npos, FindChunk(out, "LIST"));
    EXPECT_EQ("24 Bit, 1 Channel(s), 44100 Hz\n"
              "input  [data] chunk ckSize    =294912\n"
              "output [data] chunk ckSize    =103309\n"
              "Output file: " +
                  dir.File("silence.DXL") +
                  "\n"
                  "        Option 3, resulting HD acceleration:\n"
                  "2.85466 (max=3.0, nominal=1.5, min=1.0)\n"
                  "-------\n",
              report.out);
}

// Encoding then decoding gives back the source file byte for byte: 24-bit coded at 24
// bits, and 16-bit, mono and stereo, with a short final block.
TEST_F(SampleCodecFile, AcceleratedFilesDecodeToTheSourceByteForByte)
{
    for (uint16_t channels : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s)");
        const uint32_t frames = 98304 + 77;
        const std::string p24 = Write("w24-" + std::to_string(channels) + ".wav",
                                      Wave24(Signal24(frames, channels, 0.6), channels));
        ASSERT_EQ(0, codec.EncodeAccelerated24(p24.c_str(), "3", "1"));
        const std::string d24 = Moved(CSampleCodecFile::ReplaceEnding(p24, "DXL"));
        ASSERT_EQ(0, codec.DecodeAccelerated24(d24.c_str()));
        EXPECT_EQ(ReadFileBytes(p24), ReadFileBytes(CSampleCodecFile::ReplaceEnding(d24, "Wav")));
        EXPECT_LT(ReadFileBytes(d24).size(), ReadFileBytes(p24).size());

        tTestWave w16;
        w16.channels = channels;
        w16.data = Pcm16(Signal16(frames, channels));
        w16.name = "tone";
        const std::string p16 = Write("w16-" + std::to_string(channels) + ".wav", w16);
        ASSERT_EQ(0, codec.EncodeAccelerated16(p16.c_str()));
        const std::string d16 = Moved(CSampleCodecFile::ReplaceEnding(p16, "DXL"));
        ASSERT_EQ(0, codec.DecodeAccelerated16(d16.c_str()));
        EXPECT_EQ(ReadFileBytes(p16), ReadFileBytes(CSampleCodecFile::ReplaceEnding(d16, "Wav")));
    }
    EXPECT_EQ("", report.err);
    EXPECT_NE(std::string::npos, report.out.find("Expansion Complete !\n# of expanded words written    ="));
}

// 20-bit coding keeps each sample's top 20 bits; the decoder fills the rest from the
// bits above them.
TEST_F(SampleCodecFile, TwentyBitCodingRestoresTheTopBits)
{
    const std::vector<int32_t> s = Signal24(98304 + 3, 2, 0.9);
    const std::string path = Write("w20.wav", Wave24(s, 2));
    ASSERT_EQ(0, codec.EncodeAccelerated24(path.c_str(), "1", "0"));
    const Bytes coded = ReadFileBytes(dir.File("w20.DXL"));
    const size_t lxav = FindChunk(coded, "lxav");
    EXPECT_EQ(4u, U32(coded, lxav + 84));
    EXPECT_EQ(0u, U32(coded, lxav + 4));
    ASSERT_EQ(0, codec.DecodeAccelerated24(Moved(dir.File("w20.DXL")).c_str()));
    const Bytes out = ReadFileBytes(dir.File("w20-coded.Wav"));
    uint32_t size = 0;
    const size_t data = FindChunk(out, "data", &size);
    ASSERT_EQ(s.size() * 3, size);
    for (size_t i = 0; i < s.size(); ++i) {
        const int32_t v = int32_t(uint32_t(out[data + 3 * i]) << 8 | uint32_t(out[data + 3 * i + 1]) << 16 |
                                  uint32_t(out[data + 3 * i + 2]) << 24) >>
                          8;
        ASSERT_EQ(s[i] >> 4, v >> 4) << "sample " << i;
    }
}

// Every refusal answers its code with its lines and leaves no output; a file already
// where the output would go is left as it was.
TEST_F(SampleCodecFile, RefusalsLeaveNoOutput)
{
    tTestWave loop = Wave24(std::vector<int32_t>(100000, 5), 1);
    loop.withSmpl = true;
    loop.loops = {{1000, 50000}};
    tTestWave shortLoopRecord = Wave24(std::vector<int32_t>(100000, 5), 1);
    shortLoopRecord.withSmpl = true; // no loop record: 36 bytes, less than a loop's place
    tTestWave sixteen;
    sixteen.data = Pcm16(std::vector<int16_t>(100000, 1));
    tTestWave three = Wave24(std::vector<int32_t>(300000, 1), 3);
    tTestWave none = Wave24(std::vector<int32_t>(300, 1), 1);
    none.channels = 0;
    none.blockAlign = 3;
    struct
    {
        const char* name;
        tTestWave wave;
        int answer;
        const char* line;
    } const cases[] = {
        {"short", Wave24(std::vector<int32_t>(98303, 5), 1), 12,
         "This .Wav file cannot be encoded.\nShort samples currently not supported with Disk Acceleration.\n"
         "Encoding Cancelled. Keep original .Wav in instrument.\n"},
        {"loop", loop, 2, "Loops currently not supported with Disk Acceleration.\n"},
        {"nolooprecord", shortLoopRecord, 0, "Output file: "},
        {"sixteen", sixteen, -1, "Input .Wav file must be 24 bit packed integer type, Program Cancelled.\n"},
        {"three", three, -1, "3 Channels not supported - Only Mono or Stereo Currently Supported\n"},
        {"nochannels", none, -1, "Input .Wav file must be 24 bit packed integer type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report = tReport();
        const std::string path = Write(std::string(c.name) + ".wav", c.wave);
        const size_t before = FileCount();
        EXPECT_EQ(c.answer, codec.EncodeAccelerated24(path.c_str(), "3", "0"));
        EXPECT_NE(std::string::npos, report.out.find(c.line)) << report.out;
        EXPECT_EQ(before + (c.answer == 0 ? 1 : 0), FileCount());
    }
    // A 16-bit file of too few frames, and of three channels.
    report = tReport();
    tTestWave few;
    few.data = Pcm16(std::vector<int16_t>(98303, 1));
    EXPECT_EQ(12, codec.EncodeAccelerated16(Write("few16.wav", few).c_str()));
    tTestWave three16;
    three16.channels = 3;
    three16.data = Pcm16(std::vector<int16_t>(300000, 1));
    EXPECT_EQ(11, codec.EncodeAccelerated16(Write("three16.wav", three16).c_str()));
    EXPECT_NE(std::string::npos,
              report.out.find("3 Channel(s) 44100 Hz\n3 Channels not supported - Only Mono or Stereo"));
    // W2416 of a 16-bit file.
    EXPECT_EQ(-1, codec.Convert24To16(dir.File("sixteen.wav").c_str(), "0"));

    // Open failures go to standard error.
    report = tReport();
    EXPECT_EQ(10, codec.EncodeAccelerated24(dir.File("missing.wav").c_str(), "3", "0"));
    EXPECT_EQ("Cannot open input file: " + dir.File("missing.wav") + "\n", report.err);
    report = tReport();
    const std::string plain = dir.File("nolxav.DXL");
    ASSERT_TRUE(CopyFileA(dir.File("short.wav").c_str(), plain.c_str(), TRUE));
    EXPECT_EQ(10, codec.DecodeAccelerated24(plain.c_str()));
    EXPECT_EQ("[lxav] chunk not found, cannot decode: " + plain + "\n", report.err);
    // Decoding beside the file it was made from would replace it (names ignore case).
    report = tReport();
    EXPECT_EQ(10, codec.DecodeAccelerated24(dir.File("nolooprecord.DXL").c_str()));
    EXPECT_EQ("Cannot open output file: " + dir.File("nolooprecord.Wav") + "\n", report.err);

    // An existing output is not replaced unless allowed.
    const std::string path = Write("kept.wav", Wave24(Signal24(98304, 1, 0.5), 1));
    const Bytes mine = {1, 2, 3};
    ASSERT_TRUE(WriteWholeFile(dir.File("kept.DXL").c_str(), mine.data(), 3));
    report = tReport();
    const size_t before = FileCount();
    EXPECT_EQ(10, codec.EncodeAccelerated24(path.c_str(), "3", "0"));
    EXPECT_EQ("Cannot open output file: " + dir.File("kept.DXL") + "\n", report.err);
    EXPECT_EQ(mine, ReadFileBytes(dir.File("kept.DXL")));
    ASSERT_TRUE(WriteWholeFile(dir.File("kept!.wav").c_str(), mine.data(), 3));
    EXPECT_EQ(10, codec.Convert24To16(path.c_str(), "0"));
    EXPECT_EQ(mine, ReadFileBytes(dir.File("kept!.wav")));
    EXPECT_EQ(before + 1, FileCount());
    codec.SetReplaceOutput(true);
    EXPECT_EQ(0, codec.EncodeAccelerated24(path.c_str(), "3", "0"));
    EXPECT_NE(mine, ReadFileBytes(dir.File("kept.DXL")));
}

// 24 to 16 bits without dither keeps each sample's top 16 bits; the format follows and
// everything around the data is carried over. 16 to 24 bits puts a zero byte below.
TEST_F(SampleCodecFile, PlainConversionsBetween16And24Bits)
{
    const std::vector<int32_t> s = Signal24(5000, 2, 0.99);
    const std::string path = Write("plain.wav", Wave24(s, 2));
    ASSERT_EQ(0, codec.Convert24To16(path.c_str(), "0"));
    const Bytes out = ReadFileBytes(dir.File("plain!.wav"));
    uint32_t size = 0;
    const size_t data = FindChunk(out, "data", &size);
    const size_t fmt = FindChunk(out, "fmt ");
    ASSERT_EQ(s.size() * 2, size);
    EXPECT_EQ(4u, U32(out, fmt + 12) & 0xFFFF);
    EXPECT_EQ(16u, U32(out, fmt + 12) >> 16);
    EXPECT_EQ(44100u * 4, U32(out, fmt + 8));
    EXPECT_EQ(out.size() - 8, U32(out, 4));
    EXPECT_NE(std::string::npos, FindChunk(out, "LIST"));
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(int16_t(s[i] >> 8), int16_t(out[data + 2 * i] | out[data + 2 * i + 1] << 8)) << i;
    EXPECT_NE(std::string::npos, report.out.find("16 bit Output file: " + dir.File("plain!.wav") + "\n"));

    // And back up: every 16-bit sample below a zero byte, the loops kept.
    tTestWave w16;
    w16.channels = 2;
    w16.data = Bytes(out.begin() + ptrdiff_t(data), out.begin() + ptrdiff_t(data + size));
    w16.withSmpl = true;
    w16.loops = {{10, 2000}};
    w16.name = "up";
    const std::string p16 = Write("up.wav", w16);
    ASSERT_EQ(0, codec.Convert16To24(p16.c_str()));
    const Bytes up = ReadFileBytes(dir.File("up!.wav"));
    uint32_t upSize = 0;
    const size_t upData = FindChunk(up, "data", &upSize);
    ASSERT_EQ(s.size() * 3, upSize);
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_EQ(0, up[upData + 3 * i]);
        ASSERT_EQ(w16.data[2 * i], up[upData + 3 * i + 1]);
        ASSERT_EQ(w16.data[2 * i + 1], up[upData + 3 * i + 2]);
    }
    const size_t smpl = FindChunk(up, "smpl");
    ASSERT_NE(std::string::npos, smpl);
    EXPECT_EQ(1u, U32(up, smpl + 28));
    EXPECT_EQ(10u, U32(up, smpl + 44));
    EXPECT_EQ(2000u, U32(up, smpl + 48));
    EXPECT_EQ(24u, U32(up, FindChunk(up, "fmt ") + 12) >> 16);
    EXPECT_EQ(10, codec.Convert16To24(p16.c_str())) << "the output exists";
}

namespace {

constexpr size_t kSegment = 1024;

// Power spectral density of x (per sample, two-sided: white noise of variance v reads v)
// averaged over Hann-windowed segments.
std::vector<double> Psd(const std::vector<double>& x)
{
    std::vector<double> psd(kSegment / 2 + 1, 0.0);
    double windowPower = 0;
    for (size_t i = 0; i < kSegment; ++i)
        windowPower += std::pow(0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * double(i) / kSegment), 2);
    size_t segments = 0;
    for (size_t at = 0; at + kSegment <= x.size(); at += kSegment / 2, ++segments) {
        std::vector<std::complex<double>> a(kSegment);
        for (size_t i = 0; i < kSegment; ++i)
            a[i] = x[at + i] * (0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * double(i) / kSegment));
        ComplexFft(a);
        for (size_t k = 0; k <= kSegment / 2; ++k)
            psd[k] += std::norm(a[k]) / windowPower;
    }
    for (double& p : psd)
        p /= double(segments);
    return psd;
}

double BandMean(const std::vector<double>& psd, double fromHz, double toHz)
{
    const size_t a = size_t(fromHz / 44100.0 * kSegment), b = size_t(toHz / 44100.0 * kSegment);
    double sum = 0;
    for (size_t k = a; k <= b; ++k)
        sum += psd[k];
    return sum / double(b - a + 1);
}

double Db(double ratio)
{
    return 10.0 * std::log10(ratio);
}

// The 16-bit reduction's error (in 16-bit steps, its mean taken out) of a 24-bit mono
// sine of the given amplitude in 16-bit steps.
std::vector<double> ReductionError(CSampleCodecFile& codec, CTempDir& dir, const std::string& name,
                                   double amplitude, bool dither, Bytes* output = nullptr)
{
    const uint32_t frames = 1 << 16;
    std::vector<int32_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i)
        s[i] = int32_t(
            std::lround(amplitude * 256.0 * std::sin(2 * 3.14159265358979323846 * 1000.0 / 44100.0 * i)));
    tTestWave w;
    w.bitsPerSample = 24;
    w.data = Pcm24(s);
    const std::string path = dir.File(name + ".wav");
    const Bytes bytes = BuildWaveFile(w);
    EXPECT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(0, codec.Convert24To16(path.c_str(), dither ? "1" : "0"));
    const Bytes out = ReadFileBytes(dir.File(name + "!.wav"));
    if (output)
        *output = out;
    uint32_t size = 0;
    const size_t data = FindChunk(out, "data", &size);
    EXPECT_EQ(frames * 2, size);
    std::vector<double> e(frames);
    double mean = 0;
    for (uint32_t i = 0; i < frames && data + 2 * i + 1 < out.size(); ++i) {
        const int16_t y = int16_t(out[data + 2 * i] | out[data + 2 * i + 1] << 8);
        e[i] = (double(y) * 256.0 - double(s[i])) / 256.0;
        mean += e[i] / frames;
    }
    for (double& v : e)
        v -= mean;
    return e;
}

} // namespace

// The right channel's dither is the left channel's of one block (256 frames) earlier.
TEST(CodecDither, TheRightChannelTakesTheLeftValueOfABlockBefore)
{
    CCodecDither d(0x1234567u, 0);
    std::vector<int32_t> left, right;
    for (uint32_t n = 0; n < 256 * 4; ++n) {
        int32_t l, r;
        d.Frame(n % 256, l, r);
        left.push_back(l);
        right.push_back(r);
        ASSERT_EQ(0, l & 15);
        ASSERT_LE(std::abs(l), 128);
    }
    for (uint32_t n = 256; n < left.size(); ++n)
        ASSERT_EQ(left[n - 256], right[n]) << n;
    bool varies = false;
    for (uint32_t n = 1; n < left.size(); ++n)
        varies = varies || left[n] != left[0];
    EXPECT_TRUE(varies);
}

// The dithered, noise-shaped 16-bit reduction of a sine, heard as its error: below 2 kHz
// the error is the truncation noise (one 16-bit step, uniform) shaped by 1 / (1 + z^-1 +
// 2/3 z^-2), about 8 dB under the plain truncation's; above 16 kHz it is at least 15 dB
// louder than below 2 kHz. A quiet sine truncated without dither leaves harmonics that
// stand far above the noise; with dither no bin of the audible band stands out.
TEST_F(SampleCodecFile, DitherAndNoiseShapingMoveTheErrorAboveTheAudibleBand)
{
    codec.SetDitherSeed(0x5EED1234u);
    const std::vector<double> e = Psd(ReductionError(codec, dir, "loud", 8000.0, true));
    EXPECT_NE(std::string::npos, report.out.find("dither seed=5eed1234\n\n"));
    // The shaping filter's gain at frequency f, on white noise of one step's variance.
    auto predicted = [](double fromHz, double toHz) {
        double sum = 0;
        int n = 0;
        for (double f = fromHz; f <= toHz; f += 10.0, ++n) {
            const std::complex<double> z = std::polar(1.0, -2 * 3.14159265358979323846 * f / 44100.0);
            sum += (1.0 / 12.0) / std::norm(1.0 + z + (2.0 / 3.0) * z * z);
        }
        return sum / n;
    };
    const double low = BandMean(e, 100, 2000), high = BandMean(e, 16000, 20000);
    const double lowDb = Db(low / predicted(100, 2000));
    std::printf("error below 2 kHz %.1f dB re one step's truncation noise, prediction %.1f dB; "
                "16-20 kHz %.1f dB above it\n",
                Db(low * 12.0), Db(predicted(100, 2000) * 12.0), Db(high / low));
    EXPECT_LT(std::abs(lowDb), 1.5) << "measured against the shaped truncation noise";
    EXPECT_GT(Db(high / low), 15.0);
    double total = 0;
    for (size_t k = 1; k < e.size(); ++k)
        total += e[k] / double(e.size() - 1);
    EXPECT_GT(Db(total * 12.0), 0.0) << "shaping moves noise, it does not remove it";
    EXPECT_LT(Db(total * 12.0), 8.0);

    // A quiet sine of 2.5 steps: harmonics without dither, none with it.
    auto worstOverMedian = [](const std::vector<double>& psd) {
        std::vector<double> band(psd.begin() + 3, psd.begin() + ptrdiff_t(8000.0 / 44100.0 * kSegment));
        std::vector<double> sorted = band;
        std::sort(sorted.begin(), sorted.end());
        double worst = 0;
        const size_t tone = size_t(1000.0 / 44100.0 * kSegment);
        for (size_t k = 0; k < band.size(); ++k)
            if (k + 3 + 4 < tone || k + 3 > tone + 4) // outside the tone's own lobe
                worst = std::max(worst, band[k]);
        return Db(worst / sorted[sorted.size() / 2]);
    };
    const double plain = worstOverMedian(Psd(ReductionError(codec, dir, "quiet", 2.5, false)));
    Bytes first, second;
    const double dithered = worstOverMedian(Psd(ReductionError(codec, dir, "quietd", 2.5, true, &first)));
    std::printf("quiet sine: strongest error bin %.1f dB over the median plain, %.1f dB dithered\n", plain,
                dithered);
    EXPECT_GT(plain, 15.0);
    EXPECT_LT(dithered, 10.0);
    // The same seed gives the same file.
    ReductionError(codec, dir, "quietd2", 2.5, true, &second);
    EXPECT_EQ(first, second);
}

// 20-bit coding with dither: the 'lxav' record says so, the decoder adds its fill, and
// the decoded samples stay within a few 20-bit steps of the source.
TEST_F(SampleCodecFile, DitheredTwentyBitCodingStaysCloseToTheSource)
{
    codec.SetDitherSeed(77);
    const std::vector<int32_t> s = Signal24(98304, 1, 0.5);
    const std::string path = Write("d20.wav", Wave24(s, 1));
    ASSERT_EQ(0, codec.EncodeAccelerated24(path.c_str(), "1", "1"));
    EXPECT_EQ(1u, U32(ReadFileBytes(dir.File("d20.DXL")),
                      FindChunk(ReadFileBytes(dir.File("d20.DXL")), "lxav") + 4));
    ASSERT_EQ(0, codec.DecodeAccelerated24(Moved(dir.File("d20.DXL")).c_str()));
    const Bytes out = ReadFileBytes(dir.File("d20-coded.Wav"));
    const size_t data = FindChunk(out, "data");
    double sum = 0;
    int32_t worst = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const int32_t v = int32_t(uint32_t(out[data + 3 * i]) << 8 | uint32_t(out[data + 3 * i + 1]) << 16 |
                                  uint32_t(out[data + 3 * i + 2]) << 24) >>
                          8;
        const int32_t d = v - s[i];
        worst = std::max(worst, std::abs(d));
        sum += double(d) * d;
    }
    const double rms = std::sqrt(sum / double(s.size())) / 16.0;
    std::printf("20-bit dithered coding: error %.2f steps rms, worst %.2f\n", rms, worst / 16.0);
    EXPECT_LT(rms, 2.0);
    EXPECT_LT(worst, 16 * 8);
}
