// Impulses from WAV files.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <algorithm>

#include "fx/convolution/files/IisFileIo.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "utils/MessageBox.h"

namespace {
constexpr int kBad = 13;

// The format and data chunks of a WAV file.
struct tWaveLayout
{
    uint16_t formatTag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    uint64_t dataPos = 0, dataSize = 0;
    bool hasFormat = false, hasData = false;
};

// Finds "fmt " by its bytes from byte 12 on, then walks the chunks from byte 12 to
// "data"; every size is checked against the file.
tWaveLayout ReadWaveLayout(CBoundedFileReader& in)
{
    tWaveLayout w;
    // Four bytes slide through this window one at a time, so the format chunk is found at any
    // offset, even an odd one. It starts as zeros, so nothing can match before four bytes were
    // read.
    uint8_t window[4] = {};
    if (!in.SeekTo(12))
        return w;
    while (!w.hasFormat) {
        memmove(window, window + 1, 3);
        if (!in.Read(&window[3], 1))
            break;
        if (memcmp(window, "fmt ", 4) == 0) {
            // The chunk size and the four bytes after the rate are read just to get past them to
            // the next field.
            uint32_t size, skip;
            w.hasFormat = in.Read(&size, 4) && in.Read(&w.formatTag, 2) && in.Read(&w.channels, 2) &&
                          in.Read(&w.rate, 4) && in.Read(&skip, 4) && in.Read(&w.blockAlign, 2) &&
                          in.Read(&w.bits, 2);
            if (!w.hasFormat)
                break;
        }
    }
    // The data chunk is not looked for without a format, so callers have to test hasFormat before
    // hasData to name the right chunk.
    if (!w.hasFormat)
        return w;
    // The walk starts over behind the 12-byte RIFF header, so it does not depend on where the
    // format was found, and a data chunk in front of the format is found too.
    uint64_t pos = 12;
    while (in.SeekTo(pos)) {
        char id[4];
        uint32_t size;
        if (!in.Read(id, 4) || !in.Read(&size, 4))
            break;
        if (memcmp(id, "data", 4) == 0) {
            w.hasData = true;
            w.dataPos = pos + 8;
            // A data chunk longer than the file holds what the file holds.
            w.dataSize = std::min<uint64_t>(size, in.Remaining());
            break;
        }
        // A chunk is an 8-byte head, its bytes, and a pad byte when the size is odd: one at 12
        // with size 17 is followed by the next at 38. The 64-bit sum cannot wrap, and each step
        // moves at least 8 bytes forward, so the walk ends.
        pos += 8 + uint64_t(size) + (size & 1);
    }
    return w;
}

void ImportMessage(uint32_t placement, uint32_t mic, const std::string& text)
{
    char line[1200];
    // A text too long for the buffer is cut, not overrun.
    snprintf(line, sizeof(line), "SourcePlacement %u,  Mic %u:  %s", placement, mic, text.c_str());
    ShowMessageBox(line, "Error", MB_OK);
}
} // namespace

uint32_t CUtilsFIOIIS::GetWaveBytesPerSample(uint32_t bitsPerSample, uint32_t blockAlign, uint32_t channels,
                                             uint32_t formatTag, std::string* errorText, int* shift)
{
    const char* error = nullptr;
    uint32_t bytes = 0;
    int s = 0;
    switch (bitsPerSample) {
    case 8:
        error = formatTag == 1 ? nullptr : "8 bit input .Wav file format must be normal type 1";
        bytes = 1;
        s = 24;
        break;
    case 16:
        error = formatTag == 1 ? nullptr : "16 bit input .Wav file Format must be normal type 1.";
        bytes = 2;
        s = 16;
        break;
    case 20:
    case 24:
        // The container decides, not the bit count: a stereo file needs a block of 6 bytes, 6 / 2
        // = 3. Testing the channels first keeps a zero out of the division.
        error = channels != 0 && blockAlign / channels == 3
                    ? nullptr
                    : "24/20 bit input .Wav file must be 24 bit packed integer type.";
        bytes = 3;
        // A three-byte sample sits in the low 24 bits of a 32-bit word, so 32 - 24 = 8 brings its
        // sign bit to the top. The same sum gives 24 for one byte and 16 for two.
        s = 8;
        break;
    case 32:
        error = formatTag == 3 ? nullptr
                               : "32 bit input .Wav file Format must be (IEEE 0.24) 32 bit float type 3.";
        // The shift stays 0, as floats are copied and not sign-extended.
        bytes = 4;
        break;
    default: {
        // This message holds a number, so it is built in a local buffer and copied out here,
        // before the buffer goes out of scope.
        char text[120];
        snprintf(text, sizeof(text),
                 "Unsupported Wave File Format: %u bit\r\n(only 8,16,20,24,32 bit waves are supported)",
                 bitsPerSample);
        if (errorText)
            *errorText = text;
        return 0;
    }
    }
    if (error) {
        if (errorText)
            *errorText = error;
        return 0;
    }
    // Written on success only; after an error the caller's value is unchanged.
    if (shift)
        *shift = s;
    return bytes;
}

int CUtilsFIOIIS::GetWaveChans(const char* path, std::string* errorText, _tagMicFaderAttribs* attribs,
                               uint32_t placementNumber, uint32_t micNumber) const
{
    if (path == nullptr || *path == 0) {
        if (errorText)
            *errorText = "No Wave File Specified";
        return 0;
    }
    CBoundedFileReader in(path);
    const size_t length = strlen(path);
    // A raw impulse file is told by its ending, in any letter case. The length test keeps the
    // pointer from starting before the text.
    if (in.IsOpen() && length >= 8 && strcasecmp(path + length - 8, ".MAPSPCM") == 0) {
        _tagMicFaderAttribs stored = {};
        if (!in.Read(&stored, sizeof(stored)))
            return 0;
        if (attribs)
            *attribs = stored;
        // The record is handed out as stored, without the placement and microphone numbers passed
        // in, and 999 is answered in place of a channel count.
        return 999;
    }
    if (!in.IsOpen()) {
        if (errorText) {
            char text[400];
            snprintf(text, sizeof(text), "Unable to Open Wave File for Reading\n    <%s>", path);
            *errorText = text;
        }
        return 0;
    }
    const tWaveLayout w = ReadWaveLayout(in);
    if (!w.hasFormat || !w.hasData) {
        if (errorText)
            *errorText = w.hasFormat ? "Couldn't find DATA chunk" : "Couldn't find FMT chunk";
        return 0;
    }
    const uint32_t bytes =
        GetWaveBytesPerSample(w.bits, w.blockAlign, w.channels, w.formatTag, errorText, nullptr);
    // The format check lets a channel count of 0 through for 8, 16 and 32 bits, so it is caught
    // here, before it becomes a divisor.
    if (bytes == 0 || w.channels == 0)
        return 0;
    // Frames are data bytes over bytes per frame: 176400 bytes of 16-bit stereo give 176400 / (2 *
    // 2) = 44100. An incomplete last frame is dropped by the division.
    SetMicAttribs(attribs, uint32_t(w.dataSize / (uint64_t(w.channels) * bytes)), uint16_t(w.rate),
                  uint16_t(placementNumber), uint16_t(micNumber), 0);
    return w.channels;
}

// Checks the operation, the file, the format and the target slots in turn, then decodes into slots
// of its own. The set is changed in the last step only.
int CUtilsFIOIIS::ConvertWav2Imp(const char* path, uint32_t placementNumber, uint32_t micIndex,
                                 _tagIIS_ImpulseSet& set, int operation) const
{
    const std::string where = path ? path : "";
    if (operation == 0)
        return 0;
    if (operation == 6) {
        ShowMessageBoxStr("Can't convert MapsPCM with Wav Converter\r\n    " + where, "Error", MB_OK);
        return kBad;
    }
    if (operation < 0 || operation > 6) {
        char text[64];
        snprintf(text, sizeof(text), "Invalid OP CODE %d\n    ", operation);
        ImportMessage(placementNumber, micIndex, text + where);
        return kBad;
    }
    CBoundedFileReader in(where.c_str());
    if (!in.IsOpen()) {
        ImportMessage(placementNumber, micIndex, "Cannot open .Wav file\n    " + where);
        return kBad;
    }
    const tWaveLayout w = ReadWaveLayout(in);
    // A format without channels is no format at all.
    if (!w.hasFormat || w.channels == 0) {
        ImportMessage(placementNumber, micIndex, "Couldn't find FMT chunk in file\n    " + where);
        return kBad;
    }
    std::string error;
    int shift = 0;
    const uint32_t bytes =
        GetWaveBytesPerSample(w.bits, w.blockAlign, w.channels, w.formatTag, &error, &shift);
    if (bytes == 0) {
        ImportMessage(placementNumber, micIndex, error);
        return kBad;
    }
    if (!w.hasData) {
        ImportMessage(placementNumber, micIndex, "Couldn't find DATA chunk in file\n    " + where);
        return kBad;
    }
    // Two microphones are filled only when the file has a second channel to give.
    const bool split = operation == 4 && w.channels >= 2;
    const uint32_t targets = split ? 2 : 1;
    // With 8 microphones, index 7 is accepted for one target but not for two, as 7 + 2 is more
    // than 8. The 64-bit sum keeps an index near the 32-bit limit from wrapping to a small value.
    if (uint64_t(micIndex) + targets > set.mics.size()) {
        ImportMessage(placementNumber, micIndex, "Invalid OP CODE 4\n    " + where);
        return kBad;
    }

    // Frames: the data chunk's bytes over the bytes of one frame.
    const uint64_t frameBytes = uint64_t(w.channels) * bytes;
    tIisMicSlot made[2];
    uint32_t count = 0;
    for (uint32_t t = 0; t < targets; ++t) {
        made[t].attribs = set.mics[micIndex + t].attribs;
        // The frame count is limited before it is narrowed, so a huge one cannot wrap to a small
        // number. Both targets get the same input and so the same count.
        count =
            SetMicAttribs(&made[t].attribs, uint32_t(std::min<uint64_t>(w.dataSize / frameBytes, UINT32_MAX)),
                          uint16_t(w.rate), uint16_t(placementNumber), uint16_t(micIndex + t), 0);
        // Each sample is a four-byte float. The buffer starts as zeros, so if reading stops early
        // the rest is silence.
        made[t].samples.assign(size_t(count) * 4, 0);
    }
    if (!in.SeekTo(w.dataPos))
        return kBad;
    // One frame: at most 65535 channels of at most four bytes, well within a size_t.
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    for (uint32_t i = 0; i < count && in.Read(frame.data(), frameBytes); ++i) {
        float value[2] = {0, 0};
        // Only the first two channels are decoded; further ones are read with the frame and
        // ignored.
        for (uint32_t c = 0; c < 2 && c < w.channels; ++c) {
            const uint8_t* p = frame.data() + c * bytes;
            if (bytes == 4)
                memcpy(&value[c], p, 4);
            else if (bytes == 1)
                value[c] = float(int(p[0]) - 128) / 128.0f; // 8-bit samples are unsigned
            else {
                uint32_t word = 0;
                memcpy(&word, p, bytes);
                // Shifting up and back down copies the sign bit into the upper bits: the 24-bit
                // value FFFFFF becomes FFFFFF00 and then -1, where the plain word would be
                // 16777215.
                const int32_t v = int32_t(word << shift) >> shift;
                // Scales to -1 up to just below 1: the 16-bit value -32768 gives -1.0 and 16384
                // gives 0.5. 20-bit files are scaled like 24-bit ones, as both use three bytes.
                value[c] = float(v) * (bytes == 2 ? 1.0f / 32768.0f : 1.0f / 8388608.0f);
            }
        }
        const bool stereo = w.channels >= 2;
        // The left channel is the default for both outputs, so a mono file needs no case of its
        // own. For operation 3, a left of 0.5 and a right of -0.25 give 0.125.
        float out[2] = {value[0], value[0]};
        if (stereo && operation == 2)
            out[0] = value[1];
        else if (stereo && operation == 3)
            out[0] = (value[0] + value[1]) * 0.5f;
        else if (split)
            out[1] = value[1];
        for (uint32_t t = 0; t < targets; ++t)
            memcpy(made[t].samples.data() + size_t(i) * 4, &out[t], 4);
    }
    // All decoding is done, so the old slots can be replaced; with two targets both change
    // together.
    for (uint32_t t = 0; t < targets; ++t)
        set.mics[micIndex + t] = std::move(made[t]);
    return 0;
}

int CUtilsFIOIIS::ConvertImp2PCM(const char* path, uint32_t placementNumber, uint32_t micNumber,
                                 uint32_t micIndex, const _tagIIS_ImpulseSet& set) const
{
    if (path == nullptr || micIndex >= set.mics.size())
        return kBad;
    const tIisMicSlot& slot = set.mics[micIndex];
    // A slot loaded with headers only states its data bytes but has an empty buffer, so it is
    // refused here.
    if (slot.samples.size() != slot.attribs.dataBytes)
        return kBad;
    // The numbers given by the caller go into this copy and so into the file, while the set's own
    // record keeps its values.
    _tagMicFaderAttribs record = slot.attribs;
    record.placementNumber = uint16_t(placementNumber);
    record.micNumber = uint16_t(micNumber);
    std::vector<uint8_t> samples = slot.samples;
    // Samples that are already scrambled are written as they are, since the file must hold them
    // scrambled exactly once. The work is done on a copy, so the set stays as it was.
    if (NormaliseMicState(slot.attribs.scramble) != kMicStateScrambled)
        EncryptDataBuff(samples.data(), uint32_t(samples.size()), 1, kIisVersionScrambled);
    record.scramble = kMicStateScrambled;
    CReplacingFileWriter out(path);
    out.Write(&record, sizeof(record));
    out.Write(samples.data(), samples.size());
    // The writes are not tested one by one; success is judged here, once for the whole file.
    if (!out.Commit())
        return 29;
    // The set's header is shared by all microphones, so it goes out with the first one:
    // "a.MAPSPCM" gets "a.MAPSPCMhdr" beside it. The impulse file is in place by then, so a 29
    // from here concerns the header file alone.
    if (micIndex == 0) {
        const std::string header = std::string(path) + "hdr";
        CReplacingFileWriter head(header.c_str());
        head.Write(&set.header, sizeof(set.header));
        if (!head.Commit())
            return 29;
    }
    return 0;
}

int CUtilsFIOIIS::ConvertPCM2Imp(const char* path, uint32_t placementNumber, uint32_t micIndex,
                                 _tagIIS_ImpulseSet& set, _tagMicFaderAttribs* attribs) const
{
    if (micIndex >= set.mics.size())
        return kBad;
    CBoundedFileReader in(path ? path : "");
    if (!in.IsOpen())
        return 2;
    tIisMicSlot made;
    if (!in.Read(&made.attribs, sizeof(made.attribs)))
        return kBad;
    // Taken from the record as read from the file; it decides below whether the samples need
    // unscrambling.
    const uint32_t state = NormaliseMicState(made.attribs.scramble);
    // Four bytes make one sample, so 4096 data bytes give 1024. The rate comes from the set's
    // header, not from the file, and the limit on the count also bounds the read that follows.
    const uint32_t count =
        SetMicAttribs(&made.attribs, made.attribs.dataBytes / 4, uint16_t(set.header.sampleRate),
                      uint16_t(placementNumber), uint16_t(micIndex), int(state));
    // The samples are checked against the file before they are read.
    if (!in.ReadBlock(made.samples, uint64_t(count) * 4))
        return kBad;
    if (state == kMicStateScrambled)
        EncryptDataBuff(made.samples.data(), uint32_t(made.samples.size()), 0, kIisVersionScrambled);
    // The buffer is plain by now whichever state the file had. The mark has to be set before the
    // record is copied to the caller and the slot moved into the set.
    made.attribs.scramble = kMicStatePlain;
    if (attribs)
        *attribs = made.attribs;
    set.mics[micIndex] = std::move(made);
    return 0;
}
