/*
 * Translates between the raw byte blocks of a kernel-streaming pin and plain values, holding no
 * state between calls. ParseKsAudioRanges turns a pin's reported list into simple integer ranges,
 * which IsFormatInKsRanges and GetKsMinRange then search. BuildKsPinConnect goes the other way and
 * lays out the request for opening a pin. Structures are copied in and out with memcpy, so the
 * byte blocks need no particular alignment.
 */
#include "platform/ks/KsDataRanges.h"

#include <ks.h>
#include <ksmedia.h>

#include <cstddef>
#include <cstring>

#include "platform/ks/KsGuids.h"

namespace {

// Items of a multiple-item list start on 8-byte boundaries.
size_t AlignItem(size_t offset)
{
    // Rounds up to a multiple of 8: 84 becomes 88, and 88 stays 88.
    return (offset + 7) & ~size_t(7);
}

// A range's flag saying that the next item is its attribute list.
constexpr ULONG kRangeHasAttributes = 0x2;

// The bytes of an audio range that carry its fields (the structure itself may be
// padded beyond them).
constexpr size_t kAudioRangeBytes = offsetof(KSDATARANGE_AUDIO, MaximumSampleFrequency) + sizeof(ULONG);
// That is the 64-byte KSDATARANGE followed by five 32-bit fields.
static_assert(kAudioRangeBytes == 84);

bool IsPcmFormat(const WAVEFORMATEX* format)
{
    if (format->wFormatTag == WAVE_FORMAT_PCM)
        return true;
    // An extensible format carries 22 bytes beyond WAVEFORMATEX; with fewer, the sub-format read
    // below would lie outside the structure.
    if (format->wFormatTag != WAVE_FORMAT_EXTENSIBLE || format->cbSize < 22)
        return false;
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    return IsEqualGUID(extensible->SubFormat, kKsSubtypePcm) != 0;
}

} // namespace

bool ParseKsAudioRanges(const void* data, size_t size, std::vector<tKsAudioRange>* ranges)
{
    ranges->clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    KSMULTIPLE_ITEM header;
    if (data == nullptr || size < sizeof(header))
        return false;
    memcpy(&header, bytes, sizeof(header));
    if (header.Size < sizeof(header) || header.Size > size)
        return false;
    // The list's own size is the bound from here on; bytes after it in the buffer are ignored.
    const size_t limit = header.Size;
    size_t offset = sizeof(header);
    bool attributesNext = false;
    for (ULONG item = 0; item < header.Count; ++item) {
        offset = AlignItem(offset);
        ULONG itemSize = 0;
        // Alignment can move the offset past the end: an 84-byte range at 8 ends at 92, and the
        // next item would start at 96. Passing this test also guarantees that `limit - offset`
        // below cannot wrap around. The last item needs no padding after it, because alignment is
        // applied only when another item follows.
        if (offset + sizeof(itemSize) > limit) {
            ranges->clear();
            return false;
        }
        memcpy(&itemSize, bytes + offset, sizeof(itemSize));
        // Both kinds of item begin with their total size in 32 bits, so one read serves either;
        // only the least acceptable size differs.
        const size_t smallest = attributesNext ? sizeof(KSMULTIPLE_ITEM) : sizeof(KSDATARANGE);
        if (itemSize < smallest || itemSize > limit - offset) {
            ranges->clear();
            return false;
        }
        // An attribute list uses up one of the header's counted items and is stepped over by its
        // size, its content unread.
        if (attributesNext) {
            attributesNext = false;
        } else {
            KSDATARANGE range;
            memcpy(&range, bytes + offset, sizeof(range));
            attributesNext = (range.Flags & kRangeHasAttributes) != 0;
            // An audio range too short for its fields is passed over like a foreign format, and
            // does not make the list damaged.
            if (IsEqualGUID(range.MajorFormat, kKsFormatTypeAudio) &&
                IsEqualGUID(range.SubFormat, kKsSubtypePcm) &&
                IsEqualGUID(range.Specifier, kKsSpecifierWaveFormatEx) && itemSize >= kAudioRangeBytes) {
                KSDATARANGE_AUDIO audio = {};
                // Copying the whole padded structure could read beyond a range that is exactly 84
                // bytes long.
                memcpy(&audio, bytes + offset, kAudioRangeBytes);
                ranges->push_back({int(audio.MaximumChannels), int(audio.MinimumBitsPerSample),
                                   int(audio.MaximumBitsPerSample), int(audio.MinimumSampleFrequency),
                                   int(audio.MaximumSampleFrequency)});
            }
        }
        offset += itemSize;
    }
    return true;
}

bool IsFormatInKsRanges(const std::vector<tKsAudioRange>& ranges, const WAVEFORMATEX* format)
{
    if (format == nullptr || !IsPcmFormat(format))
        return false;
    const int channels = format->nChannels;
    const int bits = format->wBitsPerSample;
    const int rate = int(format->nSamplesPerSec);
    for (const tKsAudioRange& r : ranges) {
        // One range has to satisfy all the limits together. With up to 2 channels, 16 to 24 bits
        // and 44100 to 96000 Hz, stereo 24-bit at 48000 passes and the same at 192000 does not.
        if (channels <= r.maxChannels && bits >= r.minBits && bits <= r.maxBits && rate >= r.minRate &&
            rate <= r.maxRate)
            return true;
    }
    return false;
}

void GetKsMinRange(const std::vector<tKsAudioRange>& ranges, int* rate, int* bits)
{
    if (ranges.empty())
        return;
    int lowestRate = ranges.front().minRate;
    int lowestBits = ranges.front().minBits;
    // The two minima are found independently: ranges of 16 bits from 44100 and 24 bits from 8000
    // give 8000 and 16, a pair neither range may accept.
    for (const tKsAudioRange& r : ranges) {
        lowestRate = r.minRate < lowestRate ? r.minRate : lowestRate;
        lowestBits = r.minBits < lowestBits ? r.minBits : lowestBits;
    }
    *rate = lowestRate;
    *bits = lowestBits;
}

bool BuildKsPinConnect(ULONG pinId, const WAVEFORMATEX* format, std::vector<unsigned char>* block)
{
    block->clear();
    // This is 40 - 18 = 22 bytes, and it bounds how much is copied from behind `format`.
    constexpr size_t kMostExtra = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    if (format == nullptr || format->cbSize > kMostExtra)
        return false;
    const size_t waveBytes = sizeof(WAVEFORMATEX) + format->cbSize;

    KSPIN_CONNECT connect = {};
    connect.Interface.Set = kKsInterfaceSetStandard;
    connect.Interface.Id = KSINTERFACE_STANDARD_STREAMING;
    connect.Medium.Set = kKsMediumSetStandard;
    connect.Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
    connect.PinId = pinId;
    connect.PinToHandle = nullptr;
    connect.Priority.PriorityClass = KSPRIORITY_NORMAL;
    connect.Priority.PrioritySubClass = 1;

    KSDATAFORMAT dataFormat = {};
    // The size covers the data format header and the wave format after it: 64 + 18 = 82 bytes
    // without extra data, 64 + 40 = 104 for an extensible format.
    dataFormat.FormatSize = ULONG(sizeof(KSDATAFORMAT) + waveBytes);
    dataFormat.SampleSize = format->nBlockAlign;
    dataFormat.MajorFormat = kKsFormatTypeAudio;
    // PCM is declared whatever tag `format` carries, so the caller has to pass a PCM format;
    // IsFormatInKsRanges rejects others.
    dataFormat.SubFormat = kKsSubtypePcm;
    dataFormat.Specifier = kKsSpecifierWaveFormatEx;

    block->resize(sizeof(connect) + sizeof(dataFormat) + waveBytes);
    unsigned char* out = block->data();
    memcpy(out, &connect, sizeof(connect));
    memcpy(out + sizeof(connect), &dataFormat, sizeof(dataFormat));
    // The three parts lie back to back without gaps. `format` must really be followed by the
    // cbSize bytes it announces, as they are copied too.
    memcpy(out + sizeof(connect) + sizeof(dataFormat), format, waveBytes);
    return true;
}
