// The bytes exchanged with a kernel-streaming audio pin, kept apart from the device
// objects: the list of data ranges a pin reports (read into the audio PCM ranges it
// holds), whether a wave format falls inside one of them, and the connection block a
// pin is opened with.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstddef>
#include <vector>

// One audio PCM data range of a pin.
struct tKsAudioRange
{
    int maxChannels;
    int minBits;
    int maxBits;
    int minRate;
    int maxRate;
};

// Longest data-range list read from a device.
constexpr size_t kMaxKsRangeListBytes = 64 * 1024;

// Reads the audio PCM ranges out of a data-range list as a pin reports it: a
// multiple-item header (total size and count), then the ranges, each starting on an
// 8-byte boundary, a range flagged with attributes followed by its attribute list.
// Ranges of other formats are passed over. False, with `ranges` empty, when the list
// is damaged (a size that runs past the list or is too small for its kind).
bool ParseKsAudioRanges(const void* data, size_t size, std::vector<tKsAudioRange>* ranges);

// Whether `format` (plain PCM, or extensible with the PCM sub-format) lies inside one
// of `ranges`: channels, container bits and rate.
bool IsFormatInKsRanges(const std::vector<tKsAudioRange>& ranges, const WAVEFORMATEX* format);

// The lowest rate and lowest bit depth among `ranges`; both stay as given when there
// is no range.
void GetKsMinRange(const std::vector<tKsAudioRange>& ranges, int* rate, int* bits);

// The block a pin is opened with: the connection (standard streaming interface and
// medium, normal priority) to pin `pinId`, then the audio PCM data format described by
// `format` with its extra bytes. False when the format's extra size is beyond the
// extensible format's.
bool BuildKsPinConnect(ULONG pinId, const WAVEFORMATEX* format, std::vector<unsigned char>* block);
