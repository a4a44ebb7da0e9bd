#include "engine/core/stream/SampleDecoder.h"

#include <windows.h>

#include "utils/RiffFile.h"

namespace {

constexpr float kScale24 = 1.0f / 8388608.0f; // 2^-23

int32_t SignExtend24(const uint8_t* p)
{
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return int32_t(v << 8) >> 8;
}

int16_t ReadS16(const uint8_t* p)
{
    int16_t v;
    memcpy(&v, p, 2);
    return v;
}

struct tFillMasks
{
    uint32_t mask;
    uint32_t lowMask;
};

tFillMasks MasksFor(uint32_t shift)
{
    switch (shift) {
    case 4:
        return {0xF0, 3};
    case 6:
        return {0xFC0, 15};
    case 8:
        return {0xFF00, 63};
    default:
        return {0, 0};
    }
}

bool IsFloatType(uint8_t type)
{
    return type >= 2 && type <= 5;
}

// Decodes one channel's frame of `a` samples at `in` into `out`.
void DecodeFrame(uint8_t type, const uint8_t* in, uint8_t*& out, uint32_t a, int32_t& low, int32_t& previous,
                 const tDecoderState& state, bool keepState)
{
    if (type == 0) {
        memcpy(out, in, size_t(a) * 2);
        out += size_t(a) * 2;
        return;
    }
    if (type == 1) {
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
        uint32_t c = uint32_t(SignExtend24(in)), e = uint32_t(SignExtend24(in + 3));
        uint32_t b = uint32_t(SignExtend24(in + 6)), av = uint32_t(SignExtend24(in + 9));
        const uint8_t* r = in + 12;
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

uint32_t FrameTypeBytes(uint8_t type, uint32_t a)
{
    switch (type) {
    case 0:
        return 2 * a;
    case 1:
        return a + 4;
    case 2:
        return 3 * a;
    case 3:
        return 2 * a + 12;
    case 4:
        return a / 2 * 3 + 12;
    case 5:
        return a + 12;
    default:
        return 0;
    }
}

uint32_t FrameBytes(uint8_t leftType, uint8_t rightType, uint32_t a, bool stereo)
{
    if (!stereo)
        return FrameTypeBytes(leftType, a) + 1;
    if (rightType > 5)
        return 1;
    return FrameTypeBytes(leftType, a) + FrameTypeBytes(rightType, a) + 2;
}

uint32_t PcmSamplesFromBytes(bool is24Bit, uint32_t bytes)
{
    return is24Bit ? bytes / 3 : bytes / 2;
}

bool IsValidPackedLayout(uint32_t a, uint32_t shift)
{
    // Frames of a power of two samples divide every head and segment size evenly.
    const bool power = a >= 2 && a <= kMaxPackedFrameSamples && (a & (a - 1)) == 0;
    return power && (shift == 0 || shift == 4 || shift == 6 || shift == 8);
}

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

float ReconstructLowBits(int32_t x, int32_t& low, int32_t& previous, uint32_t mask, uint32_t lowMask,
                         uint32_t shift, uint32_t addMode)
{
    const int32_t e = int32_t((uint32_t(x) & mask) >> (shift + 2));
    const int32_t d = low - e;
    previous = low;
    low = e;
    const int32_t result =
        addMode ? int32_t(uint32_t(x) + uint32_t(d)) : int32_t(uint32_t(x) | (uint32_t(d) & lowMask));
    return float(result) * kScale24;
}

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
    if (bytesAvailable < need || (lt == 4 && (a & 1)) || (stereo && rt == 4 && (a & 1)))
        return 0;
    const bool keep = !(flags & kDecodeTrial);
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
    if (!(flags & kDecodeLast)) {
        state.bLeftType = input[lBytes + rBytes];
        if (stereo)
            state.bRightType = input[lBytes + rBytes + 1];
    }
    return a * b * (stereo ? 2 : 1);
}

uint32_t BlockOutputBytes(const tWaveRecord& wave)
{
    return ReadU32(wave.bPacked, 8) * ((wave.wFlags & kWave24Bit) ? 4 : 2);
}

uint32_t PackedBlockCount(const tWaveRecord& wave)
{
    const uint32_t a = ReadU32(wave.bPacked, 8);
    if (!a)
        return 0;
    const uint32_t last = wave.dwLastFrames;
    if (last > a || last > wave.dwLengthPerChannel)
        return wave.dwLengthPerChannel / a;
    return (wave.dwLengthPerChannel - last) / a + 1;
}

uint32_t PackedBlockFrames(const tWaveRecord& wave, uint32_t blocksLeft)
{
    const uint32_t a = ReadU32(wave.bPacked, 8);
    return blocksLeft == 1 && wave.dwLastFrames <= a ? wave.dwLastFrames : a;
}

bool LastBlockFrames(uint8_t leftType, uint8_t rightType, uint32_t bytes, bool stereo, uint32_t maxFrames,
                     uint32_t& frames)
{
    // A frame of a samples takes n x a / 2 + c bytes.
    struct
    {
        uint32_t n, c;
    } const size[] = {{4, 0}, {2, 4}, {6, 0}, {4, 12}, {3, 12}, {2, 12}};
    if (leftType > 5 || (stereo && rightType > 5))
        return false;
    uint32_t n = size[leftType].n, c = size[leftType].c;
    if (stereo) {
        n += size[rightType].n;
        c += size[rightType].c;
    }
    if (bytes < c || (2 * uint64_t(bytes - c)) % n)
        return false;
    const uint64_t a = 2 * uint64_t(bytes - c) / n;
    if (a > maxFrames)
        return false;
    // Residual pairs come whole: an odd count of type 4 does not decode.
    const uint32_t check =
        FrameTypeBytes(leftType, uint32_t(a)) + (stereo ? FrameTypeBytes(rightType, uint32_t(a)) : 0);
    if (check != bytes || (a & 1 && (leftType == 4 || (stereo && rightType == 4))))
        return false;
    frames = uint32_t(a);
    return true;
}

// ---------------------------------------------------------------------------------

CStreamReader::CStreamReader(tLumoraEngine* engine)
    : m_engine(engine), m_work(engine ? engine->pStreamWork : nullptr)
{}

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
        const uint32_t typeBytes = stereo ? 2 : 1;
        const uint32_t blockOut = BlockOutputBytes(*wave);
        const uint32_t dataEnd = wave->dwDataOffset + wave->dwDataBytes;
        uint8_t types[2] = {0, 0};
        if (MmioSeekHandle(h, LONG(wave->dwPackedStart), SEEK_SET) != LONG(wave->dwPackedStart) ||
            MmioReadHandle(h, types, LONG(typeBytes)) != LONG(typeBytes))
            return -1;
        wave->Decoder.bLeftType = types[0];
        wave->Decoder.bRightType = types[1];
        uint32_t pos = wave->dwPackedStart + typeBytes;
        uint32_t produced = 0;
        int32_t fileBytes = int32_t(typeBytes);
        wave->dwOverlapBytes = 0;
        // The stream starts again where the head's last part begins, as many whole blocks
        // before the head's end as the stream overlap of plain waves takes (one block
        // when blocks are larger), from the decoder state of that place: a voice moving
        // onto its ring finds the same samples there however far a fast block reads.
        const uint32_t overlapWanted = blockOut > kStreamOverlapBytes ? blockOut : kStreamOverlapBytes;
        struct
        {
            tDecoderState state;
            uint32_t pos, blocksLeft, produced;
            bool taken;
        } restart = {};
        bool streams = false;
        const uint32_t b = wide ? 4 : 2;
        while (wave->dwBlocksLeft) {
            const bool finalBlock = wave->dwBlocksLeft == 1;
            // The final block may be short, or hold no frame at all.
            const uint32_t frames = PackedBlockFrames(*wave, wave->dwBlocksLeft);
            const uint32_t out = frames * b;
            if (produced + out > bytesPerChannel)
                break;
            if (!frames) {
                --wave->dwBlocksLeft;
                break;
            }
            if (!restart.taken && bytesPerChannel - produced <= overlapWanted)
                restart = {wave->Decoder, pos, wave->dwBlocksLeft, produced, true};
            // The block that fills the head is decoded on trial: the stream decodes it
            // again from the same state and goes on from there.
            const uint32_t nextOut = finalBlock ? 0 : PackedBlockFrames(*wave, wave->dwBlocksLeft - 1) * b;
            const bool trial = !finalBlock && produced + out + nextOut > bytesPerChannel;
            uint32_t bytes = FrameBytes(wave->Decoder.bLeftType, wave->Decoder.bRightType, frames, stereo);
            if (pos >= dataEnd)
                break;
            if (finalBlock || pos + bytes > dataEnd)
                bytes = bytes < dataEnd - pos ? bytes : dataEnd - pos;
            if (IsFloatType(wave->Decoder.bLeftType) != wide)
                return -1;
            if (LONG(bytes) != MmioReadHandle(h, m_work, LONG(bytes)))
                return -1;
            uint32_t flags = kDecodeHeaders | (stereo ? uint32_t(kDecodeStereo) : 0u);
            if (trial || finalBlock)
                flags |= kDecodeLast;
            if (trial)
                flags |= kDecodeTrial;
            if (!DecodeSamples(wave->Decoder, m_work, left, right, frames, bytes, flags))
                return -1;
            produced += out;
            if (trial) {
                wave->dwOverlapBytes = out;
                streams = true;
                break;
            }
            --wave->dwBlocksLeft;
            pos += bytes;
            fileBytes += int32_t(bytes);
        }
        if (streams && restart.taken) {
            wave->Decoder = restart.state;
            pos = restart.pos;
            wave->dwBlocksLeft = restart.blocksLeft;
            wave->dwOverlapBytes = produced - restart.produced;
        }
        wave->dwReadPos = pos;
        return fileBytes;
    }

    const uint32_t fileSample = wide ? 3 : 2;
    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t samples = bytesPerChannel / (wide ? 4 : 2);
    const uint32_t frameBytes = fileSample * channels;
    const uint32_t total = samples * frameBytes;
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
        const uint32_t overlap = (wide ? kStreamOverlapBytes / 4 * 3 : kStreamOverlapBytes) * channels;
        advance = total > overlap ? total - overlap : 0;
    }
    wave->dwReadPos += advance;
    return int32_t(stereo ? total / 2 : total);
}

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
    // 16-bit mono samples are stored as they play: they are read straight to the
    // cursor, in one read, without passing through the work buffer.
    const bool direct = !wide && !stereo;
    const uint32_t chunkFrames = direct ? n : kStreamWorkBytes / frameBytes;
    while (n) {
        const uint32_t m = n < chunkFrames ? n : chunkFrames;
        const LONG want = LONG(m * frameBytes);
        if (MmioReadHandle(s->hFile, direct ? left : m_work, want) != want)
            return -1;
        // 16-bit mono is in place already.
        const uint8_t* src = m_work;
        if (wide) {
            float* l = reinterpret_cast<float*>(left);
            float* r = reinterpret_cast<float*>(right);
            Convert24ToFloat(src, l, r, m, stereo);
        } else if (stereo) {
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

int32_t CStreamReader::ReadLoopPlain(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t samples)
{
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
            if (!(s->dwStreamFlags & kStreamLoopReached)) {
                s->dwStreamFlags |= kStreamLoopReached;
            } else {
                s->dwFilePos = s->dwLoopStartPos;
            }
            s->dwLoopCount = s->dwLoopLength;
            s->dwBytesLeft = dataEnd > s->dwFilePos ? dataEnd - s->dwFilePos : 0;
        }
    }
    return total;
}

int32_t CStreamReader::ReadLoopPcm(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t samples)
{
    const bool wide = s->dwStreamFlags & kStreamWide;
    const bool stereo = s->pWave && (s->pWave->wFlags & kWaveStereo);
    uint32_t bytes = samples * (wide ? 4 : 2);
    const bool capturing = s->dwStreamFlags & (kStreamCapturing | kStreamNoFileData);
    if ((s->dwStreamFlags & kStreamShortLoop) && (capturing || CanCapture(s, left, right, bytes)))
        return CaptureShortLoop(s, left, right, bytes, stereo, wide);
    return ReadLoopPlain(s, left, right, samples);
}

// ---------------------------------------------------------------------------------
// Short loops kept in the ring

namespace {

// Continues a periodic sequence: each byte written at `at` is the byte one period
// before it in the ring. The area written lies inside the ring; the source may lie
// across the ring's start.
void CopyPeriodic(uint8_t* ring, uint32_t ringBytes, uint32_t at, uint32_t bytes, uint32_t period)
{
    while (bytes) {
        const uint32_t src = (at + ringBytes - period) % ringBytes;
        uint32_t n = bytes < period ? bytes : period;
        n = n < ringBytes - src ? n : ringBytes - src;
        n = n < ringBytes - at ? n : ringBytes - at;
        memcpy(ring + at, ring + src, n);
        at = (at + n) % ringBytes;
        bytes -= n;
    }
}

// Samples past a loop's end that must continue it, so that a voice overrunning the
// loop end within one render block still reads the loop: the copies the unrolling
// makes after the first period.
uint32_t LoopTailSamples(uint32_t loopLength)
{
    const uint32_t k = loopLength >= 256 ? 1 : (256 + loopLength - 1) / loopLength;
    return (k - 1) * loopLength + 256;
}

} // namespace

tVoiceRecord* CStreamReader::VoiceOf(const tStreamRecord* s) const
{
    if (!s || !m_engine || !m_engine->pVoiceTableUser || s->wVoiceIndex >= m_engine->dwVoiceTableCount)
        return nullptr;
    return &m_engine->pVoiceTableUser[s->wVoiceIndex];
}

bool CStreamReader::CanCapture(const tStreamRecord* s, const uint8_t* left, const uint8_t* right,
                               uint32_t bytes) const
{
    if (!m_engine || !s->pRingUser || !s->pWave || ReadU32(s->pWave->bPacked, 0))
        return false;
    const uint32_t ringBytes = m_engine->dwBufRingBytes;
    const uint32_t b = (s->dwStreamFlags & kStreamWide) ? 4 : 2;
    const uint64_t loopBytes = uint64_t(s->dwLoopLength) * b;
    // The ring must hold the loop twice over, with the tail that follows its end.
    if (!s->dwLoopLength || !ringBytes || (ringBytes & (ringBytes - 1)) ||
        2 * loopBytes + uint64_t(LoopTailSamples(s->dwLoopLength)) * b > ringBytes)
        return false;
    if (left < s->pRingUser || uint64_t(left - s->pRingUser) + bytes > ringBytes)
        return false;
    // The right channel goes to the same place in the partner's ring.
    if (s->pWave->wFlags & kWaveStereo)
        return s->pPartner && s->pPartner->pRingUser &&
               right == s->pPartner->pRingUser + (left - s->pRingUser);
    return true;
}

int32_t CStreamReader::CaptureShortLoop(tStreamRecord* s, uint8_t*& left, uint8_t*& right,
                                        uint32_t& bytesWanted, bool stereo, bool isFloat)
{
    if (!s || !s->pWave || ReadU32(s->pWave->bPacked, 0))
        return 0;
    if (!m_engine || !s->pRingUser || left < s->pRingUser)
        return -1;
    const uint32_t b = isFloat ? 4 : 2;
    const uint32_t L = s->dwLoopLength;
    const uint32_t ringBytes = m_engine->dwBufRingBytes;
    tStreamRecord* p = stereo ? s->pPartner : nullptr;
    if (stereo && (!p || !p->pRingUser))
        return -1;
    uint32_t at = uint32_t(left - s->pRingUser);
    uint32_t remaining = bytesWanted / b;
    bytesWanted = 0;
    if (!L || at >= ringBytes || uint64_t(at) + uint64_t(remaining) * b > ringBytes)
        return -1;
    int32_t total = 0;
    bool completedNow = false;

    if (!(s->dwStreamFlags & (kStreamCapturing | kStreamNoFileData))) {
        // The loop count is the distance to the next loop start, whether the loop start
        // is still ahead or a pass of the loop is under way.
        const uint32_t R = s->dwLoopCount;
        if (R >= remaining)
            return ReadLoopPlain(s, left, right, remaining);
        const bool firstPass = !(s->dwStreamFlags & kStreamLoopReached);
        if (R == 0) {
            // At the loop start already, or at a loop end whose seek is still due.
            const uint32_t dataEnd = s->pWave->dwDataOffset + s->pWave->dwDataBytes;
            if (s->dwStreamFlags & kStreamLoopReached)
                s->dwFilePos = s->dwLoopStartPos;
            s->dwStreamFlags |= kStreamLoopReached;
            s->dwBytesLeft = dataEnd > s->dwFilePos ? dataEnd - s->dwFilePos : 0;
        }
        const int32_t r = ReadLoopPlain(s, left, right, R);
        if (r < 0)
            return -1;
        total += r;
        at += R * b;
        remaining -= R;
        s->dwStreamFlags |= kStreamCapturing;
        s->dwLoopCount = 0;
        s->pLoopSource = s->pRingUser + at;
        if (p)
            p->pLoopSource = p->pRingUser + at;
        // The voice can loop over this pass in the ring when it is the loop's first pass
        // and ends before the ring's end: from the loop start on, the voice then sees
        // only offsets below the loop end until it reaches it. Any other pass is kept
        // by repeating it from memory.
        const uint64_t end = uint64_t(at) + uint64_t(L) * b;
        s->dwLoopMark = firstPass && end < ringBytes ? uint32_t(end) : 0;
    }

    if ((s->dwStreamFlags & kStreamCapturing) && !(s->dwStreamFlags & kStreamNoFileData)) {
        // The first pass of the loop, straight from the file.
        const uint32_t placed = s->dwLoopCount < L ? s->dwLoopCount : L;
        const uint32_t n = L - placed < remaining ? L - placed : remaining;
        const int32_t r = ReadPcm(s, left, right, n);
        if (r < 0)
            return -1;
        total += r;
        at += n * b;
        remaining -= n;
        s->dwLoopCount = placed + n;
        if (s->dwLoopCount < L)
            return total;
        s->dwStreamFlags |= kStreamNoFileData;
        completedNow = true;
    }

    if ((s->dwStreamFlags & kStreamCapturing) && (s->dwStreamFlags & kStreamNoFileData)) {
        // The whole loop is in the ring: the rest of the area repeats it from memory.
        // The pass is placed for the voice in the call that completes it; a loop not
        // placed then goes on being repeated by the refills, from memory.
        CopyPeriodic(s->pRingUser, ringBytes, at, remaining * b, L * b);
        if (p)
            CopyPeriodic(p->pRingUser, ringBytes, at, remaining * b, L * b);
        left += size_t(remaining) * b;
        if (stereo && right)
            right += size_t(remaining) * b;
        at += remaining * b;
        if (completedNow)
            PlaceCapturedLoop(s, at);
    }
    // A capture that is complete and placed needs nothing more: the voice loops in the
    // ring and the area is left as it is.
    return total;
}

void CStreamReader::PlaceCapturedLoop(tStreamRecord* s, uint32_t areaEnd)
{
    const uint32_t b = (s->dwStreamFlags & kStreamWide) ? 4 : 2;
    const uint32_t L = s->dwLoopLength;
    // The loop end lies ahead of the voice, which plays behind this area. While a
    // voice plays its head (during its first fill, and up to the part of the ring that
    // repeats the head's end) its offsets are not the ring's: a loop that starts there
    // stays with refills from memory.
    const uint32_t end = s->dwLoopMark;
    const uint32_t source = uint32_t(s->pLoopSource - s->pRingUser);
    const uint64_t tailEnd = uint64_t(end) + uint64_t(LoopTailSamples(L)) * b;
    tVoiceRecord* v = VoiceOf(s);
    const bool stereo = s->pWave->wFlags & kWaveStereo;
    tStreamRecord* p = stereo ? s->pPartner : nullptr;
    tVoiceRecord* pv = p ? VoiceOf(p) : nullptr;
    if (!end || source < kStreamOverlapBytes || (s->dwStreamFlags & kStreamFirstFill) || !v || (p && !pv) ||
        tailEnd > areaEnd)
        return;
    s->dwStreamFlags &= ~kStreamCapturing;
    v->lLoopEnd2 = int32_t(end);
    v->lLoopLength = int32_t(L * b);
    if (pv) {
        pv->lLoopEnd2 = int32_t(end);
        pv->lLoopLength = int32_t(L * b);
    }
}

void CStreamReader::FinishLoopCapture(tStreamRecord* s, tStreamRecord* partner)
{
    if (!s)
        return;
    s->dwStreamFlags &= ~kStreamLoopPending;
    const uint32_t b = (s->dwStreamFlags & kStreamWide) ? 4 : 2;
    const uint32_t L = s->dwLoopLength;
    const uint32_t ringBytes = m_engine ? m_engine->dwBufRingBytes : 0;
    // Both channels take the form of the first record: a stored loop end, or a loop
    // rotated to the ring's start.
    const bool endStored = s->dwStreamFlags & kStreamLoopEndPending;
    const uint32_t mark = s->dwLoopMark;
    auto apply = [&](tStreamRecord* r) {
        tVoiceRecord* v = VoiceOf(r);
        if (endStored) {
            const uint32_t end = (r->dwStreamFlags & kStreamLoopEndPending) ? r->dwLoopMark : mark;
            r->dwStreamFlags &= ~kStreamLoopEndPending;
            if (v && end && end < ringBytes) {
                v->lLoopLength = int32_t(L * b);
                v->lLoopEnd2 = int32_t(end);
            }
        } else if (r->pRingUser && L && uint64_t(L) * b + uint64_t(LoopTailSamples(L)) * b <= ringBytes) {
            UnrollLoop(r->pRingUser, L, b == 4);
            if (v)
                v->lLoopLength = v->lLoopEnd2 = int32_t(L * b);
        }
        if (v)
            v->wEmptySegments = 0;
    };
    apply(s);
    if (partner)
        apply(partner);
}

// ---------------------------------------------------------------------------------
// Packed streams

bool CStreamReader::PackedLoop(const tStreamRecord* s, uint32_t& start, uint32_t& end) const
{
    const tWaveRecord* w = s->pWave;
    if (!(s->dwStreamFlags & kStreamLoops) || !s->dwLoopLength)
        return false;
    const uint32_t a = ReadU32(w->bPacked, 8);
    const uint32_t samples = a ? w->dwLengthPerChannel : 0;
    // The note start gives the loop start as the position it has in plain 16- or
    // 24-bit data; it is turned back into a sample index here.
    const uint32_t frame = ((w->wFlags & kWave24Bit) ? 3 : 2) * ((w->wFlags & kWaveStereo) ? 2 : 1);
    if (s->dwLoopStartPos < w->dwDataOffset)
        return false;
    start = (s->dwLoopStartPos - w->dwDataOffset) / frame;
    const uint64_t e = uint64_t(start) + s->dwLoopLength;
    if (e > samples)
        return false;
    end = uint32_t(e);
    return true;
}

bool CStreamReader::LocatePackedLoopBlock(tStreamRecord* s, uint32_t loopStart)
{
    const tWaveRecord* w = s->pWave;
    const bool stereo = w->wFlags & kWaveStereo;
    const bool wide = w->wFlags & kWave24Bit;
    const uint32_t a = ReadU32(w->bPacked, 8);
    const uint32_t T = PackedBlockCount(*w);
    const uint32_t target = loopStart / a;
    const uint32_t typeBytes = stereo ? 2 : 1;
    const uint32_t dataEnd = w->dwDataOffset + w->dwDataBytes;
    uint8_t types[2] = {0, 0};
    if (w->dwPackedStart + typeBytes > dataEnd ||
        MmioSeekHandle(s->hFile, LONG(w->dwPackedStart), SEEK_SET) != LONG(w->dwPackedStart) ||
        MmioReadHandle(s->hFile, types, LONG(typeBytes)) != LONG(typeBytes))
        return false;
    tDecoderState state = w->Decoder;
    state.bLeftType = types[0];
    state.bRightType = types[1];
    state.lLeftLow = state.lLeftLowPrev = state.lRightLow = state.lRightLowPrev = 0;
    uint32_t pos = w->dwPackedStart + typeBytes;
    uint8_t* scratch = m_work + kStreamWorkBytes / 2;
    const uint32_t flags = kDecodeHeaders | (stereo ? uint32_t(kDecodeStereo) : 0u);
    for (uint32_t blk = 0; blk < target; ++blk) {
        const uint32_t bytes = FrameBytes(state.bLeftType, state.bRightType, a, stereo);
        if (IsFloatType(state.bLeftType) != wide || bytes > kStreamWorkBytes / 2 || pos + bytes > dataEnd ||
            MmioReadHandle(s->hFile, m_work, LONG(bytes)) != LONG(bytes))
            return false;
        uint8_t* l = scratch;
        uint8_t* r = scratch + kStreamWorkBytes / 4;
        if (!DecodeSamples(state, m_work, l, r, a, bytes, flags))
            return false;
        pos += bytes;
    }
    s->dwLoopMark = pos;
    memcpy(s->bLoopDecoder, &state, sizeof(state));
    s->dwLoopBlock = T - target;
    return true;
}

int32_t CStreamReader::ReadPacked(tStreamRecord* s, uint8_t*& left, uint8_t*& right, uint32_t bytesWanted,
                                  uint32_t& produced)
{
    tWaveRecord* w = s->pWave;
    const bool stereo = w->wFlags & kWaveStereo;
    const bool wide = w->wFlags & kWave24Bit;
    const uint32_t a = ReadU32(w->bPacked, 8);
    const uint32_t b = wide ? 4 : 2;
    produced = 0;
    if (!a)
        return 0;
    const uint32_t T = PackedBlockCount(*w);
    const uint32_t dataEnd = w->dwDataOffset + w->dwDataBytes;
    const uint32_t wanted = bytesWanted / b;
    uint32_t loopStart = 0, loopEnd = 0;
    const bool loops = PackedLoop(s, loopStart, loopEnd);
    if (!loops)
        s->dwStreamFlags &= ~(kStreamLoops | kStreamShortLoop); // plays to its end
    // Blocks are decoded here when only part of one is wanted; the file bytes of a
    // block sit at the start of the work buffer.
    uint8_t* scratchLeft = m_work + kStreamWorkBytes / 2;
    uint8_t* scratchRight = scratchLeft + kStreamWorkBytes / 4;
    const uint32_t flagsBase = kDecodeHeaders | (stereo ? uint32_t(kDecodeStereo) : 0u);
    tDecoderState state;
    memcpy(&state, s->bDecoder, sizeof(state));
    // Samples of the current block already delivered by an earlier read.
    uint32_t skip = uint16_t(s->wUnpackWords[0]);
    if (s->dwBlocksLeft > T)
        s->dwBlocksLeft = T;
    bool seek = true, bad = false;
    int32_t total = 0;
    uint32_t done = 0;
    while (done < wanted) {
        if (skip >= a)
            skip = 0;
        const uint32_t blockStart = (T - s->dwBlocksLeft) * a;
        if (loops && blockStart + skip >= loopEnd) {
            // The loop end: back to the block that holds the loop start, decoded from the
            // state it had there, and on from the loop start's place in it.
            if (!s->dwLoopBlock && !LocatePackedLoopBlock(s, loopStart)) {
                bad = true;
                break;
            }
            s->dwFilePos = s->dwLoopMark;
            memcpy(&state, s->bLoopDecoder, sizeof(state));
            s->dwBlocksLeft = s->dwLoopBlock;
            s->dwBytesLeft = dataEnd > s->dwFilePos ? dataEnd - s->dwFilePos : 0;
            s->dwStreamFlags |= kStreamLoopReached;
            skip = loopStart % a;
            seek = true;
            continue;
        }
        if (!s->dwBlocksLeft || !s->dwBytesLeft)
            break;
        if (loops && !s->dwLoopBlock && s->dwBlocksLeft == T - loopStart / a) {
            // Passing the loop start's block: remember where it is and how to decode it.
            s->dwLoopMark = s->dwFilePos;
            memcpy(s->bLoopDecoder, &state, sizeof(state));
            s->dwLoopBlock = s->dwBlocksLeft;
        }
        if (loops && blockStart + a > loopStart)
            s->dwStreamFlags |= kStreamLoopReached;
        const bool finalBlock = s->dwBlocksLeft == 1;
        const uint32_t frames = PackedBlockFrames(*w, s->dwBlocksLeft);
        if (!frames) {
            // An empty final block: the wave ends with the block before it.
            s->dwBytesLeft = 0;
            s->dwBlocksLeft = 0;
            break;
        }
        uint32_t bytes = FrameBytes(state.bLeftType, state.bRightType, frames, stereo);
        if (finalBlock || bytes > s->dwBytesLeft)
            bytes = bytes < s->dwBytesLeft ? bytes : s->dwBytesLeft;
        if (IsFloatType(state.bLeftType) != wide || bytes > kStreamWorkBytes / 2) {
            bad = true;
            break;
        }
        if (seek && MmioSeekHandle(s->hFile, LONG(s->dwFilePos), SEEK_SET) != LONG(s->dwFilePos))
            return -1;
        if (MmioReadHandle(s->hFile, m_work, LONG(bytes)) != LONG(bytes))
            return -1;
        seek = false;
        uint32_t limit = frames;
        if (loops && loopEnd > blockStart && loopEnd - blockStart < frames)
            limit = loopEnd - blockStart;
        const uint32_t take = limit - skip < wanted - done ? limit - skip : wanted - done;
        const bool direct = skip == 0 && take == frames;
        tDecoderState next = state;
        uint8_t* l = direct ? left : scratchLeft;
        uint8_t* r = direct ? right : scratchRight;
        const uint32_t flags = flagsBase | (finalBlock ? uint32_t(kDecodeLast) : 0u);
        if (!DecodeSamples(next, m_work, l, r, frames, bytes, flags)) {
            bad = true;
            break;
        }
        if (!direct) {
            memcpy(left, scratchLeft + size_t(skip) * b, size_t(take) * b);
            if (stereo)
                memcpy(right, scratchRight + size_t(skip) * b, size_t(take) * b);
        }
        left += size_t(take) * b;
        if (stereo)
            right += size_t(take) * b;
        done += take;
        if (skip + take == frames) {
            // The block is used up: the stream moves past it.
            state = next;
            s->dwFilePos += bytes;
            s->dwBytesLeft = finalBlock ? 0 : s->dwBytesLeft - bytes;
            --s->dwBlocksLeft;
            total += int32_t(bytes);
            skip = 0;
        } else {
            // Part of the block is left: the next read decodes it again from the same
            // state and goes on from there.
            skip += take;
            seek = true;
        }
    }
    if (bad) {
        // A damaged block ends the stream cleanly: silence from here, and no loop.
        s->dwBytesLeft = 0;
        s->dwBlocksLeft = 0;
        s->dwStreamFlags &= ~(kStreamLoops | kStreamShortLoop);
        skip = 0;
    }
    memcpy(s->bDecoder, &state, sizeof(state));
    s->wUnpackWords[0] = int16_t(skip);
    produced = done * b;
    return total;
}

int32_t CStreamReader::ReadStream(tStreamRecord* s, uint8_t* left, uint8_t* right, uint32_t bytesWanted,
                                  uint32_t* dataBytes)
{
    if (dataBytes)
        *dataBytes = 0;
    if (!m_work || !s || !s->pWave || !left)
        return -1;
    const tWaveRecord* w = s->pWave;
    const bool stereo = w->wFlags & kWaveStereo;
    if (stereo && !right)
        return -1;
    const uint32_t b = (s->dwStreamFlags & kStreamWide) ? 4 : 2;
    uint8_t* l = left;
    uint8_t* r = right;
    int32_t result;
    uint32_t produced = 0;
    if (ReadU32(w->bPacked, 0)) {
        result = ReadPacked(s, l, r, bytesWanted, produced);
    } else {
        const uint32_t samples = bytesWanted / b;
        if (s->dwStreamFlags & kStreamLoops) {
            // A loop that does not lie inside the data is no loop: the sample plays to
            // its end.
            const uint32_t frame = (b == 4 ? 3 : 2) * (stereo ? 2 : 1);
            const uint64_t dataEnd = uint64_t(w->dwDataOffset) + w->dwDataBytes;
            if (!s->dwLoopLength || s->dwLoopStartPos < w->dwDataOffset ||
                uint64_t(s->dwLoopStartPos) + uint64_t(s->dwLoopLength) * frame > dataEnd)
                s->dwStreamFlags &= ~(kStreamLoops | kStreamShortLoop | kStreamLoopReached);
        }
        const bool loops = s->dwStreamFlags & kStreamLoops;
        if (loops && ((s->dwStreamFlags & (kStreamLoopReached | kStreamCapturing | kStreamNoFileData)) ||
                      s->dwLoopCount <= samples)) {
            result = ReadLoopPcm(s, l, r, samples);
            produced = samples * b;
        } else {
            result = ReadPcm(s, l, r, samples);
            if (loops)
                s->dwLoopCount -= samples;
            // ReadPcm fills what lies past the end of the data with silence.
            const uint32_t frame = (b == 4 ? 3 : 2) * (stereo ? 2 : 1);
            produced = loops || result < 0 ? samples * b : uint32_t(result) / frame * b;
        }
    }
    if (result < 0)
        return -1;
    if (dataBytes)
        *dataBytes = produced;
    if (produced < bytesWanted) {
        memset(left + produced, 0, bytesWanted - produced);
        if (stereo)
            memset(right + produced, 0, bytesWanted - produced);
    }
    return result;
}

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
    memcpy(p + repeated * b, p, 256 * b);
    return loopLength;
}
