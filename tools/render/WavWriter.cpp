/*
 * Streams float channel buffers into a WAV file under a temporary name and renames it once it is
 * complete. Open writes a header with a data size of 0, WriteFrames interleaves, converts and
 * appends blocks while counting their bytes, and Commit writes the header again with the real size
 * before the rename. An open m_file marks a temporary file that still has to be finished or
 * deleted, and Abort acts on that alone.
 */
#include "tools/render/WavWriter.h"

#include <cmath>
#include <cstring>

namespace {

// Low byte first, as RIFF stores its numbers: 0x1234 becomes 34 12. Bits above the lower 16 are
// dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutId(std::vector<uint8_t>& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(id[i]));
}

// Reads the last Windows error, so it has to run before clean-up calls such as CloseHandle or
// DeleteFileA can replace it.
std::string WindowsError(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
}

} // namespace

CWavWriter::~CWavWriter()
{
    Abort();
}

// Has to match the length BuildHeader produces, since the RIFF size and the size limit in
// WriteFrames are worked out from it.
uint32_t CWavWriter::HeaderSize() const
{
    // RIFF header 12, 'fmt ' 8 + 16 (PCM) or 8 + 18 and 'fact' 12 (float), 'data' 8.
    return m_format == eWavSampleFormat::Pcm16 ? 44 : 58;
}

std::vector<uint8_t> CWavWriter::BuildHeader(uint32_t dataBytes) const
{
    const bool isFloat = m_format == eWavSampleFormat::Float32;
    const uint32_t bytesPerSample = isFloat ? 4 : 2;
    const uint32_t blockAlign = m_channels * bytesPerSample;
    std::vector<uint8_t> h;
    h.reserve(64);
    PutId(h, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 1000 stereo 16-bit frames are 4000 data
    // bytes, giving 44 - 8 + 4000 = 4036.
    Put32(h, HeaderSize() - 8 + dataBytes);
    PutId(h, "WAVE");
    PutId(h, "fmt ");
    Put32(h, isFloat ? 18 : 16);
    Put16(h, isFloat ? 3 : 1); // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
    Put16(h, m_channels);
    Put32(h, m_sampleRate);
    Put32(h, m_sampleRate * blockAlign);
    Put16(h, blockAlign);
    Put16(h, bytesPerSample * 8);
    if (isFloat) {
        Put16(h, 0); // no extension bytes
        PutId(h, "fact");
        Put32(h, 4);
        // The 'fact' chunk holds the number of frames: 8000 bytes of stereo float at 8 bytes a
        // frame give 1000.
        Put32(h, dataBytes / blockAlign);
    }
    PutId(h, "data");
    Put32(h, dataBytes);
    return h;
}

bool CWavWriter::Open(const char* path, uint32_t sampleRate, uint16_t channels, eWavSampleFormat format,
                      std::string& error)
{
    // Runs before m_tempPath changes, because Abort deletes the unfinished file by that name.
    Abort();
    // The 4 is for ".tmp": with MAX_PATH at 260, a path of 255 characters is the longest accepted,
    // leaving room for the terminating zero.
    if (path == nullptr || path[0] == 0 || strlen(path) + 4 >= MAX_PATH) {
        error = "the output path is empty or too long";
        return false;
    }
    if (channels == 0 || channels > 64 || sampleRate == 0) {
        error = "unusable output format";
        return false;
    }
    m_path = path;
    m_tempPath = m_path + ".tmp";
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_format = format;
    m_frames = 0;
    m_dataBytes = 0;
    m_file = CreateFileA(m_tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        error = WindowsError("cannot create", m_tempPath);
        return false;
    }
    // Reserves the header's place, so the samples start at the right offset.
    const std::vector<uint8_t> header = BuildHeader(0);
    if (!WriteBytes(header.data(), uint32_t(header.size()), error)) {
        Abort();
        return false;
    }
    return true;
}

// Treats a short write as a failure. It leaves the file open; the callers abort it.
bool CWavWriter::WriteBytes(const void* data, uint32_t size, std::string& error)
{
    DWORD written = 0;
    if (!WriteFile(m_file, data, size, &written, nullptr) || written != size) {
        error = WindowsError("cannot write", m_tempPath);
        return false;
    }
    return true;
}

bool CWavWriter::WriteFrames(const float* const* channels, uint32_t frames, std::string& error)
{
    if (!IsOpen()) {
        error = "no output file is open";
        return false;
    }
    const uint32_t bytesPerSample = m_format == eWavSampleFormat::Float32 ? 4 : 2;
    // Widened to 64 bits before multiplying, so a large block cannot wrap around and slip under
    // the limit below. That limit also makes the later casts of byte counts to 32 bits lossless.
    const uint64_t bytes = uint64_t(frames) * m_channels * bytesPerSample;
    // The RIFF size field counts everything after its first 8 bytes in 32 bits.
    if (m_dataBytes + bytes > 0xFFFFFFFFull - HeaderSize()) {
        error = "the output would exceed the 4 GB size limit of a WAV file";
        Abort();
        return false;
    }
    m_buffer.resize(size_t(bytes));
    uint8_t* out = m_buffer.data();
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < m_channels; ++c) {
            const float v = channels[c][i];
            if (m_format == eWavSampleFormat::Float32) {
                memcpy(out, &v, 4); // the targets are little-endian
                out += 4;
            } else {
                // NaN is tested on its own because it fails both comparisons and would reach lrint
                // unclipped.
                const float clipped = std::isnan(v) ? 0.0f : v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
                // Full scale is 32767 both ways: 1.0 gives 32767, -1.0 gives -32767 and -0.25
                // gives -8192, rounded from -8191.75.
                const int16_t s = int16_t(std::lrint(clipped * 32767.0f));
                out[0] = uint8_t(s);
                out[1] = uint8_t(uint16_t(s) >> 8);
                out += 2;
            }
        }
    }
    if (!WriteBytes(m_buffer.data(), uint32_t(bytes), error)) {
        Abort();
        return false;
    }
    // Counted only after the write succeeded, as Commit builds the final sizes from this total.
    m_dataBytes += bytes;
    m_frames += frames;
    return true;
}

bool CWavWriter::Commit(std::string& error)
{
    if (!IsOpen()) {
        error = "no output file is open";
        return false;
    }
    // The format is unchanged since Open, so this header has the same length as the first and
    // overwrites exactly that, not the samples.
    const std::vector<uint8_t> header = BuildHeader(uint32_t(m_dataBytes));
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(m_file, zero, nullptr, FILE_BEGIN)) {
        error = WindowsError("cannot complete", m_tempPath);
        Abort();
        return false;
    }
    if (!WriteBytes(header.data(), uint32_t(header.size()), error)) {
        Abort();
        return false;
    }
    const bool flushed = FlushFileBuffers(m_file) != 0;
    // The file was opened without sharing, so it has to be closed before it can be renamed.
    const bool closed = CloseHandle(m_file) != 0;
    m_file = INVALID_HANDLE_VALUE;
    if (!flushed || !closed) {
        error = WindowsError("cannot complete", m_tempPath);
        // Deleted here directly, since Abort does nothing once m_file is cleared.
        DeleteFileA(m_tempPath.c_str());
        return false;
    }
    if (!MoveFileExA(m_tempPath.c_str(), m_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = WindowsError("cannot replace", m_path);
        DeleteFileA(m_tempPath.c_str());
        return false;
    }
    return true;
}

// Does nothing after a successful Commit or a second call, because m_file is already invalid then.
// The handle is closed first, as the unshared file cannot be deleted while it is open.
void CWavWriter::Abort()
{
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        DeleteFileA(m_tempPath.c_str());
    }
}
