// Writes a WAV file without ever leaving a partial one under its name: the samples go to
// "<name>.tmp" in the same folder, which replaces the named file only when the whole
// file is written. On any failure (or when the writer is dropped unfinished) the
// temporary file is deleted and an earlier file of that name stays as it was.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

enum class eWavSampleFormat
{
    Pcm16,   // 16-bit integer, samples beyond full scale clipped
    Float32, // 32-bit IEEE float, as rendered
};

class CWavWriter
{
public:
    CWavWriter() = default;
    ~CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    // Creates the temporary file and writes a header to be completed by Commit.
    bool Open(const char* path, uint32_t sampleRate, uint16_t channels, eWavSampleFormat format,
              std::string& error);
    // Appends frames from one buffer per channel (frames samples each).
    bool WriteFrames(const float* const* channels, uint32_t frames, std::string& error);
    // Completes the header and puts the file in place of the named one.
    bool Commit(std::string& error);
    // Drops the temporary file; the named file is not touched.
    void Abort();

    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    const std::string& GetTempPath() const { return m_tempPath; }
    uint64_t GetFramesWritten() const { return m_frames; }

private:
    bool WriteBytes(const void* data, uint32_t size, std::string& error);
    uint32_t HeaderSize() const;
    std::vector<uint8_t> BuildHeader(uint32_t dataBytes) const;

    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::string m_path;
    std::string m_tempPath;
    uint32_t m_sampleRate = 0;
    uint16_t m_channels = 0;
    eWavSampleFormat m_format = eWavSampleFormat::Pcm16;
    uint64_t m_frames = 0;
    uint64_t m_dataBytes = 0;
    std::vector<uint8_t> m_buffer; // one block of interleaved sample bytes
};
