// Output capture: what the engine sends to a host output port is written to a stereo
// WAVE file next to the name in the load request's path field. The producer appends
// interleaved frames to the port's capture buffer; the disk side writes each completed
// quarter of that buffer to the file, and stopping writes the rest and completes the
// file's lengths.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <cstdint>

#include "engine/core/base/EngineRecords.h"

struct tCaptureEntry
{
    HMMIO hFile;
    uint32_t dwBytesWritten;
    uint32_t dwLengthPos; // file offset of the data chunk's length field
    uint8_t* pBuffer;     // ring bytes + padding
    uint32_t dwPort;
    uint32_t dwWritePos; // bytes the producer wrote since the capture began
    uint32_t dwQuarterIndex;
    uint32_t dwQuartersWritten;
    uint32_t dwPaddingWritten;
};

struct tCaptureRecord
{
    char szBaseName[260];
    uint32_t dwQuarterShift;
    uint32_t dwQuarterBytes;
    uint32_t dwPadding; // makes the cycle a whole number of frame blocks
    uint32_t dwBytesPerSample;
    uint32_t dwPortCount;
    tCaptureEntry Entries[kHostPorts];
};

// Ports whose flags are open (0x8) and in use (0x20).
bool IsCapturePort(const tHostPortRecord& port);
// The next capture port from `position` on, or -1; position moves past it.
int32_t NextCapturePort(tLumoraEngine* engine, uint32_t& position);
// <base name without its extension><n + 1>_<n + 2>.wav, n the port's output channel.
bool MakeOutputWaveFileName(tLumoraEngine* engine, const char* baseName, char* out, size_t outSize,
                            uint32_t port);
// Bytes per sample of a port: 2, 3 or 4 by its width bits (0x200, 0x400, 0x800).
uint32_t CaptureBytesPerSample(uint32_t flags);

bool StartCapture(tLumoraEngine* engine, uint32_t port);
bool StopCapture(tLumoraEngine* engine, uint32_t port);
void WriteCapturedQuarters(tLumoraEngine* engine);
// Producer side: appends interleaved stereo bytes to the port's capture buffer. False
// when the port is not capturing.
bool CaptureWrite(tLumoraEngine* engine, uint32_t port, const void* data, uint32_t bytes);
