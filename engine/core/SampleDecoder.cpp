/*
 * Turns sample data from files into the 16-bit or float samples held in memory. The data is plain
 * PCM or packed blocks; each block carries the type of the next one behind its data, so blocks
 * decode in order with a tDecoderState carried along. ReadHead fills a wave's head and leaves the
 * wave's position and decoder state where streaming goes on. ReadStream continues from a
 * tStreamRecord through ReadPcm, ReadLoopPcm or ReadPacked and pads with silence. File bytes pass
 * through the engine's work buffer, which readers of one engine share, so their reads must not
 * overlap in time.
 */
#include "engine/core/SampleDecoder.h"

#include <windows.h>

#include "utils/RiffFile.h"

namespace {

// Maps signed 24-bit values to -1.0 up to just below 1.0; 0x800000 becomes -1.0.
constexpr float kScale24 = 1.0f / 8388608.0f;  // 2^-23

// Bytes come lowest first. Moving bit 23 up to bit 31 and back down spreads the sign: FF FF FF
// becomes 0xFFFFFF00, then -1.
int32_t SignExtend24(const uint8_t* p)
{
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return int32_t(v << 8) >> 8;
}

int16_t ReadS16(const uint8_t* p)
{
    int16_t v;
    // Copied bytewise because p may be unaligned.
    memcpy(&v, p, 2);
    return v;
}

struct tFillMasks
{
    // The sample bits directly above the empty low ones: bits 4 to 7 for a shift of 4.
    uint32_t mask;
    // Limits the correction to its width when it is ORed in.
    uint32_t lowMask;
};

// Other shifts, 0 included, get zero masks, and the OR form of ReconstructLowBits then leaves the
// sample value unchanged.
tFillMasks MasksFor(uint32_t shift)
{
    switch (shift) {
    case 4: return {0xF0, 3};
    case 6: return {0xFC0, 15};
    case 8: return {0xFF00, 63};
    default: return {0, 0};
    }
}

// Types 2 to 5 decode to 4-byte floats, types 0 and 1 to 2-byte integers.
bool IsFloatType(uint8_t type) { return type >= 2 && type <= 5; }

// Decodes one channel's frame of `a` samples at `in` into `out`.
void DecodeFrame(uint8_t type, const uint8_t* in, uint8_t*& out, uint32_t a, int32_t& low,
                 int32_t& previous, const tDecoderState& state, bool keepState)
{
    if (type == 0) {
        memcpy(out, in, size_t(a) * 2);
        out += size_t(a) * 2;
        return;
    }
    if (type == 1) {
        // The head holds a value and a step; each residual corrects the step before it is applied.
        // With v 100, d -5 and a first residual of 1, d becomes -6 and the first output is 106.
        // The head value itself is not output.
        int32_t v = ReadS16(in), d = ReadS16(in + 2);
        const int8_t* r = reinterpret_cast<const int8_t*>(in + 4);
        for (uint32_t i = 0; i < a; ++i) {
            d -= r[i];
            v -= d;
            const int16_t s = int16_t(v);
            memcpy(out, &s, 2);
            out += 2;
        }
        return;
    }
    const tFillMasks m = MasksFor(state.dwFillShift);
    const uint32_t n = state.dwFillShift;
    // Local copies, so that a trial decode can leave the caller's history as it was.
    int32_t lowNow = low, prevNow = previous;
    auto put = [&](int32_t x) {
        const float f = ReconstructLowBits(x, lowNow, prevNow, m.mask, m.lowMask, n, state.dwAddMode);
        memcpy(out, &f, 4);
        out += 4;
    };
    if (type == 2) {
        for (uint32_t i = 0; i < a; ++i)
            put(int32_t(uint32_t(SignExtend24(in + 3 * i)) << n));
    } else {
        // Two past samples (c the newer, e the older), the negated difference across two samples,
        // and the change of that difference. They are unsigned so that overflow wraps.
        uint32_t c = uint32_t(SignExtend24(in)), e = uint32_t(SignExtend24(in + 3));
        uint32_t b = uint32_t(SignExtend24(in + 6)), av = uint32_t(SignExtend24(in + 9));
        const uint8_t* r = in + 12;
        // A residual corrects av, av corrects b, and b is subtracted from the sample two back.
        // With c 10, e 8, b -4, av 0 and zero residuals, the values before the shift are 12, 14,
        // 16: a straight ramp.
        auto step = [&](int32_t residual) {
            av -= uint32_t(residual);
            b -= av;
            const uint32_t newC = e - b;
            e = c;
            c = newC;
            put(int32_t(c << n));
        };
        for (uint32_t i = 0; i < a; ++i) {
            if (type == 3) {
                step(ReadS16(r + 2 * i));
            } else if (type == 5) {
                step(int8_t(r[i]));
            } else if ((i & 1) == 0) {
                // Two 12-bit residuals in three bytes, the low bits first.
                const uint32_t g = uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16;
                r += 3;
                // Moving the 12-bit field to the top and back extends its sign, so 0xFFF gives -1.
                // Both residuals are used on the even pass; the odd pass does nothing.
                step(int32_t(g << 20) >> 20);
                if (i + 1 < a)
                    step(int32_t((g >> 12) << 20) >> 20);
            }
        }
    }
    if (keepState) {
        low = lowNow;
        previous = prevNow;
    }
}

} // namespace

// Size of one channel's data with its predictor head but no type byte. For 64 samples, types 0 to
// 5 take 128, 68, 192, 140, 108 and 76 bytes; an unknown type takes 0.
uint32_t FrameTypeBytes(uint8_t type, uint32_t a)
{
    switch (type) {
    case 0: return 2 * a;
    case 1: return a + 4;
    case 2: return 3 * a;
    case 3: return 2 * a + 12;
    case 4: return a / 2 * 3 + 12;
    case 5: return a + 12;
    default: return 0;
    }
}

// Includes the next block's type bytes, one per channel. An unknown right type gives 1, and
// DecodeSamples then refuses the block.
uint32_t FrameBytes(uint8_t leftType, uint8_t rightType, uint32_t a, bool stereo)
{
    if (!stereo)
        return FrameTypeBytes(leftType, a) + 1;
    if (rightType > 5)
        return 1;
    return FrameTypeBytes(leftType, a) + FrameTypeBytes(rightType, a) + 2;
}

// A partial sample at the end is dropped: 10 bytes of 24-bit data give 3 samples.
uint32_t PcmSamplesFromBytes(bool is24Bit, uint32_t bytes) { return is24Bit ? bytes / 3 : bytes / 2; }

bool IsValidPackedLayout(uint32_t a, uint32_t shift)
{
    // Frames of a power of two samples divide every head and segment size evenly.
    const bool power = a >= 2 && a <= kMaxPackedFrameSamples && (a & (a - 1)) == 0;
    // a & (a - 1) is zero for a power of two, as in 64 & 63. The shifts are the ones MasksFor has
    // entries for, plus 0.
    return power && (shift == 0 || shift == 4 || shift == 6 || shift == 8);
}

// The caller's pointers move on with the data. For mono, right is neither written nor moved.
void Convert24ToFloat(const uint8_t*& source, float*& left, float*& right, uint32_t count, bool stereo)
{
    for (uint32_t i = 0; i < count; ++i) {
        *left++ = float(SignExtend24(source)) * kScale24;
        source += 3;
        if (stereo) {
            *right++ = float(SignExtend24(source)) * kScale24;
            source += 3;
        }
    }
}

// Fills the empty low bits from the change in the bits above them. With shift 4, x 0xC0 and low 1,
// e is 3 and d is -2: ORing gives 0xC2, adding gives 0xBE. previous just records the old low and
// does not enter the result.
float ReconstructLowBits(int32_t x, int32_t& low, int32_t& previous, uint32_t mask, uint32_t lowMask,
                         uint32_t shift, uint32_t addMode)
{
    const int32_t e = int32_t((uint32_t(x) & mask) >> (shift + 2));
    const int32_t d = low - e;
    previous = low;
    low = e;
    const int32_t result = addMode ? int32_t(uint32_t(x) + uint32_t(d)) : int32_t(uint32_t(x) | (uint32_t(d) & lowMask));
    return float(result) * kScale24;
}

// Decodes one block and returns the output bytes of both channels together. A return of 0 on a
// refused block comes before anything is written, so state and pointers still stand at its start.
uint32_t DecodeSamples(tDecoderState& state, const uint8_t* input, uint8_t*& left, uint8_t*& right,
                       uint32_t a, uint32_t bytesAvailable, uint32_t flags)
{
    const bool stereo = flags & kDecodeStereo;
    const uint8_t lt = state.bLeftType, rt = state.bRightType;
    if (lt > 5 || (stereo && rt > 5))
        return 0;
    const uint32_t lBytes = FrameTypeBytes(lt, a);
    const uint32_t rBytes = stereo ? FrameTypeBytes(rt, a) : 0;
    const uint32_t typeBytes = stereo ? 2 : 1;
    // A last block needs its frames only; any other block its next type bytes too.
    const uint32_t need = lBytes + rBytes + ((flags & kDecodeLast) ? 0 : typeBytes);
    // Type 4 packs its residuals in pairs, so it needs an even sample count.
    if (bytesAvailable < need || (lt == 4 && (a & 1)) || (stereo && rt == 4 && (a & 1)))
        return 0;
    const bool keep = !(flags & kDecodeTrial);
    // The left type sets the memory format for both channels.
    const bool wide = IsFloatType(lt);
    const uint32_t b = wide ? 4 : 2;

    DecodeFrame(lt, input, left, a, state.lLeftLow, state.lLeftLowPrev, state, keep);
    if (stereo) {
        if (IsFloatType(rt) == wide) {
            DecodeFrame(rt, input + lBytes, right, a, state.lRightLow, state.lRightLowPrev, state, keep);
        } else {
            // Both channels of a block share one memory format; a right frame of the
            // other group is silence rather than a channel out of step.
            memset(right, 0, size_t(a) * b);
            right += size_t(a) * b;
        }
    }
    // These are the types for the next call. kDecodeTrial protects just the low-bit history, so a
    // trial must also pass kDecodeLast to keep the current types.
    if (!(flags & kDecodeLast)) {
        state.bLeftType = input[lBytes + rBytes];
        if (stereo)
            state.bRightType = input[lBytes + rBytes + 1];
    }
    return a * b * (stereo ? 2 : 1);
}

// Bytes per channel: a block of 64 samples gives 256 as floats or 128 as 16-bit samples.
uint32_t BlockOutputBytes(const tWaveRecord& wave)
{
    return ReadU32(wave.bPacked, 8) * ((wave.wFlags & kWave24Bit) ? 4 : 2);
}

// ---------------------------------------------------------------------------------

CStreamReader::CStreamReader(tLumoraEngine* engine)
    : m_engine(engine), m_work(engine ? engine->pStreamWork : nullptr)
{
}

// Returns -1 on failure. For packed data the result counts the first type bytes and the blocks
// kept, not the trial block; for plain data it is the file bytes of one channel.
int32_t CStreamReader::ReadHead(tWaveRecord* wave, uint8_t* left, uint8_t* right, uint32_t bytesPerChannel)
{
    if (!m_work || !wave || !left)
        return -1;
    const bool stereo = wave->wFlags & kWaveStereo;
    const bool wide = wave->wFlags & kWave24Bit;
    if (stereo && !right)
        return -1;
    HMMIO h = wave->hFile;

    if (ReadU32(wave->bPacked, 0)) {
        const uint32_t a = ReadU32(wave->bPacked, 8);
        const uint32_t typeBytes = stereo ? 2 : 1;
        const uint32_t blockOut = BlockOutputBytes(*wave);
        const uint32_t dataEnd = wave->dwDataOffset + wave->dwDataBytes;
        uint8_t types[2] = {0, 0};
        // The first block has none before it to carry its types, so they are read from the packed
        // start.
        if (MmioSeekHandle(h, LONG(wave->dwPackedStart), SEEK_SET) != LONG(wave->dwPackedStart) ||
            MmioReadHandle(h, types, LONG(typeBytes)) != LONG(typeBytes))
            return -1;
        wave->Decoder.bLeftType = types[0];
        wave->Decoder.bRightType = types[1];
        uint32_t pos = wave->dwPackedStart + typeBytes;
        uint32_t produced = 0;
        int32_t fileBytes = int32_t(typeBytes);
        wave->dwOverlapBytes = 0;
        // Whole blocks only. With 256-byte blocks and a 1024-byte head, three blocks are kept and
        // the fourth is the trial, since 768 + 512 exceeds 1024.
        while (wave->dwBlocksLeft && produced + blockOut <= bytesPerChannel) {
            const bool finalBlock = wave->dwBlocksLeft == 1;
            // The block that fills the head is decoded on trial: the stream decodes it
            // again from the same state and goes on from there.
            const bool trial = !finalBlock && produced + 2 * blockOut > bytesPerChannel;
            uint32_t bytes = FrameBytes(wave->Decoder.bLeftType, wave->Decoder.bRightType, a, stereo);
            if (pos >= dataEnd)
                break;
            // The final block has no type bytes behind it, so FrameBytes may ask for more than the
            // data holds.
            if (finalBlock || pos + bytes > dataEnd)
                bytes = bytes < dataEnd - pos ? bytes : dataEnd - pos;
            // The buffers were chosen by the wave's flag, so a block of the other sample width
            // cannot go into them.
            if (IsFloatType(wave->Decoder.bLeftType) != wide)
                return -1;
            if (LONG(bytes) != MmioReadHandle(h, m_work, LONG(bytes)))
                return -1;
            uint32_t flags = kDecodeHeaders | (stereo ? uint32_t(kDecodeStereo) : 0u);
            if (trial || finalBlock)
                flags |= kDecodeLast;
            if (trial)
                flags |= kDecodeTrial;
            if (!DecodeSamples(wave->Decoder, m_work, left, right, a, bytes, flags))
                return -1;
            produced += blockOut;
            if (trial) {
                wave->dwOverlapBytes = blockOut;
                break;
            }
            // Reached only by kept blocks: after a trial, the count and position still name the
            // trial block, which the stream decodes again.
            --wave->dwBlocksLeft;
            pos += bytes;
            fileBytes += int32_t(bytes);
        }
        wave->dwReadPos = pos;
        return fileBytes;
    }

    // Plain data is read from where the file handle stands; there is no seek on this path.
    const uint32_t fileSample = wide ? 3 : 2;
    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t samples = bytesPerChannel / (wide ? 4 : 2);
    const uint32_t frameBytes = fileSample * channels;
    const uint32_t total = samples * frameBytes;
    // Whole frames per read, so no frame is split between two fills of the work buffer.
    const uint32_t chunkFrames = kStreamWorkBytes / frameBytes;
    uint32_t done = 0;
    while (done < samples) {
        const uint32_t n = samples - done < chunkFrames ? samples - done : chunkFrames;
        if (MmioReadHandle(h, m_work, LONG(n * frameBytes)) != LONG(n * frameBytes))
            return -1;
        const uint8_t* src = m_work;
        if (wide) {
            float* l = reinterpret_cast<float*>(left) + done;
            float* r = stereo ? reinterpret_cast<float*>(right) + done : nullptr;
            Convert24ToFloat(src, l, r, n, stereo);
        } else if (!stereo) {
            memcpy(left + size_t(done) * 2, src, size_t(n) * 2);
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                memcpy(left + (size_t(done) + i) * 2, src + i * 4, 2);
                memcpy(right + (size_t(done) + i) * 2, src + i * 4 + 2, 2);
            }
        }
        done += n;
    }
    // Unless the whole sample is in the head, the stream reads the head's last part
    // again, so that a voice moving onto its ring finds the same samples there.
    uint32_t advance = total;
    if (!(wave->wFlags & kWaveInHead)) {
        // The overlap is given in memory bytes for one channel, and a 4-byte float takes 3 bytes
        // in the file: 1024 bytes of floats are 256 samples, or 768 file bytes.
        const uint32_t overlap = (wide ? kStreamOverlapBytes / 4 * 3 : kStreamOverlapBytes) * channels;
        // When the head is no longer than the overlap, the stream starts again from the first
        // sample.
        advance = total > overlap ? total - overlap : 0;
    }
    wave->dwReadPos += advance;
    return int32_t(stereo ? total / 2 : total);
}

// Moves the output pointers by exactly the samples asked for, data and silence together, so that
// ReadLoopPcm can call it repeatedly. The return value counts file bytes, not silence.
int32_t CStreamReader::ReadPcm(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t samples)
{
    const bool wide = s->dwStreamFlags & kStreamWide;
    const bool stereo = s->pWave && (s->pWave->wFlags & kWaveStereo);
    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t frameBytes = (wide ? 3 : 2) * channels;
    const uint32_t b = wide ? 4 : 2;
    uint32_t available = s->dwBytesLeft / frameBytes;
    uint32_t n = samples < available ? samples : available;
    int32_t read = 0;
    if (n && MmioSeekHandle(s->hFile, LONG(s->dwFilePos), SEEK_SET) != LONG(s->dwFilePos))
        return -1;
    const uint32_t chunkFrames = kStreamWorkBytes / frameBytes;
    while (n) {
        const uint32_t m = n < chunkFrames ? n : chunkFrames;
        const LONG want = LONG(m * frameBytes);
        if (MmioReadHandle(s->hFile, m_work, want) != want)
            return -1;
        const uint8_t* src = m_work;
        if (wide) {
            // Convert24ToFloat moves these copies; left and right are moved once below for every
            // format.
            float* l = reinterpret_cast<float*>(left);
            float* r = reinterpret_cast<float*>(right);
            Convert24ToFloat(src, l, r, m, stereo);
        } else if (!stereo) {
            memcpy(left, src, size_t(m) * 2);
        } else {
            for (uint32_t i = 0; i < m; ++i) {
                memcpy(left + size_t(i) * 2, src + i * 4, 2);
                memcpy(right + size_t(i) * 2, src + i * 4 + 2, 2);
            }
        }
        left += size_t(m) * b;
        if (stereo)
            right += size_t(m) * b;
        s->dwFilePos += uint32_t(want);
        s->dwBytesLeft -= uint32_t(want);
        read += want;
        n -= m;
        // What remains in samples after the loop is the part the file could not supply.
        samples -= m;
    }
    // Past the end of the data: silence.
    if (samples) {
        memset(left, 0, size_t(samples) * b);
        left += size_t(samples) * b;
        if (stereo) {
            memset(right, 0, size_t(samples) * b);
            right += size_t(samples) * b;
        }
    }
    return read;
}

// Needs a nonzero dwLoopLength, or the count would stay 0 and the loop would not end; ReadStream
// checks this.
int32_t CStreamReader::ReadLoopPcm(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t samples)
{
    const bool wide = s->dwStreamFlags & kStreamWide;
    const bool stereo = s->pWave && (s->pWave->wFlags & kWaveStereo);
    const uint32_t frameBytes = (wide ? 3 : 2) * (stereo ? 2 : 1);
    const tWaveRecord* w = s->pWave;
    const uint32_t dataEnd = w ? w->dwDataOffset + w->dwDataBytes : s->dwFilePos + s->dwBytesLeft;
    int32_t total = 0;
    // A read may pass the loop end several times when the loop is shorter than it.
    while (samples) {
        uint32_t n = s->dwLoopCount < samples ? s->dwLoopCount : samples;
        const int32_t r = ReadPcm(s, left, right, n);
        if (r < 0)
            return -1;
        total += r;
        samples -= n;
        s->dwLoopCount -= n;
        if (s->dwLoopCount == 0) {
            // The first time the count runs out, reading goes straight on; after that it jumps
            // back to dwLoopStartPos. With a count of 100, a length of 300 and 1000 samples
            // wanted, it reads 100 and then 300 three times, and ends at the loop start with a
            // count of 300.
            if (!(s->dwStreamFlags & kStreamLoopReached)) {
                s->dwStreamFlags |= kStreamLoopReached;
            } else {
                s->dwFilePos = s->dwLoopStartPos;
            }
            s->dwLoopCount = s->dwLoopLength;
            // ReadPcm stops at dwBytesLeft, so it must be measured again from the new position.
            s->dwBytesLeft = dataEnd > s->dwFilePos ? dataEnd - s->dwFilePos : 0;
        }
    }
    (void)frameBytes;
    return total;
}

int32_t CStreamReader::ReadPacked(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t bytesWanted,
                                  uint32_t& produced)
{
    tWaveRecord* w = s->pWave;
    const bool stereo = w->wFlags & kWaveStereo;
    const uint32_t a = ReadU32(w->bPacked, 8);
    const uint32_t blockOut = BlockOutputBytes(*w);
    tDecoderState state;
    // Decoding works on a copy, which is stored back at the end but not when a read fails.
    memcpy(&state, s->bDecoder, sizeof(state));
    int32_t total = 0;
    produced = 0;
    if (MmioSeekHandle(s->hFile, LONG(s->dwFilePos), SEEK_SET) != LONG(s->dwFilePos))
        return -1;
    // Only whole blocks are produced: 1000 bytes wanted with 256-byte blocks gives 768, and
    // ReadStream fills the other 232 with silence.
    while (s->dwBlocksLeft && s->dwBytesLeft && produced + blockOut <= bytesWanted) {
        --s->dwBlocksLeft;
        // This marks the loop block as reached; the file position is not moved here.
        if ((s->dwStreamFlags & kStreamLoops) && s->dwBlocksLeft == s->dwLoopBlock)
            s->dwStreamFlags |= kStreamLoopReached;
        const bool finalBlock = s->dwBlocksLeft == 0;
        uint32_t bytes = FrameBytes(state.bLeftType, state.bRightType, a, stereo);
        if (finalBlock || bytes > s->dwBytesLeft)
            bytes = bytes < s->dwBytesLeft ? bytes : s->dwBytesLeft;
        if (MmioReadHandle(s->hFile, m_work, LONG(bytes)) != LONG(bytes))
            return -1;
        s->dwBytesLeft -= bytes;
        s->dwFilePos += bytes;
        total += int32_t(bytes);
        const uint32_t flags = kDecodeHeaders | (stereo ? uint32_t(kDecodeStereo) : 0u) | (finalBlock ? uint32_t(kDecodeLast) : 0u);
        const uint32_t out = DecodeSamples(state, m_work, left, right, a, bytes, flags);
        // A refused or final block ends the stream: with dwBytesLeft at 0, later calls decode
        // nothing and ReadStream returns silence.
        if (!out || finalBlock) {
            produced += out ? blockOut : 0;
            s->dwBytesLeft = 0;
            break;
        }
        produced += blockOut;
    }
    memcpy(s->bDecoder, &state, sizeof(state));
    return total;
}

// Fills bytesWanted bytes per channel and returns the file bytes read, or -1 on failure, in which
// case the buffers are not padded.
int32_t CStreamReader::ReadStream(tStreamRecord* s, uint8_t* left, uint8_t* right, uint32_t bytesWanted)
{
    if (!m_work || !s || !s->pWave || !left)
        return -1;
    const bool stereo = s->pWave->wFlags & kWaveStereo;
    if (stereo && !right)
        return -1;
    const uint32_t b = (s->dwStreamFlags & kStreamWide) ? 4 : 2;
    int32_t result;
    uint32_t produced = 0;
    if (ReadU32(s->pWave->bPacked, 0)) {
        result = ReadPacked(s, left, right, bytesWanted, produced);
    } else {
        const uint32_t samples = bytesWanted / b;
        const bool loops = (s->dwStreamFlags & kStreamLoops) && s->dwLoopLength;
        // The loop reader takes over once the loop is reached or the count would run out within
        // this read. Otherwise the count is larger than samples, so the subtraction below cannot
        // wrap.
        if (loops && ((s->dwStreamFlags & kStreamLoopReached) || s->dwLoopCount <= samples)) {
            result = ReadLoopPcm(s, left, right, samples);
        } else {
            result = ReadPcm(s, left, right, samples);
            if (loops)
                s->dwLoopCount -= samples;
        }
        // The PCM readers add their own silence, so at most a fraction of a sample is left to pad.
        produced = samples * b;
    }
    if (result < 0)
        return -1;
    if (produced < bytesWanted) {
        // The helpers took the pointers by reference, so left and right now stand just behind the
        // last output.
        memset(left, 0, bytesWanted - produced);
        if (stereo)
            memset(right, 0, bytesWanted - produced);
    }
    return result;
}

// Repeats a short loop in memory so that 256 more samples can be read past its end. The buffer
// needs room for the repeats plus 256 samples: a loop of 100 grows to 300 and fills 556. The
// returned length is the original one.
uint32_t CStreamReader::UnrollLoop(uint8_t* p, uint32_t loopLength, bool isFloat)
{
    if (!p || !loopLength)
        return loopLength;
    const size_t b = isFloat ? 4 : 2;
    const size_t L = loopLength;
    size_t repeated = L;
    while (repeated < 256) {
        memcpy(p + repeated * b, p, L * b);
        repeated += L;
    }
    // repeated is a multiple of the loop length, so this copy continues in phase; it is also at
    // least 256, so source and target do not overlap.
    memcpy(p + repeated * b, p, 256 * b);
    return loopLength;
}
