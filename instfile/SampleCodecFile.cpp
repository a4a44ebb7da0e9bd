/*
 * Converts sample files between plain 16-bit, plain 24-bit and block-coded form, one whole file
 * per call. An operation derives the output name from the input name, reads the source into a
 * tSource with the offsets of its chunks, checks it, builds the new file in memory and hands it to
 * Commit; Convert16To24 works through CInstrWave instead. The bytes around the sample data are
 * carried over with their size fields patched. Encoding adds an 'lxav' chunk, which the decoders
 * require. Messages go to the report callback and results come back as codes.
 */
#include "instfile/SampleCodecFile.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instfile/FileHelpers.h"
#include "instfile/InstrWave.h"
#include "instfile/SampleCodec.h"

namespace {

// Applies to files read and to files built in memory. Being below 2^31, it keeps sizes positive
// when they are printed as long.
constexpr uint32_t kMaxCodecFileBytes = 0x7FFFFFF0u;

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16u(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
void Set16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Append32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void AppendId(std::vector<uint8_t>& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}
int32_t Sample24At(const uint8_t* p)
{
    return int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
}
bool IsId(const uint8_t* p, const char* id)
{
    return memcmp(p, id, 4) == 0;
}
// A null path becomes an empty string, which leads to an empty output name that OutputFree
// refuses.
std::string Text(const char* text)
{
    return text ? text : "";
}
// Only the number 1 turns a flag on: null, "0", "2" and "yes" leave it off.
bool FlagOn(const char* text)
{
    return text && atoi(text) == 1;
}

void DefaultReport(void*, bool error, const char* text)
{
    fputs(text, error ? stderr : stdout);
    fflush(error ? stderr : stdout);
}

} // namespace

// ---------------------------------------------------------------------------------

CCodecDither::CCodecDither(uint32_t seed, int scale) : m_state(seed), m_scale(scale)
{
    // Each entry takes the value from before its step, so after the loop m_value is one step past
    // the table, where Frame goes on.
    for (int32_t& entry : m_table) {
        entry = m_value;
        Step();
    }
}

// A shift register with feedback gives u, and the value is the second difference of u, which moves
// the noise towards high frequencies. As u lies within 2^29, d stays within 2^31: scale 1 yields
// -8 to 7, scale 2 multiples of 4 from -32 to 28, any other scale multiples of 16 from -128 to
// 112. These spans match quantising steps of 16, 64 and 256, which are shifts of 4, 6 and 8. A
// state of 0 stays 0.
int32_t CCodecDither::Step()
{
    const bool top = m_state & 0x80000000u;
    m_state <<= 1;
    if (top)
        m_state ^= 0x1D872B41u;
    const int64_t u = int64_t(int32_t(m_state) >> 2);
    const int64_t e = m_u - u;
    const int64_t d = m_e - e;
    m_u = u;
    m_e = e;
    switch (m_scale) {
    case 1:
        m_value = int32_t(d >> 28);
        break;
    case 2:
        m_value = int32_t(d >> 26) & ~3;
        break;
    default:
        m_value = int32_t(d >> 24) & ~15;
        break;
    }
    return m_value;
}

// The right channel gets the left channel's value from 256 frames earlier, so one generator serves
// both; the first 256 frames draw on values made by the constructor. This holds only while i goes
// up by one per call, wrapping at 256.
void CCodecDither::Frame(uint32_t i, int32_t& left, int32_t& right)
{
    i &= 255;
    m_table[i] = m_value;
    left = Step();
    right = m_table[(i + 1) & 255];
}

// Feeds back all of the last error and two thirds of the one before. With shift 8 and no dither, x
// = 1000 gives q = 3 and e1 = 768 - 1000 = -232; the next 1000 gives v = 1232, q = 4 and e1 = 24.
// The error is measured against x without its dither, so the dither is shaped as well. A limit of
// 0 means no clamp.
int32_t tNoiseShaper::Quantise(int32_t x, int32_t dither, uint32_t shift, int32_t limit)
{
    int64_t v = int64_t(x) + dither - e1 - (2 * int64_t(e2)) / 3;
    if (limit)
        v = v > limit ? limit : v < -limit ? -limit : v;
    const int32_t q = int32_t(v >> shift);
    e2 = e1;
    e1 = int32_t(int64_t(q) * (int64_t(1) << shift) - x);
    return q;
}

// ---------------------------------------------------------------------------------
// The source, walked chunk by chunk (a chunk's bytes are never searched for ids).

struct CSampleCodecFile::tSource
{
    std::vector<uint8_t> bytes;
    bool hasFmt = false, hasData = false, hasLoop = false, hasLxav = false;
    size_t fmtAt = 0; // the 'fmt ' chunk's data
    uint16_t channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    size_t dataAt = 0; // the 'data' chunk's data
    uint32_t dataSize = 0;
    size_t dataEnd = 0; // after the data and its pad byte
    uint32_t loopStart = 0, loopEnd = 0;
    size_t lxavChunk = 0, lxavEnd = 0; // the 'lxav' chunk, header to pad byte
    uint32_t lxavSize = 0;

    // Judged by bytes per sample, not by the bits field, so 24-bit samples held in 4 bytes do not
    // pass. Zero channels give false before the division.
    bool Is24() const { return channels && blockAlign / channels == 3; }
    bool Is16() const { return channels && blockAlign / channels == 2; }
    const uint8_t* Lxav() const { return bytes.data() + lxavChunk + 8; }
};

CSampleCodecFile::CSampleCodecFile() : m_report(DefaultReport) {}

// A null fn restores DefaultReport and drops the context with it.
void CSampleCodecFile::SetReport(ReportFn fn, void* context)
{
    m_report = fn ? fn : DefaultReport;
    m_context = fn ? context : nullptr;
}

// The separate flag lets a seed of 0 count as given.
void CSampleCodecFile::SetDitherSeed(uint32_t seed)
{
    m_seed = seed;
    m_seedGiven = true;
}

void CSampleCodecFile::Print(const char* format, ...)
{
    char text[1200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_report(m_context, false, text);
}

void CSampleCodecFile::PrintError(const char* format, ...)
{
    char text[1200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_report(m_context, true, text);
}

std::string CSampleCodecFile::BangName(const std::string& path)
{
    return path.size() < 4 ? std::string()
                           : path.substr(0, path.size() - 4) + "!" + path.substr(path.size() - 4);
}

// Looks for the extension, so it may have any length or be absent: take.aiff and take both give
// take!.wav. A dot ahead of the last separator belongs to a folder name and is left alone.
std::string CSampleCodecFile::BangWavName(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("\\/:");
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return path.empty() ? std::string() : (extension ? path.substr(0, dot) : path) + "!.wav";
}

std::string CSampleCodecFile::ReplaceEnding(const std::string& path, const char* ending)
{
    return path.size() < 3 ? std::string() : path.substr(0, path.size() - 3) + ending;
}

// False means the file could not be read or is too large. A file of another kind, or one lacking a
// chunk, still gives true with the has flags unset, so callers must test these before using an
// offset. The first usable chunk of each kind counts.
bool CSampleCodecFile::ReadSource(const char* path, tSource& s)
{
    uint32_t size = 0;
    uint8_t* whole = path ? ReadWholeFile(path, &size) : nullptr;
    if (!whole || size > kMaxCodecFileBytes) {
        delete[] whole;
        PrintError("Cannot open input file: %s\n", path ? path : "");
        return false;
    }
    s.bytes.assign(whole, whole + size);
    delete[] whole;
    const uint8_t* b = s.bytes.data();
    if (size < 12 || !IsId(b, "RIFF") || !IsId(b + 8, "WAVE"))
        return true; // neither 'fmt ' nor 'data': refused by each operation
    size_t at = 12;
    while (at + 8 <= size) {
        const uint8_t* id = b + at;
        uint32_t chunk = Get32(b + at + 4);
        const size_t data = at + 8;
        if (chunk > size - data) {
            // A chunk that runs past the end: only sample data is taken, cut to the file.
            if (!IsId(id, "data") || s.hasData)
                break;
            chunk = uint32_t(size - data);
        }
        if (IsId(id, "fmt ") && !s.hasFmt && chunk >= 16) {
            s.hasFmt = true;
            s.fmtAt = data;
            s.channels = Get16u(b + data + 2);
            s.rate = Get32(b + data + 4);
            s.blockAlign = Get16u(b + data + 12);
            s.bits = Get16u(b + data + 14);
        } else if (IsId(id, "data") && !s.hasData) {
            s.hasData = true;
            s.dataAt = data;
            s.dataSize = chunk;
        } else if (IsId(id, "smpl") && s.hasData && !s.hasLoop && chunk >= 52) {
            // The first loop's start and end lie 44 and 48 bytes into the chunk, hence the minimum
            // of 52. A 'smpl' chunk ahead of the sample data is passed over.
            s.hasLoop = true;
            s.loopStart = Get32(b + data + 44);
            s.loopEnd = Get32(b + data + 48);
        } else if (IsId(id, "lxav") && !s.hasLxav) {
            s.hasLxav = true;
            s.lxavChunk = at;
            s.lxavSize = chunk;
            s.lxavEnd = data + chunk + (chunk & 1);
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte that the size
        // field does not count.
        at = data + chunk + (chunk & 1);
    }
    s.dataEnd = s.dataAt + s.dataSize + (s.dataSize & 1);
    // The pad byte may be absent at the end of a file. Without this cut, copying the tail from
    // dataEnd would start past the buffer.
    if (s.dataEnd > size)
        s.dataEnd = size;
    if (s.lxavEnd > size)
        s.lxavEnd = size;
    return true;
}

// Runs before any coding work. A failure has already been reported, so callers just return
// kCodecFileOpen.
bool CSampleCodecFile::Begin(const char* path, const std::string& output, tSource& source)
{
    return ReadSource(path, source) && OutputFree(output);
}

// Saves the work when the name is already taken. The move in Commit decides again, since the file
// may have appeared in the meantime.
bool CSampleCodecFile::OutputFree(const std::string& output)
{
    if (output.empty() || (!m_replace && GetFileAttributesA(output.c_str()) != INVALID_FILE_ATTRIBUTES)) {
        PrintError("Cannot open output file: %s\n", output.c_str());
        return false;
    }
    return true;
}

// Using the output's own folder keeps the final move a rename on one volume. GetFolderPart leaves
// a bare file name whole, which the strcmp detects, and the current folder is used then.
// GetTempFileNameA with 0 also creates the file, so the caller has to move or delete it.
bool CSampleCodecFile::TempBeside(const std::string& output, char* temp)
{
    char folder[MAX_PATH];
    if (!GetFolderPart(folder, sizeof(folder), output.c_str()) || strcmp(folder, output.c_str()) == 0)
        strcpy(folder, ".");
    if (!GetTempFileNameA(folder, "cdc", 0, temp)) {
        PrintError("Cannot open output file: %s\n", output.c_str());
        return false;
    }
    return true;
}

// The output name appears only once all bytes are written. A failed write or move deletes the
// temporary file, and without m_replace the move fails when the name is taken.
int CSampleCodecFile::Commit(const std::string& output, const std::vector<uint8_t>& bytes)
{
    char temp[MAX_PATH];
    if (!TempBeside(output, temp))
        return kCodecFileOpen;
    if (bytes.size() > kMaxCodecFileBytes || !WriteWholeFile(temp, bytes.data(), uint32_t(bytes.size()))) {
        DeleteFileA(temp);
        return kCodecFileWrite;
    }
    if (!MoveFileExA(temp, output.c_str(), m_replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        DeleteFileA(temp);
        PrintError("Cannot open output file: %s\n", output.c_str());
        return kCodecFileOpen;
    }
    return kCodecFileOk;
}

// The seed is printed whether it was given or drawn from the clock, so a run can be repeated by
// passing it to SetDitherSeed.
uint32_t CSampleCodecFile::DitherSeed()
{
    uint32_t seed = m_seed;
    if (!m_seedGiven) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        srand(now.wMilliseconds);
        const uint32_t first = uint32_t(rand());
        seed = (first << 19) | uint32_t(rand());
    }
    Print("dither seed=%.8lx\n", static_cast<unsigned long>(seed));
    Print("\n");
    return seed;
}

// After true, channels is 1 or 2, because Is24 is false for zero; the callers divide by it.
bool CSampleCodecFile::Usable24(const tSource& s)
{
    if (!s.hasFmt || !s.hasData || !s.Is24()) {
        Print("Input .Wav file must be 24 bit packed integer type, Program Cancelled.\n");
        return false;
    }
    if (s.channels > 2) {
        Print("%d Channels not supported - Only Mono or Stereo Currently Supported\n", s.channels);
        return false;
    }
    return true;
}

void CSampleCodecFile::Print16Header(const std::string& output, const tSource& s)
{
    Print("Output file: %s\n", output.c_str());
    Print("%d Channel(s) %ld Hz\n", s.channels, long(s.rate));
}

// Hands the code back so that a caller can report and return in one statement.
int CSampleCodecFile::Refuse(int code)
{
    Print("This .Wav file cannot be encoded.\n");
    Print(code == kCodecFileShort ? "Short samples currently not supported with Disk Acceleration.\n"
                                  : "Loops currently not supported with Disk Acceleration.\n");
    Print("Encoding Cancelled. Keep original .Wav in instrument.\n");
    return code;
}

// ---------------------------------------------------------------------------------

int CSampleCodecFile::Convert24To16(const char* path, const char* ditherFlag)
{
    tSource s;
    const std::string output = BangName(Text(path));
    if (!Begin(path, output, s))
        return kCodecFileOpen;
    Print("Input: %d Bit, %d Channel(s), %ld Hz\n", s.bits, s.channels, long(s.rate));
    if (!Usable24(s))
        return kCodecFileUnsupported;
    const bool dither = FlagOn(ditherFlag);
    // Scale 0 suits the shift of 8 used below. A seed is drawn and printed only with dither on;
    // otherwise noise stays unused.
    CCodecDither noise(dither ? DitherSeed() : 0, 0);
    tNoiseShaper shaper[2];
    const uint32_t channels = s.channels;
    // Bytes that do not fill a frame are dropped: 100 bytes of stereo give 100 / 6 = 16 frames.
    const uint32_t frames = s.dataSize / (3 * channels);
    std::vector<uint8_t> out(s.bytes.begin(), s.bytes.begin() + ptrdiff_t(s.dataAt));
    out.reserve(out.size() + size_t(frames) * channels * 2 + (s.bytes.size() - s.dataEnd) + 1);
    const uint8_t* in = s.bytes.data() + s.dataAt;
    for (uint32_t f = 0; f < frames; ++f) {
        int32_t d[2] = {0, 0};
        if (dither)
            noise.Frame(f % 256, d[0], d[1]);
        for (uint32_t c = 0; c < channels; ++c) {
            const int32_t x = Sample24At(in + (size_t(f) * channels + c) * 3);
            // Without dither the low byte is cut off, which rounds down and stays within 16 bits.
            // With it, noise and fed-back errors can pass the range near full scale, hence the
            // clamp.
            int32_t y = x >> 8;
            if (dither) {
                y = shaper[c].Quantise(x, d[c], 8, 0);
                y = y > 32767 ? 32767 : y < -32767 ? -32767 : y;
            }
            out.push_back(uint8_t(y));
            out.push_back(uint8_t(uint32_t(y) >> 8));
        }
    }
    const uint32_t written = frames * channels * 2;
    if (written & 1)
        out.push_back(0);
    out.insert(out.end(), s.bytes.begin() + ptrdiff_t(s.dataEnd), s.bytes.end());
    // The bytes ahead of the sample data were copied unchanged, so source offsets there still hold
    // in the output; the size field lies 4 bytes before the data.
    Set32(out, s.dataAt - 4, written);
    // Three bytes per sample become two: 288000 bytes a second give 192000, and a block of 6 gives
    // 4. The product is formed in 64 bits because doubling a large field could overflow 32.
    Set32(out, s.fmtAt + 8, uint32_t(uint64_t(Get32(s.bytes.data() + s.fmtAt + 8)) * 2 / 3));
    Set16(out, s.fmtAt + 12, uint16_t(s.blockAlign * 2 / 3));
    Set16(out, s.fmtAt + 14, 16);
    Set32(out, 4, uint32_t(out.size() - 8));
    const int result = Commit(output, out);
    if (result != kCodecFileOk)
        return result;
    Print("input  [data] chunk ckSize    =%ld\n", long(s.dataSize));
    Print("output [data] chunk ckSize    =%ld\n", long(written));
    Print("16 bit Output file: %s\n", output.c_str());
    Print("        Option %d, resulting HD acceleration:\n", 3);
    Print("%g (max=2.0, nominal=1.5, min=1.0)\n", written ? double(s.dataSize) / double(written) : 0.0);
    Print("-------\n");
    return kCodecFileOk;
}

int CSampleCodecFile::Convert16To24(const char* path)
{
    const std::string output = BangWavName(Text(path));
    if (!OutputFree(output))
        return kCodecFileOpen;
    CInstrWave wave;
    wave.ImportWavFile(path, false, false);
    if (wave.GetBitsPerSample() != 16 || wave.GetFormat().blockAlign != 2 * wave.GetFormat().channels) {
        Print("Input .Wav file must be 16 bit packed integer type, Program Cancelled.\n");
        return kCodecFileUnsupported;
    }
    // Written under a temporary name beside the output, then moved into place.
    char temp[MAX_PATH];
    if (!TempBeside(output, temp))
        return kCodecFileOpen;
    // Removes the empty file that TempBeside created and keeps just its name, as the wave object
    // writes the file itself.
    DeleteFileA(temp);
    const int result = wave.Write16As24(temp);
    if (result != kCodecFileOk) {
        DeleteFileA(temp);
        return result;
    }
    if (!MoveFileExA(temp, output.c_str(), m_replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        DeleteFileA(temp);
        PrintError("Cannot open output file: %s\n", output.c_str());
        return kCodecFileOpen;
    }
    return kCodecFileOk;
}

// Joins header, stream, 'lxav' chunk and tail, and sets lxavAt to the chunk's offset. The 'fmt '
// chunk still describes the plain source, so decoding can copy it back as it is. The record needs
// no pad byte, since its possible sizes of 48, 60, 68 and 88 are even.
std::vector<uint8_t> CSampleCodecFile::CodedFile(const tSource& s, const tCodedStream& stream,
                                                 const std::vector<uint8_t>& lxav, size_t& lxavAt)
{
    std::vector<uint8_t> out(s.bytes.begin(), s.bytes.begin() + ptrdiff_t(s.dataAt));
    out.insert(out.end(), stream.bytes.begin(), stream.bytes.end());
    if (stream.bytes.size() & 1)
        out.push_back(0);
    lxavAt = out.size();
    AppendId(out, "lxav");
    Append32(out, uint32_t(lxav.size()));
    out.insert(out.end(), lxav.begin(), lxav.end());
    out.insert(out.end(), s.bytes.begin() + ptrdiff_t(s.dataEnd), s.bytes.end());
    Set32(out, s.dataAt - 4, uint32_t(stream.bytes.size()));
    Set32(out, 4, uint32_t(out.size() - 8));
    return out;
}

int CSampleCodecFile::EncodeAccelerated24(const char* path, const char* optionText, const char* ditherFlag)
{
    tSource s;
    const std::string output = ReplaceEnding(Text(path), "DXL");
    if (!Begin(path, output, s))
        return kCodecFileOpen;
    Print("%d Bit, %d Channel(s), %ld Hz\n", s.bits, s.channels, long(s.rate));
    if (!Usable24(s))
        return kCodecFileUnsupported;
    const uint32_t channels = s.channels;
    const uint32_t frames = s.dataSize / (3 * channels);
    if (frames < kAcceleratedMinFrames)
        return Refuse(kCodecFileShort);
    if (s.hasLoop && s.loopStart != s.loopEnd)
        return Refuse(kCodecFileLoop);
    // A missing or out-of-range option becomes 1. Options 1 and 2 drop 4 and 6 low bits, 3 and 4
    // none; option 3 also ignores the dither flag, so its samples are kept exactly.
    int option = optionText ? atoi(optionText) : 1;
    option = option < 1 || option > 4 ? 1 : option;
    const uint32_t shift = option == 1 ? 4 : option == 2 ? 6 : 0;
    const bool dither = FlagOn(ditherFlag) && option != 3;
    CCodecDither noise(dither ? DitherSeed() : 0, option == 2 ? 2 : 1);
    tNoiseShaper shaper[2];
    std::vector<int32_t> coded(size_t(frames) * channels);
    const uint8_t* in = s.bytes.data() + s.dataAt;
    for (uint32_t f = 0; f < frames; ++f) {
        int32_t d[2] = {0, 0};
        if (dither)
            noise.Frame(f % kCodec24BlockFrames, d[0], d[1]);
        for (uint32_t c = 0; c < channels; ++c) {
            const size_t i = size_t(f) * channels + c;
            const int32_t x = Sample24At(in + i * 3);
            // The clamp keeps a dithered value, once shifted back, within 24 bits.
            coded[i] = dither ? shaper[c].Quantise(x, d[c], shift, 8388607) : x >> shift;
        }
    }
    tCodedStream stream;
    // The values are already shifted, so the encoder gets 0; the real shift goes into the record,
    // where DecodeAccelerated24 reads it.
    if (EncodeStream24(coded.data(), frames, channels, 0, stream) != kCodecOk) {
        Print(stream.badChannel ? "R: %ld\n" : "L: %ld\n", long(stream.badResidual));
        Print("This .Wav file cannot be encoded. Use original .Wav in instrument.\n");
        Print("Encoding Cancelled.\n");
        return kCodecFileData;
    }
    size_t lxavAt = 0;
    const int result =
        Commit(output, CodedFile(s, stream, MakeLxav24(stream, channels, shift, dither), lxavAt));
    if (result != kCodecFileOk)
        return result;
    Print("input  [data] chunk ckSize    =%ld\n", long(s.dataSize));
    Print("output [data] chunk ckSize    =%ld\n", long(stream.bytes.size()));
    Print("Output file: %s\n", output.c_str());
    Print("        Option %d, resulting HD acceleration:\n", option);
    Print("%g (max=3.0, nominal=1.5, min=1.0)\n", double(s.dataSize) / double(stream.bytes.size()));
    Print("-------\n");
    return kCodecFileOk;
}

namespace {

// The bytes after a coded file's sample data, without its 'lxav' chunk.
void AppendTailWithoutLxav(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes, size_t from,
                           size_t lxavChunk, size_t lxavEnd)
{
    // The chunk is cut out only when it starts at or after from; the bytes on both sides of it are
    // then joined.
    if (lxavChunk >= from && lxavEnd > lxavChunk) {
        out.insert(out.end(), bytes.begin() + ptrdiff_t(from), bytes.begin() + ptrdiff_t(lxavChunk));
        from = lxavEnd;
    }
    if (from < bytes.size())
        out.insert(out.end(), bytes.begin() + ptrdiff_t(from), bytes.end());
}

} // namespace

int CSampleCodecFile::DecodeAccelerated24(const char* path)
{
    tSource s;
    const std::string output = ReplaceEnding(Text(path), "Wav");
    if (!Begin(path, output, s))
        return kCodecFileOpen;
    Print("%d Bit, %d Channel(s), %ld Hz\n", s.bits, s.channels, long(s.rate));
    if (!s.hasFmt || !s.hasData || !s.hasLxav) {
        PrintError("[lxav] chunk not found, cannot decode: %s\n", path);
        return kCodecFileOpen;
    }
    if (s.channels < 1 || s.channels > 2) {
        Print("%d Channels not supported - Only Mono or Stereo Currently Supported\n", s.channels);
        return kCodecFileUnsupported;
    }
    const uint32_t channels = s.channels;
    const uint32_t tail = channels == 2 ? 76 : 56; // full blocks, last frames, shift
    const uint8_t* lxav = s.Lxav();
    std::vector<int32_t> samples;
    // The size is tested first so that the reads stay inside the record: at least 68 bytes mono,
    // 88 stereo. Kind and block length must be those MakeLxav24 writes.
    bool good = s.lxavSize >= tail + 12 && Get32(lxav) == 3 && Get32(lxav + 8) == kCodec24BlockFrames;
    uint64_t frames = 0;
    if (good) {
        // Formed in 64 bits, so a huge block count cannot wrap to a small number that passes the
        // test against the data size.
        frames = uint64_t(Get32(lxav + tail)) * kCodec24BlockFrames + Get32(lxav + tail + 4);
        const uint32_t shift = Get32(lxav + tail + 8);
        // Every frame takes at least a byte of the stream per channel.
        good = Get32(lxav + tail + 4) < kCodec24BlockFrames && frames <= s.dataSize &&
               DecodeStream24(s.bytes.data() + s.dataAt, s.dataSize, uint32_t(frames), channels, shift,
                              Get32(lxav + 4) != 0, samples, &m_progress);
    }
    if (!good) {
        PrintError("[lxav] chunk does not match the data, cannot decode: %s\n", path);
        return kCodecFileData;
    }
    std::vector<uint8_t> out(s.bytes.begin(), s.bytes.begin() + ptrdiff_t(s.dataAt));
    for (int32_t v : samples)
        for (int k = 0; k < 3; ++k)
            out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    const uint32_t written = uint32_t(samples.size() * 3);
    if (written & 1)
        out.push_back(0);
    AppendTailWithoutLxav(out, s.bytes, s.dataEnd, s.lxavChunk, s.lxavEnd);
    Set32(out, s.dataAt - 4, written);
    Set32(out, 4, uint32_t(out.size() - 8));
    const int result = Commit(output, out);
    if (result != kCodecFileOk)
        return result;
    Print("input  [data] chunk ckSize    =%ld\n", long(s.dataSize));
    Print("output [data] chunk ckSize    =%ld\n", long(written));
    Print(" 1 : %g Expansion Complete !\n", s.dataSize ? double(written) / double(s.dataSize) : 0.0);
    Print("24 bit Output file: %s\n", output.c_str());
    return kCodecFileOk;
}

int CSampleCodecFile::EncodeAccelerated16(const char* path)
{
    tSource s;
    const std::string output = ReplaceEnding(Text(path), "DXL");
    if (!Begin(path, output, s))
        return kCodecFileOpen;
    Print16Header(output, s);
    if (!s.hasFmt || !s.hasData || s.channels < 1 || s.channels > 2) {
        Print("%d Channels not supported - Only Mono or Stereo Currently Supported\n", s.channels);
        return kCodecFileChannels;
    }
    if (!s.Is16()) {
        Print("Input .Wav file must be 16 bit packed integer type, Program Cancelled.\n");
        return kCodecFileChannels;
    }
    const uint32_t channels = s.channels;
    const uint32_t frames = s.dataSize / (2 * channels);
    if (s.hasLoop) {
        Print("Loop Start = %ld ", long(s.loopStart));
        Print("Loop End   = %ld\n", long(s.loopEnd));
    }
    if (frames < kAcceleratedMinFrames)
        return Refuse(kCodecFileShort);
    if (s.hasLoop && s.loopStart != s.loopEnd)
        return Refuse(kCodecFileLoop);
    std::vector<int16_t> samples(size_t(frames) * channels);
    // Copying the bytes as they are works because the file and the host both store the low byte
    // first.
    memcpy(samples.data(), s.bytes.data() + s.dataAt, samples.size() * 2);
    // The loop-start frame is frame 0: the predictor has seen nothing yet.
    Print("1st sample in Loop: %d\n", samples[0]);
    Print("svRL=%d  svYL=%d\n", 0, 0);
    tCodedStream stream;
    if (EncodeStream16(samples.data(), frames, channels, stream) != kCodecOk) {
        Print("This .Wav file cannot be encoded. Keep original .Wav in instrument.\n");
        Print("Encoding Cancelled.\n");
        return kCodecFileData;
    }
    if (stream.bytes.size() & 1)
        Print("writing 'Pad Byte'\n");
    size_t lxavAt = 0;
    const int result = Commit(output, CodedFile(s, stream, MakeLxav16(stream, channels), lxavAt));
    if (result != kCodecFileOk)
        return result;
    Print("bCount=%ld\n", long(stream.oneByteUnits));
    Print("[lxav] offset = %ld\n", long(lxavAt));
    // Each unit is one source sample of 2 bytes, whether it was stored as a residual or plain.
    Print("compression ratio=%g:1\n",
          double(2.0 * stream.oneByteUnits + 2.0 * stream.twoByteUnits) / double(stream.bytes.size()));
    return kCodecFileOk;
}

int CSampleCodecFile::DecodeAccelerated16(const char* path)
{
    tSource s;
    const std::string output = ReplaceEnding(Text(path), "Wav");
    if (!Begin(path, output, s))
        return kCodecFileOpen;
    Print16Header(output, s);
    if (!s.hasFmt || !s.hasData || !s.hasLxav) {
        PrintError("[lxav] chunk not found, cannot decode: %s\n", path);
        return kCodecFileOpen;
    }
    // The record's fields are not read in this direction. Stream16Frames finds the frame count
    // from the stream and so has to run before DecodeStream16, which needs it.
    const uint32_t channels = s.channels;
    uint32_t frames = 0, expanded = 0, plain = 0;
    std::vector<int16_t> samples;
    const uint8_t* stream = s.bytes.data() + s.dataAt;
    if (channels < 1 || channels > 2 ||
        !Stream16Frames(stream, s.dataSize, channels, frames, &expanded, &plain) ||
        !DecodeStream16(stream, s.dataSize, frames, channels, samples, &m_progress)) {
        PrintError("[lxav] chunk does not match the data, cannot decode: %s\n", path);
        return kCodecFileData;
    }
    std::vector<uint8_t> out(s.bytes.begin(), s.bytes.begin() + ptrdiff_t(s.dataAt));
    for (int16_t v : samples) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(uint16_t(v) >> 8));
    }
    const uint32_t written = uint32_t(samples.size() * 2);
    AppendTailWithoutLxav(out, s.bytes, s.dataEnd, s.lxavChunk, s.lxavEnd);
    Set32(out, s.dataAt - 4, written);
    Set32(out, 4, uint32_t(out.size() - 8));
    const int result = Commit(output, out);
    if (result != kCodecFileOk)
        return result;
    Print("[data] chunk ckSize    =%ld\n", long(written));
    Print("Expansion Complete !\n");
    Print("# of expanded words written    =%ld \n", long(expanded));
    Print("# of non-expanded words written=%ld \n", long(plain));
    return kCodecFileOk;
}
