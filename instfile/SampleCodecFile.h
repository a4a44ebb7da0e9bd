// The sample codec's file operations: a RIFF WAVE file converted into a new file beside
// it. 24-bit samples to 16-bit (with dither and noise shaping when asked), 16-bit to
// 24-bit, and plain samples to the accelerated format (a block-coded 'data' chunk
// followed by its 'lxav' record) and back. Everything of the source around its sample
// data is carried over unchanged.
//
// Each operation reports in console lines (standard output; open failures on standard
// error) and answers 0 on success or a result code. The output is written under a
// temporary name and moved into place when complete: a failed operation leaves no
// output, and an existing file of the output's name is never replaced unless allowed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instfile/SampleCodec.h"

struct tCodedStream;

enum : int
{
    kCodecFileOk = 0,
    kCodecFileUnsupported = -1, // not 24-bit (16-bit), or more than two channels
    kCodecFileLoop = 2,         // the source loops
    kCodecFileWrite = 5,        // the output could not be written
    kCodecFileOpen = 10,        // a file could not be opened (or the output exists)
    kCodecFileChannels = 11,    // more than two channels (16-bit encoder)
    kCodecFileShort = 12,       // fewer frames than the accelerated format takes
    kCodecFileData = 13,        // a residual out of range, or damaged accelerated data
};

// The fewest frames an accelerated wave may have.
constexpr uint32_t kAcceleratedMinFrames = 98304;

// The dither of the 24-bit reductions: a 32-bit shift register (doubled each step,
// 0x1D872B41 folded in when its top bit falls out) whose second difference, scaled, is
// the dither value. The right channel takes the value the left one had a block earlier.
class CCodecDither
{
public:
    // Scale 0: the 16-bit reduction; 1 and 2: the 20-bit and 18-bit coding.
    CCodecDither(uint32_t seed, int scale);
    // The dither of both channels at frame position i (0 to 255) of a block.
    void Frame(uint32_t i, int32_t& left, int32_t& right);

private:
    int32_t Step();

    uint32_t m_state;
    int64_t m_u = 0, m_e = 0;
    int32_t m_value = 0;
    int m_scale;
    int32_t m_table[256];
};

// Noise shaping of one channel: the value fed to the quantiser is the sample, plus the
// dither, less the last quantisation error and two thirds of the one before.
struct tNoiseShaper
{
    int32_t e1 = 0, e2 = 0;

    // The quantised value of x (shifted right by `shift`), limited to +-limit before
    // the shift when limit is not 0.
    int32_t Quantise(int32_t x, int32_t dither, uint32_t shift, int32_t limit);
};

class CSampleCodecFile
{
public:
    // Where report lines go; error lines are the open failures.
    using ReportFn = void (*)(void* context, bool error, const char* text);

    CSampleCodecFile();
    void SetReport(ReportFn fn, void* context);
    // Told how far the decodes ("DXLW24", "DXLW16") have come; none by default.
    void SetProgress(const tCodecProgress& progress) { m_progress = progress; }
    // The dither generator's seed; without one it is drawn from the clock.
    void SetDitherSeed(uint32_t seed);
    // Lets an existing file of the output's name be replaced.
    void SetReplaceOutput(bool replace) { m_replace = replace; }

    // "W2416": x.wav gives x!.wav. 0; 10; -1 for a source not 24-bit or of more than
    // two channels.
    int Convert24To16(const char* path, const char* ditherFlag);
    // "W1624": x.wav gives x!.wav, written by the wave's 16-to-24-bit writer. 0; 10; 5.
    int Convert16To24(const char* path);
    // "WDXL24": option "1" 20-bit, "2" 18-bit, "3" 24-bit ("4" 24-bit with the dither
    // flag honoured; anything else acts as "1"); x.wav gives x.DXL.
    // 0; 10; -1; 12 short; 2 looped; 13 a residual out of range.
    int EncodeAccelerated24(const char* path, const char* option, const char* ditherFlag);
    // "DXLW24": x.DXL gives x.Wav. 0; 10 (also without 'lxav'); 13 damaged data.
    int DecodeAccelerated24(const char* path);
    // "WDXL16": 0; 10; 11 channels; 12; 2; 13.
    int EncodeAccelerated16(const char* path);
    // "DXLW16": 0; 10; 13 damaged data.
    int DecodeAccelerated16(const char* path);

    // Output names: "!" before the last four characters; the path without its
    // extension followed by "!.wav"; the last three characters replaced by `ending`.
    // Empty when the path is too short.
    static std::string BangName(const std::string& path);
    static std::string BangWavName(const std::string& path);
    static std::string ReplaceEnding(const std::string& path, const char* ending);

private:
    struct tSource;

    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Reads and walks the source; false (after the open message) when it cannot be read.
    bool ReadSource(const char* path, tSource& source);
    // ReadSource, then OutputFree.
    bool Begin(const char* path, const std::string& output, tSource& source);
    // A 24-bit source of one or two channels; false after the refusal's line.
    bool Usable24(const tSource& source);
    // The first two lines of the 16-bit operations.
    void Print16Header(const std::string& output, const tSource& source);
    // False (after the open message) when the output exists and may not be replaced.
    bool OutputFree(const std::string& output);
    // A new, empty file of a unique name in the output's folder (MAX_PATH characters);
    // false after the open message.
    bool TempBeside(const std::string& output, char* temp);
    // Writes the bytes under a temporary name beside the output and moves them into
    // place. 0, 10 or 5.
    int Commit(const std::string& output, const std::vector<uint8_t>& bytes);
    uint32_t DitherSeed();
    // The accelerated file: the source up to its data, the stream (and a pad byte), the
    // 'lxav' chunk (at lxavAt), and the source after its data; sizes set.
    static std::vector<uint8_t> CodedFile(const tSource& source, const tCodedStream& stream,
                                          const std::vector<uint8_t>& lxav, size_t& lxavAt);
    // The accelerated encoders' refusal texts; answers the code.
    int Refuse(int code);

    ReportFn m_report;
    void* m_context = nullptr;
    tCodecProgress m_progress;
    bool m_seedGiven = false;
    uint32_t m_seed = 0;
    bool m_replace = false;
};
